/*
 * Runs the server side of STOMP over WebSocket: bytes from a socket become frames, frames change
 * the state of one session, and published JSON goes out as MESSAGE frames. The session gathers
 * what it receives in a buffer, parseFrame cuts complete frames off its front, and handle acts on
 * them; a CONNECT with an accepted token must come first. On publish the broker offers the text to
 * its sessions, which write it to their matching subscriptions. Closing a session only starts its
 * end: the socket's disconnected signal then takes it out of the broker's list and deletes it.
 */
#include "sim_stomp.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace zarn::sim {

// An absent header and one with an empty value both come back empty; hasHeader tells them apart.
// Names are compared byte by byte, so case matters.
QByteArray StompFrame::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return {};
}

bool StompFrame::hasHeader(const QByteArray& name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& pair) { return pair.first == name; });
}

namespace stomp {

namespace {

// Only commands a client may send are listed, in exact upper case, so a server command such as
// MESSAGE is refused as unknown when it arrives.
const QList<QByteArray>& clientCommands()
{
    static const QList<QByteArray> commands{"CONNECT", "STOMP", "SEND",   "SUBSCRIBE", "UNSUBSCRIBE", "ACK",
                                            "NACK",    "BEGIN", "COMMIT", "ABORT",     "DISCONNECT"};
    return commands;
}

// Reverses escapeHeader: the four characters a\cb become a:b. It returns false on a backslash at
// the very end or before a character other than n, r, c or a backslash, and out then holds only
// the part decoded so far. raw and out must be different arrays, because out is cleared first.
bool unescapeHeader(const QByteArray& raw, QByteArray* out)
{
    out->clear();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c != '\\') {
            out->append(c);
            continue;
        }
        // Steps onto the character after the backslash, so the loop's own increment then moves
        // past the whole pair.
        if (++i >= raw.size()) return false;
        switch (raw.at(i)) {
        case 'n':
            out->append('\n');
            break;
        case 'r':
            out->append('\r');
            break;
        case 'c':
            out->append(':');
            break;
        case '\\':
            out->append('\\');
            break;
        default:
            return false;
        }
    }
    return true;
}

ParseResult failed(const QString& error)
{
    ParseResult result;
    result.status = ParseStatus::Error;
    result.error = error;
    return result;
}

} // namespace

