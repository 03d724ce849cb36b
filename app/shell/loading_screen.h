#pragma once

#include <QCoroTask>
#include <QWidget>

namespace zarn {

// "/": opens the local stores, then goes to registration or to the PIN screen.
class LoadingScreen : public QWidget
{
    Q_OBJECT

public:
    explicit LoadingScreen(QWidget* parent = nullptr);

private:
    QCoro::Task<> start();
};

}  // namespace zarn
