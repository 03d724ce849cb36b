/*
 * Drives the ApiWrapper operations and the ExciseBarService client against a scripted local
 * server, checking the bytes that go out, the values or exceptions that come back, and the input
 * that is refused before sending. Each test installs a handler through useServer(), makes a call
 * with waitFor(), and then reads the recorded requests. Writes are followed through their
 * X-Mutation-Id header, which MutationTracker has to recognise as the client's own. A print that
 * cannot be delivered goes to a resend queue kept in the preferences, and several tests follow it
 * from there to delivery. init() stores the access token "access", so tests need no login.
 */
#include "core/event_log.h"
#include "core/prefs.h"
#include "model/mutation_tracker.h"
#include "network/api_errors.h"
#include "network/api_wrapper.h"
#include "network/auth_manager.h"
#include "network/excise_bar_service.h"
#include "support/fake_http_server.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zarn;
using test::RecordedRequest;
using test::ScriptedReply;

namespace {

// The default body is an empty JSON object, for tests where only the status or the outgoing
// request matters. No headers, no delay, and the connection stays open.
ScriptedReply answer(int status, const QByteArray& body = "{}")
{
    return ScriptedReply{status, body, {}, 0, false};
}

} // namespace

// The operations of the endpoint catalogue against a scripted peer: what goes out, what comes
// back, and what is refused before anything is sent.
class TestEndpoints : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> dir_;
    std::unique_ptr<test::FakeHttpServer> server_;

    // Also saves the server's address as the base URL. A test may call it in the middle to replace
    // an unreachable address with a working server.
    void useServer(test::FakeHttpServer::Handler handler)
    {
        server_ = std::make_unique<test::FakeHttpServer>(std::move(handler));
        Prefs::saveString(PrefKeys::baseUrl, server_->baseUrl());
    }