// Keeps line ends and colons in a name or value from being read as the end of the header or of its
// name. The backslash must be escaped too, or a literal backslash followed by n would decode as a
// line end.
QByteArray escapeHeader(const QByteArray& value)
{
    QByteArray out;
    for (const char c : value) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case ':':
            out += "\\c";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// On Incomplete the begun frame stays in buffer and is parsed again from its command line when
// more bytes have come. On Frame it is removed together with its closing NULL. On Error the bad
// bytes stay at the front, so calling again would fail again; the caller has to give up the
// stream, as receive does.
ParseResult parseFrame(QByteArray& buffer)
{
    ParseResult result;
    qsizetype start = 0;
    while (start < buffer.size()) {
        if (buffer.at(start) == '\n') {
            ++start;
            ++result.heartbeats;
        } else if (buffer.at(start) == '\r' && start + 1 < buffer.size() && buffer.at(start + 1) == '\n') {
            // A lone CR at the end of the buffer does not match here and waits, since its LF may
            // come with the next message.
            start += 2;
            ++result.heartbeats;
        } else {
            break;
        }
    }
    buffer.remove(0, start);
    if (buffer.isEmpty()) return result;

    const qsizetype commandEnd = buffer.indexOf('\n');
    if (commandEnd < 0) {
        // Without this limit a peer that never sends a line end would make the buffer grow while
        // the parser kept waiting for a command.
        if (buffer.size() > 64) return failed(QStringLiteral("no command line"));
        return result;
    }
    QByteArray command = buffer.left(commandEnd);
    if (command.endsWith('\r')) command.chop(1);
    if (!clientCommands().contains(command)) return failed(QStringLiteral("unknown command"));

    StompFrame frame;
    frame.command = command;
    qsizetype pos = commandEnd + 1;
    // STOMP leaves the headers of CONNECT frames unescaped for the sake of older peers, so a
    // backslash in them is taken literally. serialize makes the matching exception for CONNECTED.
    const bool connectFrame = command == "CONNECT" || command == "STOMP";
    while (true) {
        const qsizetype lineEnd = buffer.indexOf('\n', pos);
        // The header block is not finished yet: wait for more, unless over 1 MiB (1 << 20 bytes)
        // has already gathered.
        if (lineEnd < 0) return buffer.size() > (1 << 20) ? failed(QStringLiteral("frame too large")) : result;
        QByteArray line = buffer.mid(pos, lineEnd - pos);
        pos = lineEnd + 1;
        if (line.endsWith('\r')) line.chop(1);
        // The empty line ends the headers, and pos already points at the first byte of the body.
        if (line.isEmpty()) break;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) as well as one with an empty name (0). Later colons
        // stay in the value.
        if (colon <= 0) return failed(QStringLiteral("malformed header line"));
        QByteArray key = line.left(colon);
        QByteArray value = line.mid(colon + 1);
        if (!connectFrame) {
            QByteArray decoded;
            if (!unescapeHeader(key, &decoded)) return failed(QStringLiteral("bad escape in header"));
            key = decoded;
            if (!unescapeHeader(value, &decoded)) return failed(QStringLiteral("bad escape in header"));
            value = decoded;
        }
        frame.headers.append(qMakePair(key, value));
    }

    qsizetype bodyEnd = -1;
    // With a content-length the body may itself contain NULL bytes; without one the first NULL
    // ends it.
    if (frame.hasHeader("content-length")) {
        bool ok = false;
        const qsizetype length = frame.header("content-length").trimmed().toLongLong(&ok);
        if (!ok || length < 0) return failed(QStringLiteral("bad content-length"));
        // The extra byte is the closing NULL. With the body at 40 and a length of 5, the buffer
        // must hold 46 bytes and the NULL sits at index 45.
        if (buffer.size() < pos + length + 1) {
            return buffer.size() > (1 << 20) ? failed(QStringLiteral("frame too large")) : result;
        }
        if (buffer.at(pos + length) != '\0') return failed(QStringLiteral("frame does not end with NULL"));
        bodyEnd = pos + length;
    } else {
        bodyEnd = buffer.indexOf('\0', pos);
        if (bodyEnd < 0) return buffer.size() > (1 << 20) ? failed(QStringLiteral("frame too large")) : result;
    }
    frame.body = buffer.mid(pos, bodyEnd - pos);
    // Removes the NULL as well; whatever follows belongs to the next frame and stays for the next
    // call.
    buffer.remove(0, bodyEnd + 1);
    result.status = ParseStatus::Frame;
    result.frame = std::move(frame);
    return result;
}

// Writes the headers as given and adds none: a content-length has to be put in by the caller, as
// deliver and fail do.
QByteArray serialize(const StompFrame& frame)
{
    QByteArray out = frame.command + '\n';
    const bool escape = frame.command != "CONNECTED";
    for (const auto& [key, value] : frame.headers) {
        out += (escape ? escapeHeader(key) : key) + ':' + (escape ? escapeHeader(value) : value) + '\n';
    }
    out += '\n';
    out += frame.body;
    out += '\0';
    return out;
}

} // namespace stomp

// One client connection: its WebSocket, its state and its subscriptions.
class StompSession : public QObject
{
public:
    static constexpr quint64 kMaxMessageBytes = 2 * 1024 * 1024;

