#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;

namespace zarn {

class DishPhotoScreen;
class RoleLabel;
class TitledHeader;
class V2PrimaryButton;
class V2SecondaryButton;

// The photo at 4:3: a turning arc while loading, the placeholder when there is none, the picture
// scaled to fit, or what went wrong with "Повторити".
class DishPhotoPreview : public QWidget
{
    Q_OBJECT

public:
    explicit DishPhotoPreview(bool dark, QWidget* parent = nullptr);

    void render(const DishPhotoScreen& screen);
    QString title() const { return title_; }
    QString text() const { return text_; }
    V2SecondaryButton* retryButton() const { return retry_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 4; }
    QSize sizeHint() const override { return {480, 360}; }

Q_SIGNALS:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    bool dark_;
    QImage image_;
    QString title_;
    QString text_;
    bool placeholder_ = false;
    QWidget* spinner_ = nullptr;
    V2SecondaryButton* retry_ = nullptr;
};

// A picture that can be zoomed with the wheel (or a pinch), dragged when zoomed, and reset with a
// double click.
class ZoomablePhoto : public QWidget
{
    Q_OBJECT

public:
    explicit ZoomablePhoto(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    double zoom() const { return zoom_; }
    void setZoom(double zoom, QPointF around);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRectF fitted() const;
    void clampPan();

    QImage image_;
    double zoom_ = 1.0;
    QPointF pan_;
    std::optional<QPointF> dragFrom_;
};

// The editor: the preview beside (or above) the controls: "Галерея", the inline error, "Зберегти"
// and "Видалити фото".
class DishPhotoView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSideBySideWidth = 700;
    static constexpr int kControlsWidth = 320;
    static constexpr int kNarrowMaxWidth = 520;
    static constexpr int kMaxWidth = 900;

    explicit DishPhotoView(DishPhotoScreen* screen);
    void render(const DishPhotoScreen& screen);
    DishPhotoPreview* preview() const { return preview_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    DishPhotoScreen* screen_;
    TitledHeader* header_ = nullptr;
    QWidget* body_ = nullptr;
    QBoxLayout* split_ = nullptr;
    DishPhotoPreview* preview_ = nullptr;
    QWidget* controls_ = nullptr;
    V2SecondaryButton* gallery_ = nullptr;
    QWidget* errorBox_ = nullptr;
    RoleLabel* errorText_ = nullptr;
    V2SecondaryButton* errorRetry_ = nullptr;
    V2PrimaryButton* save_ = nullptr;
    V2SecondaryButton* delete_ = nullptr;
    RoleLabel* formats_ = nullptr;
};

// The viewer: the dish name and price above the picture on a dark ground, zoomable.
class DishPhotoFullscreenView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 1100;

    explicit DishPhotoFullscreenView(DishPhotoScreen* screen);
    void render(const DishPhotoScreen& screen);
    ZoomablePhoto* photo() const { return photo_; }
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DishPhotoScreen* screen_;
    TitledHeader* header_ = nullptr;
    QLabel* price_ = nullptr;
    QWidget* frame_ = nullptr;
    ZoomablePhoto* photo_ = nullptr;
    DishPhotoPreview* state_ = nullptr;
};

} // namespace zarn
