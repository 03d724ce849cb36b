#pragma once

#include "ui/order/pictograms.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace zarn {

class TitledHeader;
class V2SecondaryButton;
class WizardFooter;
class WizardStepBar;

struct WizardChoiceOption
{
    qint64 id = 0;
    QString name;
    QString detail; // a line under the name, may be empty

    bool operator==(const WizardChoiceOption&) const = default;
};

// The layout of the wizard's choice steps (order type, guest type): one full-width tile per option
// in a column, the selected one outlined in the accent with a check mark, and "Назад" /
// "На головну". While there are no options yet it shows a progress indicator.
class WizardChoiceScreenView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumnWidth = 520;

    explicit WizardChoiceScreenView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setStep(int step);
    void setPictogram(Pictogram pictogram);
    void setOptions(const QList<WizardChoiceOption>& options);
    QList<WizardChoiceOption> options() const { return options_; }
    void setSelectedId(std::optional<qint64> id);
    std::optional<qint64> selectedId() const { return selected_; }
    bool isLoading() const;

    TitledHeader* header() const { return header_; }

Q_SIGNALS:
    void optionSelected(qint64 id);
    void backRequested();
    void homeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QList<WizardChoiceOption> options_;
    std::optional<qint64> selected_;
    Pictogram pictogram_ = Pictogram::category;
    TitledHeader* header_ = nullptr;
    WizardStepBar* steps_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* loading_ = nullptr;
    WizardFooter* footer_ = nullptr;
    V2SecondaryButton* back_ = nullptr;
    V2SecondaryButton* home_ = nullptr;
};

} // namespace zarn
