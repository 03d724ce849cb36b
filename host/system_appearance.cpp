/*
 * Passes the system's light or dark setting to a sink callback, and only when it differs from the
 * value passed last. Two paths meet in report(): refresh() runs the reader, on request or when a
 * watched object gets a theme or palette event, while the desktop portal's reply and change signal
 * bring their value along. An unknown value ends there and leaves the last one standing. The
 * portal path is built only with ZARN_HOST_DBUS.
 */
#include "system_appearance.h"

#include <QEvent>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

#ifdef ZARN_HOST_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace {

#ifdef ZARN_HOST_DBUS
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal's "Read" wraps the value in one variant more than its signal does.
std::optional<bool> colorSchemeIsDark(QVariant value)
{
    // Takes off however many wrappers there are, so a reply and a signal that both carry 1 end as
    // true.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    // 1: prefers dark, 2: prefers light, 0: no preference (the palette's guess stands).
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

// Being a child of the appearance, the listener goes when it goes, so the plain back pointer needs
// no check.
class PortalListener : public QObject
{
    Q_OBJECT

public:
    explicit PortalListener(SystemAppearance* appearance) : QObject(appearance), appearance_(appearance) {}

public Q_SLOTS:
    // The whole message: its arguments are the group, the key and the value.
    void settingChanged(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        // The signal covers other settings too, which are dropped here. The size is tested first
        // because it guards the indexing.
        if (args.size() == 3 && args[0].toString() == kAppearance && args[1].toString() == kColorScheme)
            appearance_->report(colorSchemeIsDark(args[2]));
    }

private:
    SystemAppearance* appearance_;
};
#endif

} // namespace

SystemAppearance::SystemAppearance(Reader reader, Sink sink, QObject* parent)
    : QObject(parent), reader_(std::move(reader)), sink_(std::move(sink))
{}

SystemAppearance::Reader SystemAppearance::platformReader()
{
#ifdef Q_OS_WIN
    return []() -> std::optional<bool> {
        const QSettings personalize(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
            QSettings::NativeFormat);
        const QVariant value = personalize.value(QStringLiteral("AppsUseLightTheme"));
        if (!value.isValid()) return std::nullopt;
        // The setting says whether applications are light, so it is turned round: 0 gives true
        // (dark), 1 gives false.
        return value.toInt() == 0;
    };
#else
    return []() -> std::optional<bool> { return std::nullopt; };
#endif
}

void SystemAppearance::refresh()
{
    if (reader_) report(reader_());
}

void SystemAppearance::report(std::optional<bool> dark)
{
    // reported_ starts empty, so the first known value goes through: dark, dark, light makes two
    // calls to the sink.
    if (!dark || dark == reported_) return;
    // Stored before the sink runs: a restyle inside the sink can come back here through
    // eventFilter and must find the value already equal.
    reported_ = dark;
    if (sink_) sink_(*dark);
}

void SystemAppearance::watch(QObject* target)
{
    target->installEventFilter(this);
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // The application's own palette change arrives here too; it reads the same setting again
    // and reports nothing, so restyling cannot loop.
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange) refresh();
    // The event is only looked at; the watched object still handles it.
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::watchDesktopPortal()
{
#ifdef ZARN_HOST_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto* listener = new PortalListener(this);
    // Subscribed before the first read is sent, so that a change between the two is not missed.
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QDBusMessage)));
    // Asked without waiting: a portal that is slow to start must not hold the window back.
    QDBusMessage read =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    // After 2000 ms without an answer the call ends as an error and nothing is reported.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError()) report(colorSchemeIsDark(reply.value().variant()));
        call->deleteLater();
    });
#endif
}

#ifdef ZARN_HOST_DBUS
#include "system_appearance.moc"
#endif
