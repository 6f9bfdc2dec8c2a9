#pragma once

// The desktop portal's settings (org.freedesktop.portal.Settings) on a test's own session bus, answering from
// a thread of its own, so it answers while the test's main thread waits on a call.

#include <QDBusVariant>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    ~FakePortalSettings() override;

    std::atomic<int> reads{0};
    std::atomic<uint> colorScheme{1}; // dark
    std::atomic<bool> animations{false};
    void setButtonLayout(const QString &layout);

    // Serves the portal on the bus at `address` (as the connection "fake-portal"); false when it cannot.
    bool serve(const QString &address);
    // Sends the portal's change signal for one setting, as the desktop does when the user changes it.
    bool announce(const QString &ns, const QString &key, const QVariant &value);

public slots:
    // Wrapped twice, as older portals do.
    QDBusVariant Read(const QString &ns, const QString &key);

private:
    QThread m_thread;
    QMutex m_mutex;
    QString m_buttonLayout;
    bool m_serving = false;
};
