#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace zarn {

// Keeps the two tokens: the access token in the preference "token" (a credential key, so it is
// in secure storage), the refresh token in secure storage under "zarn_refresh_token".
class TokenStore
{
public:
    static inline const QString kRefreshKey = QStringLiteral("zarn_refresh_token");

    static QString access();
    static void saveAccess(const QString& token);
    static void clearAccess();

    static QCoro::Task<> saveRefresh(QString token);
    static QCoro::Task<std::optional<QString>> readRefresh();
    static QCoro::Task<> clearRefresh();

    // Forgets the in-memory copy (tests).
    static void resetForTest();
};

}  // namespace zarn
