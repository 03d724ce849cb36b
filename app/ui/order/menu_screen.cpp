/*
 * Hosts the menu browser as a page under a header. The page builds the browser with the
 * repository's current lists, passes later list changes into the existing widget, and swaps in a
 * new widget when the menu revision changes. An application event filter turns Escape into a step
 * back inside the browser; the header's button and the browser's back at its root both go through
 * leave().
 */
#include "ui/order/menu_screen.h"

#include "data/reference_repository.h"
#include "shell/navigator.h"
#include "ui/design/presentation.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/order/menu_widget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace zarn {

MenuScreen::MenuScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MenuScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new V2Header(QStringLiteral("Меню"), this);
    header_->setBackAction([this]() { leave(); });
    if (header_->backButton()) header_->backButton()->setObjectName(QStringLiteral("menu_screen_back"));
    column->addWidget(header_);

    ReferenceRepository& repository = ReferenceRepository::instance();
    menuRevision_ = repository.menuRevision();
    rebuildMenu();
    connect(&repository, &ReferenceRepository::blackListChanged, this, &MenuScreen::applyRestrictions);
    connect(&repository, &ReferenceRepository::whiteListChanged, this, &MenuScreen::applyRestrictions);
    connect(&repository, &ReferenceRepository::menuRevisionChanged, this, [this]() {
        const int revision = ReferenceRepository::instance().menuRevision();
        // A signal without a new revision is ignored, because a rebuild throws away the widget
        // along with the place the user had reached in it.
        if (revision == menuRevision_) return;
        menuRevision_ = revision;
        rebuildMenu();
    });
    // The system back request (Escape) steps back inside the menu before it leaves the screen.
    qApp->installEventFilter(this);
}

MenuScreen::~MenuScreen()
{
    qApp->removeEventFilter(this);
}

void MenuScreen::rebuildMenu()
{
    MenuHostSettings settings;
    settings.browseOnly = true;
    settings.barcodeBehavior = MenuBarcodeBehavior::revealInCatalog;
    settings.selectionBehavior = MenuDishSelectionBehavior::order;
    settings.showRootCrumb = true;
    settings.onBackAtRoot = [this]() { leave(); };
    // The lists are read anew for each build, so a replacement starts with the present
    // restrictions and need not wait for a change signal.
    const MenuRestrictions restrictions = MenuRestrictions::from(ReferenceRepository::instance().blackList(),
                                                                 ReferenceRepository::instance().whiteList(), false);
    settings.stopList = restrictions.stopList;
    settings.limitedList = restrictions.limitedList;
    auto* fresh = new MenuWidget(std::move(settings), this);
    if (menu_) {
        layout()->replaceWidget(menu_, fresh);
        // Replacing the widget in the layout does not hide it, and deleteLater() acts only back in
        // the event loop; without this the old menu could stay on view until then.
        menu_->hide();
        menu_->deleteLater();
    } else {
        // On the first build the stretch of 1 gives the menu the height the header leaves.
        static_cast<QVBoxLayout*>(layout())->addWidget(fresh, 1);
    }
    menu_ = fresh;
}

void MenuScreen::applyRestrictions()
{
    if (!menu_) return;
    menu_->setRestrictions(MenuRestrictions::from(ReferenceRepository::instance().blackList(),
                                                  ReferenceRepository::instance().whiteList(), false));
}

void MenuScreen::leave()
{
    // The check for the current page keeps a late call from popping another page that lies on top.
    if (Navigator* navigator = navigatorKey(); navigator && navigator->currentPage() == this) navigator->maybePop();
}

bool MenuScreen::isCurrentRoute() const
{
    Navigator* navigator = navigatorKey();
    // Without a navigator, being visible stands in for being the current page.
    return navigator ? navigator->currentPage() == this : isVisible();
}

bool MenuScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && menu_) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is ignored, but Escape with Shift, Ctrl or the like is not taken. With
        // no search, no revealed dish and the menu at its root, the key goes on to whoever handles
        // it next.
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            isCurrentRoute() && (menu_->isSearching() || menu_->isRevealing() || !menu_->isAtRoot())) {
            // Overlays over the screen take Escape first.
            if (QWidget* host = overlayHost()) {
                for (const auto* overlay :
                     host->findChildren<V2DialogOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
                    if (overlay->isVisible()) return QWidget::eventFilter(watched, event);
                }
            }
            key->accept();
            // The step is made on KeyPress alone; the ShortcutOverride before it is just claimed,
            // or one Escape would go back twice.
            if (type == QEvent::KeyPress) menu_->handleSystemBack();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zarn
