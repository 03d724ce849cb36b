/*
 * Lets the user pick a printer and runs the caller's print action for it, keeping the dialog open
 * until a print succeeds or the user cancels. A pick locks the panel and spawns a coroutine that
 * awaits the action; its result either closes the dialog or unlocks the rows under a warning,
 * ready for another try. When the dialog call yields an answer that is neither a bool nor empty,
 * that answer selects the printer and the action runs once without the panel. A separate helper
 * sends print data through the data manager and counts a queued job as a success.
 */
#include "ui/order/printing_dialog.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/picker_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace zarn {

namespace {

using PrintAction = std::function<QCoro::Task<bool>(PrintingData)>;

// The warning above the rows after a failed print.
class WarningLine : public QWidget
{
public:
    explicit WarningLine(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("printing_warning"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        // Keeps the text clear of the 20 px triangle, which paintEvent draws from x = 14 to 34.
        row->addSpacing(22);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("printing_warning_text"));
        label_->setWordWrap(true);
        label_->setFont(V2ThemeText::font(V2TextStyle::caption));
        row->addWidget(label_, 1);
        hide();
    }
    // The text also controls visibility: an empty string hides the line, so clearing the warning
    // takes one call.
    void setText(const QString& text)
    {
        label_->setText(text);
        setVisible(!text.isEmpty());
    }
    QString text() const { return label_->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        // Set while painting, so the label follows the palette together with the background.
        setLabelColor(label_, c.warning);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.warningBorder, 1));
        p.setBrush(c.warningSoft);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        paintPictogram(p, Pictogram::warning, QRectF(14, height() / 2.0 - 10, 20, 20), c.warning);
    }

private:
    QLabel* label_ = nullptr;
};

// The rows and the printers share one index: row i stands for printers_.at(i). Neither list
// changes after construction, so the index captured by a click handler stays valid.
class PrintingPanel : public QWidget
{
public:
    PrintingPanel(const QList<Printer>& printers, PrintingData request, PrintAction print)
        : printers_(printers), request_(std::move(request)), print_(std::move(print))
    {
        setObjectName(QStringLiteral("printing_dialog"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(12);
        warning_ = new WarningLine(this);
        column->addWidget(warning_);

        // Created without a parent because the scroll area below takes ownership of it.
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        if (printers_.isEmpty()) {
            auto* empty = new StateMessage(list);
            empty->setMessage(Pictogram::printer, QStringLiteral("Принтери не знайдено"));
            rows->addWidget(empty);
        }
        for (int i = 0; i < printers_.size(); ++i) {
            auto* row = new PickerRow(printers_.at(i).name, list);
            row->setObjectName(QStringLiteral("printing_printer_%1").arg(i));
            row->setLeadingPictogram(Pictogram::printer);
            connect(row, &QAbstractButton::clicked, this, [this, i]() { pick(i); });
            rows->addWidget(row);
            rows_.append(row);
        }
        // Title, subtitle and the button take about 200 of the 62 % the picker may have.
        const QWidget* host = overlayHost() ? overlayHost().data() : nullptr;
        // A host 1000 px high gives 0.62 - 0.2 = 0.42, so about 420 px for the list. At 400 px the
        // result would be 0.12 and is raised to 0.2. The inner max avoids a division by zero, and
        // without a host the share is 0.4.
        const double share = host ? std::max(0.2, 0.62 - 200.0 / std::max(1, host->height())) : 0.4;
        column->addWidget(new CappedScrollArea(list, share, this));

        cancel_ = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::dialog, this);
        cancel_->setObjectName(QStringLiteral("printing_cancel"));
        cancel_->setMinimumWidth(0);
        column->addSpacing(4);
        column->addWidget(cancel_);
        connect(cancel_, &QAbstractButton::clicked, this, [this]() { V2DialogOverlay::closeEnclosing(this, false); });
    }

    bool isPrinting() const { return printing_; }

    // Called by runPrint when the action has ended. Success closes the dialog with true; otherwise
    // the panel is unlocked and the warning shown, and the card is refitted to its new height.
    void finish(int row, bool printed, const QString& warning)
    {
        if (printed) {
            V2DialogOverlay::closeEnclosing(this, true);
            return;
        }
        setPrinting(row, false);
        warning_->setText(warning);
        refitCard();
    }

private:
    void pick(int row)
    {
        if (printing_) return; // a second pick while a print runs
        warning_->setText(QString());
        refitCard();
        setPrinting(row, true);
        // The guid goes into a copy, so request_ stays as the caller gave it and a later pick
        // starts from the same data.
        PrintingData request = request_;
        request.workStationGuid = printers_.at(row).guid;
        spawn(runPrint(QPointer<PrintingPanel>(this), print_, request, row), QStringLiteral("printing dialog"));
    }

    // The dialog sizes its card when it opens; the warning makes the content taller, so the card
    // is placed again (the overlay does that on a resize).
    void refitCard()
    {
        if (V2DialogOverlay* overlay = enclosingOverlay()) {
            const QRect geometry = overlay->geometry();
            // Setting an unchanged geometry would cause no resize, so the overlay is made one
            // pixel shorter and then put back.
            overlay->setGeometry(geometry.adjusted(0, 0, 0, -1));
            overlay->setGeometry(geometry);
        }
    }

    // Walks up the parents to the nearest overlay. It returns null when the panel is not inside
    // one, and both callers check for that.
    V2DialogOverlay* enclosingOverlay() const
    {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* overlay = qobject_cast<V2DialogOverlay*>(w)) return overlay;
        }
        return nullptr;
    }

    // During a print the picked row shows the arc, all rows and the cancel button are disabled,
    // and the overlay refuses to be dismissed. The same call with false undoes all of it.
    void setPrinting(int row, bool printing)
    {
        printing_ = printing;
        for (int i = 0; i < rows_.size(); ++i) {
            rows_.at(i)->setBusy(printing && i == row);
            rows_.at(i)->setEnabled(!printing);
        }
        cancel_->setEnabled(!printing);
        if (V2DialogOverlay* overlay = enclosingOverlay()) overlay->setDismissible(!printing);
    }

    // Static, with its arguments taken by value, so they live in the coroutine's frame and do not
    // depend on the panel while the print is awaited.
    static QCoro::Task<> runPrint(QPointer<PrintingPanel> panel, PrintAction print, PrintingData request, int row)
    {
        bool printed = false;
        // The general warning stands unless the action throws a PrintingFlowException, whose own
        // text replaces it. Other exceptions are only logged, and a plain false result also shows
        // the general text.
        QString warning = printing_dialog::kNotPrinted;
        try {
            auto task = print(request);
            printed = co_await std::move(task);
        } catch (const PrintingFlowException& e) {
            warning = e.toString();
        } catch (const std::exception& e) {
            log(QStringLiteral("printing error %1").arg(errorText(e)));
        } catch (...) {
            // Whatever went wrong, the rows must come back for another try.
            log(QStringLiteral("printing error: unknown"));
        }
        // The panel may have been destroyed during the wait. The QPointer is null then, and there
        // is nothing left to update.
        if (!panel) co_return;
        panel->finish(row, printed, warning);
    }

    QList<Printer> printers_;
    PrintingData request_;
    PrintAction print_;
    WarningLine* warning_ = nullptr;
    QList<PickerRow*> rows_;
    V2SecondaryButton* cancel_ = nullptr;
    bool printing_ = false;
};

