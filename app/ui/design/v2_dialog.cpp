/*
 * Shows dialogs, bottom sheets, popup menus and short notices as child widgets laid over a host
 * widget. Each show function records the request with the test hook and returns a queued answer if
 * there is one; otherwise it builds a V2DialogOverlay, gives its card a layout, calls present()
 * and awaits a ResultSlot. Buttons and menu entries end in close(), which resolves that slot and
 * so wakes the awaiting caller; leaving in another way yields an empty QVariant. The adaptive
 * functions choose between a sheet and a dialog or popup by the host's width at opening. Overlays
 * and notices share one list, which closeAllV2Overlays() empties.
 */
#include "ui/design/v2_dialog.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

namespace {

constexpr int kSheetMaxWidth = 720;
// Least distance in pixels between a popup menu and the overlay's edges; v2PopupGeometry applies
// it to the anchor and to the menu.
constexpr int kPopupMargin = 8;

// Every overlay and notice alive, whatever widget it was laid over.
QList<QPointer<QWidget>>& liveOverlays()
{
    // QPointer entries turn null when their widget dies, so a copy of the list can still be walked
    // while widgets are being destroyed.
    static QList<QPointer<QWidget>> overlays;
    return overlays;
}

// The card's own painting: the background colour, rounded (a sheet only at the top).
class OverlayCard : public QWidget
{
public:
    OverlayCard(V2DialogOverlay::Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so that the one-pixel outline falls on whole pixels and is not cut
        // off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        switch (kind_) {
        case V2DialogOverlay::Kind::dialog:
            path.addRoundedRect(r, 24, 24);
            break;
        case V2DialogOverlay::Kind::popup:
            path.addRoundedRect(r, 14, 14);
            break;
        case V2DialogOverlay::Kind::sheet:
            // The shape is drawn 30 pixels too tall and then cut back to the card. The extra
            // exceeds the corner radius of 24, so the lower rounded corners fall wholly outside
            // and the sheet meets the bottom edge square.
            path.addRoundedRect(r.adjusted(0, 0, 0, 30), 24, 24);
            path = path.intersected([&r]() {
                QPainterPath clip;
                clip.addRect(r);
                return clip;
            }());
            break;
        }
        // On the dark palette the card's edge would vanish into the darkened screen behind it.
        const bool outlined = kind_ != V2DialogOverlay::Kind::dialog || c.dark;
        p.setPen(outlined ? QPen(c.dark ? c.strongBorder : c.border, 1) : Qt::NoPen);
        p.setBrush(kind_ == V2DialogOverlay::Kind::popup ? c.surface : c.background);
        p.drawPath(path);
    }

private:
    V2DialogOverlay::Kind kind_;
};

// The grab bar at the top of a sheet.
class SheetHandle : public QWidget
{
public:
    // Handles no mouse events itself: they pass up through the card to the overlay, whose
    // mousePressEvent and mouseReleaseEvent recognise the pull.
    explicit SheetHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(v2Colors().strongBorder);
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 8, 40, 5), 2.5, 2.5);
    }
};

