#pragma once

#include "platform/errors.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <utility>

namespace zarn {

// Headers in the order they were written. A name may repeat; the first one counts.
using StompHeaders = QList<std::pair<QString, QString>>;

// A frame that breaks the STOMP 1.2 framing rules (received or about to be sent). The connection
// that carried it cannot be trusted any more.
class StompProtocolError : public ZarnError
{
public:
    using ZarnError::ZarnError;
};

// One STOMP 1.2 frame: a command, ordered headers and a body of raw bytes.
struct StompFrame
{
    QString command;
    StompHeaders headers;
    QByteArray body;

    StompFrame() = default;
    StompFrame(QString command, StompHeaders headers = {}, QByteArray body = {})
        : command(std::move(command)), headers(std::move(headers)), body(std::move(body))
    {}

    // The first header of that name (repeats are ignored), or defaultValue.
    QString header(const QString& name, const QString& defaultValue = QString()) const;
    bool hasHeader(const QString& name) const;
    // Replaces the first header of that name, or appends it.
    void setHeader(const QString& name, const QString& value);

    QString bodyText() const { return QString::fromUtf8(body); }

    // The wire form, ending with NUL. Header names and values are escaped except in CONNECT and
    // CONNECTED, where escaping does not exist; there a line break, or a colon in a name, would
    // forge headers, so it is refused. A non-empty body carries its own "content-length" (any
    // content-length the caller set is replaced by the real one).
    // Throws StompProtocolError for an unknown command or a header that cannot be written.
    QByteArray encode() const;

    bool operator==(const StompFrame& other) const = default;
};

namespace StompCommand {
inline const QString connect = QStringLiteral("CONNECT");
inline const QString stomp = QStringLiteral("STOMP");
inline const QString connected = QStringLiteral("CONNECTED");
inline const QString send = QStringLiteral("SEND");
inline const QString subscribe = QStringLiteral("SUBSCRIBE");
inline const QString unsubscribe = QStringLiteral("UNSUBSCRIBE");
inline const QString ack = QStringLiteral("ACK");
inline const QString nack = QStringLiteral("NACK");
inline const QString begin = QStringLiteral("BEGIN");
inline const QString commit = QStringLiteral("COMMIT");
inline const QString abort = QStringLiteral("ABORT");
inline const QString disconnect = QStringLiteral("DISCONNECT");
inline const QString message = QStringLiteral("MESSAGE");
inline const QString receipt = QStringLiteral("RECEIPT");
inline const QString error = QStringLiteral("ERROR");

bool isKnown(const QString& command);
// CONNECT, STOMP and CONNECTED carry their header text as is, without escapes.
bool isUnescaped(const QString& command);
} // namespace StompCommand

// Turns a stream of WebSocket messages into frames. A frame may arrive split over several
// messages and one message may carry several frames; end-of-line heart-beats between frames are
// skipped. After a StompProtocolError the stream is out of step: reset() before reuse.
class StompFrameDecoder
{
public:
    static constexpr qsizetype kDefaultMaxFrameSize = 16 * 1024 * 1024;

    explicit StompFrameDecoder(qsizetype maxFrameSize = kDefaultMaxFrameSize) : maxFrameSize_(maxFrameSize) {}

    // Appends the bytes of one message.
    void append(const QByteArray& data);
    // The next complete frame, or none until more bytes arrive. Frames are taken one at a time so
    // that the good frames before a malformed one are still delivered.
    // Throws StompProtocolError for a malformed frame or one larger than the limit.
    std::optional<StompFrame> next();
    // append() and every complete frame at once.
    QList<StompFrame> feed(const QByteArray& data);

    // True while part of a frame waits for the rest.
    bool hasPartialFrame() const { return !buffer_.isEmpty() || pending_.has_value(); }
    void reset();

private:
    struct Pending
    {
        StompFrame frame;
        qsizetype contentLength = -1; // -1: the body runs to the first NUL
    };

    bool skipHeartBeats();
    bool parseHead();
    std::optional<StompFrame> parseBody();

    QByteArray buffer_;
    std::optional<Pending> pending_;
    qsizetype scanned_ = 0; // bytes of buffer_ already searched for the current delimiter
    qsizetype maxFrameSize_;
};

} // namespace zarn

Q_DECLARE_METATYPE(zarn::StompFrame)
