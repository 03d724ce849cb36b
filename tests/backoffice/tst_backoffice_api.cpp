/*
 * Drives a back-office simulator through its HTTP API, its control interface and its STOMP live
 * channel, and checks status codes, error codes, stored orders and announced events. initTestCase
 * has to succeed first: it starts the server, registers a device, signs in as ADMIN and loads the
 * tables and dishes that the other tests pick from by index. Requests go through api(), which adds
 * the shared token, while StompProbe collects the frames that the server pushes. Many checks pair
 * the two, sending a write over HTTP and then waiting for its event or polling the order until the
 * change is applied. Nearly all tests share that one server, so limits, delays, faults and expired
 * sessions set by one test have to be put back before the next one relies on them.
 */
#include "support/simulator_launcher.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QWebSocket>

#include <cmath>
#include <functional>
#include <optional>

using zarn::test::SimulatorLauncher;
using Reply = SimulatorLauncher::Reply;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// One STOMP frame as StompProbe::feed parsed it. The map holds the first value of a repeated
// header, and the body comes without the NUL that ends the frame, so its size can be compared with
// content-length.
struct Frame
{
    QByteArray command;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// A bare STOMP client written for these tests only, so the server's frames are checked byte by byte.
class StompProbe
{
public:
    // Members are destroyed in reverse order, so frames and raw go before socket. Aborting here
    // drops the connection while both lists still exist; otherwise text delivered late could reach
    // feed() after they are gone.
    ~StompProbe() { socket.abort(); }

    // Opens the connection and spins the event loop until it is up, returning false after five
    // seconds without success. The spy and the receiver are attached before the socket opens, so
    // neither the connected signal nor an early frame is missed. Call it once per probe: a second
    // call would attach feed() again and each frame would be stored twice.
    bool open(const QString& url)
    {
        QSignalSpy connected(&socket, &QWebSocket::connected);
        // Text is turned back into UTF-8 here because the frames are examined as bytes:
        // content-length counts bytes, and a Cyrillic letter takes two of them. The socket is also
        // the context object, so the connection ends with it.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString& text) { feed(text.toUtf8()); });
        socket.open(QUrl(url));
        return connected.wait(5000);
    }

    // The caller supplies the whole frame with its final NUL. Callers append that as QByteArray(1,
    // '\0'), because a NUL written inside a string literal would end the conversion to QByteArray
    // and be lost. The bytes must be valid UTF-8, since they travel as a text message.
    void send(const QByteArray& frame) { socket.sendTextMessage(QString::fromUtf8(frame)); }

    // Sends the token as the bare Authorization value and waits for CONNECTED. A refusal arrives
    // as an ERROR frame, which does not match, so it stays in frames and the call returns false
    // only after the full five seconds; tests that expect a refusal send their own CONNECT and
    // wait for ERROR as well. The heart-beat of 0,0 asks for no heart-beats in either direction.
    bool connectWith(const QByteArray& token)
    {
        send("CONNECT\naccept-version:1.2\nhost:sim\nheart-beat:0,0\nAuthorization:" + token + "\n\n" +
             QByteArray(1, '\0'));
        return waitFor([](const Frame& f) { return f.command == "CONNECTED"; }).has_value();
    }

    // Asks for no receipt, so it returns before the server has acted on the frame. Callers follow
    // it with a waitFor whose predicate matches nothing: that runs the event loop for 50 ms and
    // leaves stored frames untouched. A change made without that pause could be announced before
    // the subscription exists.
    void subscribe(const QByteArray& id, const QByteArray& destination)
    {
        send("SUBSCRIBE\nid:" + id + "\ndestination:" + destination + "\nack:auto\n\n" + QByteArray(1, '\0'));
    }

    // Returns the oldest stored frame that matches and removes it; frames that do not match stay
    // for later calls. An event may therefore arrive before the test asks for it, or in another
    // order than the test asks, and still be found. Because the match is removed, asking again
    // with the same predicate yields the next such frame. An empty result means the time ran out.
    std::optional<Frame> waitFor(const std::function<bool(const Frame&)>& match, int timeoutMs = 5000)
    {
        // One deadline covers the whole call, so a stream of unrelated frames cannot extend the
        // wait.
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            for (int i = 0; i < frames.size(); ++i) {
                if (match(frames[i])) return frames.takeAt(i);
            }
            // Checked only after the scan, so a frame that is already stored is returned even when
            // no time is left.
            if (deadline.hasExpired()) return std::nullopt;
            // feed() was attached in open(), before this spy, and Qt calls receivers in the order
            // they were connected. By the time the spy ends its wait, the new frame is in the list
            // and the next scan sees it.
            QSignalSpy spy(&socket, &QWebSocket::textMessageReceived);
            // The remaining time can reach 0 between the check above and this call; the minimum of
            // 1 ms still gives the event loop a turn.
            spy.wait(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // Narrows waitFor to MESSAGE frames on /topic/orders and hands their parsed body to the
    // predicate. A body that is not a JSON object reaches the predicate as an empty object, so its
    // fields read as 0, false or empty text. Events that the predicate turns down stay queued,
    // which lets a test look for a later state first and an earlier one afterwards.
    std::optional<QJsonObject> waitForOrderEvent(const std::function<bool(const QJsonObject&)>& match,
                                                 int timeoutMs = 5000)
    {
        const auto frame = waitFor(
            [&](const Frame& f) {
                return f.command == "MESSAGE" && f.headers.value("destination") == "/topic/orders" &&
                       match(QJsonDocument::fromJson(f.body).object());
            },
            timeoutMs);
        if (!frame) return std::nullopt;
        return QJsonDocument::fromJson(frame->body).object();
    }

    // Open to the tests so that they can attach their own spies, for instance on disconnected.
    QWebSocket socket;
    // Parsed frames that no waitFor has taken yet, oldest first. Taking a frame here does not
    // remove its copy from raw.
    QList<Frame> frames;
    QList<QByteArray> raw; // every frame as it came, in order

    // The names of the header lines of a frame as it came, repeated ones as often as they came.
    static QList<QByteArray> headerNames(const QByteArray& frame)
    {
        QList<QByteArray> names;
        // Only the part before the blank line is split, so a colon inside the body cannot pass for
        // a header. For MESSAGE with the lines id:1 and id:2 the result is id twice.
        const QList<QByteArray> lines = frame.left(frame.indexOf("\n\n")).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            names.append(lines[i].left(lines[i].indexOf(':')));
        return names;
    }

private:
    // Parses one text message as one whole frame. Take MESSAGE, a line subscription:s-1, a blank
    // line and the body {} with its NUL: the blank line is found at offset 24, the header becomes
    // subscription with the value s-1, and the body starts at offset 26 and ends up as the two
    // bytes {}. Header values are kept as they came, with no unescaping.
    void feed(const QByteArray& data)
    {
        if (data == "\n") return; // heart-beat
        // Stored before parsing, because the header map below drops repeated names; the check that
        // a frame names each header once needs the untouched bytes.
        raw.append(data);
        const qsizetype headerEnd = data.indexOf("\n\n");
        Frame frame;
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        frame.command = lines.value(0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a colon or with an empty name are skipped, and the first of several
            // equal names wins, as STOMP 1.2 lays down. The value is everything after the first
            // colon, so further colons stay part of it.
            if (colon > 0 && !frame.headers.contains(lines[i].left(colon)))
                frame.headers.insert(lines[i].left(colon), lines[i].mid(colon + 1));
        }
        frame.body = data.mid(headerEnd + 2);
        // Exactly one NUL is taken off, the frame's terminator, which content-length does not
        // count.
        if (frame.body.endsWith('\0')) frame.body.chop(1);
        frames.append(frame);
    }
};

// Compact form matters beyond size: the text ends with the closing brace and no newline, and the
// deep nesting test chops that one byte to continue the object.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, feeding each one the rows of the
// slot with the same name plus _data. The server keeps its orders between tests, so tests compare
// counts before and after or look orders up by id and guidClient instead of expecting an empty
// list. A failed QVERIFY or QCOMPARE returns from its function at once, so lines after it do not
// run.
class TestBackofficeApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void registration_data();
    void registration();
    void signIn_data();
    void signIn();
    void pinRateLimit();
    void refreshRotatesThePair();
    void accessTokenExpires();
    void orderCycleWithLiveEvents();
    void availabilityConflicts_data();
    void availabilityConflicts();
    void commandIsAppliedLater();
    void serviceFeeOfTheCategory_data();
    void serviceFeeOfTheCategory();
    void amountsAreDecimals_data();
    void amountsAreDecimals();
    void whiteListQuantityIsADecimal();
    void exciseStampsTravelWithTheOrder();
    void stampSentAgainUnderItsMutationIdIsRecordedOnce();
    void deletionWithReasonIsAnnounced();
    void linesMoveToANewTable();
    void faultInjection_data();
    void faultInjection();
    void badInput_data();
    void badInput();
    void stompRefusals_data();
    void stompRefusals();
    void framesCarryEachHeaderOnceAndReceiptsAnswerSubscriptions();
    void restartKeepsTheRestaurant();
    void deeplyNestedBodyIsRefusedAndTheServerStaysUp_data();
    void deeplyNestedBodyIsRefusedAndTheServerStaysUp();
    void oversizedJsonBodyIsRefused();
    void liveChannelClosesOnAnOversizedMessage();
    void createRepeatedWithANewMutationIsAnUpdateOfTheOrder_data();
    void createRepeatedWithANewMutationIsAnUpdateOfTheOrder();
    void movingTheLastLinesLeavesTheEmptiedOrderToBeDeletedWithAReason();
    void unprintedLinesCannotBeMoved();
    void manualPercentAboveAHundredIsAMarkupOnly_data();
    void manualPercentAboveAHundredIsAMarkupOnly();
    void ordinaryDiscountIsRefusedWhileAManualOneIsActive();
    void onlyTheRawTokenIsAccepted_data();
    void onlyTheRawTokenIsAccepted();
    void sameCommandSentAgainWhilePendingIsADuplicateSync();
    void duplicateSyncCanBeForced_data();
    void duplicateSyncCanBeForced();
    void refreshRefusalCarriesTheRetryAfterItWasGiven_data();
    void refreshRefusalCarriesTheRetryAfterItWasGiven();
    void answerCanBeServedWithoutACharset();

private:
    Reply api(const QByteArray& method, const QString& path, const QByteArray& body = {},
              const QByteArray& mutationId = {}, const QByteArray& token = {}) const;
    QString registerDevice();
    // Shares its name with the signIn() test slot but is an ordinary private method, so Qt Test
    // does not run it.
    QJsonObject signIn(const QString& apiKey, const QString& pin);
    QJsonObject newOrder(const QString& guidNomenclature, double quantity) const;
    // Sets how the restaurant rounds its service fee; the category that charges one, or nothing.
    QJsonObject serviceCategoryRoundedBy(const QString& method);
    // An order of one line of the dish, created on the server; the line goes to the kitchen unless course is 0.
    QJsonObject createOrder(int dishIndex, double quantity, int course = 1);
    QJsonObject orderById(int id) const;
    QString discountTypeGuid(const QString& name) const;
    QString manualDiscountReasonGuid() const;

    // The server shared by the tests, started in initTestCase. Settings made through its control
    // interface last until they are changed again. restartKeepsTheRestaurant leaves it alone and
    // starts two servers of its own.
    SimulatorLauncher sim_;
    // Key issued to the device registered in initTestCase. Tests that fail sign-ins on purpose
    // register another device, since failed attempts are counted per device.
    QString apiKey_;
    // ADMIN access token, sent by api() when the caller gives none. Expiring the access tokens on
    // the server ends this one too, so whoever does that has to sign in again and store the new
    // token here.
    QByteArray token_;
    // Table objects just as the server lists them; they are put into new orders whole. Tests use
    // fixed positions up to 18, which the check for 20 tables covers.
    QJsonArray tables_;
    // Menu entries that are not groups, in the order of a depth-first walk of the menu tree. Tests
    // address them by fixed positions up to 34, so the lower bound of 150 checked in initTestCase
    // must stay above that.
    QList<QJsonObject> dishes_;
};

// An empty token argument means the shared token_, so this method cannot send a request without an
// Authorization header; tests that need one call SimulatorLauncher::request directly. The mutation
// id header is left out when no id is given. Before initTestCase has signed in, token_ is empty
// and the header carries an empty value, which registration and login accept.
Reply TestBackofficeApi::api(const QByteArray& method, const QString& path, const QByteArray& body,
                             const QByteArray& mutationId, const QByteArray& token) const
{
    Headers headers{{"Authorization", token.isEmpty() ? token_ : token}};
    if (!mutationId.isEmpty()) headers.append({"X-Mutation-Id", mutationId});
    return SimulatorLauncher::request(method, sim_.apiUrl() + path, body, headers);
}

// The random uniqueId makes each call register a new device. The issued key comes back in the
// message field; a refusal has null there, which reads as an empty string, so callers test for
// emptiness.
QString TestBackofficeApi::registerDevice()
{
    const QJsonObject device{{QStringLiteral("name"), QStringLiteral("test")},
                             {QStringLiteral("model"), QStringLiteral("test")},
                             {QStringLiteral("uniqueId"), QUuid::createUuid().toString()},
                             {QStringLiteral("guid"), QJsonValue::Null}};
    const Reply reply =
        api("POST", QStringLiteral("keysjournal/regkey"),
            json({{QStringLiteral("apiKeyForReg"), sim_.registrationKey()}, {QStringLiteral("mobileDevice"), device}}));
    return reply.object().value(QStringLiteral("message")).toString();
}

// Returns the whole answer, without its status. On a refusal there is no token in it, so reading
// the token gives an empty string, and that is how callers notice a failed sign-in.
QJsonObject TestBackofficeApi::signIn(const QString& apiKey, const QString& pin)
{
    return api("POST", QStringLiteral("v2/auth/login"),
               json({{QStringLiteral("pin"), pin}, {QStringLiteral("apikey"), apiKey}}))
        .object();
}

QJsonObject TestBackofficeApi::serviceCategoryRoundedBy(const QString& method)
{
    // The rounding method stays in force after this call and is not put back. Both fee tests
    // therefore set the one they need for each row before creating their order.
    const int status =
        sim_.control()
            .post(QStringLiteral("settings"),
                  {{QStringLiteral("code"), QStringLiteral("0004000090")}, {QStringLiteral("otherValue"), method}})
            .status;
    // An empty object stands for failure here and when no category charges a fee; callers check
    // isEmpty() before putting the category into an order.
    if (status != 200) return {};
    for (const QJsonValue& category : api("GET", QStringLiteral("document-categories/getAll")).array()) {
        if (category.toObject().value(QStringLiteral("useServicePercent")).toBool()) return category.toObject();
    }
    return {};
}

// Builds the body of a create request and sends nothing. Fresh random guids make each result a new
// order to the server, so a test that wants to repeat a create must send the same object again
// instead of calling this twice. The single line carries orderOfSubmission 1, which means the dish
// is printed on creation; with 0 it stays unprinted.
QJsonObject TestBackofficeApi::newOrder(const QString& guidNomenclature, double quantity) const
{
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject line{{QStringLiteral("guidNomenclature"), guidNomenclature},
                     {QStringLiteral("guidIdentifier"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                     {QStringLiteral("nomenclatureType"), QStringLiteral("TYPE_MENU")},
                     {QStringLiteral("quantity"), quantity},
                     {QStringLiteral("orderOfSubmission"), 1},
                     {QStringLiteral("clientsNumber"), 1}};
    return QJsonObject{{QStringLiteral("id"), -1},
                       {QStringLiteral("number"), QStringLiteral("number")},
                       {QStringLiteral("guid"), guid},
                       {QStringLiteral("guidClient"), guid},
                       {QStringLiteral("numberOfClients"), 2},
                       {QStringLiteral("table"), tables_.at(2)},
                       {QStringLiteral("orderNomenclature"), QJsonArray{line}}};
}

QJsonObject TestBackofficeApi::createOrder(int dishIndex, double quantity, int course)
{
    QJsonObject order = newOrder(dishes_.at(dishIndex).value(QStringLiteral("guidNomenclature")).toString(), quantity);
    // QJsonArray and QJsonObject are values, so lines and line are copies. The changed line has to
    // go back into the array and the array back into the order, or the new course would never be
    // sent.
    QJsonArray lines = order.value(QStringLiteral("orderNomenclature")).toArray();
    QJsonObject line = lines.at(0).toObject();
    line.insert(QStringLiteral("orderOfSubmission"), course);
    lines.replace(0, line);
    order.insert(QStringLiteral("orderNomenclature"), lines);
    const Reply created = api("POST", QStringLiteral("order/create"), json(order), QUuid::createUuid().toByteArray());
    // A refused create gives an empty object, whose id reads as 0; callers check id > 0 before
    // going on.
    return created.status == 200 ? created.object() : QJsonObject{};
}

// Reads the order from the server on each call, which the QTRY_ macros depend on when they
// evaluate it repeatedly until a pending command is applied. The status is dropped, so tests that
// expect 404 call api() themselves.
QJsonObject TestBackofficeApi::orderById(int id) const
{
    return api("GET", QStringLiteral("order/byId/%1").arg(id)).object();
}

// Matches the name exactly and gives an empty string when no type bears it.
QString TestBackofficeApi::discountTypeGuid(const QString& name) const
{
    for (const QJsonValue& type : api("GET", QStringLiteral("discount-markup-type/getAll")).array()) {
        if (type.toObject().value(QStringLiteral("name")).toString() == name)
            return type.toObject().value(QStringLiteral("guid")).toString();
    }
    return {};
}

// Takes the first reason of the list. With an empty list, at(0) is an undefined value and the
// result an empty string.
QString TestBackofficeApi::manualDiscountReasonGuid() const
{
    return api("GET", QStringLiteral("manual-discount-reason/getAll"))
        .array()
        .at(0)
        .toObject()
        .value(QStringLiteral("guid"))
        .toString();
}

// The steps depend on each other: the registration key obtains a device key, the device key and a
// PIN obtain a token, and the token opens the lists. If one of the checks fails here, Qt Test does
// not run the test functions at all.
void TestBackofficeApi::initTestCase()
{
    QVERIFY2(sim_.start(), qPrintable(sim_.error()));
    QVERIFY(!sim_.registrationKey().isEmpty());
    QCOMPARE(sim_.employees().size(), 4);
    apiKey_ = registerDevice();
    QVERIFY(!apiKey_.isEmpty());
    token_ = signIn(apiKey_, sim_.pinFor(QStringLiteral("ADMIN"))).value(QStringLiteral("token")).toString().toUtf8();
    QVERIFY(!token_.isEmpty());
    tables_ = api("GET", QStringLiteral("tables/getAll")).array();
    QCOMPARE(tables_.size(), 20);
    // A std::function captured by reference lets the lambda call itself. A parent is visited
    // before its children and siblings in the order served, so the positions in dishes_ follow the
    // server's menu order.
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        // Groups add only their children. A node without isGroup counts as a dish, because a
        // missing value reads as false.
        if (!node.value(QStringLiteral("isGroup")).toBool()) dishes_.append(node);
        for (const QJsonValue& child : node.value(QStringLiteral("children")).toArray())
            walk(child.toObject());
    };
    walk(api("GET", QStringLiteral("nomenclature-menu/getAll")).object());
    QVERIFY(dishes_.size() >= 150);
}

// Two kinds of refusal are told apart: a well-formed request with a wrong key is answered with
// 200, a null message and a code, while a missing key, a key of the wrong type or broken JSON gets
// 400. The @KEY@ mark is filled in by the test, since the key belongs to the running server.
void TestBackofficeApi::registration_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("keyIssued");
    QTest::addColumn<QString>("code");
    QTest::newRow("right key") << QByteArray("{\"apiKeyForReg\":\"@KEY@\",\"mobileDevice\":{\"name\":\"a\",\"model\":"
                                             "\"a\",\"uniqueId\":\"u1\",\"guid\":null}}")
                               << 200 << true << QString();
    QTest::newRow("wrong key") << QByteArray("{\"apiKeyForReg\":\"nope\",\"mobileDevice\":{}}") << 200 << false
                               << QStringLiteral("INVALID_REGISTRATION_KEY");
    QTest::newRow("no key") << QByteArray("{\"mobileDevice\":{}}") << 400 << false
                            << QStringLiteral("VALIDATION_ERROR");
    QTest::newRow("key not text") << QByteArray("{\"apiKeyForReg\":12}") << 400 << false
                                  << QStringLiteral("VALIDATION_ERROR");
    QTest::newRow("not json") << QByteArray("{apiKeyForReg") << 400 << false << QStringLiteral("MALFORMED_BODY");
}

// Sends the request without any Authorization header, as a device has no token before it is
// registered.
void TestBackofficeApi::registration()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, keyIssued);
    QFETCH(QString, code);
    body.replace("@KEY@", sim_.registrationKey().toUtf8());
    const Reply reply = SimulatorLauncher::request("POST", sim_.apiUrl() + QStringLiteral("keysjournal/regkey"), body);
    QCOMPARE(reply.status, status);
    const QJsonObject answer = reply.object();
    // One expression covers both kinds of refusal. In the wrong key row the status is 200 but
    // message is null and reads as empty, so the left side is false; in the 400 rows the status
    // alone makes it false.
    QCOMPARE(status == 200 && !answer.value(QStringLiteral("message")).toString().isEmpty(), keyIssued);
    if (!keyIssued) QCOMPARE(answer.value(QStringLiteral("code")).toString(), code);
    // The refusal has to carry message as an explicit null. A missing key would read as undefined,
    // for which isNull() is false.
    if (status == 200 && !keyIssued)
        QVERIFY(answer.contains(QStringLiteral("message")) && answer.value(QStringLiteral("message")).isNull());
}

