// The administration screens' rules that need no screen: the restriction-list quantity field and
// the answers to refused list changes, the settings' PIN and sign-out interval, what a picked dish
// photo must be before it is sent, and the order in which re-registration ends the enrolment.

#include "core/prefs.h"
#include "support/fake_platform.h"
#include "support/temp_data_dir.h"
#include "support/wait_for.h"
#include "ui/admin/device_reregistration.h"
#include "ui/admin/dish_photo_rules.h"
#include "ui/admin/restriction_list_rules.h"
#include "ui/admin/settings_rules.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

#include <limits>
#include <stdexcept>

using namespace zarn;
namespace rr = zarn::restriction_rules;
namespace sr = zarn::settings_rules;
namespace pr = zarn::dish_photo_rules;

namespace {

// Fields not passed in keep the defaults of WhiteBlackListItem. The quantity may be left out
// because the search test looks only at names and ids.
WhiteBlackListItem entry(qint64 id, const QString& name, const QString& guid, double quantity = 0)
{
    WhiteBlackListItem item;
    item.id = id;
    item.name = name;
    item.guidNomenclature = guid;
    item.quantity = quantity;
    return item;
}

// Encodes a plain one-colour picture in memory. The format is a name Qt's image writer knows, such
// as "PNG" or "JPEG". The buffer writes straight into `bytes` without owning it, so `bytes` is
// declared first and outlives it.
QByteArray encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Asks the reader for the size in the header without decoding the pixels, so it also works on the
// pictures below that only claim to be huge. Bytes that are no readable picture give an invalid
// QSize.
QSize sizeOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

// A phone camera's JPEG: colour (a grey picture would decode at a quarter of the memory), with
// detail in every row so the encoder cannot make it trivially small.
QByteArray cameraJpeg(const QSize& size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        // Rows are reached through scanLine because QImage pads each one to a multiple of 4 bytes:
        // at 3 bytes a pixel, a width of 5 takes 15 bytes but occupies 16.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            // The cast wraps at 256, so red is a repeating ramp that shifts by one pixel on each
            // row.
            row[3 * x] = uchar(x + y);
            row[3 * x + 1] = uchar((x / 16) ^ (y / 16));
            // Blue falls by one every 64 rows and does not wrap at the heights used here: the last
            // row of 8000 gives 200 - 124 = 76. The top rows stay at 200, which
            // phoneCameraPhotoIsScaledDown looks for in the corner.
            row[3 * x + 2] = uchar(200 - y / 64);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The quality affects the file size, and phoneCameraPhotoIsScaledDown needs the result to stay
    // under kMaxFileBytes.
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

// PNG stores its numbers with the highest byte first. The result is meant to be copied out byte by
// byte, not calculated with: 13 is laid out in memory as 00 00 00 0D on any host.
quint32 bigEndian(quint32 value)
{
    return qToBigEndian(value);
}

// The CRC-32 that closes every PNG chunk.
quint32 crc32Of(const QByteArray& bytes)
{
    // The register starts with all bits set and is inverted at the end, as PNG requires. Both are
    // part of the checksum: leave one out and a decoder sees the chunk as corrupt.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Plain char may be signed. Without the cast a byte such as 0x89 would be sign-extended
        // and would flip the upper 24 bits of the register too.
        crc ^= quint8(c);
        // Takes the byte through one bit at a time, lowest bit first, so the register shifts right
        // and the polynomial is in its reflected form.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// Lays out a chunk as length, type, data and checksum. The length counts the data alone while the
// checksum covers type and data, so an empty IEND has length 0 and still takes 12 bytes.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    // This constructor stops at the first zero byte, which is fine for a four-letter type; the
    // data comes as a QByteArray because it may contain zeros.
    QByteArray body(type);
    body.append(data);
    const quint32 length = bigEndian(quint32(data.size()));
    const quint32 crc = bigEndian(crc32Of(body));
    QByteArray out;
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(body);
    out.append(reinterpret_cast<const char*>(&crc), 4);
    return out;
}

// An interlaced PNG that says it is width × height but holds almost nothing: its size is all that
// is read before it is refused. (Interlaced, it can only be decoded whole.)
QByteArray interlacedPngClaiming(quint32 width, quint32 height)
{
    // The header chunk must hold exactly 13 bytes: 4 for the width, 4 for the height and the 5
    // settings appended below.
    QByteArray header;
    const quint32 w = bigEndian(width);
    const quint32 h = bigEndian(height);
    header.append(reinterpret_cast<const char*>(&w), 4);
    header.append(reinterpret_cast<const char*>(&h), 4);
    header.append("\x08\x02\x00\x00\x01", 5); // 8 bits, RGB, deflate, no filter, Adam7
    // The length is given explicitly here and in the other binary literals, because the text alone
    // would be cut at the first zero byte.
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out += pngChunk("IHDR", header);
    out += pngChunk("IDAT", qCompress(QByteArray(64, '\0')).mid(4)); // qCompress puts a length first
    out += pngChunk("IEND", QByteArray());
    return out;
}

// The same for a baseline JPEG: its frame header and a scan of nothing.
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    // Each segment after this marker carries a length that counts itself but not its two marker
    // bytes. The next one says 0x10 = 16 and is therefore 18 bytes long; a changed segment needs
    // its length changed too.
    QByteArray out("\xFF\xD8", 2);
    out.append("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // The frame header is put together from three pieces: 5 + 4 + 10 = 19 bytes, that is the
    // marker and the declared 0x11 = 17.
    out.append("\xFF\xC0\x00\x11\x08", 5);
    // JPEG puts the height before the width, high byte first: 65000 is 0xFDE8 and is written as FD
    // E8. Two bytes are all the format has, so a side cannot exceed 65535.
    out.append(char(height >> 8)).append(char(height & 0xFF));
    out.append(char(width >> 8)).append(char(width & 0xFF));
    out.append("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    out.append("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
    out.append(QByteArray(16, '\0'));
    out.append("\xFF\xD9", 2);
    return out;
}

// The steps of re-registration as the test records them: each one notes its name and is done.
QCoro::Task<> done()
{
    co_return;
}

QCoro::Task<> failed()
{
    throw std::runtime_error("offline");
    // Never reached, but it makes the function a coroutine. The exception is then kept in the task
    // and thrown at whoever awaits it; without this line it would leave the call itself.
    co_return;
}

// Sets the role alone, which is what canManage is tested on; the other fields keep their defaults.
Employee employeeWithRole(const QString& role)
{
    Employee e;
    e.role = role;
    return e;
}

} // namespace

// Qt Test carries column values in QVariant, so the optional types used as columns have to be
// registered. The declarations stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestAdminRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- restriction lists ----

    void quantityIsWrittenWithoutNeedlessDecimals_data()
    {
        // Qt Test calls the function ending in _data first, then runs the test of the same name
        // once per row. Column names and types must match the QFETCH lines there, or the test
        // aborts.
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << QStringLiteral("12");
        QTest::newRow("half") << 12.5 << QStringLiteral("12.5");
        QTest::newRow("three decimals") << 0.125 << QStringLiteral("0.125");
        // The sum is not exactly 0.3 in binary. The text must have enough digits to read back as
        // the same number, so nothing is rounded off for looks.
        QTest::newRow("binary noise") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
        // Twelve digits is the most the field accepts, and such a number must not turn into
        // exponent notation.
        QTest::newRow("twelve digits") << 999999999999.0 << QStringLiteral("999999999999");
    }
    void quantityIsWrittenWithoutNeedlessDecimals()
    {
        QFETCH(double, quantity);
        QFETCH(QString, text);
        QCOMPARE(rr::formatRestrictionQuantity(quantity), text);
    }

    void quantityFieldTakesOnlyWhatAQuantityMayLookLike_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("comma") << QStringLiteral("12,5") << true;
        QTest::newRow("point") << QStringLiteral("12.5") << true;
        // Unfinished input has to pass, otherwise the field could not be cleared and "3.5" could
        // not be typed by way of "3.". Whether the text is good enough to save is checked
        // separately below.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("point alone") << QStringLiteral("3.") << true;
        QTest::newRow("three decimals") << QStringLiteral("1.234") << true;
        QTest::newRow("fourth decimal") << QStringLiteral("1.2345") << false;
        QTest::newRow("twelve digits") << QStringLiteral("123456789012") << true;
        QTest::newRow("thirteenth digit") << QStringLiteral("1234567890123") << false;
        QTest::newRow("minus") << QStringLiteral("-1") << false;
        // A plain conversion to double would read this as 100000, so the characters themselves
        // have to be checked.
        QTest::newRow("letters") << QStringLiteral("1e5") << false;
        QTest::newRow("two separators") << QStringLiteral("1.2.3") << false;
    }
    void quantityFieldTakesOnlyWhatAQuantityMayLookLike()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // The earlier text differs from every row's typed text, so a refused change, which gives
        // back the earlier text, cannot be mistaken for an accepted one.
        const QString before = QStringLiteral("7");
        QCOMPARE(rr::restrictionQuantityInputFormatter(before, typed), accepted ? typed : before);
    }

    void quantityIsValidatedBeforeSaving_data()
    {
        // An empty error means the text is accepted. In the refused rows the parsed value is a
        // filler that is never compared.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("parsed");
        QTest::newRow("comma") << QStringLiteral("12,5") << QString() << 12.5;
        QTest::newRow("blanks around") << QStringLiteral("  3 ") << QString() << 3.0;
        QTest::newRow("point alone") << QStringLiteral("3.") << QString() << 3.0;
        // One step of the third decimal is the least quantity above zero that the field can
        // express.
        QTest::newRow("smallest") << QStringLiteral("0,001") << QString() << 0.001;
        QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("Вкажіть кількість") << 0.0;
        QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("Кількість має бути більшою за 0") << 0.0;
        QTest::newRow("zero decimals") << QStringLiteral("0.000") << QStringLiteral("Кількість має бути більшою за 0")
                                       << 0.0;
        QTest::newRow("fourth decimal") << QStringLiteral("1.2345")
                                        << QStringLiteral("До 12 цифр перед крапкою та до 3 після") << 0.0;
        QTest::newRow("no digit before the point")
            << QStringLiteral(".5") << QStringLiteral("До 12 цифр перед крапкою та до 3 після") << 0.0;
        QTest::newRow("thirteen digits") << QStringLiteral("1234567890123")
                                         << QStringLiteral("До 12 цифр перед крапкою та до 3 після") << 0.0;
    }
    void quantityIsValidatedBeforeSaving()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(double, parsed);
        // No error is turned into an empty string so that one column can describe both outcomes.
        QCOMPARE(rr::validateRestrictionQuantityInput(text).value_or(QString()), error);
        const std::optional<double> number = rr::parseRestrictionQuantityInput(text);
        // The validator and the parser must agree: a number comes back exactly when there is no
        // error. Change the rules of one and the other has to follow.
        QCOMPARE(number.has_value(), error.isEmpty());
        if (number) QCOMPARE(*number, parsed);
    }

    void routeArgumentChoosesTheList_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<bool>("white");
        // The number 1 chooses the white list. The other rows, a missing argument and the word
        // "white" among them, must not, so a wrong route argument does not open the white list by
        // accident.
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("none") << QVariant() << false;
        QTest::newRow("2") << QVariant(2) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("white")) << false;
    }
    void routeArgumentChoosesTheList()
    {
        QFETCH(QVariant, argument);
        QFETCH(bool, white);
        QCOMPARE(rr::listKindForArgument(argument) == NomenclatureRestrictionList::white, white);
    }

    void searchFindsNamesWhateverTheirCase()
    {
        const QList<WhiteBlackListItem> list{entry(1, QStringLiteral("Борщ український"), QStringLiteral("a")),
                                             entry(2, QStringLiteral("Салат Цезар"), QStringLiteral("b")),
                                             entry(3, QStringLiteral("Борщ зелений"), QStringLiteral("c"))};
        // The query is trimmed and compared without regard to case, Cyrillic included, so this
        // finds entries 1 and 3.
        QCOMPARE(rr::filterEntries(list, QStringLiteral("  БОРЩ ")).size(), 2);
        // Matches keep the order of the list: entry 1 comes first, so index 1 holds entry 3.
        QCOMPARE(rr::filterEntries(list, QStringLiteral("борщ")).at(1).id, 3);
        // A query of blanks counts as no query and gives back the whole list, not an empty one.
        QCOMPARE(rr::filterEntries(list, QStringLiteral("   ")), list);
        QVERIFY(rr::filterEntries(list, QStringLiteral("піца")).isEmpty());
    }

    void onlyAnAdministratorManagesTheLists_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("manages");
        QTest::newRow("admin") << QStringLiteral("ADMIN") << false << true;
        // The lock outweighs the role: once the server has answered 403, even an employee whose
        // stored role is ADMIN may not manage the lists.
        QTest::newRow("admin after a 403") << QStringLiteral("ADMIN") << true << false;
        QTest::newRow("manager") << QStringLiteral("MANAGER") << false << false;
        QTest::newRow("waiter") << QStringLiteral("WAITER") << false << false;
        QTest::newRow("nobody signed in") << QString() << false << false;
    }
    void onlyAnAdministratorManagesTheLists()
    {
        QFETCH(QString, role);
        QFETCH(bool, locked);
        QFETCH(bool, manages);
        // An empty role stands for nobody signed in and is passed as no employee at all, not as an
        // employee with an empty role.
        const std::optional<Employee> who = role.isEmpty() ? std::nullopt : std::optional(employeeWithRole(role));
        QCOMPARE(rr::canManage(locked, who), manages);
    }

    void refusedChangesAreExplained_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("locks");
        QTest::addColumn<bool>("refreshes");
        QTest::addColumn<QString>("message");
        // The fixed text wins over the server's own message here, and this is the row that locks
        // management.
        QTest::newRow("403") << 403 << QStringLiteral(R"({"code":"FORBIDDEN","message":"only an administrator"})")
                             << true << false << QStringLiteral("Редагування доступне лише адміністратору");
        // The entry may be gone on the server, so the list is to be read again; management stays
        // open.
        QTest::newRow("404") << 404 << QStringLiteral(R"({"code":"NOT_FOUND"})") << false << true
                             << QStringLiteral("Запис або основний ресторан не знайдено");
        // This row and the next share status 400, so the code in the body decides which text is
        // shown.
        QTest::newRow("malformed") << 400 << QStringLiteral(R"({"code":"MALFORMED_BODY","message":"x"})") << false
                                   << false << QStringLiteral("Некоректні дані форми");
        QTest::newRow("invalid parameter") << 400 << QStringLiteral(R"({"code":"INVALID_PARAMETER"})") << false << false
                                           << QStringLiteral("Список змінився — відкрийте запис повторно");
        // With no fixed text for the status or the code, the server's message is shown as it came.
        // The two rows below have no message to show and fall back to the general text.
        QTest::newRow("server's message") << 500 << QStringLiteral(R"({"code":"X","message":"Облік зайнятий"})")
                                          << false << false << QStringLiteral("Облік зайнятий");
        QTest::newRow("no body") << 502 << QStringLiteral("<html>") << false << false
                                 << QStringLiteral("Не вдалося зберегти зміну");
        QTest::newRow("answered 200") << 200 << QStringLiteral("{}") << false << false
                                      << QStringLiteral("Не вдалося зберегти зміну");
    }
    void refusedChangesAreExplained()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, locks);
        QFETCH(bool, refreshes);
        QFETCH(QString, message);
        const ListMutationReaction reaction = rr::reactionTo(ListMutationException::fromBody(status, body));
        QCOMPARE(reaction.lockManagement, locks);
        QCOMPARE(reaction.refreshList, refreshes);
        QCOMPARE(reaction.message, message);
    }

    void refusedQuantityIsShownUnderTheField()
    {
        // The server names the refused field by a key next to the code. Its explanation is put
        // behind a fixed beginning.
        const auto named = ListMutationException::fromBody(
            400, QStringLiteral(R"({"code":"VALIDATION_ERROR","quantity":"не більше залишку на складі"})"));
        QCOMPARE(rr::quantityFieldError(named).value_or(QString()),
                 QStringLiteral("Некоректна кількість: не більше залишку на складі"));
        // Built by hand to have the field marked as refused with an empty explanation; a general
        // request to check the quantity is then shown.
        ListMutationException unnamed;
        unnamed.statusCode = 400;
        unnamed.fieldErrors.insert(QStringLiteral("quantity"), QString());
        QCOMPARE(rr::quantityFieldError(unnamed).value_or(QString()), QStringLiteral("Перевірте кількість"));
        // The refusal concerns another field, so nothing may appear under the quantity. The
        // duplicate is reported through isDuplicate instead.
        const auto other = ListMutationException::fromBody(
            409, QStringLiteral(R"({"code":"DUPLICATE_ENTRY","guidNomenclature":"Позиція вже у списку"})"));
        QVERIFY(!rr::quantityFieldError(other));
        QVERIFY(other.isDuplicate());
    }

    void acceptedChangeSaysItIsAppliedLater()
    {
        QCOMPARE(rr::acceptedText(QStringLiteral("Позицію додано")),
                 QStringLiteral("Позицію додано. Зміну прийнято, 1С застосує її асинхронно"));
    }

    // ---- settings ----

    void pinIsFourToSixDigits_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("valid");
        QTest::newRow("three") << QStringLiteral("123") << false;
        QTest::newRow("four") << QStringLiteral("1234") << true;
        QTest::newRow("six") << QStringLiteral("123456") << true;
        QTest::newRow("seven") << QStringLiteral("1234567") << false;
        QTest::newRow("letter") << QStringLiteral("12a4") << false;
        QTest::newRow("blank inside") << QStringLiteral("12 34") << false;
        // These are Arabic-Indic digits, which QChar::isDigit accepts. The check has to be limited
        // to 0 to 9.
        QTest::newRow("other script's digits") << QStringLiteral("١٢٣٤") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void pinIsFourToSixDigits()
    {
        QFETCH(QString, pin);
        QFETCH(bool, valid);
        QCOMPARE(sr::isValidSettingsPin(pin), valid);
    }

    void autoLogoutMinutesAreChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("interval");
        QTest::addColumn<QString>("error");
        const QString notWhole = QStringLiteral("Введіть цілу кількість хвилин — не менше 1");
        // Minutes are stored as milliseconds: 5 × 60000 = 300000.
        QTest::newRow("five") << QStringLiteral("5") << std::optional<qint64>(300000) << QString();
        QTest::newRow("blanks around") << QStringLiteral(" 7 ") << std::optional<qint64>(420000) << QString();
        // -1 is a valid result that means "off". It must not be confused with an empty optional,
        // which means the text was refused.
        QTest::newRow("empty switches off") << QString() << std::optional<qint64>(-1) << QString();
        QTest::newRow("zero") << QStringLiteral("0") << std::optional<qint64>() << notWhole;
        QTest::newRow("negative") << QStringLiteral("-3") << std::optional<qint64>() << notWhole;
        QTest::newRow("fraction") << QStringLiteral("2.5") << std::optional<qint64>() << notWhole;
        QTest::newRow("letters") << QStringLiteral("п'ять") << std::optional<qint64>() << notWhole;
        // The last whole minute that fits a signed 64-bit count of milliseconds: the product is
        // 9223372036854720000, which is 55807 below the limit, less than another minute.
        QTest::newRow("largest") << QStringLiteral("153722867280912")
                                 << std::optional<qint64>(153722867280912LL * 60000) << QString();
        QTest::newRow("one more") << QStringLiteral("153722867280913") << std::optional<qint64>()
                                  << QStringLiteral("Занадто велике значення");
        // The text does not even fit 64 bits as minutes, yet it is a whole number and must be
        // called too large, not malformed.
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999999") << std::optional<qint64>()
                                        << QStringLiteral("Занадто велике значення");
    }
    void autoLogoutMinutesAreChecked()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, interval);
        QFETCH(QString, error);
        const AutoLogoutValidation result = sr::validateAutoLogoutMinutes(text);
        QCOMPARE(result.intervalMillis, interval);
        QCOMPARE(result.error, error);
    }

    void storedIntervalIsShownInWholeMinutes_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("shown");
        // Whole division drops the rest: 90000 / 60000 gives 1.
        QTest::newRow("one and a half minutes") << qint64(90000) << QStringLiteral("1");
        QTest::newRow("five minutes") << qint64(300000) << QStringLiteral("5");
        QTest::newRow("off") << qint64(-1) << QString();
        // Less than a minute would come out as 0, which validateAutoLogoutMinutes refuses, so the
        // field stays empty, just as when the sign-out is off.
        QTest::newRow("half a minute") << qint64(30000) << QString();
    }
    void storedIntervalIsShownInWholeMinutes()
    {
        QFETCH(qint64, stored);
        QFETCH(QString, shown);
        QCOMPARE(sr::autoLogoutFieldText(stored), shown);
    }

    void biometricsNeedSomethingEnrolled()
    {
        using platform::BiometricKind;
        // Either of the two flags is enough, but the list of kinds must not be empty; a listed
        // kind does not help when both flags are false.
        QVERIFY(sr::biometricsAvailable(true, false, {BiometricKind::Face}));
        QVERIFY(sr::biometricsAvailable(false, true, {BiometricKind::Fingerprint}));
        QVERIFY(!sr::biometricsAvailable(true, true, {}));
        QVERIFY(!sr::biometricsAvailable(false, false, {BiometricKind::Fingerprint}));
        QCOMPARE(sr::biometricKindsText({BiometricKind::Fingerprint, BiometricKind::Face}),
                 QStringLiteral("[fingerprint, face]"));
    }

    // ---- re-registration ----

    void reregistrationStopsTheLiveChannelFirstAndClearsPreferencesLast()
    {
        QStringList ran;
        // The steps are filled in a different order from the one expected below, so the recorded
        // order can only come from performDeviceReregistration. The lambdas hold references to
        // `ran`, which is fine because waitFor returns after the last step.
        DeviceReregistrationSteps steps;
        steps.clearPreferences = [&ran]() {
            ran << QStringLiteral("prefs");
            return done();
        };
        steps.discardOrderSession = [&ran]() {
            ran << QStringLiteral("session");
            return done();
        };
        steps.signOut = [&ran]() {
            ran << QStringLiteral("logout");
            return done();
        };
        // This step and the next are plain calls with no task to await.
        steps.resetReferenceRepository = [&ran]() { ran << QStringLiteral("references"); };
        steps.stopLiveChannel = [&ran]() { ran << QStringLiteral("live"); };
        test::waitFor(performDeviceReregistration(steps));
        QCOMPARE(ran, (QStringList{QStringLiteral("live"), QStringLiteral("references"), QStringLiteral("session"),
                                   QStringLiteral("logout"), QStringLiteral("prefs")}));
    }

    void failedSignOutLeavesThePreferencesAlone()
    {
        bool cleared = false;
        DeviceReregistrationSteps steps;
        steps.clearPreferences = [&cleared]() {
            cleared = true;
            return done();
        };
        // The failure sits in the returned task and comes out when the step is awaited. waitFor
        // passes it on to the check below.
        steps.signOut = []() { return failed(); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::waitFor(performDeviceReregistration(steps)));
        // Clearing comes after the sign-out, so a failed sign-out must end the sequence before the
        // device loses its registration.
        QVERIFY(!cleared);
    }

    void clearingTheRegistrationKeepsOnlyTheAppearance()
    {
        test::TempDataDir dir;
        test::installFakePlatform();
        // Prefs is shared by the whole process, so it is reset before the test and again at its
        // end. The platform has to be installed before init, and init awaited before the first
        // save, the order order_draft_helper.cpp keeps as well.
        Prefs::resetForTest();
        test::waitFor(Prefs::init());
        Prefs::saveString(PrefKeys::baseUrl, QStringLiteral("http://10.0.0.5:8080"));
        Prefs::saveString(PrefKeys::apiKey, QStringLiteral("device-key"));
        // The employee and the interval saved below must disappear altogether, while the address
        // and the key stay as empty entries.
        Prefs::saveString(PrefKeys::employee, QStringLiteral("{}"));
        Prefs::saveInt(PrefKeys::logoutIntervalMillis, 300000);
        AppThemeSettings appearance;
        appearance.mode = AppThemeMode::dark;
        appearance.accent = AppAccentColor::teal;
        test::waitFor(clearDeviceRegistrationPrefsPreservingAppearance(appearance));
        QStringList keys = Prefs::keys();
        keys.sort();
        QStringList expected{PrefKeys::baseUrl,  PrefKeys::apiKey,   PrefKeys::token, PrefKeys::refreshTokenFallback,
                             PrefKeys::appTheme, PrefKeys::appAccent};
        // Both lists are sorted because the order of the keys does not matter; the comparison
        // still catches a missing key as well as a surplus one.
        expected.sort();
        QCOMPARE(keys, expected);
        for (const QString& key :
             {PrefKeys::baseUrl, PrefKeys::apiKey, PrefKeys::token, PrefKeys::refreshTokenFallback})
            QCOMPARE(Prefs::getString(key, QStringLiteral("absent")), QString());
        QCOMPARE(Prefs::getString(PrefKeys::appTheme), AppThemeModes::storageName(AppThemeMode::dark));
        QCOMPARE(Prefs::getString(PrefKeys::appAccent), AppAccentColors::storageName(AppAccentColor::teal));
        Prefs::resetForTest();
    }

    // ---- dish photos ----

    void photoKindIsToldByItsBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The kind travels as an int so that the enum needs no registration as a metatype.
        QTest::addColumn<int>("kind");
        QTest::newRow("png") << encoded({4, 3}, "PNG") << int(PhotoImageKind::png);
        QTest::newRow("jpeg") << encoded({4, 3}, "JPEG") << int(PhotoImageKind::jpeg);
        // Starts with the letters PNG, but the real signature has the byte 0x89 before them.
        QTest::newRow("text") << QByteArray("PNG photo of a borscht\n") << int(PhotoImageKind::none);
        // Six of the signature's eight bytes must not be enough.
        QTest::newRow("png signature cut short") << QByteArray("\x89PNG\r\n", 6) << int(PhotoImageKind::none);
        QTest::newRow("jpeg marker alone") << QByteArray("\xFF\xD8", 2) << int(PhotoImageKind::none);
        QTest::newRow("gif") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << int(PhotoImageKind::none);
        QTest::newRow("empty") << QByteArray() << int(PhotoImageKind::none);
    }
    void photoKindIsToldByItsBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QCOMPARE(int(pr::sniffImageKind(bytes)), kind);
    }

    void textFileNamedLikeAPictureIsRefused()
    {
        // The contents decide, not the extension; the name is used in the message to the user.
        const PreparedPhoto prepared =
            pr::preparePickedPhoto(QByteArray("just some notes\n"), QStringLiteral("borscht.png"));
        QVERIFY(prepared.bytes.isEmpty());
        QCOMPARE(prepared.refusal, QStringLiteral("«borscht.png» — не фото PNG або JPEG. Оберіть інший файл."));
    }

    void largePictureIsScaledDownInItsOwnFormat_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("kind");
        QTest::newRow("png") << QByteArray("PNG") << int(PhotoImageKind::png);
        QTest::newRow("jpeg") << QByteArray("JPEG") << int(PhotoImageKind::jpeg);
    }
    void largePictureIsScaledDownInItsOwnFormat()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, kind);
        const PreparedPhoto big =
            pr::preparePickedPhoto(encoded({3200, 1200}, format.constData()), QStringLiteral("a"));
        QVERIFY(big.refusal.isEmpty());
        QCOMPARE(int(pr::sniffImageKind(big.bytes)), kind);
        // The longer side is brought to 1600 and the other follows: 3200 × 1200 halves to 1600 ×
        // 600.
        QCOMPARE(sizeOf(big.bytes), QSize(1600, 600));
        const QByteArray small = encoded({800, 600}, format.constData());
        // A picture already within the limit goes out byte for byte; encoding it again would cost
        // a JPEG quality for nothing.
        QCOMPARE(pr::preparePickedPhoto(small, QStringLiteral("b")).bytes, small);
    }

    // A whole 48 MP picture would need 192 MB decoded, past what the image decoder allows; the
    // picture is decoded straight at the size it is sent with.
    void phoneCameraPhotoIsScaledDown_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("sent");
        // Both sides are divided by 5. The portrait row shows that the limit applies to the longer
        // side, whichever it is.
        QTest::newRow("48 MP landscape") << QSize(8000, 6000) << QSize(1600, 1200);
        QTest::newRow("48 MP portrait") << QSize(6000, 8000) << QSize(1200, 1600);
    }
    void phoneCameraPhotoIsScaledDown()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, sent);
        const QByteArray camera = cameraJpeg(size);
        // Guards the test itself: a file over the byte limit would be refused for that reason and
        // the scaling would not be tested.
        QVERIFY(camera.size() < pr::kMaxFileBytes);
        const PreparedPhoto prepared = pr::preparePickedPhoto(camera, QStringLiteral("IMG_20260504_121500.jpg"));
        // Comparing with an empty string, instead of checking isEmpty, prints the refusal text
        // when the test fails.
        QCOMPARE(prepared.refusal, QString());
        QCOMPARE(int(pr::sniffImageKind(prepared.bytes)), int(PhotoImageKind::jpeg));
        QCOMPARE(sizeOf(prepared.bytes), sent);
        // What is shown and sent is the picture, not a grey field: a corner keeps its colour.
        const QImage shown = QImage::fromData(prepared.bytes);
        QVERIFY(!shown.isNull());
        // Pixel (2, 2) comes from about the tenth row of the original, where blue is 200. The
        // margin of 24 allows for JPEG loss and still rejects mid-grey, which is 72 away.
        QVERIFY(qAbs(qBlue(shown.pixel(2, 2)) - 200) < 24);
    }

    // What cannot be opened even at a reduced size is refused for its size, not called damaged.
    void pictureTooLargeToOpenIsRefusedForItsSize_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QSize>("size");
        // At 4 bytes a pixel this needs 400 MB decoded, and interlacing rules out decoding it at a
        // reduced size.
        QTest::newRow("interlaced png of 100 MP") << interlacedPngClaiming(10000, 10000) << QSize(10000, 10000);
        // Even at an eighth of each side, 8125 × 8125 is 66 MP, more than the 48 MP that already
        // do not fit.
        QTest::newRow("jpeg of 4 GP") << jpegClaiming(65000, 65000) << QSize(65000, 65000);
    }
    void pictureTooLargeToOpenIsRefusedForItsSize()
    {
        QFETCH(QByteArray, head);
        QFETCH(QSize, size);
        // Makes sure the header is really read as the claimed size; otherwise the refusal might be
        // for a damaged file.
        QCOMPARE(sizeOf(head), size);
        // So few bytes cannot reach the file size limit, so the pixel count is what is left to
        // refuse.
        QVERIFY(head.size() < 200);
        const PreparedPhoto prepared = pr::preparePickedPhoto(head, QStringLiteral("huge"));
        QVERIFY(prepared.bytes.isEmpty());
        QCOMPARE(prepared.refusal, pr::tooManyPixelsMessage(size));
        // The two limits have separate messages, and the user must be told about the dimensions,
        // not the file size.
        QVERIFY(prepared.refusal != pr::tooLargeMessage());
    }
};

// Creates the application object and runs the private slots as tests. The .moc is included below
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestAdminRules)
#include "tst_admin_rules.moc"
