// The theme chosen twice on the appearance page, in a program built with
// AddressSanitizer. The settings view and the select are compiled into this
// program with the sanitizer (the rest of the interface links as usual), so a
// select or a page deleted while the select's own choice is still running is
// reported as a use after free and the program fails.
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "Platform/UserSettings.h"
#include "Settings/SettingsView.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QMessageBox>
#include <QPointer>
#include <QtTest>

class TestSettingsAsan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UserSettings::setShared(&m_settings); }
    void cleanupTestCase() { UserSettings::setShared(nullptr); }

    // With the mouse (the list open) and with the keys (the list closed), in turn.
    void themeChosenTwice_data()
    {
        QTest::addColumn<bool>("listOpen");
        QTest::newRow("from the open list") << true;
        QTest::newRow("on the closed select") << false;
    }
    void themeChosenTwice()
    {
        QFETCH(bool, listOpen);
        NativeAppState store;
        WorkspaceVM vm(store);
        SettingsView view(vm, false);
        view.resize(520, 400);
        view.show();
        view.openSubpage(SettingsView::Subpage::appearance);
        QPointer<SettingsSelect> select = view.currentPage()->findChild<SettingsSelect *>(QStringLiteral("theme"));
        QVERIFY(select);
        for (const QString theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            const int index = int(std::find_if(select->options().begin(), select->options().end(),
                                               [&](const auto &o) { return o.value == theme; }) -
                                  select->options().begin());
            if (listOpen)
                select->setOpen(true);
            select->choose(index);
            // Deferred deletions and queued work run, as after the click's event.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            QVERIFY(select);
            QCOMPARE(m_settings.value(QStringLiteral("quorrel.theme")).toString(), theme);
            QCOMPARE(select->selection().toString(), theme);
        }
        Theme::shared().reload();
    }

private:
    MemoryUserSettings m_settings;
};

QTEST_MAIN(TestSettingsAsan)
#include "tst_settings_asan.moc"
