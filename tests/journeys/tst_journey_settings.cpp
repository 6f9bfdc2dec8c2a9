#include "Journey.h"

#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "Library/Sheets/SheetParts.h"
#include "Texts/AppCopy.h"
#include "TestHttpsServer.h"

#include <QScrollArea>

using namespace journey;

// Settings as a user walks them: the footer's settings button, the appearance
// page, and the theme chosen in its list with the mouse and with the keys.
class JourneySettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("settings@example.com"), &error), qPrintable(error));
    }

    void cleanupTestCase() { m_journey.stop(); }

    // Picking a theme leaves the page as it was: the list just used stays, shows
    // the choice and keeps the focus, and the window keeps working.
    void chooseTheme_data()
    {
        QTest::addColumn<bool>("withKeys");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark with the mouse") << false << QStringLiteral("Dark") << true;
        QTest::newRow("light with the mouse") << false << QStringLiteral("Light") << false;
        QTest::newRow("dark with End and Return") << true << QStringLiteral("Dark") << true;
        QTest::newRow("system with Home and Return") << true << QStringLiteral("System") << false;
    }
    void chooseTheme()
    {
        QFETCH(bool, withKeys);
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        QVERIFY(clickNamed(QStringLiteral("Settings")));
        // The settings open on their menu, or on the page last shown.
        QTRY_VERIFY(findObject<SettingsSelect>(QStringLiteral("theme")) || clickNamed(QStringLiteral("Appearance & behavior")));
        SettingsSelect *select = nullptr;
        QTRY_VERIFY((select = findObject<SettingsSelect>(QStringLiteral("theme"))));
        // The page may still be settling (usage figures arrive): take the select it shows then.
        settle(300);
        QTRY_VERIFY((select = findObject<SettingsSelect>(QStringLiteral("theme"))));
        const QPointer<SettingsSelect> used = select;
        const QStringList order{QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};
        if (withKeys) {
            click(select);
            QTRY_VERIFY(select->isOpen());
            key(theme == order.first() ? Qt::Key_Home : Qt::Key_End);
            key(Qt::Key_Return);
        } else {
            click(select);
            QTRY_VERIFY(select->isOpen());
            // The list opens under the control; its rows are 32 high after 4 of padding.
            settle(200);
            const QPoint below = select->mapTo(select->window(), QPoint(select->width() / 2, select->height()));
            QWidget *rows = nullptr;
            for (int y = 1; y < 40 && !rows; ++y)
                if (QWidget *w = select->window()->childAt(below + QPoint(0, y)); w && w != select && !w->isAncestorOf(select))
                    rows = w;
            QVERIFY(rows);
            click(rows, QPoint(rows->width() / 2, 4 + 32 * int(order.indexOf(theme)) + 16));
        }
        QTRY_COMPARE(m_journey.settings().value(QStringLiteral("quorrel.theme")).toString(), theme.toLower());
        settle(200);
        if (theme != u"System") // the desktop decides then
            QCOMPARE(Theme::shared().isDark(), dark);
        // The same list shows the choice, with the focus, and the window still takes input.
        QVERIFY(used);
        QCOMPARE(findObject<SettingsSelect>(QStringLiteral("theme")), used.data());
        QCOMPARE(used->accessibleDescription(), theme);
        QCOMPARE(QApplication::focusWidget(), used.data());
        QVERIFY(clickNamed(QStringLiteral("Settings")));
    }

    // A person without a pointer reaches the page's own controls: Tab, from wherever
    // the focus is, comes to the back button within one round of the window. On the
    // way the focus never rests on nothing, nor on the page's frameless scroller,
    // which shows no ring: the page still scrolls by keys from any control on it.
    void tabReachesThePage()
    {
        QVERIFY(clickNamed(QStringLiteral("Settings")));
        QTRY_VERIFY(findObject<QWidget>(QStringLiteral("settingsBack")) || clickNamed(QStringLiteral("Appearance & behavior")));
        QWidget *back = nullptr;
        QTRY_VERIFY((back = findObject<QWidget>(QStringLiteral("settingsBack"))));
        settle(300);
        QTRY_VERIFY((back = findObject<QWidget>(QStringLiteral("settingsBack"))));
        QScrollArea *scroller = nullptr;
        for (QWidget *w = back->parentWidget(); w && !scroller; w = w->parentWidget())
            scroller = qobject_cast<QScrollArea *>(w);
        QVERIFY(scroller);
        bool reached = false;
        QStringList walked;
        for (int i = 0; i < 80 && !reached; ++i) {
            key(Qt::Key_Tab);
            settle(20);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus, qPrintable(QStringLiteral("no focus after Tab %1: %2").arg(i).arg(walked.join(u", "))));
            walked << (focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : focus->objectName());
            QVERIFY2(focus != scroller, qPrintable(walked.join(u", ")));
            reached = focus == back;
        }
        QVERIFY2(reached, qPrintable(walked.join(u", ")));
        key(Qt::Key_Space);
        QTRY_VERIFY(!findObject<QWidget>(QStringLiteral("settingsBack")));
    }

    // A check for updates the user asks for answers in the window's own sheet, as its other
    // questions and errors do: the answer's text and one button that closes it; Escape closes
    // it too, and the window takes input again.
    void updateCheckAnswersInASheet_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close") << false;
        QTest::newRow("Escape") << true;
    }

    void updateCheckAnswersInASheet()
    {
        QFETCH(bool, escape);
        const auto en = [](L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); };
        if (!findNamed(en(L::settingsUpdates)) && !findNamed(en(L::checkForUpdates)))
            QVERIFY(clickNamed(QStringLiteral("Settings")));
        settle(300);
        if (!findNamed(en(L::checkForUpdates)))
            QVERIFY(clickWhenShown(en(L::settingsUpdates)));
        QVERIFY(clickWhenShown(en(L::checkForUpdates)));
        QDialog *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = qobject_cast<QDialog *>(QApplication::activeModalWidget())), 5000);
        QVERIFY2(qobject_cast<LibrarySheet *>(sheet), sheet->metaObject()->className());
        QCOMPARE(sheet->parentWidget(), m_journey.window());
        QVERIFY(showsPart(en(L::updatesNotConfigured)));
        if (escape)
            key(Qt::Key_Escape);
        else
            QVERIFY(clickNamed(en(L::close)));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 3000);
        QVERIFY(shows(en(L::checkForUpdates)));
    }

    // A newer version found: the same kind of sheet offers its download page (Return), skipping
    // that version, or a reminder later (Escape), and each answer is taken as chosen.
    void updateOfferInASheet_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Return opens the download page") << QStringLiteral("return");
        QTest::newRow("skip this version") << QStringLiteral("skip");
        QTest::newRow("Escape reminds later") << QStringLiteral("escape");
    }

    void updateOfferInASheet()
    {
        QFETCH(QString, answer);
        const auto en = [](L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); };
        TestHttpsServer feed;
        feed.setHandler([](const TestHttpsServer::Request &) {
            return TestHttpsServer::Response::json(200, QJsonDocument(QJsonObject{{"version", "99.0"}, {"page", "https://quorrel.example/download"}, {"notes", "Faster"}}).toJson());
        });
        m_journey.settings().setValue(QStringLiteral("quorrel.updateFeedURL"), QString(feed.baseUrl().toString() + QStringLiteral("/feed.json")));
        m_journey.settings().setValue(QStringLiteral("quorrel.update.skippedVersion"), QString());
        m_journey.browser().clear();
        if (!findNamed(en(L::checkForUpdates)))
            QVERIFY(clickWhenShown(en(L::settingsUpdates)));
        QVERIFY(clickWhenShown(en(L::checkForUpdates)));
        QDialog *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = qobject_cast<QDialog *>(QApplication::activeModalWidget())), 10000);
        QVERIFY2(qobject_cast<LibrarySheet *>(sheet), sheet->metaObject()->className());
        QVERIFY(shows(en(L::updateNewVersion)));
        QVERIFY(showsPart(QStringLiteral("99.0")) && showsPart(QStringLiteral("Faster")));
        // Every choice is whole on the sheet.
        for (L choice : {L::updateOpenDownload, L::updateSkipVersion, L::updateRemindLater}) {
            auto *button = findNamed<QAbstractButton>(en(choice));
            QVERIFY(button && sheet->isAncestorOf(button));
            QVERIFY(sheet->rect().contains(QRect(button->mapTo(sheet, QPoint(0, 0)), button->size())));
            QVERIFY(button->width() >= button->sizeHint().width());
        }
        if (answer == u"return")
            key(Qt::Key_Return);
        else if (answer == u"skip")
            QVERIFY(clickNamed(en(L::updateSkipVersion)));
        else
            key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 3000);
        QCOMPARE(m_journey.browser(), answer == u"return" ? QList<QUrl>{QUrl(QStringLiteral("https://quorrel.example/download"))} : QList<QUrl>{});
        QCOMPARE(m_journey.settings().value(QStringLiteral("quorrel.update.skippedVersion")).toString(),
                 answer == u"skip" ? QStringLiteral("99.0") : QString());
        m_journey.settings().setValue(QStringLiteral("quorrel.updateFeedURL"), QString());
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneySettings)
#include "tst_journey_settings.moc"
