/*
 * Draws one dish's photo in two layouts: an editor page with controls, and a dark viewer that
 * zooms. Neither layout decides anything about the photo. Their render() copies the screen's state
 * into the child widgets, and clicks go back to the screen's own methods. The preview widget
 * serves both: it is the editor's picture, and in the viewer it stands in while there is no
 * picture to zoom. Zoom and pan live only in the zoomable widget and start afresh when it is given
 * another image.
 */
#include "ui/admin/dish_photo_views.h"

#include "ui/admin/admin_widgets.h"
#include "ui/admin/dish_photo_rules.h"
#include "ui/admin/dish_photo_screen.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"
#include "ui/order/menu_widget.h"
#include "ui/order/picker_controls.h"
#include "ui/order/pictograms.h"
#include "ui/tables/titled_header.h"

#include <QBoxLayout>
#include <QGestureEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zarn {

namespace {

// The viewer's ground: a photo is judged on near-black, whatever the palette.
const QColor kViewerGround(0x10, 0x0F, 0x0D);
// Fills the dark preview's rounded card, a little lighter than the ground so that the card's edge
// shows without a border.
const QColor kViewerFrame(0x1C, 0x1A, 0x17);
const QColor kViewerInk(0xF5, 0xF2, 0xED);

// A white spinner for the dark ground, the accent one elsewhere.
class Spinner : public QWidget
{
public:
    Spinner(bool light, QWidget* parent) : QWidget(parent), light_(light)
    {
        setObjectName(QStringLiteral("dish_photo_loading"));
        setFixedSize(44, 44);
        // Clicks pass through to the preview underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void showEvent(QShowEvent*) override
    {
        // The timer runs only while the spinner is shown. The check stops a second show event from
        // starting another timer, whose id would replace the first and leave that one running.
        if (!timer_) timer_ = startTimer(16);
    }
    void hideEvent(QHideEvent*) override
    {
        if (timer_) killTimer(timer_);
        // Zero means "no timer" to showEvent; with the old id left here the spinner would stand
        // still the next time it is shown.
        timer_ = 0;
    }
    void timerEvent(QTimerEvent*) override
    {
        // Eight degrees every 16 ms: 45 ticks, or about 0.7 seconds, make a full turn.
        angle_ = (angle_ + 8) % 360;
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 4 wide and reaches 2 pixels to each side of the ring, so the inset keeps the
        // stroke inside the widget.
        const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
        QColor track = light_ ? QColor(255, 255, 255, 50) : c.mutedSurface;
        p.setPen(QPen(track, 4));
        p.drawEllipse(ring);
        p.setPen(QPen(light_ ? QColor(Qt::white) : c.selection, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes the
        // quarter ring turn clockwise.
        p.drawArc(ring, -angle_ * 16, 90 * 16);
    }

private:
    bool light_;
    int timer_ = 0;
    int angle_ = 0;
};

} // namespace

// ---- DishPhotoPreview ----

DishPhotoPreview::DishPhotoPreview(bool dark, QWidget* parent) : QWidget(parent), dark_(dark)
{
    setObjectName(QStringLiteral("dish_photo_preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumSize(240, 180);
    spinner_ = new Spinner(dark, this);
    spinner_->hide();
    retry_ = new V2SecondaryButton(QStringLiteral("Повторити"), V2ButtonSize::compact, this);
    retry_->setObjectName(QStringLiteral("dish_photo_retry"));
    retry_->setMinimumWidth(0);
    retry_->hide();
    connect(retry_, &QAbstractButton::clicked, this, &DishPhotoPreview::retryRequested);
}

// Copies all that paintEvent needs out of the screen's state, so painting does not reach back to
// the screen. An image that is not null wins over the texts; with neither image nor title, as
// while loading, only the ground is painted under the spinner.
void DishPhotoPreview::render(const DishPhotoScreen& screen)
{
    const DishPhotoScreenState& s = screen.state();
    // In the other states the image is dropped, otherwise the old picture would be painted in
    // place of the message.
    image_ = s.preview == DishPhotoPreviewState::image ? s.previewImage : QImage();
    placeholder_ = false;
    title_.clear();
    text_.clear();
    bool retry = false;
    switch (s.preview) {
    case DishPhotoPreviewState::loading:
        break;
    case DishPhotoPreviewState::empty:
        placeholder_ = true;
        title_ = QStringLiteral("Фото ще не додано");
        if (screen.mode() == DishPhotoScreen::Mode::editor) {
            text_ = QStringLiteral("Оберіть фото з галереї або зробіть нове");
        }
        break;
    case DishPhotoPreviewState::image:
        // The state says there is a picture but nothing was decoded: shown like an undecodable
        // file, with a retry.
        if (image_.isNull()) {
            title_ = QStringLiteral("Не вдалося відкрити фото");
            text_ = QStringLiteral("Файл пошкоджено або має невідомий формат");
            retry = true;
        }
        break;
    case DishPhotoPreviewState::error:
        if (s.undecodable) {
            title_ = QStringLiteral("Не вдалося відкрити фото");
            text_ = QStringLiteral("Файл пошкоджено або має невідомий формат");
        } else {
            title_ = QStringLiteral("Не вдалося завантажити фото");
            text_ = QStringLiteral("Перевірте з’єднання та спробуйте ще раз");
        }
        retry = true;
        break;
    }
    // The viewer shows titles only, so the hint is dropped for errors too, not just for the empty
    // state.
    if (screen.mode() == DishPhotoScreen::Mode::viewer) text_.clear();
    spinner_->setVisible(s.preview == DishPhotoPreviewState::loading);
    retry_->setVisible(retry);
    // During a save or a delete the button stays in sight but cannot be pressed.
    retry_->setEnabled(s.busy == DishPhotoBusyAction::none);
    // The title is empty only while loading, which is why an empty one reads as "Фото
    // завантажується".
    setAccessibleName(image_.isNull() ? (title_.isEmpty() ? QStringLiteral("Фото завантажується") : title_)
                                      : QStringLiteral("Фото страви"));
    place();
    update();
}

void DishPhotoPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// The spinner and the button are in no layout, so they are placed by hand after each render and
// resize. In a preview 360 tall the 44-pixel spinner starts at 158 and the button at 180 + 44 =
// 224, below the title that paintEvent draws.
void DishPhotoPreview::place()
{
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    const int w = retry_->sizeHint().width() + 24;
    retry_->setGeometry((width() - w) / 2, height() / 2 + 44, w, retry_->sizeHint().height());
}

void DishPhotoPreview::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The half-pixel inset puts the 1-pixel border, stroked along this same path at the end, on
    // whole pixels.
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.setClipPath(clip);
    p.fillRect(rect(), dark_ ? kViewerFrame : c.mutedSurface);
    if (!image_.isNull()) {
        // The whole picture is shown, never cropped, and a small one is enlarged. A 1600x900 photo
        // in a 480x360 preview becomes 480x270, with 45 pixels of ground above and below.
        const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(
            QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
            image_);
    } else if (!title_.isEmpty()) {
        const QColor ink = dark_ ? kViewerInk : c.text;
        const QColor muted = dark_ ? QColor(0xB7, 0xB0, 0xA6) : c.mutedText;
        // The block moves up when the retry button needs room below it. At a height of 360 it
        // starts at 94 instead of 116; the glyph then ends at 150 and the title takes 158 to 186.
        const double top = height() / 2.0 - (retry_->isVisible() ? 86 : 64);
        const QRectF glyph(width() / 2.0 - 28, top, 56, 56);
        if (placeholder_) {
            paintAdminGlyph(p, AdminGlyph::photo, glyph, dark_ ? muted : c.faintText);
        } else {
            paintPictogram(p, Pictogram::warning, glyph.adjusted(6, 6, -6, -6), dark_ ? muted : c.error);
        }
        p.setFont(V2ThemeText::font(V2TextStyle::itemName));
        p.setPen(ink);
        p.drawText(QRectF(16, top + 64, width() - 32, 28), Qt::AlignCenter, title_);
        if (!text_.isEmpty()) {
            p.setFont(V2ThemeText::font(V2TextStyle::caption));
            p.setPen(muted);
            p.drawText(QRectF(16, top + 92, width() - 32, 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       text_);
        }
    }
    // The border runs along the clip's edge, so the clip would cut off the outer half of its
    // stroke.
    p.setClipping(false);
    if (!dark_) {
        p.setPen(QPen(c.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    }
}

// ---- ZoomablePhoto ----

ZoomablePhoto::ZoomablePhoto(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dish_photo_zoomable"));
    setAccessibleName(QStringLiteral("Фото страви"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::OpenHandCursor);
    // Without this the widget gets no pinch events, and event() would have nothing to handle.
    grabGesture(Qt::PinchGesture);
}

// The viewer calls this on every render, so an unchanged image must leave the zoom and pan as the
// user set them. Any other image starts fitted and centred.
void ZoomablePhoto::setImage(const QImage& image)
{
    // The cache key tells whether it is the same image data without comparing pixels. A null image
    // is let through, so clearing also resets the zoom and pan.
    if (image.cacheKey() == image_.cacheKey() && !image.isNull()) return;
    image_ = image;
    zoom_ = 1.0;
    pan_ = QPointF();
    update();
}

// Where the picture is drawn, in widget coordinates: scaled to fit, multiplied by the zoom,
// centred, then shifted by the pan. A 1600x1200 image in an 800x800 widget fits as 800x600; at
// zoom 2 and no pan it is 1600x1200 with its corner at (-400, -200).
QRectF ZoomablePhoto::fitted() const
{
    if (image_.isNull()) return {};
    const QSizeF base = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * zoom_;
    return {width() / 2.0 - base.width() / 2 + pan_.x(), height() / 2.0 - base.height() / 2 + pan_.y(), base.width(),
            base.height()};
}

// Limits the pan to what overhangs on each side, so that no gap opens at an edge. For a picture of
// 1600x1200 in an 800x800 widget that is 400 across and 200 down. A direction in which the picture
// fits gets the range 0 and stays centred; the max with 0.0 also keeps the bounds in the order
// std::clamp requires.
void ZoomablePhoto::clampPan()
{
    const QSizeF base = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * zoom_;
    const double maxX = std::max(0.0, (base.width() - width()) / 2);
    const double maxY = std::max(0.0, (base.height() - height()) / 2);
    pan_.setX(std::clamp(pan_.x(), -maxX, maxX));
    pan_.setY(std::clamp(pan_.y(), -maxY, maxY));
}

// Zoom 1 is the fitted size, so the picture cannot become smaller than that, nor larger than five
// times it. The wheel, the pinch and the double click all zoom in through here.
void ZoomablePhoto::setZoom(double zoom, QPointF around)
{
    const double next = std::clamp(zoom, 1.0, 5.0);
    // The point under the pointer stays where it is.
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The pointer's distance from the picture's centre grows with the zoom, and the pan takes back
    // the growth. With the pointer 100 right of the centre, no pan and zoom 1 to 2, the pan
    // becomes 100 - 200 = -100, and the point lands at -100 + 200 = 100 again. The old zoom is
    // needed here, so zoom_ changes afterwards.
    const QPointF offset = around - centre - pan_;
    pan_ += offset - offset * (next / zoom_);
    zoom_ = next;
    // Comes last and wins: near an edge the point may slip from under the pointer rather than
    // leave a gap.
    clampPan();
    update();
}

bool ZoomablePhoto::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // The scale factor is the change since the previous pinch event, so it multiplies the
            // current zoom. The pinch centre is in screen coordinates and must be mapped to the
            // widget.
            setZoom(zoom_ * pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint().toPoint()));
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomablePhoto::paintEvent(QPaintEvent*)
{
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fitted(), image_);
}

void ZoomablePhoto::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch is 120 units: one notch up multiplies the zoom by 1.2, one down divides
    // it by 1.2. Finer wheels give fractions of a step, which the power handles as well.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(zoom_ * std::pow(1.2, steps), event->position());
    event->accept();
}

void ZoomablePhoto::mousePressEvent(QMouseEvent* event)
{
    // At the fitted size nothing overhangs, so there is nothing to drag.
    if (event->button() == Qt::LeftButton && zoom_ > 1.0) {
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void ZoomablePhoto::mouseMoveEvent(QMouseEvent* event)
{
    if (dragFrom_) {
        // Each move adds only the distance since the last one. A drag pushed past the limit
        // therefore moves the picture back as soon as it turns round, without first making up the
        // excess.
        pan_ += event->position() - *dragFrom_;
        dragFrom_ = event->position();
        clampPan();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void ZoomablePhoto::mouseReleaseEvent(QMouseEvent* event)
{
    dragFrom_.reset();
    setCursor(Qt::OpenHandCursor);
    QWidget::mouseReleaseEvent(event);
}

// Switches between the fitted size and 2.5 times around the clicked point. The base class is not
// called: it would pass this on as another press, which would start a drag once the picture is
// zoomed.
void ZoomablePhoto::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (zoom_ > 1.0) {
        zoom_ = 1.0;
        pan_ = QPointF();
        update();
    } else {
        setZoom(2.5, event->position());
    }
}

// ---- DishPhotoView ----

DishPhotoView::DishPhotoView(DishPhotoScreen* screen) : QWidget(screen), screen_(screen)
{
    setObjectName(QStringLiteral("DishPhotoView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new TitledHeader(QStringLiteral("Фото страви"), this);
    header_->setSubtitle(screen->name());
    // The view is a child of the screen and does not outlive it, so the lambda can hold the plain
    // pointer.
    header_->setBackAction([screen]() { screen->close(); });
    header_->backButton()->setObjectName(QStringLiteral("dish_photo_back"));
    page->addWidget(header_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dish_photo_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    useSlimScrollBar(scroll->verticalScrollBar());
    page->addWidget(scroll, 1);

    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(canvas);
    // The side margins, 20 and 20, are the 40 that arrange() subtracts from the width; change them
    // together.
    centre->setContentsMargins(20, 20, 20, 24);
    body_ = new QWidget(canvas);
    // With 100 against 1 and 1 the body takes nearly all the width until it reaches its maximum;
    // beyond that the two stretches share the rest and keep it centred.
    centre->addStretch(1);
    // As tall as what it holds: the room left below stays below, not between the photo and the buttons.
    centre->addWidget(body_, 100, Qt::AlignTop);
    centre->addStretch(1);
    scroll->setWidget(canvas);

    split_ = new QBoxLayout(QBoxLayout::LeftToRight, body_);
    split_->setContentsMargins(0, 0, 0, 0);
    split_->setSpacing(20);
    preview_ = new DishPhotoPreview(false, body_);
    connect(preview_, &DishPhotoPreview::retryRequested, screen, &DishPhotoScreen::retryPreview);
    split_->addWidget(preview_, 3, Qt::AlignTop);

    controls_ = new QWidget(body_);
    controls_->setObjectName(QStringLiteral("dish_photo_controls"));
    auto* column = new QVBoxLayout(controls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    gallery_ = new V2SecondaryButton(QStringLiteral("Галерея"), V2ButtonSize::large, controls_);
    gallery_->setObjectName(QStringLiteral("dish_photo_gallery"));
    gallery_->setToolTip(QStringLiteral("Обрати фото PNG або JPEG"));
    gallery_->setMinimumWidth(0);
    connect(gallery_, &QAbstractButton::clicked, screen, &DishPhotoScreen::pickFromGallery);
    column->addWidget(gallery_);
    formats_ = new RoleLabel(
        QStringLiteral("PNG або JPEG; велике фото зменшується до 1600 пікселів."), V2TextStyle::caption,
        []() { return v2Colors().mutedText; }, controls_);
    formats_->setObjectName(QStringLiteral("dish_photo_formats"));
    formats_->setWordWrap(true);
    column->addWidget(formats_);

    // The text and its retry button share one box, so render() hides both, and their spacing, at
    // once.
    errorBox_ = new QWidget(controls_);
    errorBox_->setObjectName(QStringLiteral("dish_photo_error_box"));
    auto* errorColumn = new QVBoxLayout(errorBox_);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(8);
    errorText_ = new RoleLabel(
        QString(), V2TextStyle::body, []() { return v2Colors().error; }, errorBox_);
    errorText_->setObjectName(QStringLiteral("dish_photo_error"));
    errorText_->setWordWrap(true);
    errorColumn->addWidget(errorText_);
    errorRetry_ = new V2SecondaryButton(QStringLiteral("Повторити"), V2ButtonSize::compact, errorBox_);
    errorRetry_->setObjectName(QStringLiteral("dish_photo_error_retry"));
    errorRetry_->setMinimumWidth(0);
    connect(errorRetry_, &QAbstractButton::clicked, screen, &DishPhotoScreen::retryInline);
    errorColumn->addWidget(errorRetry_);
    column->addWidget(errorBox_);

    column->addSpacing(4);
    save_ = new V2PrimaryButton(QStringLiteral("Зберегти"), V2ButtonSize::large, controls_);
    save_->setObjectName(QStringLiteral("dish_photo_save"));
    save_->setMinimumWidth(0);
    connect(save_, &QAbstractButton::clicked, screen, &DishPhotoScreen::save);
    column->addWidget(save_);
    delete_ = new V2SecondaryButton(QStringLiteral("Видалити фото"), V2ButtonSize::large, controls_);
    delete_->setObjectName(QStringLiteral("dish_photo_delete"));
    delete_->setDestructive(true);
    delete_->setMinimumWidth(0);
    connect(delete_, &QAbstractButton::clicked, screen, &DishPhotoScreen::remove);
    column->addWidget(delete_);
    column->addStretch(1);
    split_->addWidget(controls_, 0);
    // Sets the direction and the preview's height before the first resize event arrives.
    arrange();
}

void DishPhotoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Puts the controls beside the preview when there is room, below it otherwise, and gives the
// preview a 4:3 height. A view 800 wide has 760 available: side by side, the preview gets 760 -
// 320 - 20 = 420 and is 315 tall. A view 600 wide has 560: stacked, the body stops at 520 and the
// preview is 390 tall.
void DishPhotoView::arrange()
{
    const int available = width() - 40;
    const bool sideBySide = available >= kSideBySideWidth;
    split_->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    body_->setMaximumWidth(sideBySide ? kMaxWidth : kNarrowMaxWidth);
    if (sideBySide) {
        controls_->setFixedWidth(kControlsWidth);
    } else {
        // setFixedWidth() set both the minimum and the maximum, so both must be undone, or the
        // stacked controls would stay 320 wide.
        controls_->setMinimumWidth(0);
        controls_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    const int bodyWidth = std::min(available, sideBySide ? kMaxWidth : kNarrowMaxWidth);
    const int previewWidth = sideBySide ? bodyWidth - kControlsWidth - split_->spacing() : bodyWidth;
    preview_->setFixedHeight(std::max(180, previewWidth * 3 / 4));
}

void DishPhotoView::render(const DishPhotoScreen& screen)
{
    const DishPhotoScreenState& s = screen.state();
    const bool busy = s.busy != DishPhotoBusyAction::none;
    preview_->render(screen);
    gallery_->setEnabled(!busy);
    errorBox_->setVisible(!s.inlineError.isEmpty());
    errorText_->setText(s.inlineError);
    // It sits inside the error box, so it shows only together with an error text.
    errorRetry_->setVisible(s.inlineRetry);
    errorRetry_->setEnabled(!busy);
    // The button whose action is running stays enabled and is marked busy, even if canSave() is
    // false by then; the delete button below follows the same rule.
    save_->setEnabled(screen.canSave() || s.busy == DishPhotoBusyAction::save);
    save_->setBusy(s.busy == DishPhotoBusyAction::save);
    delete_->setEnabled(screen.canDelete() || s.busy == DishPhotoBusyAction::delete_);
    delete_->setBusy(s.busy == DishPhotoBusyAction::delete_);
    update();
}

// ---- DishPhotoFullscreenView ----

DishPhotoFullscreenView::DishPhotoFullscreenView(DishPhotoScreen* screen) : QWidget(screen), screen_(screen)
{
    setObjectName(QStringLiteral("DishPhotoFullscreenView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new TitledHeader(screen->name(), this);
    header_->setBackAction([screen]() { screen->close(); });
    header_->backButton()->setObjectName(QStringLiteral("dish_photo_back"));
    // Without a price there is no label, so price_ stays null and has to be checked before each
    // use.
    if (screen->price()) {
        price_ = new QLabel(menu_format::price(*screen->price()), header_);
        price_->setObjectName(QStringLiteral("dish_photo_price"));
        price_->setFont(V2ThemeText::font(V2TextStyle::price));
        header_->addTrailing(price_);
    }
    page->addWidget(header_);

    auto* ground = new QWidget(this);
    auto* centre = new QHBoxLayout(ground);
    centre->setContentsMargins(16, 16, 16, 16);
    frame_ = new QWidget(ground);
    frame_->setObjectName(QStringLiteral("dish_photo_frame"));
    frame_->setMaximumWidth(kMaxWidth);
    auto* stack = new QVBoxLayout(frame_);
    stack->setContentsMargins(0, 0, 0, 0);
    // The zoomable photo and the message widget share one column; render() shows just one of them,
    // and that one gets the whole frame.
    photo_ = new ZoomablePhoto(frame_);
    stack->addWidget(photo_, 1);
    state_ = new DishPhotoPreview(true, frame_);
    connect(state_, &DishPhotoPreview::retryRequested, screen, &DishPhotoScreen::retryPreview);
    stack->addWidget(state_, 1);
    centre->addStretch(1);
    centre->addWidget(frame_, 100);
    centre->addStretch(1);
    page->addWidget(ground, 1);
}

// The message on show, or an empty string when the picture is shown. It is also empty while
// loading, which has no title, and as long as the view itself is not visible.
QString DishPhotoFullscreenView::message() const
{
    return state_->isVisible() ? state_->title() : QString();
}

void DishPhotoFullscreenView::render(const DishPhotoScreen& screen)
{
    const DishPhotoScreenState& s = screen.state();
    // An image state without a decoded image counts as no picture, so the preview widget can
    // explain it and offer a retry.
    const bool picture = s.preview == DishPhotoPreviewState::image && !s.previewImage.isNull();
    photo_->setVisible(picture);
    // The null image also resets the zoom, so the next picture starts fitted.
    photo_->setImage(picture ? s.previewImage : QImage());
    state_->setVisible(!picture);
    state_->render(screen);
    if (price_) setLabelColor(price_, v2Colors().success);
}

void DishPhotoFullscreenView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kViewerGround);
    // Set again at each paint, so a change of v2Colors() reaches the label without waiting for a
    // render.
    if (price_) setLabelColor(price_, v2Colors().success);
}

} // namespace zarn
