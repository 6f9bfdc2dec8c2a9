// The signed-in window's composition: which page the content column shows, the
// column's width and paddings, the main column's dock and chat layer, the reload
// on activation, and full screen following the shell's own window only.

#include "LocalBackendStore.h"
#include "TestRun.h"
#include "AgentChat/AgentChatView.h"
#include "AgentChat/AgentComposerView.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DropdownPanel.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/DateField.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DesignSystem/SettingsSelect.h"
#include "Settings/SettingsView.h"
#include "AppServices/AppInfo.h"
#include "Detail/DetailPanelView.h"
#include "Detail/DetailTabStrip.h"
#include "Detail/DocDetailView.h"
#include "Sidebar/DeferredPanel.h"
#include "Sidebar/SidebarView.h"
#include "Window/ShellControls.h"
#include "Workspace/Layout/WorkspaceShellState.h"
#include "Workspace/WorkspaceRules.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/WindowSystem.h"
#include "Detail/Record/ImageSheets.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Library/Sheets/FolderAppearancePicker.h"
#include "Library/Sheets/FolderEditorSheet.h"
#include "Library/Sheets/FolderPickerSheet.h"
#include "Library/Sheets/LibrarySheetPresenter.h"
#include "Library/Sheets/QuickAddSheet.h"
#include "Window/MainMenuButton.h"
#include "Window/MainMenuLocalizer.h"
#include "AppServices/NotificationCenter.h"
#include "Shell/QuorrelApp.h"
#include "Support/Clock.h"
#include "Platform/UserSettings.h"
#include "Texts/NativeLocalization.h"
#include "Window/MainColumn.h"
#include "Window/Parts/WorkspaceToolbar.h"
#include "Library/LibraryGridView.h"
#include "Window/Parts/SearchDock.h"
#include "Window/WorkspaceContent.h"
#include "Window/WorkspaceRoot.h"
#include "Window/WorkspaceShell.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVariantAnimation>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QThreadPool>
#include <QWheelEvent>
#include <QtTest>

using namespace std::chrono_literals;
using Page = WorkspaceContent::Page;

// Drives the signed-in window against one local backend and checks what the user gets: pages,
// focus, geometry, hit tests and drawn pixels. Layout rules that are pure functions are called
// directly with rows of numbers. The other tests build a root or a whole window, steer it through
// its view model or real input, let events settle and then read the widgets back. The store is
// shared by the whole run, so what a test changes there carries over unless it is put back. Scope
// guards do much of that, because a failed check returns from the test at once. The two
// declarations let the add-item kinds travel through test data columns.
Q_DECLARE_METATYPE(AddItemType)
Q_DECLARE_METATYPE(std::optional<AddItemType>)


namespace {

// Lets queued layouts, deferred deletions and repaints run, as the window does between two inputs.
void settle()
{
    // One round is not enough, because handling an event can post more of them: a deletion asks
    // for a layout, and the layout asks for a repaint. Deferred deletions are sent by name, since
    // processEvents alone may leave them queued when called from a test function. The five waits
    // add up to at least 100 ms, so short timers get their turn as well.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

// A click where the user clicks: at a point of a widget, delivered to its window.
void clickAt(QWidget *w, QPoint pos = {-1, -1})
{
    // The default point is a marker for the centre. Nothing is lost by reserving it, since (-1,
    // -1) lies outside the widget.
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    // The events go to the top-level window, not to the widget, so Qt's own hit testing picks the
    // receiver. If something covers the widget, the cover gets the click and the test notices.
    QWidget *top = w->window();
    const QPoint at = w->mapTo(top, pos);
    // The pointer moves there first, so that hover effects are in place before the button goes
    // down, as with a real mouse.
    QTest::mouseMove(top->windowHandle(), at);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    settle();
}

// The widget a click at the point of `w` reaches, is `w` or inside it.
bool reaches(QWidget *w, QPoint pos)
{
    // childAt passes over hidden widgets and those transparent to the mouse, so this tells what a
    // click would meet, not merely what lies there. It gives null where the window has no child,
    // and that counts as not reached.
    QWidget *hit = w->window()->childAt(w->mapTo(w->window(), pos));
    return hit && (hit == w || w->isAncestorOf(hit));
}

// The signed-in window as the application builds it (its menu button over the leading corner), on
// screen, taking keys, without animations.
struct ShownRoot {
    // The window comes first among the members, so it exists before the root is built, and as the
    // owner of its central widget it deletes the root. The main menu is built before the window
    // shows, so its shortcuts work from the first key.
    explicit ShownRoot(NativeAppState &store, QSize size = {1320, 840}) : root(new WorkspaceRoot(store))
    {
        // Set before anything is shown, so that opening the window starts no animation which a
        // later check could catch halfway. A test of motion has to switch it on again after
        // building this object.
        Theme::shared().setReduceMotionOverride(true);
        window.buildMainMenu();
        window.setCentralWidget(root);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Exposed is enough for clicks and grabs, but focus checks and key presses need the active
        // window too, hence the second wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        settle();
    }
    // Clears the override instead of setting it to false, so a following test starts with no
    // forced value.
    ~ShownRoot() { Theme::shared().setReduceMotionOverride(std::nullopt); }
    WorkspaceShell *shell() const { return root->shell(); }
    // The cast is unchecked: it rests on the shell's detail panel being a DetailPanelView, and has
    // to change along with the shell if that ever stops being true.
    DetailPanelView *detail() const { return static_cast<DetailPanelView *>(root->shell()->detailPanel()); }
    QWindow *handle() { return window.windowHandle(); }
    QuorrelWindow window;
    WorkspaceRoot *root;
};

} // namespace

// Qt runs the private slots as tests, and a slot whose name ends in _data supplies the rows for
// the slot of the same name. The backend is started and signed in once before them and stopped
// after the last, so the tests share one store, one session and one request log.
class TestWorkspaceShell : public QObject {
    Q_OBJECT

    LocalBackendStore m_env;

    // Counts reloads by one request they make, the folder list. The figure is a number of reloads
    // only as long as a reload asks for that list exactly once.
    int loadsSinceRecord() { return int(m_env.requests("GET", QStringLiteral("/rest/v1/favorite_folders")).size()); }

private slots:
    void initTestCase()
    {
        QString error;
        // A failure here makes Qt skip the tests altogether, so a backend that does not start
        // shows up as one message instead of a long row of failures.
        QVERIFY2(m_env.start(&error), qPrintable(error));
        m_env.signIn();
    }
    void cleanupTestCase() { m_env.stop(); }
    // Qt calls this after each test and each data row, passed or failed. A manual clock lives on
    // the stack of the test that installed it, so the shared pointer has to be cleared before the
    // next test could read it.
    void cleanup() { Clock::setShared(nullptr); }

    // The rows fix the order of precedence. The graph comes before a search, a showing search
    // before the section's own page, and the Later and To-do sections leave the column empty. The
    // load state decides only for the library: the trash row has a failed load and still expects
    // the trash.
    void contentPage_data()
    {
        QTest::addColumn<WorkspaceSection>("section");
        QTest::addColumn<bool>("searchShowing");
        QTest::addColumn<SearchState>("search");
        QTest::addColumn<NativeDataLoadState>("library");
        QTest::addColumn<Page>("page");
        using S = WorkspaceSection;
        using L = NativeDataLoadState;
        QTest::newRow("graph wins over a running search") << S::graph << true << SearchState::loading << L::loaded << Page::graph;
        QTest::newRow("running search") << S::library << true << SearchState::loading << L::loaded << Page::searching;
        QTest::newRow("finished search in the trash") << S::trash << true << SearchState::ready << L::loaded << Page::searchResults;
        QTest::newRow("failed search shows its list") << S::digest << true << SearchState::error << L::loaded << Page::searchResults;
        QTest::newRow("later opens as a panel") << S::later << false << SearchState::idle << L::loaded << Page::nothing;
        QTest::newRow("todo opens as a panel") << S::todo << false << SearchState::idle << L::loaded << Page::nothing;
        QTest::newRow("library before its load") << S::library << false << SearchState::idle << L::idle << Page::libraryLoading;
        QTest::newRow("library loading") << S::library << false << SearchState::idle << L::loading << Page::libraryLoading;
        QTest::newRow("library failed") << S::library << false << SearchState::idle << L::failed << Page::libraryFailed;
        QTest::newRow("library loaded") << S::library << false << SearchState::idle << L::loaded << Page::library;
        QTest::newRow("trash") << S::trash << false << SearchState::idle << L::failed << Page::trash;
        QTest::newRow("settings") << S::settings << false << SearchState::idle << L::loaded << Page::settings;
    }
    void contentPage()
    {
        QFETCH(WorkspaceSection, section);
        QFETCH(bool, searchShowing);
        QFETCH(SearchState, search);
        QFETCH(NativeDataLoadState, library);
        QFETCH(Page, page);
        // The choice is a static function of four values, so it is tested without building a
        // window.
        QCOMPARE(WorkspaceContent::pageFor(section, searchShowing, search, library), page);
    }

