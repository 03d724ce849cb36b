/*
 * Checks a STOMP frame encoder and its incremental decoder against hand-written wire bytes. Small
 * builders turn literals into frames and byte strings, and table-driven tests pass those through
 * feed(), which takes chunks cut at arbitrary points and returns the frames completed so far.
 * Other tests cover malformed input, which must raise StompProtocolError, and frames that encode()
 * must refuse. A round trip then ties both directions together. Each test function or table row
 * uses its own decoder, because a decoder keeps unfinished input between calls.
 */
#include "network/stomp_frame.h"

#include <QTest>

using namespace zarn;

namespace zarn {
// Readable failure output for QCOMPARE on frames.
char* toString(const StompFrame& frame)
{
    // QCOMPARE finds this overload by argument-dependent lookup, so it has to sit in the namespace
    // of StompFrame.
    QString text = frame.command;
    for (const auto& [name, value] : frame.headers) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside a header name is
        // not taken for a placeholder.
        text += QStringLiteral(" [%1=%2]").arg(name, value);
    }
    // Percent-encoding keeps control bytes visible and stops a NUL from cutting the C string
    // short: the bytes a, NUL, b print as "a%00b".
    text += QStringLiteral(" body=") + QString::fromLatin1(frame.body.toPercentEncoding());
    // Qt Test releases the returned text with delete[], which matches the allocation made by
    // qstrdup().
    return qstrdup(text.toUtf8().constData());
}
} // namespace zarn