    StompSession(SimStompBroker* broker, std::unique_ptr<QWebSocket> socket)
        : QObject(broker), broker_(broker), socket_(socket.release())
    {
        // The constructor took the socket out of its unique_ptr; as a child it is now deleted
        // together with the session.
        socket_->setParent(this);
        // A frame is at most 1 MiB (parseFrame); a message far larger is refused by the socket itself before
        // it is gathered in memory.
        socket_->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket_->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        // Text is turned back into UTF-8 because content-length counts bytes, not characters. Both
        // kinds of message then take the same path.
        QObject::connect(socket_, &QWebSocket::textMessageReceived, this,
                         [this](const QString& text) { receive(text.toUtf8()); });
        QObject::connect(socket_, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray& data) { receive(data); });
        QObject::connect(socket_, &QWebSocket::disconnected, this, [this] { finish(); });
        lastReceived_.start();
        timer_.setParent(this);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        // A client that never sends CONNECT is shown the door.
        QTimer::singleShot(10000, this, [this] {
            // The timer is not stopped after a successful CONNECT, so it checks the state when it
            // fires. With the session as its context it does not fire once the session is gone.
            if (!connected_ && !closing_) fail(QByteArrayLiteral("CONNECT expected"), "no CONNECT frame received", {});
        });
    }

    // connected_ stays true after a close, so closing_ has to be checked as well.
    bool isConnected() const { return connected_ && !closing_; }

    // Sends one MESSAGE for each matching subscription, so a client that subscribed twice to a
    // destination gets two, with the same message-id but different subscription headers.
    // Destinations must be equal as text; there are no wildcards.
    void deliver(const QString& destination, const QByteArray& body, qint64 messageId)
    {
        if (!isConnected()) return;
        for (auto it = subscriptions_.cbegin(); it != subscriptions_.cend(); ++it) {
            if (it.value() != destination) continue;
            StompFrame frame;
            frame.command = "MESSAGE";
            frame.headers = {{"destination", destination.toUtf8()},
                             {"subscription", it.key()},
                             {"message-id", QByteArray::number(messageId)},
                             {"content-type", "application/json;charset=UTF-8"},
                             {"content-length", QByteArray::number(body.size())}};
            frame.body = body;
            send(frame);
        }
    }

    // May be called repeatedly. The session stays in the broker's list until the socket reports
    // disconnected and finish runs; meanwhile closing_ keeps it from handling input and from
    // receiving published messages.
    void close()
    {
        if (closing_) return;
        closing_ = true;
        timer_.stop();
        socket_->close(QWebSocketProtocol::CloseCodeNormal);
    }

