#include "network/token_store.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "platform/errors.h"
#include "platform/platform_services.h"

namespace zarn {

namespace {

// Where the refresh token lives when secure storage refuses it: memory, never a plain file.
std::optional<QString>& memoryCopy()
{
    static std::optional<QString> copy;
    return copy;
}

platform::SecureStorage& secure()
{
    return platform::PlatformServices::instance().secureStorage();
}

} // namespace

QString TokenStore::access()
{
    return Prefs::getString(PrefKeys::token);
}

void TokenStore::saveAccess(const QString& token)
{
    Prefs::saveString(PrefKeys::token, token);
}

void TokenStore::clearAccess()
{
    Prefs::saveString(PrefKeys::token, QString());
}

QCoro::Task<> TokenStore::saveRefresh(QString token)
{
    bool stored = false;
    QString error = QStringLiteral("secure storage refused the value");
    try {
        stored = co_await secure().write(kRefreshKey, token);
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (stored) {
        memoryCopy().reset();
    } else {
        log(QStringLiteral("TokenStore.saveRefresh error: %1").arg(error));
        memoryCopy() = token;
    }
    co_await Prefs::removeAsync(PrefKeys::refreshTokenFallback);
}

QCoro::Task<std::optional<QString>> TokenStore::readRefresh()
{
    // A copy in memory exists only because the keyring refused the newer token, so whatever the
    // keyring still holds is older: a refresh with it would be refused and end the session.
    if (memoryCopy() && !memoryCopy()->isEmpty()) {
        const std::optional<QString> kept = memoryCopy();
        co_return kept;
    }
    try {
        const std::optional<QString> value = co_await secure().read(kRefreshKey);
        if (value && !value->isEmpty()) co_return value;
    } catch (const std::exception& e) {
        log(QStringLiteral("TokenStore.readRefresh error: %1").arg(errorText(e)));
    }
    // The keyring may have refused a save while this read was waiting.
    if (memoryCopy() && !memoryCopy()->isEmpty()) {
        const std::optional<QString> kept = memoryCopy();
        co_return kept;
    }
    const QString legacy = Prefs::getString(PrefKeys::refreshTokenFallback);
    if (!legacy.isEmpty()) co_return legacy;
    co_return std::nullopt;
}

QCoro::Task<> TokenStore::clearRefresh()
{
    try {
        const bool removed = co_await secure().remove(kRefreshKey);
        if (!removed) log(QStringLiteral("TokenStore.clearRefresh error: secure storage refused"));
    } catch (const std::exception& e) {
        log(QStringLiteral("TokenStore.clearRefresh error: %1").arg(errorText(e)));
    }
    memoryCopy().reset();
    co_await Prefs::removeAsync(PrefKeys::refreshTokenFallback);
}

void TokenStore::resetForTest()
{
    memoryCopy().reset();
}

} // namespace zarn
