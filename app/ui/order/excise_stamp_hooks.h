#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zarn {

// Checks one stamp (upper case) and answers, later, why it is refused, or nothing when accepted.
using ExciseMarkValidator = std::function<QCoro::Task<std::optional<QString>>(QString mark)>;

// The stamp dialogs the order screen needs for goods sold with an excise stamp. They live with the
// excise workflows; the application installs them at start, and tests install their own. Without
// them a stamped dish cannot be added or saved (the screen says so), since the server would refuse
// it anyway.
struct ExciseStampDialogs
{
    struct WithBarcode
    {
        QString barcode; // the bottle's barcode, trimmed
        QString mark;    // the stamp, upper case
    };
    // One unit: the stamp and the bottle's barcode. usedMarks: the order's stamps, upper case.
    std::function<QCoro::Task<std::optional<WithBarcode>>(QString dishName, ExciseMarkValidator validator,
                                                          QSet<QString> usedMarks)>
        stampWithBarcode;
    // The stamps a line lacks: requiredCount in all, the existing ones prefilled. Answers every
    // stamp of the line, upper case.
    std::function<QCoro::Task<std::optional<QStringList>>(QString dishName, QStringList existing, int requiredCount,
                                                          ExciseMarkValidator validator, QSet<QString> takenMarks)>
        stamps;
    // Which toRemove stamps come off a line that keeps `remaining` units.
    std::function<QCoro::Task<std::optional<QStringList>>(QStringList marks, int remaining, int toRemove)> removal;

    bool installed() const { return stampWithBarcode && stamps && removal; }

    static ExciseStampDialogs& instance();
};

} // namespace zarn