// An empty role asks the test to find a PIN that no employee has, and knownDevice set to false
// sends a device key that was never issued. Either one is enough for a 401.
void TestBackofficeApi::signIn_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("knownDevice");
    QTest::addColumn<int>("status");
    QTest::newRow("waiter") << QStringLiteral("WAITER") << true << 200;
    QTest::newRow("manager") << QStringLiteral("MANAGER") << true << 200;
    QTest::newRow("wrong PIN") << QString() << true << 401;
    QTest::newRow("unregistered device") << QStringLiteral("ADMIN") << false << 401;
}

void TestBackofficeApi::signIn()
{
    QFETCH(QString, role);
    QFETCH(bool, knownDevice);
    QFETCH(int, status);
    QString pin = role.isEmpty() ? QString() : sim_.pinFor(role);
    // Walks the four-digit numbers from 0000 upwards, padding with zeros so that 7 becomes 0007,
    // and takes the first that no employee uses. With four employees, at most four candidates are
    // taken, so the search ends at 0004 at the latest.
    if (pin.isEmpty()) {
        // A PIN that belongs to nobody.
        for (int i = 0; i < 10000 && pin.isEmpty(); ++i) {
            const QString candidate = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            bool taken = false;
            for (const auto& e : sim_.employees())
                taken = taken || e.pin == candidate;
            if (!taken) pin = candidate;
        }
    }
    // A device registered for this row takes the failed attempt of the wrong PIN, so it does not
    // count against apiKey_.
    const QString device = knownDevice ? registerDevice() : QStringLiteral("not-a-device-key");
    const Reply reply = api("POST", QStringLiteral("v2/auth/login"),
                            json({{QStringLiteral("pin"), pin}, {QStringLiteral("apikey"), device}}));
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QVERIFY(!reply.object().value(QStringLiteral("token")).toString().isEmpty());
        QVERIFY(!reply.object().value(QStringLiteral("refreshToken")).toString().isEmpty());
        // The token is proved by using it: the employee it identifies must have the role whose PIN
        // was entered.
        const QByteArray token = reply.object().value(QStringLiteral("token")).toString().toUtf8();
        const QJsonObject me = api("GET", QStringLiteral("employee/current"), {}, {}, token).object();
        QCOMPARE(me.value(QStringLiteral("role")).toString(), role);
    }
}

// With three attempts allowed, the first two wrong PINs are answered 401 and the third one already
// gets 429. The lock belongs to the device key and not to the PIN or the employee, which the two
// sign-ins at the end show.
void TestBackofficeApi::pinRateLimit()
{
    QVERIFY(sim_.control().setConfig({{QStringLiteral("pinAttempts"), 3}, {QStringLiteral("pinLockSeconds"), 40}}));
    const QString device = registerDevice();
    const QByteArray wrong =
        json({{QStringLiteral("pin"), QStringLiteral("99999x")}, {QStringLiteral("apikey"), device}});
    QCOMPARE(api("POST", QStringLiteral("v2/auth/login"), wrong).status, 401);
    QCOMPARE(api("POST", QStringLiteral("v2/auth/login"), wrong).status, 401);
    const Reply locked = api("POST", QStringLiteral("v2/auth/login"), wrong);
    QCOMPARE(locked.status, 429);
    // Retry-After counts down the 40 seconds of the lock. The range from 31 to 40 leaves room for
    // the time the requests take, and still tells the configured value from a lock of 30 seconds.
    const int retryAfter = locked.header("retry-after").toInt();
    QVERIFY2(retryAfter > 30 && retryAfter <= 40, locked.header("retry-after").constData());
    // While locked even the right PIN is refused; other devices are not affected.
    QCOMPARE(signIn(device, sim_.pinFor(QStringLiteral("ADMIN"))).value(QStringLiteral("token")).toString(), QString());
    QVERIFY(!signIn(registerDevice(), sim_.pinFor(QStringLiteral("ADMIN")))
                 .value(QStringLiteral("token"))
                 .toString()
                 .isEmpty());
    // The locked device is not used again, so the test need not wait for the lock to end; only the
    // limits are set anew for later sign-ins.
    QVERIFY(sim_.control().setConfig({{QStringLiteral("pinAttempts"), 5}, {QStringLiteral("pinLockSeconds"), 30}}));
}

