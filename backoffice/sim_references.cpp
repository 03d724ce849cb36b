/*
 * Keeps reference lists and the menu tree in the store, and answers item lookups from a flat index
 * derived from the menu. The index is built on the first lookup and invalidated by putMenu, so a
 * menu change must go through putMenu or editNomenclature to be seen.
 */
#include "sim_references.h"

#include <functional>

namespace zarn::sim {

namespace {
const QString kRef = QStringLiteral("ref");

// Visits a node before its descendants; the child arrays are looked up after fn has run, so
// whatever fn changes there is walked too.
void walk(Json& node, const std::function<void(Json&)>& fn)
{
    if (!node.is_object()) return;
    fn(node);
    for (const char* key : {"children", "nomenclatureModifiers", "nomenclatureConditions"}) {
        auto it = node.find(key);
        if (it == node.end() || !it->is_array()) continue;
        for (Json& child : *it)
            walk(child, fn);
    }
}
} // namespace

Json SimReferences::list(const QString& name) const
{
    const Json value = store_.get(kRef, name);
    return value.is_null() ? Json::array() : value;
}

void SimReferences::putList(const QString& name, const Json& value)
{
    store_.put(kRef, name, value);
}

Json SimReferences::findByGuid(const QString& name, const QString& guid) const
{
    if (guid.isEmpty()) return nullptr;
    for (const Json& item : list(name)) {
        if (textOf(item, "guid") == guid) return item;
    }
    return nullptr;
}

Json SimReferences::menu() const
{
    return store_.get(kRef, QStringLiteral("menu"));
}

void SimReferences::putMenu(const Json& menu)
{
    store_.put(kRef, QStringLiteral("menu"), menu);
    indexed_ = false;
}

void SimReferences::buildIndex() const
{
    if (indexed_) return;
    index_.clear();
    ids_.clear();
    Json root = menu();
    qint64 next = 1000;
    // The first occurrence of a guid wins and later ones use up no number: guids A, B, A give A
    // 1000 and B 1001. Ids follow menu order, so inserting an item ahead of others shifts theirs
    // at the next rebuild.
    walk(root, [&](Json& node) {
        const QString guid = textOf(node, "guidNomenclature");
        if (guid.isEmpty() || boolOf(node, "isGroup", true) || index_.contains(guid)) return;
        Json copy = node;
        copy.erase("children");
        copy.erase("nomenclatureModifiers");
        copy.erase("nomenclatureConditions");
        index_.insert(guid, copy);
        ids_.insert(guid, next++);
    });
    indexed_ = true;
}

Json SimReferences::nomenclature(const QString& guidNomenclature) const
{
    buildIndex();
    return index_.value(guidNomenclature, Json(nullptr));
}

qint64 SimReferences::nomenclatureId(const QString& guidNomenclature) const
{
    buildIndex();
    return ids_.value(guidNomenclature, 0);
}

bool SimReferences::editNomenclature(const QString& guidNomenclature, const std::function<void(Json&)>& fn)
{
    Json root = menu();
    bool found = false;
    // The same guid may occur in several places of the tree, so the walk goes on after a match and
    // edits every copy.
    walk(root, [&](Json& node) {
        if (!boolOf(node, "isGroup", true) && textOf(node, "guidNomenclature") == guidNomenclature) {
            fn(node);
            found = true;
        }
    });
    if (found) putMenu(root);
    return found;
}

Json SimReferences::settingByCode(const QString& code) const
{
    for (const Json& setting : list(QStringLiteral("settings"))) {
        if (textOf(setting, "code") == code) return setting;
    }
    return nullptr;
}

double SimReferences::servicePercentSetting() const
{
    bool ok = false;
    // Only a whole number parses: "10" gives 10.0, while "12.5" falls back to 0.
    const int percent = textOf(settingByCode(QStringLiteral("0004000087")), "otherValue").toInt(&ok);
    return ok ? percent : 0.0;
}

} // namespace zarn::sim
