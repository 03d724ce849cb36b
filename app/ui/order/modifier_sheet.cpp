/*
 * Asks the user for the modifiers of a dish, or for one dish out of a list, and turns the answer
 * into a dish for the caller. Each show function opens an adaptive sheet with content built here
 * and waits; the content closes the enclosing overlay with a QVariant that the function then
 * decodes. Modifier counts travel as a list in the order of nomenclatureModifiers, so rows, labels
 * and result must keep that order. An invalid QVariant means cancelled and becomes an empty
 * optional. Sums are kept in whole kopecks so that the rows and the button agree.
 */
#include "ui/order/modifier_sheet.h"

#include "model/money.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/menu_sheet_parts.h"
#include "ui/order/menu_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zarn {

namespace modifier_sheet {

namespace {

// A missing count is 0, so an empty list stands for "nothing chosen". Values outside the range are
// clamped: -1 counts as 0, and anything above kMaxCount as kMaxCount.
int countAt(const QList<int>& counts, qsizetype i)
{
    return i < counts.size() ? std::clamp(counts.at(i), 0, kMaxCount) : 0;
}

qint64 kopecksOf(double amount)
{
    return money::kopecksOf(amount);
}

QString kopecksText(qint64 kopecks)
{
    return money::formatKopecks(kopecks) + QStringLiteral(" ₴");
}

} // namespace

// Every price is rounded to kopecks before it is multiplied, as in the rows. A dish at 100 with
// two of a modifier at 12.5 gives 10000 + 1250 × 2 = 12500 kopecks.
qint64 totalKopecks(const MenuItem& node, const QList<int>& counts)
{
    qint64 total = kopecksOf(node.price);
    for (qsizetype i = 0; i < node.nomenclatureModifiers.size(); ++i)
        total += kopecksOf(node.nomenclatureModifiers.at(i)->price) * countAt(counts, i);
    return total;
}

QString addLabel(const MenuItem& node, const QList<int>& counts)
{
    return QStringLiteral("Додати · %1").arg(kopecksText(totalKopecks(node, counts)));
}

// The count is expressed by repetition: counts {2, 0, 1} append the first modifier twice and the
// third once. Counts beyond the number of modifiers are ignored.
MenuDish dishWithModifiers(const MenuItem& node, const QList<int>& counts)
{
    MenuDish dish = node.toMenuDish();
    for (qsizetype i = 0; i < node.nomenclatureModifiers.size(); ++i) {
        const int n = countAt(counts, i);
        if (n == 0) continue;
        const MenuDish modifier = node.nomenclatureModifiers.at(i)->toMenuDishModifier();
        MenuDish chosen = modifier;
        // A chosen entry is the modifier itself, without lists of its own.
        chosen.availableModifiers.clear();
        chosen.availableConditions.clear();
        for (int k = 0; k < n; ++k)
            dish.chosenModifiers.push_back(chosen);
    }
    return dish;
}

} // namespace modifier_sheet

