/*
 * Builds a menu tree in memory and hands it out as JSON text. makeMenu makes the sections first,
 * fills groups with dishes and deals them out to the sections, then hangs the sections under the
 * root. A running count of nodes decides when to stop, and menuBytes keeps the finished text for
 * later callers.
 */
#pragma once

// The big menu the benchmarks share: 20,000 nodes in sections, groups of 40 dishes, and on every fifth
// dish two modifiers and a condition (counted among the nodes). Generated once per run.

#include "platform/json.h"

#include <QString>

#include <string>
#include <vector>

namespace zarn::bench {

inline constexpr int kNodes = 20000;
inline constexpr int kPerGroup = 40;

inline QString id(const char* prefix, int n)
{
    return QStringLiteral("%1-%2-4000-8000-%3")
        .arg(QString::fromLatin1(prefix))
        .arg(n, 8, 10, QLatin1Char('0'))
        .arg(n, 12, 10, QLatin1Char('0'));
}

inline Json node(const QString& name, double price, const QString& guid, const QString& nomenclature, bool group)
{
    // The arrays are present even when empty, so makeMenu can push into "children" without
    // creating it first.
    Json j{{"name", name},
           {"price", price},
           {"guid", guid},
           {"guidNomenclature", nomenclature},
           {"isGroup", group},
           {"children", Json::array()},
           {"nomenclatureModifiers", Json::array()},
           {"nomenclatureConditions", Json::array()},
           {"photoHash", nullptr}};
    if (!group) j["productCharacteristicsDTO"] = Json{{"isPiece", false}, {"measure", "порц"}};
    return j;
}

inline std::string makeMenu()
{
    static const char* const kDishes[] = {"Борщ",   "Вареники", "Деруни", "Котлета", "Салат",  "Юшка",
                                          "Млинці", "Гуляш",    "Пиріг",  "Узвар",   "Паштет", "Шашлик"};
    static const char* const kKinds[] = {"домашній", "з грибами", "з куркою", "святковий", "по-київськи",
                                         "з сиром",  "гострий",   "пісний",   "фірмовий",  "з зеленню"};
    Json root = node(QStringLiteral("Меню"), 0, QStringLiteral("root"), QStringLiteral("root"), true);
    std::vector<Json> sections;
    int made = 1;
    for (int s = 0; s < 20; ++s, ++made)
        sections.push_back(node(QStringLiteral("Розділ %1").arg(s + 1), 0, id("sec", s), id("secn", s), true));
    int dish = 0;
    // The root and 20 sections make 21 nodes before this loop. A full group takes 65: itself, 40
    // dishes and 8 * 3 extras. So 307 full groups reach 19,976, and the last one stops at 14
    // dishes, on exactly 20,000.
    for (int g = 0; made < kNodes; ++g) {
        Json group = node(QStringLiteral("Група %1").arg(g + 1), 0, id("grp", g), id("grpn", g), true);
        ++made;
        for (int i = 0; i < kPerGroup && made < kNodes; ++i, ++dish) {
            // Word pairs repeat after 120 dishes, so the number keeps names distinct: dish 13 is
            // "Вареники з грибами №14".
            const QString name =
                QStringLiteral("%1 %2 №%3")
                    .arg(QString::fromUtf8(kDishes[dish % 12]), QString::fromUtf8(kKinds[(dish / 12) % 10]))
                    .arg(dish + 1);
            Json item = node(name, 30.0 + (dish * 7) % 400, id("menu", dish), id("nom", dish), false);
            ++made;
            // The three extras are added together or not at all, so the count cannot pass kNodes.
            if (dish % 5 == 0 && made + 3 <= kNodes) {
                item["nomenclatureModifiers"] =
                    Json::array({node(QStringLiteral("Сметана"), 15, id("mod", dish), id("modn", 1), false),
                                 node(QStringLiteral("Бекон"), 40, id("mod2", dish), id("modn", 2), false)});
                item["nomenclatureConditions"] =
                    Json::array({node(QStringLiteral("Без цибулі"), 0, id("cond", dish), id("condn", 1), false)});
                made += 3;
            }
            group["children"].push_back(std::move(item));
        }
        sections[std::size_t(g) % sections.size()]["children"].push_back(std::move(group));
    }
    // Sections are moved into the root last; a group added to one after its move would not reach
    // the menu.
    for (Json& s : sections)
        root["children"].push_back(std::move(s));
    return root.dump();
}

// The first call pays for building the text, so make it before starting a clock; the reference
// stays valid until the program's static objects are destroyed.
inline const std::string& menuBytes()
{
    static const std::string bytes = makeMenu();
    return bytes;
}

} // namespace zarn::bench
