/*
 * Turns the text typed on the keypad into the order's guest count. Each edit passes through
 * onText(), which tidies the text, stores it and sets the view's validity and caption. The session
 * is not touched until next() parses the stored text again and saves the number. The automatic
 * skip bypasses the text and saves its own count.
 */
#include "ui/tables/guests_amount_screen.h"

#include "core/settings_manager.h"
#include "data/order_session.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "ui/tables/new_order_wizard.h"
#include "ui/tables/wizard_number_screen_view.h"

#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Picks the Ukrainian plural form. The last two digits are tested first because 11 to 14 break the
// last-digit rule: 12 gives "гостей" although it ends in 2, while 21 gives "гість" and 22 gives
// "гості".
QString guestsWord(int n)
{
    const int lastTwo = n % 100;
    const int last = n % 10;
    if (lastTwo >= 11 && lastTwo <= 14) return QStringLiteral("гостей");
    if (last == 1) return QStringLiteral("гість");
    if (last >= 2 && last <= 4) return QStringLiteral("гості");
    return QStringLiteral("гостей");
}

} // namespace

GuestsAmountScreen::GuestsAmountScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GuestsAmountScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new WizardNumberScreenView(this);
    view_->setTitle(QStringLiteral("Кількість гостей"));
    view_->setSubtitle(new_order_wizard::stepSubtitle(2));
    view_->setStep(2);
    view_->setMaxValue(kMaxGuests);
    // A faint "0" would read as zero guests already entered while "Далі" stays off.
    view_->setPlaceholder(QStringLiteral("—"));
    layout->addWidget(view_);
    // Focus given to the screen goes to the number view.
    setFocusProxy(view_);

    connect(view_, &WizardNumberScreenView::textEdited, this, &GuestsAmountScreen::onText);
    connect(view_, &WizardNumberScreenView::nextRequested, this, &GuestsAmountScreen::next);
    connect(view_, &WizardNumberScreenView::cancelRequested, this, []() {
        if (Navigator* navigator = navigatorKey()) navigator->maybePop();
    });
    // Runs the empty text through the normal path, so the screen starts as not valid and with the
    // range hint as its caption.
    onText(QString());
    new_order_wizard::discardEmptyOrderWhenLeftToTables(this);
    QTimer::singleShot(0, this, &GuestsAmountScreen::firstEntry);
}

void GuestsAmountScreen::showEvent(QShowEvent* event)
{
    // Coming back from a later step: the table may have been chosen again meanwhile.
    view_->setSubtitle(new_order_wizard::stepSubtitle(2));
    QWidget::showEvent(event);
}

void GuestsAmountScreen::firstEntry()
{
    if (decided_) return;
    decided_ = true;
    if (SettingsManager().needChooseGuestNumber()) return;
    skipApplied_ = true;
    OrderSession::instance().setGuests(1);
    // Replaces this route instead of pushing on top of it, so that Back from the order type does
    // not land on a step that was skipped.
    QTimer::singleShot(0, this, [this]() { new_order_wizard::replaceStep(this, Routes::orderType); });
}

void GuestsAmountScreen::onText(const QString& typed)
{
    QString text = typed;
    // Drops leading zeros but keeps the last character, since a single 0 is a valid answer: "007"
    // becomes "7" and "00" becomes "0".
    while (text.size() > 1 && text.startsWith(QLatin1Char('0')))
        text.remove(0, 1);
    text_ = text;
    view_->setText(text);
    const auto guests = new_order_wizard::parseWholeNumber(text);
    // The parser accepts a sign and any int, so the range is checked here: 0 and 99 pass, 100 does
    // not.
    const bool valid = guests && *guests >= 0 && *guests <= kMaxGuests;
    view_->setValid(valid);
    if (!guests) {
        view_->setCaption(QStringLiteral("Від 0 до %1").arg(kMaxGuests));
    } else if (*guests == 0) {
        // Zero is an accepted answer, so it gets its own wording and the same tone as other
        // numbers.
        view_->setCaption(QStringLiteral("Без гостей"), WizardNumberScreenView::Tone::found);
    } else {
        view_->setCaption(QStringLiteral("%1 %2").arg(*guests).arg(guestsWord(*guests)),
                          WizardNumberScreenView::Tone::found);
    }
}

void GuestsAmountScreen::next()
{
    const auto guests = new_order_wizard::parseWholeNumber(text_);
    // Repeats the range check of onText(), so a request to go on with empty or out-of-range text
    // neither changes the order nor leaves the step.
    if (!guests || *guests < 0 || *guests > kMaxGuests) return;
    // Saved before the next step is pushed, because the steps share the order through the session
    // and not through route arguments.
    OrderSession::instance().setGuests(*guests);
    new_order_wizard::pushStep(this, Routes::orderType);
}

} // namespace zarn
