/*
 * Checks the order screen's kitchen rules as plain functions over an order: separate checks,
 * precheck weights, ticket grouping, stock conflicts, deletions and release times. The helpers
 * below build an order, its lines and a server refusal in memory, and each test passes them to
 * functions in the kitchen namespace, then compares the result or the changed order. Qt Test pairs
 * a slot with the slot of the same name ending in _data, running the test once per row, so both
 * names must change together. QFETCH finds a column by its name and type, which must match
 * addColumn.
 */
#include "ui/order/kitchen_rules.h"

#include <QTest>

using namespace zarn;

namespace {

// Lines share the nomenclature "wine" unless told otherwise, which is what lets one conflict hit
// several lines. The id becomes guidIdentifier, the key that weights and excise marks use to find
// their line. The sum is quantity times 12.35 with no rounding.
OrderDish line(const QString& id, double quantity, bool saved, const QString& nomenclature = QStringLiteral("wine"))
{
    OrderDish d;
    d.name = QStringLiteral("Вино ") + id;
    d.guid = nomenclature;
    d.guidNomenclature = nomenclature;
    d.guidIdentifier = id;
    d.quantity = quantity;
    d.price = 12.35;
    d.sum = quantity * 12.35;
    d.isSaved = saved;
    return d;
}

OrderDetails orderWithGuests(int guests, bool takeaway)
{
    OrderDetails o = OrderDetails::createNew();
    o.numberOfClients = guests;
    OrderCategory category;
    category.id = 1;
    category.takeaway = takeaway;
    o.orderCategory = category;
    return o;
}

// Always names "wine", so lines built with another nomenclature, such as "beer", must be left
// alone by the conflict rules.
AvailabilityConflictException conflict(const QString& code, double requested, double available)
{
    AvailabilityConflictException e;
    e.code = code;
    e.guidNomenclature = QStringLiteral("wine");
    e.requested = requested;
    e.available = available;
    return e;
}

// Flattens the lines to "id:quantity" in order, so one comparison catches a wrong removal,
// quantity or position. Whole doubles print without a fraction: 4.0 gives "saved:4".
QStringList ids(const OrderDetails& o)
{
    QStringList out;
    for (const OrderDish& d : o.dishes)
        out.append(QStringLiteral("%1:%2").arg(d.guidIdentifier).arg(d.quantity));
    return out;
}

} // namespace