private:
    void send(const StompFrame& frame)
    {
        socket_->sendTextMessage(QString::fromUtf8(stomp::serialize(frame)));
        // Any frame counts as a sign of life, so a busy session needs no separate heart-beat.
        lastSent_.start();
    }

    // WebSocket messages and STOMP frames need not line up: one message may hold several frames,
    // and a frame may be spread over several messages, with buffer_ keeping the rest in between.
    void receive(const QByteArray& data)
    {
        if (closing_) return;
        // Restarted on any data, so bare line ends and parts of a frame also keep the session
        // alive.
        lastReceived_.start();
        buffer_ += data;
        // handle may close the session, after a DISCONNECT for instance; frames still in the
        // buffer are then left alone.
        while (!closing_) {
            stomp::ParseResult parsed = stomp::parseFrame(buffer_);
            if (parsed.status == stomp::ParseStatus::Incomplete) return;
            if (parsed.status == stomp::ParseStatus::Error) {
                fail("malformed frame", parsed.error.toUtf8(), {});
                return;
            }
            handle(parsed.frame);
        }
    }

    // Each failed check sends an ERROR and closes the session, so a frame that passes them is the
    // only kind to be answered with its receipt. Commands without a branch of their own, such as
    // ACK or BEGIN, have no effect beyond that receipt.
    void handle(const StompFrame& frame)
    {
        const QByteArray receipt = frame.header("receipt");
        if (frame.command == "CONNECT" || frame.command == "STOMP") {
            if (connected_) return fail("already connected", "a second CONNECT on one session", receipt);
            const QByteArray versions = frame.header("accept-version");
            // A client that names no versions is let in and answered with 1.2; otherwise 1.2 is
            // preferred to 1.1.
            if (!versions.isEmpty() && !versions.split(',').contains("1.2") && !versions.split(',').contains("1.1")) {
                return fail("unsupported version", "this server speaks STOMP 1.2", receipt);
            }
            // Header names are case-sensitive here, so both spellings are tried.
            QString token = QString::fromUtf8(frame.header("Authorization")).trimmed();
            if (token.isEmpty()) token = QString::fromUtf8(frame.header("authorization")).trimmed();
            if (token.isEmpty() || !broker_->tokenCheck_(token)) {
                return fail("Unauthorized", "missing, unknown or expired access token", receipt);
            }
            // Runs after the token check, so a refused client never starts the heart-beat timer.
            negotiateHeartbeats(frame.header("heart-beat"));
            connected_ = true;
            StompFrame reply;
            reply.command = "CONNECTED";
            const QByteArray beat = QByteArray::number(broker_->heartbeatMs_);
            reply.headers = {{"version", versions.isEmpty() || versions.split(',').contains("1.2") ? "1.2" : "1.1"},
                             {"heart-beat", beat + ',' + beat},
                             {"server", "zarn-backoffice-sim/1.0"}};
            send(reply);
            return;
        }
        if (!connected_) return fail("not connected", "send CONNECT first", receipt);
        if (frame.command == "SUBSCRIBE") {
            const QByteArray id = frame.header("id");
            const QByteArray destination = frame.header("destination");
            if (id.isEmpty() || destination.isEmpty())
                return fail("bad SUBSCRIBE", "SUBSCRIBE needs id and destination", receipt);
            // The id is the key of the map: inserting it again would silently replace the earlier
            // destination.
            if (subscriptions_.contains(id)) return fail("bad SUBSCRIBE", "subscription id already in use", receipt);
            subscriptions_.insert(id, QString::fromUtf8(destination));
        } else if (frame.command == "UNSUBSCRIBE") {
            const QByteArray id = frame.header("id");
            if (id.isEmpty()) return fail("bad UNSUBSCRIBE", "UNSUBSCRIBE needs id", receipt);
            // An unknown id is no error; removing it changes nothing.
            subscriptions_.remove(id);
        } else if (frame.command == "DISCONNECT") {
            // The receipt must go out before close, which starts the closing handshake of the
            // socket.
            if (!receipt.isEmpty()) sendReceipt(receipt);
            close();
            return;
        } else if (frame.command == "SEND") {
            if (frame.header("destination").isEmpty()) return fail("bad SEND", "SEND needs a destination", receipt);
            // Terminals only listen; what they send is accepted and dropped.
        }
        if (!receipt.isEmpty()) sendReceipt(receipt);
    }

    void sendReceipt(const QByteArray& receipt)
    {
        StompFrame frame;
        frame.command = "RECEIPT";
        frame.headers = {{"receipt-id", receipt}};
        send(frame);
    }

    void fail(const QByteArray& message, const QByteArray& detail, const QByteArray& receipt)
    {
        StompFrame frame;
        frame.command = "ERROR";
        frame.headers = {{"message", message}, {"content-type", "text/plain"}};
        if (!receipt.isEmpty()) frame.headers.append(qMakePair(QByteArray("receipt-id"), receipt));
        frame.body = detail;
        // Added once the body is set, because it gives the body's size.
        frame.headers.append(qMakePair(QByteArray("content-length"), QByteArray::number(frame.body.size())));
        send(frame);
        close();
    }

    // The header reads "what the client can send, what it wants to get", in milliseconds; 0 on
    // either side turns that direction off, and so does a missing header. Each direction takes the
    // slower of the two offers. With 5000 here and "10000,3000" from the client, the server sends
    // every 5000 and expects something every 10000.
    void negotiateHeartbeats(const QByteArray& header)
    {
        const QList<QByteArray> parts = header.split(',');
        const int clientSends = parts.size() == 2 ? parts.at(0).trimmed().toInt() : 0;
        const int clientWants = parts.size() == 2 ? parts.at(1).trimmed().toInt() : 0;
        const int ours = broker_->heartbeatMs_;
        sendEveryMs_ = ours > 0 && clientWants > 0 ? std::max(ours, clientWants) : 0;
        expectEveryMs_ = ours > 0 && clientSends > 0 ? std::max(ours, clientSends) : 0;
        if (sendEveryMs_ > 0 || expectEveryMs_ > 0) {
            // INT_MAX stands in for a direction that is off, so it cannot win the minimum. In the
            // example above the interval is 5000 and tick runs every 2500 ms.
            const int interval =
                std::min(sendEveryMs_ > 0 ? sendEveryMs_ : INT_MAX, expectEveryMs_ > 0 ? expectEveryMs_ : INT_MAX);
            timer_.start(std::max(100, interval / 2));
        }
        lastSent_.start();
    }

    void tick()
    {
        if (closing_) return;
        // A silent peer is given three of its own intervals before the session is dropped.
        if (expectEveryMs_ > 0 && lastReceived_.elapsed() > 3LL * expectEveryMs_) {
            close();
            return;
        }
        // Sends early, because waiting for the full interval could put the beat off to a tick
        // after it was due. At 5000 the threshold is 5000 - 2500 = 2500 ms since the last frame.
        if (sendEveryMs_ > 0 && lastSent_.elapsed() >= sendEveryMs_ - std::max(100, sendEveryMs_ / 2)) {
            socket_->sendTextMessage(QStringLiteral("\n"));
            lastSent_.start();
        }
    }

    // deleteLater is needed because this runs inside a signal of the socket, which the session
    // owns, and possibly inside a loop of the broker that still holds the pointer.
    void finish()
    {
        closing_ = true;
        timer_.stop();
        broker_->forget(this);
        deleteLater();
    }

    SimStompBroker* broker_;
    QWebSocket* socket_;
    QByteArray buffer_;
    bool connected_ = false;
    bool closing_ = false;
    QMap<QByteArray, QString> subscriptions_;
    QTimer timer_;
    QElapsedTimer lastReceived_;
    QElapsedTimer lastSent_;
    int sendEveryMs_ = 0;
    int expectEveryMs_ = 0;
};

