#pragma once

#include "ui/design/presentation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace zarn {

struct V2DialogButton
{
    QString label;
    QVariant value;
    bool primary = false;
    QString objectName;
};

struct V2DialogOptions
{
    QString title;  // no title when empty
    QString text;
    bool selectableText = false;
    QList<V2DialogButton> buttons;
    bool barrierDismissible = true;  // tapping outside (or Escape) closes with no value
};

// A dialog laid over the window with a scrim; answers the value of the button pressed, or an
// invalid QVariant when dismissed. Without an overlay host it answers at once with nothing.
QCoro::Task<QVariant> showV2Dialog(V2DialogOptions options);

// The overlay itself; exposed so tests and screenshots can find it.
class V2DialogOverlay : public QWidget
{
    Q_OBJECT

public:
    V2DialogOverlay(const V2DialogOptions& options, ResultSlot* slot, QWidget* host);
    ~V2DialogOverlay() override;

    void close(const QVariant& value);
    // Escape or a tap outside: closes with no value when the dialog allows it.
    Q_INVOKABLE void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<ResultSlot> slot_;
    QWidget* card_ = nullptr;
    bool dismissible_ = true;
};

}  // namespace zarn
