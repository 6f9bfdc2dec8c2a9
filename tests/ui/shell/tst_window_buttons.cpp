#include "DesignSystem/KitButton.h"
#include "Platform/Appearance.h"
#include "Window/QuorrelWindow.h"
#include "Window/RoutePages.h"
#include "Window/WindowButtons.h"

#include "FakePortalSettings.h"
#include "PrivateSessionBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

// The frameless window's buttons, on a page of the window, stand where the desktop's layout puts them.
class TestWindowButtons : public QObject {
    Q_OBJECT

private:
    struct Shown {
        QStringList left;  // accessible names, from the window's left edge
        QStringList right;
        QStringList covered; // outside the window, or under another widget at their centre
    };

    // The buttons a user sees on `page`, split by the half of the window they stand in.
    static Shown shownOn(QWidget *page)
    {
        QList<const KitButton *> buttons;
        for (const WindowButtons *group : page->findChildren<WindowButtons *>())
            if (group->isVisible())
                for (const KitButton *b : group->findChildren<KitButton *>())
                    if (b->isVisible())
                        buttons.append(b);
        std::sort(buttons.begin(), buttons.end(), [](const KitButton *a, const KitButton *b) {
            return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
        });
        Shown shown;
        for (const KitButton *b : buttons) {
            const QRect r(b->mapTo(b->window(), QPoint()), b->size());
            (r.center().x() < b->window()->width() / 2 ? shown.left : shown.right).append(b->accessibleName());
            // Whole inside the window, and the widget at its centre is the button itself.
            if (!b->window()->rect().contains(r) || b->window()->childAt(r.center()) != b)
                shown.covered.append(b->accessibleName());
        }
        return shown;
    }

    void sendLayout(const QString &layout)
    {
        m_portal.setButtonLayout(layout);
        QVERIFY(m_portal.announce(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("button-layout"), layout));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QuorrelWindow::platformSupportsFrameless(), "runs on an X display");
        m_portal.setButtonLayout(QStringLiteral("close,minimize,maximize:"));
        QVERIFY(m_portal.serve(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
    }

    // The first page reads the layout the desktop has, then follows each change of it.
    void buttonsFollowTheDesktopsLayout()
    {
        QuorrelWindow window;
        QWidget *page = withWindowDragStrip(new QWidget);
        window.setCentralWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(shownOn(page).left, QStringList({"Close", "Minimize", "Maximize"}));
        QCOMPARE(shownOn(page).right, QStringList());

        const struct {
            const char *layout;
            QStringList left;
            QStringList right;
        } rows[] = {
            {"appmenu:close", {}, {"Close"}},
            {"icon:minimize,maximize,close", {}, {"Minimize", "Maximize", "Close"}},
            {"close:maximize", {"Close"}, {"Maximize"}},
            {"", {}, {"Close"}},
        };
        for (const auto &row : rows) {
            sendLayout(QString::fromLatin1(row.layout));
            QTRY_COMPARE(Appearance::shared().windowButtonLayout(), QString::fromLatin1(row.layout));
            QTest::qWait(20); // the page places its buttons in the same turn; one more settles the paint
            const Shown shown = shownOn(page);
            QCOMPARE(shown.left, row.left);
            QCOMPARE(shown.right, row.right);
            QCOMPARE(shown.covered, QStringList());
        }

        // A window made later starts from the layout the desktop has now.
        sendLayout(QStringLiteral("appmenu:minimize,close"));
        QTRY_COMPARE(Appearance::shared().windowButtonLayout(), QStringLiteral("appmenu:minimize,close"));
        QuorrelWindow later;
        QWidget *laterPage = withWindowDragStrip(new QWidget);
        later.setCentralWidget(laterPage);
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        QCOMPARE(shownOn(laterPage).right, QStringList({"Minimize", "Close"}));
    }

    // The buttons do what they say and take no keyboard focus.
    void buttonsActOnTheirWindow()
    {
        sendLayout(QStringLiteral("appmenu:minimize,maximize,close"));
        QTRY_COMPARE(Appearance::shared().windowButtonLayout(), QStringLiteral("appmenu:minimize,maximize,close"));
        QuorrelWindow window;
        QWidget *page = withWindowDragStrip(new QWidget);
        window.setCentralWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowButtons *right = page->findChild<WindowButtons *>(QStringLiteral("windowButtonsRight"));
        QVERIFY(right);
        for (WindowButtons::Action action : {WindowButtons::Action::close, WindowButtons::Action::minimize, WindowButtons::Action::maximize})
            QCOMPARE(right->button(action)->focusPolicy(), Qt::NoFocus);
        QSignalSpy triggered(right, &WindowButtons::triggered);
        QTest::mouseClick(right->button(WindowButtons::Action::close), Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(triggered.size(), 1);
    }

private:
    FakePortalSettings m_portal;
};

int main(int argc, char *argv[])
{
    // The portal lives on the test's own bus, which must be the session bus before anything connects to one.
    PrivateSessionBus bus;
    const QString address = bus.start();
    if (address.isEmpty()) {
        qWarning("no dbus-daemon to start");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QApplication app(argc, argv);
    TestWindowButtons test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_buttons.moc"
