#include "data/order_cache_store.h"

#include "core/event_log.h"
#include "core/on_pool.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/cache_file.h"
#include "model/json_lists.h"
#include "platform/errors.h"

#include <QFile>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>
#include <utility>

namespace zarn {

namespace {

struct CachedFile
{
    QString text;
    // The order documents as JSON, when they were last changed that way; the text is then made
    // again from it only when someone reads it or the file is written.
    std::optional<Json> parsed;
    bool textStale = false;
    QString path;
    std::unique_ptr<QTimer> timer;
    std::unique_ptr<QFutureWatcher<QString>> write; // the write under way, answering its error
    bool writing = false;
    bool writeAgain = false; // saved again while a write was under way
    const char* saveName = "";
    quint64 changes = 0; // every save and edit; a list encoded meanwhile is older than the change
};

// What a pool thread read of one file: whether it is there, its text, or why it could not be read.
struct ReadFile
{
    bool exists = false;
    QString text;
    QString error;
};

ReadFile readIfExists(const QString& path)
{
    ReadFile out;
    try {
        if (!QFile::exists(path)) return out;
        out.exists = true;
        out.text = cache_file::readText(path);
    } catch (const std::exception& e) {
        out.error = errorText(e);
    }
    return out;
}

struct CacheState
{
    CacheState()
    {
        orders.saveName = "saveOrders";
        details.saveName = "saveOrderDetails";
    }