// One entry of an action menu or action sheet.
class ActionEntry : public QAbstractButton
{
public:
    ActionEntry(const V2AdaptiveAction& action, bool large, QWidget* parent)
        : QAbstractButton(parent), action_(action), large_(large)
    {
        setText(action.label);
        setEnabled(action.enabled);
        setCursor(Qt::PointingHandCursor);
        if (!action.objectName.isEmpty()) setObjectName(action.objectName);
        // With the Fixed vertical policy and a sizeHint that returns minimumHeight(), this is the
        // entry's real height, not just a lower limit.
        setMinimumHeight(large ? 60 : (action.detail.isEmpty() ? kV2TouchTarget : 58));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(V2ThemeText::font(V2TextStyle::itemName));
        const QFontMetrics fd(V2ThemeText::font(V2TextStyle::caption));
        const int w = std::max(fm.horizontalAdvance(text()), fd.horizontalAdvance(action_.detail));
        // Text plus 32 for the side margins, plus 36 when there is an icon. For 100 pixels of text
        // with an icon the hint is 168; paintEvent then starts the text at 52 and keeps 12 free on
        // the right, which leaves 104.
        return {w + 32 + (action_.icon == V2Icon::none ? 0 : 36), minimumHeight()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before anything is drawn, so it fades the icon, the label and the detail alike.
        if (!isEnabled()) p.setOpacity(0.38);
        if (isDown() || (underMouse() && isEnabled())) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.softAccent);
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
        }
        // An action's own colour replaces both the text colour and the icon colour; the detail
        // line stays muted.
        const QColor ink = action_.color.value_or(c.text);
        double left = 16;
        if (action_.icon != V2Icon::none) {
            paintV2Icon(p, action_.icon, QRectF(left, height() / 2.0 - 11, 22, 22), action_.color.value_or(c.icon));
            left += 36;
        }
        const QRectF textBox(left, 0, width() - left - 12, height());
        p.setFont(V2ThemeText::font(large_ ? V2TextStyle::itemName : V2TextStyle::fieldText));
        p.setPen(ink);
        if (action_.detail.isEmpty()) {
            p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
            return;
        }
        // Label and detail meet around the middle: at a height of 58 the label's box ends at 33
        // and the detail's begins at 31, each aligned towards the other.
        p.drawText(textBox.adjusted(0, 0, 0, -height() / 2.0 + 4), Qt::AlignBottom | Qt::AlignLeft, text());
        p.setFont(V2ThemeText::font(V2TextStyle::caption));
        p.setPen(c.mutedText);
        p.drawText(textBox.adjusted(0, height() / 2.0 + 2, 0, 0), Qt::AlignTop | Qt::AlignLeft, action_.detail);
    }

private:
    V2AdaptiveAction action_;
    bool large_;
};

