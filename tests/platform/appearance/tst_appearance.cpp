#include "Platform/Appearance.h"
#include "Platform/WindowButtonLayout.h"

#include "FakePortalSettings.h"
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

class TestAppearance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString address = m_bus.start();
        QVERIFY(!address.isEmpty());
        // Before anything connects: the appearance asks the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        m_portal.setButtonLayout(QStringLiteral("close,minimize,maximize:"));
        QVERIFY(m_portal.serve(address));
    }

    // The steps share the process's one read ahead, so they run in this order.
    void readAheadAnswersOnlyTheFirstAppearance()
    {
        PortalAppearance::readAhead();
        QTRY_COMPARE(m_portal.reads.load(), 3);
        // Light from now on, changed before any appearance subscribes to the portal's
        // signal: the first appearance starts from the answer read ahead without
        // waiting on the bus, then follows the portal once it has asked again.
        m_portal.colorScheme = 2;
        const PortalAppearance first;
        QSignalSpy changed(&first, &Appearance::changed);
        QVERIFY(first.isDark());
        QVERIFY(first.reduceMotion());
        QCOMPARE(first.windowButtonLayout(), QStringLiteral("close,minimize,maximize:"));
        QTRY_VERIFY(!first.isDark());
        QVERIFY(first.reduceMotion());
        QTRY_COMPARE(m_portal.reads.load(), 6);
        QTest::qWait(50);
        QCOMPARE(changed.size(), 1); // the unchanged animation and button settings say nothing

        // Later appearances ask anew, and a read ahead after the first has asked reads nothing.
        m_portal.animations = true;
        PortalAppearance::readAhead();
        const PortalAppearance second;
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!second.isDark());
        QVERIFY(!second.reduceMotion());
        QCOMPARE(m_portal.reads.load(), 9);
    }

    // The desktop moving its window buttons reaches every appearance through the portal's signal.
    void buttonLayoutFollowsThePortalSignal()
    {
        const PortalAppearance appearance;
        QSignalSpy changed(&appearance, &Appearance::changed);
        QVERIFY(m_portal.announce(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("button-layout"),
                                  QStringLiteral("appmenu:minimize,maximize,close")));
        QTRY_COMPARE(appearance.windowButtonLayout(), QStringLiteral("appmenu:minimize,maximize,close"));
        QCOMPARE(changed.size(), 1);
    }

    void windowButtonLayouts_data()
    {
        using B = WindowButtonLayout::Button;
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QList<B>>("left");
        QTest::addColumn<QList<B>>("right");
        QTest::newRow("GNOME's default") << "appmenu:close" << QList<B>{} << QList<B>{B::close};
        QTest::newRow("KDE's order") << "icon:minimize,maximize,close" << QList<B>{} << QList<B>{B::minimize, B::maximize, B::close};
        QTest::newRow("all at the left") << "close,minimize,maximize:" << QList<B>{B::close, B::minimize, B::maximize} << QList<B>{};
        QTest::newRow("split sides") << "close:minimize,maximize" << QList<B>{B::close} << QList<B>{B::minimize, B::maximize};
        QTest::newRow("no colon is the left side") << "close,maximize" << QList<B>{B::close, B::maximize} << QList<B>{};
        QTest::newRow("spacers and unknown names skipped") << " menu , spacer:maximize, foo ,close " << QList<B>{} << QList<B>{B::maximize, B::close};
        QTest::newRow("a button written twice stays where it is first") << "close:minimize,close" << QList<B>{B::close} << QList<B>{B::minimize};
        QTest::newRow("no button at all is the desktop's choice") << "appmenu:" << QList<B>{} << QList<B>{};
        QTest::newRow("nothing said: close at the right") << "" << QList<B>{} << QList<B>{B::close};
        QTest::newRow("blanks: close at the right") << "   " << QList<B>{} << QList<B>{B::close};
    }

    void windowButtonLayouts()
    {
        QFETCH(QString, setting);
        QFETCH(QList<WindowButtonLayout::Button>, left);
        QFETCH(QList<WindowButtonLayout::Button>, right);
        const WindowButtonLayout layout = WindowButtonLayout::parse(setting);
        QCOMPARE(layout.left, left);
        QCOMPARE(layout.right, right);
    }

private:
    PrivateSessionBus m_bus;
    FakePortalSettings m_portal;
};

QTEST_GUILESS_MAIN(TestAppearance)
#include "tst_appearance.moc"
