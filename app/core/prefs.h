#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;

namespace zarn {

// The catalogue of preference keys. Names are the stored names; never rename one.
namespace PrefKeys {
inline const QString baseUrl = QStringLiteral("baseUrl");
inline const QString apiKey = QStringLiteral("apiKey");
inline const QString token = QStringLiteral("token");
inline const QString refreshTokenFallback = QStringLiteral("refreshTokenFallback");
inline const QString employee = QStringLiteral("employee");
inline const QString settings = QStringLiteral("settings");
inline const QString tables = QStringLiteral("tables");
inline const QString orderCategories = QStringLiteral("orderCategories");
inline const QString guestCategories = QStringLiteral("guestCategories");
inline const QString sourceOfAppeal = QStringLiteral("sourceOfAppeal");
inline const QString blackList = QStringLiteral("blackList");
inline const QString whiteList = QStringLiteral("whiteList");
inline const QString cashDate = QStringLiteral("cashDate");
inline const QString unsentOrderDetailsList = QStringLiteral("unsentOrderDetailsList");
inline const QString unsentRejectReasons = QStringLiteral("unsentRejectReasons");
inline const QString scheduledRequestList = QStringLiteral("scheduledRequestList");
// Offline edits of orders that were paid or deleted elsewhere before they could be sent: out of
// the queue, kept for the waiter to see and decide on.
inline const QString setAsideOrderEdits = QStringLiteral("setAsideOrderEdits");
inline const QString deferredReleaseJobs = QStringLiteral("deferredReleaseJobs");
inline const QString menu = QStringLiteral("menu");
inline const QString orders = QStringLiteral("orders");
inline const QString orderDetailsList = QStringLiteral("orderDetailsList");
inline const QString biometricLogin = QStringLiteral("biometricLogin");
inline const QString biometricPromptShown = QStringLiteral("biometricPromptShown");
inline const QString appTheme = QStringLiteral("appTheme");
inline const QString appAccent = QStringLiteral("appAccent");
inline const QString loginTime = QStringLiteral("loginTime");
inline const QString logoutIntervalMillis = QStringLiteral("logoutIntervalMillis");
inline const QString appCollapseMillis = QStringLiteral("appCollapseMillis");
// Path of a PEM file with the CA that signed the restaurant's server certificate, trusted beside
// the system's CAs; "" trusts the system's alone.
inline const QString caCertificateFile = QStringLiteral("caCertificateFile");

// Keys that hold credentials: kept in secure storage, never in the plain preference file.
inline const QStringList credentialKeys = {apiKey, token};
// Keys that survive a sign-out: the registration, the trust in the server it is made with, and
// the appearance. Without the CA file a signed-out terminal could no longer reach its server.
inline const QStringList keptOnSignOut = {apiKey, baseUrl, caCertificateFile, appTheme, appAccent};
// Work not yet delivered also survives it: orders waiting to be sent and their refusal reasons,
// print jobs waiting to be resent, planned kitchen releases, and each employee's draft. Removing
// them would lose orders whenever a waiter signs out before the network came back.
inline const QStringList pendingWorkKeys = {unsentOrderDetailsList, unsentRejectReasons, scheduledRequestList,
                                            deferredReleaseJobs, setAsideOrderEdits};
inline const QString draftKeyPrefix = QStringLiteral("orderDraft.");
} // namespace PrefKeys

namespace detail {
// The credentials of an opening store on their way; later callers of Prefs::init() wait for them.
class PrefsOpening : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void finished();
};
} // namespace detail

// The terminal's local preferences: one flat namespace of texts and whole numbers.
// Plain keys live in an INI file in the application-support folder; credential keys live in the
// platform's secure storage and are answered from an in-memory copy loaded by init().
class Prefs
{
public:
    static constexpr const char* kFileName = "zarn_prefs.ini";

    // Opens the store for the process and loads the credential keys. Everything else requires it.
    // A call while an earlier one is still loading the credentials completes with that one.
    static QCoro::Task<> init();
    static bool isOpen();
    // True when init() (or the last retry) could not read the credential store: it is locked,
    // slow or broken, so an empty "apiKey" does not mean the terminal is unregistered.
    static bool credentialsUnanswered();
    // Reads the credential keys again, e.g. once the keyring has been unlocked.
    static QCoro::Task<> retryCredentials();

    static QString getString(const QString& key, const QString& defaultValue = QString());
    static qint64 getInt(const QString& key, qint64 defaultValue = -1);
    static bool contains(const QString& key);
    static QStringList keys();

    // Set at once in memory; persisted in the background.
    static void saveString(const QString& key, const QString& value);
    static void saveInt(const QString& key, qint64 value);

    // The same, completing when the store has persisted the change; answers its success.
    static QCoro::Task<bool> setStringAsync(QString key, QString value);
    static QCoro::Task<bool> removeAsync(QString key);
    static QCoro::Task<bool> clearAsync();

    // Sign-out: removes every key but the registration, the appearance and undelivered work,
    // without waiting.
    static void clearExcludingBaseUrlAndApiKey();

    // Changes whenever the key's value may have changed in this process, so that a reader can keep
    // what it made of a large value until then.
    static quint64 revision(const QString& key);

    // Writes everything pending to disk now (tests, shutdown).
    static bool sync();
    static QString filePath();
    // Closes the store and forgets the in-memory copies (tests).
    static void resetForTest();

private:
    static QCoro::Task<> loadCredentials(quint64 generation);
};

} // namespace zarn
