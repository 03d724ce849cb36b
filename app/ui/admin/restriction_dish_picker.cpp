/*
 * Lets an administrator choose a dish from the menu for the black or the white list. A dialog is
 * opened around a menu browser; tapping a dish closes the dialog with the dish's guid and name,
 * and the waiting coroutine turns that answer into the result. The lists are only read here:
 * adding the chosen dish is left to the caller. An answer that names no dish gives an empty
 * result.
 */
#include "ui/admin/restriction_dish_picker.h"

#include "data/menu_store.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/menu_catalog.h"
#include "ui/order/menu_widget.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace zarn {

namespace {

// Entries without a guid name no dish and are skipped; duplicates fall together in the set.
QSet<QString> guidsOf(const QList<WhiteBlackListItem>& list)
{
    QSet<QString> out;
    for (const WhiteBlackListItem& entry : list) {
        if (!entry.guidNomenclature.isEmpty()) out.insert(entry.guidNomenclature);
    }
    return out;
}

// 68 % of the window's height, kept between 420 and 680.
int pickerHeight()
{
    // With no host the height is taken as 800, which gives 544. A window of 600 gives 408, raised
    // to 420; one of 1080 gives 734, cut to 680.
    const QWidget* host = overlayHost();
    const int window = host ? host->height() : 800;
    return std::clamp(window * 68 / 100, 420, 680);
}

// The menu browser scrolls by itself: the picker asks the dialog for its whole height, and on a
// compact window takes what the sheet has (down to 400), so that no second scroll bar appears.
class PickerFrame : public QWidget
{
public:
    explicit PickerFrame(int height) : height_(height)
    {
        // The min keeps the minimum from exceeding the maximum if a height below 400 is ever
        // passed; pickerHeight() gives at least 420.
        setMinimumHeight(std::min(height, 400));
        setMaximumHeight(height);
    }
    QSize sizeHint() const override { return {880, height_}; }
    QSize minimumSizeHint() const override { return {320, std::min(height_, 400)}; }

private:
    int height_;
};

QWidget* buildPicker(NomenclatureRestrictionList kind, const QList<WhiteBlackListItem>& blackList,
                     const QList<WhiteBlackListItem>& whiteList)
{
    auto* content = new PickerFrame(pickerHeight());
    content->setObjectName(QStringLiteral("restriction_picker"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    MenuHostSettings settings;
    settings.browseOnly = false;
    settings.selectionBehavior = MenuDishSelectionBehavior::nomenclature;
    // A scanned code shows its dish; the administrator still picks it with a tap.
    settings.barcodeBehavior = MenuBarcodeBehavior::revealInCatalog;
    settings.showRootCrumb = true;
    // Both lists go in, whichever is being edited; only the edited one disables dishes below.
    const MenuRestrictions restrictions = MenuRestrictions::from(blackList, whiteList, true);
    settings.stopList = restrictions.stopList;
    settings.limitedList = restrictions.limitedList;
    settings.limitQuantities = restrictions.limitQuantities;
    // What the edited list already holds cannot be added twice.
    settings.disabledNomenclatures = guidsOf(kind == NomenclatureRestrictionList::black ? blackList : whiteList);
    auto* menu = new MenuWidget(std::move(settings), content);
    menu->setObjectName(QStringLiteral("restriction_picker_menu"));
    // Becomes null when the content is destroyed, so a late selection does nothing instead of
    // using a dead widget.
    const QPointer<QWidget> guard(content);
    menu->setOnSelect([guard](const MenuDish& dish) {
        if (!guard) return;
        // Guid first, then name: showRestrictionDishPicker() reads them back by position.
        V2DialogOverlay::closeEnclosing(guard, QStringList{dish.guidNomenclature, dish.name});
    });
    column->addWidget(menu, 1);
    return content;
}

} // namespace

// The lists are taken by value because the coroutine is suspended while the dialog is open, and
// references could outlive the caller's lists.
QCoro::Task<std::optional<PickedNomenclature>> showRestrictionDishPicker(NomenclatureRestrictionList kind,
                                                                         QList<WhiteBlackListItem> blackList,
                                                                         QList<WhiteBlackListItem> whiteList)
{
    V2AdaptiveDetailOptions options;
    options.title = kind == NomenclatureRestrictionList::black ? QStringLiteral("Додати до чорного списку")
                                                               : QStringLiteral("Додати до білого списку");
    options.subtitle = QStringLiteral("Оберіть позицію з меню");
    options.maxWidth = 920;
    options.contentBuilder = [kind, blackList, whiteList]() { return buildPicker(kind, blackList, whiteList); };
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    if (answer.typeId() == QMetaType::QStringList) {
        const QStringList picked = answer.toStringList();
        // The guid is required, but an empty name is accepted.
        if (picked.size() != 2 || picked[0].isEmpty()) co_return std::nullopt;
        co_return PickedNomenclature{picked[0], picked[1]};
    }
    if (answer.typeId() == QMetaType::QString && !answer.toString().isEmpty()) {
        // An answer given by guid alone takes the dish's name from the menu.
        const QString guid = answer.toString();
        auto read = MenuStore::read();
        const QString text = co_await std::move(read);
        const std::shared_ptr<const MenuCatalog> catalog = MenuCatalog::fromText(text);
        const std::shared_ptr<MenuItem> dish = catalog->dishByNomenclature(guid);
        // A guid that the menu does not know is still returned, with an empty name.
        co_return PickedNomenclature{guid, dish ? dish->name : QString()};
    }
    co_return std::nullopt;
}

} // namespace zarn
