// The shell's state over the real workspace view model (a store signed in to the
// local backend): the shortcuts' conditions and actions, the selected tab that
// starts and ends the width session, and the panel flags written back.

#include "LocalBackendStore.h"
#include "Platform/UserSettings.h"
#include "Support/Clock.h"
#include "Window/ShellControls.h"
#include "Workspace/Layout/ShellLayoutModel.h"
#include "Workspace/Layout/WorkspaceShellState.h"
#include "Workspace/WorkspaceVM.h"

#include <QAction>
#include <QtTest>

using namespace std::chrono_literals;

// Each case gets its own view model over the signed-in store and builds its own shell state on it,
// so panels, tabs and flags set in one case don't carry into the next. The backend runs for the
// whole class.
class TestWorkspaceLayoutVM : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        // Settings are replaced before the view model is made, so what the case stores goes to
        // memory rather than to the user's own settings.
        UserSettings::setShared(&m_settings);
        m_env.signIn();
        // After the sign-in, whose session dates follow the real clock.
        Clock::setShared(&m_clock);
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    void cleanup()
    {
        // The view model goes first, while the clock and settings it was made under are still
        // installed.
        m_vm.reset();
        Clock::setShared(nullptr);
        UserSettings::setShared(nullptr);
    }

    // Escape is enabled while a deferred panel is active and neither the composer nor a delete
    // target is set. Each sheet is opened and closed alone, so each condition is seen to switch
    // the shortcut off by itself.
    void escapeFollowsTheLaterPanelAndTheSheets()
    {
        WorkspaceVM &vm = *m_vm;
        WorkspaceShellState state(vm);
        QWidget window;
        ShellShortcuts shortcuts(&window, state);
        QVERIFY(!shortcuts.escape()->isEnabled());

        vm.navigate(WorkspaceSection::later);
        QVERIFY(vm.activeDeferredPanel());
        QVERIFY(shortcuts.escape()->isEnabled());
        vm.setComposer(AddItemType::link);
        QVERIFY(!shortcuts.escape()->isEnabled());
        vm.setComposer(std::nullopt);
        // An empty record is enough: the condition asks whether a target is set, not what it
        // holds.
        vm.setDeleteTarget(WorkspaceRecord{});
        QVERIFY(!shortcuts.escape()->isEnabled());
        vm.setDeleteTarget(std::nullopt);
        QVERIFY(shortcuts.escape()->isEnabled());

        shortcuts.escape()->trigger();
        QVERIFY(!vm.activeDeferredPanel());
        QVERIFY(!shortcuts.escape()->isEnabled());
    }

    void settingsAndAddShortcuts()
    {
        WorkspaceVM &vm = *m_vm;
        WorkspaceShellState state(vm);
        QWidget window;
        ShellShortcuts shortcuts(&window, state);

        shortcuts.add()->trigger();
        QVERIFY(vm.composer().has_value());
        vm.setComposer(std::nullopt);

        // Visits Settings with a request for the profile page, clears that request and leaves. The
        // shortcut must then ask for the root page, not bring back the earlier request or leave
        // none.
        vm.navigate(WorkspaceSection::settings);
        vm.setPendingSettingsNav(SettingsNavRequest::profile);
        vm.setPendingSettingsNav(std::nullopt);
        vm.navigate(WorkspaceSection::library);
        shortcuts.settings()->trigger();
        QCOMPARE(vm.section(), WorkspaceSection::settings);
        QCOMPARE(vm.pendingSettingsNav(), std::optional<SettingsNavRequest>(SettingsNavRequest::root));

        shortcuts.find()->trigger();
        QVERIFY(state.searchFocused());
    }

    // The session width is an optional: 728 while a tab is selected in a 1320 px window, and no
    // value once that tab is closed.
    void theSelectedTabDrivesTheWidthSessionAndTheFlagsReachTheModel()
    {
        WorkspaceVM &vm = *m_vm;
        WorkspaceShellState state(vm);
        state.setWindowWidth(1320);
        vm.openBlankTab();
        QVERIFY(vm.selectedTab());
        QCOMPARE(state.detailSessionWidth(), std::optional<qreal>(728));
        // The clock moves only when told to, so a full second is passed before a width is compared
        // with its settled value.
        m_clock.advance(1s);
        QCOMPARE(state.layout(1320).mainWidth, 359.);

        state.setRightWindowCollapsed(true);
        QVERIFY(vm.rightWindowCollapsed());
        m_clock.advance(1s);
        QCOMPARE(state.layout(1320).railWidth, 48.);

        state.setDetailExpanded(true);
        QVERIFY(vm.detailExpanded());
        m_clock.advance(1s);
        state.setDetailExpanded(false);
        m_clock.advance(1s);

        // The right window is still collapsed here, so 1088 is the main column's width with the 48
        // px rail and no detail.
        vm.closeTab(vm.selectedTab()->id);
        QVERIFY(!vm.selectedTab());
        QCOMPARE(state.detailSessionWidth(), std::nullopt);
        m_clock.advance(1s);
        QCOMPARE(state.layout(1320).mainWidth, 1088.);
    }

private:
    LocalBackendStore m_env;
    MemoryUserSettings m_settings;
    ManualClock m_clock;
    std::unique_ptr<WorkspaceVM> m_vm;
};

QTEST_MAIN(TestWorkspaceLayoutVM)
#include "tst_workspace_layout_vm.moc"
