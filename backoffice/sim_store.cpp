/*
 * Keeps JSON documents in a map in memory and in a SQLite table, and binary blobs in a second
 * table only. open must succeed before anything else is used; it creates the tables and loads the
 * documents into the map. Document reads are then served from the map, while writes go to SQLite
 * first and to the map after that, so a failed statement throws and leaves the map unchanged.
 * begin, commit and rollback put several writes into one transaction, and rolling back loads the
 * map afresh from the file.
 */
#include "sim_store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <stdexcept>

namespace zarn::sim {

namespace {
// Looks the connection up by name without opening it. Qt allows a connection to be used only from
// the thread that created it, which binds the store to the thread that called open.
QSqlDatabase db(const QString& connection)
{
    return QSqlDatabase::database(connection, false);
}
} // namespace

SimStore::~SimStore()
{
    // The name is empty when open was never called, so there is nothing to remove.
    if (connection_.isEmpty()) return;
    {
        // The inner block destroys this handle before removeDatabase, which expects that no handle
        // to the connection is left.
        QSqlDatabase database = db(connection_);
        if (database.isOpen()) database.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool SimStore::open(const QString& path, QString* error)
{
    // Connection names are global to the process; a random one lets several stores be open side by
    // side.
    connection_ = QStringLiteral("sim-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    database.setDatabaseName(path);
    if (!database.open()) {
        if (error) *error = database.lastError().text();
        return false;
    }
    try {
        // With the write-ahead log, NORMAL syncs to disk less often: a power cut may lose the
        // latest commits but does not corrupt the file.
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // The pair (collection, key) is the primary key, which is what makes INSERT OR REPLACE in
        // put overwrite a document instead of adding a second one.
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, key TEXT NOT NULL, "
                            "body TEXT NOT NULL, PRIMARY KEY (collection, key))"));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS blobs (key TEXT PRIMARY KEY, data BLOB NOT NULL)"));
        load();
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void SimStore::exec(const QString& sql)
{
    QSqlQuery query(db(connection_));
    if (!query.exec(sql)) throw std::runtime_error(query.lastError().text().toStdString());
}

void SimStore::load()
{
    docs_.clear();
    QSqlQuery query(db(connection_));
    if (!query.exec(QStringLiteral("SELECT collection, key, body FROM documents")))
        throw std::runtime_error(query.lastError().text().toStdString());
    while (query.next()) {
        const QByteArray text = query.value(2).toString().toUtf8();
        Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        // A body that is not valid JSON is passed over instead of failing the load; its row stays
        // in the table.
        if (value.is_discarded()) continue;
        docs_[query.value(0).toString()][query.value(1).toString()] = std::move(value);
    }
}

Json SimStore::get(const QString& collection, const QString& key) const
{
    auto c = docs_.find(collection);
    if (c == docs_.end()) return nullptr;
    auto it = c->second.find(key);
    return it == c->second.end() ? Json(nullptr) : it->second;
}

bool SimStore::contains(const QString& collection, const QString& key) const
{
    auto c = docs_.find(collection);
    return c != docs_.end() && c->second.count(key) > 0;
}

// Returns copies in key order, so the caller may write to the store while looping over them.
std::vector<std::pair<QString, Json>> SimStore::list(const QString& collection) const
{
    std::vector<std::pair<QString, Json>> out;
    auto c = docs_.find(collection);
    if (c == docs_.end()) return out;
    out.reserve(c->second.size());
    for (const auto& [key, value] : c->second)
        out.emplace_back(key, value);
    return out;
}

const std::map<QString, Json>& SimStore::documents(const QString& collection) const
{
    // One shared empty map, so that an unknown collection can also be returned by reference.
    static const std::map<QString, Json> none;
    auto c = docs_.find(collection);
    return c == docs_.end() ? none : c->second;
}

void SimStore::put(const QString& collection, const QString& key, const Json& value)
{
    QSqlQuery query(db(connection_));
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO documents (collection, key, body) VALUES (?, ?, ?)"));
    query.addBindValue(collection);
    query.addBindValue(key);
    query.addBindValue(QString::fromStdString(value.dump()));
    if (!query.exec()) throw std::runtime_error(query.lastError().text().toStdString());
    docs_[collection][key] = value;
}

void SimStore::remove(const QString& collection, const QString& key)
{
    QSqlQuery query(db(connection_));
    query.prepare(QStringLiteral("DELETE FROM documents WHERE collection = ? AND key = ?"));
    query.addBindValue(collection);
    query.addBindValue(key);
    if (!query.exec()) throw std::runtime_error(query.lastError().text().toStdString());
    auto c = docs_.find(collection);
    if (c != docs_.end()) c->second.erase(key);
}

void SimStore::clearCollection(const QString& collection)
{
    QSqlQuery query(db(connection_));
    query.prepare(QStringLiteral("DELETE FROM documents WHERE collection = ?"));
    query.addBindValue(collection);
    if (!query.exec()) throw std::runtime_error(query.lastError().text().toStdString());
    docs_.erase(collection);
}

// The counters of nextId are documents too, so numbering starts again at 1.
void SimStore::clearAll()
{
    exec(QStringLiteral("DELETE FROM documents"));
    exec(QStringLiteral("DELETE FROM blobs"));
    docs_.clear();
}

// Reads from the file on each call. An unknown key and a failed query both give an empty array.
QByteArray SimStore::blob(const QString& key) const
{
    QSqlQuery query(db(connection_));
    query.prepare(QStringLiteral("SELECT data FROM blobs WHERE key = ?"));
    query.addBindValue(key);
    if (!query.exec() || !query.next()) return {};
    return query.value(0).toByteArray();
}

void SimStore::putBlob(const QString& key, const QByteArray& data)
{
    QSqlQuery query(db(connection_));
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO blobs (key, data) VALUES (?, ?)"));
    query.addBindValue(key);
    query.addBindValue(data);
    if (!query.exec()) throw std::runtime_error(query.lastError().text().toStdString());
}

void SimStore::removeBlob(const QString& key)
{
    QSqlQuery query(db(connection_));
    query.prepare(QStringLiteral("DELETE FROM blobs WHERE key = ?"));
    query.addBindValue(key);
    if (!query.exec()) throw std::runtime_error(query.lastError().text().toStdString());
}

// A missing counter reads as null and counts as 0, so the first id is 1. The new value is stored
// before it is returned, and a rollback takes it back with the other writes.
qint64 SimStore::nextId(const QString& counter)
{
    const Json current = get(QStringLiteral("counters"), counter);
    const qint64 next = (current.is_number() ? current.get<qint64>() : 0) + 1;
    put(QStringLiteral("counters"), counter, next);
    return next;
}

// Calls may be nested: only the step from 0 to 1 opens a transaction, and only the commit that
// brings depth_ back to 0 ends it. Inner pairs merely count.
void SimStore::begin()
{
    if (depth_++ == 0) db(connection_).transaction();
}

void SimStore::commit()
{
    // A commit without a matching begin is ignored and cannot push the depth below zero.
    if (depth_ > 0 && --depth_ == 0) db(connection_).commit();
}

void SimStore::rollback()
{
    if (depth_ > 0 && --depth_ == 0) {
        db(connection_).rollback();
        // The writes had already changed the map, which SQLite cannot undo. Reloading replaces its
        // contents, so references taken from documents() are no longer valid.
        load();
    }
}

} // namespace zarn::sim
