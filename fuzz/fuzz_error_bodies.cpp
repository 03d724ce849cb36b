// The readers of error answers on arbitrary bodies. The first two bytes pick the status and the
// content type's character set; the rest is the body. Each reader must answer something for any
// body (an unreadable body leaves its fields empty) and its text must be printable.
#include "network/api_errors.h"
#include "network/api_response.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    static const char* const contentTypes[] = {
        "application/json",
        "application/json; charset=utf-8",
        "application/json; charset=\"ISO-8859-1\"",
        "text/plain; charset=windows-1251",
        "application/json; charset=",
        "application/json; charset=\"",
        "application/json; charset=no-such-charset; x=1",
        "",
    };
    ApiResponse response;
    response.status = 400 + data[0] % 200;
    response.url = QStringLiteral("http://127.0.0.1/api/order/update");
    response.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray(contentTypes[data[1] % std::size(contentTypes)])));
    response.body = QByteArray(reinterpret_cast<const char*>(data) + 2, static_cast<qsizetype>(size - 2));

    const QString text = response.text();
    response.utf8Text();
    VersionConflictException::fromBody(text).toString();
    VersionConflictException::fromBody(text).isSyncPending();
    if (const auto availability = AvailabilityConflictException::tryFromBody(text)) availability->toString();
    ApiValidationException::fromBody(text).toString();
    ListMutationException::fromBody(response.status, text).toString();
    HttpStatusException(response.status, response.url).toString();
    return 0;
}
