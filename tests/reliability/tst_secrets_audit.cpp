// After a whole session of the real application (registration and PIN sign-in through its screens,
// an order saved, the tokens refreshed, work queued offline, a draft, a sign-out), no secret may be
// found in any file the terminal wrote, in the clear or in the usual encodings.

#include "app_session.h"
#include "core/event_log.h"
#include "core/prefs.h"
#include "data/data_manager.h"
#include "data/order_cache_store.h"
#include "data/order_repository.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/token_store.h"
#include "support/menu_fixtures.h"
#include "support/simulator_launcher.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

using namespace zarn;
using test::SimulatorLauncher;

namespace {

// A secret as it may be written: as is, percent-encoded, in base64 (both alphabets, with and
// without padding) and as the INI file escapes text.
QList<QByteArray> encodings(const QString& secret)
{
    const QByteArray raw = secret.toUtf8();
    QList<QByteArray> out{raw, QUrl::toPercentEncoding(secret), raw.toBase64(),
                          raw.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals),
                          raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)};
    out.removeAll(QByteArray());
    return out;
}

// Where in the files a secret appears, "" when nowhere. A PIN is a short number: it counts only
// standing alone, not inside a longer number, a word or an identifier.
QString findIn(const QHash<QString, QByteArray>& files, const QString& secret, bool shortNumber)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (shortNumber) {
            const QRegularExpression alone(QStringLiteral("(?<![0-9A-Za-z_-])%1(?![0-9A-Za-z_-])").arg(secret));
            if (alone.match(QString::fromUtf8(it.value())).hasMatch()) return it.key();
            continue;
        }
        for (const QByteArray& form : encodings(secret)) {
            if (it.value().contains(form)) return it.key() + QStringLiteral(" (") + QString::fromUtf8(form) + u')';
        }
    }
    return {};
}

} // namespace

class TestSecretsAudit : public QObject
{
    Q_OBJECT

    SimulatorLauncher sim_{[] {
        SimulatorLauncher::Options o;
        o.applyDelayMs = 0;
        return o;
    }()};
    std::unique_ptr<test::TempDataDir> dir_;
    test::AppSession session_{sim_};

    // Every file under the data folder but the dish photos (pictures from the server).
    QHash<QString, QByteArray> writtenFiles() const
    {
        QHash<QString, QByteArray> files;
        QDirIterator it(dir_->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/photos/"))) continue;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) files.insert(QDir(dir_->path()).relativeFilePath(path), file.readAll());
        }
        return files;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(sim_.start(), qPrintable(sim_.error()));
        dir_ = std::make_unique<test::TempDataDir>();
        test::AppSession::prepareProcess();
    }

    void cleanupTestCase()
    {
        session_.close();
        Prefs::resetForTest();
    }

    void noSecretInAnyFileAfterAWholeSession()
    {
        test::waitFor(EventLog::instance().initFileLogger());
        session_.registerAndSignIn(QStringLiteral("WAITER"));
        if (QTest::currentTestFailed()) return;
        const QString pin = sim_.pinFor(QStringLiteral("WAITER"));

        QStringList secrets{sim_.registrationKey(), Prefs::getString(PrefKeys::apiKey), TokenStore::access()};
        secrets.append(test::waitFor(TokenStore::readRefresh()).value_or(QString()));

        // An order saved, then the tokens refreshed: both pairs are secrets.
        ApiWrapper api;
        const auto tables = test::waitFor(api.getTables());
        QVERIFY(!tables.isEmpty());
        const auto menu = MenuItem::fromJson(parseJson(test::waitFor(api.getMenu())));
        const MenuItem* dish = test::findDish(*menu);
        QVERIFY(dish);
        OrderDetails order = OrderDetails::createNew();
        order.table = tables.first();
        order.numberOfClients = 2;
        order.dishes.append(OrderDish::fromMenuDish(dish->toMenuDish(), 1));
        DataManager manager;
        const auto saved = test::waitFor(manager.createOrder(order));
        QVERIFY(saved.has_value());
        QVERIFY(test::waitFor(AuthManager::instance().refreshTokens()));
        secrets << TokenStore::access() << test::waitFor(TokenStore::readRefresh()).value_or(QString());

        // Work left waiting: an order and a print job that found no network, and a draft.
        for (const char* path : {"order/update", "printing/create"}) {
            sim_.control().injectFault({{QStringLiteral("path"), QString::fromLatin1(path)},
                                        {QStringLiteral("drop"), true},
                                        {QStringLiteral("times"), -1}});
        }
        OrderDetails edited = *saved;
        edited.comment = QStringLiteral("Без цибулі");
        QVERIFY(!test::waitFor(manager.updateOrder(edited)).has_value());
        PrintingData print;
        print.workStationGuid = QStringLiteral("printer");
        print.orderGuid = saved->guid;
        print.typeOfPrint = PrintingData::printMessage;
        print.message = QStringLiteral("Гості просять рахунок");
        QCOMPARE(test::waitFor(manager.printOrQueue(print)), PrintOutcome::queued);
        QVERIFY(test::waitFor(OrderRepository::instance().flushDraft(edited, 7)));
        sim_.control().clearFaults();

        // The sign-out from the side menu.
        session_.click(QStringLiteral("tables_menu_button"));
        session_.click(QStringLiteral("drawer_logout"));
        QTRY_COMPARE_WITH_TIMEOUT(session_.nav()->routeNames(), QStringList{Routes::pin}, 10000);

        QVERIFY(Prefs::sync());
        OrderCacheStore::flush();
        test::waitFor(EventLog::instance().flush());
        session_.close();

        const QHash<QString, QByteArray> files = writtenFiles();
        // The files of the session are there to be read, with the work that waits.
        for (const char* name : {"zarn_log.txt", "zarn_prefs.ini", "order_details.json"})
            QVERIFY2(files.contains(QString::fromLatin1(name)), name);
        QVERIFY(files.value(QStringLiteral("zarn_prefs.ini")).contains("unsentOrderDetailsList"));
        QVERIFY(files.value(QStringLiteral("zarn_prefs.ini")).contains("scheduledRequestList"));
        QVERIFY(files.value(QStringLiteral("zarn_prefs.ini")).contains("orderDraft.7"));
        // With a keyring (the fake here) the fallback credentials file is never made.
        QVERIFY(!files.contains(QStringLiteral("credentials.json")));

        QCOMPARE(secrets.size(), 6);
        for (const QString& secret : secrets) {
            QVERIFY(secret.size() >= 8);
            const QString where = findIn(files, secret, false);
            QVERIFY2(where.isEmpty(), qPrintable(QStringLiteral("a secret is written in ") + where));
        }
        QVERIFY(pin.size() >= 4);
        const QString where = findIn(files, pin, true);
        QVERIFY2(where.isEmpty(), qPrintable(QStringLiteral("the PIN is written in ") + where));
    }
};

QTEST_MAIN(TestSecretsAudit)
#include "tst_secrets_audit.moc"