// The rules behind the kitchen, printing and position flows of the order screen.
class TestKitchenRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The two expectations are not opposites. With the setting off nothing is asked, yet the
    // answer is not fixed to "no" either, because fixedSeparateChecks looks only at the order: 3
    // guests at a table leave it open, while one guest or a takeaway fixes it.
    void separateChecksAreAskedOnlyForSeveralGuestsAtTheTable_data()
    {
        QTest::addColumn<int>("guests");
        QTest::addColumn<bool>("takeaway");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("fixedNo");
        QTest::newRow("3 guests at a table") << 3 << false << true << true << false;
        QTest::newRow("setting off") << 3 << false << false << false << false;
        QTest::newRow("1 guest") << 1 << false << true << false << true;
        QTest::newRow("takeaway") << 3 << true << true << false << true;
    }
    void separateChecksAreAskedOnlyForSeveralGuestsAtTheTable()
    {
        QFETCH(int, guests);
        QFETCH(bool, takeaway);
        QFETCH(bool, setting);
        QFETCH(bool, asked);
        QFETCH(bool, fixedNo);
        const OrderDetails o = orderWithGuests(guests, takeaway);
        QCOMPARE(kitchen::shouldAskSeparatePrecheck(setting, o), asked);
        // True only when the optional holds false. An empty optional and one holding true both
        // compare unequal, so a row with fixedNo false does not tell those two apart.
        QCOMPARE(kitchen::fixedSeparateChecks(o) == std::optional<bool>(false), fixedNo);
    }

    void weighedSumIsRoundedHalfUpToWholeKopecks_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("weight");
        QTest::addColumn<double>("sum");
        QTest::newRow("below half") << 12.35 << 0.345 << 4.26;    // 4.26075
        // Neither 0.145 nor 1.005 is exact in binary. Multiplying by 100 gives 14.499999999999998
        // and 100.49999999999999, so a plain round would yield 0.14 and 1.00, a kopeck short.
        // These two rows pin the rounding of such halves upwards.
        QTest::newRow("half, 0.145 kg") << 1.00 << 0.145 << 0.15; // 0.1449999… as doubles
        QTest::newRow("half, 1.005 kg") << 1.00 << 1.005 << 1.01;
        QTest::newRow("whole") << 250.00 << 0.4 << 100.00;
    }

    void weighedSumIsRoundedHalfUpToWholeKopecks()
    {
        QFETCH(double, price);
        QFETCH(double, weight);
        QFETCH(double, sum);
        OrderDetails o = orderWithGuests(1, false);
        o.dishes = {line(QStringLiteral("w"), 1, true)};
        // The line starts with quantity 1 and a sum of 12.35, so the expected sum can only come
        // from the new price and the weight passed in by identifier.
        o.dishes[0].isWeight = true;
        o.dishes[0].price = price;
        kitchen::applyPrecheckParameters(o, std::nullopt, false, {{QStringLiteral("w"), weight}});
        // QCOMPARE on doubles allows a relative error of about 1e-12, far below one kopeck, so an
        // unrounded 4.26075 would still fail against 4.26.
        QCOMPARE(o.dishes[0].sum, sum);
    }

    void precheckWeightsArePutBackWhenTheSaveFails()
    {
        OrderDetails o = orderWithGuests(2, false);
        o.dishes = {line(QStringLiteral("a"), 1, true), line(QStringLiteral("b"), 1, true)};
        o.dishes[1].isWeight = true;
        o.isSeparateChecks = false;
        SourceOfAppeal phone{3, QStringLiteral("Телефон"), QStringLiteral("s3")};
        // The copy has to be taken before applyPrecheckParameters, which changes the order in
        // place. It is the reference for the restore checks at the end.
        const OrderDetails before = o;
        const kitchen::PrecheckRestore restore =
            kitchen::applyPrecheckParameters(o, phone, true, {{QStringLiteral("b"), 0.345}});
        QCOMPARE(o.dishes[1].quantity, 0.345);
        QCOMPARE(o.dishes[1].sum, 4.26); // 12.35 × 0.345 = 4.26075, whole kopecks
        QCOMPARE(o.sourceOfAppeal, std::optional<SourceOfAppeal>(phone));
        QVERIFY(o.isSeparateChecks);
        // Line "a" has no entry in the weights, so it must come through unchanged in every
        // compared field.
        QCOMPARE(o.dishes[0], before.dishes[0]);
        kitchen::restorePrecheckParameters(o, restore);
        // Comparing whole lines covers the quantity and the sum together: line "b" has to return
        // from 0.345 and 4.26 to 1 and 12.35. The source of appeal and the separate checks flag
        // were changed by the same call and must come back too.
        QCOMPARE(o.dishes, before.dishes);
        QCOMPARE(o.sourceOfAppeal, before.sourceOfAppeal);
        QCOMPARE(o.isSeparateChecks, before.isSeparateChecks);
    }

    // Walks the fallback in order: guid wins while it is filled, guidClient serves once guid is
    // empty, and with neither the result is an empty string.
    void precheckNamesTheOrderByTheGuidItHas()
    {
        OrderDetails o = OrderDetails::createNew();
        o.guid = QStringLiteral("server");
        o.guidClient = QStringLiteral("client");
        QCOMPARE(kitchen::precheckOrderGuid(o), QStringLiteral("server"));
        o.guid.clear();
        QCOMPARE(kitchen::precheckOrderGuid(o), QStringLiteral("client"));
        o.guidClient.reset();
        QCOMPARE(kitchen::precheckOrderGuid(o), QString());
    }

    void oncomingLabelsShowSecondsOnlyWhenMinutesClash_data()
    {
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<QStringList>("labels");
        // The stamps go in latest first and the labels are expected earliest first, so this row
        // checks the sorting as well as the seconds.
        QTest::newRow("same minute") << QStringList{QStringLiteral("2026-12-15T12:05:40"),
                                                    QStringLiteral("2026-12-15T12:05:10")}
                                     << QStringList{QStringLiteral("Зустрічка 12:05:10"),
                                                    QStringLiteral("Зустрічка 12:05:40")};
        QTest::newRow("other minutes") << QStringList{QStringLiteral("2026-12-15T12:05:10"),
                                                      QStringLiteral("2026-12-15T12:31:02")}
                                       << QStringList{QStringLiteral("Зустрічка 12:05"),
                                                      QStringLiteral("Зустрічка 12:31")};
        // A stamp that is not a date is cut to its first five characters, the same length as
        // "12:05", so "ticket-7" shows as "ticke".
        QTest::newRow("unreadable stamp stays as written")
            << QStringList{QStringLiteral("ticket-7")} << QStringList{QStringLiteral("Зустрічка ticke")};
    }
    void oncomingLabelsShowSecondsOnlyWhenMinutesClash()
    {
        QFETCH(QStringList, stamps);
        QFETCH(QStringList, labels);
        OrderDetails o = OrderDetails::createNew();
        for (int i = 0; i < stamps.size(); ++i) {
            OrderDish d = line(QString::number(i), 1, true);
            d.submittedAt = stamps.at(i);
            o.dishes.append(d);
        }
        // A line without submittedAt belongs to no ticket. If it formed a group, an extra label
        // would appear and the comparison would fail.
        o.dishes.append(line(QStringLiteral("not sent"), 1, true));
        const QList<OncomingGroup> groups = kitchen::oncomingGroups(o);
        QStringList shown;
        for (qsizetype i = 0; i < groups.size(); ++i)
            shown.append(kitchen::oncomingOptionLabel(groups, i));
        QCOMPARE(shown, labels);
    }

    void oncomingGroupsKeepTheLinesOfOneTicketTogether()
    {
        OrderDetails o = OrderDetails::createNew();
        const QString first = QStringLiteral("2026-12-15T12:05:10");
        const QString second = QStringLiteral("2026-12-15T12:31:02");
        // The later ticket comes first and its two lines are split by the earlier one, so grouping
        // only neighbouring lines or keeping the input order would fail.
        for (const auto& [id, at] : {std::pair{QStringLiteral("Борщ"), second}, std::pair{QStringLiteral("Чай"), first},
                                     std::pair{QStringLiteral("Хліб"), second}}) {
            OrderDish d = line(id, 1, true);
            d.name = id;
            d.submittedAt = at;
            o.dishes.append(d);
        }
        const QList<OncomingGroup> groups = kitchen::oncomingGroups(o);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0).submittedAt, first);
        // The group's own timeLabel carries seconds even though the minutes 12:05 and 12:31
        // differ; dropping them is left to oncomingOptionLabel.
        QCOMPARE(groups.at(0).timeLabel, QStringLiteral("12:05:10"));
        // The outer parentheses are needed because the preprocessor would otherwise split the
        // braced list at its comma into extra macro arguments.
        QCOMPARE(groups.at(1).names, (QStringList{QStringLiteral("Борщ"), QStringLiteral("Хліб")}));
    }

    // At most three decimals are kept, then trailing zeros go, along with a bare decimal point:
    // 1.2504 becomes 1.250 and then 1.25. Zero must stay "0" and not shrink to an empty text.
    void conflictNumbersDropTrailingZeros_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 2.0 << QStringLiteral("2");
        QTest::newRow("half") << 1.5 << QStringLiteral("1.5");
        QTest::newRow("three decimals") << 0.125 << QStringLiteral("0.125");
        QTest::newRow("beyond three decimals") << 1.2504 << QStringLiteral("1.25");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    }
    void conflictNumbersDropTrailingZeros()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(kitchen::conflictNumber(value), text);
    }

    void conflictSheetSaysWhatTheServerRefused()
    {
        const auto stop = conflict(QStringLiteral("DISH_STOP_LISTED"), 1, 0);
        QCOMPARE(kitchen::conflictTitle(stop), QStringLiteral("Страва у стоп-листі"));
        QCOMPARE(kitchen::conflictText(stop), QStringLiteral("Позиція більше недоступна. Видаліть її із замовлення."));
        // Reducing is pointless with nothing available, so a stop-listed dish gets no such offer
        // even when the first argument is true.
        QVERIFY(!kitchen::conflictOffersReduce(true, stop));
        const auto short_ = conflict(QStringLiteral("INSUFFICIENT_WHITE_LIST_QUANTITY"), 3, 1.5);
        QCOMPARE(kitchen::conflictTitle(short_), QStringLiteral("Недостатньо залишку"));
        QCOMPARE(kitchen::conflictText(short_),
                 QStringLiteral("Запитано 3, доступно 1.5. Зменште кількість або видаліть позицію."));
        // The offer needs both the shortage code and a true first argument; the next check turns
        // off only the latter.
        QVERIFY(kitchen::conflictOffersReduce(true, short_));
        QVERIFY(!kitchen::conflictOffersReduce(false, short_));
    }

    // Requested 4 against available 1 leaves an excess of 3. Going from the end, "last" gives up 2
    // and disappears, "other" is skipped as beer, and "first" gives the remaining 1, going from 2
    // to 1. The saved wine line keeps its 4.
    void reducingTakesTheExcessFromTheLastUnsavedLines()
    {
        OrderDetails o = OrderDetails::createNew();
        o.dishes = {line(QStringLiteral("saved"), 4, true), line(QStringLiteral("first"), 2, false),
                    line(QStringLiteral("other"), 5, false, QStringLiteral("beer")),
                    line(QStringLiteral("last"), 2, false)};
        o.orderExciseMarks = {{QStringLiteral("last"), QStringLiteral("M1")},
                              {QStringLiteral("last"), QStringLiteral("M2")},
                              {QStringLiteral("first"), QStringLiteral("M3")}};
        QVERIFY(
            kitchen::reduceConflictingQuantity(o, conflict(QStringLiteral("INSUFFICIENT_WHITE_LIST_QUANTITY"), 4, 1)));
        QCOMPARE(ids(o),
                 (QStringList{QStringLiteral("saved:4"), QStringLiteral("first:1"), QStringLiteral("other:5")}));
        QCOMPARE(o.dishes.at(1).sum, 12.35);
        // Both marks of "last" leave with their line. "first" still has one unit, so its single
        // mark M3 stays.
        QCOMPARE(o.orderExciseMarks, (QList<OrderExciseMark>{{QStringLiteral("first"), QStringLiteral("M3")}}));
        // Requested equals available, so there is no excess to take and the call reports false.
        QVERIFY(
            !kitchen::reduceConflictingQuantity(o, conflict(QStringLiteral("INSUFFICIENT_WHITE_LIST_QUANTITY"), 1, 1)));
    }

    // Matching is by nomenclature, and the unsaved lines go whole whatever their quantity. The
    // returned identifiers name the removed lines; the saved wine line keeps its mark M2, and the
    // beer line stays although it is unsaved.
    void deletingForAConflictRemovesOnlyUnsavedLinesWithTheirStamps()
    {
        OrderDetails o = OrderDetails::createNew();
        o.dishes = {line(QStringLiteral("saved"), 1, true), line(QStringLiteral("new"), 2, false),
                    line(QStringLiteral("beer"), 1, false, QStringLiteral("beer"))};
        o.orderExciseMarks = {{QStringLiteral("new"), QStringLiteral("M1")},
                              {QStringLiteral("saved"), QStringLiteral("M2")}};
        QCOMPARE(kitchen::removeUnsavedConflicting(o, QStringLiteral("wine")), QStringList{QStringLiteral("new")});
        QCOMPARE(ids(o), (QStringList{QStringLiteral("saved:1"), QStringLiteral("beer:1")}));
        QCOMPARE(o.orderExciseMarks, (QList<OrderExciseMark>{{QStringLiteral("saved"), QStringLiteral("M2")}}));
    }

    void deletionRequestSendsOnlyWhatThePartNeeds_data()
    {
        QTest::addColumn<double>("lineQuantity");
        QTest::addColumn<double>("deleted");
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<QString>("json");
        // Deleting the full quantity sends the identifier alone: the quantity and the barcodes are
        // left out even though a stamp was passed in.
        QTest::newRow("whole line") << 3.0 << 3.0 << QStringList{QStringLiteral("M1")}
                                    << QStringLiteral(R"({"guidIdentifier":"L"})");
        QTest::newRow("one of three stamped")
            << 3.0 << 1.0 << QStringList{QStringLiteral("M2")}
            << QStringLiteral(R"({"guidIdentifier":"L","quantity":1,"removeBarcodes":["M2"]})");
        QTest::newRow("part of a weight")
            << 1.5 << 0.25 << QStringList{} << QStringLiteral(R"({"guidIdentifier":"L","quantity":0.25})");
    }
    void deletionRequestSendsOnlyWhatThePartNeeds()
    {
        QFETCH(double, lineQuantity);
        QFETCH(double, deleted);
        QFETCH(QStringList, stamps);
        QFETCH(QString, json);
        const Json request =
            kitchen::deletionRequestLine(line(QStringLiteral("L"), lineQuantity, true), deleted, stamps);
        // Comparing the dumped text also pins the key order and the number format: a whole
        // quantity has to print as 1, not 1.0.
        QCOMPARE(QString::fromStdString(request.dump()), json);
    }

    void deletionConfirmationNamesTheUnitsAndStamps()
    {
        const OrderDish d = line(QStringLiteral("L"), 3, true);
        QCOMPARE(kitchen::deletionConfirmText(d, 3, 0), QStringLiteral("«Вино L» буде видалено із замовлення."));
        QCOMPARE(kitchen::deletionConfirmText(d, 1, 1),
                 QStringLiteral("«Вино L»: буде видалено 1 од. із 3.\nБуде знято марок: 1."));
        // A fractional part is shown with two decimals, while the line's total of 3 stays whole.
        // With no stamps to remove, the second sentence is dropped.
        QCOMPARE(kitchen::deletionConfirmText(d, 1.5, 0), QStringLiteral("«Вино L»: буде видалено 1.50 од. із 3."));
        QCOMPARE(kitchen::stampsToRemove(1), 1);
        QCOMPARE(kitchen::remainingStampedUnits(3, 1), 2);
        // Half a unit uses up no stamp, so all 3 stamped units remain, whereas removing 1 of 3
        // takes one stamp and leaves 2.
        QCOMPARE(kitchen::stampsToRemove(0.5), 0);
        QCOMPARE(kitchen::remainingStampedUnits(3, 0.5), 3);
    }

    void refusedDeletionsExplainWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // The message "x" must not show: for known conflict codes the fixed text wins over
        // whatever the server wrote.
        QTest::newRow("closed") << QString("conflict") << QString("ORDER_CLOSED") << QString("x")
                                << QString("Замовлення вже оплачено/проведено");
        QTest::newRow("deleted") << QString("conflict") << QString("ORDER_DELETED") << QString("")
                                 << QString("Замовлення видалено");
        QTest::newRow("pending") << QString("conflict") << QString("ORDER_SYNC_PENDING") << QString("")
                                 << QString("Замовлення обробляється — спробуйте за кілька секунд");
        QTest::newRow("duplicate") << QString("conflict") << QString("DUPLICATE_SYNC") << QString("")
                                   << QString("Замовлення обробляється — спробуйте за кілька секунд");
        // An unknown conflict code falls back to the server's message, and the next row shows the
        // general text used when there is none.
        QTest::newRow("other conflict") << QString("conflict") << QString("VERSION_CONFLICT")
                                        << QString("Застаріла версія") << QString("Застаріла версія");
        QTest::newRow("conflict without message") << QString("conflict") << QString("VERSION_CONFLICT") << QString("")
                                                  << QString("Не вдалося видалити позицію");
        QTest::newRow("validation") << QString("validation") << QString("PRINTED") << QString("Рядок не знайдено")
                                    << QString("Рядок не знайдено");
        QTest::newRow("transport") << QString("transport") << QString("") << QString("")
                                   << QString("Не вдалося видалити позицію");
    }
    void refusedDeletionsExplainWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, text);
        // Turns an empty cell into an absent value, so those rows test a missing code or message,
        // not an empty string.
        const auto optional = [](const QString& v) { return v.isEmpty() ? std::nullopt : std::optional<QString>(v); };
        if (kind == QLatin1String("conflict")) {
            VersionConflictException e;
            e.code = optional(code);
            e.message = optional(message);
            QCOMPARE(kitchen::deletionFailureText(e), text);
        } else if (kind == QLatin1String("validation")) {
            ApiValidationException e;
            e.code = optional(code);
            e.message = optional(message);
            QCOMPARE(kitchen::deletionFailureText(e), text);
        } else {
            // The exception's own text "reset" must not reach the user. This branch ignores the
            // row's code and message.
            QCOMPARE(kitchen::deletionFailureText(TransportException(QStringLiteral("reset"))), text);
        }
    }

    void releaseIsProposedHalfAnHourAheadToTheMinute_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("proposed");
        // Half an hour is added and the seconds are cut, not rounded: 10:47:33.900 gives
        // 11:17:33.900 and then 11:17, where rounding would give 11:18.
        QTest::newRow("day") << QDateTime(QDate(2026, 12, 15), QTime(10, 47, 33, 900))
                             << QDateTime(QDate(2026, 12, 15), QTime(11, 17));
        QTest::newRow("past midnight") << QDateTime(QDate(2026, 12, 31), QTime(23, 45, 1))
                                       << QDateTime(QDate(2027, 1, 1), QTime(0, 15));
    }
    void releaseIsProposedHalfAnHourAheadToTheMinute()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, proposed);
        QCOMPARE(kitchen::proposedReleaseTime(now), proposed);
        // The notice carries the time without a date, so the New Year row reads 00:15 with no sign
        // that it is the next day.
        QCOMPARE(kitchen::releaseScheduledNotice(proposed),
                 QStringLiteral("Відправлення заплановано на %1").arg(proposed.toString(QStringLiteral("HH:mm"))));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code that Q_OBJECT requires for a class declared in a source file.
QTEST_GUILESS_MAIN(TestKitchenRules)
#include "tst_kitchen_rules.moc"
