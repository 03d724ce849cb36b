#pragma once

#include "model/product_characteristics.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zarn {

// What a menu entry or an order line is: the dish itself or one of its two kinds of attachment.
enum class DishKind {
    dish,
    modifier,
    condition,
};

// "TYPE_MENU", "TYPE_MODIFIER", "TYPE_CONDITION".
QString nomenclatureTypeOf(DishKind kind);

struct MenuDish
{
    DishKind kind = DishKind::dish; // MenuDish, MenuDishModifier or MenuDishCondition
    QString name;
    double price = 0;
    QString guid;
    QString guidNomenclature;
    bool isPiece = false;
    bool isSpecified = false;
    bool isWeight = false;
    QString measure;
    std::vector<MenuDish> chosenModifiers;
    std::vector<MenuDish> chosenConditions;
    std::vector<MenuDish> availableModifiers;
    std::vector<MenuDish> availableConditions;

    // The textual form: name, price, guid, guidNomenclature and the product flags.
    Json toJson() const;
    QString toString() const;

    bool operator==(const MenuDish&) const = default;
};

using MenuDishModifier = MenuDish;
using MenuDishCondition = MenuDish;

enum class MenuBarcodeBehavior {
    addToOrder,
    revealInCatalog,
};

enum class MenuDishSelectionBehavior {
    nomenclature,
    order,
};

// A node of the menu tree. Nodes are held by shared pointers so that the parent links stay valid
// however the tree is passed around; a node never owns its parent.
class MenuItem
{
public:
    QString name;
    double price = 0;
    QString guid;
    QString guidNomenclature;
    bool isGroup = true;
    QList<std::shared_ptr<MenuItem>> children;
    QList<std::shared_ptr<MenuItem>> nomenclatureModifiers;
    QList<std::shared_ptr<MenuItem>> nomenclatureConditions;
    std::optional<ProductCharacteristicsDTO> productCharacteristicsDTO;
    std::optional<QString> photoHash;

    // The node above, or null for the root. Children point to their node; modifiers and
    // conditions point to their node's own parent.
    MenuItem* parent() const { return parent_; }

    static std::shared_ptr<MenuItem> fromJson(const Json& json, MenuItem* parent = nullptr);
    Json toJson() const;

    MenuDish toMenuDish() const;
    MenuDish toMenuDishModifier() const;
    MenuDish toMenuDishCondition() const;

    // Equal content, parents not compared.
    bool sameContent(const MenuItem& other) const;

private:
    MenuDish toMenuDishOfKind(DishKind kind) const;

    MenuItem* parent_ = nullptr;
};

}  // namespace zarn
