/*
 * Fills a store with a demo restaurant: reference lists, a menu with barcodes and, on a database
 * without employees, four staff members with random PINs. The menu starts as compile-time seed
 * tables, which seedMenu() turns into a JSON tree of groups and dishes, while generatedMenu()
 * builds a tree of any requested size from a few words. Both use the same node builders, so
 * readers see one shape. Guids are random, so each seeding gives the same names with new
 * identities.
 */
#include "sim_demo_data.h"

#include "sim_auth.h"

#include <QDate>
#include <QRandomGenerator>
#include <QSet>

namespace zarn::sim {

namespace {

// How a dish is sold. characteristics() turns it into the flags and the unit, and seedMenu() gives
// a barcode to Piece and ExciseBottle alone.
enum class Kind { Piece, Portion, Weight, ExciseBottle, ExcisePortion, Beverage };

// One dish as written in the table. It has no guid; seedMenu() makes two for it, one for its place
// in the menu and one for the article itself.
struct DishSeed
{
    const char* name;
    double price;
    Kind kind;
};

// One menu group. The two name lists apply to each dish in the group and are matched by exact text
// against modifierSeeds() and conditionSeeds(); a name that differs by a letter matches nothing
// and is left out without an error.
struct GroupSeed
{
    const char* name;
    QList<DishSeed> dishes;
    QList<const char*> modifierSet; // names from the modifier table
    QList<const char*> conditionSet;
};

// Shared by modifiers and conditions. Both end up as the same kind of node, and in these tables
// the conditions all have price 0.
struct AttachmentSeed
{
    const char* name;
    double price;
};

// Built once on the first call and returned by reference, because seedMenu() scans the table again
// for each dish. An entry may cost nothing, as the ice cubes do.
const QList<AttachmentSeed>& modifierSeeds()
{
    static const QList<AttachmentSeed> seeds{
        {"Подвійний сир", 35},
        {"Бекон", 40},
        {"Печериці", 25},
        {"Гострий перець халапеньо", 15},
        {"Рослинне молоко", 20},
        {"Сироп ванільний", 15},
        {"Сироп карамельний", 15},
        {"Додатковий шот еспресо", 25},
        {"Соус перцевий", 35},
        {"Соус вершковий", 30},
        {"Соус барбекю", 25},
        {"Сметана", 15},
        {"Шкварки", 20},
        {"Вершкове масло", 10},
        {"Лимон", 10},
        {"Мед", 15},
        {"Морозиво пломбір", 30},
        {"Ягідний соус", 20},
        {"Кубики льоду", 0},
        {"Пампушки з часником", 35},
    };
    return seeds;
}

// Wishes for the kitchen and not extra goods, hence the zero prices. They are kept apart from the
// modifiers because a dish lists them in its own array, "nomenclatureConditions".
const QList<AttachmentSeed>& conditionSeeds()
{
    static const QList<AttachmentSeed> seeds{
        {"Без цибулі", 0},
        {"Без солі", 0},
        {"Без глютену", 0},
        {"Гостро", 0},
        {"Rare", 0},
        {"Medium rare", 0},
        {"Medium", 0},
        {"Well done", 0},
        {"Без льоду", 0},
        {"Без цукру", 0},
        {"Подати пізніше", 0},
        {"Подати разом з основною", 0},
        {"Для дитини — не гостро", 0},
        {"Охолодити", 0},
    };
    return seeds;
}

// The order here is the order in the menu. The kind decides more than the label: a poured drink is
// a Beverage, a bottled soft drink is a Piece with a barcode, a glass of wine is an ExcisePortion
// and the bottle an ExciseBottle. Alcohol-free bottled beer is a plain Piece, so no excise mark is
// asked for. Renaming a drinks group means renaming it in seedMenu() too.
QList<GroupSeed> menuSeeds()
{
    using K = Kind;
    return {
        {"Холодні закуски",
         {{"Сало домашнє з часником", 145, K::Portion},
          {"Оселедець з цибулею та картоплею", 165, K::Portion},
          {"Асорті солінь", 155, K::Portion},
          {"Холодець яловичий", 175, K::Portion},
          {"Паштет з курячої печінки", 145, K::Portion},
          {"Брускета з томатами", 125, K::Piece},
          {"Сирна тарілка", 395, K::Portion},
          {"М'ясна тарілка", 425, K::Portion},
          {"Тартар з яловичини", 345, K::Portion},
          {"Гриби мариновані", 135, K::Portion}},
         {"Пампушки з часником"},
         {"Без цибулі", "Подати разом з основною"}},
        {"Салати",
         {{"Олів'є з телятиною", 185, K::Portion},
          {"Вінегрет", 125, K::Portion},
          {"Цезар з куркою", 235, K::Portion},
          {"Цезар з креветками", 295, K::Portion},
          {"Грецький салат", 215, K::Portion},
          {"Салат з печеним буряком і козячим сиром", 225, K::Portion},
          {"Теплий салат з телятиною", 275, K::Portion},
          {"Овочевий салат з олією", 145, K::Portion},
          {"Шуба", 155, K::Portion},
          {"Салат з качкою та апельсином", 285, K::Portion}},
         {"Бекон", "Печериці"},
         {"Без цибулі", "Без солі", "Без глютену"}},
        {"Супи",
         {{"Борщ український з пампушками", 165, K::Portion},
          {"Зелений борщ", 155, K::Portion},
          {"Юшка з білої риби", 185, K::Portion},
          {"Курячий бульйон з локшиною", 125, K::Portion},
          {"Грибна юшка з білих грибів", 175, K::Portion},
          {"Солянка м'ясна", 185, K::Portion},
          {"Крем-суп з гарбуза", 145, K::Portion},
          {"Капусняк", 135, K::Portion},
          {"Холодник", 135, K::Portion},
          {"Гороховий суп з копченостями", 145, K::Portion}},
         {"Сметана", "Пампушки з часником"},
         {"Без цибулі", "Гостро", "Для дитини — не гостро"}},
        {"Гарячі страви",
         {{"Деруни зі сметаною", 155, K::Portion},
          {"Деруни з грибною підливою", 175, K::Portion},
          {"Котлета по-київськи", 265, K::Piece},
          {"Печеня в горщику", 245, K::Portion},
          {"Голубці з м'ясом", 215, K::Portion},
          {"Банош з бринзою та шкварками", 225, K::Portion},
          {"Курча тапака", 295, K::Portion},
          {"Бефстроганов з пюре", 285, K::Portion},
          {"Свинячі реберця медові", 345, K::Portion},
          {"Качина нога конфі", 375, K::Piece},
          {"Кролик у сметані", 355, K::Portion},
          {"Печінка по-домашньому", 195, K::Portion}},
         {"Соус вершковий", "Шкварки"},
         {"Без цибулі", "Без солі", "Гостро", "Подати пізніше"}},
        {"Страви на грилі",
         {{"Стейк рібай", 895, K::Weight},
          {"Стейк стриплойн", 795, K::Weight},
          {"Шашлик зі свинини", 325, K::Portion},
          {"Шашлик з курячого стегна", 275, K::Portion},
          {"Ковбаски гриль асорті", 295, K::Portion},
          {"Овочі гриль", 165, K::Portion},
          {"Бургер з яловичиною", 295, K::Piece},
          {"Бургер з куркою", 265, K::Piece},
          {"Люля-кебаб з баранини", 345, K::Portion},
          {"Курячі крильця BBQ", 225, K::Portion}},
         {"Соус перцевий", "Соус барбекю", "Бекон", "Подвійний сир"},
         {"Rare", "Medium rare", "Medium", "Well done", "Без цибулі"}},
        {"Риба та морепродукти",
         {{"Дорадо на грилі", 1150, K::Weight},
          {"Сібас на грилі", 1190, K::Weight},
          {"Короп смажений", 640, K::Weight},
          {"Філе лосося на грилі", 445, K::Portion},
          {"Креветки в часниковому соусі", 395, K::Portion},
          {"Мідії в білому вині", 365, K::Portion},
          {"Судак запечений", 720, K::Weight},
          {"Форель річкова", 690, K::Weight},
          {"Кальмари в клярі", 285, K::Portion}},
         {"Лимон", "Вершкове масло"},
         {"Без солі", "Подати разом з основною"}},
        {"Вареники та млинці",
         {{"Вареники з картоплею та шкварками", 145, K::Portion},
          {"Вареники з капустою", 135, K::Portion},
          {"Вареники з вишнею", 155, K::Portion},
          {"Вареники з сиром", 145, K::Portion},
          {"Вареники з м'ясом", 175, K::Portion},
          {"Пельмені домашні", 175, K::Portion},
          {"Млинці з м'ясом", 165, K::Portion},
          {"Млинці з сиром і родзинками", 145, K::Portion},
          {"Сирники зі сметаною", 155, K::Portion},
          {"Налисники з грибами", 165, K::Portion}},
         {"Сметана", "Шкварки", "Вершкове масло", "Мед"},
         {"Подати пізніше"}},
        {"Піца",
         {{"Піца Маргарита", 215, K::Piece},
          {"Піца Чотири сири", 285, K::Piece},
          {"Піца Пепероні", 265, K::Piece},
          {"Піца з беконом та печерицями", 275, K::Piece},
          {"Піца Гавайська", 255, K::Piece},
          {"Піца з телятиною та рукколою", 315, K::Piece},
          {"Піца Вегетаріанська", 235, K::Piece},
          {"Піца Діабло", 275, K::Piece},
          {"Кальцоне з шинкою", 265, K::Piece}},
         {"Подвійний сир", "Бекон", "Печериці", "Гострий перець халапеньо"},
         {"Без цибулі", "Гостро", "Без глютену"}},
        {"Гарніри",
         {{"Картопля фрі", 85, K::Portion},
          {"Картопляне пюре", 75, K::Portion},
          {"Картопля по-селянськи", 85, K::Portion},
          {"Гречка з маслом", 65, K::Portion},
          {"Рис з овочами", 75, K::Portion},
          {"Овочі на пару", 95, K::Portion},
          {"Смажені печериці", 95, K::Portion},
          {"Квашена капуста", 55, K::Portion}},
         {"Вершкове масло"},
         {"Без солі"}},
        {"Соуси",
         {{"Соус часниковий", 35, K::Piece},
          {"Соус сирний", 40, K::Piece},
          {"Соус томатний", 35, K::Piece},
          {"Хрін домашній", 30, K::Piece},
          {"Гірчиця", 25, K::Piece},
          {"Аджика", 35, K::Piece}},
         {},
         {}},
        {"Десерти",
         {{"Київський торт", 125, K::Piece},
          {"Медовик", 115, K::Piece},
          {"Чізкейк Нью-Йорк", 145, K::Piece},
          {"Тірамісу", 155, K::Piece},
          {"Штрудель яблучний", 135, K::Piece},
          {"Шоколадний фондан", 165, K::Piece},
          {"Морозиво асорті", 95, K::Portion},
          {"Наполеон", 115, K::Piece},
          {"Пляцок Львівський сирник", 125, K::Piece}},
         {"Морозиво пломбір", "Ягідний соус"},
         {"Подати пізніше", "Без цукру"}},
        {"Гарячі напої",
         {{"Еспресо", 55, K::Beverage},
          {"Американо", 60, K::Beverage},
          {"Капучино", 75, K::Beverage},
          {"Лате", 80, K::Beverage},
          {"Флет вайт", 85, K::Beverage},
          {"Какао", 75, K::Beverage},
          {"Чай чорний", 55, K::Beverage},
          {"Чай зелений", 55, K::Beverage},
          {"Чай трав'яний карпатський", 65, K::Beverage},
          {"Глінтвейн безалкогольний", 95, K::Beverage}},
         {"Рослинне молоко", "Сироп ванільний", "Сироп карамельний", "Додатковий шот еспресо", "Лимон", "Мед"},
         {"Без цукру"}},
        {"Безалкогольні напої",
         {{"Узвар", 55, K::Beverage},
          {"Компот вишневий", 55, K::Beverage},
          {"Лимонад домашній", 85, K::Beverage},
          {"Сік апельсиновий фреш", 115, K::Beverage},
          {"Вода Моршинська 0,5", 45, K::Piece},
          {"Вода Боржомі 0,5", 75, K::Piece},
          {"Coca-Cola 0,33", 55, K::Piece},
          {"Сік яблучний 0,25", 45, K::Piece},
          {"Квас хлібний", 55, K::Beverage}},
         {"Кубики льоду", "Лимон"},
         {"Без льоду", "Охолодити"}},
        {"Пиво",
         {{"Пиво світле розливне 0,5", 85, K::Beverage},
          {"Пиво темне розливне 0,5", 95, K::Beverage},
          {"Пиво Львівське 1715 0,5 пл.", 75, K::ExciseBottle},
          {"Пиво Оболонь Преміум 0,5 пл.", 70, K::ExciseBottle},
          {"Пиво Чернігівське Біле 0,5 пл.", 75, K::ExciseBottle},
          {"Сидр яблучний 0,33 пл.", 95, K::ExciseBottle},
          {"Пиво безалкогольне 0,5 пл.", 70, K::Piece}},
         {},
         {"Охолодити"}},
        {"Вино",
         {{"Вино Шабо Резерв біле, пл. 0,75", 780, K::ExciseBottle},
          {"Вино Шабо Резерв червоне, пл. 0,75", 780, K::ExciseBottle},
          {"Вино Колоніст Рислінг, пл. 0,75", 950, K::ExciseBottle},
          {"Вино Бейкуш Піно Нуар, пл. 0,75", 1250, K::ExciseBottle},
          {"Ігристе Артемівське, пл. 0,75", 520, K::ExciseBottle},
          {"Вино біле, келих 150 мл", 135, K::ExcisePortion},
          {"Вино червоне, келих 150 мл", 135, K::ExcisePortion},
          {"Глінтвейн, 250 мл", 145, K::ExcisePortion}},
         {},
         {"Охолодити"}},
        {"Горілка",
         {{"Горілка Хортиця Платинум, 50 мл", 65, K::ExcisePortion},
          {"Горілка Nemiroff Делюкс, 50 мл", 70, K::ExcisePortion},
          {"Горілка Козацька Рада, 50 мл", 75, K::ExcisePortion},
          {"Горілка Хортиця Платинум, пл. 0,5", 520, K::ExciseBottle},
          {"Горілка Nemiroff Делюкс, пл. 0,5", 560, K::ExciseBottle},
          {"Медова з перцем, 50 мл", 70, K::ExcisePortion},
          {"Хріновуха домашня, 50 мл", 65, K::ExcisePortion}},
         {"Лимон"},
         {"Охолодити"}},
        {"Коньяк та віскі",
         {{"Коньяк Шустов 5*, 50 мл", 110, K::ExcisePortion},
          {"Бренді Шабо VSOP, 50 мл", 145, K::ExcisePortion},
          {"Віскі Jameson, 50 мл", 165, K::ExcisePortion},
          {"Віскі Jack Daniel's, 50 мл", 185, K::ExcisePortion},
          {"Коньяк Шустов 5*, пл. 0,5", 980, K::ExciseBottle},
          {"Віскі Jameson, пл. 0,7", 1890, K::ExciseBottle}},
         {"Кубики льоду", "Лимон"},
         {"Без льоду"}},
        {"Дитяче меню",
         {{"Курячі нагетси з фрі", 145, K::Portion},
          {"Макарони з сиром", 115, K::Portion},
          {"Котлетка з пюре", 135, K::Portion},
          {"Млинчики з нутелою", 115, K::Portion},
          {"Фруктовий салат", 105, K::Portion},
          {"Молочний коктейль", 95, K::Beverage}},
         {"Морозиво пломбір"},
         {"Для дитини — не гостро", "Без цукру"}},
    };
}

// Appends the EAN-13 check digit to a number of at most 12 digits, padded with zeros on the left.
// Digits are weighted 1, 3, 1, 3 and so on from the left. For 482000100000 the sum is 4 + 2 + 1 +
// 3 * 8 = 31, so the check digit is 9 and the code is 4820001000009.
QString ean13(qint64 body12)
{
    QString digits = QStringLiteral("%1").arg(body12, 12, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits.at(i).unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    // The outer % 10 matters when the sum ends in 0: 10 - 0 would otherwise append two digits.
    return digits + QString::number((10 - sum % 10) % 10);
}

// Turns a kind into the flags that a terminal reads. An ExcisePortion, for example, is measured in
// "порц", counts as excise and has mark accounting on, but does not request the mark's barcode;
// that is set for whole bottles only.
Json characteristics(Kind kind)
{
    const bool weight = kind == Kind::Weight;
    const bool excise = kind == Kind::ExciseBottle || kind == Kind::ExcisePortion;
    // The portion is the default, so Portion and ExcisePortion reach the end without a match. A
    // new kind would also be sold by the portion until it gets a line here.
    QString measure = QStringLiteral("порц");
    if (weight) measure = QStringLiteral("кг");
    if (kind == Kind::Piece || kind == Kind::ExciseBottle) measure = QStringLiteral("шт");
    if (kind == Kind::Beverage) measure = QStringLiteral("склянка");
    return Json{{"isPiece", kind == Kind::Piece || kind == Kind::ExciseBottle},
                {"isSpecified", weight},
                {"isWeight", weight},
                {"measure", str(measure)},
                {"isExcise", excise},
                {"exciseMarkAccounting", excise},
                {"requestExciseMarkBarcode", kind == Kind::ExciseBottle}};
}

// Makes a modifier or condition in the same shape as a dish. "guid" is new on each call and marks
// this one placement, while "guidNomenclature" comes from the map, so bacon under two dishes is
// one article in two places. The map must contain the name, or the article guid is empty.
Json attachmentNode(const AttachmentSeed& seed, const QHash<QString, QString>& nomenclature)
{
    const QString name = QString::fromUtf8(seed.name);
    return Json{{"name", seed.name},
                {"price", seed.price},
                {"guid", str(newUuid())},
                {"guidNomenclature", str(nomenclature.value(name))},
                {"isGroup", false},
                {"children", Json::array()},
                {"nomenclatureModifiers", Json::array()},
                {"nomenclatureConditions", Json::array()},
                {"productCharacteristicsDTO", characteristics(Kind::Piece)},
                {"photoHash", nullptr}};
}

// An empty group. One guid serves as both "guid" and "guidNomenclature", since a group stands for
// no article of its own. Callers fill "children" before they move the node into its parent.
Json group(const QString& name)
{
    const QString guid = newUuid();
    return Json{{"name", str(name)},
                {"price", 0.0},
                {"guid", str(guid)},
                {"guidNomenclature", str(guid)},
                {"isGroup", true},
                {"children", Json::array()},
                {"nomenclatureModifiers", Json::array()},
                {"nomenclatureConditions", Json::array()},
                {"photoHash", nullptr}};
}

// Builds the tree of root, then kitchen and bar, then groups, then dishes, and collects the
// barcodes on the way. Menu and barcodes are stored together at the end, because the barcode list
// refers to the dishes by the article guids made in this run.
void seedMenu(SimStore& store)
{
    // Each modifier and condition gets its article guid before the first dish is built, so that
    // all dishes offering it refer to the same article.
    QHash<QString, QString> attachmentNomenclature;
    for (const auto& seed : modifierSeeds())
        attachmentNomenclature.insert(QString::fromUtf8(seed.name), newUuid());
    for (const auto& seed : conditionSeeds())
        attachmentNomenclature.insert(QString::fromUtf8(seed.name), newUuid());

    Json root = group(QStringLiteral("Меню"));
    Json kitchen = group(QStringLiteral("Кухня"));
    Json bar = group(QStringLiteral("Бар"));
    Json barcodes = Json::array();
    // The first 12 digits of the next barcode; ean13() adds the thirteenth. It grows by one per
    // code, so codes do not repeat within the menu. generatedMenu() counts from 482100000000, well
    // above this range.
    qint64 barcodeSerial = 482000100000;
    // Groups that belong under the bar, compared by exact name. A group that is not listed here
    // lands under the kitchen, so a new drinks group has to be added in both places.
    const QStringList barGroups{QStringLiteral("Гарячі напої"), QStringLiteral("Безалкогольні напої"),
                                QStringLiteral("Пиво"),         QStringLiteral("Вино"),
                                QStringLiteral("Горілка"),      QStringLiteral("Коньяк та віскі")};
    for (const GroupSeed& seed : menuSeeds()) {
        const QString groupName = QString::fromUtf8(seed.name);
        Json node = group(groupName);
        for (const DishSeed& dish : seed.dishes) {
            // Kept in a variable because the barcode entry below must carry the same article guid
            // as the dish.
            const QString guidNomenclature = newUuid();
            Json item{{"name", dish.name},
                      {"price", dish.price},
                      {"guid", str(newUuid())},
                      {"guidNomenclature", str(guidNomenclature)},
                      {"isGroup", false},
                      {"children", Json::array()},
                      {"nomenclatureModifiers", Json::array()},
                      {"nomenclatureConditions", Json::array()},
                      {"productCharacteristicsDTO", characteristics(dish.kind)},
                      {"photoHash", nullptr}};
            for (const char* name : seed.modifierSet) {
                for (const auto& m : modifierSeeds()) {
                    // Compares the text; == on two const char* would compare addresses, and equal
                    // literals need not share one. The order of the modifiers follows the group's
                    // own list, not the table.
                    if (qstrcmp(m.name, name) == 0)
                        item["nomenclatureModifiers"].push_back(attachmentNode(m, attachmentNomenclature));
                }
            }
            for (const char* name : seed.conditionSet) {
                for (const auto& c : conditionSeeds()) {
                    if (qstrcmp(c.name, name) == 0)
                        item["nomenclatureConditions"].push_back(attachmentNode(c, attachmentNomenclature));
                }
            }
            // Goods that come in a countable package get a code. Dishes made in the kitchen by the
            // portion, weighed dishes and poured drinks get none.
            if (dish.kind == Kind::Piece || dish.kind == Kind::ExciseBottle) {
                // Takes the number and then advances it, so the first code uses the starting
                // value. "barcodes" is an array because an article may have several codes; here it
                // has one.
                barcodes.push_back(Json{{"guidNomenclature", str(guidNomenclature)},
                                        {"barcodes", Json::array({str(ean13(barcodeSerial++))})}});
            }
            // Moved to avoid copying the whole JSON subtree; the item must not be used after this
            // line.
            node["children"].push_back(std::move(item));
        }
        (barGroups.contains(groupName) ? bar : kitchen)["children"].push_back(std::move(node));
    }
    // Kitchen and bar join the root only now. Adding them before the loop would move them away
    // empty, and the groups would then go into objects that are no longer part of the tree.
    root["children"].push_back(std::move(kitchen));
    root["children"].push_back(std::move(bar));
    store.put(QStringLiteral("ref"), QStringLiteral("menu"), root);
    store.put(QStringLiteral("ref"), QStringLiteral("nomenclatureBarcodes"), barcodes);
}

// The smallest reference entry: id, name and a new guid. The id is chosen by the caller and has to
// be unique within its own list only.
Json named(qint64 id, const char* name)
{
    return Json{{"id", id}, {"name", name}, {"guid", str(newUuid())}};
}

// All ten permission flags set to one value; the seeding code then switches single ones. The keys
// must be repeated there letter for letter, since a mistyped key would add an eleventh entry and
// leave the intended one unchanged.
Json allPermissions(bool value)
{
    Json permissions = Json::object();
    for (const char* name :
         {"FrontOfficeДобавлениеАкцизнойМарки", "FrontOfficeУдалениеАкцизнойМарки",
          "FrontOfficeИзменениеСотрудникаЗаказов", "FrontOfficeУдалениеЗаказов", "FrontOfficeУдалениеСоставаЗаказов",
          "FrontOfficeОтменаПречекаЗаказов", "FrontOfficeПереносСоставаЗаказов",
          "FrontOfficeПовторныйВыводВстречкиНаПечатьЗаказов", "FrontOfficeРазрешитьИспользованиеРучныхСкидок",
          "FrontOfficeРазрешитьИзменятьПроцентЗаОбслуживание"}) {
        permissions[name] = value;
    }
    return permissions;
}

// Draws four-digit PINs until one is not yet in the set, then records it. Leading zeros are kept,
// so 42 becomes "0042". There are 10,000 possible PINs and the loop would not end if all were
// taken, so it suits a small staff only.
QString randomPin(QSet<QString>& taken)
{
    while (true) {
        const QString pin =
            QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QLatin1Char('0'));
        if (!taken.contains(pin)) {
            taken.insert(pin);
            return pin;
        }
    }
}

} // namespace

// The collections that hold the restaurant's own data. Staff, devices, tokens and the registration
// key are stored elsewhere, so a terminal can stay enrolled when these five are emptied.
QStringList restaurantCollections()
{
    return {QStringLiteral("ref"), QStringLiteral("orders"), QStringLiteral("printJobs"), QStringLiteral("photos"),
            QStringLiteral("mutations")};
}

// Builds a menu of exactly "items" nodes, counting the root, sections, groups and dishes. For
// 1000: one root, one section and 20 groups leave 978 dishes, 19 groups of 50 and a last one of
// 28. Numbers below 3 are raised to 3, which gives root, section and one empty group. "barcodes"
// may be null; when given, its old content is replaced.
Json generatedMenu(int items, Json* barcodes)
{
    static const char* const kDishes[] = {"Борщ",   "Вареники", "Деруни", "Котлета", "Салат",  "Юшка",
                                          "Млинці", "Гуляш",    "Пиріг",  "Узвар",   "Паштет", "Шашлик"};
    static const char* const kKinds[] = {"домашній", "з грибами", "з куркою", "святковий", "по-київськи",
                                         "з сиром",  "гострий",   "пісний",   "фірмовий",  "з зеленню"};
    const int total = std::max(3, items);
    constexpr int kPerGroup = 50;
    // One section per full thousand nodes, at least 1 and at most 20: 2500 nodes give 2 sections,
    // and from 20,000 on there are 20.
    const int sections = std::max(1, std::min(20, total / 1000));
    Json root = group(QStringLiteral("Меню"));
    if (barcodes) *barcodes = Json::array();
    // Made once and copied into the dishes, so all generated dishes share the same attachment
    // guids. seedMenu() differs here: it makes a new "guid" for each placement.
    Json modifierA = attachmentNode({"Сметана", 15}, {{QStringLiteral("Сметана"), newUuid()}});
    Json modifierB = attachmentNode({"Бекон", 40}, {{QStringLiteral("Бекон"), newUuid()}});
    Json condition = attachmentNode({"Без цибулі", 0}, {{QStringLiteral("Без цибулі"), newUuid()}});
    modifierA["guidNomenclature"] = str(newUuid());
    modifierB["guidNomenclature"] = str(newUuid());
    condition["guidNomenclature"] = str(newUuid());
    // Counts the nodes created so far and is what ends the loops below. Each place that adds a
    // node must raise it, or the tree will not have the requested size.
    int made = 1; // the root
    std::vector<Json> sectionNodes;
    for (int s = 0; s < sections && made < total; ++s, ++made)
        sectionNodes.push_back(group(QStringLiteral("Розділ %1").arg(s + 1)));
    qint64 serial = 482100000000;
    int dish = 0;
    // Adds groups until the total is reached. The group itself is counted before its dishes, so
    // the last group may hold fewer than 50 dishes, or none when the group was the final node.
    for (int g = 0; made < total; ++g) {
        Json node = group(QStringLiteral("Група %1").arg(g + 1));
        ++made;
        for (int i = 0; i < kPerGroup && made < total; ++i, ++made, ++dish) {
            const QString guidNomenclature = newUuid();
            // Names and prices follow from the running number, so they repeat from run to run.
            // Dish 25 takes word 25 % 12 = 1 and kind 25 / 12 = 2, giving "Вареники з куркою №26".
            // Its price is 30 + 175 + 0.25 = 205.25. The word pairs repeat after 120 dishes, and
            // the number at the end keeps names unique. Prices stay between 30 and 430, with
            // fractions of a quarter.
            Json item{{"name",
                       str(QStringLiteral("%1 %2 №%3")
                               .arg(QString::fromUtf8(kDishes[dish % 12]), QString::fromUtf8(kKinds[(dish / 12) % 10]))
                               .arg(dish + 1))},
                      {"price", 30.0 + (dish * 7) % 400 + (dish % 4) * 0.25},
                      {"guid", str(newUuid())},
                      {"guidNomenclature", str(guidNomenclature)},
                      {"isGroup", false},
                      {"children", Json::array()},
                      {"nomenclatureModifiers", Json::array()},
                      {"nomenclatureConditions", Json::array()},
                      {"productCharacteristicsDTO", characteristics(Kind::Portion)},
                      {"photoHash", nullptr}};
            // Every tenth dish, starting with the first, has two modifiers and a condition; the
            // others can be ordered without a choice.
            if (dish % 10 == 0) {
                item["nomenclatureModifiers"] = Json::array({modifierA, modifierB});
                item["nomenclatureConditions"] = Json::array({condition});
            }
            // Each generated dish gets a code although its kind is Portion, while seedMenu()
            // leaves portions without one. The number of codes therefore equals the number of
            // dishes, which the control API reports.
            if (barcodes) {
                barcodes->push_back(Json{{"guidNomenclature", str(guidNomenclature)},
                                         {"barcodes", Json::array({str(ean13(serial++))})}});
            }
            node["children"].push_back(std::move(item));
        }
        if (sectionNodes.empty()) {
            root["children"].push_back(std::move(node));
        } else {
            // Deals the groups out in turn so that sections grow evenly: with 3 sections, groups
            // 1, 4 and 7 go to the first one.
            sectionNodes[std::size_t(g) % sectionNodes.size()]["children"].push_back(std::move(node));
        }
    }
    // Sections are attached last because moving them earlier would leave nothing for the loop
    // above to fill.
    for (Json& section : sectionNodes)
        root["children"].push_back(std::move(section));
    return root;
}

// Writes all reference lists anew and adds staff only if there is none. Returns the new employees
// with their plain PINs, or an empty list when the employees were already there;
// SimAuth::demoEmployees() reads them from the store in both cases. Because the guids are new on
// each call, data that refers to the previous ones no longer matches.
QList<DemoEmployee> seedDemoRestaurant(SimStore& store)
{
    const QString ref = QStringLiteral("ref");
    store.put(ref, QStringLiteral("restaurant"), Json::array({named(1, "Ресторан «Зерно», Київ, вул. Хрещатик 15")}));

    // The two halls. They are not stored as a list of their own; tables and printers carry the
    // guid and, for tables, the id. The order matters, since the loops below use modes[0] for the
    // main hall and modes[1] for the terrace.
    Json modes = Json::array({Json{{"id", 1}, {"guid", str(newUuid())}, {"name", "Основна зала"}},
                              Json{{"id", 2}, {"guid", str(newUuid())}, {"name", "Тераса"}}});
    Json tables = Json::array();
    // Runs on across both halls, so ids are unique while the visible number is separate: hall
    // tables have ids 1 to 12, and terrace table 21 has id 13.
    qint64 tableId = 1;
    for (int number = 1; number <= 12; ++number) {
        tables.push_back(Json{{"id", tableId++},
                              {"name", str(QStringLiteral("Зала, стіл %1").arg(number))},
                              {"guid", str(newUuid())},
                              {"number", number},
                              {"operatingModeGuid", modes[0]["guid"]},
                              {"operatingModeId", 1}});
    }
    // Terrace numbers start at 21 and leave 13 to 20 unused, so a number tells the hall and is not
    // repeated in the other one.
    for (int number = 21; number <= 28; ++number) {
        tables.push_back(Json{{"id", tableId++},
                              {"name", str(QStringLiteral("Тераса, стіл %1").arg(number))},
                              {"guid", str(newUuid())},
                              {"number", number},
                              {"operatingModeGuid", modes[1]["guid"]},
                              {"operatingModeId", 2}});
    }
    store.put(ref, QStringLiteral("tables"), tables);

    Json printers = Json::array();
    qint64 printerId = 1;
    // Each hall gets three printers, one for pre-checks and two for kitchen and bar orders, which
    // makes six in all.
    for (const Json& mode : modes) {
        const QString hall = qstr(mode["name"].get<std::string>());
        // Captures by reference, so printerId goes on counting in the second hall and "mode" is
        // the hall of the current pass.
        const auto add = [&](const QString& name, const char* type) {
            printers.push_back(Json{{"id", printerId++},
                                    {"name", str(name)},
                                    {"guid", str(newUuid())},
                                    {"relevance", true},
                                    {"operatingModeGuid", mode["guid"]},
                                    {"type", type}});
        };
        add(QStringLiteral("Каса (%1) — пречеки").arg(hall), "PRINTERS_PRECHEK");
        add(QStringLiteral("Кухня (%1)").arg(hall), "PRINTERS_ONCOMING");
        add(QStringLiteral("Бар (%1)").arg(hall), "PRINTERS_ONCOMING");
    }
    store.put(ref, QStringLiteral("printers"), printers);

    // Each category shows a different case: the first has no flag set, the second is takeaway, the
    // third is deferred and the fourth uses the service percentage.
    store.put(ref, QStringLiteral("documentCategories"),
              Json::array({Json{{"id", 1},
                                {"name", "Зала"},
                                {"guid", str(newUuid())},
                                {"takeaway", false},
                                {"deferred", false},
                                {"useServicePercent", false}},
                           Json{{"id", 2},
                                {"name", "З собою"},
                                {"guid", str(newUuid())},
                                {"takeaway", true},
                                {"deferred", false},
                                {"useServicePercent", false}},
                           Json{{"id", 3},
                                {"name", "Передзамовлення"},
                                {"guid", str(newUuid())},
                                {"takeaway", false},
                                {"deferred", true},
                                {"useServicePercent", false}},
                           Json{{"id", 4},
                                {"name", "Банкет"},
                                {"guid", str(newUuid())},
                                {"takeaway", false},
                                {"deferred", false},
                                {"useServicePercent", true}}}));
    store.put(ref, QStringLiteral("categoriesOfGuests"),
              Json::array({named(1, "Звичайний гість"), named(2, "Постійний гість"), named(3, "VIP"),
                           named(4, "Співробітник")}));
    store.put(ref, QStringLiteral("sourceOfAppeal"),
              Json::array({named(1, "Прийшов сам"), named(2, "Instagram"), named(3, "Рекомендація друзів"),
                           named(4, "Google Maps"), named(5, "Сайт ресторану")}));
    // Like named(), with a "parentGuid" that is null because these lists are flat and have no
    // folders.
    const auto reason = [](qint64 id, const char* name) {
        return Json{{"id", id}, {"name", name}, {"guid", str(newUuid())}, {"parentGuid", nullptr}};
    };
    store.put(ref, QStringLiteral("refusalReasons"),
              Json::array({reason(1, "Гість відмовився"), reason(2, "Помилка офіціанта"), reason(3, "Довге очікування"),
                           reason(4, "Страва закінчилась"), reason(5, "Неналежна якість")}));
    store.put(ref, QStringLiteral("manualDiscountReasons"),
              Json::array({reason(1, "Комплімент від закладу"), reason(2, "Скарга гостя"), reason(3, "Акція дня"),
                           reason(4, "Знижка власника")}));

    // Made before the list because the folder entry and all the discounts inside it must carry the
    // same guid.
    const QString folder = newUuid();
    // The four flags at the end are, in order: a fixed sum, adjustable, hidden in the picker,
    // still in force. They are all bool, so the compiler does not notice two that are swapped.
    const auto discount = [&](qint64 id, const char* name, double percent, const char* condition, bool sum,
                              bool adjustable, bool hidden, bool actual) {
        return Json{{"id", id},
                    {"name", name},
                    {"guid", str(newUuid())},
                    {"percent", percent},
                    {"isFolder", false},
                    {"condition", condition},
                    {"parentGuid", str(folder)},
                    {"isSumDiscount", sum},
                    {"isAdjustable", adjustable},
                    {"hideInPicker", hidden},
                    {"isActual", actual}};
    };
    // One folder and eight entries that cover the different cases: plain percentages, a fixed sum,
    // a free amount, a surcharge, a surcharge hidden from the picker and one that is no longer in
    // force. For the fixed sum the "percent" field holds the amount, so 100 means 100 hryvnias
    // there. Surcharges have a positive percent too and differ from discounts by "condition".
    store.put(ref, QStringLiteral("discountTypes"),
              Json::array({Json{{"id", 1},
                                {"name", "Знижки та націнки"},
                                {"guid", str(folder)},
                                {"percent", 0.0},
                                {"isFolder", true},
                                {"condition", "Скидка"},
                                {"parentGuid", nullptr},
                                {"isSumDiscount", false},
                                {"isAdjustable", false},
                                {"hideInPicker", false},
                                {"isActual", true}},
                           discount(2, "Знижка 5%", 5, "Скидка", false, false, false, true),
                           discount(3, "Знижка 10%", 10, "Скидка", false, false, false, true),
                           discount(4, "Картка постійного гостя 15%", 15, "Скидка", false, false, false, true),
                           discount(5, "Знижка 100 грн", 100, "Скидка", true, false, false, true),
                           discount(6, "Довільна знижка", 0, "Скидка", false, true, false, true),
                           discount(7, "Нічна націнка 10%", 10, "Наценка", false, false, false, true),
                           discount(8, "Банкетне обслуговування 5%", 5, "Наценка", false, false, true, true),
                           discount(9, "Літня акція 20% (архів)", 20, "Скидка", false, false, false, false)}));

    // A setting has three value fields, and the entry uses the one that suits it. boolValue is
    // taken as Json and not bool, so that it can be null for settings that are not a yes or no.
    const auto setting = [](qint64 id, const char* name, const char* code, Json boolValue, const char* guidValue,
                            const char* otherValue) {
        return Json{{"id", id},
                    {"guid", str(newUuid())},
                    {"name", name},
                    {"boolValue", boolValue},
                    {"guidValue", guidValue},
                    {"code", code},
                    {"otherValue", otherValue}};
    };
    // The control API finds a setting by its code, so codes must be unique in this list and stay
    // strings to keep their leading zeros. The service percentage is stored as the text "10" in
    // otherValue, with boolValue null.
    store.put(
        ref, QStringLiteral("settings"),
        Json::array({setting(1, "Обирати номер столу", "0000000021", true, "", ""),
                     setting(2, "Стіл за замовчуванням", "0000000022", nullptr, "", ""),
                     setting(3, "Обирати кількість гостей", "0000000023", true, "", ""),
                     setting(4, "Обирати категорію гостя", "0000000024", true, "", ""),
                     setting(5, "Обирати категорію замовлення", "0000000026", true, "", ""),
                     setting(6, "Питати про окремі чеки", "0004000037", true, "", ""),
                     setting(7, "Обирати джерело звернення", "0004000054", true, "", ""),
                     setting(8, "Відсоток за обслуговування", "0004000087", nullptr, "", "10"),
                     setting(9, "Округлення обслуговування", "0004000090", nullptr, "", "ДоДесятокКопеекОкруглять")}));
    // Stored as empty arrays, so both lists exist from the start and entries left from an earlier
    // seeding are gone.
    store.put(ref, QStringLiteral("blackList"), Json::array());
    store.put(ref, QStringLiteral("whiteList"), Json::array());
    // The local calendar day of the seeding with a fixed time of 08:00:00. It does not move on at
    // midnight; it changes by another seeding or through the control API.
    store.put(ref, QStringLiteral("cashDate"),
              str(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T08:00:00")));
    seedMenu(store);

    // Employees are kept over a reset; only a fresh database gets the demo staff.
    QList<DemoEmployee> staff;
    if (store.list(QStringLiteral("employees")).empty()) {
        // Keeps the new PINs different from each other, which sign-in depends on because the PIN
        // alone identifies the employee. Starting empty is enough, as no other employees exist at
        // this point.
        QSet<QString> taken;
        struct Seed
        {
            const char* name;
            const char* role;
            Json permissions;
        };
        // Starts with everything forbidden and opens three permissions: adding an excise mark,
        // moving items between orders and using manual discounts.
        Json waiterPermissions = allPermissions(false);
        waiterPermissions["FrontOfficeДобавлениеАкцизнойМарки"] = true;
        waiterPermissions["FrontOfficeПереносСоставаЗаказов"] = true;
        waiterPermissions["FrontOfficeРазрешитьИспользованиеРучныхСкидок"] = true;
        // The other way round: everything is allowed except deleting orders. The MANAGER entry
        // below uses it.
        Json cashierPermissions = allPermissions(true);
        cashierPermissions["FrontOfficeУдалениеЗаказов"] = false;
        // Four levels of rights: an administrator with all of them, a manager with all but one, a
        // waiter with three and a waiter with none, so a refusal can be tried with a real sign-in.
        const QList<Seed> seeds{{"Олена Коваленко", "ADMIN", allPermissions(true)},
                                {"Ігор Мельник", "MANAGER", cashierPermissions},
                                {"Марія Шевченко", "WAITER", waiterPermissions},
                                {"Андрій Бондаренко", "WAITER", allPermissions(false)}};
        qint64 id = 1;
        for (const Seed& seed : seeds) {
            const QString pin = randomPin(taken);
            // The id follows the order of the seeds, and demoEmployees() sorts by it. userId is a
            // separate number, 101 to 104.
            Json employee{{"id", id},
                          {"name", seed.name},
                          {"guid", str(newUuid())},
                          {"userId", 100 + id},
                          {"role", seed.role},
                          {"permissions", seed.permissions},
                          {"groupSettings", Json{{"group", seed.role}}}};
            // Passing true keeps the PIN readable in the record, so it can still be shown after a
            // restart, when this function returns no staff.
            SimAuth::storeEmployee(store, employee, pin, true);
            staff.append({QString::fromUtf8(seed.name), QString::fromUtf8(seed.role), pin});
            ++id;
        }
    }
    return staff;
}

} // namespace zarn::sim