SimStompBroker::SimStompBroker(TokenCheck tokenCheck, int heartbeatMs, QObject* parent)
    : QObject(parent), tokenCheck_(std::move(tokenCheck)), heartbeatMs_(heartbeatMs)
{}

SimStompBroker::~SimStompBroker() = default;

void SimStompBroker::accept(std::unique_ptr<QWebSocket> socket)
{
    if (!socket) return;
    sessions_.append(new StompSession(this, std::move(socket))); // owned by the broker as its child
}

// The JSON is written out once and the id drawn once for all sessions. Nothing is kept for later:
// a client that subscribes afterwards does not get the message.
void SimStompBroker::publish(const QString& destination, const Json& body)
{
    const QByteArray text = QByteArray::fromStdString(body.dump());
    const qint64 id = ++messageCounter_;
    // Loops over a copy, since a session that disconnects meanwhile removes itself from sessions_
    // through forget.
    const QList<StompSession*> sessions = sessions_;
    for (StompSession* session : sessions)
        session->deliver(destination, text, id);
}

int SimStompBroker::connectedSessions() const
{
    return static_cast<int>(
        std::count_if(sessions_.begin(), sessions_.end(), [](const StompSession* s) { return s->isConnected(); }));
}

// Only starts the closing; the sessions leave the list one by one as their sockets disconnect.
void SimStompBroker::closeAll()
{
    const QList<StompSession*> sessions = sessions_;
    for (StompSession* session : sessions)
        session->close();
}

void SimStompBroker::forget(StompSession* session)
{
    sessions_.removeAll(session);
}

} // namespace zarn::sim
