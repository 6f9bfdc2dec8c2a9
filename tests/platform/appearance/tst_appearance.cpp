#include "Platform/Appearance.h"

#include "PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>
#include <atomic>

// Stands in for the desktop portal's settings on a private session bus. It lives
// on a thread of its own, so it answers while the main thread waits on a call.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<int> reads{0};
    std::atomic<uint> colorScheme{1}; // dark
    std::atomic<bool> animations{false};

public slots:
    // Wrapped twice, as older portals do.
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        ++reads;
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme.load())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations.load())));
    }
};

class TestAppearance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString address = m_bus.start();
        QVERIFY(!address.isEmpty());
        // Before anything connects: the appearance asks the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        m_thread.start();
        m_portal.moveToThread(&m_thread);
        QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"));
        QVERIFY(server.isConnected());
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        m_thread.quit();
        m_thread.wait();
    }

    // The steps share the process's one read ahead, so they run in this order.
    void readAheadAnswersOnlyTheFirstAppearance()
    {
        PortalAppearance::readAhead();
        QTRY_COMPARE(m_portal.reads.load(), 2);
        // Light from now on, changed before any appearance subscribes to the portal's
        // signal: the first appearance starts from the answer read ahead without
        // waiting on the bus, then follows the portal once it has asked again.
        m_portal.colorScheme = 2;
        const PortalAppearance first;
        QSignalSpy changed(&first, &Appearance::changed);
        QVERIFY(first.isDark());
        QVERIFY(first.reduceMotion());
        QTRY_VERIFY(!first.isDark());
        QVERIFY(first.reduceMotion());
        QCOMPARE(changed.size(), 1); // the unchanged animation setting says nothing
        QTRY_COMPARE(m_portal.reads.load(), 4);

        // Later appearances ask anew, and a read ahead after the first has asked reads nothing.
        m_portal.animations = true;
        PortalAppearance::readAhead();
        const PortalAppearance second;
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!second.isDark());
        QVERIFY(!second.reduceMotion());
        QCOMPARE(m_portal.reads.load(), 6);
    }

private:
    PrivateSessionBus m_bus;
    QThread m_thread;
    FakePortalSettings m_portal;
};

QTEST_GUILESS_MAIN(TestAppearance)
#include "tst_appearance.moc"
