#pragma once

// A D-Bus session bus of the test's own (dbus-daemon from the package dbus), so
// tests neither need nor disturb the user's bus.

#include <QProcess>
#include <QStandardPaths>
#include <QString>

class PrivateSessionBus {
public:
    ~PrivateSessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished();
        }
    }

    // The bus address, or empty when no daemon could be started.
    QString start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return {};
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted())
            return {};
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(10000))
                return {};
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return m_address;
    }

    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
