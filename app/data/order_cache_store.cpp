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
#include <string>
#include <utility>
#include <vector>

namespace zarn {

namespace {

// One element of a cache file, encoded, with what it is found by. Never changed once made: a write on
// a pool thread holds the elements it writes while the UI thread goes on editing the list.
struct CachedElement
{
    std::string json;
    std::string guidClient;
    std::string guid;
    std::optional<qint64> id;
};
using Elements = std::vector<std::shared_ptr<const CachedElement>>;

std::shared_ptr<const CachedElement> elementOf(const Json& value)
{
    auto element = std::make_shared<CachedElement>();
    // As dumpJson writes it, so that the elements joined are the text the whole list would make.
    element->json = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (value.is_object()) {
        const auto text = [&value](const char* key) {
            const auto it = value.find(key);
            return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        element->guidClient = text("guidClient");
        element->guid = text("guid");
        if (const auto it = value.find("id"); it != value.end()) element->id = json::exactInteger(*it);
    }
    return element;
}

Elements elementsOf(const Json& array)
{
    Elements elements;
    elements.reserve(array.size());
    for (const Json& value : array)
        elements.push_back(elementOf(value));
    return elements;
}

// Throws JsonFormatError when the text is no array; an empty text is an empty list.
Elements splitText(const QString& text)
{
    const Json array = parseJson(text.isEmpty() ? QStringLiteral("[]") : text);
    if (!array.is_array()) throw JsonFormatError(QStringLiteral("expected a JSON array"));
    return elementsOf(array);
}

std::string joined(const Elements& elements)
{
    std::size_t size = 2 + elements.size();
    for (const auto& element : elements)
        size += element->json.size();
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        out += elements[i]->json;
    }
    out += ']';
    return out;
}

struct CachedFile
{
    QString text;
    // The text's elements once it has been split (on a pool thread after a read or a fetch, or
    // here at the first edit) or edited; after an edit the text is made again from them only when
    // someone reads it, and the file is written from them on a pool thread.
    std::optional<Elements> elements;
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
    std::optional<Elements> elements; // none when the text is no list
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
        return out;
    }
    try {
        out.elements = splitText(out.text);
    } catch (const std::exception&) {
        // Reported by the first edit that needs them, as for a text saved as it is.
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
    if (file.textStale && file.elements) {
        file.text = QString::fromStdString(joined(*file.elements));
        file.textStale = false;
    }
    return file.text;
}

// The elements to edit. Throws JsonFormatError when the text is no array.
Elements& elementsIn(CachedFile& file)
{
    if (!file.elements) file.elements = splitText(file.text);
    return *file.elements;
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

QString writeElements(const QString& path, const Elements& elements)
{
    try {
        cache_file::writeBytes(path, QByteArray::fromStdString(joined(elements)));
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
    auto read = s.reading->result();
    s.reading.reset();
    const auto takeIn = [](CachedFile& file, ReadFile& read, const QString& legacyKey, const QString& path) {
        file.text = takeRead(read, legacyKey, path);
        file.textStale = false;
        // Split on the pool thread when the text is the file's own.
        file.elements.reset();
        if (read.exists && read.error.isEmpty()) file.elements = std::move(read.elements);
    };
    takeIn(s.orders, read.first, PrefKeys::orders, OrderCacheStore::ordersPath());
    takeIn(s.details, read.second, PrefKeys::orderDetailsList, OrderCacheStore::orderDetailsPath());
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
    if (file.textStale && file.elements) {
        // Edited since the text was made: joined on the pool thread, not here.
        file.write->setFuture(QtConcurrent::run(writeElements, file.path, *file.elements));
    } else {
        file.write->setFuture(QtConcurrent::run(writeFile, file.path, file.text));
    }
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

void scheduleWrite(CachedFile& file, const QString& text, std::optional<Elements> elements = std::nullopt)
{
    ++file.changes;
    file.text = text;
    file.elements = std::move(elements);
    file.textStale = false;
    scheduleWrite(file);
}

// After an edit of the elements.
void scheduleWriteOfElements(CachedFile& file)
{
    ++file.changes;
    file.textStale = true;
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

struct Encoded
{
    QString text;
    Elements elements;
};

template <typename T> QCoro::Task<qsizetype> saveEncoded(CachedFile& file, QList<T> items)
{
    const quint64 before = file.changes;
    auto encode = onPool([items = std::move(items)] {
        Encoded encoded;
        encoded.elements = elementsOf(json_lists::writeList(items));
        encoded.text = QString::fromStdString(joined(encoded.elements));
        return encoded;
    });
    Encoded encoded = co_await encode;
    if (file.changes != before) co_return -1;
    const qsizetype size = encoded.text.size();
    scheduleWrite(file, encoded.text, std::move(encoded.elements));
    co_return size;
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
    return currentText(state().orders);
}

QString OrderCacheStore::orderDetails()
{
    takeInTheRead();
    return currentText(state().details);
}

QCoro::Task<QString> OrderCacheStore::orderDetailsLater()
{
    takeInTheRead();
    auto& file = state().details;
    // A copy: QCoro moves from an lvalue that is co_returned, and this one is the cache's text.
    if (!file.textStale || !file.elements) co_return QString(file.text);
    const quint64 before = file.changes;
    auto join = onPool([elements = *file.elements] { return QString::fromStdString(joined(elements)); });
    QString text = co_await join;
    // Kept unless the documents changed meanwhile; the caller has the text of when it asked either way.
    auto& now = state().details;
    if (now.changes == before && now.textStale) {
        now.text = text;
        now.textStale = false;
    }
    co_return text;
}

void OrderCacheStore::putOrderDetails(const Json& document)
{
    takeInTheRead();
    auto& file = state().details;
    Elements& elements = elementsIn(file);
    auto element = elementOf(document);
    const Identity order{element->guidClient, element->guid};
    std::erase_if(elements, [&order](const auto& e) { return isSameOrder(order, e->guidClient, e->guid); });
    elements.push_back(std::move(element));
    orderDetailsPath();
    scheduleWriteOfElements(file);
}

bool OrderCacheStore::removeOrderDetails(const Identity& order)
{
    takeInTheRead();
    auto& file = state().details;
    Elements& elements = elementsIn(file);
    if (std::erase_if(elements, [&order](const auto& e) { return isSameOrder(order, e->guidClient, e->guid); }) == 0)
        return false;
    orderDetailsPath();
    scheduleWriteOfElements(file);
    return true;
}

void OrderCacheStore::removeWithId(qint64 id)
{
    takeInTheRead();
    ordersPath();
    orderDetailsPath();
    for (CachedFile* file : {&state().details, &state().orders}) {
        Elements* elements = nullptr;
        try {
            elements = &elementsIn(*file);
        } catch (const JsonFormatError&) {
            continue; // no list, so no order to take out; the other file still loses it
        }
        if (std::erase_if(*elements, [id](const auto& e) { return e->id == id; }) > 0) scheduleWriteOfElements(*file);
    }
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
        file->elements.reset();
        file->textStale = false;
        file->path.clear();
        ++file->changes; // an encoding under way belongs to the test before
    }
    s.delay = kWriteDelay;
    s.writes = 0;
}

} // namespace zarn
