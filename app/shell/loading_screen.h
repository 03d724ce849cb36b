#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;

namespace zarn {

class V2BrandLoader;

// "/": opens the local stores, loads the appearance, then goes to registration or to the PIN screen.
class LoadingScreen : public QWidget
{
    Q_OBJECT

public:
    // Opens the order cache files; the data layer installs it. Unset, the start goes on without.
    using CacheFilesOpener = std::function<QCoro::Task<>()>;
    static CacheFilesOpener& cacheFilesOpener();

    explicit LoadingScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> start();
    QCoro::Task<> retry();
    void goOn();
    void showKeyringPanel(bool shown);

    V2BrandLoader* loader_ = nullptr;
    // Shown instead of the loader while the keyring holding the registration does not answer.
    QWidget* keyringPanel_ = nullptr;
    QLabel* keyringHeading_ = nullptr;
    QLabel* keyringText_ = nullptr;
    QWidget* retryButton_ = nullptr;
    bool retrying_ = false;
};

} // namespace zarn
