#pragma once

#include "ui/tables/table_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

namespace zarn {

// A header action: an icon and, when there is room, its label.
class HeaderButton : public QAbstractButton
{
    Q_OBJECT

public:
    HeaderButton(TableIcon icon, const QString& text, QWidget* parent = nullptr);
    void setShowsText(bool shows);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TableIcon icon_;
    bool showsText_ = true;
};

// The status dot: green when everything is sent and the server answers, else red.
class StatusDot : public QAbstractButton
{
    Q_OBJECT

public:
    explicit StatusDot(QWidget* parent = nullptr);
    void setOk(bool ok);
    bool isOk() const { return ok_; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ok_ = true;
};

// Print jobs that got no answer and wait to be sent again: a receipt and their number. Hidden
// while none wait; a tap resends them now.
class PrintQueueChip : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PrintQueueChip(QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_ = 0;
};

// The round "+" that starts a new order.
class FloatingAddButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit FloatingAddButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A soft rounded band (the waiter filter's banner).
class SoftBand : public QWidget
{
    Q_OBJECT

public:
    explicit SoftBand(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The bar at the top of the screen.
class TablesHeaderBar : public QWidget
{
    Q_OBJECT

public:
    explicit TablesHeaderBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarn
