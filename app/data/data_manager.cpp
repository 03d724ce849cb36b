#include "data/data_manager.h"

#include "core/event_log.h"
#include "core/on_pool.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/menu_store.h"
#include "data/order_cache_store.h"
#include "data/order_identity.h"
#include "model/json_lists.h"
#include "model/order_merge.h"
#include "model/order_save_guard.h"
#include "model/revision_store.h"
#include "platform/app_support_dir.h"
#include "platform/errors.h"
#include "platform/uuid.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include <map>
#include <string_view>

namespace zarn {

namespace {

// The queue's orders as the screens ask for them. The tables screen asks on every refresh and every
// tap on a card, and decoding a few hundred queued orders takes longer than a frame: the list is
// decoded again only after the queue changed.
struct DecodedQueue
{
    QList<OrderDetails> orders;
    QList<std::pair<QString, QString>> unreadable; // key and error of each element that is not an order
};

// The stored queue read into memory. A long outage's queue takes longer than a frame to parse and
// decode, so the start reads it on a pool thread while the first screens come up.
struct QueueRead
{
    Json array = Json::array();
    std::optional<DecodedQueue> decoded;
    QString error; // empty when the text was read
    QString text;  // kept only when it could not be read, to set it aside
};

// The offline queue as it stands. Its stored text is the only copy of orders the server never saw,
// so whatever adds or changes an entry is stored at once. Taking out an entry the server confirmed is
// stored with the next write, at the end of the resend or kQueueStoreDelay later: should the process
// die first, the entry is only sent again under its stored mutation id, and the server answers a
// write it has already applied with the order it made then. Storing the whole queue after every
// confirmation made a long replay grow with the square of its length.
struct QueueCopy
{
    quint64 revision = 0; // of the stored value this copy was read from or last stored
    Json array = Json::array();
    bool loaded = false;
    bool storeDue = false;
    std::optional<DecodedQueue> decoded; // dropped with every change of the array, a fresh read included
    std::unique_ptr<QTimer> timer;
    // The stored text being read on a pool thread since the start, and the revision it was read at.
    std::optional<QFuture<QueueRead>> reading;
    quint64 readingRevision = 0;
};

// Storing the queue rewrites the whole preference file, so a long resend stores it every two
// seconds and once at its end, not after every order.
constexpr std::chrono::milliseconds kQueueStoreDelay{2000};

struct ProcessState
{
    QueueCopy queue;
    bool sending = false;
    QSet<QString> validationRejected;
    // Queue elements that cannot be read, by their text: reported once per run of the program.
    QSet<QString> setAside;
    std::map<qint64, std::shared_ptr<SharedDetailFetch>> inFlight;
    // Identity keys of the orders whose create or update waits for the server's answer.
    QHash<QString, int> writesInFlight;
    // Order list requests, counted as they start; an answer is stored only when no later request's
    // answer was stored before it.
    quint64 listRequests = 0;
    quint64 listStored = 0;
};

ProcessState& process()
{
    static ProcessState s;
    return s;
}

template <typename T> QList<T> parseList(const QString& text)
{
    const Json array = parseJson(text.isEmpty() ? QStringLiteral("[]") : text);
    if (!array.is_array()) throw JsonFormatError(QStringLiteral("expected a JSON array"));
    QList<T> out;
    out.reserve(static_cast<qsizetype>(array.size()));
    for (const Json& element : array)
        out.append(T::fromJson(element));
    return out;
}

template <typename T> QString dumpList(const QList<T>& items)
{
    return dumpJson(json_lists::writeList(items));
}

// Reads that store the answer under a preference key and answer the stored copy when the server fails.
template <typename T> QList<T> storedList(const QString& key)
{
    return parseList<T>(Prefs::getString(key));
}

// The queue and the order-details cache are rewritten on every send; filtering them as JSON spares
// decoding and re-encoding every other order each time.
Json parseArray(const QString& text)
{
    Json array = parseJson(text.isEmpty() ? QStringLiteral("[]") : text);
    if (!array.is_array()) throw JsonFormatError(QStringLiteral("expected a JSON array"));
    return array;
}

// Identifiers read leniently: an element that cannot be read as an order keeps its identity when
// its identifiers are texts, and one that cannot be read must never stop the others being found.
std::optional<QString> textAt(const Json& element, const char* key)
{
    if (!element.is_object()) return std::nullopt;
    const auto it = element.find(key);
    if (it == element.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The stored documents spell their fields in one order, so a field is first looked for where the
// previous element had it: walking a list of hundreds of orders then costs one comparison per
// element instead of a search through each one's forty fields.
class FieldCursor
{
public:
    explicit FieldCursor(std::string_view key) : key_(key) {}

    const std::string* textIn(const Json& element)
    {
        const auto& fields = element.get_ref<const Json::object_t&>();
        if (hint_ < fields.size()) {
            const auto& field = *(fields.begin() + static_cast<std::ptrdiff_t>(hint_));
            if (field.first == key_) return textOf(field.second);
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto& field = *(fields.begin() + static_cast<std::ptrdiff_t>(i));
            if (field.first == key_) {
                hint_ = i;
                return textOf(field.second);
            }
        }
        return nullptr;
    }

private:
    static const std::string* textOf(const Json& value)
    {
        return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
    }

    std::string_view key_;
    std::size_t hint_ = 0;
};

// Finds one order's elements in a list; keep one for a whole walk.
class IdentityMatcher
{
public:
    explicit IdentityMatcher(Identity identity) : identity_(std::move(identity)) {}

    bool operator()(const Json& element)
    {
        if (!element.is_object()) return false;
        const std::string* guidClient = guidClient_.textIn(element);
        const std::string* guid = guid_.textIn(element);
        return isSameOrder(identity_, guidClient ? *guidClient : std::string_view(), guid ? *guid : std::string_view());
    }

private:
    Identity identity_;
    FieldCursor guidClient_{"guidClient"};
    FieldCursor guid_{"guid"};
};

// Answers whether anything was removed.
bool eraseIdentity(Json& array, const Identity& identity)
{
    auto& elements = array.get_ref<Json::array_t&>();
    IdentityMatcher matches(identity);
    const auto kept = std::remove_if(elements.begin(), elements.end(), std::ref(matches));
    const bool removed = kept != elements.end();
    elements.erase(kept, elements.end());
    return removed;
}

QString keyOf(const std::optional<QString>& guidClient, const QString& guid)
{
    if (guidClient && !guidClient->isEmpty()) return *guidClient;
    return guid;
}

QString elementKey(const Json& element)
{
    return keyOf(textAt(element, "guidClient"), textAt(element, "guid").value_or(QString()));
}

void stopQueueTimer(QueueCopy& q)
{
    if (q.timer) q.timer->stop();
}

void setAsideUnreadableQueue(const QString& text, const QString& error)
{
    const QString path = platform::applicationSupportFile(
        QStringLiteral("unsent_queue_unreadable_%1.txt").arg(QDateTime::currentMSecsSinceEpoch()));
    QSaveFile file(path);
    const bool kept = file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
    log(QStringLiteral("unsent queue unreadable (%1 bytes, %2), %3 %4")
            .arg(text.size())
            .arg(error, kept ? QStringLiteral("set aside in") : QStringLiteral("could not be set aside in"),
                 path));
}

struct ReadElement
{
    std::optional<OrderDetails> order;
    QString error;
};

ReadElement readElement(const Json& element)
{
    try {
        return {OrderDetails::fromJson(element), QString()};
    } catch (const std::exception& e) {
        return {std::nullopt, errorText(e)};
    }
}

DecodedQueue decodeQueue(const Json& array)
{
    DecodedQueue decoded;
    for (const Json& element : array) {
        ReadElement read = readElement(element);
        if (read.order) {
            decoded.orders.append(std::move(*read.order));
        } else {
            decoded.unreadable.append({elementKey(element), read.error});
        }
    }
    return decoded;
}

// Touches nothing but its arguments: it runs on a pool thread at start.
QueueRead readQueue(QString text, bool decode)
{
    QueueRead read;
    try {
        read.array = parseArray(text);
    } catch (const std::exception& error) {
        read.error = errorText(error);
        read.text = std::move(text);
        return read;
    }
    if (decode) read.decoded = decodeQueue(read.array);
    return read;
}

// The read started at start, when it read what is stored now; waits for the rest of it.
std::optional<QueueRead> takeQueueRead(quint64 revision)
{
    auto& q = process().queue;
    if (!q.reading) return std::nullopt;
    QFuture<QueueRead> reading = std::move(*q.reading);
    q.reading.reset();
    // Written since the read began: the stored text is newer than what was read.
    if (q.readingRevision != revision) return std::nullopt;
    return reading.takeResult();
}

// The queue as it stands. The stored text is read again whenever the key may have been written by
// other means (first use, sign-out, a test): it is then the truth.
const Json& queue()
{
    auto& q = process().queue;
    const quint64 revision = Prefs::revision(PrefKeys::unsentOrderDetailsList);
    if (q.loaded && q.revision == revision) return q.array;
    std::optional<QueueRead> read = takeQueueRead(revision);
    if (!read) read = readQueue(Prefs::getString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]")), false);
    if (!read->error.isEmpty()) {
        // Orders the server never saw may be in there: the text is kept for a person to read, and
        // the queue starts empty, or nothing could ever be queued or resent again.
        setAsideUnreadableQueue(read->text, read->error);
        read->array = Json::array();
        read->decoded.reset();
    }
    q.array = std::move(read->array);
    q.revision = revision;
    q.loaded = true;
    q.decoded = std::move(read->decoded);
    q.storeDue = false;
    stopQueueTimer(q);
    return q.array;
}

// The queue, to change it: whatever the caller does, the decoded list is made again next time.
Json& queueForChange()
{
    queue();
    auto& q = process().queue;
    q.decoded.reset();
    return q.array;
}

void storeQueueNow()
{
    auto& q = process().queue;
    const QString text = dumpJson(q.array);
    Prefs::saveString(PrefKeys::unsentOrderDetailsList, text);
    // The queue is the only copy of an order the server never saw: it goes to disk now, not later.
    Prefs::sync();
    q.revision = Prefs::revision(PrefKeys::unsentOrderDetailsList);
    q.storeDue = false;
    stopQueueTimer(q);
}

// Within kQueueStoreDelay of the first change, however many follow.
void storeQueueLater()
{
    auto& q = process().queue;
    q.storeDue = true;
    if (!q.timer) {
        q.timer = std::make_unique<QTimer>();
        q.timer->setSingleShot(true);
        QObject::connect(q.timer.get(), &QTimer::timeout, [] { DataManager::flushUnsentQueue(); });
    }
    if (!q.timer->isActive()) q.timer->start(kQueueStoreDelay);
}

// The queue holds at most one element per order. The element stays valid until the queue changes.
const Json* findQueued(const Json& queue, const Identity& identity)
{
    IdentityMatcher matches(identity);
    for (const Json& element : queue) {
        if (matches(element)) return &element;
    }
    return nullptr;
}

const Json* findQueued(const Json& queue, const std::optional<QString>& guidClient, const QString& guid)
{
    return findQueued(queue, identityOf(guidClient, guid));
}

// A copy, for comparing after an await.
std::optional<Json> queuedElement(const Json& queue, const std::optional<QString>& guidClient, const QString& guid)
{
    const Json* element = findQueued(queue, guidClient, guid);
    if (!element) return std::nullopt;
    return *element;
}

// Whether a stored element is this very document: the same pending mutation id and the same content.
bool isSameDocument(const Json& element, const OrderDetails& document)
{
    const Json written = document.toJson();
    if (element == written) return true;
    // Stored by another version, the same order may be spelt differently.
    const ReadElement read = readElement(element);
    return read.order && read.order->toJson() == written;
}

const QString unreadableReason = QStringLiteral("Не вдалося прочитати збережене замовлення");

} // namespace

// ---------------------------------------------------------------- reads

QCoro::Task<QList<Order>> DataManager::getOrders(bool useLocalData)
{
    if (!useLocalData) {
        try {
            ApiWrapper api;
            const quint64 request = ++process().listRequests;
            auto task = api.getOrders();
            const QList<Order> orders = co_await task;
            // A slow answer that lands after a later one is older than the list stored: it must not
            // take its place.
            if (request < process().listStored) {
                log(QStringLiteral("orders: ответ %1 старше сохранённого %2 — кэш не перезаписан")
                        .arg(request)
                        .arg(process().listStored));
                co_return orders;
            }
            process().listStored = request;
            auto save = OrderCacheStore::saveOrderList(orders);
            const qsizetype saved = co_await save;
            if (saved >= 0) log(QStringLiteral("orders save %1 orders, %2 chars").arg(orders.size()).arg(saved));
            co_return orders;
        } catch (const std::exception& e) {
            log(QStringLiteral("orders err %1").arg(errorText(e)));
        }
    }
    const QString text = OrderCacheStore::orders();
    log(QStringLiteral("orders load %1 chars").arg(text.size()));
    auto decode = onPool([text] { return parseList<Order>(text); });
    co_return co_await decode;
}

QCoro::Task<QList<OrderDetails>> DataManager::getOrderDetailsList(bool useLocalData)
{
    if (!useLocalData) {
        try {
            ApiWrapper api;
            auto task = api.getOrderDetailsList();
            const QList<OrderDetails> list = co_await task;
            auto save = OrderCacheStore::saveOrderDetailsList(list);
            co_await save;
            log(QStringLiteral("get_list_item5_size %1").arg(list.size()));
            co_return list;
        } catch (const std::exception& e) {
            log(QStringLiteral("get_list_item5_err %1\n").arg(errorText(e)));
        }
    }
    auto read = OrderCacheStore::orderDetailsLater();
    const QString text = co_await read;
    auto decode = onPool([text] { return parseList<OrderDetails>(text); });
    co_return co_await decode;
}

QCoro::Task<QList<OrderTable>> DataManager::getTables(bool useLocalData)
{
    if (!useLocalData) {
        try {
            ApiWrapper api;
            auto task = api.getTables();
            const QList<OrderTable> list = co_await task;
            Prefs::saveString(PrefKeys::tables, dumpList(list));
            co_return list;
        } catch (const std::exception& e) {
            log(QStringLiteral("get tables error %1").arg(errorText(e)));
        }
    }
    co_return storedList<OrderTable>(PrefKeys::tables);
}

QCoro::Task<QList<OrderCategory>> DataManager::getOrderCategories()
{
    try {
        ApiWrapper api;
        auto task = api.getOrderCategories();
        const QList<OrderCategory> list = co_await task;
        Prefs::saveString(PrefKeys::orderCategories, dumpList(list));
        co_return list;
    } catch (const std::exception& e) {
        log(QStringLiteral("get order categories error %1").arg(errorText(e)));
    }
    co_return storedList<OrderCategory>(PrefKeys::orderCategories);
}

QCoro::Task<QList<GuestCategory>> DataManager::getGuestCategories()
{
    try {
        ApiWrapper api;
        auto task = api.getGuestCategories();
        const QList<GuestCategory> list = co_await task;
        Prefs::saveString(PrefKeys::guestCategories, dumpList(list));
        co_return list;
    } catch (const std::exception& e) {
        log(QStringLiteral("get guest categories error %1").arg(errorText(e)));
    }
    co_return storedList<GuestCategory>(PrefKeys::guestCategories);
}

QCoro::Task<QList<SourceOfAppeal>> DataManager::getSourceOfAppeal(bool useLocalData)
{
    if (!useLocalData) {
        try {
            ApiWrapper api;
            auto task = api.getSourceOfAppeal();
            const QList<SourceOfAppeal> list = co_await task;
            const QString text = dumpList(list);
            Prefs::saveString(PrefKeys::sourceOfAppeal, text);
            log(QStringLiteral("dm_get_source_of_appeal_response %1").arg(logExcerpt(text)));
            co_return list;
        } catch (const std::exception& e) {
            log(QStringLiteral("dm_get_source_of_appeal_error %1\n").arg(errorText(e)));
        }
    }
    co_return storedList<SourceOfAppeal>(PrefKeys::sourceOfAppeal);
}

QCoro::Task<Employee> DataManager::getCurrentEmployee()
{
    try {
        ApiWrapper api;
        auto task = api.getCurrentEmployee();
        const Employee employee = co_await task;
        Prefs::saveString(PrefKeys::employee, dumpJson(employee.toJson()));
        co_return employee;
    } catch (const std::exception& e) {
        log(QStringLiteral("get employee error %1").arg(errorText(e)));
    }
    const QString text = Prefs::getString(PrefKeys::employee);
    log(QStringLiteral("get employee local %1").arg(logExcerpt(text)));
    if (text.isEmpty()) throw ZarnError(QStringLiteral("no stored employee"));
    co_return Employee::fromJson(parseJson(text));
}

QCoro::Task<QString> DataManager::getSettings()
{
    std::exception_ptr first;
    try {
        ApiWrapper api;
        auto task = api.getSettings();
        const QString text = co_await task;
        Prefs::saveString(PrefKeys::settings, text);
        co_return text;
    } catch (...) {
        first = std::current_exception();
    }
    const QString stored = Prefs::getString(PrefKeys::settings);
    if (stored.isEmpty()) std::rethrow_exception(first);
    co_return stored;
}

QCoro::Task<QString> DataManager::loadSettingsText()
{
    DataManager dm;
    auto task = dm.getSettings();
    const QString text = co_await task;
    co_return text;
}

QCoro::Task<QString> DataManager::getMenu()
{
    std::exception_ptr first;
    try {
        ApiWrapper api;
        auto task = api.getMenu();
        const QString text = co_await task;
        auto save = MenuStore::save(text);
        co_await save;
        co_return text;
    } catch (...) {
        first = std::current_exception();
    }
    auto read = MenuStore::read();
    const QString stored = co_await read;
    if (stored.isEmpty()) std::rethrow_exception(first);
    co_return stored;
}

std::optional<QDateTime> DataManager::parseCashDate(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    t.replace(QLatin1Char(' '), QLatin1Char('T'));
    for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime dt = QDateTime::fromString(t, format);
        if (dt.isValid()) return dt;
    }
    const QDate date = QDate::fromString(t.left(10), Qt::ISODate);
    if (date.isValid()) return date.startOfDay();
    return std::nullopt;
}

QCoro::Task<CashDateAndConnection> DataManager::getCashDateAndConnection()
{
    try {
        ApiWrapper api;
        auto task = api.getCashDate();
        const QString text = co_await task;
        Prefs::saveString(PrefKeys::cashDate, text);
        co_return CashDateAndConnection{true, parseCashDate(text).value_or(QDateTime::fromMSecsSinceEpoch(0))};
    } catch (const std::exception& e) {
        log(QStringLiteral("getCashDateAndConnection error %1").arg(errorText(e)));
    }
    const auto stored = parseCashDate(Prefs::getString(PrefKeys::cashDate));
    co_return CashDateAndConnection{false, stored.value_or(QDateTime::fromMSecsSinceEpoch(0))};
}

QList<WhiteBlackListItem> DataManager::getWhiteList()
{
    return storedList<WhiteBlackListItem>(PrefKeys::whiteList);
}

QList<WhiteBlackListItem> DataManager::getBlackList()
{
    return storedList<WhiteBlackListItem>(PrefKeys::blackList);
}

QCoro::Task<QList<WhiteBlackListItem>> DataManager::refreshWhiteList()
{
    ApiWrapper api;
    auto task = api.getWhiteList();
    const QList<WhiteBlackListItem> list = co_await task;
    auto write = Prefs::setStringAsync(PrefKeys::whiteList, dumpList(list));
    co_await write;
    co_return list;
}

QCoro::Task<QList<WhiteBlackListItem>> DataManager::refreshBlackList()
{
    ApiWrapper api;
    auto task = api.getBlackList();
    const QList<WhiteBlackListItem> list = co_await task;
    auto write = Prefs::setStringAsync(PrefKeys::blackList, dumpList(list));
    co_await write;
    co_return list;
}

// ---------------------------------------------------------------- order detail fetch

QCoro::Task<> DataManager::runDetailFetch(std::shared_ptr<SharedDetailFetch> fetch, qint64 id)
{
    try {
        ApiWrapper api;
        auto task = api.getOrderDetails(id);
        OrderDetails details = co_await task;
        fetch->result = std::move(details);
    } catch (const std::exception& e) {
        log(QStringLiteral("erer %1").arg(errorText(e)));
        fetch->error = std::current_exception();
    } catch (...) {
        fetch->error = std::current_exception();
    }
    fetch->done = true;
    auto& inFlight = process().inFlight;
    const auto it = inFlight.find(id);
    if (it != inFlight.end() && it->second == fetch) inFlight.erase(it);
    Q_EMIT fetch->finished();
}

QCoro::Task<OrderDetails> DataManager::getOrderDetails(qint64 id)
{
    auto& inFlight = process().inFlight;
    std::shared_ptr<SharedDetailFetch> fetch;
    const std::optional<qint64> known = RevisionStore::instance().appliedRevision(id);
    const auto it = inFlight.find(id);
    if (it != inFlight.end() && it->second->knownRevision == known) {
        fetch = it->second;
    } else {
        // A change was heard of since the request in flight left: its answer may predate it.
        fetch = std::make_shared<SharedDetailFetch>();
        fetch->knownRevision = known;
        inFlight[id] = fetch;
        spawn(runDetailFetch(fetch, id), QStringLiteral("order/byId/%1").arg(id));
    }
    if (!fetch->done) {
        auto finished = qCoro(fetch.get(), &SharedDetailFetch::finished);
        co_await finished;
    }
    if (fetch->error) std::rethrow_exception(fetch->error);
    // QCoro moves from what co_return names, so every waiter gets its own copy.
    OrderDetails copy = *fetch->result;
    co_return copy;
}

// ---------------------------------------------------------------- order writes

QCoro::Task<OrderDetails> DataManager::refetchAfterMutation(OrderDetails returned)
{
    if (returned.id <= 0) co_return returned;
    try {
        ApiWrapper api;
        auto task = api.getOrderDetails(returned.id);
        OrderDetails fresh = co_await task;
        co_return fresh;
    } catch (const std::exception& e) {
        log(QStringLiteral("post-mutation GET order/%1 failed: %2\n").arg(returned.id).arg(errorText(e)));
    }
    co_return returned;
}

QCoro::Task<std::optional<OrderDetails>> DataManager::writeOrder(bool create, OrderDetails details,
                                                                 WriteOptions options, bool resend, bool* unanswered)
{
    if (unanswered) *unanswered = false;
    if (isEmptyOrder(details)) throw EmptyOrderSaveException();
    QString mutationId = options.mutationId;
    if (mutationId.isEmpty() && details.pendingMutationId && !details.pendingMutationId->isEmpty()) {
        mutationId = *details.pendingMutationId;
    }
    if (mutationId.isEmpty()) mutationId = platform::newUuid();
    details.pendingMutationId = mutationId;
    // What the queue holds for this order as the write begins: the document sent now supersedes
    // it. A version queued while the request is out is newer and must stay for the next resend.
    std::optional<Json> queuedBefore;
    try {
        queuedBefore = queuedElement(queue(), details.guidClient, details.guid);
    } catch (const std::exception& e) {
        log(QStringLiteral("dm: очередь не читается: %1").arg(errorText(e)));
    }

    // Seen by a deletion of the order, which must wait for the answer: a create on its way may yet
    // make the order on the server.
    const QString writeKey = details.identityKey();
    ++process().writesInFlight[writeKey];
    auto landed = qScopeGuard([writeKey] {
        auto& writes = process().writesInFlight;
        if (--writes[writeKey] <= 0) writes.remove(writeKey);
    });
    bool noAnswer = false;
    try {
        ApiWrapper api;
        OrderDetails returned;
        if (create) {
            log(QStringLiteral("dm create order %1, %2 dishes").arg(details.identityKey()).arg(details.dishes.size()));
            auto task = api.createOrder(details, mutationId);
            returned = co_await task;
        } else {
            auto task = api.updateOrder(details, mutationId);
            returned = co_await task;
        }
        auto refetch = refetchAfterMutation(std::move(returned));
        OrderDetails result = co_await refetch;
        result.pendingMutationId.reset();
        addToOrderDetailsLocalList(result);
        removeQueuedIfStill(details, queuedBefore);
        co_return result;
    } catch (const VersionConflictException&) {
        // A resent create of an order the server already made (its first answer was lost) is
        // refused like an update: the resend merges it, it must not wait in the queue forever.
        if (!create || resend) throw;
    } catch (const ApiValidationException&) {
        throw;
    } catch (const AvailabilityConflictException&) {
        throw;
    } catch (const TransportException&) {
        noAnswer = true;
    } catch (const std::exception&) {
    }
    landed.dismiss();
    {
        auto& writes = process().writesInFlight;
        if (--writes[writeKey] <= 0) writes.remove(writeKey);
    }
    if (unanswered) *unanswered = noAnswer;
    if (!create) {
        log(QStringLiteral("try to update %1 (id %2), %3 dishes")
                .arg(details.identityKey())
                .arg(details.id)
                .arg(details.dishes.size()));
    }
    if (options.networkOnly) co_return std::nullopt;
    if (resend) {
        // The resend took this element from the queue; a newer one queued meanwhile stays as it is.
        replaceQueuedIfStill(details, details);
    } else {
        addToUnsentOrderDetailsList(details);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<OrderDetails>> DataManager::createOrder(OrderDetails details, WriteOptions options)
{
    auto task = writeOrder(true, std::move(details), std::move(options));
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::optional<OrderDetails>> DataManager::updateOrder(OrderDetails details, WriteOptions options)
{
    auto task = writeOrder(false, std::move(details), std::move(options));
    auto result = co_await task;
    co_return result;
}

// ---------------------------------------------------------------- offline queue

QList<OrderDetails> DataManager::getUnsentOrdersDetailsList()
{
    const Json& stored = queue();
    log(QStringLiteral("get unsent od list %1").arg(stored.size()));
    auto& q = process().queue;
    if (!q.decoded) q.decoded = decodeQueue(stored);
    for (const auto& [key, error] : std::as_const(q.decoded->unreadable))
        log(QStringLiteral("get unsent od list: нечитаемый элемент %1 пропущен: %2").arg(key, error));
    return q.decoded->orders;
}

void DataManager::addToUnsentOrderDetailsList(const OrderDetails& details)
{
    if (isEmptyOrder(details)) {
        log(QStringLiteral("addToUnsentOrderDetailsList: порожнє замовлення — пропуск"));
        return;
    }
    Json& list = queueForChange();
    eraseIdentity(list, identityOf(details.guidClient, details.guid));
    list.push_back(details.toJson());
    storeQueueNow();
}

void DataManager::removeUnsentOrderDetails(const OrderDetails& details)
{
    if (eraseIdentity(queueForChange(), identityOf(details.guidClient, details.guid))) storeQueueNow();
    dropRejectReason(details.identityKey());
}

bool DataManager::replaceQueuedIfStill(const OrderDetails& expected, const OrderDetails& replacement)
{
    Json& list = queueForChange();
    const Json* current = findQueued(list, expected.guidClient, expected.guid);
    if (!current || !isSameDocument(*current, expected)) return false;
    Json element = replacement.toJson();
    const bool changed = element != *current;
    // In place: the resend keeps the queue's order, even when it stops half way.
    auto& elements = list.get_ref<Json::array_t&>();
    const auto at = std::find_if(elements.begin(), elements.end(), [current](const Json& e) { return &e == current; });
    *at = std::move(element);
    if (changed) storeQueueNow();
    return true;
}

void DataManager::removeQueuedIfStill(const OrderDetails& sent, const std::optional<Json>& queuedBefore)
{
    Json& list = queueForChange();
    const Json* current = findQueued(list, sent.guidClient, sent.guid);
    const bool unchanged = current && queuedBefore && *current == *queuedBefore;
    if (current && !unchanged && !isSameDocument(*current, sent)) {
        log(QStringLiteral("dm: новая версия заказа %1 поставлена в очередь во время отправки — остаётся в очереди")
                .arg(sent.identityKey()));
        return;
    }
    if (current) {
        eraseIdentity(list, identityOf(sent.guidClient, sent.guid));
        storeQueueLater();
    }
    dropRejectReason(sent.identityKey());
}

void DataManager::startReadingQueue()
{
    auto& q = process().queue;
    const quint64 revision = Prefs::revision(PrefKeys::unsentOrderDetailsList);
    if ((q.loaded && q.revision == revision) || q.reading) return;
    q.reading = QtConcurrent::run(readQueue, Prefs::getString(PrefKeys::unsentOrderDetailsList, QStringLiteral("[]")), true);
    q.readingRevision = revision;
}

void DataManager::flushUnsentQueue()
{
    auto& q = process().queue;
    if (!q.storeDue) return;
    if (q.revision != Prefs::revision(PrefKeys::unsentOrderDetailsList)) {
        // The stored text was written by other means since this copy was read: it is the newer
        // one. This copy only lacks confirmed removals, which the server answers again without
        // a second order, so it is dropped rather than written over that text.
        q.storeDue = false;
        q.loaded = false;
        stopQueueTimer(q);
        return;
    }
    storeQueueNow();
}

void DataManager::dropRejectReason(const QString& key)
{
    if (key.isEmpty()) return;
    QHash<QString, QString> reasons = getUnsentRejectReasonsMap();
    if (reasons.remove(key) > 0) saveRejectReasons(reasons);
}

void DataManager::removeLocalUnsentOrder(const QString& guid, const std::optional<QString>& guidClient)
{
    // Works on the stored elements, so one that cannot be read as an order can still be deleted.
    // The waiter deleted it: stored at once, or a crash would send it after all.
    const Identity identity = identityOf(guidClient, guid);
    if (eraseIdentity(queueForChange(), identity)) storeQueueNow();
    dropRejectReason(keyOf(guidClient, guid));
    removeSetAside(guid, guidClient);
    try {
        OrderCacheStore::removeOrderDetails(identity);
    } catch (const std::exception& e) {
        log(QStringLiteral("removeLocalUnsentOrder cache error %1").arg(errorText(e)));
    }
}

QHash<QString, QString> DataManager::getUnsentRejectReasonsMap()
{
    QHash<QString, QString> out;
    const QString text = Prefs::getString(PrefKeys::unsentRejectReasons, QStringLiteral("{}"));
    try {
        const Json object = parseJson(text.isEmpty() ? QStringLiteral("{}") : text);
        if (!object.is_object()) throw JsonFormatError(QStringLiteral("expected a JSON object"));
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            out.insert(key, it.value().is_string() ? QString::fromStdString(it.value().get<std::string>())
                                                   : QString::fromStdString(it.value().dump()));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("getUnsentRejectReasonsMap parse err %1").arg(errorText(e)));
        out.clear();
    }
    return out;
}

void DataManager::saveRejectReasons(const QHash<QString, QString>& reasons)
{
    Json object = Json::object();
    QStringList keys = reasons.keys();
    keys.sort();
    for (const QString& key : keys)
        object[key.toStdString()] = reasons.value(key).toStdString();
    Prefs::saveString(PrefKeys::unsentRejectReasons, dumpJson(object));
    Prefs::sync();
}

std::optional<QString> DataManager::getUnsentRejectReason(const QString& guid, const std::optional<QString>& guidClient)
{
    const QString key = keyOf(guidClient, guid);
    if (key.isEmpty()) return std::nullopt;
    const QHash<QString, QString> reasons = getUnsentRejectReasonsMap();
    const auto it = reasons.constFind(key);
    if (it == reasons.constEnd()) return std::nullopt;
    return *it;
}

bool DataManager::isDataSent()
{
    // An element set aside because it cannot be read is still an order that never reached the server.
    bool queueEmpty = false;
    try {
        queueEmpty = queue().empty();
    } catch (const std::exception&) {
        queueEmpty = false; // an unreadable queue still holds something
    }
    return queueEmpty && ApiWrapper::getScheduledRequestList().isEmpty();
}

bool DataManager::isSending()
{
    return process().sending;
}

bool DataManager::hasWorkToSend()
{
    if (!ApiWrapper::getScheduledRequestList().isEmpty()) return true;
    try {
        const auto& refused = process().validationRejected;
        for (const Json& element : queue()) {
            const QString key = elementKey(element);
            if (key.isEmpty() || !refused.contains(key)) return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

int DataManager::unsentCount()
{
    try {
        return static_cast<int>(queue().size());
    } catch (const std::exception&) {
        return 0;
    }
}

bool DataManager::isWriteInFlight(const QString& guid, const std::optional<QString>& guidClient)
{
    const QString key = keyOf(guidClient, guid);
    return !key.isEmpty() && process().writesInFlight.value(key) > 0;
}

bool DataManager::isQueuedStill(const OrderDetails& document)
{
    try {
        const Json* current = findQueued(queue(), document.guidClient, document.guid);
        return current && isSameDocument(*current, document);
    } catch (const std::exception& e) {
        log(QStringLiteral("dm: очередь не читается: %1").arg(errorText(e)));
        return false;
    }
}

// ---------------------------------------------------------------- offline edits set aside

namespace {

QString kindName(SetAsideKind kind)
{
    return kind == SetAsideKind::closed ? QStringLiteral("closed") : QStringLiteral("deleted");
}

Json storedSetAside()
{
    const QString text = Prefs::getString(PrefKeys::setAsideOrderEdits, QStringLiteral("[]"));
    try {
        return parseArray(text);
    } catch (const std::exception& e) {
        // The waiter's dishes may be in there: kept for a person to read, never written over.
        setAsideUnreadableQueue(text, errorText(e));
        Prefs::saveString(PrefKeys::setAsideOrderEdits, QStringLiteral("[]"));
        return Json::array();
    }
}

void storeSetAside(const Json& array)
{
    Prefs::saveString(PrefKeys::setAsideOrderEdits, dumpJson(array));
    Prefs::sync();
}

} // namespace

QString DataManager::setAsideReason(SetAsideKind kind)
{
    return kind == SetAsideKind::closed
               ? QStringLiteral("Замовлення вже оплачено на касі. Зміни з цього термінала на сервер не потрапили.")
               : QStringLiteral("Замовлення видалено на сервері. Зміни з цього термінала на сервер не потрапили.");
}

QString DataManager::setAsideLabel(SetAsideKind kind)
{
    return kind == SetAsideKind::closed ? QStringLiteral("оплачено · зміни не надіслано")
                                        : QStringLiteral("видалено · зміни не надіслано");
}

QList<SetAsideOrder> DataManager::setAsideOrders()
{
    QList<SetAsideOrder> out;
    for (const Json& element : storedSetAside()) {
        try {
            SetAsideOrder entry;
            entry.order = OrderDetails::fromJson(json::requiredObject(element, "set aside edit").at("order"));
            entry.kind = json::optionalString(element, "kind", QString()) == QLatin1String("deleted")
                             ? SetAsideKind::deleted
                             : SetAsideKind::closed;
            entry.reason = setAsideReason(entry.kind);
            entry.label = setAsideLabel(entry.kind);
            out.append(std::move(entry));
        } catch (const std::exception& e) {
            log(QStringLiteral("set aside edit unreadable: %1").arg(errorText(e)));
        }
    }
    return out;
}

namespace {

// The set-aside elements hold the order under "order".
bool eraseSetAside(Json& array, const Identity& identity)
{
    auto& elements = array.get_ref<Json::array_t&>();
    IdentityMatcher matches(identity);
    const auto kept = std::remove_if(elements.begin(), elements.end(), [&matches](const Json& element) {
        return element.is_object() && element.contains("order") && matches(element["order"]);
    });
    const bool removed = kept != elements.end();
    elements.erase(kept, elements.end());
    return removed;
}

} // namespace

void DataManager::setAsideOrder(const OrderDetails& edit, SetAsideKind kind)
{
    Json array = storedSetAside();
    eraseSetAside(array, identityOf(edit.guidClient, edit.guid));
    array.push_back(Json{{"kind", kindName(kind).toStdString()},
                         {"setAsideAt", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()},
                         {"order", edit.toJson()}});
    // Stored before the queue lets it go: a crash in between leaves it in both, never in neither.
    storeSetAside(array);
    log(QStringLiteral("set aside %1 (%2), %3 dishes").arg(edit.identityKey(), kindName(kind)).arg(edit.dishes.size()));
    removeUnsentOrderDetails(edit);
}

void DataManager::removeSetAside(const QString& guid, const std::optional<QString>& guidClient)
{
    Json array = storedSetAside();
    if (eraseSetAside(array, identityOf(guidClient, guid))) storeSetAside(array);
}

QCoro::Task<std::optional<Order>> DataManager::findOnServer(QString guid, std::optional<QString> guidClient)
{
    ApiWrapper api;
    auto task = api.getOrders();
    const QList<Order> orders = co_await task;
    for (const Order& o : orders) {
        if (sameOrderIdentity(guidClient, std::optional<QString>(guid), o.guidClient, o.guid)) co_return o;
    }
    co_return std::nullopt;
}

void DataManager::reject(const QString& key, const QString& reason)
{
    process().validationRejected.insert(key);
    QHash<QString, QString> reasons = getUnsentRejectReasonsMap();
    reasons.insert(key, reason);
    saveRejectReasons(reasons);
}

QString DataManager::availabilityRejectMessage(const AvailabilityConflictException& e)
{
    if (e.isStopListed()) return QStringLiteral("Страва потрапила до стоп-листа");
    QString available;
    // Whole numbers print without a fraction, as long as they are whole numbers an integer can hold.
    if (std::isfinite(e.available) && e.available == std::floor(e.available) &&
        std::fabs(e.available) < 9007199254740992.0) {
        available = QString::number(static_cast<qint64>(e.available));
    } else {
        available = QString::number(e.available, 'f', 3);
        static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
        const auto match = trailing.match(available);
        if (match.hasMatch()) available.remove(match.capturedStart(), match.capturedLength());
    }
    return QStringLiteral("Недостатньо залишку. Доступно: %1").arg(available);
}

QCoro::Task<bool> DataManager::sendUnsentData()
{
    auto& s = process();
    if (s.sending) {
        log(QStringLiteral("sendUnsentData: отправка уже идёт — пропуск"));
        co_return false;
    }
    s.sending = true;
    try {
        auto orders = sendUnsentOrdersDetails();
        const bool ordersSent = co_await orders;
        ApiWrapper api;
        auto scheduled = api.sendAllScheduledRequests();
        const bool scheduledSent = co_await scheduled;
        process().sending = false;
        co_return ordersSent&& scheduledSent;
    } catch (...) {
        process().sending = false;
        throw;
    }
}

QCoro::Task<bool> DataManager::sendUnsentOrdersDetails()
{
    // The walk covers the entries queued as it begins. It notes which orders they are, not their
    // documents: a deep copy of a long outage's queue held the UI thread for two frames and more, and
    // each entry is sent as it stands when its turn comes anyway.
    struct Entry
    {
        Identity identity;
        std::optional<Json> unfindable; // an element without identifiers cannot be looked up again
    };
    std::vector<Entry> walk;
    {
        const Json& stored = queue();
        log(QStringLiteral("get unsent od list %1").arg(stored.size()));
        walk.reserve(stored.size());
        for (const Json& element : stored) {
            Identity identity = identityOf(textAt(element, "guidClient"), textAt(element, "guid"));
            if (identity.guidClient.empty() && identity.guid.empty()) {
                walk.push_back({std::move(identity), element});
            } else {
                walk.push_back({std::move(identity), std::nullopt});
            }
        }
    }
    bool allSent = true;
    try {
        for (const Entry& entry : walk) {
            // The queue may have moved on since the walk began: the waiter saved a newer version (that
            // one is sent), or the order left the queue (nothing to do). Nothing waits between here
            // and the send, so the element is read where it lies.
            const Json* current = entry.unfindable ? &*entry.unfindable : findQueued(queue(), entry.identity);
            if (!current) continue;
            ReadElement taken = readElement(*current);
            if (!taken.order) {
                if (setAside(*current, taken.error)) allSent = false;
                continue;
            }
            // Readable but not findable by its identifiers: never sent, as it could never leave the queue.
            if (entry.unfindable) continue;
            auto resend = resendEntry(std::move(*taken.order));
            const Resent outcome = co_await resend;
            if (outcome != Resent::sent) allSent = false;
            if (outcome == Resent::unreachable) {
                // The server stopped answering: the rest would only wait out their deadlines one
                // after another, and must not overtake this one. The next resend goes on from here.
                log(QStringLiteral("sendUnsent: сервер не отвечает — отправка остановлена до следующей попытки"));
                break;
            }
        }
    } catch (...) {
        flushUnsentQueue();
        throw;
    }
    // What the server confirmed leaves the stored queue when the walk ends.
    flushUnsentQueue();
    co_return allSent;
}

bool DataManager::setAside(const Json& element, const QString& error)
{
    const QString key = elementKey(element);
    const QString text = dumpJson(element);
    if (process().setAside.contains(text)) {
        log(QStringLiteral("sendUnsent: нечитаемый элемент %1 уже отложен в этой сессии — пропуск").arg(key));
        return false;
    }
    process().setAside.insert(text);
    // Kept as stored, so nothing is lost; its card shows it as refused, where the waiter can delete it.
    log(QStringLiteral("sendUnsent: нечитаемый элемент %1 оставлен в очереди без отправки: %2").arg(key, error));
    if (!key.isEmpty()) {
        QHash<QString, QString> reasons = getUnsentRejectReasonsMap();
        reasons.insert(key, unreadableReason);
        saveRejectReasons(reasons);
    }
    return true;
}

QCoro::Task<DataManager::Resent> DataManager::resendEntry(OrderDetails entry)
{
    const QString key = entry.identityKey();
    if (isEmptyOrder(entry)) {
        log(QStringLiteral("sendUnsent: порожнє замовлення — видаляю з черги без відправки"));
        removeUnsentOrderDetails(entry);
        co_return Resent::sent;
    }
    if (process().validationRejected.contains(key)) {
        log(QStringLiteral("sendUnsent: %1 уже отклонён валидацией в этой сессии — пропуск").arg(key));
        co_return Resent::sent;
    }
    const auto rejectValidation = [&key](const ApiValidationException& e) {
        const QString message = e.message.value_or(QString());
        reject(key, message.isEmpty() ? QStringLiteral("Відхилено сервером") : message);
    };
    // The order is gone for good: paid or deleted elsewhere. Sending it again could never succeed.
    const auto goneKind = [](const QString& code) -> std::optional<SetAsideKind> {
        if (code == QLatin1String("ORDER_CLOSED")) return SetAsideKind::closed;
        if (code == QLatin1String("ORDER_DELETED")) return SetAsideKind::deleted;
        return std::nullopt;
    };

    const bool create = entry.id <= 0;
    QString mutationId = entry.pendingMutationId.value_or(QString());
    if (mutationId.isEmpty()) {
        // Nothing has been awaited since the entry was read, so this is still the queued element;
        // later runs reuse the id.
        const OrderDetails taken = entry;
        entry.pendingMutationId = platform::newUuid();
        replaceQueuedIfStill(taken, entry);
        mutationId = *entry.pendingMutationId;
    }
    std::optional<VersionConflictException> conflict;
    try {
        bool unanswered = false;
        auto write = writeOrder(create, entry, WriteOptions{mutationId, false}, true, &unanswered);
        const auto result = co_await write;
        if (result) co_return Resent::sent;
        co_return unanswered ? Resent::unreachable : Resent::kept;
    } catch (const VersionConflictException& e) {
        conflict = e;
    } catch (const ApiValidationException& e) {
        log(QStringLiteral("sendUnsent: 400 при %1 %2 — %3")
                .arg(create ? QStringLiteral("create") : QStringLiteral("update"), key, e.message.value_or(QString())));
        rejectValidation(e);
        co_return Resent::kept;
    } catch (const AvailabilityConflictException& e) {
        log(QStringLiteral("sendUnsent: availability 409 при %1 %2 — %3")
                .arg(create ? QStringLiteral("create") : QStringLiteral("update"), key, errorText(e)));
        reject(key, availabilityRejectMessage(e));
        co_return Resent::kept;
    }
    const QString code = conflict->code.value_or(QString());
    if (const auto gone = goneKind(code)) {
        log(QStringLiteral("sendUnsent: %1 для заказа %2 — правка отложена, из очереди убрана").arg(code, key));
        // A newer version queued meanwhile meets the same refusal on its own turn.
        if (isQueuedStill(entry)) setAsideOrder(entry, *gone);
        co_return Resent::sent;
    }
    if (code == QLatin1String("ORDER_SYNC_PENDING") || code == QLatin1String("DUPLICATE_SYNC")) {
        log(QStringLiteral("sendUnsent: %1 для заказа %2 — оставляю в очереди").arg(code, key));
        co_return Resent::kept;
    }
    qint64 serverId = entry.id;
    if (create) {
        // A create the server already made under another mutation id (the first answer was lost,
        // then the waiter saved again): from now on it is an update of that order.
        if (!conflict->orderId || *conflict->orderId <= 0) {
            log(QStringLiteral("sendUnsent: конфликт create %1 без orderId — оставляю в очереди").arg(key));
            co_return Resent::kept;
        }
        serverId = *conflict->orderId;
    }
    auto merged = resendMerged(std::move(entry), serverId, mutationId);
    const Resent outcome = co_await merged;
    co_return outcome;
}

QCoro::Task<DataManager::Resent> DataManager::resendMerged(OrderDetails asQueued, qint64 serverId,
                                                           QString mutationId)
{
    const QString key = asQueued.identityKey();
    OrderDetails queued = asQueued; // what this walk has in the queue for the order
    try {
        ApiWrapper api;
        OrderDetails server;
        try {
            auto fetch = api.getOrderDetails(serverId);
            server = co_await fetch;
        } catch (const HttpStatusException& e) {
            if (e.status() != 404 && e.status() != 410) throw;
            log(QStringLiteral("sendUnsent: заказ %1 не найден на сервере — правка отложена").arg(key));
            if (isQueuedStill(asQueued)) setAsideOrder(asQueued, SetAsideKind::deleted);
            co_return Resent::sent;
        }
        if (server.isComplete || server.markForDeletion) {
            log(QStringLiteral("sendUnsent: заказ %1 уже %2 на сервере — правка отложена")
                    .arg(key, server.isComplete ? QStringLiteral("закрыт") : QStringLiteral("удалён")));
            if (isQueuedStill(asQueued))
                setAsideOrder(asQueued, server.isComplete ? SetAsideKind::closed : SetAsideKind::deleted);
            co_return Resent::sent;
        }
        OrderDetails local = asQueued;
        local.id = serverId;
        OrderDetails merged = mergeOrderConflict(server, local);
        merged.pendingMutationId = mutationId;
        if (!replaceQueuedIfStill(asQueued, merged)) {
            // A newer version came while the server's was fetched; it is merged on its own turn.
            log(QStringLiteral("sendUnsent: заказ %1 изменён во время отправки — новая версия ждёт следующей отправки")
                    .arg(key));
            co_return Resent::kept;
        }
        queued = merged;
        bool unanswered = false;
        auto retry = writeOrder(false, merged, WriteOptions{mutationId, false}, true, &unanswered);
        const auto result = co_await retry;
        if (result) co_return Resent::sent;
        co_return unanswered ? Resent::unreachable : Resent::kept;
    } catch (const std::exception& e) {
        if (const auto* refused = dynamic_cast<const VersionConflictException*>(&e)) {
            const QString code = refused->code.value_or(QString());
            if (code == QLatin1String("ORDER_CLOSED") || code == QLatin1String("ORDER_DELETED")) {
                if (isQueuedStill(queued)) {
                    setAsideOrder(queued,
                                  code == QLatin1String("ORDER_CLOSED") ? SetAsideKind::closed : SetAsideKind::deleted);
                }
                co_return Resent::sent;
            }
        }
        replaceQueuedIfStill(queued, queued);
        if (const auto* validation = dynamic_cast<const ApiValidationException*>(&e)) {
            const QString message = validation->message.value_or(QString());
            reject(key, message.isEmpty() ? QStringLiteral("Відхилено сервером") : message);
        } else if (const auto* availability = dynamic_cast<const AvailabilityConflictException*>(&e)) {
            reject(key, availabilityRejectMessage(*availability));
        }
        log(QStringLiteral("sendUnsent: повтор update заказа %1 не удался — очередь сохранена: %2\n")
                .arg(serverId)
                .arg(errorText(e)));
        if (dynamic_cast<const TransportException*>(&e)) co_return Resent::unreachable;
    }
    co_return Resent::kept;
}

// ---------------------------------------------------------------- cache maintenance

void DataManager::addToOrderDetailsLocalList(const OrderDetails& details)
{
    try {
        OrderCacheStore::putOrderDetails(details.toJson());
    } catch (const std::exception& e) {
        log(QStringLiteral("addToOrderDetailsLocalList parse err %1").arg(errorText(e)));
        OrderCacheStore::saveOrderDetails(dumpJson(Json::array({details.toJson()})));
    }
}

void DataManager::removeOrderDetailsFromCache(qint64 id)
{
    try {
        OrderCacheStore::removeWithId(id);
    } catch (const std::exception& e) {
        log(QStringLiteral("removeOrderDetailsFromCache error %1").arg(errorText(e)));
    }
}

// ---------------------------------------------------------------- calls with their own small rules

QCoro::Task<int> DataManager::checkAuth()
{
    try {
        ApiWrapper api;
        auto task = api.checkAuth();
        const int status = co_await task;
        co_return status;
    } catch (const std::exception&) {
    }
    co_return -1;
}

QCoro::Task<QList<Printer>> DataManager::getPrinters(OrderDetails details)
{
    try {
        ApiWrapper api;
        auto task = api.getPrintersByOrder(QString::number(details.table.operatingModeId));
        const QList<Printer> printers = co_await task;
        co_return printers;
    } catch (const std::exception& e) {
        log(QStringLiteral("get printers error %1").arg(errorText(e)));
    }
    co_return QList<Printer>{};
}

QCoro::Task<QList<Printer>> DataManager::getPrintersMessage(OrderDetails details)
{
    auto task = getPrinters(std::move(details));
    QList<Printer> printers = co_await task;
    printers.removeIf([](const Printer& p) { return p.type != Printer::typeOncoming; });
    co_return printers;
}

QCoro::Task<QList<Printer>> DataManager::getPrintersPrechek(OrderDetails details)
{
    auto task = getPrinters(std::move(details));
    QList<Printer> printers = co_await task;
    printers.removeIf([](const Printer& p) { return p.type != Printer::typePrecheck; });
    co_return printers;
}

QCoro::Task<bool> DataManager::printMessage(PrintingData data)
{
    try {
        ApiWrapper api;
        auto task = api.printMessage(std::move(data));
        const bool ok = co_await task;
        co_return ok;
    } catch (const std::exception& e) {
        log(QStringLiteral("print message error %1").arg(errorText(e)));
    }
    co_return false;
}

QCoro::Task<PrintOutcome> DataManager::printOrQueue(PrintingData data)
{
    try {
        ApiWrapper api;
        auto task = api.printMessage(std::move(data));
        const bool ok = co_await task;
        co_return ok ? PrintOutcome::printed : PrintOutcome::refused;
    } catch (const PrintQueuedException& e) {
        log(QStringLiteral("print queued %1").arg(errorText(e)));
        co_return PrintOutcome::queued;
    } catch (const std::exception& e) {
        log(QStringLiteral("print message error %1").arg(errorText(e)));
    }
    co_return PrintOutcome::refused;
}

int DataManager::pendingPrintCount()
{
    const QList<Json> queue = ApiWrapper::getScheduledRequestList();
    return static_cast<int>(std::count_if(queue.begin(), queue.end(), [](const Json& entry) {
        return QString::fromStdString(entry["url"].get<std::string>()).endsWith(QLatin1String("printing/create"));
    }));
}

// ---------------------------------------------------------------- pass-through

QCoro::Task<> DataManager::reprintOncoming(qint64 id, QString oncomingTime)
{
    ApiWrapper api;
    auto task = api.reprintOncoming(id, oncomingTime);
    co_await task;
}

QCoro::Task<> DataManager::deletePositions(qint64 id, Json lines, QString reasonGuid)
{
    ApiWrapper api;
    auto task = api.deletePositions(id, lines, reasonGuid);
    co_await task;
}

QCoro::Task<> DataManager::deleteOrderWithReason(qint64 id, std::optional<QString> reasonGuid)
{
    ApiWrapper api;
    auto task = api.deleteOrderWithReason(id, reasonGuid);
    co_await task;
}

QCoro::Task<> DataManager::validateExciseMark(QString barcode, std::optional<QString> guidIdentifier,
                                              std::optional<qint64> orderId)
{
    ApiWrapper api;
    auto task = api.validateExciseMark(barcode, guidIdentifier, orderId);
    co_await task;
}

QCoro::Task<> DataManager::changeOrderEmployee(qint64 id, QString employeeGuid)
{
    ApiWrapper api;
    auto task = api.changeOrderEmployee(id, employeeGuid);
    co_await task;
}

QCoro::Task<> DataManager::deleteDishPhoto(QString guidNomenclature, std::shared_ptr<TransferCancel> cancel)
{
    ApiWrapper api;
    auto task = api.deleteDishPhoto(guidNomenclature, std::move(cancel));
    co_await task;
}

QCoro::Task<> DataManager::movePositions(qint64 id, Json lines, ApiWrapper::MoveTarget target)
{
    ApiWrapper api;
    auto task = api.movePositions(id, lines, target);
    co_await task;
}

QCoro::Task<> DataManager::cancelPrecheck(qint64 id, QString reasonGuid)
{
    ApiWrapper api;
    auto task = api.cancelPrecheck(id, reasonGuid);
    co_await task;
}

QCoro::Task<std::optional<QByteArray>> DataManager::fetchDishPhoto(QString guidNomenclature, bool master)
{
    ApiWrapper api;
    auto task = api.fetchPhotoBytes(guidNomenclature, master);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<QList<RefusalReason>> DataManager::getRefusalReasons()
{
    ApiWrapper api;
    auto task = api.getRefusalReasons();
    auto result = co_await task;
    co_return result;
}

QCoro::Task<QString> DataManager::getNomenclatureBarcodes()
{
    ApiWrapper api;
    auto task = api.getNomenclatureBarcodes();
    auto result = co_await task;
    co_return result;
}

QCoro::Task<QList<Employee>> DataManager::getOnShiftEmployees()
{
    ApiWrapper api;
    auto task = api.getOnShiftEmployees();
    auto result = co_await task;
    co_return result;
}

QCoro::Task<WhiteBlackListItem> DataManager::createRestrictionListEntry(NomenclatureRestrictionList list,
                                                                        QString guidNomenclature,
                                                                        std::optional<double> quantity)
{
    ApiWrapper api;
    auto task = api.createRestrictionListEntry(list, guidNomenclature, quantity);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<WhiteBlackListItem> DataManager::updateRestrictionListEntry(qint64 id, double quantity)
{
    ApiWrapper api;
    auto task = api.updateRestrictionListEntry(id, quantity);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<ListDeleteAcceptedResponse> DataManager::deleteRestrictionListEntry(NomenclatureRestrictionList list,
                                                                                qint64 id)
{
    ApiWrapper api;
    auto task = api.deleteRestrictionListEntry(list, id);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<QString> DataManager::uploadDishPhoto(QString guidNomenclature, QByteArray bytes,
                                                  std::shared_ptr<TransferCancel> cancel)
{
    ApiWrapper api;
    auto task = api.uploadDishPhoto(guidNomenclature, bytes, std::move(cancel));
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::optional<OrderDetails>> DataManager::applyManualDiscount(qint64 id, bool isMarkup,
                                                                          std::optional<double> percent,
                                                                          QString reasonGuid, std::optional<double> sum)
{
    ApiWrapper api;
    auto task = api.applyManualDiscount(id, isMarkup, percent, reasonGuid, sum);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::optional<OrderDetails>> DataManager::applyDiscount(qint64 id, QString discountMarkupTypeGuid)
{
    ApiWrapper api;
    auto task = api.applyDiscount(id, discountMarkupTypeGuid);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::optional<OrderDetails>> DataManager::setServicePercent(qint64 id, double percent)
{
    ApiWrapper api;
    auto task = api.setServicePercent(id, percent);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::optional<OrderDetails>> DataManager::deleteDiscount(qint64 id, QString discountMarkupTypeGuid,
                                                                     bool manual)
{
    ApiWrapper api;
    auto task = api.deleteDiscount(id, discountMarkupTypeGuid, manual);
    auto result = co_await task;
    co_return result;
}

QCoro::Task<QList<RefusalReason>> DataManager::getManualDiscountReasons()
{
    ApiWrapper api;
    auto task = api.getManualDiscountReasons();
    auto result = co_await task;
    co_return result;
}

QCoro::Task<QList<DiscountMarkupType>> DataManager::getDiscountMarkupTypes()
{
    ApiWrapper api;
    auto task = api.getDiscountMarkupTypes();
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::optional<QByteArray>> DataManager::getRestaurantLogo()
{
    ApiWrapper api;
    auto task = api.getRestaurantLogo();
    auto result = co_await task;
    co_return result;
}

QCoro::Task<std::optional<Restaurant>> DataManager::getRestaurant()
{
    ApiWrapper api;
    auto task = api.getRestaurant();
    auto result = co_await task;
    co_return result;
}

QCoro::Task<bool> DataManager::uploadRestaurantLogo(QByteArray bytes, QString fileName)
{
    ApiWrapper api;
    auto task = api.uploadRestaurantLogo(bytes, fileName);
    auto result = co_await task;
    co_return result;
}

void DataManager::resetForTest()
{
    auto& s = process();
    s.sending = false;
    s.validationRejected.clear();
    s.setAside.clear();
    s.inFlight.clear();
    s.writesInFlight.clear();
    s.listRequests = 0;
    s.listStored = 0;
    // As after the process ended: what was not stored is gone.
    s.queue.timer.reset();
    s.queue.array = Json::array();
    s.queue.revision = 0;
    s.queue.loaded = false;
    s.queue.storeDue = false;
    s.queue.decoded.reset();
    s.queue.reading.reset();
}

} // namespace zarn