namespace {

QByteArray bytes(const char* text, qsizetype size)
{
    // The explicit size lets a body hold NUL; it must equal the real byte count, as in
    // bytes("ab\0cd", 5).
    return QByteArray(text, size);
}

// A literal that may contain NUL: the size comes from the array, minus the terminator.
template <qsizetype N> QByteArray raw(const char (&text)[N])
{
    // Only the implicit terminator is dropped, so a "\0" written in the literal stays: raw("\0")
    // has N = 2 and yields one NUL byte.
    return QByteArray(text, N - 1);
}

// A plain literal passed as body is converted up to its first NUL, so bodies that contain NUL must
// be built with bytes().
StompFrame frame(const char* command, StompHeaders headers, QByteArray body = {})
{
    return StompFrame(QString::fromLatin1(command), std::move(headers), std::move(body));
}

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QList<StompFrame> feedAll(StompFrameDecoder& decoder, const QList<QByteArray>& chunks)
{
    QList<StompFrame> frames;
    // One decoder sees the chunks in order, so a frame begun in one chunk can be completed by a
    // later one.
    for (const QByteArray& chunk : chunks)
        frames += decoder.feed(chunk);
    return frames;
}

const StompFrame kOrderMessage = frame(
    "MESSAGE", {{s("destination"), s("/topic/orders")}, {s("subscription"), s("sub-0")}, {s("message-id"), s("m-1")}},
    "{\"type\":\"UPDATED\",\"id\":42}");
// The final NUL is added as a separate QByteArray because converting a literal would stop at it.
const QByteArray kOrderMessageWire =
    "MESSAGE\ndestination:/topic/orders\nsubscription:sub-0\nmessage-id:m-1\n\n{\"type\":\"UPDATED\",\"id\":42}" +
    QByteArray(1, '\0');

} // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data runs first and fills a
// table, and the slot of the same name without the suffix is then called once per row.
class TestStompFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<StompFrame>>("expected");

        QTest::newRow("one frame in one message")
            << QList<QByteArray>{kOrderMessageWire} << QList<StompFrame>{kOrderMessage};
        // The cuts fall after 3, 23 and 63 bytes: inside "MESSAGE", after "destination:/to", and
        // between "message-id" and its colon.
        QTest::newRow("split inside command, header and body")
            << QList<QByteArray>{kOrderMessageWire.left(3), kOrderMessageWire.mid(3, 20), kOrderMessageWire.mid(23, 40),
                                 kOrderMessageWire.mid(63)}
            << QList<StompFrame>{kOrderMessage};
        QTest::newRow("split right before the NUL")
            << QList<QByteArray>{kOrderMessageWire.chopped(1), raw("\0")} << QList<StompFrame>{kOrderMessage};
        QTest::newRow("two frames coalesced in one message")
            << QList<QByteArray>{kOrderMessageWire + raw("RECEIPT\nreceipt-id:r-1\n\n\0")}
            << QList<StompFrame>{kOrderMessage, frame("RECEIPT", {{s("receipt-id"), s("r-1")}})};
        QTest::newRow("heart-beats before, between and after frames")
            << QList<QByteArray>{raw("\n"), raw("\r\n\n") + kOrderMessageWire + raw("\n\r\n"),
                                 raw("RECEIPT\nreceipt-id:r-2\n\n\0\n")}
            << QList<StompFrame>{kOrderMessage, frame("RECEIPT", {{s("receipt-id"), s("r-2")}})};
        // A lone CR at the end of a chunk cannot be judged yet; the decoder has to wait for the
        // next byte. Followed by LF it is a heart-beat, while "\rMESSAGE" is an error in the
        // malformed table.
        QTest::newRow("heart-beat CR and LF in separate messages")
            << QList<QByteArray>{raw("\r"), raw("\n") + kOrderMessageWire} << QList<StompFrame>{kOrderMessage};
        QTest::newRow("heart-beats only")
            << QList<QByteArray>{raw("\n"), raw("\r\n"), raw("\n\n")} << QList<StompFrame>{};
        QTest::newRow("CRLF line endings")
            << QList<QByteArray>{raw("MESSAGE\r\ndestination:/topic/menu\r\nsubscription:sub-1\r\n\r\nx\0")}
            << QList<StompFrame>{
                   frame("MESSAGE", {{s("destination"), s("/topic/menu")}, {s("subscription"), s("sub-1")}}, "x")};
        // On the wire the second header is x\\y\c:line\nbreak\r with literal backslashes. The line
        // is split at its bare colon before unescaping, so the \c in the name becomes a colon
        // without ending the name.
        QTest::newRow("escaped header names and values")
            << QList<QByteArray>{raw("MESSAGE\ndestination:/a\\cb\nx\\\\y\\c:line\\nbreak\\r\n\n\0")}
            << QList<StompFrame>{frame("MESSAGE", {{s("destination"), s("/a:b")}, {s("x\\y:"), s("line\nbreak\r")}})};
        // The sequence \t would be an undefined escape in a MESSAGE, yet here it is kept. Only the
        // first colon separates, so "session:x:y" gives the value "x:y".
        QTest::newRow("CONNECTED keeps backslashes as they are")
            << QList<QByteArray>{raw("CONNECTED\nversion:1.2\nserver:a\\cb\\t\nsession:x:y\n\n\0")}
            << QList<StompFrame>{frame(
                   "CONNECTED", {{s("version"), s("1.2")}, {s("server"), s("a\\cb\\t")}, {s("session"), s("x:y")}})};
        // The NUL at body index 2 lies within the five declared bytes and is data; the NUL at
        // index 5 ends the frame.
        QTest::newRow("content-length body containing NUL")
            << QList<QByteArray>{raw("MESSAGE\ncontent-length:5\n\nab\0cd\0")}
            << QList<StompFrame>{frame("MESSAGE", {{s("content-length"), s("5")}}, bytes("ab\0cd", 5))};
        QTest::newRow("content-length body split around its NUL")
            << QList<QByteArray>{raw("MESSAGE\ncontent-length:5\n\nab"), raw("\0"), raw("cd"), raw("\0")}
            << QList<StompFrame>{frame("MESSAGE", {{s("content-length"), s("5")}}, bytes("ab\0cd", 5))};
        QTest::newRow("content-length zero")
            << QList<QByteArray>{raw("RECEIPT\nreceipt-id:7\ncontent-length:0\n\n\0")}
            << QList<StompFrame>{frame("RECEIPT", {{s("receipt-id"), s("7")}, {s("content-length"), s("0")}})};
        QTest::newRow("repeated headers are all kept in order")
            << QList<QByteArray>{raw("MESSAGE\nfoo:first\nfoo:second\n\n\0")}
            << QList<StompFrame>{frame("MESSAGE", {{s("foo"), s("first")}, {s("foo"), s("second")}})};
        // A null QString equals an empty one, so QString() matches the value of "foo:".
        QTest::newRow("empty header value and UTF-8 text")
            << QList<QByteArray>{QByteArray("MESSAGE\nfoo:\nдім:стіл 5\n\nБорщ") + raw("\0")}
            << QList<StompFrame>{
                   frame("MESSAGE", {{s("foo"), QString()}, {s("дім"), s("стіл 5")}}, QByteArray("Борщ"))};
        QTest::newRow("incomplete frame yields nothing")
            << QList<QByteArray>{kOrderMessageWire.chopped(1)} << QList<StompFrame>{};
    }

    void decode()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<StompFrame>, expected);
        StompFrameDecoder decoder;
        const QList<StompFrame> frames = feedAll(decoder, chunks);
        // QCOMPARE returns from the test on failure, so the loop below cannot index past the end
        // of expected.
        QCOMPARE(frames.size(), expected.size());
        for (qsizetype i = 0; i < frames.size(); ++i)
            QCOMPARE(frames.at(i), expected.at(i));
    }

    void decodeIsIndependentOfWhereTheStreamIsCut()
    {
        // Every cut point of a stream that mixes heart-beats, a NUL-terminated frame and a
        // content-length frame whose body holds NUL must give the same frames.
        const QByteArray stream = raw("\r\n") + kOrderMessageWire + raw("\n") +
                                  raw("MESSAGE\nsubscription:sub-3\ncontent-length:3\n\n\0\0\0\0\r\n");
        // Of the four NULs that close the second frame, three are its declared body and the fourth
        // is the terminator.
        const QList<StompFrame> expected = {
            kOrderMessage,
            frame("MESSAGE", {{s("subscription"), s("sub-3")}, {s("content-length"), s("3")}}, bytes("\0\0\0", 3))};
        // Starting at 1 and stopping before size() keeps both pieces non-empty. The last cut
        // separates the trailing CR from its LF.
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            StompFrameDecoder decoder;
            const QList<StompFrame> frames = feedAll(decoder, {stream.left(cut), stream.mid(cut)});
            QVERIFY2(frames == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
            // The stream ends on a complete heart-beat, so nothing may be left waiting in the
            // decoder.
            QVERIFY(!decoder.hasPartialFrame());
        }
        // Single bytes put a chunk border at every position at once, which a single cut cannot do.
        StompFrameDecoder byteByByte;
        QList<StompFrame> frames;
        for (const char c : stream)
            frames += byteByByte.feed(QByteArray(1, c));
        QCOMPARE(frames, expected);
    }

    void repeatedHeaderFirstOneWins()
    {
        StompFrameDecoder decoder;
        const QList<StompFrame> frames =
            decoder.feed(raw("MESSAGE\nsubscription:sub-1\nsubscription:sub-2\ncontent-length:2\ncontent-length:9\n\n"
                             "ok\0"));
        // If the 9 were used, the decoder would still be waiting for body bytes and return no
        // frame; this check then stops the test before first() is called on an empty list.
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first().header(s("subscription")), s("sub-1"));
        // The first content-length decides where the body ends.
        QCOMPARE(frames.first().body, QByteArray("ok"));
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<qsizetype>("maxFrameSize");

        // The default limit keeps size out of play, so these rows fail for their syntax. The
        // variable and the qsizetype(64) casts match the column type, which Qt Test checks for
        // each value.
        const qsizetype big = StompFrameDecoder::kDefaultMaxFrameSize;
        QTest::newRow("undefined escape") << raw("MESSAGE\ndestination:/a\\tb\n\n\0") << big;
        QTest::newRow("backslash at end of value") << raw("MESSAGE\ndestination:/a\\\n\n\0") << big;
        QTest::newRow("undefined escape in a name") << raw("MESSAGE\nde\\st:/a\n\n\0") << big;
        QTest::newRow("unknown command") << raw("HELLO\n\n\0") << big;
        QTest::newRow("lower-case command") << raw("message\n\n\0") << big;
        QTest::newRow("header line without colon") << raw("MESSAGE\ndestination\n\n\0") << big;
        QTest::newRow("content-length not a number") << raw("MESSAGE\ncontent-length:abc\n\nabc\0") << big;
        QTest::newRow("negative content-length") << raw("MESSAGE\ncontent-length:-1\n\nabc\0") << big;
        // After the two declared bytes "ab" the decoder expects NUL but finds "c".
        QTest::newRow("body longer than content-length") << raw("MESSAGE\ncontent-length:2\n\nabc\0") << big;
        QTest::newRow("NUL before the end of the headers") << raw("MESSAGE\ndestination:/a\0") << big;
        QTest::newRow("CR without LF between frames") << raw("\rMESSAGE\n\n\0") << big;
        // No body byte is sent, so the error has to come from the declared 100 against the limit
        // of 64, before any body is buffered.
        QTest::newRow("content-length above the limit") << raw("MESSAGE\ncontent-length:100\n\n") << qsizetype(64);
        // These 109 bytes contain no terminating NUL. Without a limit on unfinished input the
        // decoder would just wait for more and raise nothing.
        QTest::newRow("unterminated body above the limit")
            << (raw("MESSAGE\n\n") + QByteArray(100, 'x')) << qsizetype(64);
        QTest::newRow("unterminated headers above the limit")
            << (raw("MESSAGE\nx:") + QByteArray(100, 'x')) << qsizetype(64);
    }

    void malformed()
    {
        QFETCH(QByteArray, wire);
        QFETCH(qsizetype, maxFrameSize);
        StompFrameDecoder decoder(maxFrameSize);
        QVERIFY_THROWS_EXCEPTION(StompProtocolError, decoder.feed(wire));
    }

    void protocolErrorIsAZarnErrorWithAClearText()
    {
        StompFrameDecoder decoder;
        try {
            decoder.feed(raw("MESSAGE\ndestination:/a\\qb\n\n\0"));
            QFAIL("no error for an undefined escape");
        } catch (const ZarnError& e) {
            // The text must name the offending sequence, here a backslash followed by q. Catching
            // ZarnError shows that handlers of the general type receive protocol errors too.
            QVERIFY2(e.toString().contains(s("\\q")), qPrintable(e.toString()));
        }
    }

    void framesBeforeAMalformedOneAreDelivered()
    {
        StompFrameDecoder decoder;
        // append() only supplies bytes and next() hands out one frame per call, so the good frame
        // is returned before the bad one throws. A single feed() that throws could not return its
        // list.
        decoder.append(kOrderMessageWire + raw("MESSAGE\nbad\\x:1\n\n\0"));
        const std::optional<StompFrame> first = decoder.next();
        QVERIFY(first.has_value());
        QCOMPARE(*first, kOrderMessage);
        QVERIFY_THROWS_EXCEPTION(StompProtocolError, decoder.next());

        // After reset() the same decoder must accept a new stream, with nothing left over from the
        // rejected frame.
        decoder.reset();
        QCOMPARE(decoder.feed(kOrderMessageWire), QList<StompFrame>{kOrderMessage});
    }

    void encode_data()
    {
        QTest::addColumn<StompFrame>("input");
        QTest::addColumn<QByteArray>("wire");

        QTest::newRow("subscribe without body")
            << frame("SUBSCRIBE", {{s("id"), s("sub-0")}, {s("destination"), s("/topic/orders")}})
            << raw("SUBSCRIBE\nid:sub-0\ndestination:/topic/orders\n\n\0");
        // The computed content-length goes after the caller's headers; the SUBSCRIBE row above has
        // no body and gets none.
        QTest::newRow("body gets content-length") << frame("SEND", {{s("destination"), s("/q")}}, "hello")
                                                  << raw("SEND\ndestination:/q\ncontent-length:5\n\nhello\0");
        QTest::newRow("body with NUL") << frame("SEND", {{s("destination"), s("/q")}}, bytes("a\0b", 3))
                                       << raw("SEND\ndestination:/q\ncontent-length:3\n\na\0b\0");
        // The caller's 99 is dropped, not corrected in place: the real length, 3, appears after
        // destination although the input listed content-length first.
        QTest::newRow("caller content-length replaced by the real one")
            << frame("SEND", {{s("content-length"), s("99")}, {s("destination"), s("/q")}}, "abc")
            << raw("SEND\ndestination:/q\ncontent-length:3\n\nabc\0");
        QTest::newRow("names and values escaped")
            << frame("SEND", {{s("a:b"), s("x\ny\\z\r")}}) << raw("SEND\na\\cb:x\\ny\\\\z\\r\n\n\0");
        // CONNECT headers are not escaped, so the colon and the backslash in the value go out
        // unchanged.
        QTest::newRow("CONNECT written as is")
            << frame("CONNECT", {{s("accept-version"), s("1.2")}, {s("Authorization"), s("Bearer a:b\\c")}})
            << raw("CONNECT\naccept-version:1.2\nAuthorization:Bearer a:b\\c\n\n\0");
        QTest::newRow("UTF-8 header") << frame("SEND", {{s("стіл"), s("5")}})
                                      << QByteArray("SEND\nстіл:5\n\n") + raw("\0");
    }

    void encode()
    {
        QFETCH(StompFrame, input);
        QFETCH(QByteArray, wire);
        QCOMPARE(input.encode(), wire);
    }

    void encodeRefuses_data()
    {
        QTest::addColumn<StompFrame>("input");

        // With no escaping in CONNECT, the line break would go out raw and "login:admin" would be
        // read as a header of its own.
        QTest::newRow("line break in a CONNECT value")
            << frame("CONNECT", {{s("Authorization"), s("Bearer secret-token\nlogin:admin")}});
        QTest::newRow("carriage return in a CONNECT value")
            << frame("CONNECT", {{s("Authorization"), s("Bearer secret-token\r")}});
        // Written raw, "x:y" would be split at its first colon and come back as a header named
        // "x".
        QTest::newRow("colon in a CONNECT name") << frame("CONNECT", {{s("x:y"), s("secret-token")}});
        // The escapes used here cover backslash, colon, CR and LF but not NUL, so this is refused
        // even in SEND. The QChar is joined on because s() stops at a NUL.
        QTest::newRow("NUL in a value") << frame("SEND", {{s("destination"), QString(QChar(0)) + s("secret-token")}});
        QTest::newRow("unknown command") << frame("PUBLISH", {});
        QTest::newRow("body on a frame that has none") << frame("SUBSCRIBE", {{s("id"), s("sub-0")}}, "x");
    }

    void encodeRefuses()
    {
        QFETCH(StompFrame, input);
        // A try block is used instead of the throw-checking macro because the text of the
        // exception has to be examined.
        try {
            input.encode();
            QFAIL("encoded a frame that cannot be written");
        } catch (const StompProtocolError& e) {
            // The refused value may be a credential: the message must not repeat it.
            QVERIFY2(!e.toString().contains(s("secret-token")), qPrintable(e.toString()));
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<StompFrame>("input");

        QTest::newRow("escapes everywhere")
            << frame("MESSAGE", {{s("a:b\\c"), s("1:2\n3\r4\\5")}, {s("destination"), s("/topic/x")}}, "{}");
        // NUL, LF, CR, NUL and backslash must survive unescaped: only headers use escapes, and
        // content-length carries the body past its NULs.
        QTest::newRow("binary body") << frame("SEND", {{s("destination"), s("/q")}}, bytes("\0\n\r\0\\", 5));
        QTest::newRow("no headers, no body") << frame("DISCONNECT", {});
        QTest::newRow("CONNECT with colon in value")
            << frame("CONNECT", {{s("host"), s("127.0.0.1")}, {s("Authorization"), s("Bearer x:y")}});
    }

    void roundTrip()
    {
        QFETCH(StompFrame, input);
        StompFrameDecoder decoder;
        const QList<StompFrame> frames = decoder.feed(input.encode());
        QCOMPARE(frames.size(), 1);
        StompFrame decoded = frames.first();
        // encode() adds a content-length that the input lacks, so it is checked and then removed
        // before comparing; a body of "{}" gives "2". With an empty body nothing is removed, so an
        // unexpected content-length would fail the comparison.
        if (!input.body.isEmpty()) {
            QCOMPARE(decoded.header(s("content-length")), QString::number(input.body.size()));
            decoded.headers.removeIf([](const auto& h) { return h.first == QStringLiteral("content-length"); });
        }
        QCOMPARE(decoded, input);
    }
};

// Supplies a main() that runs the tests under QCoreApplication, without a GUI. The moc output is
// included below because the Q_OBJECT class is defined in this .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestStompFrame)
#include "tst_stomp_frame.moc"
