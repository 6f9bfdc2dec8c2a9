#include "Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QThreadPool>

#include <mutex>

namespace {
Appearance *g_override = nullptr;

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Read() wraps the value in one or two variants depending on the portal version.
QVariant unwrap(QVariant v)
{
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<QVariant> readSetting(const QString &ns, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << ns << key;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

struct PortalSettings {
    std::optional<int> colorScheme;
    std::optional<bool> enableAnimations;
};

PortalSettings readPortalSettings()
{
    PortalSettings settings;
    if (!QDBusConnection::sessionBus().isConnected())
        return settings;
    if (const auto scheme = readSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")))
        settings.colorScheme = scheme->toInt();
    if (const auto animations = readSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")))
        settings.enableAnimations = animations->toBool();
    return settings;
}

// The answer read ahead (PortalAppearance::readAhead). The lock is held for the
// whole read, so an appearance that comes early waits for it instead of asking
// a second time.
struct ReadAhead {
    std::mutex mutex;
    std::optional<PortalSettings> settings;
    bool asked = false; // an appearance has read: nothing more is read ahead
};

ReadAhead &readAheadState()
{
    static ReadAhead state;
    return state;
}
} // namespace

Appearance &Appearance::shared()
{
    if (g_override)
        return *g_override;
    static PortalAppearance *appearance = new PortalAppearance(qApp);
    return *appearance;
}

void Appearance::setShared(Appearance *appearance)
{
    g_override = appearance;
}

PortalAppearance::PortalAppearance(QObject *parent) : Appearance(parent)
{
    const bool readEarlier = readInitial();
    QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                                          this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (readEarlier)
        confirmLater();
}

void PortalAppearance::readAhead()
{
    if (g_override)
        return; // the portal is not what answers
    {
        ReadAhead &state = readAheadState();
        std::lock_guard lock(state.mutex);
        if (state.asked || state.settings)
            return;
    }
    QThreadPool::globalInstance()->start([] {
        ReadAhead &state = readAheadState();
        std::lock_guard lock(state.mutex);
        if (!state.asked && !state.settings)
            state.settings = readPortalSettings();
    });
}

bool PortalAppearance::readInitial()
{
    std::optional<PortalSettings> ahead;
    {
        ReadAhead &state = readAheadState();
        std::lock_guard lock(state.mutex);
        state.asked = true;
        ahead = std::exchange(state.settings, std::nullopt);
    }
    const PortalSettings settings = ahead ? *ahead : readPortalSettings();
    if (settings.colorScheme)
        m_colorScheme = *settings.colorScheme;
    if (settings.enableAnimations)
        m_reduceMotion = !*settings.enableAnimations;
    return ahead.has_value();
}

void PortalAppearance::confirmLater()
{
    // A change made between the read ahead and the subscription above sent its
    // signal to no one; asking once more, without waiting, catches it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const std::pair<QString, QString> settings[] = {
        {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")},
        {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")},
    };
    for (const auto &[ns, key] : settings) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
        call << ns << key;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 500), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, ns = ns, key = key](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return;
            const QVariant v = unwrap(reply.arguments().constFirst());
            if (key == QLatin1String("color-scheme")) {
                if (v.toInt() == m_colorScheme)
                    return;
                m_colorScheme = v.toInt();
            } else {
                if (!v.toBool() == m_reduceMotion)
                    return;
                m_reduceMotion = !v.toBool();
            }
            emit changed();
        });
    }
}

bool PortalAppearance::isDark() const
{
    if (m_colorScheme == 1)
        return true;
    if (m_colorScheme == 2)
        return false;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return app->palette().color(QPalette::Window).lightness() < 128;
    return false;
}

void PortalAppearance::onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    const QVariant v = unwrap(value.variant());
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
        m_colorScheme = v.toInt();
        emit changed();
    } else if (ns == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations")) {
        m_reduceMotion = !v.toBool();
        emit changed();
    }
}
