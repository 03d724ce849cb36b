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
// must not. Past this deadline the operation counts as failed.
constexpr auto kKeychainDeadline = 5s;
const QString kService = QStringLiteral("zarn");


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
        std::optional<QString> result;
        if (finished.has_value() && guard && job->error() == QKeychain::NoError) {
            result = job->textData();
        }
        if (guard) guard->deleteLater();
        co_return result;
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
        const bool ok = finished.has_value() && guard
                        && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
        if (guard) guard->deleteLater();
        co_return ok;
    }
};

}  // namespace

std::unique_ptr<SecureStorage> makeKeychainSecureStorage()
{
    return std::make_unique<KeychainSecureStorage>();
}

}  // namespace zarn::platform