// Follows one pair of tokens through its life: the access token works, is expired on the server,
// and the refresh token buys a new pair in which both tokens differ from the old ones. The refresh
// token works once, so a client has to store the new one from each answer.
void TestBackofficeApi::refreshRotatesThePair()
{
    const QJsonObject pair = signIn(apiKey_, sim_.pinFor(QStringLiteral("WAITER")));
    const QByteArray access = pair.value(QStringLiteral("token")).toString().toUtf8();
    const QString refresh = pair.value(QStringLiteral("refreshToken")).toString();
    QCOMPARE(api("GET", QStringLiteral("tables/getAll"), {}, {}, access).status, 200);
    // Ends the access tokens of all sessions at once, including token_, but leaves refresh tokens
    // usable, which the renewal below needs.
    QVERIFY(sim_.control().expireAccessTokens());
    const Reply expired = api("GET", QStringLiteral("tables/getAll"), {}, {}, access);
    QCOMPARE(expired.status, 401);
    QVERIFY(!expired.object().value(QStringLiteral("code")).toString().isEmpty());

    const Reply renewed =
        api("POST", QStringLiteral("v2/auth/refresh"), json({{QStringLiteral("refreshToken"), refresh}}));
    QCOMPARE(renewed.status, 200);
    const QByteArray newAccess = renewed.object().value(QStringLiteral("token")).toString().toUtf8();
    QVERIFY(!newAccess.isEmpty() && newAccess != access);
    QVERIFY(renewed.object().value(QStringLiteral("refreshToken")).toString() != refresh);
    QCOMPARE(api("GET", QStringLiteral("tables/getAll"), {}, {}, newAccess).status, 200);
    // The old refresh token was used up by the rotation.
    QCOMPARE(api("POST", QStringLiteral("v2/auth/refresh"), json({{QStringLiteral("refreshToken"), refresh}})).status,
             401);
    // The admin's session of the other tests was expired too; sign in again.
    token_ = signIn(apiKey_, sim_.pinFor(QStringLiteral("ADMIN"))).value(QStringLiteral("token")).toString().toUtf8();
    QVERIFY(!token_.isEmpty());
}

// Shows that the lifetime is fixed when a token is issued. The token is obtained while the limit
// is 1 second, the limit then goes back to 900, and the token still expires after its own second.
void TestBackofficeApi::accessTokenExpires()
{
    QVERIFY(sim_.control().setConfig({{QStringLiteral("tokenTtlSeconds"), 1}}));
    const QByteArray shortLived =
        signIn(apiKey_, sim_.pinFor(QStringLiteral("WAITER"))).value(QStringLiteral("token")).toString().toUtf8();
    // Set back right after the sign-in, so that tokens issued from here on last 900 seconds. The
    // read below has to come while the short-lived token is still valid.
    QVERIFY(sim_.control().setConfig({{QStringLiteral("tokenTtlSeconds"), 900}}));
    QCOMPARE(api("GET", QStringLiteral("tables/getAll"), {}, {}, shortLived).status, 200);
    // Polls the same request until it is answered 401, for at most 4 seconds, instead of sleeping
    // for a fixed time.
    QTRY_COMPARE_WITH_TIMEOUT(api("GET", QStringLiteral("tables/getAll"), {}, {}, shortLived).status, 401, 4000);
}

// Takes one order through create, update, a stale update and a repeated create. The version goes
// from 1 to 2 and stays there, and the event of each accepted write names the mutation id of the
// request, the type of change and a revision equal to the order's version.
void TestBackofficeApi::orderCycleWithLiveEvents()
{
    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    QVERIFY(probe.connectWith(token_));
    probe.subscribe("orders-1", "/topic/orders");
    QVERIFY(probe.waitFor([](const Frame&) { return false; }, 50) == std::nullopt); // let SUBSCRIBE land

    const QJsonObject order = newOrder(dishes_.at(5).value(QStringLiteral("guidNomenclature")).toString(), 2);
    const Reply created = api("POST", QStringLiteral("order/create"), json(order), "mut-create-1");
    QCOMPARE(created.status, 200);
    QJsonObject record = created.object();
    const int id = record.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    QCOMPARE(record.value(QStringLiteral("version")).toInt(), 1);
    QCOMPARE(record.value(QStringLiteral("guidClient")).toString(),
             order.value(QStringLiteral("guidClient")).toString());
    // The line was sent with orderOfSubmission 1, so the server marks it printed.
    QVERIFY(record.value(QStringLiteral("orderNomenclature"))
                .toArray()
                .at(0)
                .toObject()
                .value(QStringLiteral("printed"))
                .toBool());

    // The topic carries events of other orders as well, so the event is picked by the id from the
    // answer.
    auto event =
        probe.waitForOrderEvent([&](const QJsonObject& e) { return e.value(QStringLiteral("id")).toInt() == id; });
    QVERIFY(event);
    QCOMPARE(event->value(QStringLiteral("type")).toString(), QStringLiteral("CREATED"));
    QCOMPARE(event->value(QStringLiteral("mutationId")).toString(), QStringLiteral("mut-create-1"));
    QCOMPARE(event->value(QStringLiteral("revision")).toInt(), 1);
    QCOMPARE(event->value(QStringLiteral("guidClient")).toString(),
             order.value(QStringLiteral("guidClient")).toString());
    QVERIFY(event->contains(QStringLiteral("lastActivityAt")) && event->contains(QStringLiteral("initiator")));

    // record keeps version 1 from the create answer and is not replaced by the answer to this
    // update. The stale write further down depends on that, as it sends the same record with
    // version 1 again.
    record.insert(QStringLiteral("comment"), QStringLiteral("біля вікна"));
    const Reply updated = api("POST", QStringLiteral("order/update"), json(record), "mut-update-1");
    QCOMPARE(updated.status, 200);
    QCOMPARE(updated.object().value(QStringLiteral("version")).toInt(), 2);
    QCOMPARE(updated.object().value(QStringLiteral("comment")).toString(), QStringLiteral("біля вікна"));
    event = probe.waitForOrderEvent([&](const QJsonObject& e) {
        return e.value(QStringLiteral("mutationId")).toString() == QLatin1String("mut-update-1");
    });
    QVERIFY(event);
    QCOMPARE(event->value(QStringLiteral("type")).toString(), QStringLiteral("UPDATED"));
    QCOMPARE(event->value(QStringLiteral("revision")).toInt(), 2);

    // A write based on version 1 meets the newer version 2.
    record.insert(QStringLiteral("comment"), QStringLiteral("застаріле"));
    const Reply stale = api("POST", QStringLiteral("order/update"), json(record), "mut-update-2");
    QCOMPARE(stale.status, 409);
    QCOMPARE(stale.object().value(QStringLiteral("code")).toString(), QStringLiteral("VERSION_CONFLICT"));
    QCOMPARE(stale.object().value(QStringLiteral("orderId")).toInt(), id);
    QCOMPARE(stale.object().value(QStringLiteral("expectedVersion")).toInt(), 1);
    QCOMPARE(stale.object().value(QStringLiteral("currentVersion")).toInt(), 2);
    // Read back from the server to show that the refused write changed neither the comment nor the
    // version.
    const QJsonObject stored = api("GET", QStringLiteral("order/byId/%1").arg(id)).object();
    QCOMPARE(stored.value(QStringLiteral("comment")).toString(), QStringLiteral("біля вікна"));
    QCOMPARE(stored.value(QStringLiteral("version")).toInt(), 2);

    // The same create sent again (its answer was lost) makes no second order.
    QCOMPARE(api("POST", QStringLiteral("order/create"), json(order), "mut-create-1")
                 .object()
                 .value(QStringLiteral("id"))
                 .toInt(),
             id);
    // Each comparison adds 1 or 0, so copies counts the orders that carry this guidClient.
    int copies = 0;
    for (const QJsonValue& item : api("GET", QStringLiteral("order/getList")).array()) {
        copies += item.toObject().value(QStringLiteral("guidClient")).toString() ==
                  order.value(QStringLiteral("guidClient")).toString();
    }
    QCOMPARE(copies, 1);
}

// limit is what the white list allows and has no meaning for the stop list, whose row passes 0.
// available is the figure the refusal must report: nothing for a stopped dish, and the 1 portion
// left when 3 are ordered.
void TestBackofficeApi::availabilityConflicts_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("ordered");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("available");
    QTest::newRow("stop list") << QStringLiteral("stop-list") << 0.0 << 1.0 << QStringLiteral("DISH_STOP_LISTED")
                               << 0.0;
    QTest::newRow("too few left") << QStringLiteral("white-list") << 1.0 << 3.0
                                  << QStringLiteral("INSUFFICIENT_WHITE_LIST_QUANTITY") << 1.0;
}

void TestBackofficeApi::availabilityConflicts()
{
    QFETCH(QString, list);
    QFETCH(double, limit);
    QFETCH(double, ordered);
    QFETCH(QString, code);
    QFETCH(double, available);
    const QString dish = dishes_.at(20).value(QStringLiteral("guidNomenclature")).toString();
    QJsonObject entry{{QStringLiteral("guidNomenclature"), dish}};
    // A stop list entry only names the dish; a white list entry also needs the quantity that may
    // still be sold.
    if (list == QLatin1String("white-list")) entry.insert(QStringLiteral("quantity"), limit);
    QCOMPARE(sim_.control().post(list, entry).status, 200);
    // The count is compared after the refusal, so an order stored in spite of the 409 would be
    // noticed.
    const int before = api("GET", QStringLiteral("order/getList")).array().size();

    const Reply refused =
        api("POST", QStringLiteral("order/create"), json(newOrder(dish, ordered)), QUuid::createUuid().toByteArray());
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.object().value(QStringLiteral("code")).toString(), code);
    QCOMPARE(refused.object().value(QStringLiteral("guidNomenclature")).toString(), dish);
    QCOMPARE(refused.object().value(QStringLiteral("requested")).toDouble(), ordered);
    QCOMPARE(refused.object().value(QStringLiteral("available")).toDouble(), available);
    QCOMPARE(api("GET", QStringLiteral("order/getList")).array().size(), before);

    if (list == QLatin1String("white-list")) {
        // What is left can be sold, and selling it uses the limit up.
        QCOMPARE(api("POST", QStringLiteral("order/create"), json(newOrder(dish, limit))).status, 200);
        const QJsonArray white = api("GET", QStringLiteral("whiteList/getAll")).array();
        // Selling the limit of 1.0 leaves 0.0, and the entry stays on the list. The first entry is
        // read, so the white list must hold no other dish at this point.
        QCOMPARE(white.at(0).toObject().value(QStringLiteral("quantity")).toDouble(), 0.0);
    }
    // Takes the restriction off again; the next row puts the same dish on the other list, and
    // later tests need an empty white list.
    QCOMPARE(sim_.control().del(list + QLatin1Char('/') + dish).status, 200);
}

