/*
 * Checks how SettingsManager turns a JSON list of coded records into typed answers. parseList()
 * builds the list, settings() holds it for all managers, and each getter looks up the record of
 * its code or falls back to a default. The list is replaced by load() through a source coroutine
 * or by reload() from Prefs, and text that cannot be parsed leaves the old list in force. Because
 * this state is shared, it is reset around each test.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "core/settings_manager.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QCoroTask>
#include <QTest>

using namespace zarn;

namespace {

// The caller joins several records with commas itself; no records give "[]", a valid empty list.
QString settingsText(const QString& records)
{
    return QStringLiteral("[%1]").arg(records);
}

// The number fills both places of %1, so id 1 also gives the guid "g-1". Code and extra go into
// one arg() call, which keeps a percent sign in either from being read as a placeholder. The extra
// field is passed without its leading comma, which is added here.
QString record(int id, const QString& code, const QString& extra)
{
    return QStringLiteral("{\"id\":%1,\"guid\":\"g-%1\",\"name\":\"n\",\"code\":\"%2\"%3}")
        .arg(id)
        .arg(code, extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
}

// Puts the parsed list in place directly, without a load or a source. If the text is bad,
// parseList() throws before anything is assigned.
void useSettings(const QString& text)
{
    SettingsManager::settings() = SettingsManager::parseList(text);
}

} // namespace

class TestSettingsManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;

private Q_SLOTS:
    // Prefs is opened before a test makes a manager, because reload() reads the list from it.
    // cleanup() goes the opposite way and removes the directory last.
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        SettingsManager::resetForTest();
    }

    void cleanup()
    {
        SettingsManager::resetForTest();
        Prefs::resetForTest();
        dir_.reset();
    }

    // With no records, each yes/no question answers true, so the user is asked rather than passed
    // over.
    void defaultsWithNothingLoaded()
    {
        const SettingsManager m;
        QCOMPARE(m.needChooseTableNumber(), true);
        QCOMPARE(m.getDefaultTableGuid(), QString());
        QCOMPARE(m.needChooseGuestNumber(), true);
        QCOMPARE(m.needChooseGuestCategory(), true);
        QCOMPARE(m.needChooseDocumentCategory(), true);
        QCOMPARE(m.needAskPrintSplitCheck(), true);
        QCOMPARE(m.needChooseSourceOFAppeal(), true);
        QCOMPARE(m.getServicePercent(), 0);
        QCOMPARE(m.getServiceRoundingMethod(), QStringLiteral("НеОкруглять"));
    }

    void booleanSettings_data()
    {
        QTest::addColumn<QString>("records");
        QTest::addColumn<bool>("expected");
        // The getter under test looks for code 0000000024, so this list is not empty yet holds no
        // match.
        QTest::newRow("absent code answers true")
            << record(1, QStringLiteral("0000000021"), QStringLiteral("\"boolValue\":false")) << true;
        QTest::newRow("false") << record(1, QStringLiteral("0000000024"), QStringLiteral("\"boolValue\":false"))
                               << false;
        QTest::newRow("true") << record(1, QStringLiteral("0000000024"), QStringLiteral("\"boolValue\":true")) << true;
        // The two fallbacks differ: a missing record answers true, but a record without a value
        // answers false.
        QTest::newRow("present without boolValue answers false")
            << record(1, QStringLiteral("0000000024"), QString()) << false;
        QTest::newRow("null boolValue answers false")
            << record(1, QStringLiteral("0000000024"), QStringLiteral("\"boolValue\":null")) << false;
        QTest::newRow("first record of a code wins")
            << record(1, QStringLiteral("0000000024"), QStringLiteral("\"boolValue\":false")) + QLatin1Char(',') +
                   record(2, QStringLiteral("0000000024"), QStringLiteral("\"boolValue\":true"))
            << false;
    }

    void booleanSettings()
    {
        QFETCH(QString, records);
        QFETCH(bool, expected);
        useSettings(settingsText(records));
        QCOMPARE(SettingsManager().needChooseGuestCategory(), expected);
    }

    void servicePercent_data()
    {
        QTest::addColumn<QString>("otherValue");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole") << QStringLiteral("\"10\"") << 10;
        // The text must be a whole number: "10.5" gives 0, it is not cut to 10.
        QTest::newRow("fraction") << QStringLiteral("\"10.5\"") << 0;
        QTest::newRow("empty") << QStringLiteral("\"\"") << 0;
        QTest::newRow("text") << QStringLiteral("\"abc\"") << 0;
        QTest::newRow("null") << QStringLiteral("null") << 0;
    }

    void servicePercent()
    {
        // The value is pasted in as raw JSON. The quotes in the rows are therefore part of it, and
        // the null row is a real null, not the word.
        QFETCH(QString, otherValue);
        QFETCH(int, expected);
        useSettings(
            settingsText(record(1, QStringLiteral("0004000087"), QStringLiteral("\"otherValue\":") + otherValue)));
        QCOMPARE(SettingsManager().getServicePercent(), expected);
    }

    void textSettings()
    {
        useSettings(settingsText(
            record(1, QStringLiteral("0004000090"), QStringLiteral("\"otherValue\":\"БезКопеекОкруглять\"")) +
            QLatin1Char(',') +
            record(2, QStringLiteral("0000000022"), QStringLiteral("\"guidValue\":\"table-guid\""))));
        const SettingsManager m;
        QCOMPARE(m.getServiceRoundingMethod(), QStringLiteral("БезКопеекОкруглять"));
        QCOMPARE(m.getDefaultTableGuid(), QStringLiteral("table-guid"));
    }

    void badListsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << QStringLiteral("{oops");
        QTest::newRow("object, not array") << QStringLiteral("{\"id\":1}");
        // A number written as text is refused, not converted.
        QTest::newRow("id not integer") << QStringLiteral("[{\"id\":\"1\",\"guid\":\"g\"}]");
        QTest::newRow("guid missing") << QStringLiteral("[{\"id\":1}]");
        QTest::newRow("element not object") << QStringLiteral("[1]");
    }

    void badListsAreRefused()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, SettingsManager::parseList(text));
    }

    void loadReplacesTheListThroughTheSource()
    {
        int calls = 0;
        SettingsManager::setSource([&calls]() -> QCoro::Task<QString> {
            ++calls;
            co_return settingsText(record(7, QStringLiteral("0000000023"), QStringLiteral("\"boolValue\":false")));
        });
        QVERIFY(test::waitFor(SettingsManager::load()));
        QCOMPARE(calls, 1);
        QCOMPARE(SettingsManager().needChooseGuestNumber(), false);
        // A finished load is held: constructing more managers loads nothing again.
        SettingsManager another;
        // Runs the event loop for a moment, so that a load started by the constructor would have
        // raised the count.
        QTest::qWait(20);
        QCOMPARE(calls, 1);
    }

    void failedLoadKeepsTheOldListAndIsRetried()
    {
        // The old list answers false where the default is true, so the check after the failed load
        // can tell a kept list from an emptied one.
        useSettings(settingsText(record(1, QStringLiteral("0000000023"), QStringLiteral("\"boolValue\":false"))));
        int calls = 0;
        SettingsManager::setSource([&calls]() -> QCoro::Task<QString> {
            ++calls;
            // This record has no guid, so the source itself succeeds and it is the parsing that
            // fails.
            co_return QStringLiteral("[{\"id\":1}]");
        });
        QVERIFY(!test::waitFor(SettingsManager::load()));
        QCOMPARE(SettingsManager().needChooseGuestNumber(), false);
        QTRY_COMPARE(calls, 2); // the construction above tried again
        const QStringList lines = EventLog::instance().bufferedLines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
                            [](const QString& l) { return l.contains(QStringLiteral("settings init error")); }));
    }

    void reloadReadsThePreference()
    {
        Prefs::saveString(PrefKeys::settings,
                          settingsText(record(3, QStringLiteral("0000000026"), QStringLiteral("\"boolValue\":false"))));
        // Emptied so that the false below can come only from reload(); with no record the answer
        // would be true.
        SettingsManager::settings().clear();
        SettingsManager m;
        m.reload();
        QCOMPARE(m.needChooseDocumentCategory(), false);

        Prefs::saveString(PrefKeys::settings, QStringLiteral("not json"));
        m.reload();
        QCOMPARE(m.needChooseDocumentCategory(), false); // the old list stays in force
    }
};

QTEST_GUILESS_MAIN(TestSettingsManager)
#include "tst_settings_manager.moc"
