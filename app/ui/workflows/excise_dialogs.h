#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace zarn {

class V2PrimaryButton;
class V2SecondaryButton;
class V2TextField;
class ScannerWedge;

namespace workflow {
class CheckRow;
}

// Checks one stamp (upper case) and answers, later, the reason it is refused or nothing when it
// is accepted.
using ExciseMarkValidator = std::function<QCoro::Task<std::optional<QString>>(QString mark)>;

// The validator the order screen hands the dialogs: the back office checks the stamp. A refusal
// gives the server's message ("Марку відхилено сервером" without one); a failure to reach the
// server accepts the stamp, which the server checks again when the order is saved. The order id
// is given for a saved order, the line's identifier for a saved line.
ExciseMarkValidator serverExciseMarkValidator(std::optional<qint64> orderId, std::optional<QString> guidIdentifier);

// What the stamp-plus-bottle dialog answers: the bottle's barcode as typed (trimmed) and the stamp
// in upper case.
struct ExciseWithBarcode
{
    QString barcode;
    QString mark;
    bool operator==(const ExciseWithBarcode&) const = default;
};

// One unit of a product that needs a stamp and the bottle's barcode. usedMarks: the stamps already
// in the order, upper case. Nothing when cancelled. A test may answer {"barcode", "mark"}.
QCoro::Task<std::optional<ExciseWithBarcode>>
showExciseWithBarcodeDialog(QString dishName, ExciseMarkValidator validator, QSet<QString> usedMarks);

// The stamps a line still lacks: requiredCount fields, prefilled with the line's existing stamps.
// Only new stamps are checked by the validator, one after another. takenMarks: the stamps of the
// order's other lines, upper case. Answers the stamps in field order, upper case; nothing when
// cancelled. A test may answer the list of stamps.
QCoro::Task<std::optional<QStringList>> showExciseMarkDialog(QString dishName, QStringList existingMarks,
                                                             int requiredCount, ExciseMarkValidator validator,
                                                             QSet<QString> takenMarks);

// Which stamps come off a line that keeps `remaining` units: exactly toRemove of them. Answers the
// stamps in the order they were ticked; nothing when cancelled. A test may answer the list.
QCoro::Task<std::optional<QStringList>> showExciseMarksRemoveDialog(QStringList marks, int remaining, int toRemove);

// Hands these dialogs to the order screen, which asks for stamps through its own entry point.
void installExciseStampDialogs();

// ---- The dialogs' contents (the widgets the tests drive) ----

// The stamp and the bottle barcode, with their own errors.
class ExciseWithBarcodeForm : public QWidget
{
    Q_OBJECT

public:
    ExciseWithBarcodeForm(ExciseMarkValidator validator, QSet<QString> usedMarks,
                          std::shared_ptr<std::optional<ExciseWithBarcode>> result, QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    V2TextField* markField() const { return mark_; }
    V2TextField* bottleField() const { return bottle_; }
    ScannerWedge* wedge() const { return wedge_; }
    void submit();
    QSize sizeHint() const override;

private:
    QCoro::Task<> check(QString mark, QString bottle);
    void setBusy(bool busy);
    void refreshOk();
    bool takeScan(const QString& code);

    ExciseMarkValidator validator_;
    QSet<QString> used_;
    std::shared_ptr<std::optional<ExciseWithBarcode>> result_;
    bool busy_ = false;
    V2TextField* mark_ = nullptr;
    V2TextField* bottle_ = nullptr;
    V2SecondaryButton* cancel_ = nullptr;
    V2PrimaryButton* ok_ = nullptr;
    ScannerWedge* wedge_ = nullptr;
};

// N stamp fields with one error line under them.
class ExciseMarksForm : public QWidget
{
    Q_OBJECT

public:
    ExciseMarksForm(QStringList existing, int requiredCount, ExciseMarkValidator validator, QSet<QString> taken,
                    std::shared_ptr<std::optional<QStringList>> result, QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    QString error() const;
    void submit();

private:
    QCoro::Task<> check(QStringList values, QStringList fresh);
    void setError(const QString& error);
    void setBusy(bool busy);
    bool takeScan(const QString& code);

    QStringList existing_;
    ExciseMarkValidator validator_;
    QSet<QString> taken_;
    std::shared_ptr<std::optional<QStringList>> result_;
    bool busy_ = false;
    QList<V2TextField*> fields_;
    QLabel* error_ = nullptr;
    V2SecondaryButton* cancel_ = nullptr;
    V2PrimaryButton* ok_ = nullptr;
    ScannerWedge* wedge_ = nullptr;
};

// The line's stamps to tick, exactly toRemove of them.
class ExciseRemovalForm : public QWidget
{
    Q_OBJECT

public:
    ExciseRemovalForm(QStringList marks, int remaining, int toRemove,
                      std::shared_ptr<std::optional<QStringList>> result, QWidget* parent = nullptr);

    QStringList ticked() const { return ticked_; }

private:
    void toggled(const QString& mark, bool on);
    void refresh();

    int toRemove_ = 0;
    bool possible_ = false;
    QStringList ticked_;
    QList<workflow::CheckRow*> rows_;
    std::shared_ptr<std::optional<QStringList>> result_;
    V2PrimaryButton* ok_ = nullptr;
};

} // namespace zarn