    // The maximum width moves in steps at window widths of 1600 and 1920. The rows stand on both
    // sides of each step, so a comparison that is off by one fails.
    void columnWidthFollowsTheWindow_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("maxWidth");
        QTest::newRow("1599") << 1599 << 1320;
        QTest::newRow("1600") << 1600 << 1560;
        QTest::newRow("1919") << 1919 << 1560;
        QTest::newRow("1920") << 1920 << 1728;
    }
    void columnWidthFollowsTheWindow()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, maxWidth);
        // The step is chosen by the window's width, not by the width of the area the column lies
        // in. The margins below are computed from both.
        QCOMPARE(WorkspaceContent::columnMaxWidth(windowWidth), maxWidth);
        // Centred in a wider area, 16 at the sides in a narrower one.
        const QMargins wide = WorkspaceContent::columnMargins(maxWidth + 400, windowWidth, 50, false);
        // With a window of 1599 the column is at most 1320 wide. An area of 1720 then leaves 400
        // over, shared as 200 on each side, with no 16 added on top.
        QCOMPARE(wide.left() + wide.right(), 400);
        QCOMPARE(wide.left(), 200);
        // An area of 800 is narrower than the smallest maximum of 1320, so the sides fall back to
        // 16. The top is the third argument plus 14, here 50 + 14 = 64, and the bottom is 128.
        QCOMPARE(WorkspaceContent::columnMargins(800, windowWidth, 50, false), QMargins(16, 64, 16, 128));
    }

    void settingsInFullScreenStartAtTheTop()
    {
        // The last argument drops the top margin to 0 whatever the third one says. Without it the
        // same call gives 52 + 14 = 66.
        QCOMPARE(WorkspaceContent::columnMargins(900, 1320, 52, true).top(), 0);
        QCOMPARE(WorkspaceContent::columnMargins(900, 1320, 52, false).top(), 66);
    }

    // The dock is collapsed when the column is narrow, or when the detail is expanded and not
    // folded. Folding undoes only the second reason: expanded and folded gives a full dock, but
    // with a narrow column it stays a button.
    void searchDock_data()
    {
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("folded");
        QTest::addColumn<bool>("collapsed");
        QTest::newRow("wide column") << false << false << false << false;
        QTest::newRow("narrow column") << true << false << false << true;
        QTest::newRow("expanded detail shown") << false << true << false << true;
        QTest::newRow("expanded detail folded") << false << true << true << false;
        QTest::newRow("narrow and folded") << true << true << true << true;
    }
    void searchDock()
    {
        QFETCH(bool, narrow);
        QFETCH(bool, expanded);
        QFETCH(bool, folded);
        QFETCH(bool, collapsed);
        QCOMPARE(MainColumn::searchDockCollapsed(narrow, expanded, folded), collapsed);
    }

    // A narrow column shows the dock as its round button; the button and Ctrl+F
    // must still lead to a field the user can type into.
    void roundButtonOpensTheFieldInANarrowColumn()
    {
        WorkspaceRoot root(m_env.store());
        root.resize(1320, 840);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        root.activateWindow();
        MainColumn *column = root.shell()->mainColumn();
        // The narrow state is set directly while the window stays 1320 wide, so the test does not
        // depend on the width at which the shell would choose it.
        column->setNarrowContent(true);
        auto *dock = column->findChild<SearchDock *>();
        QVERIFY(dock && dock->isCollapsed());
        dock->expandButton()->click();
        QVERIFY(!dock->isCollapsed());
        // Focus can arrive a few events after the click, so this check waits, while the unfolding
        // itself is expected at once.
        QTRY_COMPARE(QApplication::focusWidget(), dock->lineEdit());
        // Leaving the field with nothing typed gives the column its button back.
        QTest::keyClicks(dock->lineEdit(), QStringLiteral("plan"));
        // First the focus leaves with text still in the field, and the dock must stay open, or the
        // user would lose sight of the running search. Only the emptied field folds, as checked at
        // the end.
        column->content()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(QApplication::focusWidget() != dock->lineEdit());
        QVERIFY(!dock->isCollapsed());
        dock->lineEdit()->setFocus(Qt::OtherFocusReason);
        // The text is removed with keys, not with clear(), so that the edit takes the same way
        // into the view model as a user's. The empty query checked below proves that it arrived.
        QTest::keyClick(dock->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dock->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(root.vm().searchQuery(), QString());
        column->content()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(dock->isCollapsed());
    }

    // The library waits behind a search: clearing the field brings it back scrolled
    // where it was, with what changed while the results showed, and the results' own
    // cards go with them.
    void libraryComesBackAfterASearch()
    {
        auto access = testAccess(m_env.store());
        QList<NativeLibraryItem> library;
        // Ids and dates are fixed, so every run has the same order. Item 5 gets an id ending in
        // 000000007005, and the age in seconds moves its date back from one common moment.
        const auto item = [](int n, const QString &title, int age) {
            NativeLibraryItem it;
            it.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(7000 + n, 12, 10, QLatin1Char('0')));
            it.kind = QStringLiteral("link");
            it.title = title;
            it.url = QUrl(QStringLiteral("https://cards.example/%1").arg(n));
            it.createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(-age);
            return it;
        };
        // Each card is one minute older than the one before, so newest first means ascending
        // numbers. Eighty of them are there to overflow the viewport.
        for (int i = 0; i < 80; ++i)
            library.append(item(i, QStringLiteral("Card number %1").arg(i), 60 * i));
        const QList<NativeLibraryItem> before = m_env.store().libraryItems();
        const NativeDataLoadState loadState = m_env.store().libraryLoadState();
        // Declared before the window, so it runs after the window is destroyed: the store is
        // restored with no view left that would have to follow the change.
        const auto restore = qScopeGuard([&] {
            access.setLibraryItems(before);
            access.setLibraryLoadState(loadState);
        });
        access.setLibraryItems(library);
        // The items alone are not enough. The page is chosen by the load state, and any state but
        // loaded would show the skeleton or the error page.
        access.setLibraryLoadState(NativeDataLoadState::loaded);
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        WorkspaceContent *content = shown.shell()->mainColumn()->content();
        QCOMPARE(content->page(), Page::library);
        auto *grid = qobject_cast<LibraryGridView *>(content->pageWidget());
        QVERIFY(grid);
        QScrollBar *bar = grid->scrollArea()->verticalScrollBar();
        // Layout may take several rounds, so the test waits until there is clearly more to scroll
        // than three wheel notches can use up. Otherwise the position could sit at the end and say
        // little.
        QTRY_VERIFY(bar->maximum() > 600);
        QWidget *viewport = grid->scrollArea()->viewport();
        const QPoint middle = viewport->rect().center();
        // An angle of -360 is three notches of 120 downwards, with no pixel delta, as an ordinary
        // mouse wheel sends it.
        QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, -360), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        settle();
        // How far three notches go is left to the grid. The test keeps whatever came out and later
        // asks for exactly that value.
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);

        auto *dock = shown.shell()->mainColumn()->findChild<SearchDock *>();
        QVERIFY(dock);
        dock->lineEdit()->setFocus(Qt::OtherFocusReason);
        // Typed, not set, so the search starts the way a user starts it. The text matches card 7
        // and cards 70 to 79, which is enough to bring up the results page.
        QTest::keyClicks(dock->lineEdit(), QStringLiteral("number 7"));
        QTRY_COMPARE(content->page(), Page::searchResults);
        // Added while the results cover the library. At 200 minutes it is older than card 79 at 79
        // minutes, so it belongs at the very end and does not push the cards above the remembered
        // position.
        library.append(item(99, QStringLiteral("Card added meanwhile"), 60 * 200)); // the oldest: last
        access.setLibraryItems(library);
        settle();
        QTest::keyClick(dock->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dock->lineEdit(), Qt::Key_Backspace);
        settle();

        QCOMPARE(content->page(), Page::library);
        // The grid is asked for again because the page widget has changed in between. What counts
        // is what the user now sees, whether or not it is the same object.
        auto *back = qobject_cast<LibraryGridView *>(content->pageWidget());
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->scrollArea()->verticalScrollBar()->value(), scrolled);
        // The expected rows come from the view model, so the check covers the late card without
        // repeating the sorting and filtering rules here.
        const QList<WorkspaceRecord> expected = vm.filteredRecords(WorkspaceSection::library);
        QCOMPARE(back->records()->rows().size(), expected.size());
        QCOMPARE(back->records()->rows().last().title(), std::optional<QString>(QStringLiteral("Card added meanwhile")));
        int grids = 0;
        // findChildren returns hidden grids as well, so only the visible ones are counted. A
        // second visible grid would mean that the cards of the results had stayed behind.
        for (LibraryGridView *g : content->findChildren<LibraryGridView *>())
            grids += g->isVisible();
        QCOMPARE(grids, 1);
    }

    // Start-up's first frame has the cores to itself: the search's texts are made once the window
    // has painted the library, an empty one or its error page (the loads may still be trying behind
    // it), never while only the skeleton shows; and the search finds the library afterwards.
    void searchIsPreparedOnceTheLibraryIsPainted_data()
    {
        // The load state and the end of the loads are separate columns, because a snapshot can
        // fill the library while requests still run. What releases the preparation is a painted
        // page other than the skeleton, whatever the last flag says.
        QTest::addColumn<int>("items");
        QTest::addColumn<NativeDataLoadState>("state");
        QTest::addColumn<bool>("loadsEnded");
        QTest::addColumn<Page>("page");
        using L = NativeDataLoadState;
        QTest::newRow("library loaded") << 80 << L::loaded << true << Page::library;
        QTest::newRow("snapshot, loads behind it") << 80 << L::loaded << false << Page::library;
        QTest::newRow("empty library, loads behind it") << 0 << L::loaded << false << Page::library;
        QTest::newRow("error page, tried again behind it") << 0 << L::failed << false << Page::libraryFailed;
        QTest::newRow("error page, loads ended") << 0 << L::failed << true << Page::libraryFailed;
        QTest::newRow("skeleton, then the library") << 0 << L::loading << false << Page::libraryLoading;
    }
    void searchIsPreparedOnceTheLibraryIsPainted()
    {
        QFETCH(int, items);
        QFETCH(NativeDataLoadState, state);
        QFETCH(bool, loadsEnded);
        QFETCH(Page, page);
        NativeAppState &store = m_env.store();
        auto access = testAccess(store);
        QList<NativeLibraryItem> library;
        // All 80 cards are built in every row, even where the library starts empty, because the
        // skeleton row needs them later as the load that arrives.
        for (int i = 0; i < 80; ++i) {
            NativeLibraryItem it;
            it.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(8000 + i, 12, 10, QLatin1Char('0')));
            it.kind = QStringLiteral("link");
            it.title = QStringLiteral("Card number %1").arg(i);
            it.url = QUrl(QStringLiteral("https://cards.example/%1").arg(i));
            it.createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(-60 * i);
            library.append(it);
        }
        const QList<NativeLibraryItem> before = store.libraryItems();
        const NativeDataLoadState stateBefore = store.libraryLoadState();
        const bool loadedBefore = store.hasLoadedInitialData();
        // Three values of the store are changed, and all three are put back. As the guard stands
        // before the window, it runs once the window is gone.
        const auto restore = qScopeGuard([&] {
            access.setLibraryItems(before);
            access.setLibraryLoadState(stateBefore);
            access.setHasLoadedInitialData(loadedBefore);
        });
        // mid(0, 0) gives an empty list and mid(0, 80) the whole one, so one line serves both
        // kinds of row.
        access.setLibraryItems(library.mid(0, items));
        access.setLibraryLoadState(state);
        access.setHasLoadedInitialData(loadsEnded);

        Theme::shared().setReduceMotionOverride(true);
        const auto motion = qScopeGuard([] { Theme::shared().setReduceMotionOverride(std::nullopt); });
        // The window is put together by hand instead of with ShownRoot, which shows it straight
        // away: the state before the first paint has to be checked too.
        QuorrelWindow window;
        auto *root = new WorkspaceRoot(store);
        window.setCentralWidget(root);
        window.resize(1320, 840);
        WorkspaceVM &vm = root->vm();
        WorkspaceContent *content = root->shell()->mainColumn()->content();
        settle();
        // The events have already had their rounds here, so the preparation is held back by the
        // missing paint and not merely by a queue that has not run.
        QVERIFY(vm.searchPreparationHeld()); // nothing painted yet

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        settle();
        QCOMPARE(content->page(), page);
        // The skeleton has been painted, yet the preparation must still wait. The library then
        // arrives as a finished load would bring it, and the row goes on like the others with 80
        // items to find.
        if (page == Page::libraryLoading) {
            QVERIFY(vm.searchPreparationHeld());
            access.setLibraryItems(library);
            access.setLibraryLoadState(NativeDataLoadState::loaded);
            settle();
            QCOMPARE(content->page(), Page::library);
            items = int(library.size());
        }
        QVERIFY(!vm.searchPreparationHeld());
        // Two steps are needed: the pool finishes the work on its threads, then the events bring
        // the outcome back to the main thread. Without the settling the flag could still say that
        // the preparation runs.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        QVERIFY(!vm.isPreparingSearch());

        auto *dock = root->shell()->mainColumn()->findChild<SearchDock *>();
        QVERIFY(dock);
        dock->lineEdit()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(dock->lineEdit(), QStringLiteral("number 7"));
        QTRY_COMPARE(content->page(), Page::searchResults);
        settle();
        QStringList titles;
        // Results can come from several scopes, so only the library's own titles are gathered for
        // the check.
        for (const SmartSearchResult &hit : vm.searchResults())
            if (hit.scope == u"library")
                titles.append(hit.record.title().value_or(QString()));
        // Compares two truths: with cards the title must be found, and with an empty library it
        // must not. The results page shows in either case.
        QCOMPARE(titles.contains(QStringLiteral("Card number 7")), items > 0);
        QCOMPARE(content->page(), Page::searchResults);
    }

    // Runs through every section the application lists, so a section added later is expected to
    // have the dock unless it is named here.
    void dockLeavesTheDigestAndSettings()
    {
        for (WorkspaceSection s : allWorkspaceSections())
            QCOMPARE(MainColumn::hasSearchDock(s), s != WorkspaceSection::digest && s != WorkspaceSection::settings);
    }

    // The layer does not exist until the first chat, so a window that never opens one does not pay
    // for it. Closing leaves the widget in place, and the pointer comparisons prove that the
    // second opening gets the same one, along with whatever state it holds.
    void chatLayerIsBuiltOnceAndKept()
    {
        WorkspaceRoot root(m_env.store());
        root.resize(1320, 840);
        MainColumn *column = root.shell()->mainColumn();
        QVERIFY(!column->chatLayer());
        root.vm().openChat(QString());
        QVERIFY(root.vm().chatMode());
        // A guarded pointer turns null if the layer is deleted, so a rebuilt layer could not pass
        // by landing at the old address.
        QPointer<QWidget> chat = column->chatLayer();
        QVERIFY(chat);
        root.vm().closeChat();
        QVERIFY(!root.vm().chatMode());
        QCOMPARE(column->chatLayer(), chat.data());
        root.vm().openChat(QString());
        QCOMPARE(column->chatLayer(), chat.data());
    }

    // The rows set the time away against the number of returns. Five seconds away calls for a
    // reload and 200 ms does not, so the shell's limit lies between the two. Three returns in a
    // row still expect a single reload.
    void activationReloadsOnceAfterBeingAway_data()
    {
        QTest::addColumn<int>("awayMs");
        QTest::addColumn<int>("activations");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("loads");
        QTest::newRow("back after a while") << 5000 << 1 << true << 1;
        QTest::newRow("a burst joins one reload") << 5000 << 3 << true << 1;
        QTest::newRow("a dialog flicker reloads nothing") << 200 << 1 << true << 0;
        QTest::newRow("signed out reloads nothing") << 5000 << 1 << false << 0;
    }
    void activationReloadsOnceAfterBeingAway()
    {
        QFETCH(int, awayMs);
        QFETCH(int, activations);
        QFETCH(bool, signedIn);
        QFETCH(int, loads);
        ManualClock clock;
        // Installed before the root is built, so the shell meets the manual clock from its first
        // timer on. The clock is also declared first and therefore outlives the root.
        Clock::setShared(&clock);
        WorkspaceRoot root(m_env.store());
        // The log starts after the root is built, so the count is about the activations that
        // follow.
        m_env.record();
        testAccess(m_env.store()).setIsAuthenticated(signedIn);
        // The signal is emitted by hand because a test cannot rely on the desktop to take the
        // application out of the foreground and bring it back.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        clock.advance(std::chrono::milliseconds(awayMs));
        for (int i = 0; i < activations; ++i) {
            emit qApp->applicationStateChanged(Qt::ApplicationActive);
            // One return is announced twice, by Qt's signal and by the notification centre. The
            // first row still expects one load, so the two must not add up.
            NotificationCenter::defaultCenter().post(NotificationCenter::appDidBecomeActive);
            clock.advance(100ms);
            // The last round ends in the active state. Going away again would leave the test in a
            // state the user has not come back from.
            if (i + 1 < activations) {
                emit qApp->applicationStateChanged(Qt::ApplicationInactive);
                clock.advance(std::chrono::milliseconds(awayMs));
            }
        }
        // Time moves only by these calls, so the debounce is stepped over explicitly, using the
        // shell's own constant so that a changed delay needs no change here.
        clock.advance(std::chrono::milliseconds(WorkspaceShell::activationDebounceMs));
        if (loads > 0)
            QTRY_COMPARE(loadsSinceRecord(), loads);
        // For the rows that expect no load, a wait for zero would succeed immediately. Running
        // loads are therefore finished and another 50 ms allowed, so that a late or second reload
        // still gets counted.
        run(testAccess(m_env.store()).waitForRunningLoads());
        QTest::qWait(50);
        QCOMPARE(loadsSinceRecord(), loads);
        // The session belongs to the shared store, and the tests that follow need it signed in.
        testAccess(m_env.store()).setIsAuthenticated(true);
    }

    // Without a global menu no bar row is drawn: the window carries every action (so
    // each shortcut works) and the menu button lists all but the edit commands.
    void mainMenuWithoutAGlobalMenu()
    {
        QuorrelWindow window;
        window.buildMainMenu();
        QMenuBar *bar = window.menuBar();
        QVERIFY(!bar->isNativeMenuBar());
        QVERIFY(bar->isHidden());
        // The menu button finds its entries through this lookup, so the hidden bar has to remain
        // the window's own menu bar.
        QCOMPARE(MainMenuButton::hiddenBarOf(&window), bar);
        QStringList selectors;
        // Actions are recognised by their selector name, not their title, because a title changes
        // with the interface's language.
        for (const QAction *a : window.actions())
            selectors << MainMenuLocalizer::selectorName(a);
        for (const char *s : {"terminate:", "copy:", "paste:", "toggleFullScreen:", "performMiniaturize:"})
            QVERIFY2(selectors.contains(QLatin1String(s)), s);
        const QList<QuorrelMenuItem> items = MainMenuButton::itemsFor(bar);
        QStringList titles;
        for (const QuorrelMenuItem &item : items)
            titles << item.title;
        QVERIFY(!titles.isEmpty());
        // The copy command was found among the window's actions above and must be missing here.
        // The shortcut works although the button does not list it.
        QVERIFY(!titles.contains(u"Copy"_qs));
        QVERIFY(titles.contains(u"Minimize"_qs));
        // An entry runs its action.
        bool minimized = false;
        // Listens on the window's action and then runs the list entry with the matching title. The
        // flag turns true only if the entry triggers that same action, not a copy of it.
        for (QAction *a : window.actions())
            if (MainMenuLocalizer::selectorName(a) == u"performMiniaturize:")
                connect(a, &QAction::triggered, this, [&] { minimized = true; });
        for (const QuorrelMenuItem &item : items)
            if (item.title == u"Minimize")
                item.action();
        QVERIFY(minimized);
    }

    // The lightbox covers the whole window, the detail panel too, however often the
    // row is laid out again after it opened (a resize, a tab's new title).
    void lightboxStaysOverTheDetailPanel()
    {
        Theme::shared().setReduceMotionOverride(true);
        WorkspaceRoot root(m_env.store());
        root.resize(1320, 840);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        WorkspaceShell *shell = root.shell();
        // A blank tab is the cheapest way to make the detail panel show, which gives the lightbox
        // something to cover.
        root.vm().openBlankTab();
        QTRY_VERIFY(shell->detailPanel()->isVisible());
        NativeLibraryItem image;
        // A version 5 id is computed from the name, so it is the same on every run.
        image.id = QUuid::createUuidV5(QUuid(), QStringLiteral("lightbox"));
        image.kind = QStringLiteral("image");
        image.title = QStringLiteral("Photo");
        root.vm().setImageLightboxRecord(WorkspaceRecord::ofLibrary(image));
        // Read without waiting: setting the record has to create the lightbox at once, while its
        // placing over the window may follow later.
        QPointer<ImageLightboxView> box = shell->imageSurfaces()->lightbox();
        QVERIFY(box);
        // Asks which child lies on top at the centre of the detail panel. A lightbox that is
        // visible but stacked below the panel fails here, which a check of its visibility would
        // miss.
        auto coversDetail = [&] {
            const QWidget *detail = shell->detailPanel();
            QWidget *hit = shell->childAt(detail->mapTo(shell, detail->rect().center()));
            return hit && (hit == box || box->isAncestorOf(hit));
        };
        // The lightbox is laid over the window once the shell has placed it.
        QTRY_VERIFY(coversDetail());
        // The new size makes the shell lay out its row again, and that is when the panel could be
        // raised above the lightbox.
        root.resize(1100, 760);
        QTRY_COMPARE(shell->width(), 1100);
        QCoreApplication::processEvents();
        QVERIFY(shell->detailPanel()->isVisible());
        QVERIFY(coversDetail());
        root.vm().setImageLightboxRecord(std::nullopt);
        // Clearing the record must delete the view and not only hide it. The guarded pointer turns
        // null when that has happened.
        QTRY_VERIFY(!box);
        Theme::shared().setReduceMotionOverride(std::nullopt);
    }

    // The Later and To-do panels' filter menu opens with every choice on its own full row; Escape,
    // with the pointer over the menu, closes the menu only; the next Escape closes the panel.
    void panelMenuOpensWholeAndEscapeClosesTheInnermost_data()
    {
        QTest::addColumn<WorkspaceSection>("kind");
        QTest::newRow("later") << WorkspaceSection::later;
        QTest::newRow("todo") << WorkspaceSection::todo;
    }
    void panelMenuOpensWholeAndEscapeClosesTheInnermost()
    {
        QFETCH(WorkspaceSection, kind);
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        vm.toggleDeferredPanel(kind);
        DeferredPanelView *panel = nullptr;
        // The panel is null until the shell has built it, so the pointer is fetched anew in each
        // try.
        QTRY_VERIFY((panel = shown.shell()->deferredPanel()) && panel->isVisible());
        // The panel has to reach its final height before the menu opens, because the menu is
        // placed by a button that would otherwise still be moving.
        QTRY_COMPARE(panel->height(), panel->targetHeight());
        ProductDropdown *menu = panel->filterMenu();
        clickAt(menu);
        QVERIFY(menu->isPresented());

        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        // The number of rows comes from the rules that fill the menu, so a new filter or sort
        // needs no change here.
        const qsizetype choices = WorkspaceRules::filterOptions(kind, language).size()
                                  + WorkspaceRules::sortOptions(kind, language).size();
        const QList<DropdownRow *> rows = menu->menu()->rows();
        QCOMPARE(rows.size(), choices);
        // The surface is given in the overlay's coordinates. The rows are mapped into the overlay
        // below, so that the two can be compared.
        const QRect surface = menu->panel()->surfaceRect();
        QWidget *overlay = menu->panel()->overlay();
        QVERIFY(overlay && overlay->isVisible());
        // The window has room for every choice: each row is whole inside the visible menu, none
        // scrolled away below its edge, none squeezed.
        int below = 0;
        for (DropdownRow *row : rows) {
            // A row squeezed for lack of room would still be visible, so its height is checked
            // against 32 as well.
            QVERIFY2(row->isVisible() && row->height() >= 32, qPrintable(row->text()));
            // Rows must not overlap: a row at 40 that is 32 high ends at 72, and the next may
            // start at 72 or lower. A gap is allowed, as between the two sections.
            QVERIFY2(row->y() >= below, qPrintable(row->text()));
            below = row->y() + row->height();
            const QRect shown(row->mapTo(overlay, QPoint(0, 0)), row->size());
            QVERIFY2(surface.contains(shown),
                     qPrintable(QStringLiteral("%1 at %2..%3 outside the menu's %4..%5")
                                    .arg(row->text())
                                    .arg(shown.top())
                                    .arg(shown.bottom())
                                    .arg(surface.top())
                                    .arg(surface.bottom())));
        }
        // Geometry alone does not show what lies on top, so the last row, the first to be lost
        // when room runs out, is also hit tested.
        QVERIFY(reaches(rows.last(), rows.last()->rect().center()));
        // The first row, as the user sees it, takes the click.
        QVERIFY(reaches(rows.first(), rows.first()->rect().center()));

        // The pointer rests on the menu while Escape is pressed, since a widget under the pointer
        // must not change who gets the key.
        QTest::mouseMove(shown.handle(), overlay->mapTo(&shown.window, surface.center()));
        QTest::keyClick(shown.handle(), Qt::Key_Escape);
        settle();
        QVERIFY(!menu->isPresented());
        QCOMPARE(vm.activeDeferredPanel(), std::optional<WorkspaceSection>(kind));
        // Compares with the earlier pointer, so a panel that was closed and opened again does not
        // pass for one that stayed.
        QVERIFY(shown.shell()->deferredPanel() == panel && panel->isVisible());

        QTest::keyClick(shown.handle(), Qt::Key_Escape);
        settle();
        QCOMPARE(vm.activeDeferredPanel(), std::nullopt);
    }

    // The panels' filter menu shows its two sections apart: between the last filter and the first
    // sort lies a hairline with the menu's own background above and below it, so it shows even
    // when both rows around it are the chosen ones (the to-do panel's "All" and "Manual order").
    void panelMenuDividesFiltersFromSorts_data()
    {
        QTest::addColumn<WorkspaceSection>("kind");
        QTest::newRow("later") << WorkspaceSection::later;
        QTest::newRow("todo") << WorkspaceSection::todo;
    }
    void panelMenuDividesFiltersFromSorts()
    {
        QFETCH(WorkspaceSection, kind);
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        const QList<FilterOption> filters = WorkspaceRules::filterOptions(kind, language);
        const QList<FilterOption> sorts = WorkspaceRules::sortOptions(kind, language);
        QVERIFY(!sorts.isEmpty());
        // Both rows beside the divider chosen: their highlights would hide a line that touches them.
        vm.setFilter(kind, filters.last().value);
        vm.setSort(kind, sorts.first().value);
        // Declared after the window, so it runs while the view model is still alive. A guard above
        // the window would use a destroyed one.
        const auto restore = qScopeGuard([&] {
            vm.setFilter(kind, WorkspaceRules::defaultFilter(kind));
            vm.setSort(kind, WorkspaceRules::defaultSort(kind));
        });
        vm.toggleDeferredPanel(kind);
        DeferredPanelView *panel = nullptr;
        QTRY_VERIFY((panel = shown.shell()->deferredPanel()) && panel->isVisible());
        QTRY_COMPARE(panel->height(), panel->targetHeight());
        ProductDropdown *menu = panel->filterMenu();
        clickAt(menu);
        QVERIFY(menu->isPresented());
        settle();
        const QList<DropdownRow *> rows = menu->menu()->rows();
        QCOMPARE(rows.size(), filters.size() + sorts.size());
        // The menu lists the filters first and then the sorts. With three filters the rows beside
        // the divider are 2 and 3.
        DropdownRow *lastFilter = rows.at(filters.size() - 1);
        DropdownRow *firstSort = rows.at(filters.size());
        QVERIFY(lastFilter->isSelected() && firstSort->isSelected());
        QWidget *content = menu->menu();
        // bottom() of a rectangle is its last pixel row, not the one after it. A filter at 64 that
        // is 32 high ends at 95, so the gap starts at 96; a sort starting at 103 lets it end at
        // 102, which makes 7 rows.
        const int top = lastFilter->geometry().bottom() + 1;
        const int bottom = firstSort->geometry().top() - 1;
        // Three rows are the least that can hold background, line and background.
        QVERIFY2(bottom - top + 1 >= 3, qPrintable(QStringLiteral("%1 px between the sections").arg(bottom - top + 1)));
        const QImage drawn = content->grab().toImage();
        const int x = content->width() / 2;
        // Adds up the differences of the three channels and ignores a sum below 6, so faint
        // rounding does not count as a line. Grey 100 against 102 gives 6 and differs, while a
        // single channel off by 5 does not.
        const auto differs = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 6;
        };
        const QColor above = drawn.pixelColor(x, top);
        const QColor below = drawn.pixelColor(x, bottom);
        QVERIFY(!differs(above, below)); // the menu's own background on both sides
        bool line = false;
        // Only the rows strictly between the two edges are searched, so the background samples are
        // never taken for the line. One differing pixel row is enough.
        for (int y = top + 1; y < bottom; ++y)
            line = line || differs(drawn.pixelColor(x, y), above);
        QVERIFY2(line, "no line between the filters and the sorts");
        // The menu has to go first, and then the panel is toggled closed, before the guard resets
        // the filter and the sort.
        QTest::keyClick(shown.handle(), Qt::Key_Escape);
        settle();
        vm.toggleDeferredPanel(kind);
        settle();
    }

    // Without a compositor nothing of the page shows through the Later and To-do panels: where the
    // page's header and title lie under the panel, the panel's own fill is all one sees.
    void deferredPanelHidesThePageUnderItWithoutACompositor_data()
    {
        QTest::addColumn<WorkspaceSection>("kind");
        QTest::newRow("later") << WorkspaceSection::later;
        QTest::newRow("todo") << WorkspaceSection::todo;
    }
    void deferredPanelHidesThePageUnderItWithoutACompositor()
    {
        QFETCH(WorkspaceSection, kind);
        // Set before the window is built, so the panel is made for a display without a compositor
        // from the start. The guard stands before the window and clears the override after it is
        // gone.
        WindowSystem::setCompositesOverride(false);
        const auto restore = qScopeGuard([] { WindowSystem::setCompositesOverride(std::nullopt); });
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        vm.navigate(WorkspaceSection::library, std::nullopt);
        settle();
        vm.toggleDeferredPanel(kind);
        DeferredPanelView *panel = nullptr;
        QTRY_VERIFY((panel = shown.shell()->deferredPanel()) && panel->isVisible());
        QTRY_COMPARE(panel->height(), panel->targetHeight());
        settle();
        QWidget *toolbar = shown.shell()->mainColumn()->toolbar();
        const QRect panelRect(panel->mapTo(&shown.window, QPoint()), panel->size());
        const QRect toolbarRect(toolbar->mapTo(&shown.window, QPoint()), toolbar->size());
        // Clear of the panel's rounded border and of what the panel shows itself.
        const QRect under = (panelRect.adjusted(24, 24, -24, -24) & toolbarRect);
        QVERIFY(!under.isEmpty());
        // Starts from the shared area and takes away the panel's own labels and buttons, each
        // grown by 2 pixels for what they draw at their edges. What remains should be nothing but
        // fill.
        QRegion open(under);
        for (QWidget *child : panel->findChildren<QWidget *>())
            if (child->isVisible() && (qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child)))
                open -= QRect(child->mapTo(&shown.window, QPoint()), child->size()).adjusted(-2, -2, 2, 2);
        QVERIFY(!open.isEmpty());
        const QImage drawn = shown.window.grab().toImage();
        // Any point of the remaining area may serve as the reference, because the whole area is
        // expected to have one colour.
        const QPoint first = open.begin()->topLeft();
        const QColor fill = drawn.pixelColor(first);
        // Every remaining pixel is compared exactly, with no tolerance. A single letter of the
        // page's title shining through is enough to fail, and the count tells how much of it
        // shows.
        int differing = 0;
        for (const QRect &r : open)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    differing += drawn.pixelColor(x, y) != fill;
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels of the page show through").arg(differing)));
        vm.toggleDeferredPanel(kind);
        settle();
    }

    // In the panel's full screen the window's controls float over its header: the first tab and
    // its close button still take their own clicks.
    void firstTabTakesItsClicksInDetailFullScreen()
    {
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        // Two tabs are needed, so that closing the first leaves the panel open with something to
        // show.
        vm.openBlankTab();
        vm.openBlankTab();
        settle();
        DetailPanelView *panel = shown.detail();
        QVERIFY(panel->isVisible());
        clickAt(panel->fullscreenButton());
        QVERIFY(vm.detailFullscreen());
        // The toggle for the sidebar is among the controls that float here. If a click meant for
        // the tab landed on it, this state would change, so it is compared again after the click.
        const bool sidebarCollapsed = shown.shell()->state().sidebarCollapsed();

        DetailTabChip *first = panel->tabStrip()->chips().first();
        // The chip shows its close button on hover, so the pointer has to be over it before the
        // button can be looked for.
        QTest::mouseMove(shown.handle(), first->mapTo(&shown.window, first->rect().center()));
        settle();
        QVERIFY(first->closeShown());
        QVERIFY(reaches(first->mainButton(), first->mainButton()->rect().center()));
        QVERIFY(reaches(first->closeButton(), first->closeButton()->rect().center()));
        // Taken before the click, while the second tab still has index 1. Afterwards it must be
        // the only one left.
        const QUuid second = vm.detailTabs().at(1).id;
        clickAt(first->closeButton());
        QCOMPARE(vm.detailTabs().size(), 1);
        QCOMPARE(vm.detailTabs().first().id, second);
        QCOMPARE(shown.shell()->state().sidebarCollapsed(), sidebarCollapsed);
        vm.closeTab(second);
        settle();
    }

    // However the sidebar was hidden, the toggle brings it back: here by the panel's expand
    // button, which widens the panel over the sidebar's room.
    void sidebarComesBackBesideTheExpandedPanel()
    {
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        vm.openBlankTab();
        settle();
        // Visible in Qt's sense is not enough, as a widget with no width or one covered by the
        // panel still counts. So the width, the unclipped region and a hit test at the centre are
        // asked for too.
        const auto sidebarShown = [&] {
            SidebarView *sidebar = shown.shell()->sidebar();
            return sidebar->isVisible() && sidebar->width() > 0 && !sidebar->visibleRegion().isEmpty()
                   && reaches(sidebar, QPoint(sidebar->width() / 2, sidebar->height() / 2));
        };
        QVERIFY(sidebarShown());
        KitButton *expand = shown.detail()->expandToggle();
        // Waits until the button can really be hit, since the click goes to the window and would
        // otherwise reach whatever lies in front.
        QTRY_VERIFY(expand->isVisible() && reaches(expand, expand->rect().center()));
        clickAt(expand);
        QVERIFY2(vm.detailExpanded(), qPrintable(QStringLiteral("%1 %2").arg(expand->isVisible()).arg(shown.detail()->width())));
        QVERIFY(!sidebarShown());

        // Searched from the window and not from the shell, because the window's controls need not
        // be children of the shell.
        auto *toggle = shown.window.findChild<SidebarToggleButton *>();
        QVERIFY(toggle && toggle->isVisible());
        clickAt(toggle);
        QVERIFY(sidebarShown());
        QVERIFY(shown.detail()->isVisible());
        // Goes on to hide and show the sidebar once more, so the toggle is proved in both
        // directions after the panel was widened, not only for the first return.
        clickAt(toggle);
        QVERIFY(!sidebarShown());
        clickAt(toggle);
        QVERIFY(sidebarShown());
        vm.closeTab(*vm.selectedId());
        settle();
    }

    // Once the tabs overflow their strip, the tab just opened, and then one chosen, is in view.
    void theChosenTabIsInView()
    {
        // A smaller window than the default, so that the tabs run out of room after fewer
        // openings.
        ShownRoot shown(m_env.store(), {1100, 760});
        WorkspaceVM &vm = shown.root->vm();
        vm.openBlankTab();
        settle();
        DetailPanelView *panel = shown.detail();
        DetailTabStrip *strip = panel->tabStrip();
        // The whole chip has to lie inside the viewport; one that is cut at the edge counts as out
        // of view. An id without a chip does too, instead of crashing the check.
        const auto inView = [&](const QUuid &id) {
            DetailTabChip *chip = strip->chip(id);
            if (!chip)
                return false;
            const QRect shownRect(chip->mapTo(strip->viewport(), QPoint()), chip->size());
            return strip->viewport()->rect().contains(shownRect);
        };
        // With the blank tab this makes eight. The check follows each opening, so the failing
        // number tells at which tab the strip stopped following.
        for (int i = 0; i < 7; ++i) {
            clickAt(panel->newTabButton());
            QVERIFY2(inView(*vm.selectedId()), qPrintable(QString::number(i)));
        }
        QVERIFY(strip->scrolls());
        const QUuid first = vm.detailTabs().first().id;
        // The first tab must be out of view by now, or the selection below would have nothing to
        // scroll to and would prove nothing.
        QVERIFY(!inView(first));
        vm.selectTab(first);
        settle();
        QVERIFY(inView(first));
        // Goes over a copy of the list, because closing a tab changes the original while the loop
        // runs.
        for (const DetailTab &tab : QList<DetailTab>(vm.detailTabs()))
            vm.closeTab(tab.id);
        settle();
    }

    // Six tabs in the header: whichever is chosen and however wide the window, no tab's title is
    // drawn under the header's buttons, and a title cut by the strip's edge fades out there.
    void manyTabsStayClearOfTheHeaderButtons_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("chosen"); // index of the tab chosen last; -1 the last one opened
        QTest::addColumn<QString>("panel"); // "normal", "expanded" or "full screen"
        QTest::newRow("smallest window, last tab") << 1080 << -1 << "normal";
        QTest::newRow("smallest window, first tab") << 1080 << 0 << "normal";
        QTest::newRow("smallest window, middle tab") << 1080 << 3 << "normal";
        QTest::newRow("default window, middle tab") << 1320 << 2 << "normal";
        QTest::newRow("wide window, first tab") << 1600 << 0 << "normal";
        QTest::newRow("expanded panel, middle tab") << 1320 << 3 << "expanded";
        QTest::newRow("full screen panel, middle tab") << 1320 << 3 << "full screen";
    }
    void manyTabsStayClearOfTheHeaderButtons()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, chosen);
        QFETCH(QString, panel);
        ShownRoot shown(m_env.store(), {windowWidth, 800});
        WorkspaceVM &vm = shown.root->vm();
        // Declared after the window, so the view model is still there when it runs. It leaves full
        // screen first and then closes a copy of the tab list, also when a check has failed
        // halfway.
        const auto closeAll = qScopeGuard([&vm] {
            vm.setDetailFullscreen(false);
            for (const DetailTab &tab : QList<DetailTab>(vm.detailTabs()))
                vm.closeTab(tab.id);
            settle();
        });
        vm.openBlankTab();
        settle();
        DetailPanelView *detail = shown.detail();
        for (int i = 0; i < 5; ++i) {
            // Five pages join the blank tab to make six. Their long titles fill the strip at all
            // the tested widths.
            vm.openBrowserTab(QUrl(QStringLiteral("https://site%1.example").arg(i)),
                              QStringLiteral("A page with a long title %1").arg(i), std::nullopt);
            settle();
        }
        if (panel == u"expanded")
            clickAt(detail->expandToggle());
        if (panel == u"full screen")
            clickAt(detail->fullscreenButton());
        // Both states are checked in every row, so a click that missed its button, or one that set
        // both modes, is not taken for a layout problem further down.
        QCOMPARE(vm.detailExpanded(), panel == u"expanded");
        QCOMPARE(vm.detailFullscreen(), panel == u"full screen");
        QCOMPARE(vm.detailTabs().size(), qsizetype(6));
        if (chosen >= 0) {
            clickAt(detail->header()); // the pointer over the header, as when a user reaches for a tab
            vm.selectTab(vm.detailTabs().at(chosen).id);
        }
        settle();
        DetailTabStrip *strip = detail->tabStrip();
        QVERIFY(strip->scrolls());
        QWidget *header = detail->header();
        // The part of the strip that can be seen, in the header's coordinates. The titles are
        // mapped to the same origin below.
        const QRect shownStrip(strip->viewport()->mapTo(header, QPoint()), strip->viewport()->size());
        // The buttons' own geometry is relative to their parent, so these comparisons hold while
        // the header is that parent. Buttons hidden in the current mode are left out.
        const QList<KitButton *> buttons = {detail->expandToggle(), detail->newTabButton(), detail->fullscreenButton(),
                                            detail->collapseButton()};
        for (KitButton *button : buttons)
            if (button->isVisible())
                QVERIFY2(!shownStrip.intersects(button->geometry()), qPrintable(button->accessibleName()));
        const ScrollEdgeFade *fade = strip->findChild<ScrollEdgeFade *>();
        QVERIFY(fade);
        for (DetailTabChip *chip : strip->chips()) {
            KitButton *title = chip->mainButton();
            const QRect drawn(title->mapTo(header, QPoint()), title->size());
            // Only the part of a title inside the strip is drawn. With a strip from 100 to 499 and
            // a title from 460 to 619, the visible part is 460 to 499: a button at 510 is clear of
            // it, and the end of the strip must fade.
            const QRect visible = drawn & shownStrip;
            for (KitButton *button : buttons)
                if (button->isVisible())
                    QVERIFY2(!visible.intersects(button->geometry()),
                             qPrintable(title->text() + QStringLiteral(" under ") + button->accessibleName()));
            // Cut at an edge: that edge fades.
            if (!visible.isEmpty() && drawn.left() < shownStrip.left())
                QVERIFY2(fade->state().start, qPrintable(title->text()));
            // A title that lies wholly outside the strip has an empty visible part and asks for no
            // fade. Only one that is cut in the middle does.
            if (!visible.isEmpty() && drawn.right() > shownStrip.right())
                QVERIFY2(fade->state().end, qPrintable(title->text()));
        }
        // The chosen tab is whole and in view.
        DetailTabChip *selected = strip->chip(*vm.selectedId());
        // Checks the whole chip, not only its title, so the chosen tab's close button is in view
        // as well.
        QVERIFY(shownStrip.contains(QRect(selected->mapTo(header, QPoint()), selected->size())));
    }

    // A table made without a title shows its untitled name in the interface's language, in the
    // list's place of the tab and the tab itself, and the tab follows every rename.
    void tabsShowTheirRecordsNameAndFollowRenames()
    {
        // The untitled name depends on the language, so it is fixed before the window is built.
        // The guard removes the setting instead of writing a value back.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
        const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        NativeLibraryItem table;
        table.id = QUuid::createUuidV5(QUuid(), QStringLiteral("untitled table"));
        table.kind = QStringLiteral("table");
        // A table has no address of its own, so it carries the placeholder that stands for none.
        table.url = NativeLibraryItem::placeholderURL();
        table.processingStatus = QStringLiteral("ready");
        testAccess(m_env.store()).setLibraryItems({table});
        settle();
        const auto record = WorkspaceRecord::ofLibrary(table);
        // The item was given no title. The name comes from the record built on it, so the tab and
        // any other place that asks the record agree.
        QCOMPARE(record.title(), std::optional<QString>(QStringLiteral("Untitled table")));
        vm.open(record, false);
        settle();
        // A record's tab has the record's own id, which is how the chip is found here and the tab
        // closed at the end.
        DetailTabChip *chip = shown.detail()->tabStrip()->chip(table.id);
        QVERIFY(chip);
        QCOMPARE(chip->mainButton()->text(), QStringLiteral("Untitled table"));

        table.title = QStringLiteral("Budget");
        // The same id comes back with a title, as after a rename. Nothing touches the tab itself,
        // so its new text can only have come through the store.
        testAccess(m_env.store()).setLibraryItems({table});
        settle();
        QCOMPARE(shown.detail()->tabStrip()->chip(table.id)->mainButton()->text(), QStringLiteral("Budget"));
        vm.closeTab(table.id);
        testAccess(m_env.store()).setLibraryItems({});
        settle();
    }

    // The Updates page beside a table in the detail panel gets only what the panel leaves; the version
    // still reads as one piece there.
    void updatesVersionStaysWholeBesideAnOpenTable_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("900") << 900;
        QTest::newRow("1000") << 1000;
        QTest::newRow("1100") << 1100;
        QTest::newRow("1320") << 1320;
    }
    void updatesVersionStaysWholeBesideAnOpenTable()
    {
        QFETCH(int, width);
        // A version as the application states it; the test program itself has none.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        const auto restore = qScopeGuard([] { QCoreApplication::setApplicationVersion(QString()); });
        ShownRoot shown(m_env.store(), {width, 840});
        WorkspaceVM &vm = shown.root->vm();
        NativeLibraryItem table;
        table.id = QUuid::createUuidV5(QUuid(), QStringLiteral("updates beside table"));
        table.kind = QStringLiteral("table");
        table.title = QStringLiteral("Budget");
        table.url = NativeLibraryItem::placeholderURL();
        table.processingStatus = QStringLiteral("ready");
        testAccess(m_env.store()).setLibraryItems({table});
        settle();
        // The table is opened first, so the settings page is laid out in what the panel has left
        // over and not in the full width.
        vm.open(WorkspaceRecord::ofLibrary(table), false);
        settle();
        QVERIFY(shown.detail()->isVisible());
        vm.navigate(WorkspaceSection::settings);
        settle();
        SettingsView *settings = shown.root->findChild<SettingsView *>();
        QVERIFY(settings && settings->isVisible());
        settings->openSubpage(SettingsView::Subpage::updates);
        settle();
        QLabel *version = nullptr;
        // The label is found by its exact text. A version cut into pieces, or shortened in the
        // text itself, would leave none to find and fail below.
        for (QLabel *l : settings->currentPage()->findChildren<QLabel *>())
            if (l->text() == AppInfo::shortVersion() && l->isVisible()) version = l;
        QVERIFY(version);
        const QFontMetrics metrics(version->font());
        // The size goes into the failure message, as width by height.
        const QString where = QStringLiteral("%1x%2").arg(version->width()).arg(version->height());
        // The label must be at least as wide as its text on one line and lower than two lines.
        // With a line spacing of 17, a version broken over two lines would need 34 and fail.
        QVERIFY2(version->width() >= metrics.horizontalAdvance(version->text()), qPrintable(where));
        QVERIFY2(version->height() < 2 * metrics.lineSpacing(), qPrintable(where));
        vm.closeTab(table.id);
        testAccess(m_env.store()).setLibraryItems({});
        settle();
    }

    // The quick-add sheet as the window opens it: at its designed width whatever the kind, with the
    // fields each kind asks for, also for the doc the new-item shortcut opens in the library.
    void quickAddSheetsWidthAndFields_data()
    {
        // An empty kind means that the sheet is opened by the shortcut and the application picks
        // the type. The second column names the type that must come out either way.
        QTest::addColumn<std::optional<AddItemType>>("kind"); // none: the new-item shortcut
        QTest::addColumn<AddItemType>("opened");
        QTest::addColumn<int>("lineFields"); // title and URL
        QTest::addColumn<bool>("notes");
        QTest::newRow("shortcut in the library") << std::optional<AddItemType>() << AddItemType::doc << 2 << true;
        QTest::newRow("canvas") << std::optional<AddItemType>(AddItemType::canvas) << AddItemType::canvas << 2 << true;
        QTest::newRow("table") << std::optional<AddItemType>(AddItemType::table) << AddItemType::table << 2 << true;
        QTest::newRow("todo") << std::optional<AddItemType>(AddItemType::todo) << AddItemType::todo << 2 << true;
        QTest::newRow("link") << std::optional<AddItemType>(AddItemType::link) << AddItemType::link << 2 << true;
        QTest::newRow("folder") << std::optional<AddItemType>(AddItemType::folder) << AddItemType::folder << 1 << false;
        QTest::newRow("document") << std::optional<AddItemType>(AddItemType::document) << AddItemType::document << 1
                                  << false;
    }
    void quickAddSheetsWidthAndFields()
    {
        QFETCH(std::optional<AddItemType>, kind);
        QFETCH(AddItemType, opened);
        QFETCH(int, lineFields);
        QFETCH(bool, notes);
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        // The shortcut's choice depends on the section, so the library is opened explicitly
        // instead of relying on the page the window starts with.
        vm.navigate(WorkspaceSection::library, std::nullopt);
        settle();
        if (kind)
            vm.setComposer(*kind);
        else
            QTest::keyClick(shown.handle(), Qt::Key_N, Qt::ControlModifier);
        // The sheet is built in answer to the composer's state, so the events have to run before
        // it can be asked for.
        settle();
        QPointer<QuickAddSheet> sheet = shown.shell()->sheets()->quickAddSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->type(), opened);
        QCOMPARE(sheet->width(), QuickAddSheet::sheetWidth);
        // The line above compares the sheet with the constant, and this one pins the constant, so
        // a change of the design width has to be made here on purpose.
        QCOMPARE(QuickAddSheet::sheetWidth, 440);
        // The sheet may keep fields that a kind does not use, so only the visible ones count.
        int shownLines = 0;
        for (const SheetTextField *field : sheet->findChildren<SheetTextField *>())
            shownLines += field->isVisible() ? 1 : 0;
        QCOMPARE(shownLines, lineFields);
        const QList<QPlainTextEdit *> editors = sheet->findChildren<QPlainTextEdit *>();
        QCOMPARE(!editors.isEmpty() && editors.first()->isVisible(), notes);
        // Nothing reaches past the sheet's edge.
        for (const QWidget *child : sheet->findChildren<QWidget *>()) {
            // Geometry is relative to the parent, so only the sheet's own children can be compared
            // with its width. At 440 wide, their last pixel may be at 420 at most, which keeps 20
            // free on the right.
            if (!child->isVisible() || child->parentWidget() != sheet)
                continue;
            QVERIFY2(child->geometry().right() <= sheet->width() - 20, qPrintable(child->metaObject()->className()));
        }
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
        // Closing may delete the sheet or only hide it, and either will do. The guarded pointer
        // makes the question possible after a deletion.
        QVERIFY(!sheet || !sheet->isVisible());
        QCOMPARE(vm.composer(), std::nullopt);
    }

    // This display has no compositing window manager. A menu that draws its own shadow and
    // rounded corners leaves the corners to what lies under them: no opaque square around it. The
    // menu opens over a strongly coloured page, so that a square of the window's own colour shows.
    void menuCornersShowWhatIsUnderThem()
    {
        Theme::shared().setReduceMotionOverride(true);
        const auto motion = qScopeGuard([] { Theme::shared().setReduceMotionOverride(std::nullopt); });
        QWidget page;
        QPalette red = page.palette();
        red.setColor(QPalette::Window, QColor(200, 40, 40));
        page.setPalette(red);
        page.setAutoFillBackground(true);
        page.resize(640, 480);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settle();
        QWidget *target = &page;
        QuorrelContextMenu menu(target, {QuorrelMenuItem{QStringLiteral("One")}, QuorrelMenuItem{QStringLiteral("Two")}});
        QScreen *screen = page.screen();
        // The whole screen is grabbed, not the widget: only the screen shows the menu together
        // with what lies beneath its corners. This first picture tells what was there before.
        const QImage before = screen->grabWindow(0).toImage();
        menu.openAt(target->rect().center());
        settle();
        QVERIFY(menu.isOpen());
        const QImage after = screen->grabWindow(0).toImage();
        QWidget *overlay = menu.panel()->overlay();
        // The drawn surface sits kShadowMargin inside the panel's content, with corners of radius 12.
        const QRect content = menu.panel()->surfaceRect();
        const int m = int(QuorrelContextMenu::kShadowMargin);
        const QRect surface = content.adjusted(m, m, -m, -m);
        // The first four points are one pixel inside the surface's corners. From there to the
        // centre of the corner's arc is 11 each way, about 15.6, beyond the radius of 12, so the
        // page must show there. The last two lie in the margin of the shadow.
        const QPoint corners[] = {surface.topLeft() + QPoint(1, 1), surface.topRight() + QPoint(-1, 1),
                                  surface.bottomLeft() + QPoint(1, -1), surface.bottomRight() + QPoint(-1, -1),
                                  content.topLeft() + QPoint(2, 2), content.bottomRight() - QPoint(2, 2)};
        const qreal ratio = screen->devicePixelRatio();
        const auto onScreen = [&](QPoint local) {
            // Goes from the overlay to the desktop, then to the screen's own origin, then to
            // device pixels. With a ratio of 2, a point 10 right and 20 down from the origin is
            // read at 20, 40 in the picture.
            return (QPointF(overlay->mapToGlobal(local) - screen->geometry().topLeft()) * ratio).toPoint();
        };
        // The grab shows the menu itself: its surface is drawn where it stands.
        QCOMPARE(after.pixelColor(onScreen(QPoint(surface.center().x(), surface.top() + 4))).rgb(),
                 DS::surface().current().rgb());
        for (const QPoint &corner : corners) {
            const QPoint px = onScreen(corner);
            const QColor under = before.pixelColor(px);
            const QColor shown = after.pixelColor(px);
            // A shadow only darkens what is there, a little; a square would replace it.
            const auto near = [](int a, int b) { return b <= a + 2 && b >= a * 0.7 - 2; };
            // Each channel may fall to 0.7 of its value less 2 and rise by 2. On this page red 200
            // may become 138 to 202, and green or blue 40 may become 26 to 42. A light square
            // would lift green and blue far above that.
            QVERIFY2(near(under.red(), shown.red()) && near(under.green(), shown.green())
                         && near(under.blue(), shown.blue()),
                     qPrintable(QStringLiteral("at %1,%2: %3 became %4").arg(corner.x()).arg(corner.y())
                                    .arg(under.name(), shown.name())));
        }
        QTest::keyClick(page.windowHandle(), Qt::Key_Escape);
        settle();
    }

    // Every drop-down of the kit stands on a page of a strong colour with its rounded corners
    // showing the page, not a square of the window's colour from the scroll area that holds it.
    void dropdownCornersShowWhatIsUnderThem_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("menu button") << "dropdown";
        QTest::newRow("popover menu button") << "popover";
        QTest::newRow("settings select") << "select";
        QTest::newRow("date field") << "date";
        QTest::newRow("folder emoji popover") << "emoji";
    }
    void dropdownCornersShowWhatIsUnderThem()
    {
        QFETCH(QString, which);
        Theme::shared().setReduceMotionOverride(true);
        const auto motion = qScopeGuard([] { Theme::shared().setReduceMotionOverride(std::nullopt); });
        QWidget page;
        QPalette red = page.palette();
        red.setColor(QPalette::Window, QColor(200, 40, 40));
        page.setPalette(red);
        page.setAutoFillBackground(true);
        page.resize(700, 760); // room for the whole date panel: a cut one would scroll past its corners
        // Filled in by the function that opens the drop-down and not before, so a control is free
        // to make its panel on first opening. The functions hold it by reference for that reason.
        DropdownPanel *panel = nullptr;
        QWidget *trigger = nullptr;
        std::function<void()> open;
        if (which == u"dropdown" || which == u"popover") {
            // Two rows do for a menu. The third argument is the only difference between the first
            // two data rows.
            auto *dropdown = new ProductDropdown(200, 8, which == u"popover", &page);
            dropdown->addRow(QStringLiteral("One"), {});
            dropdown->addRow(QStringLiteral("Two"), {});
            trigger = dropdown;
            open = [dropdown, &panel] { dropdown->setPresented(true); panel = dropdown->panel(); };
        } else if (which == u"select") {
            auto *select = new SettingsSelect({{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}}, 1, false,
                                              std::nullopt, &page);
            trigger = select;
            open = [select, &panel] { select->setOpen(true); panel = select->panel(); };
        } else if (which == u"date") {
            auto *field = new ProductDateField(QStringLiteral("When"), ProductDatePickerMode::Date,
                                               [](L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); },
                                               &page);
            trigger = field;
            // This control and the folder picker are opened by a click, as the user does it, while
            // the two above are opened by a call.
            open = [field, &panel] { QTest::mouseClick(field, Qt::LeftButton); panel = field->panel(); };
        } else {
            auto *picker = new FolderAppearancePicker(&page);
            trigger = picker;
            open = [picker, &panel] { QTest::mouseClick(picker->swatch(), Qt::LeftButton); panel = picker->emojiPanel(); };
        }
        // The trigger is at least 200 by 32 whatever its own size hint, and stands near the top so
        // that the panel has room to open below it.
        trigger->setGeometry(QRect(QPoint(160, 40), trigger->sizeHint().expandedTo(QSize(200, 32))));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settle();
        QScreen *screen = page.screen();
        // Taken with the trigger already on the page, so that opening the panel is the only
        // difference between the two pictures.
        const QImage before = screen->grabWindow(0).toImage();
        open();
        settle();
        QVERIFY(panel && panel->isPresented());
        // A content taller than the surface would scroll, and its cut edge would then lie at the
        // corners instead of the rounded one.
        QVERIFY(panel->content()->height() <= panel->surfaceRect().height());
        const QImage after = screen->grabWindow(0).toImage();
        QWidget *overlay = panel->overlay();
        const QRect surface = panel->surfaceRect();
        const qreal ratio = screen->devicePixelRatio();
        const auto onScreen = [&](QPoint local) {
            return (QPointF(overlay->mapToGlobal(local) - screen->geometry().topLeft()) * ratio).toPoint();
        };
        // The panel is drawn where it stands.
        const QPoint inside = onScreen(QPoint(surface.center().x(), surface.top() + 3));
        // Three pixels below the top edge something must have changed, or the corners would pass
        // for a panel that was never drawn. The colour itself is left open, as it differs between
        // the controls.
        QVERIFY2(after.pixelColor(inside) != before.pixelColor(inside), qPrintable(which));
        const QPoint corners[] = {surface.topLeft() + QPoint(1, 1), surface.topRight() + QPoint(-1, 1),
                                  surface.bottomLeft() + QPoint(1, -1), surface.bottomRight() + QPoint(-1, -1)};
        for (const QPoint &corner : corners) {
            const QPoint px = onScreen(corner);
            const QColor under = before.pixelColor(px);
            const QColor shown = after.pixelColor(px);
            // A shadow only darkens what is there, a little; a square would replace it.
            const auto near = [](int a, int b) { return b <= a + 2 && b >= a * 0.7 - 2; };
            // The same bounds as for the context menu's corners: a little darker is a shadow,
            // anything else has replaced the page.
            QVERIFY2(near(under.red(), shown.red()) && near(under.green(), shown.green())
                         && near(under.blue(), shown.blue()),
                     qPrintable(QStringLiteral("%1 at %2,%3: %4 became %5").arg(which).arg(corner.x()).arg(corner.y())
                                    .arg(under.name(), shown.name())));
        }
        panel->dismiss();
        settle();
    }

    // The new folder's emoji popover, opened from its sheet by a click on the swatch, shows all
    // eight columns of every row whole, at the smallest window and a common one, in languages
    // whose texts run long or wide.
    void folderEmojiPopoverShowsEveryColumn_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("language");
        // Three languages and two window sizes give six rows. The name of each row states both, so
        // a failure tells which text and which size did not fit.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("zh-CN")}) {
            QTest::newRow(qPrintable(QStringLiteral("smallest, ") + language)) << QSize(1080, 660) << language;
            QTest::newRow(qPrintable(QStringLiteral("1440x900, ") + language)) << QSize(1440, 900) << language;
        }
    }
    void folderEmojiPopoverShowsEveryColumn()
    {
        QFETCH(QSize, window);
        QFETCH(QString, language);
        // Set before the window is built, so the sheet and its popover are laid out with the texts
        // of that language from the start.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, language);
        const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
        ShownRoot shown(m_env.store(), window);
        WorkspaceVM &vm = shown.root->vm();
        vm.setComposer(AddItemType::folder);
        settle();
        QPointer<QuickAddSheet> sheet = shown.shell()->sheets()->quickAddSheet();
        QVERIFY(sheet && sheet->isVisible());
        auto *picker = sheet->findChild<FolderAppearancePicker *>();
        QVERIFY(picker);
        QTest::mouseClick(picker->swatch(), Qt::LeftButton);
        settle();
        QVERIFY(picker->isEmojiOpen());
        FolderEmojiGrid *grid = picker->emojiGrid();
        // The grid's parent is the viewport it scrolls in, and what reaches past the viewport is
        // cut off on screen.
        QWidget *viewport = grid->parentWidget();
        QWidget *overlay = picker->emojiPanel()->overlay();
        const QRect surface = picker->emojiPanel()->surfaceRect();
        // The indexes 0 to 7 are the cells of the first row, one for each column.
        for (int column = 0; column < FolderEmojiGrid::columns; ++column) {
            const QRect cell = grid->cellRect(column);
            // The cell is checked against several frames in turn: the viewport that clips the
            // grid, the drawn surface of the panel, the overlay that carries it and the sheet. A
            // cell can fit one of them and still be cut by another.
            const QRect inViewport(grid->mapTo(viewport, cell.topLeft()), cell.size());
            QVERIFY2(viewport->rect().contains(inViewport), qPrintable(QStringLiteral("column %1").arg(column + 1)));
            const QRect inOverlay(grid->mapTo(overlay, cell.topLeft()), cell.size());
            QVERIFY2(surface.contains(inOverlay), qPrintable(QStringLiteral("column %1").arg(column + 1)));
            QVERIFY2(overlay->rect().contains(inOverlay), qPrintable(QStringLiteral("column %1").arg(column + 1)));
            // Within the sheet's window too, where the panel is drawn.
            QVERIFY(sheet->rect().contains(QRect(grid->mapTo(sheet, cell.topLeft()), cell.size())));
        }
        // Escape closes the innermost thing first, here the popover, so a second one may be needed
        // for the sheet. The guarded pointer covers the case where the first was enough.
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
        if (sheet && sheet->isVisible())
            QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
    }

    // The Later/To-do panel comes in from 32 points to the left while it fades in, over 0.3 s
    // with an easing that slows towards the end, and leaves the same way in 0.15 s. The test
    // steps the motion itself.
    void laterPanelSlidesAndFades()
    {
        ShownRoot shown(m_env.store());
        // Building the window has just switched animations off, so they are switched on only now.
        // The window's helper clears the override again at the end.
        Theme::shared().setReduceMotionOverride(false);
        WorkspaceVM &vm = shown.root->vm();
        vm.toggleDeferredPanel(WorkspaceSection::later);
        QVERIFY(QTest::qWaitFor([&] { return shown.shell()->deferredPanel() != nullptr; }));
        QPointer<DeferredPanelView> panel = shown.shell()->deferredPanel();
        QVERIFY(panel->isVisible());
        // The animation is a child of the panel and found by its object name. When none is found,
        // no motion is running, which the test uses below as the sign that it is over.
        const auto motionOf = [](QWidget *w) {
            return w->findChild<QVariantAnimation *>(QStringLiteral("deferredPanelMotion"));
        };
        // A panel at rest has no opacity effect at all, and that counts as fully opaque.
        const auto opacity = [&] {
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(panel->graphicsEffect());
            return effect ? effect->opacity() : 1.0;
        };
        QVariantAnimation *motion = motionOf(panel);
        QVERIFY(motion);
        // Paused at once, so that real time stops moving it. From here on the position follows
        // from the times set by hand, however slow the machine is.
        motion->pause();
        QCOMPARE(motion->duration(), 300);
        motion->setCurrentTime(0);
        const int start = panel->x();
        QCOMPARE(opacity(), 0.0);
        motion->setCurrentTime(150);
        const int middle = panel->x();
        const qreal halfway = opacity();
        motion->setCurrentTime(300); // the end: the motion stops and lets go of the panel
        settle();
        const int rest = panel->x();
        // The start can only be checked after the end is known. With a resting place of 240 the
        // panel has to start at 208.
        QCOMPARE(start, rest - 32);
        // Half the time must take the panel more than half the way: of the 32 points fewer than 16
        // are left, but not none. A steady motion would stand at exactly 16 and fail. The opacity
        // is held to the same rule.
        QVERIFY2(middle > rest - 16 && middle < rest, qPrintable(QString::number(middle - rest)));
        QVERIFY2(halfway > 0.5 && halfway < 1, qPrintable(QString::number(halfway)));
        // The effect has to be removed and not just left at full opacity, as a widget with an
        // effect is drawn through an extra buffer.
        QVERIFY(!panel->graphicsEffect());
        QVERIFY(!motionOf(panel));

        vm.toggleDeferredPanel(WorkspaceSection::later);
        QVERIFY(QTest::qWaitFor([&] { return !shown.shell()->deferredPanel(); }));
        // The shell has let go of the panel while the widget itself lives on until its exit ends.
        // The guarded pointer still reaches it.
        QVERIFY(panel && panel->isVisible()); // still on its way out
        motion = motionOf(panel);
        QVERIFY(motion);
        motion->pause();
        QCOMPARE(motion->duration(), 150);
        motion->setCurrentTime(75);
        // Half of the 150 ms is over, so the panel must be somewhere between its resting place and
        // 32 points to the left, and partly faded.
        QVERIFY(panel->x() < rest && panel->x() > rest - 32);
        QVERIFY(opacity() > 0 && opacity() < 1);
        // Gone by the pointer's standards at once: it takes no clicks while it leaves.
        QVERIFY(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
        motion->setCurrentTime(150);
        settle();
        // At the end of the exit the panel is deleted, not hidden, so the next opening builds a
        // new one.
        QVERIFY(!panel);

        // Closed again while it is still coming in: it turns round from where it stands.
        vm.toggleDeferredPanel(WorkspaceSection::later);
        QVERIFY(QTest::qWaitFor([&] { return shown.shell()->deferredPanel() != nullptr; }));
        panel = shown.shell()->deferredPanel();
        motion = motionOf(panel);
        QVERIFY(motion);
        motion->pause();
        // A third of the way in by time, so the panel is neither at its start nor at rest when it
        // is closed.
        motion->setCurrentTime(100);
        const int turned = panel->x();
        const qreal seen = opacity();
        vm.toggleDeferredPanel(WorkspaceSection::later);
        QVERIFY(QTest::qWaitFor([&] { return !shown.shell()->deferredPanel(); }));
        motion = motionOf(panel);
        QVERIFY(motion);
        motion->pause();
        // The exit's first moment must match the place and the opacity just noted. An exit that
        // began from the resting place would make the panel jump.
        motion->setCurrentTime(0);
        QCOMPARE(panel->x(), turned);
        QCOMPARE(opacity(), seen);
        // Takes the length from the animation itself, so the test does not fix how long an
        // interrupted exit lasts.
        motion->setCurrentTime(motion->duration());
        settle();
        QVERIFY(!panel);
    }

    // The root sits inside a plain window of the test's own, next to a second window. When the
    // other one goes full screen the shell must not react; only the window that holds it counts.
    void fullScreenFollowsTheShellsOwnWindow()
    {
        QWidget window;
        auto *root = new WorkspaceRoot(m_env.store(), &window);
        window.resize(1320, 840);
        window.show();
        QVERIFY(!root->shell()->isFullscreen());
        QWidget other;
        other.showFullScreen();
        QCoreApplication::processEvents();
        QVERIFY(!root->shell()->isFullscreen());
        window.showFullScreen();
        // The change of state may need an answer from the window manager, so it is waited for in
        // both directions.
        QTRY_VERIFY(root->shell()->isFullscreen());
        // The shell has to pass the state on, since the main column keeps its own copy of it.
        QVERIFY(root->shell()->mainColumn()->windowFullscreen());
        window.showNormal();
        QTRY_VERIFY(!root->shell()->isFullscreen());
    }

    // Closing a document's tab by its close button shows the table or canvas opened before it, or
    // (the last tab) the library: what is typed next goes to its cells, its surface or its cards,
    // not a title, the tab strip or the sidebar.
    void closingADocumentTabGivesTheKeyboardToWhatIsShown_data()
    {
        QTest::addColumn<QString>("kind"); // of the tab opened before the document; empty: none
        // The class of the view that should have the keyboard, or of its nearest such ancestor.
        QTest::addColumn<QString>("takesKeys");
        QTest::newRow("table") << "table" << "TableGridView";
        QTest::newRow("canvas") << "canvas" << "CanvasSurface";
        QTest::newRow("the last tab: the library") << "" << "LibraryGridView";
    }
    void closingADocumentTabGivesTheKeyboardToWhatIsShown()
    {
        QFETCH(QString, kind);
        QFETCH(QString, takesKeys);
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        // The name serves as title and as the source of the id, so the two items are distinct and
        // the same on every run.
        const auto item = [](const char *name, const QString &itemKind) {
            NativeLibraryItem it;
            it.id = QUuid::createUuidV5(QUuid(), QString::fromLatin1(name));
            it.kind = itemKind;
            it.title = QString::fromLatin1(name);
            it.url = NativeLibraryItem::placeholderURL();
            it.processingStatus = QStringLiteral("ready");
            return it;
        };
        const NativeLibraryItem doc = item("keys doc", QStringLiteral("doc"));
        // A canvas the backend has, so that it loads.
        const NativeLibraryItem other = kind == u"canvas"
            ? **run(m_env.store().createCanvas(std::nullopt)).value
            : item("keys other", kind);
        testAccess(m_env.store()).setLibraryItems(kind.isEmpty() ? QList<NativeLibraryItem>{doc} : QList<NativeLibraryItem>{other, doc});
        // Declared after the window, so the view model can still close the tabs. They are closed
        // before the library is emptied, while their records still exist.
        const auto restore = qScopeGuard([&] {
            for (const DetailTab &tab : QList<DetailTab>(vm.detailTabs()))
                vm.closeTab(tab.id);
            testAccess(m_env.store()).setLibraryItems({});
            settle();
        });
        settle();
        if (!kind.isEmpty()) {
            vm.open(WorkspaceRecord::ofLibrary(other), false);
            settle();
        }
        // Opened last, so the document is the tab in front and the other record's tab is the one
        // to fall back to.
        vm.open(WorkspaceRecord::ofLibrary(doc), false);
        QPointer<DocDetailView> docView;
        QTRY_VERIFY((docView = shown.detail()->findChild<DocDetailView *>()));
        // The keyboard must first be in the document. Otherwise the check at the end could pass
        // without the focus ever having moved.
        QTRY_VERIFY(docView->isAncestorOf(QApplication::focusWidget()));
        settle();

        DetailTabChip *chip = shown.detail()->tabStrip()->chip(doc.id);
        QVERIFY(chip);
        QTest::mouseMove(shown.handle(), chip->mapTo(&shown.window, chip->rect().center()));
        settle();
        QVERIFY(chip->closeShown());
        clickAt(chip->closeButton());
        // The table or canvas stays as the only tab. In the library row the document was the only
        // one, so none is left.
        QCOMPARE(vm.detailTabs().size(), kind.isEmpty() ? 0 : 1);
        QVERIFY(!docView);
        // The keys are sent to the window and go to whatever has the focus, as real typing does.
        // The byte array keeps the loop to the two letters, where a bare literal would add its
        // closing zero.
        for (char c : QByteArray("ab"))
            QTest::keyClick(shown.handle(), c);
        settle();

        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, "the keyboard went nowhere");
        QVERIFY(focus->isVisible());
        // The view named, or (the library) the list or grid inside it.
        QWidget *holder = focus;
        // Typing may have opened an editor inside a cell, so the focus can be deeper than the
        // named view. The walk goes up through the parents and compares exact class names, so a
        // subclass of another name would not match.
        while (holder && QString::fromLatin1(holder->metaObject()->className()) != takesKeys)
            holder = holder->parentWidget();
        QVERIFY2(holder, focus->metaObject()->className());
        // With a tab left, the focus must also be inside the pane that shows, not in a view of the
        // same class elsewhere. The library row has no pane to ask.
        QVERIFY(kind.isEmpty() || shown.detail()->activePane()->isAncestorOf(focus));
    }

    // Choosing Chat in the sidebar puts the caret in its composer, wherever the keyboard was: what is
    // typed next is the question, not keys for the page that had the focus.
    void choosingChatPutsTheKeyboardInTheComposer()
    {
        ShownRoot shown(m_env.store());
        WorkspaceVM &vm = shown.root->vm();
        vm.openBlankTab();
        settle();
        // A plain field of the test's own inside the detail panel plays the part of whatever had
        // the keyboard before. The panel is its parent and deletes it.
        auto *elsewhere = new QLineEdit(shown.detail());
        elsewhere->setGeometry(8, 80, 200, 28);
        elsewhere->show();
        elsewhere->setFocus();
        settle();
        // Proves the starting point: the keyboard is really elsewhere, so finding it in the
        // composer later means that the click moved it.
        QCOMPARE(QApplication::focusWidget(), elsewhere);

        clickAt(shown.shell()->sidebar()->entry(L::navChat));
        QVERIFY(vm.chatMode());
        auto *chat = qobject_cast<AgentChatView *>(shown.shell()->mainColumn()->chatLayer());
        QVERIFY(chat);
        // No further wait is needed, because the click helper has already let the events settle.
        // The focus must be there before the user's next key.
        QCOMPARE(QApplication::focusWidget(), chat->composer()->editor());
        for (char c : QByteArray("hello"))
            QTest::keyClick(shown.handle(), c);
        settle();
        // The whole word has to arrive, first letter included, and the check after it makes sure
        // that none of it went to the field which had the focus before.
        QCOMPARE(chat->composer()->editor()->toPlainText(), QStringLiteral("hello"));
        QVERIFY(elsewhere->text().isEmpty());
        // The typed question is removed before the chat closes, because the chat layer is kept and
        // not rebuilt.
        chat->composer()->editor()->clear();
        vm.closeChat();
        vm.closeTab(*vm.selectedId());
        settle();
    }
};

// Supplies main() with an application object and runs the class's slots in order. The test class
// is defined in a source file, so the generated meta-object code has to be included after it.
QTEST_MAIN(TestWorkspaceShell)
#include "tst_workspace_shell.moc"
