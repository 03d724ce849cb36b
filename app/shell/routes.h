/*
 * Holds the route names as shared constants, so that code opening a screen and the table that
 * builds it use the same string. A new route needs a name here, an entry in the list of names and
 * a factory in routeTable().
 */
#pragma once

#include "shell/navigator.h"

#include <QMap>
#include <QString>

namespace zarn {

namespace Routes {
inline const QString loading = QStringLiteral("/");
inline const QString registration = QStringLiteral("/reg");
inline const QString pin = QStringLiteral("/pin");
inline const QString tables = QStringLiteral("/tables");
inline const QString blackWhiteList = QStringLiteral("/blackwhitelist");
inline const QString tableNumber = QStringLiteral("/table_number");
inline const QString guestsAmount = QStringLiteral("/guests_amount");
inline const QString orderType = QStringLiteral("/order_type");
inline const QString guestType = QStringLiteral("/guest_type");
inline const QString order = QStringLiteral("/order");
inline const QString menu = QStringLiteral("/menu");
inline const QString settings = QStringLiteral("/settings");
inline const QString completed = QStringLiteral("/completed");
inline const QString exciseBar = QStringLiteral("/excise-bar");
inline const QString v2demo = QStringLiteral("/v2demo");

// Must stay below the names: it copies them while it is initialised, and variables like these are
// initialised in the order they are defined.
inline const QStringList all = {loading, registration, pin, tables, blackWhiteList, tableNumber, guestsAmount,
                                orderType, guestType, order, menu, settings, completed, exciseBar, v2demo};
}  // namespace Routes

// Every route of the application and the screen behind it.
QMap<QString, Navigator::Factory> routeTable();

}  // namespace zarn