QLabel* makeLabel(const QString& text, V2TextStyle style, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(V2ThemeText::font(style));
    label->setWordWrap(true);
    QPalette pal = label->palette();
    // The colour is fixed when the label is built, unlike the painted widgets here, which ask
    // v2Colors() at each paint.
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// Title and subtitle, with the optional leading back button and trailing close button.
void addHeading(QVBoxLayout* column, QWidget* card, V2DialogOverlay* overlay, const QString& title,
                const QString& subtitle, bool sheetTitle, bool backButton, bool closeButton)
{
    const auto& c = v2Colors();
    // Skips the row altogether, as an empty one would still cost the column's spacing.
    if (title.isEmpty() && subtitle.isEmpty() && !closeButton && !backButton) return;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (backButton) {
        auto* back = new V2IconButton(V2Icon::back, QStringLiteral("Назад"), card);
        back->setObjectName(QStringLiteral("v2_sheet_back"));
        // Goes straight to goBack() and not through dismiss(), so the button works even on a sheet
        // that is not dismissible.
        QObject::connect(back, &QAbstractButton::clicked, overlay, &V2DialogOverlay::goBack);
        row->addWidget(back, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    if (!title.isEmpty()) {
        auto* t = makeLabel(title, sheetTitle ? V2TextStyle::sheetTitle : V2TextStyle::screenTitle, c.text, card);
        t->setObjectName(QStringLiteral("v2_dialog_title"));
        texts->addWidget(t);
    }
    if (!subtitle.isEmpty()) {
        auto* s = makeLabel(subtitle, V2TextStyle::body, c.mutedText, card);
        s->setObjectName(QStringLiteral("v2_dialog_subtitle"));
        texts->addWidget(s);
    }
    // The stretch makes the texts take the free width, which pushes the close button to the right
    // edge.
    row->addLayout(texts, 1);
    if (closeButton) {
        auto* close = new V2IconButton(V2Icon::close, QStringLiteral("Закрити"), card);
        close->setObjectName(QStringLiteral("v2_adaptive_modal_close"));
        QObject::connect(close, &QAbstractButton::clicked, overlay, [overlay]() { overlay->close(QVariant()); });
        row->addWidget(close, 0, Qt::AlignTop);
    }
    column->addLayout(row);
}

// Adds one row of buttons, each of which closes the overlay with its own value. The destructive
// flag has an effect only on buttons that are not primary.
void addActions(QVBoxLayout* column, QWidget* card, V2DialogOverlay* overlay, const QList<V2DialogButton>& buttons)
{
    if (buttons.isEmpty()) return;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (const auto& b : buttons) {
        V2PrimaryButton* button = nullptr;
        if (b.primary) {
            button = new V2PrimaryButton(b.label, V2ButtonSize::dialog, card);
        } else {
            auto* secondary = new V2SecondaryButton(b.label, V2ButtonSize::dialog, card);
            secondary->setDestructive(b.destructive);
            button = secondary;
        }
        // Lifts any minimum width of the button's own, so that long labels do not prevent the
        // equal split.
        button->setMinimumWidth(0);
        if (!b.objectName.isEmpty()) button->setObjectName(b.objectName);
        // Copied, because b refers into the caller's list, which need not exist any more when the
        // button is clicked. The overlay is the connection's context, so the handler goes away
        // with it.
        const QVariant value = b.value;
        QObject::connect(button, &QAbstractButton::clicked, overlay, [overlay, value]() { overlay->close(value); });
        row->addWidget(button, 1); // the actions share the width equally
    }
    column->addSpacing(8);
    column->addLayout(row);
}

QStringList labelsOf(const QList<V2DialogButton>& buttons)
{
    QStringList labels;
    for (const auto& b : buttons)
        labels.append(b.label);
    return labels;
}

// Black on a dark palette and the text colour on a light one, at the given opacity.
QColor scrimAt(double opacity)
{
    QColor base = v2Colors().dark ? QColor(Qt::black) : v2Colors().text;
    base.setAlphaF(float(opacity));
    return base;
}

bool hostIsCompact(QWidget* host)
{
    return V2Breakpoints::isCompact(host->width());
}

// The sheet's body, shared by showV2BottomSheet and the compact forms of the adaptive helpers.
V2DialogOverlay* buildSheet(QWidget* host, ResultSlot* slot, const V2BottomSheetOptions& options, bool scrollContent)
{
    auto* overlay = new V2DialogOverlay(V2DialogOverlay::Kind::sheet, slot, host);
    overlay->setObjectName(QStringLiteral("v2_bottom_sheet"));
    overlay->setScrim(options.barrierColor.value_or(v2Colors().scrim));
    overlay->setDismissible(options.barrierDismissible);
    overlay->setBackAction(options.onBack);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 4, 24, 24);
    column->setSpacing(12);
    column->addWidget(new SheetHandle(overlay->card()));
    // The back button appears only if there is a back action, the same one that setBackAction
    // stored for the swipe and for dismiss().
    addHeading(column, overlay->card(), overlay, options.title, options.subtitle, true, options.onBack != nullptr,
               false);
    if (options.content) {
        if (scrollContent) {
            auto* scroll = new QScrollArea(overlay->card());
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            scroll->setWidget(options.content);
            // Must follow setWidget, which switches the content's background filling on; otherwise
            // the content would cover the card's own colour.
            options.content->setAutoFillBackground(false);
            // Short content gets its full height without scrolling; taller content is promised 400
            // pixels and scrolls beyond what the card can give.
            scroll->setMinimumHeight(std::min(options.content->sizeHint().height(), 400));
            column->addWidget(scroll, 1);
        } else {
            // The content becomes the card's child here and is destroyed with the overlay from
            // then on.
            options.content->setParent(overlay->card());
            column->addWidget(options.content, 1);
        }
    }
    addActions(column, overlay->card(), overlay, options.actions);
    overlay->setCardLayout(column);
    return overlay;
}

// The list has no parent yet: the caller must put it in a scroll area or reparent it to the card.
// Clicking an entry closes the overlay with a copy of that action's value.
QWidget* actionList(const QList<V2AdaptiveAction>& actions, V2DialogOverlay* overlay, bool large)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const auto& action : actions) {
        auto* entry = new ActionEntry(action, large, list);
        const QVariant value = action.value;
        QObject::connect(entry, &QAbstractButton::clicked, overlay, [overlay, value]() { overlay->close(value); });
        column->addWidget(entry);
    }
    return list;
}

} // namespace

