#pragma once

#include "model/reference_entities.h"
#include "platform/errors.h"

#include <QCoroTask>
#include <QList>

#include <functional>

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

namespace printing_dialog {
inline const QString kNotPrinted = QStringLiteral("Не роздруковано. Перевірте принтер і спробуйте ще раз.");
} // namespace printing_dialog

} // namespace zarn
