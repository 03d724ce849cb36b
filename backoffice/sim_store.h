#pragma once

#include "sim_json.h"

#include <QString>

#include <map>
#include <vector>

namespace zarn::sim {

// The restaurant's state: JSON documents by collection and key, kept in memory and written through to
// SQLite so that a restart finds everything as it was. Keys sort as text; callers pad numeric keys.
class SimStore
{
public:
    SimStore() = default;
    ~SimStore();
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;

    // Opens (creating when needed) the database file; false with a reason when it cannot.
    bool open(const QString& path, QString* error);
    bool isEmpty() const { return docs_.empty(); }

    Json get(const QString& collection, const QString& key) const; // null when absent
    bool contains(const QString& collection, const QString& key) const;
    std::vector<std::pair<QString, Json>> list(const QString& collection) const;
    // The same documents in place, for reads that need not copy every one of them; valid until the
    // next write. Loops that write as they go take list().
    const std::map<QString, Json>& documents(const QString& collection) const;
    void put(const QString& collection, const QString& key, const Json& value);
    void remove(const QString& collection, const QString& key);
    void clearCollection(const QString& collection);
    void clearAll();

    QByteArray blob(const QString& key) const;
    void putBlob(const QString& key, const QByteArray& data);
    void removeBlob(const QString& key);

    // A rising counter kept with the data (order ids, print job ids).
    qint64 nextId(const QString& counter);

    // Groups the writes of one request: all of them reach the file, or none (and memory is reloaded).
    void begin();
    void commit();
    void rollback();

    static QString padded(qint64 id) { return QStringLiteral("%1").arg(id, 12, 10, QLatin1Char('0')); }

private:
    void exec(const QString& sql);
    void load();

    QString connection_;
    std::map<QString, std::map<QString, Json>> docs_;
    int depth_ = 0;
};

} // namespace zarn::sim
