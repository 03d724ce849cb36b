#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// Readers and writers of nested entities and lists shared by the model's fromJson/toJson. An
// error inside a nested value is re-raised with where it happened ("dishes[3]: key \"price\" …").
namespace zarn::json_lists {

template<typename F>
auto within(const QString& where, F&& read)
{
    try {
        return read();
    } catch (const JsonFormatError& e) {
        throw JsonFormatError(where + QStringLiteral(": ") + e.toString());
    }
}

inline QString at(const char* key, std::size_t index)
{
    return QStringLiteral("%1[%2]").arg(QString::fromUtf8(key)).arg(index);
}

// Absent or null: empty.
template<typename T>
QList<T> readList(const Json& json, const char* key)
{
    QList<T> out;
    const Json* list = json::maybeArray(json, key);
    if (!list) return out;
    out.reserve(static_cast<qsizetype>(list->size()));
    for (std::size_t i = 0; i < list->size(); ++i) {
        out.append(within(at(key, i), [&] { return T::fromJson((*list)[i]); }));
    }
    return out;
}

template<typename T>
Json writeList(const QList<T>& items)
{
    Json list = Json::array();
    for (const T& item : items)
        list.push_back(item.toJson());
    return list;
}

// Absent or null: none.
template<typename T>
std::optional<T> readEntity(const Json& json, const char* key)
{
    const Json* object = json::maybeObject(json, key);
    if (!object) return std::nullopt;
    return within(QString::fromUtf8(key), [&] { return T::fromJson(*object); });
}

template<typename T>
T readRequiredEntity(const Json& json, const char* key)
{
    const Json* object = json::maybeObject(json, key);
    if (!object) throw JsonFormatError(QStringLiteral("key \"%1\" is required").arg(QString::fromUtf8(key)));
    return within(QString::fromUtf8(key), [&] { return T::fromJson(*object); });
}

template<typename T>
Json entityOrNull(const std::optional<T>& value)
{
    return value ? value->toJson() : Json();
}

}  // namespace zarn::json_lists
