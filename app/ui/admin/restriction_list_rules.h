#pragma once

#include "model/reference_entities.h"
#include "network/api_errors.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace zarn {

// What the restriction-list screen does about a refused change.
struct ListMutationReaction
{
    bool lockManagement = false; // the screen turns read-only for the rest of its life
    bool refreshList = false;    // the entry or the restaurant is gone: fetch the list again
    QString message;
};

namespace restriction_rules {

// A whole value as an integer ("12"), anything else in its shortest decimal form ("12.5").
QString formatRestrictionQuantity(double quantity);

// The typing rule of the quantity field: up to 12 digits, then a point or a comma and up to 3.
bool acceptsRestrictionQuantityInput(const QString& text);
// The text after an edit: the new one when it may be typed, else the previous one.
QString restrictionQuantityInputFormatter(const QString& oldText, const QString& newText);

// The error to show under the field, or nothing when the text is a valid quantity.
std::optional<QString> validateRestrictionQuantityInput(const QString& text);
// The quantity of a valid text.
std::optional<double> parseRestrictionQuantityInput(const QString& text);

// Route argument 1 is the white list; anything else (or nothing) the black list.
NomenclatureRestrictionList listKindForArgument(const QVariant& argument);

// The entries whose lower-cased name holds the trimmed, lower-cased search text, in list order.
QList<WhiteBlackListItem> filterEntries(const QList<WhiteBlackListItem>& entries, const QString& search);

// Only an administrator manages the lists, and nobody once the server refused with 403.
bool canManage(bool locked, const std::optional<Employee>& employee);

// "Некоректна кількість: {text}" for a refused quantity field, "Перевірте кількість" without text;
// nothing when the refusal does not name the quantity.
std::optional<QString> quantityFieldError(const ListMutationException& error);

ListMutationReaction reactionTo(const ListMutationException& error);

// "{text}. Зміну прийнято, 1С застосує її асинхронно".
QString acceptedText(const QString& text);

} // namespace restriction_rules

} // namespace zarn
