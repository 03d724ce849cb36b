/*
 * Looks up response headers, where the first match wins, and decodes the body by its declared
 * charset.
 */
#include "network/api_response.h"

#include <QStringDecoder>

namespace zarn {

QByteArray ApiResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return {};
}

QString ApiResponse::text() const
{
    const QByteArray contentType = header("Content-Type");
    const int at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        // Cut from the original header, past the 8 characters of "charset=": `text/html;
        // charset="utf-8"; x=y` gives utf-8.
        QByteArray charset = contentType.mid(at + 8);
        const int end = charset.indexOf(';');
        if (end >= 0) charset.truncate(end);
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2) {
            charset = charset.mid(1, charset.size() - 2);
        }
        QStringDecoder decoder(charset.constData());
        // A charset name the decoder does not know falls through to UTF-8.
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

}  // namespace zarn
