/*
 * Shows the reason an order is locked as a word-wrapped label on a hand-painted rounded frame.
 * setState() stores the lock state, takes the wording from order_screen and shows or hides the
 * row. paintEvent() then picks the glyph from the stored state, so state and text change together
 * there.
 */
#include "ui/order/v2_order_read_only_banner.h"

#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"
#include "ui/order/order_glyphs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zarn {

V2OrderReadOnlyBanner::V2OrderReadOnlyBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("order_read_only_banner"));
    auto* row = new QHBoxLayout(this);
    // The left margin of 58 clears the painted glyph, which spans 28.5 to 48.5: the frame begins
    // at 16.5 and the glyph sits 12 further in.
    row->setContentsMargins(16 + 12 + 30, 10, 28, 10);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("order_read_only_text"));
    text_->setFont(V2ThemeText::font(V2TextStyle::body));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    setVisible(false);
    restyle();
}

QString V2OrderReadOnlyBanner::text() const
{
    return text_->text();
}

void V2OrderReadOnlyBanner::setState(V2OrderLockState state)
{
    // isVisible() is also false while a parent is hidden, so a repeated lock state is then applied
    // again, with the same result.
    if (state == state_ && isVisible() == (state != V2OrderLockState::none)) return;
    state_ = state;
    text_->setText(order_screen::lockBannerText(state));
    setAccessibleName(text_->text());
    setVisible(state != V2OrderLockState::none);
    update();
}

void V2OrderReadOnlyBanner::restyle()
{
    setLabelColor(text_, v2Colors().warning);
}

void V2OrderReadOnlyBanner::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

void V2OrderReadOnlyBanner::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    restyle();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel insets centre the one-pixel border on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(16.5, 6.5, -16.5, -2.5);
    p.setPen(QPen(c.warningBorder, 1));
    p.setBrush(c.warningSoft);
    p.drawRoundedRect(box, 12, 12);
    const QRectF icon(box.left() + 12, box.center().y() - 10, 20, 20);
    paintOrderGlyph(p, state_ == V2OrderLockState::syncing ? OrderGlyph::sync : OrderGlyph::lock, icon, c.warning);
}

} // namespace zarn
