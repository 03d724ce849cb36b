#pragma once

#include "sim_store.h"

#include <QHash>

#include <functional>

namespace zarn::sim {

// Read access to the restaurant's reference data and the menu index built from it.
class SimReferences
{
public:
    explicit SimReferences(SimStore& store) : store_(store) {}

    Json list(const QString& name) const; // an array, [] when absent
    void putList(const QString& name, const Json& value);
    // The element of a reference list with this guid, or null.
    Json findByGuid(const QString& name, const QString& guid) const;

    Json menu() const;
    void putMenu(const Json& menu);
    // The menu was written behind this object's back (a reset): the index is built again on next use.
    void forgetIndex() { indexed_ = false; }
    // The menu node (dish, modifier or condition) of a nomenclature, or null.
    Json nomenclature(const QString& guidNomenclature) const;
    qint64 nomenclatureId(const QString& guidNomenclature) const;
    // Applies fn to every node of the menu that stands for the nomenclature; true when one was found.
    bool editNomenclature(const QString& guidNomenclature, const std::function<void(Json&)>& fn);

    Json settingByCode(const QString& code) const;
    double servicePercentSetting() const;

private:
    void buildIndex() const;

    SimStore& store_;
    mutable bool indexed_ = false;
    mutable QHash<QString, Json> index_;
    mutable QHash<QString, qint64> ids_;
};

} // namespace zarn::sim
