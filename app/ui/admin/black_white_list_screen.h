#pragma once

#include "data/reference_repository.h"
#include "model/reference_entities.h"
#include "network/api_errors.h"
#include "ui/admin/black_white_list_view.h"
#include "ui/admin/restriction_dish_picker.h"

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace zarn {

// "/blackwhitelist": the stop list (argument 0, or none) or the list of limited quantities
// (argument 1). An administrator adds, changes and deletes entries; every change goes to the
// server at once and the list follows the reference repository. A 403 turns the screen read-only.
class BlackWhiteListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit BlackWhiteListScreen(const QVariant& argument = QVariant(), QWidget* parent = nullptr);

    NomenclatureRestrictionList kind() const { return kind_; }
    bool isBusy() const { return busy_; }
    bool isManagementLocked() const { return locked_; }
    bool canManage() const;
    BlackWhiteListView* view() const { return view_; }
    const QList<WhiteBlackListItem>& entries() const;

Q_SIGNALS:
    // An operation ran to its end, whatever its outcome (tests wait on it).
    void operationFinished();

private:
    void render();
    void close();
    void readEmployee();
    void setBusy(bool busy);
    void showMessage(const QString& text);
    void showAccepted(const QString& text);
    template <typename T> QCoro::Task<T> runBusy(QCoro::Task<T> task);

    QCoro::Task<> add();
    QCoro::Task<> addBlack(PickedNomenclature dish);
    QCoro::Task<> addWhite(PickedNomenclature dish);
    QCoro::Task<> manage(qint64 id, QRect anchor);
    QCoro::Task<> changeQuantity(WhiteBlackListItem entry);
    QCoro::Task<> deleteEntry(WhiteBlackListItem entry);
    QCoro::Task<> resolveDuplicate(QString guidNomenclature);
    QCoro::Task<> handleMutationError(ListMutationException error);

    NomenclatureRestrictionList kind_;
    bool busy_ = false;
    bool locked_ = false;
    std::optional<Employee> employee_;
    BlackWhiteListService service_;
    BlackWhiteListView* view_ = nullptr;
};

} // namespace zarn
