#pragma once

#include "sim_references.h"
#include "sim_store.h"

#include <QObject>

#include <functional>
#include <optional>

namespace zarn::sim {

class SimStompBroker;

// Who made a change, as the live channel tells it.
struct SimActor
{
    Json employee;      // the employee record (may be null for the back office itself)
    QString mutationId; // "X-Mutation-Id" of the write, "" when none
    QString initiator;  // e.g. "terminal:Марія Шевченко", "backoffice"
};

// The orders of the shift and every rule the back office applies to them: versions, availability,
// kitchen submission, commands applied a moment after they were accepted, prints and excise stamps.
class SimOrders : public QObject
{
    Q_OBJECT
public:
    SimOrders(SimStore& store, SimReferences& references, SimStompBroker& broker, int applyDelayMs,
              QObject* parent = nullptr);

    void setApplyDelay(int ms) { applyDelayMs_ = ms; }
    int applyDelay() const { return applyDelayMs_; }
    // Commands still waiting when the program stopped are applied after the usual delay.
    void resumePending();

    Json all() const;
    Json list() const;
    Json byId(qint64 id) const;

    // "orderId" and "currentVersion" of the order with that id (or, for id 0 or less, that guid or
    // guidClient); null values when there is none. For the bodies of injected conflicts.
    Json conflictOf(qint64 id, const QString& guid) const;

    Json create(const Json& body, const SimActor& actor);
    Json update(const Json& body, const SimActor& actor);
    // Commands on an order: accepted now (syncPending), applied after the delay. Answer body.
    Json command(qint64 id, const QString& name, const Json& body, const SimActor& actor);

    Json print(const Json& body, const SimActor& actor);
    Json reprintOncoming(qint64 id, const Json& body, const SimActor& actor);

    Json exciseBarOrders() const;
    void validateExciseMark(const Json& body) const;
    Json addExciseMark(qint64 id, const Json& body, const SimActor& actor);
    Json removeExciseMark(qint64 id, const Json& body, const SimActor& actor);

    // What another terminal or the back office does, for tests and demos.
    Json otherCreate(const Json& body, const SimActor& actor);
    Json otherChange(qint64 id, const Json& body, const SimActor& actor);
    Json otherPrecheck(qint64 id, const SimActor& actor);
    Json otherClose(qint64 id, const Json& body, const SimActor& actor);
    void otherDelete(qint64 id, const SimActor& actor);

    Json printJobs() const;
    void clearPrintJobs();

private:
    Json wrapper(qint64 id) const;                        // null when no such order
    // The order as it stands when the actor's mutation id was already applied to it.
    std::optional<Json> replayed(qint64 id, const SimActor& actor) const;
    Json openWrapper(qint64 id, bool allowPrinted) const; // 404/409 refusals
    void save(const Json& wrapper);
    void announce(const QString& type, const Json& record, const SimActor& actor);
    Json findByGuid(const QString& guid) const;
    Json updateFromCreate(const Json& record, const Json& body, const SimActor& actor);

    Json normaliseLines(const Json& lines, const Json& previous) const;
    Json normaliseMarks(const Json& body, const Json& lines, qint64 orderId) const;
    void checkAvailability(const Json& oldLines, const Json& newLines);
    void consumeWhiteList(const Json& oldLines, const Json& newLines);
    void submitToKitchen(Json& record, const SimActor& actor);
    void recalc(Json& wrapper) const;
    Json header(const Json& body, const Json* current) const;

    void applyPending(qint64 id);
    void applyCommand(Json& wrapper, const QString& name, const Json& body, const SimActor& actor);
    void validateCommand(const Json& wrapper, const QString& name, const Json& body, const Json& employee) const;
    void addPrintJob(Json job);

    SimStore& store_;
    SimReferences& refs_;
    SimStompBroker& broker_;
    int applyDelayMs_;
};

} // namespace zarn::sim
