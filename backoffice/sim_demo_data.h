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

// The restaurant's data collections that a reset wipes (devices, employees and keys stay).
QStringList restaurantCollections();

} // namespace zarn::sim
