/*
 * Checks how the API exception types read refusal bodies and which text they produce, and how
 * ApiResponse turns its bytes into text. Each table function ending in _data names its rows, and
 * Qt Test runs the slot of the same name once per row, fetching the columns by name and type with
 * QFETCH. The expected toString() texts are compared in full, so a changed word, field order or
 * number format fails here. Everything is a parse in memory; no server is started.
 */
#include "network/api_errors.h"
#include "network/api_response.h"

#include <QTest>

using namespace zarn;

class TestApiErrors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Columns must be added before any row, and their names and types must match the QFETCH lines
    // in versionConflictFromBody, or the run stops with an error.
    void versionConflictFromBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("syncPending");
        QTest::newRow("full") << QStringLiteral(
            "{\"code\":\"VERSION_MISMATCH\",\"message\":\"stale\",\"orderId\":12,\"expectedVersion\":3,\"currentVersion\":4}")
                              << QStringLiteral("VersionConflictException(code:VERSION_MISMATCH order:12 exp:3 cur:4 msg:stale)")
                              << false;
        // A body that is not JSON still gives an exception object with null fields; fromBody
        // itself does not throw on it.
        QTest::newRow("not JSON") << QStringLiteral("<html>conflict</html>")
                                  << QStringLiteral("VersionConflictException(code:null order:null exp:null cur:null msg:null)")
                                  << false;
        // One field of the wrong kind discards the whole body: orderId is text here, so even the
        // well-formed code X is reported as null.
        QTest::newRow("wrong kind empties all") << QStringLiteral("{\"code\":\"X\",\"orderId\":\"12\"}")
                                                << QStringLiteral("VersionConflictException(code:null order:null exp:null cur:null msg:null)")
                                                << false;
        QTest::newRow("sync pending") << QStringLiteral("{\"code\":\"ORDER_SYNC_PENDING\"}")
                                      << QStringLiteral("VersionConflictException(code:ORDER_SYNC_PENDING order:null exp:null cur:null msg:null)")
                                      << true;
        // The second code that counts as sync pending. Its Cyrillic message also checks that the
        // text survives the conversion to bytes and back in what().
        QTest::newRow("duplicate sync") << QStringLiteral("{\"code\":\"DUPLICATE_SYNC\",\"message\":\"Ще обробляється\"}")
                                        << QStringLiteral("VersionConflictException(code:DUPLICATE_SYNC order:null exp:null cur:null msg:Ще обробляється)")
                                        << true;
    }

    void versionConflictFromBody()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QFETCH(bool, syncPending);
        const auto e = VersionConflictException::fromBody(body);
        QCOMPARE(e.toString(), text);
        QCOMPARE(e.isSyncPending(), syncPending);
        // what() hands out char data, so it is decoded as UTF-8 before it is compared with the
        // same text as toString().
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }

    void availabilityConflictRecognition_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("recognised");
        QTest::newRow("stop listed") << QStringLiteral(
            "{\"code\":\"DISH_STOP_LISTED\",\"guidNomenclature\":\"g1\",\"requested\":2,\"available\":0}") << true;
        // A fractional requested amount such as 3.5 is accepted, because dishes may be counted in
        // parts.
        QTest::newRow("short") << QStringLiteral(
            "{\"code\":\"INSUFFICIENT_WHITE_LIST_QUANTITY\",\"guidNomenclature\":\"g1\",\"requested\":3.5,\"available\":1}") << true;
        // Without a dish guid the conflict cannot be tied to a dish, so the body is not recognised
        // even though the code is a known one.
        QTest::newRow("empty guid") << QStringLiteral(
            "{\"code\":\"DISH_STOP_LISTED\",\"guidNomenclature\":\"\",\"requested\":2,\"available\":0}") << false;
        QTest::newRow("other code") << QStringLiteral(
            "{\"code\":\"VERSION\",\"guidNomenclature\":\"g1\",\"requested\":2,\"available\":0}") << false;
        // The quoted "2" is a string in JSON and is not converted to a number, so the body is not
        // recognised.
        QTest::newRow("requested as text") << QStringLiteral(
            "{\"code\":\"DISH_STOP_LISTED\",\"guidNomenclature\":\"g1\",\"requested\":\"2\",\"available\":0}") << false;
        QTest::newRow("garbage") << QStringLiteral("oops") << false;
    }

    void availabilityConflictRecognition()
    {
        QFETCH(QString, body);
        QFETCH(bool, recognised);
        // An empty optional means "some other refusal", which lets the caller go on to try another
        // exception type. The content of a recognised one is checked in availabilityConflictText.
        QCOMPARE(AvailabilityConflictException::tryFromBody(body).has_value(), recognised);
    }

    void availabilityConflictText()
    {
        const auto e = AvailabilityConflictException::tryFromBody(QStringLiteral(
            "{\"code\":\"INSUFFICIENT_WHITE_LIST_QUANTITY\",\"guidNomenclature\":\"g1\",\"requested\":3.5,\"available\":1}"));
        // QVERIFY leaves the function when the optional is empty, so the dereferences below are
        // reached only with a value.
        QVERIFY(e);
        QVERIFY(!e->isStopListed());
        // The body holds the integer 1 and the text shows 1.0: whole quantities are printed with
        // one decimal, while 3.5 stays as it is.
        QCOMPARE(e->toString(), QStringLiteral("AvailabilityConflictException(code:INSUFFICIENT_WHITE_LIST_QUANTITY guid:g1 requested:3.5 available:1.0)"));
    }

    void listMutation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("text");
        // Keys other than code and message end up in fields, with the server's text for that field
        // as the value.
        QTest::newRow("duplicate") << 409 << QStringLiteral("{\"code\":\"DUPLICATE_ENTRY\",\"message\":\"exists\",\"guidNomenclature\":\"вже є у списку\"}")
                                   << true << QStringLiteral("ListMutationException(http:409 code:DUPLICATE_ENTRY msg:exists fields:{guidNomenclature: вже є у списку})");
        // The empty guidNomenclature is left out of fields, so only quantity is listed.
        QTest::newRow("validation") << 400 << QStringLiteral("{\"code\":\"VALIDATION\",\"quantity\":\"must be positive\",\"guidNomenclature\":\"\"}")
                                    << false << QStringLiteral("ListMutationException(http:400 code:VALIDATION msg:null fields:{quantity: must be positive})");
        QTest::newRow("not JSON") << 500 << QStringLiteral("Internal error") << false
                                  << QStringLiteral("ListMutationException(http:500 code:null msg:null fields:{})");
        // Status 409 alone does not make a duplicate; the code has to be DUPLICATE_ENTRY as well.
        QTest::newRow("409 other code") << 409 << QStringLiteral("{\"code\":\"OTHER\"}") << false
                                        << QStringLiteral("ListMutationException(http:409 code:OTHER msg:null fields:{})");
    }

    void listMutation()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, duplicate);
        QFETCH(QString, text);
        const auto e = ListMutationException::fromBody(status, body);
        QCOMPARE(e.isDuplicate(), duplicate);
        QCOMPARE(e.toString(), text);
    }

    void fixedTexts()
    {
        QCOMPARE(ApiValidationException::fromBody(QStringLiteral("{\"code\":\"BAD\",\"message\":\"Кількість\"}")).toString(),
                 QStringLiteral("ApiValidationException(code:BAD msg:Кількість)"));
        // An array is valid JSON but not an object, and it gives null fields just as unreadable
        // text does.
        QCOMPARE(ApiValidationException::fromBody(QStringLiteral("[]")).toString(), QStringLiteral("ApiValidationException(code:null msg:null)"));
        QCOMPARE(RateLimitedException(30).toString(), QStringLiteral("RateLimitedException(retryAfter:30s)"));
        QCOMPARE(EmptyOrderSaveException().toString(), QStringLiteral("EmptyOrderSaveException: order has no dishes"));
        QCOMPARE(PhotoNotFoundException().toString(), QStringLiteral("PhotoNotFoundException"));
        QCOMPARE(HttpStatusException(500, QStringLiteral("http://h/api/x")).toString(), QStringLiteral("HTTP 500: http://h/api/x"));
    }

    void answerTextFollowsTheDeclaredCharset_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QString word = QStringLiteral("Борщ");
        QTest::newRow("utf-8 declared") << QByteArray("application/json; charset=UTF-8") << word.toUtf8() << word;
        QTest::newRow("none declared reads UTF-8") << QByteArray("application/json") << word.toUtf8() << word;
        // The charset value is quoted and follows the semicolon without a space, so both forms
        // must be understood. The byte E9 is é in Latin-1 but an incomplete sequence in UTF-8, so
        // decoding it as UTF-8 would not give the expected word.
        QTest::newRow("latin-1 declared") << QByteArray("text/plain;charset=\"ISO-8859-1\"") << QByteArray("caf\xe9") << QStringLiteral("café");
    }

    void answerTextFollowsTheDeclaredCharset()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        ApiResponse r;
        r.body = body;
        // The header name is in lower case here, and text() has to find the content type under
        // that spelling.
        r.headers.append(qMakePair(QByteArray("content-type"), contentType));
        QCOMPARE(r.text(), expected);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include has to
// follow the class, because a Q_OBJECT class defined in a .cpp file gets its meta-object code from
// there.
QTEST_GUILESS_MAIN(TestApiErrors)
#include "tst_api_errors.moc"
