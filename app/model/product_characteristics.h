/*
 * Carries the selling traits of an item between JSON and memory, with each trait optional so that
 * "not stated" stays distinct from false. fromJson and toJson use the same seven keys and have to
 * be changed together.
 */
#pragma once

#include "platform/json.h"

#include <QString>

#include <optional>

namespace zarn {

// How a nomenclature item is sold, and whether excise stamps are kept for it. Part of a menu item
// and of the server's nomenclature record.
struct ProductCharacteristicsDTO
{
    // An empty value means the trait was not given. OrderNomenclatureApi::toOrderDish later turns
    // that into false for the piece, specified and weight flags, so the difference is lost once a
    // line becomes a dish.
    std::optional<bool> isPiece;
    std::optional<bool> isSpecified;
    std::optional<bool> isWeight;
    std::optional<QString> measure;
    std::optional<bool> isExcise;
    std::optional<bool> exciseMarkAccounting;
    std::optional<bool> requestExciseMarkBarcode;

    static ProductCharacteristicsDTO fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const ProductCharacteristicsDTO&) const = default;
};

// Defined inline because the body sits in a header that several source files may include.
inline ProductCharacteristicsDTO ProductCharacteristicsDTO::fromJson(const Json& json)
{
    json::requiredObject(json, "productCharacteristicsDTO");
    ProductCharacteristicsDTO p;
    p.isPiece = json::maybeBool(json, "isPiece");
    p.isSpecified = json::maybeBool(json, "isSpecified");
    p.isWeight = json::maybeBool(json, "isWeight");
    p.measure = json::maybeString(json, "measure");
    p.isExcise = json::maybeBool(json, "isExcise");
    p.exciseMarkAccounting = json::maybeBool(json, "exciseMarkAccounting");
    p.requestExciseMarkBarcode = json::maybeBool(json, "requestExciseMarkBarcode");
    return p;
}

inline Json ProductCharacteristicsDTO::toJson() const
{
    // All seven keys are written, whether or not the trait has a value.
    return Json{{"isPiece", json::orNull(isPiece)},
                {"isSpecified", json::orNull(isSpecified)},
                {"isWeight", json::orNull(isWeight)},
                {"measure", json::orNull(measure)},
                {"isExcise", json::orNull(isExcise)},
                {"exciseMarkAccounting", json::orNull(exciseMarkAccounting)},
                {"requestExciseMarkBarcode", json::orNull(requestExciseMarkBarcode)}};
}

}  // namespace zarn
