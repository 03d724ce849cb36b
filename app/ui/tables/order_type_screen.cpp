/*
 * Offers the order categories, each with a line on what it changes, and moves on to the guest
 * type. A tap stores the category in the order session and pushes the next step, while a skip
 * stores none and replaces this step. The list is rebuilt from the repository and the settings,
 * and the selection from the session, when the screen is built, when it is shown and when the
 * categories change.
 */
#include "ui/tables/order_type_screen.h"

#include "core/settings_manager.h"
#include "core/spawn.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/tables/new_order_wizard.h"
#include "ui/tables/wizard_choice_screen_view.h"

#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

OrderTypeScreen::OrderTypeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OrderTypeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new WizardChoiceScreenView(this);
    view_->setTitle(QStringLiteral("Тип замовлення"));
    view_->setStep(3);
    view_->setPictogram(Pictogram::category);
    layout->addWidget(view_);

    connect(view_, &WizardChoiceScreenView::optionSelected, this, &OrderTypeScreen::select);
    connect(view_, &WizardChoiceScreenView::backRequested, this, []() {
        if (Navigator* navigator = navigatorKey()) navigator->maybePop();
    });
    connect(view_, &WizardChoiceScreenView::homeRequested, this, []() {
        spawn(OrderSession::instance().discard(), QStringLiteral("OrderSession.discard"));
        new_order_wizard::returnToTables();
    });
    // Categories that change while the screen is open replace the list at once, and the selection
    // is read from the session again.
    connect(&ReferenceRepository::instance(), &ReferenceRepository::orderCategoriesChanged, this,
            &OrderTypeScreen::rebuild);
    rebuild();
    // Covers the ways to the tables that do not pass through the home button.
    new_order_wizard::discardEmptyOrderWhenLeftToTables(this);
    QTimer::singleShot(0, this, &OrderTypeScreen::firstEntry);
}

void OrderTypeScreen::showEvent(QShowEvent* event)
{
    // Returning from the guest type shows the category and the table number the session holds now.
    rebuild();
    QWidget::showEvent(event);
}

void OrderTypeScreen::firstEntry()
{
    if (decided_) return;
    decided_ = true;
    if (SettingsManager().needChooseDocumentCategory()) return;
    skipApplied_ = true;
    // Passes an explicit "no category", so a skipped step does not rely on what the order held
    // before.
    OrderSession::instance().setOrderCategory(std::nullopt);
    // Runs in a later turn of the event loop, where replaceStep() checks that this screen is still
    // the current page. Replacing it means Back from the guest type goes to the step before this
    // one.
    QTimer::singleShot(0, this, [this]() { new_order_wizard::replaceStep(this, Routes::guestType); });
}

void OrderTypeScreen::rebuild()
{
    view_->setSubtitle(new_order_wizard::stepSubtitle(3));
    QList<WizardChoiceOption> options;
    // Read once per rebuild, so the options in one list quote the same percentage.
    const int servicePercent = SettingsManager().getServicePercent();
    for (const OrderCategory& category : ReferenceRepository::instance().orderCategories()) {
        // What the type changes for the order, so the waiter need not guess from the name.
        QStringList effects;
        if (category.takeaway) effects.append(QStringLiteral("На виніс"));
        if (category.deferred) effects.append(QStringLiteral("Позиції чекають відправлення на кухню"));
        // Both conditions must hold: with a percentage of 0 the line would announce a charge of
        // nothing.
        if (category.useServicePercent && servicePercent > 0)
            effects.append(QStringLiteral("Обслуговування %1 %").arg(servicePercent));
        // A takeaway category with service at 10 % reads "На виніс · Обслуговування 10 %"; one
        // with no effects gets an empty description.
        options.append({category.id, category.name, effects.join(QStringLiteral(" · "))});
    }
    // The options go in before the selection, which refers to one of them by id.
    view_->setOptions(options);
    const auto& active = OrderSession::instance().active();
    view_->setSelectedId(active && active->orderCategory ? std::optional<qint64>(active->orderCategory->id)
                                                         : std::nullopt);
}

// The session needs the whole category, so the id is searched for in the repository's current
// list; an id that has gone leaves both the order and the screen as they were.
void OrderTypeScreen::select(qint64 id)
{
    for (const OrderCategory& category : ReferenceRepository::instance().orderCategories()) {
        if (category.id != id) continue;
        OrderSession::instance().setOrderCategory(category);
        view_->setSelectedId(id);
        // This screen stays on the stack, so Back returns here to change the choice.
        new_order_wizard::pushStep(this, Routes::guestType);
        return;
    }
}

} // namespace zarn