namespace {

constexpr double kModifierSheetShare = 0.66;
constexpr double kAttachmentSheetShare = 0.58;
// Title, subtitle, the buttons and the sheet's own margins.
constexpr int kSheetChrome = 210;

// One modifier: its name, "{price} ₴ · разом {price × count} ₴" and a stepper 0 … 99.
class ModifierRow : public QWidget
{
public:
    // The price is copied, so the row does not depend on the modifier after construction. The row
    // does not listen to its own stepper; the sheet calls refresh when a count changes.
    ModifierRow(const MenuItem& modifier, int index, QWidget* parent) : QWidget(parent), price_(modifier.price)
    {
        setObjectName(QStringLiteral("modifier_row_%1").arg(index));
        setAccessibleName(modifier.name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 8, 8);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        name_ = sheetLabel(modifier.name, V2TextStyle::itemName, this);
        name_->setObjectName(QStringLiteral("modifier_name_%1").arg(index));
        detail_ = sheetLabel(QString(), V2TextStyle::caption, this, true);
        detail_->setObjectName(QStringLiteral("modifier_detail_%1").arg(index));
        texts->addWidget(name_);
        texts->addWidget(detail_);
        row->addLayout(texts, 1);
        stepper_ = new V2Stepper(V2StepperSize::small, this);
        stepper_->setObjectName(QStringLiteral("modifier_count_%1").arg(index));
        stepper_->setAccessibleName(QStringLiteral("Кількість: %1").arg(modifier.name));
        // The same limit that countAt clamps to, so a count shown in a row is never cut when the
        // total is made.
        stepper_->setRange(0, modifier_sheet::kMaxCount);
        stepper_->setValue(0);
        stepper_->setFixedWidth(150);
        row->addWidget(stepper_, 0, Qt::AlignVCenter);
        refresh();
    }
    V2Stepper* stepper() const { return stepper_; }
    void refresh()
    {
        // Multiplies whole kopecks, not the raw price, so the sums in the rows add up to the
        // amount on the button: 12.5 taken 3 times is 1250 × 3 = 3750.
        const qint64 unit = money::kopecksOf(price_);
        detail_->setText(QStringLiteral("%1 · разом %2 ₴")
                             .arg(menu_format::price(price_), money::formatKopecks(unit * stepper_->value())));
        // The border and the fill depend on the stepper value, so changing the label text alone
        // would leave them outdated.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Colours are looked up at each paint, labels included, so a repaint is enough to pick up
        // another theme.
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool chosen = stepper_->value() > 0;
        p.setPen(QPen(chosen ? c.selection : c.border, chosen ? 1.5 : 1));
        p.setBrush(chosen ? c.softAccent : c.surface);
        // The half-pixel inset centres a line of width 1 on whole pixels, so it stays sharp and is
        // not cut at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        setLabelColor(name_, c.text);
        setLabelColor(detail_, c.mutedText);
    }

private:
    double price_;
    QLabel* name_ = nullptr;
    QLabel* detail_ = nullptr;
    V2Stepper* stepper_ = nullptr;
};

// The steppers are the only record of the choice. A change in any of them runs refresh, which
// derives the row texts, the "none" mark and the button label from the current counts.
QWidget* buildModifierContent(std::shared_ptr<const MenuItem> node)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("modifier_sheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    QList<ModifierRow*> modifierRows;
    for (qsizetype i = 0; i < node->nomenclatureModifiers.size(); ++i) {
        auto* row = new ModifierRow(*node->nomenclatureModifiers.at(i), int(i), list);
        modifierRows.append(row);
        rows->addWidget(row);
    }
    auto* none = new SheetRow(QStringLiteral("Не додавати"), list);
    none->setObjectName(QStringLiteral("modifier_none"));
    none->setChecked(true);
    rows->addWidget(none);
    rows->addStretch(1);
    column->addWidget(new SheetScrollArea(list, kModifierSheetShare, kSheetChrome, content), 1);

    // An empty count list makes the button start with the price of the dish alone.
    const SheetButtons buttons =
        sheetButtons(content, modifier_sheet::addLabel(*node, {}), QStringLiteral("modifier_sheet_cancel"),
                     QStringLiteral("modifier_sheet_add"));
    column->addWidget(buttons.row);

    // Returns one number per row, zeros included; skipping zeros would shift the later counts onto
    // the wrong modifiers.
    auto counts = [modifierRows]() {
        QList<int> out;
        for (ModifierRow* row : modifierRows)
            out.append(row->stepper()->value());
        return out;
    };
    // The lambda shares ownership of the node and holds plain pointers to widgets inside content.
    // With content as the context of the connections, they end when it is destroyed.
    auto refresh = [modifierRows, none, add = buttons.primary, node, counts]() {
        const QList<int> now = counts();
        for (ModifierRow* row : modifierRows)
            row->refresh();
        none->setChecked(std::all_of(now.begin(), now.end(), [](int n) { return n == 0; }));
        add->setText(modifier_sheet::addLabel(*node, now));
    };
    for (ModifierRow* row : modifierRows)
        QObject::connect(row->stepper(), &V2Stepper::valueChanged, content, refresh);
    // Only sets the steppers to zero; their valueChanged signals then update the rows and the
    // label through refresh.
    QObject::connect(none, &QAbstractButton::clicked, content, [modifierRows]() {
        for (ModifierRow* row : modifierRows)
            row->stepper()->setValue(0);
    });
    // An invalid QVariant tells cancelling apart from confirming with all counts at zero, which is
    // a valid answer and gives the dish without modifiers.
    QObject::connect(buttons.cancel, &QAbstractButton::clicked, content,
                     [content]() { V2DialogOverlay::closeEnclosing(content, QVariant()); });
    QObject::connect(buttons.primary, &QAbstractButton::clicked, content, [content, counts]() {
        QVariantList answer;
        for (int n : counts())
            answer.append(n);
        V2DialogOverlay::closeEnclosing(content, answer);
    });
    return content;
}

// entries is read only while the content is built: the rows take what they show, and each click
// handler keeps just an index. That index is resolved later against the caller's list, so rows
// must follow its order.
QWidget* buildAttachmentContent(const std::vector<OrderDish>& entries)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("attachment_sheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* row = new SheetRow(entries[i].name, list);
        row->setObjectName(QStringLiteral("attachment_row_%1").arg(i));
        row->setDetail(menu_format::price(entries[i].price));
        row->setTrailingGlyph(MenuGlyph::plus);
        const int index = int(i);
        QObject::connect(row, &QAbstractButton::clicked, row,
                         [row, index]() { V2DialogOverlay::closeEnclosing(row, QVariant(index)); });
        rows->addWidget(row);
    }
    // With nothing to choose from, the sheet still opens with this text, and the cancel button
    // remains as its answer.
    if (entries.empty()) {
        auto* empty = sheetLabel(QStringLiteral("Немає доступних варіантів"), V2TextStyle::body, list, true);
        empty->setObjectName(QStringLiteral("attachment_empty"));
        rows->addWidget(empty);
    }
    rows->addStretch(1);
    column->addWidget(new SheetScrollArea(list, kAttachmentSheetShare, kSheetChrome, content), 1);
    auto* cancel = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, content);
    cancel->setObjectName(QStringLiteral("attachment_cancel"));
    QObject::connect(cancel, &QAbstractButton::clicked, content,
                     [content]() { V2DialogOverlay::closeEnclosing(content, QVariant()); });
    column->addSpacing(8);
    column->addWidget(cancel);
    return content;
}

} // namespace

