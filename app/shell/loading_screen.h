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

    // How long a start may take before the brand loader appears.
    static constexpr int kLoaderDelay = 300;

    explicit LoadingScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> start();
    QCoro::Task<> retry();
    void goOn();
    void showKeyringPanel(bool shown);
    void buildKeyringPanel();

    V2BrandLoader* loader_ = nullptr;
    // Shown instead of the loader while the keyring holding the registration does not answer; built
    // the first time that happens.
    QWidget* keyringPanel_ = nullptr;
    QLabel* keyringHeading_ = nullptr;
    QLabel* keyringText_ = nullptr;
    QWidget* retryButton_ = nullptr;
    bool retrying_ = false;
};

} // namespace zarn
