/*
 * Ties each route name to a factory that builds its screen, and tells the menu how to open the
 * dish photo pages. A factory makes a new widget on each call and passes it no parent, so the
 * caller decides where it lives. The route argument reaches only the screens that take one; the
 * other factories drop it.
 */
#include "shell/routes.h"

#include "shell/loading_screen.h"
#include "shell/pin_code_screen.h"
#include "shell/registration_screen.h"
#include "ui/admin/black_white_list_screen.h"
#include "ui/admin/dish_photo_screen.h"
#include "ui/admin/settings_screen.h"
#include "ui/design/v2_demo_screen.h"
#include "ui/order/menu_screen.h"
#include "ui/order/menu_widget.h"
#include "ui/order/order_screen.h"
#include "ui/tables/completed_orders_screen.h"
#include "ui/tables/guest_type_screen.h"
#include "ui/tables/guests_amount_screen.h"
#include "ui/tables/order_type_screen.h"
#include "ui/tables/table_number_screen.h"
#include "ui/tables/tables_screen.h"
#include "ui/workflows/excise_bar_screen.h"

namespace zarn {

// Builds the map afresh on each call and, as a side effect, installs the photo hook. The names
// must differ from one another, since inserting a name again would replace the earlier factory.
QMap<QString, Navigator::Factory> routeTable()
{
    QMap<QString, Navigator::Factory> table;
    table.insert(Routes::loading, [](const QVariant&) -> QWidget* { return new LoadingScreen; });
    table.insert(Routes::registration, [](const QVariant&) -> QWidget* { return new RegistrationScreen; });
    table.insert(Routes::pin, [](const QVariant&) -> QWidget* { return new PinCodeScreen; });
    table.insert(Routes::tables, [](const QVariant&) -> QWidget* { return new TablesScreen; });
    // The argument goes to the constructor as it came, unchecked here; the order route does the
    // same.
    table.insert(Routes::blackWhiteList, [](const QVariant& a) -> QWidget* { return new BlackWhiteListScreen(a); });
    table.insert(Routes::tableNumber, [](const QVariant&) -> QWidget* { return new TableNumberScreen; });
    table.insert(Routes::guestsAmount, [](const QVariant&) -> QWidget* { return new GuestsAmountScreen; });
    table.insert(Routes::orderType, [](const QVariant&) -> QWidget* { return new OrderTypeScreen; });
    table.insert(Routes::guestType, [](const QVariant&) -> QWidget* { return new GuestTypeScreen; });
    table.insert(Routes::order, [](const QVariant& order) -> QWidget* { return new OrderScreen(order); });
    table.insert(Routes::menu, [](const QVariant&) -> QWidget* { return new MenuScreen; });
    table.insert(Routes::settings, [](const QVariant&) -> QWidget* { return new SettingsScreen; });
    table.insert(Routes::completed, [](const QVariant&) -> QWidget* { return new CompletedOrdersScreen; });
    table.insert(Routes::exciseBar, [](const QVariant&) -> QWidget* { return new ExciseBarScreen; });
    table.insert(Routes::v2demo, [](const QVariant&) -> QWidget* { return new V2DemoScreen; });
    // The dish photo pages have no route name: a dish card of the menu pushes them over whatever
    // screen shows the menu, the editor for an administrator's long press, else the viewer.
    MenuWidget::setPhotoViewerHook([](std::shared_ptr<const MenuItem> node, bool editor) {
        // Without a menu item there is no dish to show, so nothing opens.
        if (!node) return;
        // Both pages find the dish by its guidNomenclature; only the viewer is also given the
        // price.
        if (editor) {
            openDishPhotoEditor(node->guidNomenclature, node->name);
        } else {
            openDishPhotoViewer(node->guidNomenclature, node->name, node->price);
        }
    });
    return table;
}

} // namespace zarn
