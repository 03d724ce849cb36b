#pragma once

#include "model/order.h"
#include "ui/tables/completed_orders.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zarn {

class BusyIndicator;
class StateMessage;
class TitledHeader;
class V2SearchInput;

// One paid order: its payment pictogram, number, table, time and payment, receipt numbers, amount.
class CompletedOrderCard : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CompletedOrderCard(const Order& order, QWidget* parent = nullptr);

    const Order& order() const { return order_; }
    QString title() const { return title_; }
    QString meta() const { return meta_; }
    QString receipt() const { return receipt_; }
    QString amount() const { return amount_; }
    bool isCash() const { return cash_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Order order_;
    QString title_;
    QString meta_;
    QString receipt_;
    QString amount_;
    bool cash_ = false;
};

// "/completed": the orders paid during the current cash shift, grouped by payment type with the
// shift total, payment-type chips and a search by table, by document number or by amount. A tap
// opens the order (read-only, since it is paid) through the order session.
class CompletedOrdersScreen : public QWidget
{
    Q_OBJECT

public:
    enum class Content { loading, error, empty, nothingFound, list };

    explicit CompletedOrdersScreen(QWidget* parent = nullptr);

    Content content() const { return content_; }
    const QList<Order>& orders() const { return all_; }
    QList<Order> shownOrders() const { return shown_; }
    QString selectedPaymentType() const { return selected_; }
    CompletedOrdersSearchMode searchMode() const { return mode_; }
    bool isOpening() const { return opening_; }
    // Loads again (the reload button, "Повторити", F5).
    void reload();

Q_SIGNALS:
    void contentChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(quint64 generation);
    QCoro::Task<> open(Order order);
    void render();
    void renderChips();
    void renderList();
    void applyWidth();
    void setMode(CompletedOrdersSearchMode mode);
    void selectPaymentType(const QString& key);

    bool loading_ = true;
    QString error_;
    QList<Order> all_;
    QList<Order> shown_;
    std::optional<QDateTime> cashDate_;
    QString selected_;
    QString query_;
    CompletedOrdersSearchMode mode_ = CompletedOrdersSearchMode::table;
    bool opening_ = false;
    quint64 generation_ = 0;
    Content content_ = Content::loading;
    QList<CompletedPaymentTypeOption> chipOptions_;
    int chipsTotal_ = -1;
    bool twoColumns_ = false;

    TitledHeader* header_ = nullptr;
    QLabel* total_ = nullptr;
    QWidget* column_ = nullptr;
    QBoxLayout* toolbar_ = nullptr;
    QScrollArea* chipStrip_ = nullptr;
    QWidget* chips_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    QButtonGroup* chipGroup_ = nullptr;
    QWidget* searchRow_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    V2SearchInput* search_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    StateMessage* message_ = nullptr;
    QScrollArea* listPage_ = nullptr;
    QWidget* list_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

} // namespace zarn