// Order commands work in two steps. The 200 only means that the command was accepted; the order is
// first announced with syncPending true, and the change itself follows later with a second event
// that has syncPending false and a higher revision. One of three portions is deleted, so 2 remain.
void TestBackofficeApi::commandIsAppliedLater()
{
    const QJsonObject created =
        api("POST", QStringLiteral("order/create"),
            json(newOrder(dishes_.at(7).value(QStringLiteral("guidNomenclature")).toString(), 3)))
            .object();
    const int id = created.value(QStringLiteral("id")).toInt();
    const QString line = created.value(QStringLiteral("orderNomenclature"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("guidIdentifier"))
                             .toString();
    const QString reason = api("GET", QStringLiteral("refusal-reason/getAll"))
                               .array()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("guid"))
                               .toString();

    // The probe subscribes after the order was created, so the first event it sees with this id
    // comes from the command and not from the create.
    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    QVERIFY(probe.connectWith(token_));
    probe.subscribe("o", "/topic/orders");
    probe.waitFor([](const Frame&) { return false; }, 50);

    const QJsonObject lines{{QStringLiteral("guidIdentifier"), line}, {QStringLiteral("quantity"), 1}};
    const Reply accepted =
        api("POST", QStringLiteral("order/%1/delete-positions").arg(id),
            json({{QStringLiteral("lines"), QJsonArray{lines}}, {QStringLiteral("reasonGuid"), reason}}), "mut-del-1");
    QCOMPARE(accepted.status, 200);
    // Takes the pending event out of the queue; the wait for the applied one further down then
    // looks at the events after it.
    auto pending =
        probe.waitForOrderEvent([&](const QJsonObject& e) { return e.value(QStringLiteral("id")).toInt() == id; });
    QVERIFY(pending);
    QCOMPARE(pending->value(QStringLiteral("syncPending")).toBool(), true);
    // While the command is pending the order cannot be changed.
    const Reply busy =
        api("POST", QStringLiteral("order/update"), json(api("GET", QStringLiteral("order/byId/%1").arg(id)).object()));
    // The body is the order as just read, so its version is current and the refusal comes from the
    // pending command, with a code of its own and not as a version conflict.
    QCOMPARE(busy.status, 409);
    QCOMPARE(busy.object().value(QStringLiteral("code")).toString(), QStringLiteral("ORDER_SYNC_PENDING"));

    auto applied = probe.waitForOrderEvent([&](const QJsonObject& e) {
        return e.value(QStringLiteral("id")).toInt() == id && !e.value(QStringLiteral("syncPending")).toBool();
    });
    QVERIFY(applied);
    QCOMPARE(applied->value(QStringLiteral("mutationId")).toString(), QStringLiteral("mut-del-1"));
    QVERIFY(applied->value(QStringLiteral("revision")).toInt() > pending->value(QStringLiteral("revision")).toInt());
    const QJsonObject after = api("GET", QStringLiteral("order/byId/%1").arg(id)).object();
    QCOMPARE(after.value(QStringLiteral("orderNomenclature"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("quantity"))
                 .toDouble(),
             2.0);
    QCOMPARE(after.value(QStringLiteral("syncPending")).toBool(), false);
}

void TestBackofficeApi::serviceFeeOfTheCategory_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("fee");
    // 0.86 of a dish at 145 is 124.7; 10 % of it is 12.47.
    QTest::newRow("whole hryvnias down") << QStringLiteral("БезКопеекЦелые") << 12.0;
    // The fee of 12.47 cut to tenths is 12.4 and rounded to the nearest tenth is 12.5, so these
    // two methods differ here. In whole hryvnias both ways give 12; the rows of amountsAreDecimals
    // with 142.50 tell those apart. Without rounding the fee keeps its two decimals.
    QTest::newRow("tens of kopecks down") << QStringLiteral("ДоДесятокКопеекЦелые") << 12.4;
    QTest::newRow("whole hryvnias rounded") << QStringLiteral("БезКопеекОкруглять") << 12.0;
    QTest::newRow("tens of kopecks rounded") << QStringLiteral("ДоДесятокКопеекОкруглять") << 12.5;
    QTest::newRow("no rounding") << QStringLiteral("НеОкруглять") << 12.47;
}

void TestBackofficeApi::serviceFeeOfTheCategory()
{
    QFETCH(QString, method);
    QFETCH(double, fee);
    const QJsonObject banquet = serviceCategoryRoundedBy(method);
    QVERIFY(!banquet.isEmpty());
    // The order carries no price of its own, so the menu price counts and a dish at 145 has to be
    // found; the sum is then 0.86 × 145 = 124.7. If several dishes cost that, the last one is
    // taken, which makes no difference to the sum.
    QString dish;
    for (const QJsonObject& d : dishes_) {
        if (d.value(QStringLiteral("price")).toDouble() == 145.0)
            dish = d.value(QStringLiteral("guidNomenclature")).toString();
    }
    QVERIFY(!dish.isEmpty());
    QJsonObject order = newOrder(dish, 0.86);
    order.insert(QStringLiteral("documentCategory"), banquet);
    const QJsonObject record = api("POST", QStringLiteral("order/create"), json(order)).object();
    // QCOMPARE compares doubles with a relative tolerance of about 1e-12. The noise of binary
    // fractions passes, while a fee of 12.4 instead of 12.47 fails.
    QCOMPARE(record.value(QStringLiteral("servicePercent")).toDouble(), 10.0);
    QCOMPARE(record.value(QStringLiteral("sum")).toDouble(), 124.7);
    QCOMPARE(record.value(QStringLiteral("serviceFee")).toDouble(), fee);
}

// The back office keeps money as numeric, not binary: 29.00 × 0.345 is 10.005 and books as 10.01;
// 10 % of 123.45 is 12.345 and books as 12.35, whatever the doubles on the wire round to.
void TestBackofficeApi::amountsAreDecimals_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("sum");
    QTest::addColumn<double>("fee");
    // The fee is taken from the booked sum and rounded in its turn: 10 % of 10.01 is 1.001, which
    // gives 1.00.
    QTest::newRow("0.345 kg at 29.00") << 29.0 << 0.345 << QStringLiteral("НеОкруглять") << 10.01 << 1.0;
    // The double nearest to 1.005 lies slightly below it, so rounding in binary would book 1.00.
    // The expected 1.01 needs decimal arithmetic that rounds the half up; the fee is then 0.101,
    // booked as 0.10.
    QTest::newRow("1.005 kg at 1.00") << 1.0 << 1.005 << QStringLiteral("НеОкруглять") << 1.01 << 0.1;
    QTest::newRow("10 % of 123.45") << 123.45 << 1.0 << QStringLiteral("НеОкруглять") << 123.45 << 12.35;
    // 142.5 × 10 is 1425, and its fee of 142.50 lies exactly halfway between two whole hryvnias.
    // Rounding takes it up to 143, and cutting in the next row down to 142.
    QTest::newRow("142.50 up to 143") << 142.5 << 10.0 << QStringLiteral("БезКопеекОкруглять") << 1425.0 << 143.0;
    QTest::newRow("142.50 down to 142") << 142.5 << 10.0 << QStringLiteral("БезКопеекЦелые") << 1425.0 << 142.0;
    // 35.25 × 6 is 211.5 and the fee 21.15, halfway between two tenths; the half goes up to 21.2.
    QTest::newRow("21.15 to tenths") << 35.25 << 6.0 << QStringLiteral("ДоДесятокКопеекОкруглять") << 211.5 << 21.2;
}

