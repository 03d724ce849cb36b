#pragma once

#include "ui/design/presentation.h"
#include "ui/design/v2_icons.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace zarn {

struct V2DialogButton
{
    QString label;
    QVariant value;
    bool primary = false;
    QString objectName;
    bool destructive = false;
};

struct V2DialogOptions
{
    QString title; // no title when empty
    QString text;
    bool selectableText = false;
    QList<V2DialogButton> buttons;
    bool barrierDismissible = true; // tapping outside (or Escape) closes with no value
    QString subtitle;
    QWidget* content = nullptr; // taken over by the dialog
    int maxWidth = 420;
};

struct V2BottomSheetOptions
{
    QString title;
    QString subtitle;
    QWidget* content = nullptr; // taken over by the sheet
    QList<V2DialogButton> actions;
    // Shows the back button; going back closes the sheet first and runs this after the next frame.
    std::function<void()> onBack;
    std::optional<QColor> barrierColor;
    bool barrierDismissible = true;
};

struct V2AdaptiveDetailOptions
{
    QString title;
    QString subtitle;
    std::function<QWidget*()> contentBuilder;
    QList<V2DialogButton> actions;
    int maxWidth = 720;
    std::function<void()> mobileOnBack;
};

struct V2AdaptiveAction
{
    QVariant value;
    V2Icon icon = V2Icon::none;
    QString label;
    QString detail;
    std::optional<QColor> color;
    bool enabled = true;
    QString objectName;
};

struct V2ActionMenuOptions
{
    QList<V2AdaptiveAction> actions;
    QString title;
    QString subtitle;
    std::optional<QPoint> anchorPosition;
    std::optional<QRect> anchorRect;
};

// Every presentation answers what it was closed with (an invalid QVariant when dismissed). Without
// an overlay host they answer at once with nothing.
QCoro::Task<QVariant> showV2Dialog(V2DialogOptions options);
QCoro::Task<QVariant> showV2BottomSheet(V2BottomSheetOptions options);
// A bottom sheet on a compact window, else a centred dialog with a close button.
QCoro::Task<QVariant> showV2AdaptiveDetail(V2AdaptiveDetailOptions options);
// A bottom sheet listing the actions on a compact window, else a popup menu headed by the title.
QCoro::Task<QVariant> showV2AdaptiveActionMenu(V2ActionMenuOptions options);
// A short notice floating at the bottom for four seconds.
void showV2Notice(const QString& text);
// While the widget is shown, notices float above it rather than over it (a screen's footer of
// buttons, say). It is forgotten when it is destroyed.
void keepV2NoticesAbove(QWidget* widget);
constexpr int kV2NoticeMillis = 4000;

// Closes every dialog, sheet, adaptive detail, action menu and notice on screen, each answering
// nothing to its awaiter. Whatever replaces the whole screen stack calls it first, so that no
// overlay of a screen that is gone stays over the new one with its buttons still live.
void closeAllV2Overlays();

// Where a popup menu of the given size goes inside an overlay: from the anchor rectangle, else a
// 1 x 1 rectangle at the anchor position, else near the top-right corner; kept 8 px inside.
QRect v2PopupGeometry(const QSize& overlay, const QSize& menu, int topInset, std::optional<QRect> anchorRect,
                      std::optional<QPoint> anchorPosition);

// The overlay itself (dialog, sheet or popup): a scrim over the host with a card on it.
class V2DialogOverlay : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { dialog, sheet, popup };

    V2DialogOverlay(Kind kind, ResultSlot* slot, QWidget* host);
    ~V2DialogOverlay() override;

    Kind kind() const { return kind_; }
    QWidget* card() const { return card_; }

    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    void setScrim(const QColor& color) { scrim_ = color; }
    void setMaxCardWidth(int width) { maxWidth_ = width; }
    void setPopupAnchor(std::optional<QRect> rect, std::optional<QPoint> position);
    void setBackAction(std::function<void()> onBack) { onBack_ = std::move(onBack); }
    void setCardLayout(QLayout* layout);

    void close(const QVariant& value);
    // Closes the overlay that holds the widget (content asking to close its dialog).
    static void closeEnclosing(QWidget* inside, const QVariant& value);
    // Escape, a tap outside or a pull on the sheet's handle: nothing unless the overlay is
    // dismissible; then a sheet with a back action goes back, anything else closes with no value.
    Q_INVOKABLE void dismiss();
    // The back gesture (a swipe from the right edge): a sheet with a back action goes back,
    // anything else is dismissed as above.
    void back();
    // Back on a sheet: closes first, runs the back action after the next frame; a second back is ignored.
    void goBack();

    void present();

    // A sheet pulled down by its handle at least this far closes.
    static constexpr int kDragCloseDistance = 80;
    static constexpr int kHandleZone = 32;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();

    Kind kind_;
    QPointer<ResultSlot> slot_;
    QWidget* card_ = nullptr;
    bool dismissible_ = true;
    bool closing_ = false;
    bool pressOutside_ = false;
    std::optional<QPointF> handleDrag_; // where a drag of the sheet's handle began
    QColor scrim_;
    int maxWidth_ = 420;
    std::optional<QRect> anchorRect_;
    std::optional<QPoint> anchorPosition_;
    std::function<void()> onBack_;
};

} // namespace zarn
