/*
 * Answers whether the desktop is dark, whether motion should be reduced and how window buttons are
 * laid out, from the settings portal on the session bus. The first values come from a blocking
 * read in the constructor, or from an earlier read on a pool thread that the constructor takes
 * over. Later values arrive by signal, or by a second asynchronous read when the first one was
 * made early. These later ones go through apply(), which stores them and tells whether changed()
 * is due. readAhead() is only of use before the first PortalAppearance is built.
 */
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
Appearance *g_appearanceOverride = nullptr;

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Read() wraps the value in one or two variants depending on the portal version.
QVariant unwrap(QVariant v)
{
    // Stops at the first value that is not a QDBusVariant: a 1 inside two variants takes two
    // turns, a bare 1 none.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

struct PortalKey {
    QString ns;
    QString key;
    bool is(const QString &otherNs, const QString &otherKey) const { return ns == otherNs && key == otherKey; }
};
const PortalKey kColorScheme{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")};
const PortalKey kAnimations{QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")};
const PortalKey kButtonLayout{QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("button-layout")};

QDBusMessage readCall(const PortalKey &setting)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << setting.ns << setting.key;
    return call;
}

// An error reply, such as a timeout or an unknown key, becomes "no value", so callers leave the
// field as it was.
std::optional<QVariant> replyValue(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

std::optional<QVariant> readSetting(const PortalKey &setting)
{
    // Blocks the calling thread for up to 500 ms; the three keys in a row can take 1.5 s, the wait
    // that readAhead() moves to another thread.
    return replyValue(QDBusConnection::sessionBus().call(readCall(setting), QDBus::Block, 500));
}

// An empty field means the portal gave no answer, which is different from an answer of 0 or false.
struct PortalSettings {
    std::optional<int> colorScheme;
    std::optional<bool> enableAnimations;
    std::optional<QString> buttonLayout;
};

PortalSettings readPortalSettings()
{
    PortalSettings settings;
    if (!QDBusConnection::sessionBus().isConnected())
        return settings;
    if (const auto scheme = readSetting(kColorScheme))
        settings.colorScheme = scheme->toInt();
    if (const auto animations = readSetting(kAnimations))
        settings.enableAnimations = animations->toBool();
    // The type is checked so that a value of another kind counts as no answer instead of being
    // converted to text.
    if (const auto layout = readSetting(kButtonLayout); layout && layout->typeId() == QMetaType::QString)
        settings.buttonLayout = layout->toString();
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
    if (g_appearanceOverride)
        return *g_appearanceOverride;
    // Built on the first call without an override and owned by the application object, so that
    // object must exist by then.
    static PortalAppearance *appearance = new PortalAppearance(qApp);
    return *appearance;
}

// Only the pointer is kept and nothing here deletes it: the object must outlive its use as the
// override. Null brings the portal's appearance back.
void Appearance::setShared(Appearance *appearance)
{
    g_appearanceOverride = appearance;
}

PortalAppearance::PortalAppearance(QObject *parent) : Appearance(parent)
{
    // True when the values came from the read ahead and may be out of date by now.
    const bool readEarlier = readInitial();
    QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                                          this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    if (readEarlier)
        confirmLater();
}

void PortalAppearance::readAhead()
{
    if (g_appearanceOverride)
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
        // Tested again because an appearance may have read, or another job finished, between
        // queueing this job and running it.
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
        // Set under the lock, so a job still waiting in the pool finds it and reads nothing. The
        // answer is moved out and used once; without one, the blocking read below runs after the
        // lock is released.
        state.asked = true;
        ahead = std::exchange(state.settings, std::nullopt);
    }
    const PortalSettings settings = ahead ? *ahead : readPortalSettings();
    // Fields without an answer keep the value they already had.
    if (settings.colorScheme)
        m_colorScheme = *settings.colorScheme;
    if (settings.enableAnimations)
        m_reduceMotion = !*settings.enableAnimations;
    if (settings.buttonLayout)
        m_buttonLayout = *settings.buttonLayout;
    return ahead.has_value();
}

void PortalAppearance::confirmLater()
{
    // A change made between the read ahead and the subscription above sent its
    // signal to no one; asking once more, without waiting, catches it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    for (const PortalKey &setting : {kColorScheme, kAnimations, kButtonLayout}) {
        // Owned by this object, so replies still pending are dropped with it.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(readCall(setting), 500), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, setting](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            // Unlike a signal, a confirmation emits only when the value really differs from the
            // one read ahead.
            if (const auto value = replyValue(w->reply()); value && apply(setting.ns, setting.key, *value).value_or(false))
                emit changed();
        });
    }
}

// Three results: none for a key that is not ours, false for a repeated value, true for a new one.
// With 1 stored and 2 arriving, exchange stores 2, returns 1, and 1 != 2 gives true.
std::optional<bool> PortalAppearance::apply(const QString &ns, const QString &key, const QVariant &value)
{
    if (kColorScheme.is(ns, key)) {
        const int scheme = value.toInt();
        return std::exchange(m_colorScheme, scheme) != scheme;
    }
    if (kAnimations.is(ns, key)) {
        // The portal says whether animations are enabled; the field holds the opposite.
        const bool reduce = !value.toBool();
        return std::exchange(m_reduceMotion, reduce) != reduce;
    }
    if (kButtonLayout.is(ns, key)) {
        const QString layout = value.toString();
        return std::exchange(m_buttonLayout, layout) != layout;
    }
    return std::nullopt;
}

bool PortalAppearance::isDark() const
{
    // 1 is dark and 2 is light; any other value leaves the choice to the palette.
    if (m_colorScheme == 1)
        return true;
    if (m_colorScheme == 2)
        return false;
    // Lightness runs from 0 to 255, so a window colour below the middle counts as dark. Without a
    // GUI application there is no palette to ask and the answer is light.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return app->palette().color(QPalette::Window).lightness() < 128;
    return false;
}

// The test is whether apply() returned a value at all, not the bool inside it; reading that bool
// would silence repeated values.
void PortalAppearance::onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    // A signal for one of ours is passed on even when it repeats the value.
    if (apply(ns, key, unwrap(value.variant())))
        emit changed();
}
