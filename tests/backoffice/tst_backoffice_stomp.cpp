/*
 * Table-driven checks of stomp::parseFrame and stomp::serialize. Rows from parse_data() feed
 * parse(), which hands the parser a mutable buffer and compares the status, the frame and the
 * bytes left over. Another case delivers one frame byte by byte through a single buffer, and the
 * last goes the other way, from a StompFrame to bytes. The cases share no state, so they can run
 * in any order.
 */
#include "sim_stomp.h"

#include <QTest>

using namespace zarn::sim;

namespace {
// Built by count, because a C string literal holding a NUL would be cut at its first byte and give
// an empty array.
QByteArray nul()
{
    return QByteArray(1, '\0');
}
} // namespace

// The simulator's reading of client frames: whatever a STOMP client may send, split or joined.
class TestBackofficeStomp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("headerValue"); // of "destination" or "Authorization"
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("rest");
        const int frame = static_cast<int>(stomp::ParseStatus::Frame);
        const int incomplete = static_cast<int>(stomp::ParseStatus::Incomplete);
        const int error = static_cast<int>(stomp::ParseStatus::Error);
        QTest::newRow("subscribe") << QByteArray("SUBSCRIBE\nid:1\ndestination:/topic/orders\n\n") + nul() << frame
                                   << QByteArray("SUBSCRIBE") << QByteArray("/topic/orders") << QByteArray()
                                   << QByteArray();
        // Line ends before the command are consumed with the frame, so none of them stay in the
        // rest.
        QTest::newRow("heart-beats before a frame")
            << QByteArray("\n\r\n\nSEND\ndestination:/a\n\nhi") + nul() << frame << QByteArray("SEND")
            << QByteArray("/a") << QByteArray("hi") << QByteArray();
        QTest::newRow("CRLF lines") << QByteArray("SEND\r\ndestination:/b\r\n\r\nx") + nul() << frame
                                    << QByteArray("SEND") << QByteArray("/b") << QByteArray("x") << QByteArray();
        // The body is a, NUL, b: three bytes, as declared. Without the length the first NUL would
        // end it after a.
        QTest::newRow("content-length keeps a NUL in the body")
            << QByteArray("SEND\ndestination:/c\ncontent-length:3\n\na") + nul() + QByteArray("b") + nul() << frame
            << QByteArray("SEND") << QByteArray("/c") << QByteArray("a") + nul() + QByteArray("b") << QByteArray();
        QTest::newRow("escaped header") << QByteArray("SEND\ndestination:/d\\c1\\n\\\\\n\n") + nul() << frame
                                        << QByteArray("SEND") << QByteArray("/d:1\n\\") << QByteArray() << QByteArray();
        QTest::newRow("CONNECT headers are not unescaped")
            << QByteArray("CONNECT\nAuthorization:a\\cb\n\n") + nul() << frame << QByteArray("CONNECT")
            << QByteArray("a\\cb") << QByteArray() << QByteArray();
        QTest::newRow("first occurrence of a header wins")
            << QByteArray("SEND\ndestination:/first\ndestination:/second\n\n") + nul() << frame << QByteArray("SEND")
            << QByteArray("/first") << QByteArray() << QByteArray();
        // One call takes one frame; the second stays in the buffer for the next call.
        QTest::newRow("two frames in one message")
            << QByteArray("SEND\ndestination:/e\n\n") + nul() + QByteArray("DISCONNECT\n\n") + nul() << frame
            << QByteArray("SEND") << QByteArray("/e") << QByteArray() << QByteArray("DISCONNECT\n\n") + nul();
        QTest::newRow("frame not finished yet")
            << QByteArray("SEND\ndestination:/f\n\nhal") << incomplete << QByteArray() << QByteArray() << QByteArray()
            << QByteArray("SEND\ndestination:/f\n\nhal");
        // The NUL counts as body data here: 4 of 10 bytes have come, so the parser waits instead
        // of ending the frame.
        QTest::newRow("body shorter than its length")
            << QByteArray("SEND\ncontent-length:10\n\nabc") + nul() << incomplete << QByteArray() << QByteArray()
            << QByteArray() << QByteArray("SEND\ncontent-length:10\n\nabc") + nul();
        QTest::newRow("unknown command") << QByteArray("HELLO\n\n") + nul() << error << QByteArray() << QByteArray()
                                         << QByteArray() << QByteArray();
        QTest::newRow("header without colon") << QByteArray("SEND\nnocolon\n\n") + nul() << error << QByteArray()
                                              << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("bad escape") << QByteArray("SEND\ndestination:/\\t\n\n") + nul() << error << QByteArray()
                                    << QByteArray() << QByteArray() << QByteArray();
        // Length 1 covers a, and the next byte is b where the closing NUL must be. More input
        // cannot mend that, hence an error.
        QTest::newRow("length without NUL after it") << QByteArray("SEND\ncontent-length:1\n\nab") + nul() << error
                                                     << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        // No line end in 100 bytes is refused; answering Incomplete would let the buffer grow on.
        QTest::newRow("garbage without a line end")
            << QByteArray(100, 'x') << error << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    }

    void parse()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, headerValue);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, rest);
        // parseFrame removes what it consumes from its argument, so it gets a copy.
        QByteArray buffer = input;
        const stomp::ParseResult result = stomp::parseFrame(buffer);
        QCOMPARE(static_cast<int>(result.status), status);
        // After an error just the message is checked; the rest column of those rows is not
        // compared.
        if (result.status == stomp::ParseStatus::Error) {
            QVERIFY(!result.error.isEmpty());
            return;
        }
        // Holds for Incomplete too, where the buffer must come back unchanged so that later bytes
        // can be appended.
        QCOMPARE(buffer, rest);
        if (result.status != stomp::ParseStatus::Frame) return;
        QCOMPARE(result.frame.command, command);
        const QByteArray key = command == "CONNECT" ? QByteArray("Authorization") : QByteArray("destination");
        QCOMPARE(result.frame.header(key), headerValue);
        QCOMPARE(result.frame.body, body);
    }

    void aFrameSplitAcrossMessagesIsReadWhenComplete()
    {
        const QByteArray frame = QByteArray("SEND\ndestination:/topic/x\ncontent-length:5\n\nhello") + nul();
        QByteArray buffer;
        // Stops one byte short: even with the whole of hello present the frame is incomplete until
        // its NUL arrives.
        for (qsizetype i = 0; i < frame.size() - 1; ++i) {
            buffer += frame.at(i);
            QCOMPARE(stomp::parseFrame(buffer).status, stomp::ParseStatus::Incomplete);
        }
        buffer += frame.back();
        const stomp::ParseResult result = stomp::parseFrame(buffer);
        QCOMPARE(result.status, stomp::ParseStatus::Frame);
        QCOMPARE(result.frame.body, QByteArray("hello"));
        QVERIFY(buffer.isEmpty());
    }

    void serializedFramesEscapeHeadersExceptConnected()
    {
        StompFrame message;
        message.command = "MESSAGE";
        message.headers = {{"destination", "/a:b\nc"}};
        message.body = "{}";
        QCOMPARE(stomp::serialize(message), QByteArray("MESSAGE\ndestination:/a\\cb\\nc\n\n{}") + nul());
        StompFrame connected;
        connected.command = "CONNECTED";
        // The colon in x:1 stays raw here, while MESSAGE above turns its colon into \c and its
        // line feed into \n.
        connected.headers = {{"server", "x:1"}};
        QCOMPARE(stomp::serialize(connected), QByteArray("CONNECTED\nserver:x:1\n\n") + nul());
    }
};

QTEST_GUILESS_MAIN(TestBackofficeStomp)
#include "tst_backoffice_stomp.moc"