void TestBackofficeApi::amountsAreDecimals()
{
    QFETCH(double, price);
    QFETCH(double, quantity);
    QFETCH(QString, method);
    QFETCH(double, sum);
    QFETCH(double, fee);
    const QJsonObject banquet = serviceCategoryRoundedBy(method);
    QVERIFY(!banquet.isEmpty());
    QString plain; // no stamps asked for
    // Takes the first dish that is not an excise good, so a line without a stamp will do for the
    // order.
    for (const QJsonObject& d : dishes_) {
        if (!d.value(QStringLiteral("productCharacteristicsDTO"))
                 .toObject()
                 .value(QStringLiteral("isExcise"))
                 .toBool()) {
            plain = d.value(QStringLiteral("guidNomenclature")).toString();
            break;
        }
    }
    QVERIFY(!plain.isEmpty());
    QJsonObject order = newOrder(plain, quantity);
    QJsonArray lines = order.value(QStringLiteral("orderNomenclature")).toArray();
    QJsonObject line = lines.at(0).toObject();
    // The price is set on the line itself, so the row decides the arithmetic whatever the dish
    // costs on the menu. As in createOrder, the changed copies have to be put back into the order.
    line.insert(QStringLiteral("price"), price);
    lines.replace(0, line);
    order.insert(QStringLiteral("orderNomenclature"), lines);
    order.insert(QStringLiteral("documentCategory"), banquet);
    const QJsonObject record = api("POST", QStringLiteral("order/create"), json(order)).object();
    QCOMPARE(record.value(QStringLiteral("servicePercent")).toDouble(), 10.0);
    // With a single line and no discount, the sum of the line and the sum of the order have to be
    // the same rounded amount.
    QCOMPARE(record.value(QStringLiteral("orderNomenclature"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("sum"))
                 .toDouble(),
             sum);
    QCOMPARE(record.value(QStringLiteral("sum")).toDouble(), sum);
    QCOMPARE(record.value(QStringLiteral("serviceFee")).toDouble(), fee);
}

// decimal(15,3): any quantity above 0 with at most three decimals, however many digits before them.
void TestBackofficeApi::whiteListQuantityIsADecimal()
{
    const QString dish = dishes_.at(7).value(QStringLiteral("guidNomenclature")).toString();
    // 68472490.7525 has four decimals and is refused; it is not rounded to the 68472490.753 or cut
    // to the 68472490.752 that would fit.
    const Reply tooFine =
        api("POST", QStringLiteral("whiteList"),
            json({{QStringLiteral("guidNomenclature"), dish}, {QStringLiteral("quantity"), 68472490.7525}}));
    QCOMPARE(tooFine.status, 400);
    const Reply created =
        api("POST", QStringLiteral("whiteList"),
            json({{QStringLiteral("guidNomenclature"), dish}, {QStringLiteral("quantity"), 68472490.752}}));
    QCOMPARE(created.status, 202);
    QCOMPARE(created.object().value(QStringLiteral("quantity")).toDouble(), 68472490.752);
    const qint64 id = created.object().value(QStringLiteral("id")).toInteger();
    // Twelve digits before the point and three after it make 15, the full width of decimal(15,3).
    // A double can carry 15 significant decimal digits, so the value survives the trip through
    // JSON.
    const Reply changed =
        SimulatorLauncher::request("PUT", sim_.apiUrl() + QStringLiteral("whiteList/%1").arg(id),
                                   json({{QStringLiteral("quantity"), 123456789012.345}}), {{"Authorization", token_}});
    QCOMPARE(changed.status, 202);
    QCOMPARE(changed.object().value(QStringLiteral("quantity")).toDouble(), 123456789012.345);
    // Removes the entry, so the dish can be ordered without a limit again and the white list is
    // empty for other tests.
    QCOMPARE(api("DELETE", QStringLiteral("whiteList/%1").arg(id)).status, 202);
}

// A stamp can come with the order itself, tied to a line by its guidIdentifier. Once it is
// recorded, it is refused for another order and by the separate validation request.
void TestBackofficeApi::exciseStampsTravelWithTheOrder()
{
    QString bottle;
    for (const QJsonObject& dish : dishes_) {
        if (dish.value(QStringLiteral("productCharacteristicsDTO"))
                .toObject()
                .value(QStringLiteral("requestExciseMarkBarcode"))
                .toBool()) {
            bottle = dish.value(QStringLiteral("guidNomenclature")).toString();
            break;
        }
    }
    QVERIFY(!bottle.isEmpty());
    // Each call makes a new order with a new line, so the second use of a stamp below comes from
    // another order and not from a repeat of the first.
    const auto withStamp = [&](const QString& stamp) {
        QJsonObject order = newOrder(bottle, 1);
        const QString line = order.value(QStringLiteral("orderNomenclature"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QStringLiteral("guidIdentifier"))
                                 .toString();
        order.insert(
            QStringLiteral("orderExciseMarks"),
            QJsonArray{QJsonObject{{QStringLiteral("markIdentifier"), line}, {QStringLiteral("barcode"), stamp}}});
        return order;
    };
    // Sent in lower case and stored as ABCD000001. The second order sends the stamp in upper case
    // and the validation in lower case again; both are refused, so the spelling does not make a
    // stamp a different one.
    const Reply first = api("POST", QStringLiteral("order/create"), json(withStamp(QStringLiteral("abcd000001"))));
    QCOMPARE(first.status, 200);
    const QJsonArray marks = first.object().value(QStringLiteral("orderExciseMarks")).toArray();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks.at(0).toObject().value(QStringLiteral("barcode")).toString(), QStringLiteral("ABCD000001"));
    // Looks through the lines of the excise list for one with exactly one mark, without tying it
    // to this order.
    bool listed = false;
    for (const QJsonValue& order : api("GET", QStringLiteral("excise-bar/orders")).array()) {
        for (const QJsonValue& line : order.toObject().value(QStringLiteral("lines")).toArray()) {
            listed = listed || line.toObject().value(QStringLiteral("marks")).toArray().size() == 1;
        }
    }
    QVERIFY(listed);

    // One stamp, one bottle: a second order cannot record it again.
    const int before = api("GET", QStringLiteral("order/getList")).array().size();
    const Reply second = api("POST", QStringLiteral("order/create"), json(withStamp(QStringLiteral("ABCD000001"))));
    QCOMPARE(second.status, 400);
    QCOMPARE(second.object().value(QStringLiteral("code")).toString(), QStringLiteral("EXCISE_MARK_ALREADY_USED"));
    QCOMPARE(api("GET", QStringLiteral("order/getList")).array().size(), before);
    QCOMPARE(api("POST", QStringLiteral("excise-marks/validate"),
                 json({{QStringLiteral("barcode"), QStringLiteral("abcd000001")}}))
                 .status,
             400);
}

// A stamp whose answer was lost is sent again under the same mutation id: the server answers with
// the order as it stands instead of refusing its own stamp as already used.
void TestBackofficeApi::stampSentAgainUnderItsMutationIdIsRecordedOnce()
{
    // Takes the first excise dish on the menu. The order is created without a stamp, which is then
    // added by a request of its own.
    QString bottle;
    for (const QJsonObject& dish : dishes_) {
        if (dish.value(QStringLiteral("productCharacteristicsDTO")).toObject().value(QStringLiteral("isExcise")).toBool()) {
            bottle = dish.value(QStringLiteral("guidNomenclature")).toString();
            break;
        }
    }
    QVERIFY(!bottle.isEmpty());
    const QJsonObject created = api("POST", QStringLiteral("order/create"), json(newOrder(bottle, 2))).object();
    const int id = created.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    const QString line = created.value(QStringLiteral("orderNomenclature"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("guidIdentifier"))
                             .toString();
    // The same bytes are sent three times, so the mutation id alone decides the outcome: the first
    // id succeeds twice and leaves one mark, and another id gets 400.
    const QByteArray body =
        json({{QStringLiteral("guidIdentifier"), line}, {QStringLiteral("barcode"), QStringLiteral("ABCD000777")}});
    const auto marksOf = [](const Reply& r) {
        return r.object().value(QStringLiteral("orderExciseMarks")).toArray().size();
    };
    const Reply first = api("POST", QStringLiteral("order/%1/excise-marks").arg(id), body, "mut-stamp");
    QCOMPARE(first.status, 200);
    QCOMPARE(marksOf(first), 1);
    const Reply again = api("POST", QStringLiteral("order/%1/excise-marks").arg(id), body, "mut-stamp");
    QCOMPARE(again.status, 200);
    QCOMPARE(marksOf(again), 1);
    // Under a new id it is a second stamp, refused as used.
    QCOMPARE(api("POST", QStringLiteral("order/%1/excise-marks").arg(id), body, "mut-stamp-2").status, 400);
}

// Deletes an order by command and follows it to the end: the DELETED event bears the mutation id
// of the request, and afterwards the order can no longer be read.
void TestBackofficeApi::deletionWithReasonIsAnnounced()
{
    const int id = api("POST", QStringLiteral("order/create"),
                       json(newOrder(dishes_.at(9).value(QStringLiteral("guidNomenclature")).toString(), 1)))
                       .object()
                       .value(QStringLiteral("id"))
                       .toInt();
    QVERIFY(id > 0);
    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    QVERIFY(probe.connectWith(token_));
    probe.subscribe("o", "/topic/orders");
    probe.waitFor([](const Frame&) { return false; }, 50);
    // Uses the second refusal reason, so the list must hold at least two.
    const QString reason = api("GET", QStringLiteral("refusal-reason/getAll"))
                               .array()
                               .at(1)
                               .toObject()
                               .value(QStringLiteral("guid"))
                               .toString();
    QCOMPARE(api("POST", QStringLiteral("order/%1/delete-with-reason").arg(id),
                 json({{QStringLiteral("reasonGuid"), reason}}), "mut-drop")
                 .status,
             200);
    // Waits for the type as well as the id, because the same order may be announced as pending
    // before it is deleted. The reads below rely on the deletion being complete.
    const auto deleted = probe.waitForOrderEvent([&](const QJsonObject& e) {
        return e.value(QStringLiteral("id")).toInt() == id &&
               e.value(QStringLiteral("type")).toString() == QLatin1String("DELETED");
    });
    QVERIFY(deleted);
    QCOMPARE(deleted->value(QStringLiteral("mutationId")).toString(), QStringLiteral("mut-drop"));
    QCOMPARE(api("GET", QStringLiteral("order/byId/%1").arg(id)).status, 404);
    // The server still knows a deleted order: reading it gives 404, but a command on it is
    // answered 409 with ORDER_DELETED and not as an unknown order.
    const Reply late =
        api("POST", QStringLiteral("order/%1/service-percent").arg(id), json({{QStringLiteral("percent"), 5}}));
    QCOMPARE(late.status, 409);
    QCOMPARE(late.object().value(QStringLiteral("code")).toString(), QStringLiteral("ORDER_DELETED"));
}

// Moves two of three portions to a new order at another table. The move is a command like the
// others, so the source is read only after an event has shown it without syncPending; it then
// holds 1 portion and the new order 2.
void TestBackofficeApi::linesMoveToANewTable()
{
    const QJsonObject source =
        api("POST", QStringLiteral("order/create"),
            json(newOrder(dishes_.at(11).value(QStringLiteral("guidNomenclature")).toString(), 3)))
            .object();
    const int id = source.value(QStringLiteral("id")).toInt();
    const QString line = source.value(QStringLiteral("orderNomenclature"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("guidIdentifier"))
                             .toString();
    const QJsonObject table = tables_.at(15).toObject();
    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    QVERIFY(probe.connectWith(token_));
    probe.subscribe("o", "/topic/orders");
    probe.waitFor([](const Frame&) { return false; }, 50);

    const QJsonObject body{{QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("guidIdentifier"), line},
                                                                            {QStringLiteral("quantity"), 2}}}},
                           {QStringLiteral("targetTableGuid"), table.value(QStringLiteral("guid"))},
                           {QStringLiteral("isNewOrder"), true},
                           {QStringLiteral("targetNumberOfClients"), 2}};
    QCOMPARE(api("POST", QStringLiteral("order/%1/move-positions").arg(id), json(body), "mut-move").status, 200);
    // The id of the new order is not known until its event arrives, so only the type is matched.
    // This works because the probe subscribed after the source order was created, which leaves the
    // CREATED event of the move as the first one it can see.
    const auto created = probe.waitForOrderEvent(
        [](const QJsonObject& e) { return e.value(QStringLiteral("type")).toString() == QLatin1String("CREATED"); });
    QVERIFY(created);
    const QJsonObject target =
        api("GET", QStringLiteral("order/byId/%1").arg(created->value(QStringLiteral("id")).toInt())).object();
    QCOMPARE(target.value(QStringLiteral("table")).toObject().value(QStringLiteral("guid")),
             table.value(QStringLiteral("guid")));
    QCOMPARE(target.value(QStringLiteral("orderNomenclature"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("quantity"))
                 .toDouble(),
             2.0);
    QCOMPARE(target.value(QStringLiteral("numberOfClients")).toInt(), 2);
    QVERIFY(probe.waitForOrderEvent([&](const QJsonObject& e) {
        return e.value(QStringLiteral("id")).toInt() == id && !e.value(QStringLiteral("syncPending")).toBool();
    }));
    const QJsonObject rest = api("GET", QStringLiteral("order/byId/%1").arg(id)).object();
    QCOMPARE(rest.value(QStringLiteral("orderNomenclature"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("quantity"))
                 .toDouble(),
             1.0);
}

// firstStatus is the status the client sees, with 0 for a connection that closed without an
// answer. applied tells whether the order exists on the server after that first request. Rule
// paths may be written with or without /api/ and may contain a * wildcard.
void TestBackofficeApi::faultInjection_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<int>("firstStatus");
    QTest::addColumn<bool>("applied");
    // A rule that does not name times hits one request and is then gone.
    QTest::newRow("status once") << QJsonObject{{QStringLiteral("path"), QStringLiteral("order/create")},
                                                {QStringLiteral("status"), 503}}
                                 << 503 << false;
    // Qt's HTTP client quietly resends a request whose connection died before any answer, so the fault
    // has to outlast those resends.
    QTest::newRow("dropped connection") << QJsonObject{{QStringLiteral("path"), QStringLiteral("order/*")},
                                                       {QStringLiteral("drop"), true},
                                                       {QStringLiteral("times"), -1}}
                                        << 0 << false;
    // With afterApply the order is stored and only the answer is replaced by a 502, so the client
    // cannot tell it from a failure. The resend has to find that order and not make another.
    QTest::newRow("answer lost after the write")
        << QJsonObject{{QStringLiteral("path"), QStringLiteral("/api/order/create")},
                       {QStringLiteral("status"), 502},
                       {QStringLiteral("afterApply"), true}}
        << 502 << true;
    QTest::newRow("slow answer") << QJsonObject{{QStringLiteral("path"), QStringLiteral("order/create")},
                                                {QStringLiteral("delayMs"), 300}}
                                 << 200 << true;
}

// The first create meets the fault and the second goes through. Neither has a mutation id, so the
// repeated guidClient is what lets the server recognise the order. In the row with the lost answer
// the statuses are 502 and then 200, with one order in the list.
void TestBackofficeApi::faultInjection()
{
    QFETCH(QJsonObject, rule);
    QFETCH(int, firstStatus);
    QFETCH(bool, applied);
    QVERIFY(sim_.control().injectFault(rule) > 0);
    const QJsonObject order = newOrder(dishes_.at(3).value(QStringLiteral("guidNomenclature")).toString(), 1);
    const QString guidClient = order.value(QStringLiteral("guidClient")).toString();
    const auto exists = [&] {
        for (const QJsonValue& item : api("GET", QStringLiteral("order/getList")).array()) {
            if (item.toObject().value(QStringLiteral("guidClient")).toString() == guidClient) return true;
        }
        return false;
    };
    const Reply first = api("POST", QStringLiteral("order/create"), json(order));
    QCOMPARE(first.status, firstStatus);
    if (rule.value(QStringLiteral("times")).toInt() < 0) {
        QVERIFY(sim_.control().clearFaults());
    } else {
        QCOMPARE(sim_.control().get(QStringLiteral("faults")).array().size(), 0); // it hit once
    }
    QCOMPARE(exists(), applied);
    // The resend goes through and still makes one order.
    QCOMPARE(api("POST", QStringLiteral("order/create"), json(order)).status, 200);
    int copies = 0;
    for (const QJsonValue& item : api("GET", QStringLiteral("order/getList")).array()) {
        copies += item.toObject().value(QStringLiteral("guidClient")).toString() == guidClient;
    }
    QCOMPARE(copies, 1);
}

// Each row gives one refused request with the status and code it must get. withToken set to false
// leaves the Authorization header out, and @DISH@ stands for the guid of a real dish, so that the
// refusal comes from the mistake the row is about.
void TestBackofficeApi::badInput_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("malformed JSON") << QByteArray("POST") << QStringLiteral("order/create") << QByteArray("{\"id\":")
                                    << true << 400 << QStringLiteral("MALFORMED_BODY");
    QTest::newRow("array body") << QByteArray("POST") << QStringLiteral("order/update") << QByteArray("[]") << true
                                << 400 << QStringLiteral("MALFORMED_BODY");
    QTest::newRow("missing lines") << QByteArray("POST") << QStringLiteral("order/create")
                                   << QByteArray("{\"table\":{}}") << true << 400 << QStringLiteral("VALIDATION_ERROR");
    // A number sent as text is refused and not converted, even though "2" would make a valid
    // quantity.
    QTest::newRow("quantity as text")
        << QByteArray("POST") << QStringLiteral("order/create")
        << QByteArray("{\"table\":{},\"orderNomenclature\":[{\"nomenclatureType\":\"TYPE_MENU\",\"guidIdentifier\":"
                      "\"x\",\"guidNomenclature\":\"@DISH@\",\"quantity\":\"2\"}]}")
        << true << 400 << QStringLiteral("VALIDATION_ERROR");
    QTest::newRow("unknown dish") << QByteArray("POST") << QStringLiteral("order/create")
                                  << QByteArray(
                                         "{\"table\":{},\"orderNomenclature\":[{\"nomenclatureType\":\"TYPE_MENU\","
                                         "\"guidIdentifier\":\"x\",\"guidNomenclature\":\"nope\",\"quantity\":1}]}")
                                  << true << 400 << QStringLiteral("UNKNOWN_NOMENCLATURE");
    QTest::newRow("no token") << QByteArray("GET") << QStringLiteral("order/getAll") << QByteArray() << false << 401
                              << QStringLiteral("UNAUTHORIZED");
    QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("order/nothing-here") << QByteArray() << true
                                  << 404 << QStringLiteral("NOT_FOUND");
    QTest::newRow("unknown order") << QByteArray("GET") << QStringLiteral("order/byId/999999") << QByteArray() << true
                                   << 404 << QStringLiteral("ORDER_NOT_FOUND");
    QTest::newRow("restriction list as waiter")
        << QByteArray("POST") << QStringLiteral("blackList") << QByteArray("{\"guidNomenclature\":\"@DISH@\"}") << true
        << 403 << QStringLiteral("FORBIDDEN");
    // 0.0005 is above zero but needs four decimals, one more than a quantity may have.
    QTest::newRow("white list bad quantity") << QByteArray("POST") << QStringLiteral("whiteList")
                                             << QByteArray("{\"guidNomenclature\":\"@DISH@\",\"quantity\":0.0005}")
                                             << true << 400 << QStringLiteral("VALIDATION_ERROR");
}

