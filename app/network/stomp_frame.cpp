/*
 * Turns STOMP frames into bytes and a byte stream back into frames. Encoding is one pass that
 * checks the command, body and headers as it writes. Decoding is incremental: bytes gather in
 * buffer_, next() drops the line ends between frames, reads a whole head into pending_ and then
 * waits for the body, so a call that yields nothing leaves the state from which the next call goes
 * on. scanned_ serves the head search and then the body search, so it goes back to 0 when a
 * finished head or body is cut from the buffer.
 */
#include "network/stomp_frame.h"

namespace zarn {

namespace {

const QString kContentLength = QStringLiteral("content-length");

// Asked only by encode(); the decoder takes a body on a frame of any known command.
bool canHaveBody(const QString& command)
{
    return command == StompCommand::send || command == StompCommand::message || command == StompCommand::error;
}

// Works on UTF-8 bytes: each byte of a multi-byte character is 0x80 or above, so none can be
// mistaken for one of the four escaped characters. The text a:b becomes a\cb.
QByteArray escapeHeaderText(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\n':
            out.append("\\n");
            break;
        case ':':
            out.append("\\c");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

// Undoes escapeHeaderText() in one pass from left to right. Separate replacements per escape would
// go wrong: the three characters \\n must give a backslash and the letter n, not a backslash and a
// line feed.
QByteArray unescapeHeaderText(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\') {
            out.append(c);
            continue;
        }
        if (i + 1 >= text.size()) {
            throw StompProtocolError(QStringLiteral("STOMP header ends with a lone backslash"));
        }
        // Moving i here consumes the escape letter too, so the second backslash of a pair does not
        // start another escape.
        const char e = text.at(++i);
        switch (e) {
        case 'r':
            out.append('\r');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'c':
            out.append(':');
            break;
        case '\\':
            out.append('\\');
            break;
        default:
            throw StompProtocolError(
                QStringLiteral("STOMP header has an undefined escape \\%1").arg(QString::fromLatin1(&e, 1)));
        }
    }
    return out;
}

// Lines are split at LF, so a CRLF ending leaves one CR behind. Only that one is removed; an
// earlier CR stays part of the text.
QByteArray withoutTrailingCr(const QByteArray& line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

namespace StompCommand {

bool isKnown(const QString& command)
{
    // Built once, on the first call. The comparison is case-sensitive, so "send" is not a known
    // command.
    static const QList<QString> known = {connect, stomp,  connected, send,       subscribe, unsubscribe, ack,  nack,
                                         begin,   commit, abort,     disconnect, message,   receipt,     error};
    return known.contains(command);
}

bool isUnescaped(const QString& command)
{
    return command == connect || command == stomp || command == connected;
}

} // namespace StompCommand

// Names are compared case-sensitively. A header that is present with an empty value gives that
// empty value, not defaultValue; hasHeader() tells the two apart.
QString StompFrame::header(const QString& name, const QString& defaultValue) const
{
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return defaultValue;
}

bool StompFrame::hasHeader(const QString& name) const
{
    for (const auto& entry : headers) {
        if (entry.first == name) return true;
    }
    return false;
}

// Later repeats of the name stay in the list unchanged; header() does not see them, but encode()
// still writes them.
void StompFrame::setHeader(const QString& name, const QString& value)
{
    for (auto& entry : headers) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

// A SEND frame with destination "/q" and body "hi" becomes the lines SEND, destination:/q and
// content-length:2, an empty line, then hi and the closing NUL.
QByteArray StompFrame::encode() const
{
    if (!StompCommand::isKnown(command)) {
        throw StompProtocolError(QStringLiteral("unknown STOMP command \"%1\"").arg(command));
    }
    if (!body.isEmpty() && !canHaveBody(command)) {
        throw StompProtocolError(QStringLiteral("a STOMP %1 frame cannot have a body").arg(command));
    }
    const bool raw = StompCommand::isUnescaped(command);
    QByteArray out = command.toUtf8();
    out.append('\n');
    for (const auto& [key, value] : headers) {
        // The real length is written below; a stale one from the caller would cut the body.
        if (key == kContentLength) continue;
        QByteArray name = key.toUtf8();
        QByteArray text = value.toUtf8();
        // NUL has no escape, and a receiver would take it for the end of the frame, so it is
        // refused in both the raw and the escaped form.
        if (name.contains('\0') || text.contains('\0')) {
            throw StompProtocolError(QStringLiteral("STOMP header \"%1\" contains NUL").arg(key));
        }
        // A colon in a raw value is allowed, because the reader splits a header line at its first
        // colon only.
        if (raw) {
            if (name.contains('\n') || name.contains('\r') || name.contains(':') || text.contains('\n') ||
                text.contains('\r')) {
                // The value is deliberately left out of the message: it may be a credential.
                throw StompProtocolError(
                    QStringLiteral("STOMP %1 header \"%2\" contains a line break or a colon in its name")
                        .arg(command, key));
            }
        } else {
            name = escapeHeaderText(name);
            text = escapeHeaderText(text);
        }
        out.append(name).append(':').append(text).append('\n');
    }
    // An empty body gets no content-length, even if the caller set one; the reader then finds the
    // closing NUL right after the empty line. For other bodies the length counts bytes, not
    // characters, and lets the body itself contain NUL.
    if (!body.isEmpty()) {
        out.append(kContentLength.toLatin1()).append(':').append(QByteArray::number(body.size())).append('\n');
    }
    out.append('\n');
    out.append(body);
    out.append('\0');
    return out;
}

void StompFrameDecoder::append(const QByteArray& data)
{
    buffer_.append(data);
}

// A set pending_ means the head was already read and cut from the buffer, so a later call must go
// straight to the body; parsing a head again would read body bytes as a command.
std::optional<StompFrame> StompFrameDecoder::next()
{
    if (!pending_) {
        if (!skipHeartBeats() || !parseHead()) return std::nullopt;
    }
    return parseBody();
}

// If next() throws, the frames gathered in this call are lost with the local list. A caller that
// needs them uses append() and next() instead.
QList<StompFrame> StompFrameDecoder::feed(const QByteArray& data)
{
    append(data);
    QList<StompFrame> frames;
    while (auto frame = next()) {
        frames.append(std::move(*frame));
    }
    return frames;
}

void StompFrameDecoder::reset()
{
    buffer_.clear();
    pending_.reset();
    scanned_ = 0;
}

// Answers true when the buffer starts with a byte that can open a command. Once a partial head is
// buffered this removes nothing on later calls, which keeps scanned_ pointing at the right byte.
bool StompFrameDecoder::skipHeartBeats()
{
    qsizetype skip = 0;
    while (skip < buffer_.size()) {
        const char c = buffer_.at(skip);
        if (c == '\n') {
            ++skip;
        } else if (c == '\r') {
            if (skip + 1 >= buffer_.size()) break; // the LF is still on its way
            if (buffer_.at(skip + 1) != '\n') {
                throw StompProtocolError(QStringLiteral("STOMP stream has a carriage return without a line feed"));
            }
            skip += 2;
        } else {
            break;
        }
    }
    buffer_.remove(0, skip);
    // A CR still waiting for its LF stays in the buffer and must not reach parseHead() as the
    // start of a command.
    return !buffer_.isEmpty() && buffer_.at(0) != '\r';
}

bool StompFrameDecoder::parseHead()
{
    // Walk whole lines until the empty one that ends the headers; scanned_ is the start of the
    // first line not yet looked at, so a head that arrives in pieces is not searched again.
    qsizetype lineStart = scanned_;
    qsizetype bodyStart = -1;
    // A NUL beyond the empty line belongs to the body or its end, and the loop stops before
    // comparing against it. In "ACK", "id:1", empty line, NUL, the line feeds are at 3, 8 and 9
    // and the NUL at 10, so the head ends first.
    const qsizetype nul = buffer_.indexOf('\0', scanned_);
    while (true) {
        const qsizetype lineEnd = buffer_.indexOf('\n', lineStart);
        if (nul >= 0 && (lineEnd < 0 || nul < lineEnd)) {
            throw StompProtocolError(QStringLiteral("STOMP frame ends before the empty line after its headers"));
        }
        if (lineEnd < 0) break;
        const qsizetype length = lineEnd - lineStart;
        const bool empty = length == 0 || (length == 1 && buffer_.at(lineStart) == '\r');
        const bool commandLine = lineStart == 0;
        lineStart = lineEnd + 1;
        if (empty && !commandLine) {
            bodyStart = lineStart;
            break;
        }
    }
    if (bodyStart < 0) {
        if (buffer_.size() > maxFrameSize_) {
            throw StompProtocolError(QStringLiteral("STOMP frame headers exceed %1 bytes").arg(maxFrameSize_));
        }
        // Only the unfinished last line is searched again when more bytes come.
        scanned_ = lineStart;
        return false;
    }

    const QList<QByteArray> lines = buffer_.left(bodyStart).split('\n');
    // The split leaves the empty line and the nothing after its LF at the end.
    const QString command = QString::fromUtf8(withoutTrailingCr(lines.first()));
    if (!StompCommand::isKnown(command)) {
        throw StompProtocolError(QStringLiteral("unknown STOMP command \"%1\"").arg(command.left(40)));
    }
    Pending pending;
    pending.frame.command = command;
    const bool raw = StompCommand::isUnescaped(command);
    // Index 0 is the command and the last two entries are empty. "ACK", "id:1" and the empty line
    // split into four entries, so only index 1 is read as a header.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QByteArray line = withoutTrailingCr(lines.at(i));
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            throw StompProtocolError(QStringLiteral("STOMP %1 frame has a header line without a colon").arg(command));
        }
        QByteArray name = line.left(colon);
        QByteArray value = line.mid(colon + 1);
        // Unescaping comes after the split at the colon; done earlier, an escaped colon in a name
        // would become the separator.
        if (!raw) {
            name = unescapeHeaderText(name);
            value = unescapeHeaderText(value);
        }
        pending.frame.headers.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    }
    if (pending.frame.hasHeader(kContentLength)) {
        // Surrounding blanks are tolerated. A number too large for 64 bits fails the conversion
        // and is refused like any other text.
        const QString text = pending.frame.header(kContentLength).trimmed();
        bool ok = false;
        const qint64 length = text.toLongLong(&ok);
        if (!ok || length < 0) {
            throw StompProtocolError(
                QStringLiteral("STOMP content-length \"%1\" is not a byte count").arg(text.left(40)));
        }
        // Refused as soon as the head is read, before waiting for a body of that size.
        if (length > maxFrameSize_) {
            throw StompProtocolError(
                QStringLiteral("STOMP frame body of %1 bytes exceeds %2 bytes").arg(length).arg(maxFrameSize_));
        }
        pending.contentLength = length;
    }
    // From here on index 0 of the buffer is the first body byte, so the search position must
    // restart as well.
    buffer_.remove(0, bodyStart);
    scanned_ = 0;
    pending_ = std::move(pending);
    return true;
}

// Needs pending_ to be set; next() calls it only then.
std::optional<StompFrame> StompFrameDecoder::parseBody()
{
    qsizetype end = -1;
    if (pending_->contentLength >= 0) {
        // The closing NUL must have arrived too: a content-length of 5 needs 6 bytes in the
        // buffer.
        if (buffer_.size() <= pending_->contentLength) return std::nullopt;
        end = pending_->contentLength;
        if (buffer_.at(end) != '\0') {
            throw StompProtocolError(
                QStringLiteral("STOMP frame body is not followed by NUL after its content-length"));
        }
    } else {
        end = buffer_.indexOf('\0', scanned_);
        if (end < 0) {
            if (buffer_.size() > maxFrameSize_) {
                throw StompProtocolError(QStringLiteral("STOMP frame body exceeds %1 bytes").arg(maxFrameSize_));
            }
            scanned_ = buffer_.size();
            return std::nullopt;
        }
    }
    StompFrame frame = std::move(pending_->frame);
    frame.body = buffer_.left(end);
    // Takes the NUL along with the body. What remains are heart-beats or the next frame, which the
    // following next() call handles.
    buffer_.remove(0, end + 1);
    pending_.reset();
    scanned_ = 0;
    return frame;
}

} // namespace zarn
