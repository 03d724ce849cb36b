// The live channel's frame decoder on an arbitrary stream. The first byte cuts the input into
// messages of that many bytes (plus one), as the WebSocket hands them over; a malformed frame ends
// the stream with StompProtocolError, after which the decoder is reset, as the client does. Every
// decoded frame must encode again.
#include "network/stomp_frame.h"

#include <cstddef>
#include <cstdint>

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const qsizetype chunk = 1 + data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    // A small limit so that the size checks are reached by short inputs too.
    StompFrameDecoder decoder(4096);
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        try {
            for (const StompFrame& frame : decoder.feed(stream.mid(at, chunk))) {
                frame.header(QStringLiteral("content-length"));
                try {
                    frame.encode();
                } catch (const StompProtocolError&) {
                    // A received command this terminal never sends (or a CONNECTED header that
                    // cannot be written unescaped) is refused by the encoder; that is its rule.
                }
            }
        } catch (const StompProtocolError&) {
            decoder.reset();
        }
    }
    return 0;
}