void TestBackofficeApi::badInput()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, withToken);
    QFETCH(int, status);
    QFETCH(QString, code);
    body.replace("@DISH@", dishes_.at(1).value(QStringLiteral("guidNomenclature")).toString().toUtf8());
    QByteArray token = token_;
    // The expected 403 also selects the user: that row needs a valid token whose role lacks the
    // right, so it signs in as a waiter. The other rows that send a token use the ADMIN one.
    if (status == 403) {
        token =
            signIn(apiKey_, sim_.pinFor(QStringLiteral("WAITER"))).value(QStringLiteral("token")).toString().toUtf8();
    }
    const int ordersBefore = api("GET", QStringLiteral("order/getList")).array().size();
    // api() would put token_ in place of an empty token, so the row without a token has to go past
    // it.
    const Reply reply =
        withToken ? api(method, path, body, {}, token) : SimulatorLauncher::request(method, sim_.apiUrl() + path, body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), code);
    // A refusal has to bring readable text besides its code, and the order count must be what it
    // was before the request.
    QVERIFY(!reply.object().value(QStringLiteral("message")).toString().isEmpty());
    QCOMPARE(api("GET", QStringLiteral("order/getList")).array().size(), ordersBefore);
}

// The + binds tighter than <<, so the final NUL is joined to the frame before the row is filled.
// The message column is what the ERROR frame must carry in its message header.
void TestBackofficeApi::stompRefusals_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown command") << QByteArray("HELLO\n\n") + QByteArray(1, '\0') << QByteArray("malformed frame");
    QTest::newRow("bad header line") << QByteArray("CONNECT\nno colon here\n\n") + QByteArray(1, '\0')
                                     << QByteArray("malformed frame");
    QTest::newRow("refused token") << QByteArray("CONNECT\naccept-version:1.2\nAuthorization:forged\n\n") +
                                          QByteArray(1, '\0')
                                   << QByteArray("Unauthorized");
    QTest::newRow("subscribe before connect")
        << QByteArray("SUBSCRIBE\nid:1\ndestination:/topic/orders\n\n") + QByteArray(1, '\0')
        << QByteArray("not connected");
}

void TestBackofficeApi::stompRefusals()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, message);
    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    // Created before the frame is sent, because the server may close the connection while waitFor
    // is still running the event loop.
    QSignalSpy closed(&probe.socket, &QWebSocket::disconnected);
    probe.send(frame);
    const auto error = probe.waitFor([](const Frame& f) { return f.command == "ERROR"; });
    QVERIFY(error);
    QCOMPARE(error->headers.value("message"), message);
    // wait() only notices signals that arrive after it starts. The count covers a disconnect that
    // already came along with the ERROR frame; without it such a run would wait five seconds and
    // fail.
    QVERIFY(closed.count() > 0 || closed.wait(5000));
}

// STOMP 1.2: a RECEIPT answers a SUBSCRIBE that asks for one once the subscription is in force, and a
// frame names each header once (a repeated one is read by its first occurrence alone).
void TestBackofficeApi::framesCarryEachHeaderOnceAndReceiptsAnswerSubscriptions()
{
    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    QVERIFY(probe.connectWith(token_));
    // Written out here because subscribe() asks for no receipt. With the receipt in hand, the 50
    // ms pause that other tests make after subscribing is not needed.
    probe.send("SUBSCRIBE\nid:s-1\ndestination:/topic/tables\nreceipt:r-subscribe\n\n" + QByteArray(1, '\0'));
    QVERIFY(probe.waitFor(
        [](const Frame& f) { return f.command == "RECEIPT" && f.headers.value("receipt-id") == "r-subscribe"; }));
    // Once the receipt is in, a publication reaches the subscription.
    const QByteArray body = R"({"type":"UPDATED","note":"один"})";
    QCOMPARE(sim_.control()
                 .post(QStringLiteral("publish"), {{QStringLiteral("destination"), QStringLiteral("/topic/tables")},
                                                   {QStringLiteral("body"), QJsonDocument::fromJson(body).object()}})
                 .status,
             200);
    const auto message = probe.waitFor([](const Frame& f) { return f.command == "MESSAGE"; });
    QVERIFY(message);
    QCOMPARE(message->headers.value("subscription"), QByteArray("s-1"));
    // The length counts bytes and not characters: the four Cyrillic letters of the note take 8
    // bytes in UTF-8.
    QCOMPARE(message->headers.value("content-length").toInt(), message->body.size());
    // A refused frame: its ERROR.
    probe.send("SUBSCRIBE\nid:s-1\ndestination:/topic/menu\nreceipt:r-again\n\n" + QByteArray(1, '\0'));
    // The id s-1 is already in use on this connection, so a second subscription under it is
    // refused even though the destination is another one.
    QVERIFY(probe.waitFor([](const Frame& f) { return f.command == "ERROR"; }));

    // Goes through the raw frames, as the parsed headers have lost repeated names by now. A set
    // keeps each name once, so a size below that of the list means that a header came twice.
    for (const QByteArray& frame : std::as_const(probe.raw)) {
        const QList<QByteArray> names = StompProbe::headerNames(frame);
        const QSet<QByteArray> distinct(names.cbegin(), names.cend());
        QVERIFY2(distinct.size() == names.size(), frame.constData());
    }
    // Confirms that a MESSAGE frame was among those checked, besides CONNECTED, RECEIPT and ERROR.
    QVERIFY(
        std::any_of(probe.raw.cbegin(), probe.raw.cend(), [](const QByteArray& f) { return f.startsWith("MESSAGE"); }));
}

// Starts two servers one after the other on the same database file and checks that the second
// finds the registration key, the PIN and the order of the first. The directory is declared before
// the launchers, so it is removed only after both are destroyed.
void TestBackofficeApi::restartKeepsTheRestaurant()
{
    QTemporaryDir dir;
    SimulatorLauncher::Options options;
    options.databasePath = dir.filePath(QStringLiteral("kept.sqlite"));
    SimulatorLauncher first(options);
    QVERIFY2(first.start(), qPrintable(first.error()));
    const QString key = first.registrationKey();
    const QString admin = first.pinFor(QStringLiteral("ADMIN"));
    const QString dish = first.control()
                             .get(QStringLiteral("dishes"))
                             .array()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("guidNomenclature"))
                             .toString();
    QVERIFY(!dish.isEmpty());
    const QJsonObject dishEntry{{QStringLiteral("guidNomenclature"), dish}, {QStringLiteral("quantity"), 2}};
    // The order is made through the control interface, which needs neither a registered device nor
    // a token.
    QCOMPARE(first.control().post(QStringLiteral("orders"), {{QStringLiteral("dishes"), QJsonArray{dishEntry}}}).status,
             200);
    // The first server has to let go of the database before the second opens it.
    first.stop();

    SimulatorLauncher second(options);
    QVERIFY2(second.start(), qPrintable(second.error()));
    // Equal values show that the key and the PIN were read from the database and not generated
    // anew.
    QCOMPARE(second.registrationKey(), key);
    QCOMPARE(second.pinFor(QStringLiteral("ADMIN")), admin);
    const QJsonArray orders = second.control().get(QStringLiteral("orders")).array();
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.at(0)
                 .toObject()
                 .value(QStringLiteral("orderNomenclature"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("guidNomenclature"))
                 .toString(),
             dish);
}

// The body sent is before, then a value nested depth levels deep, then after. The object around it
// adds one level, so the last two rows reach 65 levels, refused, and 41, accepted. The reference
// list row has nothing around it, and the nested value, an array on the outside, is the whole
// body.
void TestBackofficeApi::deeplyNestedBodyIsRefusedAndTheServerStaysUp_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("url"); // "@API@" and "@SIM@" stand for the two bases, "@ID@" for an order id
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("status");
    QTest::newRow("order create") << QByteArray("POST") << QStringLiteral("@API@order/create")
                                  << QByteArray("@ORDER@,\"extra\":") << QByteArray("}") << 100000 << 400;
    QTest::newRow("order command") << QByteArray("POST") << QStringLiteral("@API@order/@ID@/apply-discount")
                                   << QByteArray("{\"discountMarkupTypeGuid\":\"@TYPE@\",\"extra\":") << QByteArray("}")
                                   << 100000 << 400;
    QTest::newRow("live channel message")
        << QByteArray("POST") << QStringLiteral("@SIM@publish")
        << QByteArray("{\"destination\":\"/topic/orders\",\"body\":") << QByteArray("}") << 100000 << 400;
    QTest::newRow("fault body") << QByteArray("POST") << QStringLiteral("@SIM@faults")
                                << QByteArray("{\"path\":\"nothing/here\",\"status\":500,\"body\":") << QByteArray("}")
                                << 100000 << 400;
    QTest::newRow("reference list") << QByteArray("PUT") << QStringLiteral("@SIM@references/refusalReasons")
                                    << QByteArray() << QByteArray() << 100000 << 400;
    QTest::newRow("just over the limit") << QByteArray("POST") << QStringLiteral("@SIM@publish")
                                         << QByteArray("{\"destination\":\"/topic/x\",\"body\":") << QByteArray("}")
                                         << 64 << 400;
    QTest::newRow("deep but sane") << QByteArray("POST") << QStringLiteral("@SIM@publish")
                                   << QByteArray("{\"destination\":\"/topic/x\",\"body\":") << QByteArray("}") << 40
                                   << 200;
}

// A body nested too deeply must be refused before any of it takes effect. Order commands, the live
// channel, fault rules and reference lists take their bodies by different routes, and afterwards
// the server must still answer.
void TestBackofficeApi::deeplyNestedBodyIsRefusedAndTheServerStaysUp()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, url);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, depth);
    QFETCH(int, status);
    const QJsonObject order = createOrder(13, 1);
    const int id = order.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    QByteArray newOrderText = json(newOrder(dishes_.at(13).value(QStringLiteral("guidNomenclature")).toString(), 1));
    newOrderText.chop(1); // the closing brace, so a key can follow
    // Turns a body like {"id":-1} into {"id":-1 followed by ,"extra": and the nested value, which
    // the row closes with its own brace. In rows without these marks the replacements change
    // nothing.
    before.replace("@ORDER@", newOrderText);
    before.replace("@TYPE@", discountTypeGuid(QStringLiteral("Знижка 5%")).toUtf8());
    url.replace(QStringLiteral("@API@"), sim_.apiUrl())
        .replace(QStringLiteral("@SIM@"), sim_.baseUrl() + QStringLiteral("/sim/"))
        .replace(QStringLiteral("@ID@"), QString::number(id));
    // An object inside every array, so the value is an ordinary mix of both.
    QByteArray nested;
    // Even levels open an array and odd ones an object, and the closing loop runs backwards so
    // that the brackets pair up. A depth of 4 gives [{"a":[{"a":0}]}].
    for (int level = 0; level < depth; ++level)
        nested += level % 2 == 0 ? "[" : "{\"a\":";
    nested += "0";
    for (int level = depth - 1; level >= 0; --level)
        nested += level % 2 == 0 ? "]" : "}";
    const int ordersBefore = api("GET", QStringLiteral("order/getList")).array().size();
    const int faultsBefore = sim_.control().get(QStringLiteral("faults")).array().size();

    const Reply reply = SimulatorLauncher::request(method, url, before + nested + after, {{"Authorization", token_}});
    QCOMPARE(reply.status, status);
    // A refusal has to leave nothing behind: no new order, no stored fault, no pending command and
    // no new version of the order created above.
    if (status == 400) {
        QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), QStringLiteral("MALFORMED_BODY"));
        QCOMPARE(api("GET", QStringLiteral("order/getList")).array().size(), ordersBefore);
        QCOMPARE(sim_.control().get(QStringLiteral("faults")).array().size(), faultsBefore);
        const QJsonObject stored = orderById(id);
        QCOMPARE(stored.value(QStringLiteral("syncPending")).toBool(), false);
        QCOMPARE(stored.value(QStringLiteral("version")), order.value(QStringLiteral("version")));
    }
    // Refusing is not enough, as the server must also survive the body. The last read also shows
    // that the list of refusal reasons, which one of the rows tries to replace, still has entries.
    QVERIFY(sim_.isRunning());
    QCOMPARE(sim_.control().get(QStringLiteral("info")).status, 200);
    QCOMPARE(api("GET", QStringLiteral("tables/getAll")).status, 200);
    QVERIFY(!api("GET", QStringLiteral("refusal-reason/getAll")).array().isEmpty());
}

