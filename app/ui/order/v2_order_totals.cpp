/*
 * Shows an order's discount, markup and service fee as coloured chips in one row. The constructor
 * creates the three chips hidden, and setAmounts() fills them and shows those above zero. The row
 * hides itself when no chip is left, so it takes no room in the parent's layout. Colours are set
 * apart from the amounts, at construction and on a palette change.
 */
#include "ui/order/v2_order_totals.h"

#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"
#include "ui/order/order_screen_rules.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace zarn {

namespace {

QLabel* makeChip(const QString& name, QWidget* parent)
{
    auto* chip = new QLabel(parent);
    chip->setObjectName(name);
    chip->setFont(V2ThemeText::font(V2TextStyle::caption));
    chip->setContentsMargins(12, 6, 12, 6);
    chip->hide();
    return chip;
}

} // namespace

V2OrderTotals::V2OrderTotals(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("order_totals"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    discount_ = makeChip(QStringLiteral("order_total_discount"), this);
    markup_ = makeChip(QStringLiteral("order_total_markup"), this);
    service_ = makeChip(QStringLiteral("order_total_service"), this);
    row->addWidget(discount_);
    row->addWidget(markup_);
    row->addWidget(service_);
    row->addStretch(1);
    setVisible(false);
    restyle();
}

void V2OrderTotals::setAmounts(const OrderAmounts& amounts, double servicePercent)
{
    using money::formatKopecks;
    const money::Kopecks discount = amounts.discountKopecks;
    const money::Kopecks markup = amounts.markupKopecks;
    const money::Kopecks fee = amounts.serviceFeeKopecks;
    discount_->setText(QStringLiteral("Знижка −%1 ₴").arg(formatKopecks(discount)));
    discount_->setVisible(discount > 0);
    markup_->setText(QStringLiteral("Націнка +%1 ₴").arg(formatKopecks(markup)));
    markup_->setVisible(markup > 0);
    // Both values go in through one arg() call, so a percent sign in the first is not taken for a
    // placeholder. The sign after %1 is printed as it stands: 10 and 25.00 give "10%: 25.00 ₴".
    service_->setText(QStringLiteral("Обслуговування %1%: %2 ₴")
                          .arg(order_screen::formatPercent(servicePercent), formatKopecks(fee)));
    service_->setVisible(fee > 0);
    setVisible(discount > 0 || markup > 0 || fee > 0);
}

QStringList V2OrderTotals::chipTexts() const
{
    QStringList texts;
    for (QLabel* chip : {discount_, markup_, service_}) {
        // isHidden() tells only whether the chip itself was hidden. isVisible() would also be
        // false while the parent is not on screen, and the list would then come out empty.
        if (!chip->isHidden()) texts.append(chip->text());
    }
    return texts;
}

void V2OrderTotals::restyle()
{
    const auto& c = v2Colors();
    const auto style = [](const QColor& ink, const QColor& fill, const QColor& border) {
        return QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 14px; }")
            .arg(ink.name(), fill.name(), border.name());
    };
    discount_->setStyleSheet(style(c.success, c.successSoft, c.successSoft));
    markup_->setStyleSheet(style(c.warning, c.warningSoft, c.warningBorder));
    service_->setStyleSheet(style(c.text, c.mutedSurface, c.border));
}

void V2OrderTotals::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(event);
}

} // namespace zarn