// Without a window a test picks the printer by its index or guid; the print runs once.
QCoro::Task<bool> printHeadless(QList<Printer> printers, PrintingData request, PrintAction print, QVariant answer)
{
    int index = -1;
    if (answer.typeId() == QMetaType::QString) {
        for (int i = 0; i < printers.size(); ++i) {
            // The search does not stop at a match, so among equal guids the last one counts; with
            // no match the index stays -1.
            if (printers.at(i).guid == answer.toString()) index = i;
        }
    } else {
        bool ok = false;
        index = answer.toInt(&ok);
        if (!ok) index = -1;
    }
    // An unknown guid, an answer that is not a number, an index out of range or an empty action
    // ends here with false, and nothing is printed.
    if (index < 0 || index >= printers.size() || !print) co_return false;
    request.workStationGuid = printers.at(index).guid;
    bool printed = false;
    try {
        auto task = print(request);
        printed = co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("printing error %1").arg(errorText(e)));
    } catch (...) {
        log(QStringLiteral("printing error: unknown"));
    }
    co_return printed;
}

} // namespace

// Tells the caller two things: the result is false only for a refused job, and the flag is set
// when the job was queued. The flag is never cleared here, so the caller must start it at false,
// and the pointer must not be null. The manager lives in the coroutine's frame and so lasts
// through the wait.
QCoro::Task<bool> printQueueAware(PrintingData data, std::shared_ptr<bool> queued)
{
    DataManager manager;
    auto send = manager.printOrQueue(std::move(data));
    const PrintOutcome outcome = co_await std::move(send);
    if (outcome == PrintOutcome::queued) *queued = true;
    co_return outcome != PrintOutcome::refused;
}

QCoro::Task<bool> showPrintingDialog(QList<Printer> printers, PrintingData request, PrintAction print)
{
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Оберіть принтер");
    dialog.subtitle = QStringLiteral("Чек буде надіслано на вибраний пристрій.");
    dialog.maxWidth = 460;
    // The panel gets copies, because the same arguments may be needed again below.
    dialog.content = new PrintingPanel(printers, request, print);
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    // A bool is the dialog's own result, and an invalid answer converts to false. Any other type
    // is taken as a choice of printer.
    if (answer.typeId() == QMetaType::Bool || !answer.isValid()) co_return answer.toBool();
    auto headless = printHeadless(printers, request, print, answer);
    const bool printed = co_await std::move(headless);
    co_return printed;
}

} // namespace zarn
