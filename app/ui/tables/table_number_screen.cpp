/*
 * Takes a table number from the keypad view, checks it against the known tables and puts the
 * matching table into the order session before the next wizard step opens. Each edit passes
 * through onText, which keeps the cleaned text and updates the view's validity and caption; a
 * change of the table list runs the same path again. When the settings do not ask for a number,
 * applySkipRule sets the default table and moves on by itself. It can run from the first entry or
 * from a later table change, and acts at most once.
 */
#include "ui/tables/table_number_screen.h"

#include "core/settings_manager.h"
#include "data/order_session.h"
#include "data/reference_repository.h"
#include "shell/routes.h"
#include "ui/tables/new_order_wizard.h"
#include "ui/tables/wizard_number_screen_view.h"

#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

TableNumberScreen::TableNumberScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TableNumberScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new WizardNumberScreenView(this);
    view_->setTitle(QStringLiteral("Номер столу"));
    view_->setSubtitle(QStringLiteral("Новий стіл · крок 1 з 4"));
    view_->setStep(1);
    view_->setPlaceholder(QStringLiteral("—"));
    layout->addWidget(view_);
    setFocusProxy(view_);

    connect(view_, &WizardNumberScreenView::textEdited, this, &TableNumberScreen::onText);
    connect(view_, &WizardNumberScreenView::nextRequested, this, &TableNumberScreen::next);
    connect(view_, &WizardNumberScreenView::cancelRequested, this, []() { new_order_wizard::returnToTables(); });
    connect(&ReferenceRepository::instance(), &ReferenceRepository::tablesChanged, this, [this]() {
        rebuild();
        applySkipRule();
    });
    // The repository may already hold tables, and its signal reports only later changes, so the
    // view is filled once by hand.
    rebuild();
    new_order_wizard::discardEmptyOrderWhenLeftToTables(this);
    // The skip rule waits until the navigator has put the screen on its stack.
    QTimer::singleShot(0, this, &TableNumberScreen::firstEntry);
}

void TableNumberScreen::firstEntry()
{
    // Until this is set, a tablesChanged signal rebuilds the view but cannot skip the step.
    shown_ = true;
    applySkipRule();
}

void TableNumberScreen::applySkipRule()
{
    // Tables that arrive later can still make the step unnecessary, until the waiter has typed.
    if (!shown_ || skipApplied_ || !text_.isEmpty()) return;
    const SettingsManager settings;
    if (settings.needChooseTableNumber()) return;
    const auto table =
        new_order_wizard::defaultTable(ReferenceRepository::instance().tables(), settings.getDefaultTableGuid());
    // With no default table found the screen stays open, and the next table change tries again.
    if (!table) return;
    // Set before the queued replacement, so a table change arriving in between cannot queue a
    // second one.
    skipApplied_ = true;
    OrderSession::instance().setTable(*table);
    QTimer::singleShot(0, this, [this]() { new_order_wizard::replaceStep(this, Routes::guestsAmount); });
}

void TableNumberScreen::rebuild()
{
    const QList<OrderTable>& tables = ReferenceRepository::instance().tables();
    // An empty table list is shown as still loading.
    view_->setLoading(tables.isEmpty());
    const int largest = new_order_wizard::largestTableNumber(tables);
    view_->setMaxValue(largest);
    // The typed text is judged again, since a number unknown before may exist in the new list.
    onText(text_);
}

void TableNumberScreen::onText(const QString& typed)
{
    // A leading zero says nothing about the table.
    QString text = typed;
    // "007" becomes "7", while a lone "0" stays because one character is always left.
    while (text.size() > 1 && text.startsWith(QLatin1Char('0')))
        text.remove(0, 1);
    text_ = text;
    view_->setText(text);
    const QList<OrderTable>& tables = ReferenceRepository::instance().tables();
    const auto number = new_order_wizard::parseWholeNumber(text);
    const auto table = number ? new_order_wizard::tableByNumber(tables, *number) : std::nullopt;
    view_->setValid(table.has_value());
    if (table) {
        view_->setCaption(table->name, WizardNumberScreenView::Tone::found);
    } else if (number) {
        view_->setCaption(QStringLiteral("Столу № %1 немає").arg(*number), WizardNumberScreenView::Tone::problem);
    } else {
        // A few runs fit on the line; a scattered floor plan is told by its bounds.
        QString ranges = new_order_wizard::tableNumberRanges(tables);
        // Up to three commas the ranges are shown as they are; with four or more and a largest
        // number of 40 the caption reads "Столи 1–40".
        if (ranges.count(QLatin1Char(',')) > 3) {
            ranges = QStringLiteral("1–%1").arg(new_order_wizard::largestTableNumber(tables));
        }
        view_->setCaption(ranges.isEmpty() ? QString() : QStringLiteral("Столи %1").arg(ranges));
    }
}

void TableNumberScreen::next()
{
    // Looked up afresh instead of relying on the view's valid state, so an empty or unknown number
    // leaves the screen where it is.
    const auto number = new_order_wizard::parseWholeNumber(text_);
    if (!number) return;
    const auto table = new_order_wizard::tableByNumber(ReferenceRepository::instance().tables(), *number);
    if (!table) return;
    OrderSession::instance().setTable(*table);
    new_order_wizard::pushStep(this, Routes::guestsAmount);
}

} // namespace zarn
