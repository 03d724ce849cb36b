#include "data/order_cache_store.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/cache_file.h"
#include "platform/errors.h"

#include <QFile>
#include <QTimer>

#include <memory>

namespace zarn {

namespace {

struct CachedFile
{
    QString text;
    QString path;
    std::unique_ptr<QTimer> timer;
    QString pending; // the text the running timer will write
    const char* saveName = "";
};

struct CacheState
{
    CacheState()
    {
        orders.saveName = "saveOrders";
        details.saveName = "saveOrderDetails";
    }

    CachedFile orders;
    CachedFile details;
    std::chrono::milliseconds delay = OrderCacheStore::kWriteDelay;
    int writes = 0;
};

CacheState& state()
{
    static CacheState s;
    return s;
}

QString& pathOf(CachedFile& file, const char* name)
{
    if (file.path.isEmpty()) file.path = cache_file::pathOf(QString::fromUtf8(name));
    return file.path;
}

QCoro::Task<> removePreference(QString key)
{
    co_await Prefs::removeAsync(key);
}

QString loadOne(const QString& legacyKey, const QString& path)
{
    try {
        if (QFile::exists(path)) return cache_file::readText(path);
        const QString legacy = Prefs::getString(legacyKey);
        if (!legacy.isEmpty()) {
            cache_file::writeText(path, legacy);
            // The file is in place before the old copy goes, so a crash here keeps one of them.
            spawn(removePreference(legacyKey), QStringLiteral("remove legacy %1").arg(legacyKey));
            return legacy;
        }
        return QString();
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderCacheStore._loadOne(%1) error: %2").arg(path, errorText(e)));
        return QString();
    }
}

void writeNow(CachedFile& file)
{
    ++state().writes;
    try {
        cache_file::writeText(file.path, file.pending);
    } catch (const std::exception& e) {
        log(QStringLiteral("OrderCacheStore.%1 write error: %2").arg(QString::fromUtf8(file.saveName), errorText(e)));
    }
}

void scheduleWrite(CachedFile& file, const QString& text)
{
    file.text = text;
    file.pending = text;
    if (!file.timer) {
        file.timer = std::make_unique<QTimer>();
        file.timer->setSingleShot(true);
        CachedFile* target = &file;
        QObject::connect(file.timer.get(), &QTimer::timeout, [target] { writeNow(*target); });
    }
    file.timer->start(state().delay);
}

} // namespace

void OrderCacheStore::init()
{
    auto& s = state();
    s.orders.text = loadOne(PrefKeys::orders, ordersPath());
    s.details.text = loadOne(PrefKeys::orderDetailsList, orderDetailsPath());
}

void OrderCacheStore::saveOrders(const QString& text)
{
    ordersPath();
    scheduleWrite(state().orders, text);
}

void OrderCacheStore::saveOrderDetails(const QString& text)
{
    orderDetailsPath();
    scheduleWrite(state().details, text);
}

QString OrderCacheStore::orders()
{
    return state().orders.text;
}

QString OrderCacheStore::orderDetails()
{
    return state().details.text;
}

QString OrderCacheStore::ordersPath()
{
    return pathOf(state().orders, "orders.json");
}

QString OrderCacheStore::orderDetailsPath()
{
    return pathOf(state().details, "order_details.json");
}

void OrderCacheStore::flush()
{
    for (CachedFile* file : {&state().orders, &state().details}) {
        if (file->timer && file->timer->isActive()) {
            file->timer->stop();
            writeNow(*file);
        }
    }
}

int OrderCacheStore::writeCount()
{
    return state().writes;
}

void OrderCacheStore::setWriteDelayForTest(std::chrono::milliseconds delay)
{
    state().delay = delay;
}

void OrderCacheStore::resetForTest()
{
    auto& s = state();
    for (CachedFile* file : {&s.orders, &s.details}) {
        file->timer.reset();
        file->text.clear();
        file->pending.clear();
        file->path.clear();
    }
    s.delay = kWriteDelay;
    s.writes = 0;
}

} // namespace zarn
