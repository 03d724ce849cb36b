#pragma once

#include "sim_store.h"

#include <QList>
#include <QString>

namespace zarn::sim {

struct DemoEmployee
{
    QString name;
    QString role;
    QString pin;
};

// Fills an empty store with the demo restaurant: menu, halls and tables, categories, employees,
// printers, discount types, reasons and terminal settings. PINs are drawn at random here, so no PIN
// is part of the program; the ones drawn are returned for the start-up banner.
QList<DemoEmployee> seedDemoRestaurant(SimStore& store);

// A large menu for load tests in place of the demo menu: `items` nodes in all (sections, groups of 50
// dishes, the dishes; every tenth dish with two modifiers and a condition), one barcode per dish.
// Answers the menu; the barcode list goes to barcodes.
Json generatedMenu(int items, Json* barcodes);

// The restaurant's data collections that a reset wipes (devices, employees and keys stay).
QStringList restaurantCollections();

} // namespace zarn::sim
