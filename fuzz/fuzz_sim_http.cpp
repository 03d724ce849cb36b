// The simulator's HTTP/1.1 request reader on arbitrary bytes, and the multipart reader of photo
// uploads on the body that follows the head.
#include "sim_http.h"

#include <cstddef>
#include <cstdint>

using namespace zarn::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RequestHead head = parseRequestHead(bytes);
    if (head.state != RequestHead::State::complete) return 0;
    if (head.headerBytes > bytes.size()) __builtin_trap();
    head.request.body = bytes.mid(head.headerBytes, head.bodyBytes);
    head.request.queryValue(QStringLiteral("id"));
    multipartFile(head.request, "file");
    return 0;
}
