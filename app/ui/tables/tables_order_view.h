#pragma once

#include "ui/tables/v2_table_card.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <optional>

class QLabel;

namespace zarn {

// A divider above one waiter's cards in the grouped view: "{name} · {count}".
class WaiterGroupHeader : public QWidget
{
    Q_OBJECT

public:
    explicit WaiterGroupHeader(QWidget* parent = nullptr);
    void setGroup(const QString& name, int count);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int count_ = 0;
};

// The scrolling list of cards: one plain grid, or one grid per waiter under its divider. Cards are
// kept by order identity and updated in place; a refresh repositions them and repaints only the
// cards whose content changed, so neither a live event nor a periodic fetch rebuilds the page.
class TablesOrderView : public QScrollArea
{
    Q_OBJECT

public:
    struct Section
    {
        QString title; // the waiter; empty in the plain grid
        QList<V2TableCardData> cards;
    };

    static constexpr int kMargin = 16;
    static constexpr int kGap = 12;
    // Room under the last row so the "+" button never hides a card.
    static constexpr int kBottomSpace = 96;
    static constexpr int kPullThreshold = 72;

    explicit TablesOrderView(QWidget* parent = nullptr);

    // The cards of the orders shown: one plain grid, or grouped by waiter. rejectReasons are the
    // offline queue's refusals by order identity key.
    static QList<Section> sectionsFor(const QList<Order>& orders, bool grouped,
                                      const QHash<QString, QString>& rejectReasons,
                                      const QHash<QString, QString>& setAsideLabels = {});

    void setColumns(int columns);
    int columns() const { return columns_; }
    void setSections(const QList<Section>& sections);
    // A new search or filter starts at the first card.
    void scrollToTop();

    V2TableCard* cardFor(const QString& key) const { return cards_.value(key); }
    QList<V2TableCard*> cardsInOrder() const { return order_; }
    int cardCount() const { return int(order_.size()); }
    QList<WaiterGroupHeader*> groupHeaders() const { return headersInOrder_; }
    bool isEmptyShown() const;

Q_SIGNALS:
    void cardTapped(const QString& key);
    void cardActionsRequested(const QString& key, QPoint globalPosition);
    // The list was pulled down past the threshold and let go.
    void refreshRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void restyleScrollBar();
    V2TableCard* takeOrCreateCard(const QString& key, QList<V2TableCard*>& spare);

    QWidget* canvas_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* pullHint_ = nullptr;
    int columns_ = 1;
    QList<Section> sections_;
    QHash<QString, V2TableCard*> cards_;
    QList<V2TableCard*> order_;
    QHash<QString, WaiterGroupHeader*> headers_;
    QList<WaiterGroupHeader*> headersInOrder_;
    std::optional<QPoint> pullStart_;
    bool pulling_ = false;
};

} // namespace zarn
