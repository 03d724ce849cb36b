#include "platform/platform_services.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QPointer>

#include <chrono>
#include <memory>

namespace zarn::platform {

namespace {

using namespace std::chrono_literals;

// The keyring lives in another process (Secret Service, KWallet); when it hangs, the terminal
// must not. Past this deadline the operation counts as not answered.
constexpr auto kKeychainDeadline = 5s;
const QString kService = QStringLiteral("zarn");

// A session bus without any Secret Service provider answers with D-Bus's own errors, which the
// keychain library passes on as "other error": there is no keyring, rather than a locked one.
bool meansNoKeyring(const QKeychain::Job& job)
{
    if (job.error() == QKeychain::NoBackendAvailable || job.error() == QKeychain::NotImplemented) return true;
    if (job.error() != QKeychain::OtherError) return false;
    const QString text = job.errorString();
    return text.contains(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) ||
           text.contains(QLatin1String("not provided by any .service files")) ||
           text.contains(QLatin1String("Cannot autolaunch D-Bus")) ||
           text.contains(QLatin1String("Could not connect to D-Bus"));
}

class KeychainSecureStorage final : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        QPointer<QKeychain::ReadPasswordJob> guard(job);
        job->setAutoDelete(false);
        job->start();
        const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainDeadline);
        if (!finished.has_value() || !guard) {
            if (guard) guard->deleteLater();
            throw SecureStorageError(SecureStorageError::Kind::NotAnswered,
                                     QStringLiteral("keyring did not answer within %1 s")
                                         .arg(std::chrono::seconds(kKeychainDeadline).count()));
        }
        const QKeychain::Error error = job->error();
        std::optional<QString> result;
        if (error == QKeychain::NoError) result = job->textData();
        const bool noKeyring = meansNoKeyring(*job);
        const QString errorText = job->errorString();
        job->deleteLater();
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) co_return result;
        throw SecureStorageError(noKeyring ? SecureStorageError::Kind::NoKeyring
                                           : SecureStorageError::Kind::NotAnswered,
                                 QStringLiteral("keyring: %1").arg(errorText));
    }

    QCoro::Task<bool> write(QString key, QString value) override
    {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(value);
        QPointer<QKeychain::WritePasswordJob> guard(job);
        job->setAutoDelete(false);
        job->start();
        const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainDeadline);
        const bool ok = finished.has_value() && guard && job->error() == QKeychain::NoError;
        if (guard) guard->deleteLater();
        co_return ok;
    }

    QCoro::Task<bool> remove(QString key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(key);
        QPointer<QKeychain::DeletePasswordJob> guard(job);
        job->setAutoDelete(false);
        job->start();
        const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainDeadline);
        // Without a keyring nothing can be stored there, so the key is gone as far as it goes.
        const bool ok =
            finished.has_value() && guard &&
            (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound || meansNoKeyring(*job));
        if (guard) guard->deleteLater();
        co_return ok;
    }
};

} // namespace

std::unique_ptr<SecureStorage> makeKeychainSecureStorage()
{
    return std::make_unique<KeychainSecureStorage>();
}

} // namespace zarn::platform