    CachedFile orders;
    CachedFile details;
    // Both files being read on a pool thread; taken in by the first call that needs them.
    std::optional<QFuture<std::pair<ReadFile, ReadFile>>> reading;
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

const QString& currentText(CachedFile& file)
{
    if (file.textStale && file.parsed) {
        file.text = dumpJson(*file.parsed);
        file.textStale = false;
    }
    return file.text;
}

QCoro::Task<> removePreference(QString key)
{
    co_await Prefs::removeAsync(key);
}

// The file as read, or else the copy an older version kept in the preferences, moved to the file.
QString takeRead(const ReadFile& read, const QString& legacyKey, const QString& path)
{
    if (!read.error.isEmpty()) {
        log(QStringLiteral("OrderCacheStore._loadOne(%1) error: %2").arg(path, read.error));
        return QString();
    }
    try {
        if (read.exists) return read.text;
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

QString writeFile(const QString& path, const QString& text)
{
    try {
        cache_file::writeText(path, text);
        return QString();
    } catch (const std::exception& e) {
        return errorText(e);
    }
}

void logWriteError(const CachedFile& file, const QString& error)
{
    if (error.isEmpty()) return;
    log(QStringLiteral("OrderCacheStore.%1 write error: %2").arg(QString::fromUtf8(file.saveName), error));
}

// Takes in what the pool thread read, waiting for it when it is still reading. Every entry point
// and every write calls it first, so nothing saved or edited can be overwritten by the older files
// and no file is written from what was there before the read.
void takeInTheRead()
{
    auto& s = state();
    if (!s.reading) return;
    const auto read = s.reading->result();
    s.reading.reset();
    s.orders.text = takeRead(read.first, PrefKeys::orders, OrderCacheStore::ordersPath());
    s.details.text = takeRead(read.second, PrefKeys::orderDetailsList, OrderCacheStore::orderDetailsPath());
    for (CachedFile* file : {&s.orders, &s.details}) {
        file->parsed.reset();
        file->textStale = false;
    }
}

void startWrite(CachedFile& file);

// again: start the write that was asked for while this one ran (not when flush() writes it now).
void writeDone(CachedFile& file, bool again = true)
{
    if (!file.writing) return; // already taken by flush()
    file.writing = false;
    ++state().writes;
    logWriteError(file, file.write->result());
    if (again && file.writeAgain && !(file.timer && file.timer->isActive())) startWrite(file);
}

void startWrite(CachedFile& file)
{
    takeInTheRead();
    if (file.writing) {
        file.writeAgain = true;
        return;
    }
    file.writeAgain = false;
    if (!file.write) {
        file.write = std::make_unique<QFutureWatcher<QString>>();
        CachedFile* target = &file;
        QObject::connect(file.write.get(), &QFutureWatcherBase::finished, [target] { writeDone(*target); });
    }
    file.writing = true;
    file.write->setFuture(QtConcurrent::run(writeFile, file.path, currentText(file)));
}

void scheduleWrite(CachedFile& file)
{
    if (!file.timer) {
        file.timer = std::make_unique<QTimer>();
        file.timer->setSingleShot(true);
        CachedFile* target = &file;
        QObject::connect(file.timer.get(), &QTimer::timeout, [target] { startWrite(*target); });
    }
    file.timer->start(state().delay);
}

void scheduleWrite(CachedFile& file, const QString& text)
{
    ++file.changes;
    file.text = text;
    file.parsed.reset();
    file.textStale = false;
    scheduleWrite(file);
}

// The pending text of the file, now and on this thread, after the write under way.
void writeNow(CachedFile& file)
{
    if (file.writing) {
        file.write->waitForFinished();
        writeDone(file, false);
    }
    const bool due = (file.timer && file.timer->isActive()) || file.writeAgain;
    if (!due) return;
    if (file.timer) file.timer->stop();
    file.writeAgain = false;
    ++state().writes;
    logWriteError(file, writeFile(file.path, currentText(file)));
}

} // namespace

void OrderCacheStore::startReading()
{
    auto& s = state();
    if (s.reading) return;
    s.reading = QtConcurrent::run([orders = ordersPath(), details = orderDetailsPath()] {
        return std::pair{readIfExists(orders), readIfExists(details)};
    });
}

void OrderCacheStore::init()
{
    startReading();
    takeInTheRead();
}

void OrderCacheStore::saveOrders(const QString& text)
{
    takeInTheRead();
    ordersPath();
    scheduleWrite(state().orders, text);
}

void OrderCacheStore::saveOrderDetails(const QString& text)
{
    takeInTheRead();
    orderDetailsPath();
    scheduleWrite(state().details, text);
}

namespace {

template <typename T> QCoro::Task<qsizetype> saveEncoded(CachedFile& file, QList<T> items)
{
    const quint64 before = file.changes;
    auto encode = onPool([items = std::move(items)] { return dumpJson(json_lists::writeList(items)); });
    const QString text = co_await encode;
    if (file.changes != before) co_return -1;
    scheduleWrite(file, text);
    co_return text.size();
}

} // namespace

QCoro::Task<qsizetype> OrderCacheStore::saveOrderList(QList<Order> orders)
{
    takeInTheRead();
    ordersPath();
    return saveEncoded(state().orders, std::move(orders));
}

QCoro::Task<qsizetype> OrderCacheStore::saveOrderDetailsList(QList<OrderDetails> documents)
{
    takeInTheRead();
    orderDetailsPath();
    return saveEncoded(state().details, std::move(documents));
}

QString OrderCacheStore::orders()
{
    takeInTheRead();
    return state().orders.text;
}

QString OrderCacheStore::orderDetails()
{
    takeInTheRead();
    return currentText(state().details);
}

void OrderCacheStore::editOrderDetails(const std::function<bool(Json&)>& edit)
{
    takeInTheRead();
    auto& file = state().details;
    if (!file.parsed) {
        Json array = parseJson(file.text.isEmpty() ? QStringLiteral("[]") : file.text);
        if (!array.is_array()) throw JsonFormatError(QStringLiteral("expected a JSON array"));
        file.parsed = std::move(array);
    }
    if (!edit(*file.parsed)) return;
    ++file.changes;
    file.textStale = true;
    orderDetailsPath();
    scheduleWrite(file);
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
    takeInTheRead();
    for (CachedFile* file : {&state().orders, &state().details})
        writeNow(*file);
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
    if (s.reading) {
        s.reading->waitForFinished();
        s.reading.reset();
    }
    for (CachedFile* file : {&s.orders, &s.details}) {
        file->timer.reset();
        if (file->writing) file->write->waitForFinished();
        file->write.reset();
        file->writing = false;
        file->writeAgain = false;
        file->text.clear();
        file->parsed.reset();
        file->textStale = false;
        file->path.clear();
        ++file->changes; // an encoding under way belongs to the test before
    }
    s.delay = kWriteDelay;
    s.writes = 0;
}

} // namespace zarn