void TestBackofficeApi::oversizedJsonBodyIsRefused()
{
    // One flat string of 9 MiB, so the size and not the nesting is refused; the code differs from
    // that of a malformed body. The request that follows shows that the server goes on answering.
    const QByteArray body = "{\"destination\":\"/topic/x\",\"body\":\"" + QByteArray(9 * 1024 * 1024, 'x') + "\"}";
    const Reply reply = SimulatorLauncher::request("POST", sim_.baseUrl() + QStringLiteral("/sim/publish"), body);
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), QStringLiteral("TOO_LARGE"));
    QCOMPARE(sim_.control().get(QStringLiteral("info")).status, 200);
}

void TestBackofficeApi::liveChannelClosesOnAnOversizedMessage()
{
    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    QVERIFY(probe.connectWith(token_));
    // Attached before the message is sent, so the disconnect cannot come unnoticed.
    QSignalSpy closed(&probe.socket, &QWebSocket::disconnected);
    probe.send("SEND\ndestination:/app/x\nreceipt:big\n\n" + QByteArray(3 * 1024 * 1024, 'x') + QByteArray(1, '\0'));
    QVERIFY(closed.wait(5000));
    // The frame asked for a receipt, so its absence shows that the oversized message was not
    // taken. Frames that arrived before the disconnect are still in the probe and are searched as
    // well.
    QVERIFY(!probe.waitFor([](const Frame& f) { return f.command == "RECEIPT"; }, 50));
    // Others are served as before.
    StompProbe other;
    QVERIFY(other.open(sim_.webSocketUrl()));
    QVERIFY(other.connectWith(token_));
}

// dishLines is the number of dishes stored after the second create: 2 when it is applied as an
// update, and 1 when it is refused and the order stays as it was.
void TestBackofficeApi::createRepeatedWithANewMutationIsAnUpdateOfTheOrder_data()
{
    QTest::addColumn<bool>("changedElsewhereFirst");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("dishLines");
    QTest::newRow("order as its create left it: the new lines are applied") << false << 200 << 2;
    QTest::newRow("order changed by another terminal since: a version conflict") << true << 409 << 1;
}

void TestBackofficeApi::createRepeatedWithANewMutationIsAnUpdateOfTheOrder()
{
    QFETCH(bool, changedElsewhereFirst);
    QFETCH(int, status);
    QFETCH(int, dishLines);
    // The terminal created the order, never saw the answer, and the waiter added a dish: the order is saved
    // again as a create, under a new mutation id.
    QJsonObject order = newOrder(dishes_.at(21).value(QStringLiteral("guidNomenclature")).toString(), 1);
    // The second create below gets another random mutation id, so the server cannot take it for a
    // resend; the unchanged guidClient is what ties it to this order.
    const Reply first = api("POST", QStringLiteral("order/create"), json(order), QUuid::createUuid().toByteArray());
    QCOMPARE(first.status, 200);
    const int id = first.object().value(QStringLiteral("id")).toInt();
    // A change made through the control interface stands for another terminal and moves the order
    // past the version its create left. The repeated create carries no knowledge of it, so it has
    // to be refused instead of overwriting the comment.
    if (changedElsewhereFirst) {
        QCOMPARE(sim_.control()
                     .post(QStringLiteral("orders/%1/change").arg(id),
                           {{QStringLiteral("comment"), QStringLiteral("інший")}})
                     .status,
                 200);
    }
    const int versionBefore = orderById(id).value(QStringLiteral("version")).toInt();
    QJsonArray lines = order.value(QStringLiteral("orderNomenclature")).toArray();
    // The new line starts as a copy of the first one and needs a guidIdentifier of its own, as the
    // two would otherwise be the same line.
    QJsonObject added = lines.at(0).toObject();
    added.insert(QStringLiteral("guidIdentifier"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    added.insert(QStringLiteral("guidNomenclature"), dishes_.at(22).value(QStringLiteral("guidNomenclature")));
    lines.append(added);
    order.insert(QStringLiteral("orderNomenclature"), lines);

    const Reply again = api("POST", QStringLiteral("order/create"), json(order), QUuid::createUuid().toByteArray());
    QCOMPARE(again.status, status);
    // Counts only lines of type TYPE_MENU, so lines of another type in the stored order would not
    // disturb the result.
    const auto dishCount = [](const QJsonObject& record) {
        int count = 0;
        for (const QJsonValue& line : record.value(QStringLiteral("orderNomenclature")).toArray())
            count += line.toObject().value(QStringLiteral("nomenclatureType")).toString() == QLatin1String("TYPE_MENU");
        return count;
    };
    const QJsonObject stored = orderById(id);
    QCOMPARE(dishCount(stored), dishLines);
    if (status == 200) {
        QCOMPARE(again.object().value(QStringLiteral("id")).toInt(), id);
        QCOMPARE(dishCount(again.object()), 2);
        // Applying the repeated create counts as exactly one update: with version 1 before it, the
        // order has version 2 afterwards.
        QCOMPARE(stored.value(QStringLiteral("version")).toInt(), versionBefore + 1);
    } else {
        QCOMPARE(again.object().value(QStringLiteral("code")).toString(), QStringLiteral("VERSION_CONFLICT"));
        QCOMPARE(again.object().value(QStringLiteral("orderId")).toInt(), id);
        QCOMPARE(again.object().value(QStringLiteral("currentVersion")).toInt(), versionBefore);
        QCOMPARE(stored.value(QStringLiteral("comment")).toString(), QStringLiteral("інший"));
    }
    // Whichever way the second create is answered, it must not leave a second order with the same
    // guidClient.
    int copies = 0;
    for (const QJsonValue& item : api("GET", QStringLiteral("order/getList")).array()) {
        copies += item.toObject().value(QStringLiteral("guidClient")) == order.value(QStringLiteral("guidClient"));
    }
    QCOMPARE(copies, 1);
}

void TestBackofficeApi::movingTheLastLinesLeavesTheEmptiedOrderToBeDeletedWithAReason()
{
    // The move below takes both of the two portions, so nothing stays behind on the line.
    const QJsonObject source = createOrder(24, 2);
    const int id = source.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    const QString line = source.value(QStringLiteral("orderNomenclature"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("guidIdentifier"))
                             .toString();
    const QJsonObject body{{QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("guidIdentifier"), line},
                                                                            {QStringLiteral("quantity"), 2}}}},
                           {QStringLiteral("targetTableGuid"), tables_.at(17).toObject().value(QStringLiteral("guid"))},
                           {QStringLiteral("isNewOrder"), true}};
    QCOMPARE(api("POST", QStringLiteral("order/%1/move-positions").arg(id), json(body), "mut-move-all").status, 200);
    // The command is answered before it is applied, so the order is polled until it is no longer
    // pending; reading it at once could still show the old lines.
    QTRY_VERIFY_WITH_TIMEOUT(!orderById(id).value(QStringLiteral("syncPending")).toBool(), 5000);

    // The emptied order remains readable with no lines and a sum of 0, and it is not marked for
    // deletion. Getting rid of it is a separate command with a reason.
    const Reply emptied = api("GET", QStringLiteral("order/byId/%1").arg(id));
    QCOMPARE(emptied.status, 200);
    QVERIFY(emptied.object().value(QStringLiteral("orderNomenclature")).toArray().isEmpty());
    QCOMPARE(emptied.object().value(QStringLiteral("markForDeletion")).toBool(), false);
    QCOMPARE(emptied.object().value(QStringLiteral("sum")).toDouble(), 0.0);

    const QString reason = api("GET", QStringLiteral("refusal-reason/getAll"))
                               .array()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("guid"))
                               .toString();
    QCOMPARE(api("POST", QStringLiteral("order/%1/delete-with-reason").arg(id),
                 json({{QStringLiteral("reasonGuid"), reason}}), "mut-drop-emptied")
                 .status,
             200);
    // The deletion is applied later as well, so the 404 is polled for and not expected at once.
    QTRY_COMPARE_WITH_TIMEOUT(api("GET", QStringLiteral("order/byId/%1").arg(id)).status, 404, 5000);
}

void TestBackofficeApi::unprintedLinesCannotBeMoved()
{
    // Course 0 keeps the line from going to the kitchen, so it stays unprinted.
    const QJsonObject source = createOrder(26, 2, 0);
    const int id = source.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    const QJsonObject line = source.value(QStringLiteral("orderNomenclature")).toArray().at(0).toObject();
    QCOMPARE(line.value(QStringLiteral("printed")).toBool(), false);
    const QJsonObject body{
        {QStringLiteral("lines"),
         QJsonArray{QJsonObject{{QStringLiteral("guidIdentifier"), line.value(QStringLiteral("guidIdentifier"))},
                                {QStringLiteral("quantity"), 1}}}},
        {QStringLiteral("targetTableGuid"), tables_.at(18).toObject().value(QStringLiteral("guid"))},
        {QStringLiteral("isNewOrder"), true}};
    // Taken before the move, because a move to a new order that went through would add one to the
    // list.
    const int ordersBefore = api("GET", QStringLiteral("order/getList")).array().size();

    const Reply refused =
        api("POST", QStringLiteral("order/%1/move-positions").arg(id), json(body), "mut-move-unprinted");
    QCOMPARE(refused.status, 400);
    QCOMPARE(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("LINE_NOT_PRINTED"));
    QCOMPARE(refused.object().value(QStringLiteral("message")).toString(),
             QStringLiteral("Переносяться тільки роздруковані страви"));
    // The move is refused in the answer itself, with no pending step: the order has the version
    // its create gave it and nothing was begun at the other table.
    const QJsonObject stored = orderById(id);
    QCOMPARE(stored.value(QStringLiteral("syncPending")).toBool(), false);
    QCOMPARE(stored.value(QStringLiteral("version")), source.value(QStringLiteral("version")));
    QCOMPARE(api("GET", QStringLiteral("order/getList")).array().size(), ordersBefore);
}

// The limit of 100 % applies to discounts and includes 100 itself; a markup may go beyond it.
void TestBackofficeApi::manualPercentAboveAHundredIsAMarkupOnly_data()
{
    QTest::addColumn<bool>("isMarkup");
    QTest::addColumn<double>("percent");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("markup of 150 %") << true << 150.0 << true;
    QTest::newRow("discount of 150 %") << false << 150.0 << false;
    QTest::newRow("discount of 100 %") << false << 100.0 << true;
}

void TestBackofficeApi::manualPercentAboveAHundredIsAMarkupOnly()
{
    QFETCH(bool, isMarkup);
    QFETCH(double, percent);
    QFETCH(bool, accepted);
    const QJsonObject order = createOrder(28, 2);
    const int id = order.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    const double base = order.value(QStringLiteral("sum")).toDouble();
    QVERIFY(base > 0);
    const QJsonObject body{{QStringLiteral("percent"), percent},
                           {QStringLiteral("isMarkup"), isMarkup},
                           {QStringLiteral("reasonGuid"), manualDiscountReasonGuid()}};
    const Reply reply = api("POST", QStringLiteral("order/%1/apply-manual-discount").arg(id), json(body),
                            QUuid::createUuid().toByteArray());
    QCOMPARE(reply.status, accepted ? 200 : 400);
    // In the refused row nothing is pending, so this passes at the first look.
    QTRY_VERIFY_WITH_TIMEOUT(!orderById(id).value(QStringLiteral("syncPending")).toBool(), 5000);
    const QJsonObject stored = orderById(id);
    // Multiplying by the percent without dividing gives the amount in kopecks, which is rounded
    // and then turned back into hryvnias. A base of 81.25 at 150 % gives 12187.5, rounded to
    // 12188, so 121.88. A refused request must leave both amounts at 0.
    const double amount = accepted ? std::round(base * percent) / 100.0 : 0.0;
    // The amount goes to the markup or to the discount field, and the other one has to stay 0.
    QCOMPARE(stored.value(QStringLiteral("amountMarkupDocument")).toDouble(), isMarkup ? amount : 0.0);
    QCOMPARE(stored.value(QStringLiteral("amountDiscountDocument")).toDouble(), isMarkup ? 0.0 : amount);
    QCOMPARE(stored.value(QStringLiteral("manualDiscountControl")).toBool(), accepted);
}