// Returns the menu's rectangle in overlay coordinates. The anchor rectangle wins over the
// position; with neither, a point near the top right corner is used. Example: in a 1280 by 800
// overlay an 80 by 1 anchor at (1200, 700) is first moved to x = 1192; a 280 by 300 menu would
// then overflow, so it ends at (992, 492).
QRect v2PopupGeometry(const QSize& overlay, const QSize& menu, int topInset, std::optional<QRect> anchorRect,
                      std::optional<QPoint> anchorPosition)
{
    QRect anchor;
    if (anchorRect) {
        anchor = *anchorRect;
    } else if (anchorPosition) {
        anchor = QRect(*anchorPosition, QSize(1, 1));
    } else {
        anchor = QRect(QPoint(overlay.width() - 48, topInset + 12), QSize(1, 1));
    }
    // std::clamp requires its upper bound not to be below the lower one. The max keeps that true
    // when the overlay is too small for the anchor plus margins; the menu's bounds below are
    // protected in the same way.
    const int maxX = std::max(kPopupMargin, overlay.width() - kPopupMargin - anchor.width());
    const int maxY = std::max(kPopupMargin, overlay.height() - kPopupMargin - anchor.height());
    anchor.moveTo(std::clamp(anchor.x(), kPopupMargin, maxX), std::clamp(anchor.y(), kPopupMargin, maxY));
    // The menu opens at the anchor and is pushed back inside where it would overflow.
    const int w = std::min(menu.width(), overlay.width() - 2 * kPopupMargin);
    const int h = std::min(menu.height(), overlay.height() - 2 * kPopupMargin);
    const int x = std::clamp(anchor.left(), kPopupMargin, std::max(kPopupMargin, overlay.width() - kPopupMargin - w));
    const int y = std::clamp(anchor.top(), kPopupMargin, std::max(kPopupMargin, overlay.height() - kPopupMargin - h));
    return {x, y, w, h};
}

// The overlay is a child of the host, so it dies with it, and it watches the host's resize events
// to keep covering it. It stays hidden until present().
V2DialogOverlay::V2DialogOverlay(Kind kind, ResultSlot* slot, QWidget* host)
    : QWidget(host), kind_(kind), slot_(slot), scrim_(v2Colors().strongScrim)
{
    setObjectName(QStringLiteral("v2_dialog_overlay"));
    setFocusPolicy(Qt::StrongFocus);
    card_ = new OverlayCard(kind, this);
    card_->setObjectName(kind == Kind::popup ? QStringLiteral("v2_action_menu") : QStringLiteral("v2_dialog_card"));
    host->installEventFilter(this);
    // Dialogs and sheets go back with a swipe from the right edge, like the screens.
    if (kind != Kind::popup) new V2EdgeBackGesture(this, [this]() { back(); });
    liveOverlays().append(this);
}

// Also covers an overlay destroyed without close(), for instance together with its host: the slot
// is still resolved with an empty value, so the awaiting coroutine is not left hanging.
V2DialogOverlay::~V2DialogOverlay()
{
    liveOverlays().removeAll(this);
    if (slot_) slot_->resolve(QVariant());
}

void V2DialogOverlay::setPopupAnchor(std::optional<QRect> rect, std::optional<QPoint> position)
{
    anchorRect_ = rect;
    anchorPosition_ = position;
}

void V2DialogOverlay::setCardLayout(QLayout* layout)
{
    card_->setLayout(layout);
}

// Call it after setCardLayout(), since the card is measured through its layout. placeCard() is
// called explicitly because the resize event may not have been delivered yet at this point.
void V2DialogOverlay::present()
{
    setGeometry(parentWidget()->rect());
    placeCard();
    show();
    raise();
    QWidget* first = nullptr;
    for (QWidget* w : card_->findChildren<QWidget*>()) {
        // The first visible widget that takes Tab focus gets it, which suits an input field.
        // Buttons are passed over, so none of them is focused through this search.
        if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(card_) && qobject_cast<QAbstractButton*>(w) == nullptr) {
            first = w;
            break;
        }
    }
    if (first) {
        first->setFocus();
    } else {
        // With nothing to focus inside, the overlay takes the focus itself, so that Escape reaches
        // keyPressEvent.
        setFocus();
    }
}

// The one exit that resolves the slot with a chosen value. The flag is set before resolve()
// because the woken caller may run code that closes this overlay again. deleteLater is needed
// since the call often comes from a click on a button inside the overlay, which must outlive its
// own signal.
void V2DialogOverlay::close(const QVariant& value)
{
    if (closing_) return;
    closing_ = true;
    if (slot_) slot_->resolve(value);
    hide();
    deleteLater();
}

