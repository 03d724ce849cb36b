/*
 * Checks the file-backed caches of orders, order details, menu and barcodes: where their files
 * lie, how old preference values move into them, when writes are put off, and what background work
 * may replace. The stores keep process-wide state, so init() resets them over a new data folder
 * before a test and cleanup() resets again before the folder goes. Tests about races fill the
 * whole thread pool with blocked tasks, make their change, and only then let the pool run. The
 * last test kills a separate writer process and reads what it left.
 */
#include "core/prefs.h"
#include "data/cache_file.h"
#include "data/menu_store.h"
#include "data/nomenclature_barcodes_store.h"
#include "data/order_cache_store.h"
#include "platform/json.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace zarn;
using BarcodeMap = QHash<QString, QString>;

class TestCacheStores : public QObject
{
    Q_OBJECT

private:
    // Made anew for each test. The stores' paths resolve inside it, so it has to outlive their
    // use.
    std::unique_ptr<test::TempDataDir> dir_;

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        OrderCacheStore::resetForTest();
        MenuStore::resetForTest();
        NomenclatureBarcodesStore::instance().resetForTest();
    }

    void cleanup()
    {
        // The stores are reset while their folder still exists, which is why dir_ goes last.
        OrderCacheStore::resetForTest();
        Prefs::resetForTest();
        dir_.reset();
    }

    void filesLieInTheDataFolder()
    {
        // The names are fixed here because a terminal that already has these files would not find
        // its cache under other names.
        QCOMPARE(OrderCacheStore::ordersPath(), dir_->filePath(QStringLiteral("orders.json")));
        QCOMPARE(OrderCacheStore::orderDetailsPath(), dir_->filePath(QStringLiteral("order_details.json")));
        QCOMPARE(MenuStore::path(), dir_->filePath(QStringLiteral("menu.json")));
        QCOMPARE(NomenclatureBarcodesStore::instance().path(),
                 dir_->filePath(QStringLiteral("nomenclature_barcodes.json")));
    }

    void legacyPreferencesMoveToFiles()
    {
        Prefs::saveString(PrefKeys::orders, QStringLiteral(R"([{"id":1}])"));
        Prefs::saveString(PrefKeys::orderDetailsList, QStringLiteral(R"([{"id":2}])"));
        OrderCacheStore::init();
        QCOMPARE(OrderCacheStore::orders(), QStringLiteral(R"([{"id":1}])"));
        QCOMPARE(OrderCacheStore::orderDetails(), QStringLiteral(R"([{"id":2}])"));
        // The files are compared without a flush or a wait: init() itself has to write the moved
        // text. Only the removal of the old keys may finish later, so that is polled for.
        QCOMPARE(test::readTextFile(OrderCacheStore::ordersPath()), QStringLiteral(R"([{"id":1}])"));
        QCOMPARE(test::readTextFile(OrderCacheStore::orderDetailsPath()), QStringLiteral(R"([{"id":2}])"));
        QTRY_VERIFY(!Prefs::contains(PrefKeys::orders));
        QTRY_VERIFY(!Prefs::contains(PrefKeys::orderDetailsList));
    }

    void fileWinsOverLegacyPreference()
    {
        cache_file::writeText(OrderCacheStore::ordersPath(), QStringLiteral("[7]"));
        Prefs::saveString(PrefKeys::orders, QStringLiteral("[1]"));
        OrderCacheStore::init();
        QCOMPARE(OrderCacheStore::orders(), QStringLiteral("[7]"));
        // The details have neither a file nor an old preference, which reads as an empty string
        // and not as an error.
        QCOMPARE(OrderCacheStore::orderDetails(), QString());
    }

    // The start screen leaves the files to a pool thread; whatever the terminal does first must
    // see them, and nothing it saves may be overwritten when the read comes in.
    void filesReadInTheBackground_data()
    {
        // The files start as id 1 in the orders and id 2 in the details; the last two columns hold
        // the texts expected after the first action. Saving [9] replaces the orders alone. Adding
        // id 3 must give 2 and 3, which shows that the edit was applied to the text from the file
        // and not to an empty cache.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("orders");
        QTest::addColumn<QString>("details");
        QTest::newRow("read") << QStringLiteral("read") << QStringLiteral(R"([{"id":1}])")
                              << QStringLiteral(R"([{"id":2}])");
        QTest::newRow("saved") << QStringLiteral("save") << QStringLiteral("[9]") << QStringLiteral(R"([{"id":2}])");
        QTest::newRow("edited") << QStringLiteral("edit") << QStringLiteral(R"([{"id":1}])")
                                << QStringLiteral(R"([{"id":2},{"id":3}])");
        QTest::newRow("flushed") << QStringLiteral("flush") << QStringLiteral(R"([{"id":1}])")
                                 << QStringLiteral(R"([{"id":2}])");
    }

    void filesReadInTheBackground()
    {
        QFETCH(QString, first);
        QFETCH(QString, orders);
        QFETCH(QString, details);
        cache_file::writeText(OrderCacheStore::ordersPath(), QStringLiteral(R"([{"id":1}])"));
        cache_file::writeText(OrderCacheStore::orderDetailsPath(), QStringLiteral(R"([{"id":2}])"));
        // Nothing waits for the read here. The call that follows has to cope with a read that may
        // still be running.
        OrderCacheStore::startReading();
        if (first == QLatin1String("save")) {
            OrderCacheStore::saveOrders(QStringLiteral("[9]"));
        } else if (first == QLatin1String("edit")) {
            OrderCacheStore::putOrderDetails(Json{{"id", 3}});
        } else if (first == QLatin1String("flush")) {
            OrderCacheStore::flush();
            QCOMPARE(OrderCacheStore::writeCount(), 0); // nothing changed, nothing written
        }
        QCOMPARE(OrderCacheStore::orders(), orders);
        QCOMPARE(OrderCacheStore::orderDetails(), details);
        // Forces out any delayed write, so the files can be compared at once.
        OrderCacheStore::flush();
        QCOMPARE(test::readTextFile(OrderCacheStore::ordersPath()), orders);
        QCOMPARE(test::readTextFile(OrderCacheStore::orderDetailsPath()), details);
    }

    void burstOfSavesWritesTheLastTextOnce()
    {
        // The delay leaves time for three saves and for the check that no file exists yet. One
        // write with the text [1,2,3] then proves that the first two texts never had a write of
        // their own.
        OrderCacheStore::setWriteDelayForTest(std::chrono::milliseconds(150));
        const QString path = OrderCacheStore::orderDetailsPath();
        OrderCacheStore::saveOrderDetails(QStringLiteral("[1]"));
        OrderCacheStore::saveOrderDetails(QStringLiteral("[1,2]"));
        OrderCacheStore::saveOrderDetails(QStringLiteral("[1,2,3]"));
        // Readers see the newest text at once, before any disk write.
        QCOMPARE(OrderCacheStore::orderDetails(), QStringLiteral("[1,2,3]"));
        QVERIFY(!QFile::exists(path));

        QTRY_COMPARE(OrderCacheStore::writeCount(), 1);
        QCOMPARE(test::readTextFile(path), QStringLiteral("[1,2,3]"));
    }

    // A fetched list is encoded on a pool thread; whatever the cache took meanwhile came later.
    void aFetchedListIsNotSavedOverAChangeMadeWhileItWasEncoded_data()
    {
        // With nothing in between, the fetched 1, 2, 3 replace the stored 7. A save leaves just
        // its own 9, and an edit adds 8 to the stored 7; in both of these cases the fetched list
        // is dropped whole, not merged.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("nothing") << QString() << QList<qint64>{1, 2, 3};
        QTest::newRow("a save") << QStringLiteral("save") << QList<qint64>{9};
        QTest::newRow("an edit") << QStringLiteral("edit") << QList<qint64>{7, 8};
    }

    void aFetchedListIsNotSavedOverAChangeMadeWhileItWasEncoded()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QList<qint64>, expected);
        OrderCacheStore::saveOrderDetails(QStringLiteral(R"([{"id":7}])"));
        QList<OrderDetails> fetched;
        for (qint64 id = 1; id <= 3; ++id) {
            OrderDetails order = OrderDetails::createNew();
            order.id = id;
            fetched.append(order);
        }
        // The pool's threads are held, so the encoding cannot be done before the change below.
        QSemaphore gate;
        // The gate starts with no permits, so each task blocks in acquire(), and as many tasks as
        // threads fill the pool. The release has to give one permit per task or the joins below
        // hang. No check that can leave the function early may stand in between, because the tasks
        // hold the local gate by reference.
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        QList<QFuture<void>> held;
        for (int i = 0; i < threads; ++i)
            held.append(QtConcurrent::run([&gate] { gate.acquire(); }));
        // The call is made while id 7 is stored; what the cache takes from here on counts as later
        // than the fetched list.
        auto save = OrderCacheStore::saveOrderDetailsList(fetched);
        if (meanwhile == QLatin1String("save")) OrderCacheStore::saveOrderDetails(QStringLiteral(R"([{"id":9}])"));
        if (meanwhile == QLatin1String("edit")) {
            OrderCacheStore::putOrderDetails(parseJson(QStringLiteral(R"({"id":8})")));
        }
        gate.release(threads);
        for (QFuture<void>& thread : held)
            thread.waitForFinished();
        // A negative result means the list was not saved. Otherwise it is the size of the saved
        // text, which the last check compares with the cache.
        const qsizetype saved = test::waitFor(std::move(save));
        QCOMPARE(saved >= 0, meanwhile.isEmpty());
        QList<qint64> ids;
        for (const Json& element : parseJson(OrderCacheStore::orderDetails()))
            ids.append(element.at("id").get<qint64>());
        QCOMPARE(ids, expected);
        if (saved >= 0) QCOMPARE(saved, OrderCacheStore::orderDetails().size());
    }

    // A saved order's document replaces the one of the same order wherever the cache got its text:
    // saved as it is, or read at start. Found by the terminal's guid when both have one, else by the
    // server's guid.
    void aSavedDocumentReplacesItsOrdersOne_data()
    {
        // The stored list has id 1 (c1, g1), id 2 (g2 alone), id 3 (c3 alone) and a plain string.
        // The new document goes to the end, after the one it matches is taken out. Given c1 and
        // another server guid, id 1 leaves and 2, 3, 11 remain. Given cX and g1, both sides have a
        // terminal guid and these differ, so the equal server guid does not count and nothing
        // leaves.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("same terminal guid, other server guid")
            << QStringLiteral(R"({"id":11,"guidClient":"c1","guid":"other"})") << QList<qint64>{2, 3, 11};
        QTest::newRow("same server guid, no terminal guid stored")
            << QStringLiteral(R"({"id":12,"guidClient":"new","guid":"g2"})") << QList<qint64>{1, 3, 12};
        QTest::newRow("other terminal guid, same server guid")
            << QStringLiteral(R"({"id":13,"guidClient":"cX","guid":"g1"})") << QList<qint64>{1, 2, 3, 13};
        QTest::newRow("a new order") << QStringLiteral(R"({"id":14,"guidClient":"c14"})")
                                     << QList<qint64>{1, 2, 3, 14};
        QTest::newRow("no identifiers") << QStringLiteral(R"({"id":15})") << QList<qint64>{1, 2, 3, 15};
    }

    void aSavedDocumentReplacesItsOrdersOne()
    {
        QFETCH(QString, document);
        QFETCH(QList<qint64>, ids);
        const QString stored = QStringLiteral(
            R"([{"id":1,"guidClient":"c1","guid":"g1"},{"id":2,"guid":"g2"},{"id":3,"guidClient":"c3"},"кошик"])");
        for (const QString& from : {QStringLiteral("saved"), QStringLiteral("read at start")}) {
            // Drops the cache of the round before. The file needs no removal: the second round
            // writes it again before reading, over what the first round's flush left there.
            OrderCacheStore::resetForTest();
            if (from == QLatin1String("saved")) {
                OrderCacheStore::saveOrderDetails(stored);
            } else {
                cache_file::writeText(OrderCacheStore::orderDetailsPath(), stored);
                OrderCacheStore::startReading();
            }
            OrderCacheStore::putOrderDetails(parseJson(document));

            const QString text = OrderCacheStore::orderDetails();
            QList<qint64> got;
            const Json list = parseJson(text);
            // The string element has no id to read, so it is passed over here and counted by
            // itself below.
            for (const Json& element : list) {
                if (element.is_object()) got.append(element.at("id").get<qint64>());
            }
            QVERIFY2(got == ids, qPrintable(from));
            // An element that is no order stays as it was.
            QCOMPARE(std::count(list.begin(), list.end(), Json("кошик")), 1);
            // The same text the whole list makes, in the file as in memory.
            QCOMPARE(text, dumpJson(list));
            OrderCacheStore::flush();
            QCOMPARE(test::readTextFile(OrderCacheStore::orderDetailsPath()), text);
        }
    }

    void documentsLeaveByIdentityAndById()
    {
        OrderCacheStore::saveOrders(QStringLiteral(R"([{"id":1},{"id":2}])"));
        OrderCacheStore::saveOrderDetails(QStringLiteral(R"([{"id":2,"guid":"a"},{"id":3,"guidClient":"b"}])"));
        OrderCacheStore::flush();
        // The count after this flush is the base line. A removal that finds nothing must not mark
        // a file as changed, or the next flush would raise it.
        const int written = OrderCacheStore::writeCount();

        QVERIFY(!OrderCacheStore::removeOrderDetails(identityOf(QStringLiteral("x"), QStringLiteral("y"))));
        OrderCacheStore::removeWithId(99);
        OrderCacheStore::flush();
        QCOMPARE(OrderCacheStore::writeCount(), written); // nothing changed, nothing written

        // Works on both files at once: id 2 leaves the orders and the details, while id 1 and id
        // 3, each present in one file only, stay.
        OrderCacheStore::removeWithId(2);
        QCOMPARE(OrderCacheStore::orders(), QStringLiteral(R"([{"id":1}])"));
        QCOMPARE(OrderCacheStore::orderDetails(), QStringLiteral(R"([{"id":3,"guidClient":"b"}])"));
        // One key is enough to find the entry stored with guidClient b. The result is true here
        // and was false for x and y, which match no entry.
        QVERIFY(OrderCacheStore::removeOrderDetails(identityOf(QStringLiteral("b"), std::nullopt)));
        QCOMPARE(OrderCacheStore::orderDetails(), QStringLiteral("[]"));
        QTRY_COMPARE(test::readTextFile(OrderCacheStore::orderDetailsPath()), QStringLiteral("[]"));
        QTRY_COMPARE(test::readTextFile(OrderCacheStore::ordersPath()), QStringLiteral(R"([{"id":1}])"));
    }

    // A text that is no list refuses a document and keeps its text; a deleted order still leaves
    // the other file.
    void aTextThatIsNoListIsLeftAsItIs()
    {
        OrderCacheStore::saveOrderDetails(QStringLiteral(R"({"id":1})"));
        OrderCacheStore::saveOrders(QStringLiteral(R"([{"id":1},{"id":2}])"));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, OrderCacheStore::putOrderDetails(Json{{"id", 2}}));
        // The details text is an object that itself has id 1, yet the removal neither touches it
        // nor throws, so the orders still lose their id 1.
        OrderCacheStore::removeWithId(1);
        QCOMPARE(OrderCacheStore::orderDetails(), QStringLiteral(R"({"id":1})"));
        QCOMPARE(OrderCacheStore::orders(), QStringLiteral(R"([{"id":2}])"));
    }

    // The text after edits is put together on a pool thread; an edit made meanwhile is not lost
    // under it.
    void theTextAfterEditsIsMadeAsideAndNeverOverAnEdit()
    {
        OrderCacheStore::saveOrderDetails(QStringLiteral(R"([{"id":1}])"));
        // Read as it stands, the text is a copy: the cache keeps its own.
        QCOMPARE(test::waitFor(OrderCacheStore::orderDetailsLater()), QStringLiteral(R"([{"id":1}])"));
        QCOMPARE(OrderCacheStore::orderDetails(), QStringLiteral(R"([{"id":1}])"));
        OrderCacheStore::putOrderDetails(Json{{"id", 2}});
        QCOMPARE(test::waitFor(OrderCacheStore::orderDetailsLater()), QStringLiteral(R"([{"id":1},{"id":2}])"));

        OrderCacheStore::putOrderDetails(Json{{"id", 3}});
        QSemaphore gate;
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        QList<QFuture<void>> held;
        for (int i = 0; i < threads; ++i)
            held.append(QtConcurrent::run([&gate] { gate.acquire(); }));
        // Asked for when the list is 1, 2, 3, with the pool blocked so that the text cannot be
        // made before id 4 arrives. The future gives the three entries it was asked for, while the
        // cache must show all four; storing the finished text as current would lose id 4.
        auto later = OrderCacheStore::orderDetailsLater();
        OrderCacheStore::putOrderDetails(Json{{"id", 4}});
        // The tasks are released and joined before the next check, since a failed check returns
        // and would destroy the gate they use.
        gate.release(threads);
        for (QFuture<void>& thread : held)
            thread.waitForFinished();
        QCOMPARE(test::waitFor(std::move(later)), QStringLiteral(R"([{"id":1},{"id":2},{"id":3}])"));
        QCOMPARE(OrderCacheStore::orderDetails(), QStringLiteral(R"([{"id":1},{"id":2},{"id":3},{"id":4}])"));
    }

    void menuReadAfterSaveNeedsNoDisk()
    {
        test::waitFor(MenuStore::save(QStringLiteral(R"({"name":"Меню"})")));
        // With the file gone, only memory can answer. Reading twice shows that the first read does
        // not use the text up.
        QVERIFY(QFile::remove(MenuStore::path()));
        QCOMPARE(test::waitFor(MenuStore::read()), QStringLiteral(R"({"name":"Меню"})"));
        QCOMPARE(test::waitFor(MenuStore::read()), QStringLiteral(R"({"name":"Меню"})"));
        QCOMPARE(MenuStore::text(), QStringLiteral(R"({"name":"Меню"})"));
    }

    void menuMovesOutOfLegacyPreference()
    {
        Prefs::saveString(PrefKeys::menu, QStringLiteral(R"({"name":"Старе"})"));
        // The read itself does the move: once it has finished, the file is written and the old key
        // is gone, so neither is polled for.
        QCOMPARE(test::waitFor(MenuStore::read()), QStringLiteral(R"({"name":"Старе"})"));
        QCOMPARE(test::readTextFile(MenuStore::path()), QStringLiteral(R"({"name":"Старе"})"));
        QVERIFY(!Prefs::contains(PrefKeys::menu));
    }

    void menuWithoutAnyCopyIsEmpty()
    {
        // Having no menu at all is an ordinary state and gives an empty string from both the read
        // and the text in memory.
        QCOMPARE(test::waitFor(MenuStore::read()), QString());
        QCOMPARE(MenuStore::text(), QString());
    }

    void barcodeIndex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BarcodeMap>("index");
        using Map = BarcodeMap;
        QTest::newRow("empty text") << QString() << Map{};
        QTest::newRow("one") << QStringLiteral(R"([{"guidNomenclature":"g1","barcodes":["482","483"]}])")
                             << Map{{"482", "g1"}, {"483", "g1"}};
        QTest::newRow("no barcodes") << QStringLiteral(
                                            R"([{"guidNomenclature":"g1"},{"guidNomenclature":"g2","barcodes":["1"]}])")
                                     << Map{{"1", "g2"}};
        // Without a nomenclature guid there is nothing for the barcode to point to, so the entry
        // adds nothing.
        QTest::newRow("null guid") << QStringLiteral(R"([{"guidNomenclature":null,"barcodes":["1"]}])") << Map{};
        // Both dishes list barcode 1, and the one that comes later in the text takes it over.
        QTest::newRow("later wins")
            << QStringLiteral(
                   R"([{"guidNomenclature":"g1","barcodes":["1"]},{"guidNomenclature":"g2","barcodes":["1"]}])")
            << Map{{"1", "g2"}};
        // The empty string and the null are left out, but a single space is kept as a key:
        // barcodes are not trimmed.
        QTest::newRow("empty and blank") << QStringLiteral(R"([{"guidNomenclature":"g1","barcodes":[""," ",null]}])")
                                         << Map{{" ", "g1"}};
        // A code stored as a number is indexed by its decimal text, so 4820001 is found as
        // "4820001".
        QTest::newRow("numbers") << QStringLiteral(R"([{"guidNomenclature":"g1","barcodes":[4820001]}])")
                                 << Map{{"4820001", "g1"}};
        // The first element is complete and the second is cut off. The expected index is empty: a
        // text that does not parse as a whole gives no entries, not even those before the break.
        QTest::newRow("broken keeps the start")
            << QStringLiteral(R"([{"guidNomenclature":"g1","barcodes":["1"]},{)") << Map{};
    }

    void barcodeIndex()
    {
        QFETCH(QString, text);
        QFETCH(BarcodeMap, index);
        QCOMPARE(NomenclatureBarcodesStore::buildIndex(text), index);
    }

    void barcodeStoreLoadsItsFileOnce()
    {
        auto& store = NomenclatureBarcodesStore::instance();
        cache_file::writeText(store.path(), QStringLiteral(R"([{"guidNomenclature":"g9","barcodes":["777"]}])"));
        test::waitFor(store.init());
        QVERIFY(store.isReady());
        QCOMPARE(store.lookup(QStringLiteral("777")), std::optional<QString>(QStringLiteral("g9")));
        // The match is exact; a trailing space makes it another barcode.
        QCOMPARE(store.lookup(QStringLiteral("777 ")), std::nullopt);
        cache_file::writeText(store.path(), QStringLiteral("[]"));
        // The file now holds an empty list, but a store that is ready does not read it again, so
        // 777 still gives g9. Rereading would give nullopt.
        test::waitFor(store.init());
        QCOMPARE(store.lookup(QStringLiteral("777")), std::optional<QString>(QStringLiteral("g9")));
    }

    void killedWriterLeavesAWholeFile()
    {
        const QString path = dir_->filePath(QStringLiteral("order_details.json"));
        for (int round = 0; round < 6; ++round) {
            QProcess writer;
            // The build has to define CACHE_CRASH_WRITER as a string literal with the path of the
            // writer program, because QStringLiteral accepts nothing else.
            writer.start(QStringLiteral(CACHE_CRASH_WRITER), {path});
            QVERIFY(writer.waitForStarted());
            // The first output is taken as the sign that the writer is at work; killing it earlier
            // could leave no file to judge.
            QVERIFY(writer.waitForReadyRead(5000));
            // Let it get into the middle of some write, at a different moment each round.
            QTest::qWait(5 + static_cast<int>(QRandomGenerator::global()->bounded(40)));
            // Ends the process with no chance to finish a write, between 5 and 44 ms after its
            // first output was seen, as bounded(40) gives 0 to 39.
            writer.kill();
            QVERIFY(writer.waitForFinished());
            const QString text = test::readTextFile(path);
            const Json array = parseJson(text);
            QVERIFY(array.is_array());
            QCOMPARE(array.size(), std::size_t(4000));
            // Both ends have to carry the same variant. An A in front with a B at the back would
            // mean that the file holds parts of two writes, even if it parses and has 4000
            // elements.
            const std::string variant = array.front()["variant"].get<std::string>();
            QVERIFY(variant == "A" || variant == "B");
            QCOMPARE(array.back()["variant"].get<std::string>(), variant);
        }
    }
};

// Timers, futures and the child process need an event loop but no window system. The moc include
// that follows is required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestCacheStores)
#include "tst_cache_stores.moc"
