#pragma once

class QPainter;

#include "ui/design/v2_icons.h"

#include <QAbstractButton>
#include <QPushButton>

namespace zarn {

enum class V2ButtonSize { large, compact, dialog };

// Main action of a screen or dialog, filled with the accent. A push button underneath, so the
// stock keyboard and accessibility behaviour come along.
class V2PrimaryButton : public QPushButton
{
    Q_OBJECT

public:
    explicit V2PrimaryButton(const QString& text, V2ButtonSize size = V2ButtonSize::large, QWidget* parent = nullptr);

    void setIcon(V2Icon icon);
    using QPushButton::setIcon;
    // While busy the label gives way to a progress mark and clicks are ignored.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The icon and the text, centred together in box, in the given ink (shared by both buttons).
    void paintContent(QPainter& p, const QRectF& box, const QColor& ink) const;
    void timerEvent(QTimerEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    V2ButtonSize size_;
    V2Icon icon_ = V2Icon::none;
    bool busy_ = false;
    int busyTimer_ = 0;
    int busyPhase_ = 0;
};

// Secondary action: outlined, the surface colour inside.
class V2SecondaryButton : public V2PrimaryButton
{
    Q_OBJECT

public:
    explicit V2SecondaryButton(const QString& text, V2ButtonSize size = V2ButtonSize::large, QWidget* parent = nullptr);
    // Destructive secondary action: outlined in the danger colour.
    void setDestructive(bool destructive);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool destructive_ = false;
};

// A square icon action with a touch-sized hit area.
class V2IconButton : public QAbstractButton
{
    Q_OBJECT

public:
    V2IconButton(V2Icon icon, const QString& tooltip, QWidget* parent = nullptr);
    void setV2Icon(V2Icon icon);
    void setFilled(bool filled);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    V2Icon icon_;
    bool filled_ = false;
};

} // namespace zarn
