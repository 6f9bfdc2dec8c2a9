/*
 * Stands in for the desktop portal's settings service on a bus chosen by the caller. After serve()
 * moves the object to its own thread, Read() calls from the bus run there, so a caller blocked on
 * a reply doesn't stall them. Values shared across threads are atomics or guarded by m_mutex.
 */
#include "FakePortalSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {
const QString kConnection = QStringLiteral("fake-portal");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
} // namespace

FakePortalSettings::~FakePortalSettings()
{
    if (!m_serving)
        return;
    QDBusConnection::disconnectFromBus(kConnection);
    m_thread.quit();
    m_thread.wait();
}

void FakePortalSettings::setButtonLayout(const QString &layout)
{
    QMutexLocker lock(&m_mutex);
    m_buttonLayout = layout;
}

bool FakePortalSettings::serve(const QString &address)
{
    m_thread.start();
    moveToThread(&m_thread);
    // Set before connecting, so the destructor still stops the thread when serve() returns false.
    m_serving = true;
    QDBusConnection server = QDBusConnection::connectToBus(address, kConnection);
    return server.isConnected() && server.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
        && server.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

bool FakePortalSettings::announce(const QString &ns, const QString &key, const QVariant &value)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    // Sends the value given without storing it; later Read() replies are unaffected.
    signal << ns << key << QVariant::fromValue(QDBusVariant(value));
    return QDBusConnection(kConnection).send(signal);
}

QDBusVariant FakePortalSettings::Read(const QString &ns, const QString &key)
{
    ++reads;
    // Replies nest one variant inside another, so callers must unwrap twice.
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme.load())));
    if (ns == QLatin1String("org.gnome.desktop.wm.preferences") && key == QLatin1String("button-layout")) {
        QMutexLocker lock(&m_mutex);
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_buttonLayout)));
    }
    // Every other namespace and key pair gets the animations value, not an error.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(animations.load())));
}