// Gives an empty optional without opening a sheet for a null node. Taking the node by value keeps
// it alive in the coroutine while the sheet is open.
QCoro::Task<std::optional<MenuDish>> showV2MenuModifierSheet(std::shared_ptr<const MenuItem> node)
{
    if (!node) co_return std::nullopt;
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Модифікатор");
    options.subtitle = QStringLiteral("%1 · кількість — довільна").arg(node->name);
    options.maxWidth = 560;
    options.contentBuilder = [node]() { return buildModifierContent(node); };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    // Closing the sheet in a way that brings no list counts as cancelling, not as a dish without
    // modifiers.
    if (!answer.isValid() || answer.typeId() != QMetaType::QVariantList) co_return std::nullopt;
    QList<int> counts;
    for (const QVariant& v : answer.toList())
        counts.append(v.toInt());
    std::optional<MenuDish> dish = modifier_sheet::dishWithModifiers(*node, counts);
    co_return dish;
}

// The entries are held by value here and copied into the builder, so the index that comes back
// refers to the same order even if the caller's list changes meanwhile.
QCoro::Task<std::optional<OrderDish>> showV2DishAttachmentSheet(QString dishName, std::function<void()> onBack,
                                                                std::vector<OrderDish> entries, QString title)
{
    V2AdaptiveDetailOptions options;
    options.title = title;
    options.subtitle = dishName;
    options.maxWidth = 560;
    options.mobileOnBack = onBack;
    options.contentBuilder = [entries]() { return buildAttachmentContent(entries); };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    std::optional<OrderDish> picked;
    // The rows above answer with an index; a text answer is also accepted and taken as a
    // guidNomenclature, where the first matching entry wins. No match leaves the result empty.
    if (answer.typeId() == QMetaType::QString) {
        const QString guid = answer.toString();
        for (const OrderDish& entry : entries) {
            if (entry.guidNomenclature == guid) {
                picked = entry;
                break;
            }
        }
    } else if (answer.isValid()) {
        bool ok = false;
        const int index = answer.toInt(&ok);
        // A failed conversion or an index outside the list picks nothing. The sign is tested
        // before the cast, since a negative number would turn into a huge std::size_t.
        if (ok && index >= 0 && std::size_t(index) < entries.size()) picked = entries[std::size_t(index)];
    }
    co_return picked;
}

} // namespace zarn
