#pragma once

#include "model/reference_entities.h"
#include "platform/errors.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace zarn {

// A failure inside a print callback whose text the printer picker shows as it is (the precheck's
// "Замовлення не збережено. …", say).
class PrintingFlowException : public ZarnError
{
public:
    using ZarnError::ZarnError;
};

// The printer picker: a tap on a printer sets the request's workStationGuid and runs print; yes
// closes the picker with yes, no or a failure keeps it open with a warning for another try.
// Cancel or dismissing answers no. A test answers with a printer's index or guid (the print then
// runs once on it) or with a plain yes/no.
QCoro::Task<bool> showPrintingDialog(QList<Printer> printers, PrintingData request,
                                     std::function<QCoro::Task<bool>(PrintingData)> print);

// The print callback of the order screen's flows: yes when the back office printed, and also when
// the request got no answer and now waits in the resend queue (queued is then set), so that the
// waiter is told once and does not print a second ticket that would come out with the first.
QCoro::Task<bool> printQueueAware(PrintingData data, std::shared_ptr<bool> queued);
inline const QString kPrintQueuedNotice =
    QStringLiteral("Немає зв’язку — друк у черзі й буде надісланий, щойно зв’язок відновиться");

namespace printing_dialog {
inline const QString kNotPrinted = QStringLiteral("Не роздруковано. Перевірте принтер і спробуйте ще раз.");
} // namespace printing_dialog

} // namespace zarn
