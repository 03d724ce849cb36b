/*
 * Builds the menu tree from JSON, writes it back, compares trees and turns a node into the flat
 * dish record an order works with. Reading is recursive: fromJson calls readNodes for each nested
 * list, which calls fromJson for each element, and every node sorts its children once its lists
 * are complete. Conversion to a dish follows the attachments but leaves the children out. Writing
 * and comparing go through writeNodes and sameNodes, which dereference each node, so the lists
 * must hold no null pointers.
 */
#include "model/menu_item.h"

#include <algorithm>

namespace zarn {

QString nomenclatureTypeOf(DishKind kind)
{
    switch (kind) {
    case DishKind::modifier:
        return QStringLiteral("TYPE_MODIFIER");
    case DishKind::condition:
        return QStringLiteral("TYPE_CONDITION");
    case DishKind::dish:
        // Leaves the switch for the shared return, which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("TYPE_MENU");
}

Json MenuDish::toJson() const
{
    // Neither the kind nor the chosen and available attachments are written, so a dish and a
    // modifier with equal fields give the same text.
    return Json{{"name", name},         {"price", price},
                {"guid", guid},         {"guidNomenclature", guidNomenclature},
                {"isPiece", isPiece},   {"isSpecified", isSpecified},
                {"isWeight", isWeight}, {"measure", measure}};
}

QString MenuDish::toString() const
{
    return dumpJson(toJson());
}

namespace {

void readNodes(const Json& json, const char* key, MenuItem* parent, QList<std::shared_ptr<MenuItem>>& out)
{
    const Json* list = json::maybeArray(json, key);
    if (!list) return;
    out.reserve(static_cast<qsizetype>(list->size()));
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& element = (*list)[i];
        // Null elements are dropped, which keeps null pointers out of the tree; the list can
        // therefore end up shorter than the JSON array.
        if (element.is_null()) continue;
        try {
            out.append(MenuItem::fromJson(element, parent));
        } catch (const JsonFormatError& e) {
            // Each level puts its own position in front, so a deep failure reads like
            // "children[2]: children[0]: ..." and leads to the broken element. The index counts
            // the JSON array, skipped nulls included.
            throw JsonFormatError(QStringLiteral("%1[%2]: %3").arg(QString::fromUtf8(key)).arg(i).arg(e.toString()));
        }
    }
}

Json writeNodes(const QList<std::shared_ptr<MenuItem>>& nodes)
{
    Json list = Json::array();
    for (const auto& node : nodes) {
        list.push_back(node->toJson());
    }
    return list;
}

// Order matters: the same nodes in another sequence count as different.
bool sameNodes(const QList<std::shared_ptr<MenuItem>>& a, const QList<std::shared_ptr<MenuItem>>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a[i]->sameContent(*b[i])) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<MenuItem> MenuItem::fromJson(const Json& json, MenuItem* parent)
{
    json::requiredObject(json, "menu item");
    auto item = std::make_shared<MenuItem>();
    // A plain pointer that keeps nothing alive: whoever holds on to a child must also hold the
    // nodes above it.
    item->parent_ = parent;
    item->name = json::requiredString(json, "name");
    item->price = json::optionalDouble(json, "price", 0);
    item->guid = json::requiredString(json, "guid");
    item->guidNomenclature = json::requiredString(json, "guidNomenclature");
    item->isGroup = json::optionalBool(json, "isGroup", true);
    readNodes(json, "children", item.get(), item->children);
    // Passes on parent, not item, unlike the children above; for a root's attachments that is
    // null.
    readNodes(json, "nomenclatureModifiers", parent, item->nomenclatureModifiers);
    readNodes(json, "nomenclatureConditions", parent, item->nomenclatureConditions);
    // A group's characteristics are ignored even when sent, and a node without "isGroup" is read
    // as a group.
    if (!item->isGroup) {
        if (const Json* pc = json::maybeObject(json, "productCharacteristicsDTO")) {
            item->productCharacteristicsDTO = ProductCharacteristicsDTO::fromJson(*pc);
        }
    }
    item->photoHash = json::maybeString(json, "photoHash");

    // Lower-casing once per child keeps a 10,000-item menu cheap to sort.
    std::vector<std::pair<QString, std::shared_ptr<MenuItem>>> keyed;
    keyed.reserve(static_cast<std::size_t>(item->children.size()));
    for (auto& child : item->children) {
        // The lower-cased name is a finished temporary before the pair takes the pointer over, so
        // the child is still there to be read.
        keyed.emplace_back(child->name.toLower(), std::move(child));
    }
    // Groups come first, then names in lower case; names that tie keep the order of the JSON.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second->isGroup != b.second->isGroup) return a.second->isGroup;
        return a.first < b.first;
    });
    for (qsizetype i = 0; i < item->children.size(); ++i) {
        item->children[i] = std::move(keyed[static_cast<std::size_t>(i)].second);
    }
    return item;
}

Json MenuItem::toJson() const
{
    return Json{{"name", name},
                {"price", price},
                {"guid", guid},
                {"guidNomenclature", guidNomenclature},
                {"isGroup", isGroup},
                {"children", writeNodes(children)},
                {"nomenclatureModifiers", writeNodes(nomenclatureModifiers)},
                {"nomenclatureConditions", writeNodes(nomenclatureConditions)},
                {"productCharacteristicsDTO", productCharacteristicsDTO ? productCharacteristicsDTO->toJson() : Json()},
                {"photoHash", json::orNull(photoHash)}};
}

MenuDish MenuItem::toMenuDishOfKind(DishKind kind) const
{
    MenuDish d;
    d.kind = kind;
    d.name = name;
    d.price = price;
    d.guid = guid;
    d.guidNomenclature = guidNomenclature;
    if (productCharacteristicsDTO) {
        d.isPiece = productCharacteristicsDTO->isPiece.value_or(false);
        d.isSpecified = productCharacteristicsDTO->isSpecified.value_or(false);
        d.isWeight = productCharacteristicsDTO->isWeight.value_or(false);
        d.measure = productCharacteristicsDTO->measure.value_or(QString());
    }
    // Attachments are converted with their own attachments in turn. The chosen lists stay empty,
    // as nothing has been picked yet.
    for (const auto& m : nomenclatureModifiers) {
        d.availableModifiers.push_back(m->toMenuDishModifier());
    }
    for (const auto& c : nomenclatureConditions) {
        d.availableConditions.push_back(c->toMenuDishCondition());
    }
    return d;
}

MenuDish MenuItem::toMenuDish() const
{
    return toMenuDishOfKind(DishKind::dish);
}

MenuDish MenuItem::toMenuDishModifier() const
{
    return toMenuDishOfKind(DishKind::modifier);
}

MenuDish MenuItem::toMenuDishCondition() const
{
    return toMenuDishOfKind(DishKind::condition);
}

bool MenuItem::sameContent(const MenuItem& other) const
{
    // The plain fields are compared first, so most differences are found before the recursion into
    // the lists.
    return name == other.name && price == other.price && guid == other.guid &&
           guidNomenclature == other.guidNomenclature && isGroup == other.isGroup &&
           productCharacteristicsDTO == other.productCharacteristicsDTO && photoHash == other.photoHash &&
           sameNodes(children, other.children) && sameNodes(nomenclatureModifiers, other.nomenclatureModifiers) &&
           sameNodes(nomenclatureConditions, other.nomenclatureConditions);
}

}  // namespace zarn
