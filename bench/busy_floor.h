/*
 * Builds an order from its index n by plain arithmetic, with no clock or random source, so equal n
 * sets equal values in each run. makeOrder fills the head, then the lines, and last takes the
 * total from them. Its identifiers come from uuid, so a table or waiter that returns in several
 * orders keeps its guid.
 */
#pragma once
// A busy floor for the benchmarks: open orders of five lines each, with Ukrainian dish and waiter
// names, generated the same way every time.

#include "model/order_amounts.h"
#include "model/order_details.h"

#include <QString>

namespace zarn::bench {

constexpr int kOrders = 500;
constexpr int kLines = 5;
inline const QString kRounding = service_rounding::roundTenths;

// a is padded to eight digits, b to four, and the tail is a * 100 + b in twelve: "line", 7, 2
// gives line-00000007-0002-4000-8000-000000000702.
inline QString uuid(const char* prefix, int a, int b = 0)
{
    return QStringLiteral("%1-%2-%3-4000-8000-%4")
        .arg(QString::fromLatin1(prefix))
        .arg(a, 8, 10, QLatin1Char('0'))
        .arg(b, 4, 10, QLatin1Char('0'))
        .arg(a * 100 + b, 12, 10, QLatin1Char('0'));
}

inline OrderDetails makeOrder(int n)
{
    static const char* dishes[] = {
        "Борщ український з пампушками", "Вареники з картоплею", "Деруни зі сметаною", "Узвар",
        "Котлета по-київськи",           "Салат Олів'є",         "Налисники з сиром"};
    static const char* waiters[] = {"Марія Шевченко", "Андрій Бондаренко", "Олена Коваленко", "Ігор Мельник"};
    OrderDetails o;
    o.id = 1000 + n;
    o.number = QStringLiteral("ЗМ-%1").arg(o.id, 5, 10, QLatin1Char('0'));
    o.guid = uuid("order", n);
    o.guidClient = o.guid;
    o.createdDate = QStringLiteral("2026-12-15T%1:%2:00")
                        .arg(10 + n % 12, 2, 10, QLatin1Char('0'))
                        .arg(n % 60, 2, 10, QLatin1Char('0'));
    o.lastActivityAt = QStringLiteral("2026-12-15T%1:%2:%3")
                           .arg(10 + n % 12, 2, 10, QLatin1Char('0'))
                           .arg((n * 7) % 60, 2, 10, QLatin1Char('0'))
                           .arg(n % 60, 2, 10, QLatin1Char('0'));
    o.numberOfClients = 1 + n % 6;
    Employee waiter;
    waiter.id = 1 + n % 4;
    waiter.name = QString::fromUtf8(waiters[n % 4]);
    waiter.guid = uuid("emp", waiter.id);
    o.employee = waiter;
    o.table.id = 1 + n % 40;
    o.table.name = QStringLiteral("Стіл %1").arg(o.table.id);
    o.table.number = int(o.table.id);
    o.table.guid = uuid("table", int(o.table.id));
    o.comment = n % 3 == 0 ? QStringLiteral("День народження, торт о 20:00") : QString();
    o.version = 3 + n % 5;
    o.servicePercent = n % 2 == 0 ? 10 : 0;
    o.backgroundColor = n % 7 == 0 ? QStringLiteral("255, 224, 130") : QStringLiteral("255, 255, 255");
    for (int i = 0; i < kLines; ++i) {
        OrderDish d;
        // The name and both dish guids share one index, so they agree across orders; for n = 5 the
        // lines take dishes 5, 6, 0, 1 and 2.
        d.name = QString::fromUtf8(dishes[(n + i) % 7]);
        d.guid = uuid("menu", (n + i) % 7);
        d.guidNomenclature = uuid("nom", (n + i) % 7);
        d.guidIdentifier = uuid("line", n, i);
        d.quantity = 1 + (n + i) % 3;
        // The price follows the line's place, not the dish: 45.5 on the first line up to 94.5 on
        // the fifth.
        d.price = 45.5 + i * 12.25;
        d.sum = d.price * d.quantity;
        d.orderOfSubmission = 1;
        d.clientsNumber = 1 + i % 2;
        d.printed = true;
        d.isPiece = true;
        d.measure = QStringLiteral("порц");
        o.dishes.append(d);
    }
    // Stays after the loop, because the subtotal is worked out from the lines already in o.
    o.sum = money::fromKopecks(orderLinesSubtotalKopecks(o));
    return o;
}

} // namespace zarn::bench
