/*
 * Chooses the TLS settings for a URL and puts failed handshakes into words. configurationFor()
 * starts from the default configuration and, for https and wss only, adds the certificates of the
 * CA file named in the preferences. That file is read through a one-entry cache shared by all
 * calls, and a configured file that yields no certificate ends in an exception instead of a
 * configuration.
 */
#include "network/tls_trust.h"

#include "core/prefs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QUrl>

namespace zarn {

// The base class is built before reason_, so the message is formatted from reason before it is
// moved away.
CertificateException::CertificateException(QString reason, QString url)
    : TransportException(QStringLiteral("CertificateException: %1 (%2)").arg(reason, url)), reason_(std::move(reason))
{}

namespace TlsTrust {

namespace {

struct CachedCa
{
    QString path;
    QDateTime modified;
    qint64 size = -1;
    QList<QSslCertificate> certificates;
};

// Read again only when the file changed, not on every request.
const QList<QSslCertificate>& cachedCaFile(const QString& path)
{
    // One entry only: another path replaces it. The returned reference points into this entry, so
    // its contents change when a later call reads again.
    static CachedCa cache;
    const QFileInfo info(path);
    // An empty result is cached as well. A missing file has an invalid modification time, so its
    // appearance counts as a change and it is read then.
    if (cache.path != path || cache.modified != info.lastModified() || cache.size != info.size()) {
        cache.path = path;
        cache.modified = info.lastModified();
        cache.size = info.size();
        cache.certificates = readCaFile(path);
    }
    return cache.certificates;
}

} // namespace

QList<QSslCertificate> readCaFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    // A CA file holds public certificates only; anything much larger is not one.
    if (file.size() > 1024 * 1024) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QSslConfiguration configurationFor(const QString& url)
{
    // A copy, so the certificates added below do not reach the application-wide default.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("wss")) return configuration;
    const QString caFile = Prefs::getString(PrefKeys::caCertificateFile).trimmed();
    if (caFile.isEmpty()) return configuration;
    const QList<QSslCertificate>& certificates = cachedCaFile(caFile);
    if (certificates.isEmpty()) {
        throw CertificateException(
            QStringLiteral("файл сертифіката CA «%1» не знайдено або він не містить сертифіката PEM").arg(caFile), url);
    }
    // Adds to the CAs already in the configuration instead of replacing them, so servers with
    // publicly issued certificates still verify.
    configuration.addCaCertificates(certificates);
    // The server's name is always checked; a private CA changes whom we trust, never what we check.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

// The first error with a sentence of its own wins, not simply the first in the list: an unlisted
// error followed by CertificateExpired is reported as expired. Only when none matches does the
// text of the first error appear.
QString describe(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::InvalidCaCertificate:
            return QStringLiteral("сертифікат сервера видав центр сертифікації, якому термінал не довіряє");
        case QSslError::HostNameMismatch:
            return QStringLiteral("сертифікат видано на інше ім'я, ніж адреса сервера");
        case QSslError::CertificateExpired:
            return QStringLiteral("строк дії сертифіката сервера минув");
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("сертифікат сервера ще не набув чинності");
        case QSslError::CertificateRevoked:
            return QStringLiteral("сертифікат сервера відкликано");
        default:
            break;
        }
    }
    if (errors.isEmpty()) return QStringLiteral("захищене з'єднання з сервером не встановлено");
    return QStringLiteral("сертифікат сервера не пройшов перевірку (%1)").arg(errors.first().errorString());
}

} // namespace TlsTrust

} // namespace zarn
