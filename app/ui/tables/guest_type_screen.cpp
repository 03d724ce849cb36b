/*
 * Offers the guest categories and hands the finished order to the order screen. The list comes
 * from the reference repository and the highlighted entry from the order session; both are read
 * again on each rebuild, so the screen keeps no copy of either. A tap and the automatic skip end
 * the same way: the category goes into the session first, then finish() opens the order from what
 * the session holds.
 */
#include "ui/tables/guest_type_screen.h"

#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "shell/navigator.h"
#include "ui/tables/new_order_wizard.h"
#include "ui/tables/wizard_choice_screen_view.h"

#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

GuestTypeScreen::GuestTypeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GuestTypeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new WizardChoiceScreenView(this);
    view_->setTitle(QStringLiteral("Тип гостя"));
    view_->setStep(4);
    view_->setPictogram(Pictogram::guestType);
    layout->addWidget(view_);

    connect(view_, &WizardChoiceScreenView::optionSelected, this, &GuestTypeScreen::select);
    connect(view_, &WizardChoiceScreenView::backRequested, this, []() {
        if (Navigator* navigator = navigatorKey()) navigator->maybePop();
    });
    connect(view_, &WizardChoiceScreenView::homeRequested, this, []() {
        spawn(OrderSession::instance().discard(), QStringLiteral("OrderSession.discard"));
        // Home asks for the discard whatever the order holds, while the stack handler installed
        // below spares an order with dish lines.
        new_order_wizard::returnToTables();
    });
    connect(&ReferenceRepository::instance(), &ReferenceRepository::guestCategoriesChanged, this,
            &GuestTypeScreen::rebuild);
    rebuild();
    new_order_wizard::discardEmptyOrderWhenLeftToTables(this);
    // Queued on the event loop, so the decision to skip is taken only after the constructor has
    // returned.
    QTimer::singleShot(0, this, &GuestTypeScreen::firstEntry);
}

void GuestTypeScreen::showEvent(QShowEvent* event)
{
    // The table number in the subtitle and the selected category both come from the session and
    // may have changed while another step was on top.
    rebuild();
    QWidget::showEvent(event);
}

void GuestTypeScreen::firstEntry()
{
    if (decided_) return;
    // Set before the setting is read, so one screen decides once; showing it again only rebuilds
    // the list and never skips it.
    decided_ = true;
    if (SettingsManager().needChooseGuestCategory()) return;
    skipApplied_ = true;
    OrderSession::instance().setGuestCategory(std::nullopt);
    // The screen is the timer's context object, so the call is dropped if the screen is deleted
    // first.
    QTimer::singleShot(0, this, [this]() { finish(); });
}

void GuestTypeScreen::rebuild()
{
    view_->setSubtitle(new_order_wizard::stepSubtitle(4));
    QList<WizardChoiceOption> options;
    for (const GuestCategory& category : ReferenceRepository::instance().guestCategories())
        options.append({category.id, category.name, QString()});
    view_->setOptions(options);
    const auto& active = OrderSession::instance().active();
    // The explicit optional is needed because a plain qint64 and std::nullopt have no common type
    // in a conditional expression.
    view_->setSelectedId(active && active->guestCategory ? std::optional<qint64>(active->guestCategory->id)
                                                         : std::nullopt);
}

// Looks the id up again because the session takes the whole category. An id the repository no
// longer has matches nothing, and the tap then has no effect.
void GuestTypeScreen::select(qint64 id)
{
    for (const GuestCategory& category : ReferenceRepository::instance().guestCategories()) {
        if (category.id != id) continue;
        OrderSession::instance().setGuestCategory(category);
        view_->setSelectedId(id);
        finish();
        return;
    }
}

void GuestTypeScreen::finish()
{
    Navigator* navigator = navigatorKey();
    // Stops a second tap, or a late skip, from opening the order again once another page is on
    // top.
    if (!navigator || navigator->currentPage() != this) return;
    const auto& active = OrderSession::instance().active();
    // Without an active order a default-constructed one is passed on.
    finishOrderCreation(active ? *active : OrderDetails());
}

} // namespace zarn