private Q_SLOTS:
    // Runs before each test and each data row. Preferences are loaded before the token is saved in
    // them.
    void init()
    {
        EventLog::instance().resetForTest();
        dir_ = std::make_unique<test::TempDataDir>();
        test::installFakePlatform();
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        Prefs::saveString(PrefKeys::token, QStringLiteral("access"));
        AuthManager::instance().resetForTest();
        // The tracker is shared by the whole process. Left uncleared, an id registered by an
        // earlier test could make isMine() true for the wrong reason.
        MutationTracker::instance().clear();
    }

    void cleanup()
    {
        server_.reset();
        Prefs::resetForTest();
        dir_.reset();
    }

    void argumentErrorsSendNothing_data()
    {
        // The number picks the call in the switch of argumentErrorsSendNothing, so rows and cases
        // must be kept in step.
        QTest::addColumn<int>("which");
        QTest::newRow("percent and sum") << 0;
        QTest::newRow("neither above zero") << 1;
        QTest::newRow("blank reason") << 2;
        QTest::newRow("delete discount without a mode") << 3;
        QTest::newRow("delete discount with both modes") << 4;
        QTest::newRow("white-list quantity 0.0005") << 5;
        QTest::newRow("white-list quantity 0") << 6;
    }

    void argumentErrorsSendNothing()
    {
        QFETCH(int, which);
        // The server would accept anything, so an argument that slips through leads to success and
        // then to the QFAIL below.
        useServer([](const RecordedRequest&) { return answer(200); });
        ApiWrapper api;
        try {
            switch (which) {
            case 0:
                // Percent 10 and sum 5 are both above zero, but exactly one of them may be given.
                test::waitFor(api.applyManualDiscount(1, false, 10.0, QStringLiteral("r"), 5.0));
                break;
            case 1:
                // A percent of 0 does not count as given and there is no sum, so neither mode is
                // chosen.
                test::waitFor(api.applyManualDiscount(1, false, 0.0, QStringLiteral("r"), std::nullopt));
                break;
            case 2:
                // Three spaces count as no reason: the text is judged without its surrounding
                // blanks.
                test::waitFor(api.applyManualDiscount(1, false, 10.0, QStringLiteral("   "), std::nullopt));
                break;
            case 3:
                // Neither a discount guid nor the flag is given, so it is not clear what to
                // delete. The next case gives both, which is just as unclear.
                test::waitFor(api.deleteDiscount(1, QString(), false));
                break;
            case 4:
                test::waitFor(api.deleteDiscount(1, QStringLiteral("g"), true));
                break;
            case 5:
                // 0.0005 is above zero but needs four decimals, and the smallest step allowed is
                // 0.001.
                test::waitFor(
                    api.createRestrictionListEntry(NomenclatureRestrictionList::white, QStringLiteral("g"), 0.0005));
                break;
            default:
                test::waitFor(api.updateRestrictionListEntry(3, 0));
                break;
            }
            QFAIL("expected an argument error");
        } catch (const ArgumentException& e) {
            // The wording is checked for the manual discount cases. For the others the exception
            // type is enough.
            if (which == 2)
                QCOMPARE(e.toString(), QStringLiteral("applyManualDiscount: причина ручной скидки обязательна"));
            if (which == 0 || which == 1) {
                QCOMPARE(e.toString(),
                         QStringLiteral("applyManualDiscount: должно быть задано ровно одно из percent/sum (>0)"));
            }
        }
        // The point of the whole test: the arguments are checked before the request is built, so
        // the server has seen nothing.
        QVERIFY(server_->requests.isEmpty());
    }

    void whiteListQuantityWithThreeDecimalsIsAccepted()
    {
        // The function returns nothing, so acceptance means that no exception is thrown; one would
        // fail the test here.
        ApiWrapper::validateWhiteListQuantity(2.125);
        // The largest accepted value: twelve digits before the point and three after it.
        ApiWrapper::validateWhiteListQuantity(999999999999.999);
        // A fourth decimal is refused and not rounded away.
        QVERIFY_THROWS_EXCEPTION(ArgumentException, ApiWrapper::validateWhiteListQuantity(2.1255));
    }

    // quantity × 1000 in doubles misses a whole number by more than any tolerance once the quantity
    // has eight digits or more; the decimal the number stands for has three places all the same.
    void whiteListQuantitiesWithManyDigitsAreAccepted_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<bool>("valid");
        QTest::newRow("68472490.752") << 68472490.752 << true;
        QTest::newRow("123456789012.345") << 123456789012.345 << true;
        QTest::newRow("98765432.101") << 98765432.101 << true;
        QTest::newRow("0.001") << 0.001 << true;
        // The counterpart of the first row with one more decimal, so that a tolerance wide enough
        // to accept large values would be caught.
        QTest::newRow("68472490.7525") << 68472490.7525 << false;
        // One step of 0.001 above the largest accepted value, 999999999999.999.
        QTest::newRow("1000000000000") << 1000000000000.0 << false;
        QTest::newRow("-1") << -1.0 << false;
    }

    void whiteListQuantitiesWithManyDigitsAreAccepted()
    {
        QFETCH(double, quantity);
        QFETCH(bool, valid);
        bool accepted = true;
        try {
            ApiWrapper::validateWhiteListQuantity(quantity);
        } catch (const ArgumentException&) {
            accepted = false;
        }
        QCOMPARE(accepted, valid);
    }

    // An order without an id of its own (0, negative) would share "order/0/…" with every other
    // such order: a list leaves it out, a single answer with one is broken. Amounts no 64-bit
    // kopeck count holds are broken answers too.
    void ordersWithoutAnIdAreDropped()
    {
        // Of the ids 0, -3 and 5 only the last belongs to a real order. The other fields are well
        // formed, so the id alone decides.
        const QByteArray list = R"([
            {"id":0,"number":"0","guid":"g0","createdDate":"2026-12-14T10:00:00","sum":10,"orderDishes":[]},
            {"id":-3,"number":"-3","guid":"g-3","createdDate":"2026-12-14T10:00:00","sum":10,"orderDishes":[]},
            {"id":5,"number":"5","guid":"g5","createdDate":"2026-12-14T10:00:00","sum":10,"orderDishes":[]}])";
        // The detailed form uses a table object and orderNomenclature instead of sum and
        // orderDishes, and it is read by a different parser, so the rule is checked again for it.
        const QByteArray details = R"([
            {"id":0,"number":"0","guid":"g0","createdDate":"2026-12-14T10:00:00","table":{"id":1,"number":1,
             "name":"1","guid":"t","operatingModeGuid":"m","operatingModeId":1},"orderNomenclature":[]},
            {"id":6,"number":"6","guid":"g6","createdDate":"2026-12-14T10:00:00","table":{"id":1,"number":1,
             "name":"1","guid":"t","operatingModeGuid":"m","operatingModeId":1},"orderNomenclature":[]}])";
        // Two endpoints return the lists. Any other path, here the single order, gets the first
        // detailed entry, the one with id 0.
        useServer([&](const RecordedRequest& request) {
            if (request.path.endsWith(QStringLiteral("order/getList"))) return answer(200, list);
            if (request.path.endsWith(QStringLiteral("order/getAll"))) return answer(200, details);
            return answer(200, QJsonDocument(QJsonDocument::fromJson(details).array().first().toObject()).toJson());
        });
        // The two bad entries are dropped without an exception, so one broken order does not hide
        // the rest of the list.
        const QList<Order> orders = test::waitFor(ApiWrapper().getOrders());
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().id, 5);
        const QList<OrderDetails> documents = test::waitFor(ApiWrapper().getOrderDetailsList());
        QCOMPARE(documents.size(), 1);
        QCOMPARE(documents.first().id, 6);
        // A single answer has nothing to fall back on, so the same id 0 that a list skips is an
        // error here.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(ApiWrapper().getOrderDetails(0)));
    }

    void answersWithAmountsOutOfRangeAreBroken_data()
    {
        QTest::addColumn<QByteArray>("body");
        // 1e17 is 1e19 in hundredths, beyond the 64-bit limit of about 9.22e18.
        QTest::newRow("sum 1e17") << QByteArray(
            R"([{"id":5,"number":"5","createdDate":"2026-12-14T10:00:00","sum":1e17,"orderDishes":[]}])");
        // Just past the edge: 9.3e16 becomes 9.3e18 in hundredths, slightly more than 9.22e18. It
        // also shows that the fee is checked as well as the sum.
        QTest::newRow("fee 9.3e16") << QByteArray(
            R"([{"id":5,"number":"5","createdDate":"2026-12-14T10:00:00","serviceFee":9.3e16,"orderDishes":[]}])");
        // An id too large for an integer breaks the whole answer. This differs from an id of 0,
        // which only drops its own order.
        QTest::newRow("id 1e300") << QByteArray(
            R"([{"id":1e300,"number":"5","createdDate":"2026-12-14T10:00:00","sum":1,"orderDishes":[]}])");
    }

    void answersWithAmountsOutOfRangeAreBroken()
    {
        QFETCH(QByteArray, body);
        useServer([body](const RecordedRequest&) { return answer(200, body); });
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(ApiWrapper().getOrders()));
    }

    void ownMutationIdsAreRegisteredAndSent()
    {
        useServer([](const RecordedRequest&) { return answer(200); });
        ApiWrapper api;
        test::waitFor(api.changeOrderEmployee(42, QStringLiteral("emp-guid")));
        const RecordedRequest& sent = server_->requests.first();
        QCOMPARE(sent.path, QStringLiteral("/api/order/42/change-employee"));
        QCOMPARE(sent.body, QByteArray("{\"employeeGuid\":\"emp-guid\"}"));
        const QString id = QString::fromUtf8(sent.header("X-Mutation-Id"));
        // 36 characters is the length of a UUID written with hyphens and without braces.
        QCOMPARE(id.size(), 36);
        // The id that went out must also be known to the tracker, so that an event carrying it can
        // be told from someone else's change.
        QVERIFY(MutationTracker::instance().isMine(id));
    }

    // A command whose answer never came may have been applied: a second tap must not move a second
    // portion. The same command again carries the first try's id; a different one gets its own.
    void commandRetriedAfterNoAnswerKeepsItsMutationId()
    {
        // Dropped after it arrived, every time, while the network is "down" (Qt itself may try a
        // dropped request once more before it gives up).
        bool down = true;
        // The handler refers to the local flag, so the test can take the network down and bring it
        // back while the server and its request list stay the same.
        useServer([&down](const RecordedRequest&) {
            if (down) return ScriptedReply{200, {}, {}, 0, true};
            return answer(200, "{\"status\":\"ACCEPTED\",\"syncPending\":true}");
        });
        ApiWrapper api;
        const auto lines = Json::array({Json{{"guidIdentifier", "line-1"}, {"quantity", 0.5}}});
        ApiWrapper::MoveTarget target;
        target.targetOrderGuid = QStringLiteral("order-2");
        // Returns true when the call ends without an answer and false when it succeeds. Any other
        // exception is not caught and fails the test.
        const auto unanswered = [&]() {
            try {
                test::waitFor(api.movePositions(7, lines, target));
            } catch (const TransportException&) {
                return true;
            }
            return false;
        };
        QVERIFY(unanswered());
        // Read from the first request, since later ones in the list may be Qt's own repeats of the
        // same attempt.
        const QByteArray first = server_->requests.first().header("X-Mutation-Id");
        QCOMPARE(first.size(), 36);
        down = false;
        test::waitFor(api.movePositions(7, lines, target));
        // Same order, lines and target as the unanswered call, so the id is used again and the
        // server can tell that both are one command.
        QCOMPARE(server_->requests.last().header("X-Mutation-Id"), first);

        // Answered now: the next command, even the same one, is a new write.
        test::waitFor(api.movePositions(7, lines, target));
        QVERIFY(server_->requests.last().header("X-Mutation-Id") != first);
        // A command that differs from an unanswered one is never taken for it.
        down = true;
        QVERIFY(unanswered());
        // The id of a second command that got no answer. Changing the target to order-3 below must
        // not pick it up, or the server could take the new move for the old one.
        const QByteArray lost = server_->requests.last().header("X-Mutation-Id");
        down = false;
        target.targetOrderGuid = QStringLiteral("order-3");
        test::waitFor(api.movePositions(7, lines, target));
        QVERIFY(server_->requests.last().header("X-Mutation-Id") != lost);
    }

    // The expected column names the exception type that each refusal must become. A 409 is first
    // tried as an availability conflict, and when that fails it is a version conflict.
    void orderWriteRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stop listed")
            << 409
            << QByteArray("{\"code\":\"DISH_STOP_LISTED\",\"guidNomenclature\":\"g\",\"requested\":1,\"available\":0}")
            << QStringLiteral("availability");
        // The code is an availability code, but with an empty guid the body is not recognised as
        // such, so the refusal falls through to the version conflict.
        QTest::newRow("stop listed without guid is a version conflict")
            << 409
            << QByteArray("{\"code\":\"DISH_STOP_LISTED\",\"guidNomenclature\":\"\",\"requested\":1,\"available\":0}")
            << QStringLiteral("version");
        QTest::newRow("version") << 409 << QByteArray("{\"code\":\"VERSION_CONFLICT\",\"currentVersion\":4}")
                                 << QStringLiteral("version");
        QTest::newRow("validation") << 400 << QByteArray("{\"code\":\"EMPTY\"}") << QStringLiteral("validation");
        QTest::newRow("server error") << 500 << QByteArray("oops") << QStringLiteral("http");
    }

    void orderWriteRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        useServer([status, body](const RecordedRequest&) { return answer(status, body); });
        ApiWrapper api;
        // An empty order is enough, because the scripted answer does not depend on the body sent.
        OrderDetails order;
        QString got;
        // The specific types are caught before HttpStatusException, and each handler records which
        // one it was. An exception of any other type leaves the function and fails the test.
        try {
            test::waitFor(api.updateOrder(order, QStringLiteral("m-1")));
        } catch (const AvailabilityConflictException&) {
            got = QStringLiteral("availability");
        } catch (const VersionConflictException&) {
            got = QStringLiteral("version");
        } catch (const ApiValidationException&) {
            got = QStringLiteral("validation");
        } catch (const HttpStatusException&) {
            got = QStringLiteral("http");
        }
        QCOMPARE(got, expected);
        // An id supplied by the caller is sent unchanged, even though the request is refused.
        QCOMPARE(server_->requests.first().header("X-Mutation-Id"), QByteArray("m-1"));
        // The id is registered although the write failed, so registration does not wait for a good
        // answer.
        QVERIFY(MutationTracker::instance().isMine(QStringLiteral("m-1")));
    }

    void restrictionListSuccessIs202Only()
    {
        // The body is a complete entry and the status is a success in HTTP terms, yet this
        // operation accepts nothing but 202.
        useServer([](const RecordedRequest&) {
            return answer(200, "{\"id\":1,\"name\":\"Борщ\",\"guidNomenclature\":\"g\",\"quantity\":0}");
        });
        ApiWrapper api;
        try {
            test::waitFor(
                api.createRestrictionListEntry(NomenclatureRestrictionList::black, QStringLiteral("g"), std::nullopt));
            QFAIL("expected ListMutationException");
        } catch (const ListMutationException& e) {
            QCOMPARE(e.statusCode, 200);
        }
        // With no quantity the key is left out of the body, not sent as null.
        QCOMPARE(server_->requests.first().body, QByteArray("{\"guidNomenclature\":\"g\"}"));
    }

    void uploadsChooseTheContentTypeByMagicBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        // The length is given explicitly: 8 signature bytes and the 5 characters of "-data" make
        // 13. It has to be changed together with the literal.
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n-data", 13) << QByteArray("image/png");
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0-data", 9) << QByteArray("image/jpeg");
        // Bytes that match neither signature are sent as JPEG; there is no refusal for an unknown
        // format.
        QTest::newRow("anything else") << QByteArray("GIF89a") << QByteArray("image/jpeg");
    }

    void uploadsChooseTheContentTypeByMagicBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        useServer([](const RecordedRequest&) { return answer(200, "{\"photoHash\":\"h1\"}"); });
        ApiWrapper api;
        // The result is the photoHash value from the answer.
        QCOMPARE(test::waitFor(api.uploadDishPhoto(QStringLiteral("g"), bytes)), QStringLiteral("h1"));
        const RecordedRequest& sent = server_->requests.first();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(sent.body.contains("Content-Type: " + type));
        // The part is named photo.jpg for all three rows, the PNG too; the Content-Type of the
        // part is what tells the formats apart.
        QVERIFY(sent.body.contains("name=\"file\"; filename=\"photo.jpg\""));
        // The image is sent as raw bytes, without Base64 or any other encoding.
        QVERIFY(sent.body.contains(bytes));
        QCOMPARE(sent.header("Authorization"), QByteArray("access"));
    }

    void uploadFileNameCannotAddPartHeaders_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("written");
        // The quote would end the filename value and the line breaks would start new header lines,
        // so they become %22, %0D and %0A. Characters such as < and the colon do no harm inside
        // the quotes and stay.
        QTest::newRow("quote and line breaks") << QStringLiteral("logo\"\r\nContent-Type: text/html\r\n\r\n<b>.png")
                                               << QByteArray("logo%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<b>.png");
        QTest::newRow("bare line feed") << QStringLiteral("a\nb.png") << QByteArray("a%0Ab.png");
        QTest::newRow("plain") << QStringLiteral("logo.png") << QByteArray("logo.png");
        // Letters outside ASCII are written as plain UTF-8 and are not percent-encoded.
        QTest::newRow("Ukrainian") << QStringLiteral("лого ресторану.png")
                                   << QStringLiteral("лого ресторану.png").toUtf8();
    }

    void uploadFileNameCannotAddPartHeaders()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, written);
        useServer([](const RecordedRequest&) { return answer(200); });
        const QByteArray bytes("\x89PNG\r\n\x1a\n-data", 13);
        QVERIFY(test::waitFor(ApiWrapper().uploadRestaurantLogo(bytes, fileName)));
        const QByteArray body = server_->requests.first().body;
        // The search includes the closing quote and the line break after it, so nothing may follow
        // the file name on that line. The whole body is printed on failure.
        QVERIFY2(body.contains("Content-Disposition: form-data; name=\"file\"; filename=\"" + written + "\"\r\n"),
                 body.constData());
        // The part has its two headers and nothing the file name brought in.
        const qsizetype headerEnd = body.indexOf("\r\n\r\n");
        // Everything before the first empty line: the boundary, Content-Disposition and
        // Content-Type. Their three lines are joined by two line breaks, and one more would mean
        // an added header.
        const QByteArray headers = body.left(headerEnd);
        QCOMPARE(headers.count("\r\n"), 2); // boundary line, then the two headers
        QVERIFY(headers.contains("Content-Type: image/png"));
        // The harmless text is still there as part of the file name, so the search is for the
        // words at the start of a line.
        QVERIFY(!headers.contains("\nContent-Type: text/html"));
        // The image must begin right after the four bytes of the empty line. If the name could
        // insert its own empty line, the content would start too early.
        QVERIFY(body.mid(headerEnd + 4).startsWith(bytes));
    }

    // A broken or hostile server must not take the terminal down with an answer nested deeper than
    // any real one: the reader refuses it with the JSON error the callers already handle.
    void deeplyNestedAnswerIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        // 100000 brackets opened and closed: correct JSON whose depth alone is the problem. A
        // parser that recurses for each level could run out of stack on it.
        QTest::newRow("arrays") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("objects") << QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray(100000, '}');
        // A list the terminal would otherwise take: the depth hides in a key it does not read.
        QTest::newRow("inside a readable order")
            << R"([{"id":8,"number":"8","guid":"g8","createdDate":"2026-12-14T10:00:00","sum":100,)"
               R"("numberOfClients":2,"orderDishes":["Чай"],"extra":)" +
                   QByteArray(100000, '[') + QByteArray(100000, ']') + "}]";
    }

    // Sends the same body through three readers. The two that fetch data throw JsonFormatError,
    // and parseCommandEcho reports an unreadable echo as an empty optional.
    void deeplyNestedAnswerIsRefused()
    {
        QFETCH(QByteArray, body);
        useServer([body](const RecordedRequest&) { return answer(200, body); });
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(ApiWrapper().getOrders()));
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(ApiWrapper().getOrderDetails(7)));
        QVERIFY(!ApiWrapper::parseCommandEcho(QString::fromUtf8(body)).has_value());
    }

    void failedPrintWaitsInTheResendQueueWithoutTheToken()
    {
        // Nothing is expected to listen on port 1, so the print request fails before it gets an
        // answer.
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://127.0.0.1:1"));
        ApiWrapper api;
        PrintingData data;
        data.orderGuid = QStringLiteral("o-1");
        data.typeOfPrint = PrintingData::printPrecheck;
        // The failure is both queued and passed on: the caller still gets the exception, so it can
        // tell the user.
        QVERIFY_THROWS_EXCEPTION(TransportException, test::waitFor(api.printMessage(data)));
        const QList<Json> queue = ApiWrapper::getScheduledRequestList();
        QCOMPARE(queue.size(), 1);
        QCOMPARE(queue.first()["type"].get<std::string>(), std::string("post"));
        QCOMPARE(QString::fromStdString(queue.first()["url"].get<std::string>()),
                 QStringLiteral("http://127.0.0.1:1/api/printing/create"));
        const QString stored = Prefs::getString(PrefKeys::scheduledRequestList);
        // "access" is the token stored in init(). It must not be in the saved entry, where it
        // would lie in a file and be out of date by the time of the resend.
        QVERIFY(!stored.contains(QStringLiteral("access")));
        QVERIFY(!stored.contains(QStringLiteral("Authorization")));
        // Key order as stored.
        QVERIFY(stored.indexOf(QStringLiteral("\"type\"")) < stored.indexOf(QStringLiteral("\"url\"")));
        QVERIFY(stored.indexOf(QStringLiteral("\"error\"")) < stored.indexOf(QStringLiteral("\"time\"")));

        // The server comes back: the queue is delivered with the current token, then empty.
        useServer([](const RecordedRequest&) { return answer(200); });
        // Entries hold the full URL, including the host and port of the moment. The fake server
        // has a different address, so the entry is rewritten before the resend.
        QList<Json> moved = queue;
        moved.first()["url"] = (server_->baseUrl() + QStringLiteral("/api/printing/create")).toStdString();
        ApiWrapper::saveScheduledRequestList(moved);
        // The token changes between failure and resend, which shows that the header is built from
        // the current one.
        Prefs::saveString(PrefKeys::token, QStringLiteral("newer"));
        QVERIFY(test::waitFor(api.sendAllScheduledRequests()));
        QCOMPARE(server_->requests.size(), 1);
        QCOMPARE(server_->requests.first().header("Authorization"), QByteArray("newer"));
        // Delivered entries leave the queue, so a second resend would not print the same thing
        // twice.
        QVERIFY(ApiWrapper::getScheduledRequestList().isEmpty());
    }

    void failedPrintReachesTheDiskAtOnce()
    {
        // The file's bytes, read before the event loop could run the background write (another
        // QSettings of this process would see the unwritten values too).
        const auto onDisk = []() {
            // Opens the file by its path and reads it raw. An unreadable or absent file gives an
            // empty string, which suits the first check below.
            QFile file(Prefs::filePath());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        Json entry = Json::object();
        entry["type"] = "post";
        entry["url"] = "http://127.0.0.1:1/api/printing/create";
        entry["headers"] = "{\"Content-Type\":\"application/json\"}";
        entry["body"] = "{\"orderGuid\":\"o-1\"}";
        entry["error"] = "connection refused ";
        // Makes sure the text is not there yet, so that the last check can succeed only because of
        // the new entry.
        QVERIFY(!onDisk().contains(QStringLiteral("printing/create")));
        ApiWrapper::addToScheduledRequestList(entry);
        // Nothing between the two calls runs the event loop, so the bytes must have been written
        // inside addToScheduledRequestList() itself. A print queued just before the program stops
        // would otherwise be lost.
        QVERIFY(onDisk().contains(QStringLiteral("printing/create")));
    }

    void resendKeepsWhatTheServerDidNotTake()
    {
        useServer([](const RecordedRequest& r) { return answer(r.path.endsWith(QLatin1String("ok")) ? 200 : 503); });
        // Builds an entry by hand in the stored form: headers and body are JSON kept as text, and
        // time is left out on purpose.
        auto entry = [this](const QString& path, const QString& type) {
            Json e = Json::object();
            e["type"] = type.toStdString();
            e["url"] = (server_->baseUrl() + path).toStdString();
            e["headers"] = "{\"Content-Type\":\"application/json\",\"X-Mutation-Id\":\"mut-9\"}";
            e["body"] = "{}";
            e["error"] = "earlier failure ";
            return e;
        };
        // Two entries are taken by the server and two get 503, in turn, and three request types
        // are mixed. The failure in second place must not stop the ones behind it.
        ApiWrapper::saveScheduledRequestList({entry(QStringLiteral("/ok"), QStringLiteral("post")),
                                              entry(QStringLiteral("/busy"), QStringLiteral("post")),
                                              entry(QStringLiteral("/ok"), QStringLiteral("put")),
                                              entry(QStringLiteral("/busy"), QStringLiteral("get"))});
        ApiWrapper api;
        // False means that at least one entry is still waiting.
        QVERIFY(!test::waitFor(api.sendAllScheduledRequests()));
        const QList<Json> left = ApiWrapper::getScheduledRequestList();
        QCOMPARE(left.size(), 2);
        // The entries that stay keep their order: the busy post from second place, then the busy
        // get from fourth.
        QCOMPARE(left[0]["type"].get<std::string>(), std::string("post"));
        QCOMPARE(left[1]["type"].get<std::string>(), std::string("get"));
        QVERIFY(!left[0]["time"].get<std::string>().empty()); // absent on reading: now
        // The mutation id is taken from the stored headers, registered again and sent, so a resent
        // command keeps the identity of its first attempt.
        QVERIFY(MutationTracker::instance().isMine(QStringLiteral("mut-9")));
        QCOMPARE(server_->requests.first().header("X-Mutation-Id"), QByteArray("mut-9"));
    }

    void cashDateReplacesT()
    {
        // The answer is bare text without quotes, so it is not valid JSON and must not go through
        // the JSON reader.
        useServer([](const RecordedRequest&) { return answer(200, "2026-12-15T00:00:00"); });
        QCOMPARE(test::waitFor(ApiWrapper().getCashDate()), QStringLiteral("2026-12-15 00:00:00"));
    }

    void registration_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("registered");
        QTest::newRow("key issued") << QByteArray("{\"message\":\"api-key-1\"}") << true;
        QTest::newRow("null message") << QByteArray("{\"message\":null}") << false;
        QTest::newRow("no message") << QByteArray("{}") << false;
        QTest::newRow("empty message") << QByteArray("{\"message\":\"\"}") << false;
        // A message of spaces is no key either. Storing it would replace a working key with one
        // the server cannot know.
        QTest::newRow("blank message") << QByteArray("{\"message\":\"  \"}") << false;
    }

    void registration()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, registered);
        useServer([body](const RecordedRequest&) { return answer(200, body); });
        // An earlier key is present, so the test can see that a failed registration leaves it
        // alone.
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("before"));
        // A 200 without a usable key gives false, not an exception. The next test covers a bad
        // status, which does throw.
        QCOMPARE(test::waitFor(ApiWrapper().registerDevice(QStringLiteral("REG-KEY"))), registered);
        QCOMPARE(Prefs::getString(PrefKeys::apiKey),
                 registered ? QStringLiteral("api-key-1") : QStringLiteral("before"));
        const RecordedRequest& sent = server_->requests.first();
        QCOMPARE(sent.path, QStringLiteral("/api/keysjournal/regkey"));
        // init() stored an access token, and this request must still go out without it.
        QVERIFY(sent.header("Authorization").isEmpty());
        // The device names and the id come from the fake platform, which keeps the body the same
        // on every machine. The guid is sent as an explicit null.
        QCOMPARE(
            sent.body,
            QByteArray("{\"apiKeyForReg\":\"REG-KEY\",\"mobileDevice\":{\"name\":\"TEST-PC\",\"model\":\"TEST-PC\","
                       "\"uniqueId\":\"test-machine-id\",\"guid\":null}}"));
    }

    void registrationFailureIsAnError()
    {
        useServer([](const RecordedRequest&) { return answer(500, "down"); });
        QVERIFY_THROWS_EXCEPTION(HttpStatusException, test::waitFor(ApiWrapper().registerDevice(QStringLiteral("k"))));
    }

    void photoFetch()
    {
        useServer([](const RecordedRequest& r) {
            // A 404 and a 500 are told apart: the first means there is no photo, the second that
            // it could not be fetched this time.
            if (r.path.contains(QLatin1String("missing"))) return answer(404);
            if (r.path.contains(QLatin1String("broken"))) return answer(500);
            return ScriptedReply{200, QByteArray("JPEGDATA"), {{"Content-Type", "image/jpeg"}}, 0, false};
        });
        ApiWrapper api;
        QCOMPARE(test::waitFor(api.fetchPhotoBytes(QStringLiteral("dish"), false)),
                 std::optional<QByteArray>("JPEGDATA"));
        QCOMPARE(server_->requests.last().path, QStringLiteral("/api/nomenclature/dish/photo"));
        // A missing photo throws its own type, so the caller need not ask for it again.
        QVERIFY_THROWS_EXCEPTION(PhotoNotFoundException,
                                 test::waitFor(api.fetchPhotoBytes(QStringLiteral("missing"), true)));
        // A server error gives an empty optional and no exception. The caller can go on without
        // the picture and try later.
        QCOMPARE(test::waitFor(api.fetchPhotoBytes(QStringLiteral("broken"), true)), std::optional<QByteArray>());
    }

    // ---- The excise bar's client ----

    void exciseBaseUrlNormalisation_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("http://h:8080") << QStringLiteral("http://h:8080/api/");
        // The blanks around the address and both slashes at its end are removed before "/api/" is
        // added.
        QTest::newRow("trailing slashes")
            << QStringLiteral(" http://h:8080// ") << QStringLiteral("http://h:8080/api/");
        // An address that already ends in api is not given a second one.
        QTest::newRow("already api") << QStringLiteral("http://h/api/") << QStringLiteral("http://h/api/");
        // With no address set the result is a bare path and not an error, so a request made with
        // it fails only when it is sent.
        QTest::newRow("empty") << QString() << QStringLiteral("/api/");
    }

    void exciseBaseUrlNormalisation()
    {
        QFETCH(QString, preference);
        QFETCH(QString, expected);
        QCOMPARE(ExciseBarService::normaliseBaseUrl(preference), expected);
    }

    void exciseOrdersAreReadTolerantly()
    {
        useServer([](const RecordedRequest&) {
            // Each oddity here is read leniently: the 7 and the 3 are not objects and are skipped,
            // the id 12.7 becomes 12, and "yes" is not a boolean, so the flag stays unset.
            return answer(200, R"([7, {"id": 12.7, "number": "A-1", "sum": 100, "lines": [
                {"name": "Горілка", "quantity": 2, "requestExciseMarkBarcode": "yes",
                 "marks": [{"markIdentifier": "", "barcode": "M1"}, {"markIdentifier": "x", "barcode": "M2"}, 3]}]}])");
        });
        ExciseBarService service;
        const auto orders = test::waitFor(service.getOrders());
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().id, 12);
        const ExciseBarOrderLine& line = orders.first().lines.first();
        // The line has no guidIdentifier at all, and that is read as an empty string.
        QCOMPARE(line.guidIdentifier, QString());
        QCOMPARE(line.requestExciseMarkBarcode, std::optional<bool>());
        QCOMPARE(line.marks.size(), 2);
        // Of the two marks, attachedMarks() returns the one with an empty markIdentifier, M1, and
        // leaves out M2, which has one.
        QCOMPARE(line.attachedMarks().size(), 1);
        QCOMPARE(line.attachedMarks().first().barcode, QStringLiteral("M1"));
    }

    // An id of 1e300 or 0 is no order's: such orders would all act as "order/0/…".
    void exciseOrdersWithoutAnIdAreDropped()
    {
        useServer([](const RecordedRequest&) {
            // Four orders: an id too large, an id of 0, no id, and 4. Only the last one stays. In
            // the order list of ApiWrapper an id of 1e300 breaks the whole answer instead.
            return answer(200, R"([{"id": 1e300, "number": "A", "sum": 10}, {"id": 0, "number": "B", "sum": 10},
                                   {"number": "C", "sum": 10}, {"id": 4, "number": "D", "sum": 10}])");
        });
        ExciseBarService service;
        const auto orders = test::waitFor(service.getOrders());
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().id, 4);
        QCOMPARE(orders.first().number, QStringLiteral("D"));
    }

    void exciseAmountsOutOfRangeAreBroken()
    {
        // The leniency of this reader ends at money: 1e17 does not fit a 64-bit count of
        // hundredths, and a wrong sum must not be shown as if it were real.
        useServer([](const RecordedRequest&) { return answer(200, R"([{"id": 4, "number": "D", "sum": 1e17}])"); });
        ExciseBarService service;
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, test::waitFor(service.getOrders()));
    }

    void exciseOrdersMustBeAnArray()
    {
        // An object around the list is refused, although single bad entries inside an array are
        // skipped.
        useServer([](const RecordedRequest&) { return answer(200, "{\"orders\":[]}"); });
        ExciseBarService service;
        try {
            test::waitFor(service.getOrders());
            QFAIL("expected a format error");
        } catch (const JsonFormatError& e) {
            QCOMPARE(e.toString(), QStringLiteral("GET /excise-bar/orders: ожидался массив"));
        }
    }

    void exciseMutationsSucceedOn200Only_data()
    {
        // 201 and 204 are successes in HTTP, but this client takes nothing except 200 as proof
        // that the change was made.
        QTest::addColumn<int>("status");
        QTest::newRow("201") << 201;
        QTest::newRow("204") << 204;
        QTest::newRow("401 after a failed refresh") << 401;
    }

    void exciseMutationsSucceedOn200Only()
    {
        QFETCH(int, status);
        useServer([status](const RecordedRequest&) { return answer(status, "{\"code\":\"X\"}"); });
        ExciseBarService service;
        // Stands in for the token refresh and reports failure at once, so the 401 row ends with
        // the first refusal and AuthManager is not involved.
        service.setRefresh([]() -> QCoro::Task<bool> { co_return false; });
        try {
            // The empty third argument adds nothing to the body, which below holds just the line
            // and the barcode.
            test::waitFor(service.addMark(5, QStringLiteral("STAMP"), QString(), QStringLiteral("line-1")));
            QFAIL("expected ExciseBarHttpException");
        } catch (const ExciseBarHttpException& e) {
            QCOMPARE(e.status, status);
            // A 204 carries no body by definition, so it has no code either.
            const QString code = status == 204 ? QStringLiteral("null") : QStringLiteral("X");
            QCOMPARE(e.toString(),
                     QStringLiteral("ExciseBarHttpException(http:%1 code:%2 msg:null)").arg(status).arg(code));
        }
        const RecordedRequest& sent = server_->requests.first();
        QCOMPARE(sent.body, QByteArray("{\"guidIdentifier\":\"line-1\",\"barcode\":\"STAMP\"}"));
        // The id is registered even though each of these answers counts as a failure, since the
        // server may have carried out the change.
        QVERIFY(MutationTracker::instance().isMine(QString::fromUtf8(sent.header("X-Mutation-Id"))));
    }
};

// Runs the tests with a QCoreApplication and no display; the local server and the coroutines need
// its event loop.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
