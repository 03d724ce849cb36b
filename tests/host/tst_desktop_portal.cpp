/*
 * Plays the desktop's settings portal on a session bus and checks that SystemAppearance reports
 * dark or light accordingly. The portal has its own connection, so replies and signals pass
 * through the bus as they would between two processes. The service has to be registered before
 * watching begins, because the first value comes from a read and later ones from signals.
 */
#include "system_appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <optional>

// The settings portal of a Linux desktop, on its own connection to a private session bus.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // 1 asks for dark, 2 for light and 0 states no preference. It must stay unsigned, as D-Bus
    // tells signed and unsigned integers apart.
    uint scheme = 0;

public Q_SLOTS:
    // The real portal answers "Read" with the value wrapped in one variant more than its signal.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // Other settings get a string instead of a number, in the same double wrapping.
        if (group != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

class TestDesktopPortal : public QObject
{
    Q_OBJECT

    QDBusConnection portalBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    FakePortal portal_;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class.
        if (!QDBusConnection::sessionBus().isConnected()) QSKIP("no session bus (run under dbus-run-session)");
        QVERIFY(portalBus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // Without the signal flag, SettingChanged would stay inside this process.
        QVERIFY(portalBus_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal_,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }

    void followsTheDesktopsColourScheme()
    {
        portal_.scheme = 1; // prefers dark
        // Empty until the first report, so "nothing reported" differs from "light". Declared
        // before the appearance object, whose callback refers to it.
        std::optional<bool> reported;
        SystemAppearance appearance(SystemAppearance::platformReader(), [&reported](bool dark) { reported = dark; });
        appearance.watchDesktopPortal();
        QTRY_COMPARE(reported, std::optional<bool>(true));

        Q_EMIT portal_.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                      QDBusVariant(2u)); // prefers light
        QTRY_COMPARE(reported, std::optional<bool>(false));

        // Other settings and "no preference" leave the appearance as it is.
        Q_EMIT portal_.SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                                      QDBusVariant(1u));
        Q_EMIT portal_.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                      QDBusVariant(0u));
        // Signals from one connection arrive in order, so once this one is reported the two before
        // it have been handled.
        Q_EMIT portal_.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                      QDBusVariant(1u));
        QTRY_COMPARE(reported, std::optional<bool>(true));
    }
};

QTEST_MAIN(TestDesktopPortal)
#include "tst_desktop_portal.moc"