// A manual discount blocks the ordinary types until it is removed. The refusal must leave the
// order untouched, and the same ordinary discount is accepted once the manual one is gone.
void TestBackofficeApi::ordinaryDiscountIsRefusedWhileAManualOneIsActive()
{
    const QJsonObject order = createOrder(30, 1);
    const int id = order.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    const QString fivePercent = discountTypeGuid(QStringLiteral("Знижка 5%"));
    QVERIFY(!fivePercent.isEmpty());
    const QJsonObject manual{{QStringLiteral("percent"), 10},
                             {QStringLiteral("isMarkup"), false},
                             {QStringLiteral("reasonGuid"), manualDiscountReasonGuid()}};
    QCOMPARE(api("POST", QStringLiteral("order/%1/apply-manual-discount").arg(id), json(manual), "mut-manual-1").status,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(!orderById(id).value(QStringLiteral("syncPending")).toBool(), 5000);
    // Kept as the state to compare with after the refusal; it is read only when the manual
    // discount has been applied, since its version is final then.
    const QJsonObject withManual = orderById(id);
    QVERIFY(withManual.value(QStringLiteral("manualDiscountControl")).toBool());

    // Sent twice under different mutation ids, so the second request is a new attempt and not a
    // resend of the refused one.
    const QByteArray ordinary = json({{QStringLiteral("discountMarkupTypeGuid"), fivePercent}});
    const Reply refused = api("POST", QStringLiteral("order/%1/apply-discount").arg(id), ordinary, "mut-ordinary-1");
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("MANUAL_DISCOUNT_ACTIVE"));
    QCOMPARE(refused.object().value(QStringLiteral("message")).toString(),
             QStringLiteral("Діє довільна знижка — типові не застосовуються. Зніміть довільну, щоб обрати тип."));
    QCOMPARE(refused.object().value(QStringLiteral("orderId")).toInt(), id);
    const QJsonObject unchanged = orderById(id);
    QCOMPARE(unchanged.value(QStringLiteral("version")), withManual.value(QStringLiteral("version")));
    QCOMPARE(unchanged.value(QStringLiteral("orderDiscounts")), withManual.value(QStringLiteral("orderDiscounts")));

    // With the manual one taken off, the ordinary one applies.
    QCOMPARE(api("POST", QStringLiteral("order/%1/delete-discount").arg(id), json({{QStringLiteral("manual"), true}}),
                 "mut-manual-off")
                 .status,
             200);
    // The removal is a command too, and the order has to be free of it before the next command is
    // sent.
    QTRY_VERIFY_WITH_TIMEOUT(!orderById(id).value(QStringLiteral("syncPending")).toBool(), 5000);
    QCOMPARE(api("POST", QStringLiteral("order/%1/apply-discount").arg(id), ordinary, "mut-ordinary-2").status, 200);
}

// The header value must be the token and nothing else; a scheme word in front makes it a different
// value, in either spelling.
void TestBackofficeApi::onlyTheRawTokenIsAccepted_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the token as issued") << QByteArray() << true;
    QTest::newRow("Bearer scheme") << QByteArray("Bearer ") << false;
    QTest::newRow("lower-case bearer") << QByteArray("bearer ") << false;
}

// Checks the same header value on both entrances, HTTP and the live channel. They refuse it in
// their own ways: HTTP with 401 and the code TOKEN_EXPIRED, STOMP with an ERROR frame whose
// message is Unauthorized.
void TestBackofficeApi::onlyTheRawTokenIsAccepted()
{
    QFETCH(QByteArray, prefix);
    QFETCH(bool, accepted);
    const QByteArray header = prefix + token_;
    const Reply reply = api("GET", QStringLiteral("tables/getAll"), {}, {}, header);
    QCOMPARE(reply.status, accepted ? 200 : 401);
    if (!accepted) QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), QStringLiteral("TOKEN_EXPIRED"));

    StompProbe probe;
    QVERIFY(probe.open(sim_.webSocketUrl()));
    probe.send("CONNECT\naccept-version:1.2\nhost:sim\nheart-beat:0,0\nAuthorization:" + header + "\n\n" +
               QByteArray(1, '\0'));
    // Waits for either answer, so a refused token shows up at once. connectWith() looks for
    // CONNECTED alone and would sit out its five seconds.
    const auto answer = probe.waitFor([](const Frame& f) { return f.command == "CONNECTED" || f.command == "ERROR"; });
    QVERIFY(answer);
    QCOMPARE(answer->command, accepted ? QByteArray("CONNECTED") : QByteArray("ERROR"));
    if (!accepted) QCOMPARE(answer->headers.value("message"), QByteArray("Unauthorized"));
}

// Sends one command three times under the same mutation id. While the first is pending, the repeat
// is refused with DUPLICATE_SYNC; after it has been applied, the repeat is answered 200 and
// changes nothing. Of three portions one is deleted once, which leaves 2.
void TestBackofficeApi::sameCommandSentAgainWhilePendingIsADuplicateSync()
{
    const QJsonObject order = createOrder(32, 3);
    const int id = order.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    const QString line = order.value(QStringLiteral("orderNomenclature"))
                             .toArray()
                             .at(0)
                             .toObject()
                             .value(QStringLiteral("guidIdentifier"))
                             .toString();
    const QString reason = api("GET", QStringLiteral("refusal-reason/getAll"))
                               .array()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("guid"))
                               .toString();
    const QByteArray body =
        json({{QStringLiteral("lines"),
               QJsonArray{QJsonObject{{QStringLiteral("guidIdentifier"), line}, {QStringLiteral("quantity"), 1}}}},
              {QStringLiteral("reasonGuid"), reason}});
    const QString path = QStringLiteral("order/%1/delete-positions").arg(id);
    // Long enough that the second request surely finds the first one pending.
    QVERIFY(sim_.control().setConfig({{QStringLiteral("applyDelayMs"), 2000}}));
    const Reply first = api("POST", path, body, "mut-dup-1");
    const Reply second = api("POST", path, body, "mut-dup-1");
    // Put back before the answers are checked, because a failed check returns from the test and
    // would leave the long delay to the tests after it.
    QVERIFY(sim_.control().setConfig({{QStringLiteral("applyDelayMs"), 150}}));
    QCOMPARE(first.status, 200);
    QCOMPARE(second.status, 409);
    QCOMPARE(second.object().value(QStringLiteral("code")).toString(), QStringLiteral("DUPLICATE_SYNC"));
    QCOMPARE(second.object().value(QStringLiteral("orderId")).toInt(), id);
    QCOMPARE(second.object().value(QStringLiteral("currentVersion")), orderById(id).value(QStringLiteral("version")));
    // The limit of 5 seconds has to stay above the apply delay of 2 seconds given to the first
    // command.
    QTRY_VERIFY_WITH_TIMEOUT(!orderById(id).value(QStringLiteral("syncPending")).toBool(), 5000);

    // Once applied, the same change is answered as accepted and not applied a second time.
    const Reply late = api("POST", path, body, "mut-dup-1");
    QCOMPARE(late.status, 200);
    QCOMPARE(orderById(id).value(QStringLiteral("syncPending")).toBool(), false);
    QCOMPARE(orderById(id)
                 .value(QStringLiteral("orderNomenclature"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("quantity"))
                 .toDouble(),
             2.0);
}

// The refusal is produced by a fault rule, so the tests need no command that is really pending.
// The * in the first path stands for the order id.
void TestBackofficeApi::duplicateSyncCanBeForced_data()
{
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<bool>("update");
    QTest::newRow("a command") << QStringLiteral("order/*/apply-discount") << false;
    QTest::newRow("an update") << QStringLiteral("order/update") << true;
}

void TestBackofficeApi::duplicateSyncCanBeForced()
{
    QFETCH(QString, faultPath);
    QFETCH(bool, update);
    const QJsonObject order = createOrder(34, 1);
    const int id = order.value(QStringLiteral("id")).toInt();
    QVERIFY(id > 0);
    QVERIFY(sim_.control().injectFault({{QStringLiteral("path"), faultPath},
                                        {QStringLiteral("conflict"), QStringLiteral("DUPLICATE_SYNC")}}) > 0);
    // A copy, so that order keeps the version and the fields it is compared with below. The
    // changed comment is sent only in the update row.
    QJsonObject changed = order;
    changed.insert(QStringLiteral("comment"), QStringLiteral("не дійде"));
    const Reply reply =
        update ? api("POST", QStringLiteral("order/update"), json(changed), "mut-forced-1")
               : api("POST", QStringLiteral("order/%1/apply-discount").arg(id),
                     json({{QStringLiteral("discountMarkupTypeGuid"), discountTypeGuid(QStringLiteral("Знижка 5%"))}}),
                     "mut-forced-1");
    QCOMPARE(reply.status, 409);
    const QJsonObject refusal = reply.object();
    QCOMPARE(refusal.value(QStringLiteral("code")).toString(), QStringLiteral("DUPLICATE_SYNC"));
    QVERIFY(!refusal.value(QStringLiteral("message")).toString().isEmpty());
    QCOMPARE(refusal.value(QStringLiteral("orderId")).toInt(), id);
    QCOMPARE(refusal.value(QStringLiteral("currentVersion")), order.value(QStringLiteral("version")));
    // An update sends the version it is based on, and the refusal repeats it. A command carries no
    // version, so the field is null there.
    QCOMPARE(refusal.value(QStringLiteral("expectedVersion")),
             update ? order.value(QStringLiteral("version")) : QJsonValue(QJsonValue::Null));
    const QJsonObject stored = orderById(id);
    QCOMPARE(stored.value(QStringLiteral("version")), order.value(QStringLiteral("version")));
    QCOMPARE(stored.value(QStringLiteral("syncPending")).toBool(), false);
    // The rule was used up by the one request, so it cannot hit a later test.
    QCOMPARE(sim_.control().get(QStringLiteral("faults")).array().size(), 0);
}

// Undefined and null mean different things: a rule that does not name retryAfter gets the default
// of 30 seconds, while an explicit null leaves the header out. Numbers and texts are passed on as
// given, even when they are not a valid Retry-After.
void TestBackofficeApi::refreshRefusalCarriesTheRetryAfterItWasGiven_data()
{
    QTest::addColumn<QJsonValue>("retryAfter"); // undefined: the rule does not name it
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("not named: 30 seconds") << QJsonValue(QJsonValue::Undefined) << true << QByteArray("30");
    QTest::newRow("a number of seconds") << QJsonValue(12) << true << QByteArray("12");
    QTest::newRow("not a number") << QJsonValue(QStringLiteral("soon")) << true << QByteArray("soon");
    QTest::newRow("a date") << QJsonValue(QStringLiteral("Wed, 21 Oct 2026 07:28:00 GMT")) << true
                            << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT");
    QTest::newRow("missing") << QJsonValue(QJsonValue::Null) << false << QByteArray();
}

void TestBackofficeApi::refreshRefusalCarriesTheRetryAfterItWasGiven()
{
    QFETCH(QJsonValue, retryAfter);
    QFETCH(bool, hasHeader);
    QFETCH(QByteArray, header);
    QJsonObject rule{{QStringLiteral("path"), QStringLiteral("v2/auth/refresh")}, {QStringLiteral("status"), 429}};
    // Null is inserted like any other value; only the undefined row leaves the key out of the
    // rule.
    if (!retryAfter.isUndefined()) rule.insert(QStringLiteral("retryAfter"), retryAfter);
    QVERIFY(sim_.control().injectFault(rule) > 0);
    // The refresh token is made up, and the status comes from the injected rule.
    const Reply reply = SimulatorLauncher::request("POST", sim_.apiUrl() + QStringLiteral("v2/auth/refresh"),
                                                   json({{QStringLiteral("refreshToken"), QStringLiteral("any")}}));
    QCOMPARE(reply.status, 429);
    // Searched by hand, because comparing the value with an empty one would not tell a missing
    // header from an empty one. HTTP header names do not depend on case, so neither does the
    // comparison.
    bool present = false;
    for (const auto& [key, value] : reply.headers)
        present = present || key.compare("retry-after", Qt::CaseInsensitive) == 0;
    QCOMPARE(present, hasHeader);
    QCOMPARE(reply.header("retry-after"), header);
}

void TestBackofficeApi::answerCanBeServedWithoutACharset()
{
    const Reply normal = api("GET", QStringLiteral("tables/getAll"));
    QCOMPARE(normal.header("content-type"), QByteArray("application/json; charset=utf-8"));
    // A rule with only a contentType changes that header and leaves the status and the body as
    // they were. It hits one request, so the third read has the charset again.
    QVERIFY(sim_.control().injectFault({{QStringLiteral("path"), QStringLiteral("tables/getAll")},
                                        {QStringLiteral("contentType"), QStringLiteral("application/json")}}) > 0);
    const Reply bare = api("GET", QStringLiteral("tables/getAll"));
    QCOMPARE(bare.status, 200);
    QCOMPARE(bare.header("content-type"), QByteArray("application/json"));
    // The same UTF-8 bytes: a reader that trusts the missing charset sees the Ukrainian names garbled.
    QCOMPARE(bare.body, normal.body);
    // Makes sure that the body does hold non-ASCII text; with plain ASCII the missing charset
    // would make no difference.
    QVERIFY(bare.body.contains(QStringLiteral("стіл").toUtf8()));
    QCOMPARE(api("GET", QStringLiteral("tables/getAll")).header("content-type"),
             QByteArray("application/json; charset=utf-8"));
}

// Runs the tests under a QCoreApplication, which gives the sockets an event loop without any GUI.
// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestBackofficeApi)
#include "tst_backoffice_api.moc"
