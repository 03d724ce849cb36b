#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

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

    V2BrandLoader* loader_ = nullptr;
};

} // namespace zarn
