#pragma once

#include "network/api_errors.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

namespace zarn {

// A server certificate (or the CA file meant to vouch for it) that the terminal refused. The
// connection was not made; nothing was sent.
class CertificateException : public TransportException
{
public:
    CertificateException(QString reason, QString url);
    // The Ukrainian sentence the waiter sees, naming why the certificate was refused.
    QString reason() const { return reason_; }

private:
    QString reason_;
};

// What HTTPS and WSS connections trust: the system's CAs plus the CA file the restaurant named in
// the preference "caCertificateFile" (a PEM file of one or more certificates).
namespace TlsTrust {

// The configuration for a connection to url. For "https"/"wss" with a CA file configured that
// cannot be read or holds no certificate, throws CertificateException rather than connecting with
// less trust than the restaurant asked for.
QSslConfiguration configurationFor(const QString& url);

// The certificates of a PEM file; empty when it cannot be read or holds none.
QList<QSslCertificate> readCaFile(const QString& path);

// The waiter's sentence for the first error of a refused handshake (untrusted issuer, a name that
// is not the server's, an expired certificate, ...).
QString describe(const QList<QSslError>& errors);

} // namespace TlsTrust

} // namespace zarn
