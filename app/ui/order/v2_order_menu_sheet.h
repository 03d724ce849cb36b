#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace zarn {

class MenuWidget;
struct MenuScrollPosition;

// The heights of the compact menu sheet as fractions of the height h available to it, and where a
// tap or a drag leaves it. The sheet snaps to closed, open and the maximum.
namespace menu_sheet {
constexpr double kMaxFraction = 0.8;
// A fling faster than this (logical pixels per second) decides the snap by its direction.
constexpr double kFlingVelocity = 120;
constexpr int kMoveMs = 260;
constexpr int kHeaderHeight = 64;
constexpr int kMinMenuHeight = 260;

// 1 ÷ h within 0.002 … 0.02: a sliver stays.
double closedFraction(double h);
// 0.52 within closed + 0.05 … 0.78.
double openFraction(double h);
// Open while above closed + 0.04 or 66 ÷ h, whichever is larger.
bool isOpen(double fraction, double h);
// A tap on the header: closed from 0.76 up, else the maximum.
double tapTarget(double fraction, double h);
// Where a drag may hold the sheet: between closed and the maximum.
double clampDrag(double fraction, double h);
// Where a drag ending at this fraction with this velocity (logical pixels per second, positive
// upwards) snaps to.
double snapTarget(double fraction, double velocityUp, double h);
} // namespace menu_sheet

// The order screen's menu in the compact layout: a sheet over the order's lines that the waiter
// drags up and down by its header, snapping to closed, open and the maximum. The menu inside is
// laid out at least 260 high and is hidden (and takes no input) while the sheet is closed.
// The sheet lies over its parent and follows its size; h is the parent's height.
class V2OrderMenuSheet : public QWidget
{
    Q_OBJECT

public:
    // Builds the menu once, inside the sheet.
    using MenuBuilder = std::function<MenuWidget*(QWidget* parent)>;

    V2OrderMenuSheet(std::shared_ptr<MenuScrollPosition> positionHolder, MenuBuilder menuBuilder,
                     std::function<void(bool open)> onOpenStateChange, QWidget* parent);
    ~V2OrderMenuSheet() override;

    MenuWidget* menu() const { return menu_; }
    std::shared_ptr<MenuScrollPosition> positionHolder() const { return positionHolder_; }
    double fraction() const { return fraction_; }
    bool isOpen() const { return open_; }
    bool isMoving() const;

    // Moves to the open height, to closed, or to any fraction, in durationMs with an ease-out
    // curve (0: at once).
    void open(int durationMs = menu_sheet::kMoveMs);
    void close(int durationMs = menu_sheet::kMoveMs);
    void moveTo(double fraction, int durationMs = menu_sheet::kMoveMs);

    double availableHeight() const;

Q_SIGNALS:
    void openChanged(bool open);
    void fractionChanged(double fraction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setFraction(double fraction);
    void place();
    void onHeaderPress(const QPointF& globalPos, qint64 timestamp);
    void onHeaderMove(const QPointF& globalPos, qint64 timestamp);
    void onHeaderRelease(const QPointF& globalPos, qint64 timestamp);

    std::shared_ptr<MenuScrollPosition> positionHolder_;
    std::function<void(bool)> onOpenStateChange_;
    QWidget* header_ = nullptr;
    QWidget* body_ = nullptr;
    MenuWidget* menu_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    double fraction_ = 0;
    bool open_ = false;

    struct Drag
    {
        double startY = 0;
        double startFraction = 0;
        bool moved = false;
        double lastY = 0;
        qint64 lastTime = 0;
        double velocityUp = 0;
    };
    std::optional<Drag> drag_;
};

} // namespace zarn
