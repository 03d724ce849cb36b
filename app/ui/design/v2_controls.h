#pragma once

#include "ui/design/v2_icons.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointF>
#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace zarn {

// Gives a label its text colour from the palette of the current theme.
void setLabelColor(QLabel* label, const QColor& color);


class V2IconButton;

// PIN progress: one dot per entered digit, at least four; entered dots in the accent.
class V2PinDots : public QWidget
{
    Q_OBJECT

public:
    explicit V2PinDots(QWidget* parent = nullptr);
    void setLength(int entered);
    int length() const { return entered_; }
    int dotCount() const { return std::max(4, entered_); }
    int filledCount() const { return entered_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int entered_ = 0;
};

enum class V2StepperSize { small, standard, large };

// Minus / value / plus.
class V2Stepper : public QWidget
{
    Q_OBJECT

public:
    explicit V2Stepper(V2StepperSize size = V2StepperSize::standard, QWidget* parent = nullptr);
    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const { return value_; }
    // What the value reads as; the number itself when none is set.
    void setValueText(std::function<QString(int)> text);

Q_SIGNALS:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    V2StepperSize size_;
    int value_ = 0;
    int min_ = 0;
    int max_ = 999;
    std::function<QString(int)> valueText_;
    V2IconButton* minus_ = nullptr;
    V2IconButton* plus_ = nullptr;
    QLabel* label_ = nullptr;
};

// Screen header: optional back button, title and trailing actions.
class V2Header : public QWidget
{
    Q_OBJECT

public:
    explicit V2Header(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    // Shows the back button; it runs the action.
    void setBackAction(std::function<void()> action);
    void addTrailing(QWidget* widget);
    V2IconButton* backButton() const { return back_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* title_ = nullptr;
    V2IconButton* back_ = nullptr;
    QHBoxLayout* trailing_ = nullptr;
    std::function<void()> backAction_;
};

// Checkable pill used for filters and choices.
class V2Chip : public QAbstractButton
{
    Q_OBJECT

public:
    explicit V2Chip(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of exclusive segments, each with an icon and a label.
class V2IconSegmentedSelector : public QWidget
{
    Q_OBJECT

public:
    struct Segment
    {
        V2Icon icon = V2Icon::none;
        QString label;
    };

    explicit V2IconSegmentedSelector(const QList<Segment>& segments, QWidget* parent = nullptr);
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QSize sizeHint() const override;

Q_SIGNALS:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF segmentRect(int index) const;
    QList<Segment> segments_;
    int current_ = 0;
};

// Small status label.
class V2Badge : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { success, danger };
    V2Badge(const QString& text, Kind kind, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Kind kind_;
};

// A rounded surface that groups its children.
class V2Card : public QFrame
{
    Q_OBJECT

public:
    explicit V2Card(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A thin divider, optionally with a small section title.
class V2SectionDivider : public QWidget
{
    Q_OBJECT

public:
    explicit V2SectionDivider(const QString& title = QString(), QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

// The brand mark: the accent tile with the letter Z.
class V2LogoMark : public QWidget
{
    Q_OBJECT

public:
    explicit V2LogoMark(int size = 64, QWidget* parent = nullptr);
    static void paintMark(QPainter& painter, const QRectF& box);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The start screen's loader: the mark, the name and a turning arc, on the background colour.
class V2BrandLoader : public QWidget
{
    Q_OBJECT

public:
    explicit V2BrandLoader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int timer_ = 0;
    int angle_ = 0;
};

// Back by swipe from the right edge.
class V2EdgeBackGesture : public QObject
{
    Q_OBJECT

public:
    static constexpr double kEdgeWidth = 36;
    static constexpr double kMinTravel = 64;
    static constexpr double kDirectionRatio = 1.35;

    // Watches the target's pointer events; the gesture runs onBack.
    V2EdgeBackGesture(QWidget* target, std::function<void()> onBack);

    static bool isBackSwipe(QPointF down, QPointF up, double width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    std::function<void()> onBack_;
    std::optional<QPointF> down_;
};

} // namespace zarn