// Lets content close the overlay it sits in without holding a pointer to it. The walk starts at
// the widget itself and stops at the nearest overlay; with none above it, or with a null widget,
// nothing happens.
void V2DialogOverlay::closeEnclosing(QWidget* inside, const QVariant& value)
{
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<V2DialogOverlay*>(w)) {
            overlay->close(value);
            return;
        }
    }
}

// Used for Escape, a tap outside and a pull on the handle. A dismissible sheet with a back action
// goes back instead of just closing.
void V2DialogOverlay::dismiss()
{
    // A sheet that is not dismissible leaves only by its own controls, its back button included.
    if (!dismissible_) return;
    if (kind_ == Kind::sheet && onBack_) {
        goBack();
        return;
    }
    close(QVariant());
}

// Differs from dismiss() in the order of its checks: a sheet's back action comes first, so the
// edge swipe can go back even where dismissing is forbidden. Without a back action the dismissible
// rule applies.
void V2DialogOverlay::back()
{
    if (kind_ == Kind::sheet && onBack_) {
        goBack();
        return;
    }
    dismiss();
}

// Closes this sheet with an empty result, then runs the back action from the event loop, once the
// current handler has returned. The action is copied to a local first because onBack_ is destroyed
// with the overlay, and qApp is the timer's context for the same reason.
void V2DialogOverlay::goBack()
{
    if (closing_) return; // a second back while the sheet closes
    std::function<void()> onBack = onBack_;
    close(QVariant());
    if (onBack) QTimer::singleShot(0, qApp, [onBack]() { onBack(); });
}

// Follows the host's size; the new geometry brings a resizeEvent, which places the card again. The
// event is not consumed, so the host handles its own resize as usual.
bool V2DialogOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

// Only notes where the press began; the decision falls on release. Accepting the event keeps
// clicks on the overlay from reaching the host behind it.
void V2DialogOverlay::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    pressOutside_ = !card_->geometry().contains(at);
    handleDrag_.reset();
    if (kind_ == Kind::sheet && !pressOutside_ && at.y() < card_->y() + kHandleZone) handleDrag_ = event->position();
    event->accept();
}

void V2DialogOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    const bool outside = !card_->geometry().contains(event->position().toPoint());
    // A press that began on the handle is judged by the downward distance alone. It never counts
    // as a tap outside, wherever it ends.
    if (handleDrag_) {
        const bool pulledDown = event->position().y() - handleDrag_->y() >= kDragCloseDistance;
        handleDrag_.reset();
        pressOutside_ = false;
        if (pulledDown) dismiss();
        event->accept();
        return;
    }
    // Both press and release must lie outside the card, so dragging out of it, for example while
    // selecting text, does not dismiss the overlay.
    if (pressOutside_ && outside) dismiss();
    pressOutside_ = false;
    event->accept();
}

void V2DialogOverlay::keyPressEvent(QKeyEvent* event)
{
    // Escape is accepted even if dismiss() refuses, so it does not travel on to the host. Focused
    // children that leave the key unhandled pass it up to here.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The scrim may be transparent, as for the popup menu; the overlay still covers the host and takes
// its clicks.
void V2DialogOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), scrim_);
}

void V2DialogOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

// Sizes and positions the card for its kind. maxWidth_ has two meanings: a width in pixels for
// dialogs and, for sheets, a percentage of the height when it lies between 0 and 100.
void V2DialogOverlay::placeCard()
{
    QLayout* layout = card_->layout();
    auto heightFor = [this, layout](int w) {
        // Wrapped labels grow taller as the card gets narrower, so the height has to be asked for
        // the chosen width; the plain size hint would be measured at another one.
        if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(w);
        return card_->sizeHint().height();
    };
    switch (kind_) {
    case Kind::dialog: {
        // Keeps at least 24 pixels free on each side. With a limit of 480 and a content height of
        // 300, a 1280 by 800 host puts the card at (400, 250).
        const int w = std::min(maxWidth_, width() - 48);
        const int h = std::min(heightFor(w), height() - 48);
        card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        break;
    }
    case Kind::sheet: {
        const int w = std::min(width(), kSheetMaxWidth);
        // Any value outside that range falls back to 90 %. At 66 an 800 pixel high host allows
        // 528, so a full sheet starts at y = 272.
        const double fraction = maxWidth_ > 0 && maxWidth_ < 100 ? maxWidth_ / 100.0 : 0.9;
        const int h = std::min(heightFor(w), int(height() * fraction));
        card_->setGeometry((width() - w) / 2, height() - h, w, h);
        break;
    }
    case Kind::popup: {
        const QSize hint = card_->sizeHint();
        // Between 240 and 380 wide whatever the labels need; v2PopupGeometry may narrow it further
        // to fit the overlay.
        const QSize menu(std::clamp(hint.width(), 240, 380), hint.height());
        card_->setGeometry(v2PopupGeometry(size(), menu, 0, anchorRect_, anchorPosition_));
        break;
    }
    }
}

// Options are taken by value, so they live in the coroutine's frame while it is suspended. The
// request is recorded before anything else, so a test sees it even when no widget is built.
QCoro::Task<QVariant> showV2Dialog(V2DialogOptions options)
{
    PresentationTestHook::record({QStringLiteral("dialog"), options.title, options.text, labelsOf(options.buttons)});
    QWidget* host = overlayHost();
    if (PresentationTestHook::hasQueuedAnswer() || !host) {
        // No card will take the content over, so it is deleted here to avoid a leak.
        if (options.content) options.content->deleteLater();
        co_return PresentationTestHook::takeAnswer();
    }
    const auto& c = v2Colors();
    auto* slot = new ResultSlot;
    auto* overlay = new V2DialogOverlay(V2DialogOverlay::Kind::dialog, slot, host);
    overlay->setDismissible(options.barrierDismissible);
    overlay->setMaxCardWidth(options.maxWidth);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    addHeading(column, overlay->card(), overlay, options.title, options.subtitle, false, false, false);
    if (!options.text.isEmpty()) {
        auto* text = makeLabel(options.text, V2TextStyle::body, c.text, overlay->card());
        text->setObjectName(QStringLiteral("v2_dialog_text"));
        if (options.selectableText) text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    if (options.content) {
        options.content->setParent(overlay->card());
        column->addWidget(options.content, 1);
    }
    addActions(column, overlay->card(), overlay, options.buttons);
    overlay->setCardLayout(column);
    // Shown only after the layout is complete; the coroutine then sleeps until close() or the
    // destructor resolves the slot.
    overlay->present();
    const QVariant result = co_await awaitResult(slot);
    co_return result;
}

QCoro::Task<QVariant> showV2BottomSheet(V2BottomSheetOptions options)
{
    PresentationTestHook::record({QStringLiteral("sheet"), options.title, options.subtitle, labelsOf(options.actions)});
    QWidget* host = overlayHost();
    if (PresentationTestHook::hasQueuedAnswer() || !host) {
        if (options.content) options.content->deleteLater();
        co_return PresentationTestHook::takeAnswer();
    }
    auto* slot = new ResultSlot;
    // Content is placed directly in the card, without a scroll area, unlike in the compact forms
    // of the adaptive functions.
    V2DialogOverlay* overlay = buildSheet(host, slot, options, false);
    overlay->present();
    const QVariant result = co_await awaitResult(slot);
    co_return result;
}

QCoro::Task<QVariant> showV2AdaptiveDetail(V2AdaptiveDetailOptions options)
{
    PresentationTestHook::record(
        {QStringLiteral("detail"), options.title, options.subtitle, labelsOf(options.actions)});
    QWidget* host = overlayHost();
    if (PresentationTestHook::hasQueuedAnswer() || !host) co_return PresentationTestHook::takeAnswer();
    // Built after the early return, so an answered request never creates content. A missing
    // builder gives a card with heading and actions only.
    QWidget* content = options.contentBuilder ? options.contentBuilder() : nullptr;
    auto* slot = new ResultSlot;
    // Decided once, at opening: an overlay already on screen keeps its form when the host is
    // resized later. mobileOnBack is used by the sheet alone; the dialog gets a close button in
    // its heading instead.
    if (hostIsCompact(host)) {
        V2BottomSheetOptions sheet;
        sheet.title = options.title;
        sheet.subtitle = options.subtitle;
        sheet.content = content;
        sheet.actions = options.actions;
        sheet.onBack = options.mobileOnBack;
        buildSheet(host, slot, sheet, true)->present();
    } else {
        auto* overlay = new V2DialogOverlay(V2DialogOverlay::Kind::dialog, slot, host);
        overlay->setObjectName(QStringLiteral("v2_adaptive_dialog"));
        overlay->setScrim(scrimAt(0.32));
        overlay->setMaxCardWidth(options.maxWidth);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(24, 20, 20, 24);
        column->setSpacing(12);
        addHeading(column, overlay->card(), overlay, options.title, options.subtitle, true, false, true);
        if (content) {
            auto* scroll = new QScrollArea(overlay->card());
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            content->setAutoFillBackground(false);
            scroll->setWidget(content);
            // The content's own height, but no more than the host's minus 220: on an 800 pixel
            // high host, taller content gets a minimum of 580 and scrolls.
            scroll->setMinimumHeight(std::min(content->sizeHint().height(), host->height() - 220));
            column->addWidget(scroll, 1);
        }
        addActions(column, overlay->card(), overlay, options.actions);
        overlay->setCardLayout(column);
        overlay->present();
    }
    const QVariant result = co_await awaitResult(slot);
    co_return result;
}

// Returns the chosen action's value, or an empty one if the menu is left without a choice. Labels
// are collected by hand because labelsOf() takes buttons, not actions.
QCoro::Task<QVariant> showV2AdaptiveActionMenu(V2ActionMenuOptions options)
{
    QStringList labels;
    for (const auto& a : options.actions)
        labels.append(a.label);
    PresentationTestHook::record({QStringLiteral("menu"), options.title, options.subtitle, labels});
    QWidget* host = overlayHost();
    if (PresentationTestHook::hasQueuedAnswer() || !host) co_return PresentationTestHook::takeAnswer();
    auto* slot = new ResultSlot;
    if (hostIsCompact(host)) {
        V2BottomSheetOptions sheet;
        sheet.title = options.title;
        sheet.subtitle = options.subtitle;
        // The actions are not put into the sheet's options, as those would become a row of
        // buttons. They are appended below as a scrolling list, before present() measures the
        // card.
        V2DialogOverlay* overlay = buildSheet(host, slot, sheet, true);
        overlay->setMaxCardWidth(66); // a sheet of actions takes at most 66 % of the height
        // The cast relies on buildSheet always installing a QVBoxLayout.
        auto* column = static_cast<QVBoxLayout*>(overlay->card()->layout());
        auto* scroll = new QScrollArea(overlay->card());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        QWidget* list = actionList(options.actions, overlay, true);
        scroll->setWidget(list);
        // Stays 120 below the card's height limit: at a host height of 800 that is 528 - 120 =
        // 408. Longer lists scroll.
        scroll->setMinimumHeight(std::min(list->sizeHint().height(), int(host->height() * 0.66) - 120));
        column->addWidget(scroll, 1);
        overlay->present();
    } else {
        auto* overlay = new V2DialogOverlay(V2DialogOverlay::Kind::popup, slot, host);
        overlay->setObjectName(QStringLiteral("v2_action_menu_overlay"));
        // The popup does not darken the screen, yet the invisible overlay still catches a click
        // elsewhere and dismisses the menu.
        overlay->setScrim(Qt::transparent);
        overlay->setPopupAnchor(options.anchorRect, options.anchorPosition);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        // The first, disabled entry is the title.
        auto* head = new QWidget(overlay->card());
        auto* headColumn = new QVBoxLayout(head);
        headColumn->setContentsMargins(16, 6, 16, 8);
        headColumn->setSpacing(2);
        headColumn->addWidget(makeLabel(options.title, V2TextStyle::itemName, v2Colors().text, head));
        if (!options.subtitle.isEmpty()) {
            headColumn->addWidget(makeLabel(options.subtitle, V2TextStyle::caption, v2Colors().mutedText, head));
        }
        column->addWidget(head);
        column->addWidget(new V2SectionDivider(QString(), overlay->card()));
        QWidget* list = actionList(options.actions, overlay, false);
        // actionList() returns the list without a parent, so it is given to the card here, to live
        // and die with the overlay.
        list->setParent(overlay->card());
        column->addWidget(list);
        overlay->setCardLayout(column);
        overlay->present();
    }
    const QVariant result = co_await awaitResult(slot);
    co_return result;
}

namespace {

QList<QPointer<QWidget>>& noticeFloors()
{
    // Widgets that notices have to stay above. They are held weakly: registering one does not keep
    // it alive, and place() skips those already gone.
    static QList<QPointer<QWidget>> floors;
    return floors;
}

// A short message near the bottom of the host that removes itself after kV2NoticeMillis. It
// ignores the mouse, so whatever lies under it stays usable.
class V2Notice : public QWidget
{
public:
    V2Notice(const QString& text, QWidget* host) : QWidget(host), text_(text)
    {
        setObjectName(QStringLiteral("v2_notice"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        host->installEventFilter(this);
        place();
        // The notice is the timer's context, so the callback is dropped if the notice is destroyed
        // earlier.
        QTimer::singleShot(kV2NoticeMillis, this, [this]() { deleteLater(); });
        liveOverlays().append(this);
    }
    ~V2Notice() override { liveOverlays().removeAll(this); }
    QString text() const { return text_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.noticeBackground);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        p.setFont(V2ThemeText::font(V2TextStyle::body));
        // The text colour is fixed, while the background comes from the palette in force, so each
        // palette's noticeBackground has to contrast with it.
        p.setPen(QColor(0xF5, 0xF2, 0xED));
        p.drawText(QRectF(rect()).adjusted(20, 0, -20, 0), Qt::AlignCenter | Qt::TextWordWrap, text_);
    }

private:
    // Runs at creation and on each resize of the host. A floor registered in between moves a
    // visible notice only at the next such resize.
    void place()
    {
        QWidget* host = parentWidget();
        const QFontMetrics fm(V2ThemeText::font(V2TextStyle::body));
        // The 48 extra pixels leave room for the 20 pixel insets that paintEvent keeps on both
        // sides; long text is limited by the host's width and wraps.
        const int w = std::min(host->width() - 32, fm.horizontalAdvance(text_) + 48);
        const int h = 56;
        int bottom = host->height() - 24;
        for (const QPointer<QWidget>& floor : std::as_const(noticeFloors())) {
            if (!floor || !floor->isVisible() || floor->window() != host->window()) continue;
            // Taken through global coordinates because the floor need not be a child of the host.
            // In an 800 pixel high host a floor at y = 700 lowers bottom from 776 to 688, which
            // puts the notice at y = 632; among several floors the highest one decides.
            const int top = host->mapFromGlobal(floor->mapToGlobal(QPoint(0, 0))).y();
            if (top > h && top < host->height()) bottom = std::min(bottom, top - 12);
        }
        setGeometry((host->width() - w) / 2, bottom - h, w, h);
    }
    QString text_;
};

} // namespace

// Shows the text at once and returns without waiting. The request is recorded even when there is
// no host and nothing can appear.
void showV2Notice(const QString& text)
{
    PresentationTestHook::record({QStringLiteral("notice"), QString(), text, {}});
    QWidget* host = overlayHost();
    if (!host) return;
    // The notice being replaced is found by the object name that its constructor sets, among the
    // host's direct children only.
    if (auto* old = host->findChild<QWidget*>(QStringLiteral("v2_notice"), Qt::FindDirectChildrenOnly)) {
        old->deleteLater();
    }
    auto* notice = new V2Notice(text, host);
    notice->show();
    notice->raise();
}

void keepV2NoticesAbove(QWidget* widget)
{
    QList<QPointer<QWidget>>& floors = noticeFloors();
    // Clears out entries whose widget has been destroyed, so the list does not grow over time. A
    // null argument does just this clean-up, and a widget already listed is not added twice.
    floors.removeAll(QPointer<QWidget>());
    if (widget && !floors.contains(widget)) floors.append(widget);
}

// Goes through close() and not dismiss(), so overlays that are not dismissible and sheets with a
// back action close too, without running that action; their awaiters get an empty value.
void closeAllV2Overlays()
{
    // A copy: closing removes entries, and an awaiter woken by a close may present something new,
    // which belongs to the next screen and stays.
    const QList<QPointer<QWidget>> overlays = liveOverlays();
    for (const QPointer<QWidget>& widget : overlays) {
        // Closing one overlay can destroy another that is still in the copy; its entry is null by
        // then.
        if (!widget) continue;
        if (auto* overlay = qobject_cast<V2DialogOverlay*>(widget.data())) {
            overlay->close(QVariant());
        } else {
            widget->hide();
            widget->deleteLater();
        }
    }
}

} // namespace zarn
