#pragma once

#include "ui/design/v2_icons.h"
#include "ui/order/pictograms.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollBar;

namespace zarn {

class V2SecondaryButton;

// One tappable row of a picker (printers, reasons, waiters): a leading mark, a title, an optional
// subtitle, and on the right a check mark when it is the current choice or a turning arc while
// its work runs. A disabled row is dimmed.
class PickerRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PickerRow(const QString& title, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return subtitle_; }
    void setLeadingIcon(V2Icon icon);
    void setLeadingPictogram(Pictogram pictogram);
    // A round avatar with the initials of the name.
    void setLeadingInitials(const QString& name);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // The row stands out: accent title (the "all" choice of a list, say).
    void setEmphasised(bool emphasised);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString subtitle_;
    std::optional<V2Icon> icon_;
    std::optional<Pictogram> pictogram_;
    QString initials_;
    bool selected_ = false;
    bool busy_ = false;
    bool emphasised_ = false;
    int spinTimer_ = 0;
    int angle_ = 0;
};

// A small turning arc: "loading" inside a panel or a list.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(int size = 36, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int timer_ = 0;
    int angle_ = 0;
};

// What a list shows instead of its rows: a pictogram in a soft circle, a title, a line of text and
// optionally one action ("Повторити").
class StateMessage : public QWidget
{
    Q_OBJECT

public:
    explicit StateMessage(QWidget* parent = nullptr);

    void setMessage(Pictogram pictogram, const QString& title, const QString& text = QString(),
                    const QString& actionLabel = QString());
    QString title() const;
    QString text() const;
    V2SecondaryButton* actionButton() const { return action_; }

Q_SIGNALS:
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    Pictogram pictogram_ = Pictogram::warning;
    QWidget* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    V2SecondaryButton* action_ = nullptr;
};

// A frameless scroll area that asks for the height of its list up to a share of the window height
// (pickers say "at most 62 % of the window"); beyond that the list scrolls.
class CappedScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    CappedScrollArea(QWidget* list, double heightFraction, QWidget* parent = nullptr);
    int cap() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    double fraction_;
};

// A slim scroll bar in the palette's colours, instead of the platform's arrows and track; it
// follows the appearance when it changes.
void useSlimScrollBar(QScrollBar* bar);

// The initials shown in an employee's avatar: the first letters of the first two words.
QString initialsOf(const QString& name);

} // namespace zarn
