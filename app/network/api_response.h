#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace zarn {

// One answer of the server, whatever its status.
struct ApiResponse
{
    int status = 0;
    QString url;  // the full URL of the request
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // A header by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The body as text in the character set the content type declares. JSON is UTF-8 by its own
    // definition, so an answer that declares none is read as UTF-8, not as ISO-8859-1.
    QString text() const;
    // The body as UTF-8, malformed sequences replaced.
    QString utf8Text() const { return QString::fromUtf8(body); }
};

}  // namespace zarn
