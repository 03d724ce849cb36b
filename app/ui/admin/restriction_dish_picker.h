#pragma once

#include "model/reference_entities.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <optional>

namespace zarn {

struct PickedNomenclature
{
    QString guidNomenclature;
    QString name;
};

// "Додати до чорного списку" / "Додати до білого списку": the menu browser as a picker of
// nomenclature, with the stop list and the limited list marked and the entries already in the
// edited list disabled. Answers the picked dish, or nothing when closed. A test may answer the
// picker with the nomenclature guid (the name is then looked up in the menu file).
QCoro::Task<std::optional<PickedNomenclature>> showRestrictionDishPicker(NomenclatureRestrictionList kind,
                                                                         QList<WhiteBlackListItem> blackList,
                                                                         QList<WhiteBlackListItem> whiteList);

} // namespace zarn
