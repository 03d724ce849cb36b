#pragma once

#include "model/menu_item.h"

#include <functional>

namespace zarn::test {

// The dish at position `skip` (0: the first) of a menu tree, walking groups in order; null when the
// menu has fewer dishes. Integration tests take real dishes of the simulator's menu with it.
inline const MenuItem* findDish(const MenuItem& root, int skip = 0)
{
    int seen = 0;
    std::function<const MenuItem*(const MenuItem&)> walk = [&](const MenuItem& node) -> const MenuItem* {
        if (!node.isGroup && !node.guidNomenclature.isEmpty() && seen++ == skip) return &node;
        for (const auto& child : node.children) {
            if (const MenuItem* found = walk(*child)) return found;
        }
        return nullptr;
    };
    return walk(root);
}

}  // namespace zarn::test
