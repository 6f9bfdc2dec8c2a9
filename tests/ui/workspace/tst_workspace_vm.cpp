// The workspace view model over a store signed in to the local backend: navigation
// and the Later/Todo panel, detail tabs, the blank tab, the search flow, toasts and
// the commands that report what the backend answered, creation and the chat wiring.
// Time runs on a manual clock wherever a timer is involved.

#include "AgentChat/NativeChatRoom.h"
#include "DesignSystem/LinkGate.h"
#include "LocalBackendStore.h"
#include "SavedLinks.h"
#include "Support/Clock.h"
#include "Workspace/WorkspaceVM.h"
#include "WorkspaceFixtures.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Fixture;
using namespace std::chrono_literals;

// Reads the view model's own answer cache, which the search tests need to tell a cached answer
// from a fetched one. Keys are the lower-cased query: after typing "Alpha" the entry is found
// under "alpha".
class WorkspaceVMTestAccess {
public:
    static bool hasCachedSearch(const WorkspaceVM &vm, const QString &key) { return vm.m_searchCache.contains(key); }
};

namespace {

WorkspaceRecord libraryRecord(const NativeLibraryItem &item)
{
    return WorkspaceRecord::ofLibrary(item);
}

} // namespace

// One backend serves the whole run, while the sign-in and the view model are made anew for each
// test and each data row. Tests set up the store through testAccess or through real requests, act
// on the view model, then read its state, the recorded requests or both.
class TestWorkspaceVM : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode turns the standard paths to separate test locations, so a run does not touch
        // the settings and files of the person running it. It has to be on before the backend and
        // its store look any path up.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        // A failed check here makes Qt Test skip all the test functions, so a backend that does
        // not start is reported once, with its own error text.
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    // The store is signed in before the view model is built over it, so each test starts from a
    // signed-in state and a view model with no tabs, panel or query.
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    void cleanup()
    {
        // Cleanup also runs when a check has returned early from a test, so the shared clock is
        // put back here and not at the end of each test. Without this, a test that counts on real
        // time would follow the manual clock of the one before.
        m_vm.reset();
        Clock::setShared(nullptr);
    }

    // ---- Navigation and the Later/Todo panel ----

    void navigationKeepsPanelsOverTheLibrary()
    {
        WorkspaceVM &vm = *m_vm;
        QCOMPARE(vm.section(), WorkspaceSection::library);
        QCOMPARE(vm.digestTab(), QStringLiteral("daily"));
        QVERIFY(!vm.chatRoom().folderContext());

        vm.navigate(WorkspaceSection::later);
        vm.navigate(WorkspaceSection::todo, uuid(5));
        QCOMPARE(vm.section(), WorkspaceSection::library);
        QCOMPARE(vm.deferredPanel(), WorkspaceSection::todo);
        QCOMPARE(vm.activeFolderId(), std::nullopt);

        // Going to a real section ends both layers at once, the chat mode and the panel left open
        // above.
        vm.openChat(QStringLiteral("hi"));
        vm.navigate(WorkspaceSection::settings);
        QVERIFY(!vm.chatMode());
        QCOMPARE(vm.deferredPanel(), std::nullopt);

        // From the graph, the panel pins over the library; the second toggle unpins it.
        vm.navigate(WorkspaceSection::graph);
        vm.toggleDeferredPanel(WorkspaceSection::later);
        QCOMPARE(vm.section(), WorkspaceSection::library);
        QCOMPARE(vm.deferredPanel(), WorkspaceSection::later);
        vm.toggleDeferredPanel(WorkspaceSection::later);
        QCOMPARE(vm.deferredPanel(), std::nullopt);
        QCOMPARE(vm.section(), WorkspaceSection::library);

        // A hover preview alone goes and leaves the rest.
        vm.navigate(WorkspaceSection::library, uuid(3));
        vm.deferredPanelHoverModel().open(WorkspaceSection::todo);
        vm.dismissDeferredPanel();
        QCOMPARE(vm.deferredPanelHoverModel().kind(), std::nullopt);
        QCOMPARE(vm.activeFolderId(), uuid(3));
    }

    // The close runs on a 400 ms delay. It can be cancelled while it waits, and it is put off for
    // as long as the front surface test says that something lies over the panel.
    void panelClosesOnceNothingIsInFront()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        WorkspaceVM &vm = *m_vm;
        bool dropDownOpen = false;
        vm.setFrontSurfaceTest([&] { return dropDownOpen; });
        vm.toggleDeferredPanel(WorkspaceSection::later);

        vm.scheduleDeferredPanelClose();
        // One millisecond short of the delay the panel must still be there. The full second after
        // cancelClose shows that the close was dropped and not merely restarted.
        clock.advance(399ms);
        QCOMPARE(vm.activeDeferredPanel(), WorkspaceSection::later);
        vm.deferredPanelHoverModel().cancelClose(); // the pointer came back
        clock.advance(1s);
        QCOMPARE(vm.activeDeferredPanel(), WorkspaceSection::later);

        dropDownOpen = true;
        // One request is enough: the delays ending at 400 ms and 800 ms find the drop-down open
        // and wait again, and the one ending at 1200 ms finds it closed and lets the panel go.
        vm.scheduleDeferredPanelClose();
        clock.advance(400ms);
        clock.advance(400ms);
        QCOMPARE(vm.activeDeferredPanel(), WorkspaceSection::later);
        dropDownOpen = false;
        clock.advance(400ms);
        QCOMPARE(vm.activeDeferredPanel(), std::nullopt);
    }

    void syncLabelFollowsTheLoads()
    {
        auto access = testAccess(m_env.store());
        // Both conditions hold at the same time here, and the running refresh wins over the failed
        // load. The error shows only once the refresh ends, and the indicator is healthy again
        // after a successful load.
        access.setIsRefreshing(true);
        access.setLibraryLoadState(NativeDataLoadState::failed);
        QCOMPARE(m_vm->syncLabel(), WorkspaceCopy::t(L::syncing, NativeLocalization::currentLanguage()));
        access.setIsRefreshing(false);
        QCOMPARE(m_vm->syncLabel(), WorkspaceCopy::t(L::syncError, NativeLocalization::currentLanguage()));
        access.setLibraryLoadState(NativeDataLoadState::loaded);
        QVERIFY(m_vm->appSyncIndicatorIsHealthy());
    }

    // ---- Detail tabs ----

    void closingATabMovesTheSelection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("expected"); // -1: none
        // The numbers are places in the list before closing. With tabs 0, 1 and 2, closing the
        // selected 1 passes the selection to the right neighbour 2; closing the selected 2 has
        // nothing to its right and falls back to 1; closing 0 leaves the selection on 1.
        QTest::newRow("middle selected, closed") << 1 << 1 << 2;
        QTest::newRow("last selected, closed") << 2 << 2 << 1;
        QTest::newRow("another closed") << 1 << 0 << 1;
    }
    void closingATabMovesTheSelection()
    {
        QFETCH(int, selected);
        QFETCH(int, closed);
        QFETCH(int, expected);
        WorkspaceVM &vm = *m_vm;
        // Each select adds a tab for its record, three in all. The ids are kept apart from the tab
        // list because places in that list shift once a tab is closed.
        QList<QUuid> ids;
        for (int i = 0; i < 3; ++i) {
            const WorkspaceRecord r = WorkspaceRecord::ofDeferred(deferredItem(100 + i, DeferredItemType::task));
            vm.select(r);
            ids.append(r.id());
        }
        vm.selectTab(ids[selected]);
        vm.closeTab(ids[closed]);
        QCOMPARE(vm.selectedId(), ids[expected]);
        QCOMPARE(vm.detailTabs().size(), 2);
    }

    void closingTheLastTabClearsTheSelection()
    {
        WorkspaceVM &vm = *m_vm;
        vm.select(WorkspaceRecord::ofDeferred(deferredItem(1, DeferredItemType::task)));
        vm.setDetailExpanded(true);
        // An id without a tab must change nothing. The real close that follows empties the list,
        // and with it go the selection and the expanded state, which would otherwise describe a
        // detail that no longer exists.
        vm.closeTab(uuid(99)); // no such tab
        vm.closeTab(uuid(1));
        QCOMPARE(vm.selectedId(), std::nullopt);
        QVERIFY(!vm.detailExpanded());
    }

    void openingARecordByItsKind()
    {
        WorkspaceVM &vm = *m_vm;
        DeferredItem page = deferredItem(1, DeferredItemType::readLater, QStringLiteral("Page"));
        page.url = QUrl(QStringLiteral("https://github.com/x"));
        // Opening the same page twice gives one tab, since a browser tab remembers the record it
        // came from in recordID. The tab's title comes from the host and not from the item's own
        // title, "Page".
        vm.open(WorkspaceRecord::ofDeferred(page));
        vm.open(WorkspaceRecord::ofDeferred(page));
        QCOMPARE(vm.detailTabs().size(), 1);
        QCOMPARE(vm.detailTabs().first().title, QStringLiteral("GitHub")); // a known site by its host
        QCOMPARE(vm.detailTabs().first().recordID, uuid(1));

        // A stored address that is not a web page shows the record instead.
        DeferredItem script = deferredItem(2, DeferredItemType::readLater, QStringLiteral("Script"));
        script.url = QUrl(QStringLiteral("javascript:alert(1)"));
        vm.open(WorkspaceRecord::ofDeferred(script));
        // A record's tab is selected by the record's own id, and the absence of browserURL is what
        // tells it apart from a page tab.
        QCOMPARE(vm.selectedId(), uuid(2));
        QVERIFY(!vm.detailTabs().last().browserURL);

        const WorkspaceRecord image = libraryRecord(libraryItem(3, QStringLiteral("image"), QStringLiteral("Pic")));
        // An image goes to the lightbox and adds nothing to the selection, which stays on the
        // record opened before it.
        vm.open(image);
        QCOMPARE(vm.imageLightboxRecord(), image);
        QCOMPARE(vm.selectedId(), uuid(2));

        // A table the library does not hold is kept by its tab.
        const WorkspaceRecord table = libraryRecord(libraryItem(4, QStringLiteral("table"), QStringLiteral("T")));
        vm.select(table);
        QCOMPARE(vm.selectedRecord(), table);

        // With no title given, the tab is named by its host. Renaming it to an empty string must
        // not leave a nameless tab either, so the host is still the title afterwards.
        vm.openBrowserTab(QUrl(QStringLiteral("https://example.com/")), QString(), std::nullopt);
        QCOMPARE(vm.detailTabs().last().title, QStringLiteral("example.com"));
        vm.renameTab(vm.detailTabs().last().id, QString());
        QCOMPARE(vm.detailTabs().last().title, QStringLiteral("example.com"));
    }

    void blankTabKeepsItsQueryShort()
    {
        WorkspaceVM &vm = *m_vm;
        // A collapsed right window would hide the new tab, so opening one unfolds it. Blank tabs
        // are not shared as page tabs are: two calls give two tabs, with the newer one selected.
        vm.setRightWindowCollapsed(true);
        vm.openBlankTab();
        vm.openBlankTab();
        QCOMPARE(vm.detailTabs().size(), 2);
        QCOMPARE(vm.selectedId(), vm.detailTabs().last().id);
        QVERIFY(!vm.rightWindowCollapsed());
        // The text is cut and not refused: of 250 characters the first 200 or so that fit the
        // limit remain, and the size checked is exactly 200.
        vm.setBlankQuery(vm.detailTabs().last().id, QString(250, QLatin1Char('a')));
        QCOMPARE(vm.detailTabs().last().blankQuery.size(), 200);
    }

    void blankTabCreatesIntoAFolderOrSaysWhy()
    {
        WorkspaceVM &vm = *m_vm;
        vm.openBlankTab();
        const QUuid blank = vm.detailTabs().last().id;
        // Without any folder there is nowhere to put the new document. The creation answers false
        // and says so in a toast, and the blank tab stays open so that the choice can be made
        // again.
        testAccess(m_env.store()).setFolders({});
        QCOMPARE(run(vm.createBlankTabItem(AddItemType::doc, blank)).value, false);
        QCOMPARE(vm.toast(), WorkspaceCopy::t(L::dataError, NativeLocalization::currentLanguage()));
        QCOMPARE(vm.detailTabs().size(), 1);

        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Inbox"), 30, std::nullopt, std::nullopt)).value.value_or(false));
        // Starting from the graph shows that a successful creation also moves to the library and
        // to the folder it used, which is the store's first.
        vm.navigate(WorkspaceSection::graph);
        QCOMPARE(run(vm.createBlankTabItem(AddItemType::doc, blank)).value, true);
        QCOMPARE(vm.section(), WorkspaceSection::library);
        QCOMPARE(vm.activeFolderId(), m_env.store().folders().first().id);
        // The count stays at one because the created document takes the place of the blank tab; a
        // second tab here would mean that the blank one was left behind.
        QCOMPARE(vm.detailTabs().size(), 1);
        QCOMPARE(vm.selectedRecord()->libraryKind(), QStringLiteral("doc"));
        QCOMPARE(vm.toast(), WorkspaceCopy::t(L::sync, NativeLocalization::currentLanguage()));
    }

    // ---- Lists ----

    void listsFollowTheStore()
    {
        auto access = testAccess(m_env.store());
        DeferredItem done = deferredItem(1, DeferredItemType::readLater, QStringLiteral("done"));
        done.status = DeferredStatus::completed;
        DeferredItem deleted = deferredItem(2, DeferredItemType::readLater, QStringLiteral("deleted"));
        deleted.deletedAt = at(5);
        access.setItems({done, deleted, deferredItem(3, DeferredItemType::readLater, QStringLiteral("open")),
                         deferredItem(4, DeferredItemType::task, QStringLiteral("task"))});
        // Folder 11 lies inside folder 10, and item 20 is filed in 11 only. Opening 10 must
        // therefore list it, and the sidebar must count it for 10, while item 21 has no folder and
        // stays out of both.
        access.setFolders({folder(10), folder(11, 10)});
        access.setLibraryItems({libraryItem(20, "link", "in sub"), libraryItem(21, "link", "loose")});
        access.setFolderItems({link(11, 20)});
        WorkspaceVM &vm = *m_vm;
        QCOMPARE(vm.laterRecords().size(), 2);
        QCOMPARE(vm.laterUnreadCount(), 1);
        QCOMPARE(vm.todoOpenCount(), 1);
        QCOMPARE(vm.filteredRecords(WorkspaceSection::later).size(), 1); // unread by default
        vm.navigate(WorkspaceSection::library, uuid(10));
        QCOMPARE(vm.filteredRecords(WorkspaceSection::library).size(), 1);
        QCOMPARE(vm.sidebarFolders().first().itemCount, 1);
        // The count has already been read once, so it is held in a cache. Emptying the links has
        // to drop that cache, or the sidebar would go on showing 1.
        access.setFolderItems({});
        QCOMPARE(vm.sidebarFolders().first().itemCount, 0); // the cache went with the list
        // The empty text depends on the filter passed in: under a narrowed filter it offers to
        // show everything, because the emptiness may come from the filter alone.
        vm.setFilter(WorkspaceSection::later, QStringLiteral("completed"));
        QVERIFY(vm.emptyCopy(WorkspaceSection::later, vm.filter(WorkspaceSection::later)).offersShowAll);
    }

    // ---- Search ----

    void searchAsksTheBackendOncePerPauseAndCachesAnswers()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        WorkspaceVM &vm = *m_vm;
        m_env.record();
        // The keystrokes come 100 ms apart, less than the 250 ms pause the search waits for, so
        // each one restarts the pause and a single request goes out, for the last text. The state
        // is loading from the keystroke on, before anything is sent.
        vm.setSearchQuery(QStringLiteral("a"));
        clock.advance(100ms);
        vm.setSearchQuery(QStringLiteral("al"));
        clock.advance(100ms);
        vm.setSearchQuery(QStringLiteral("Alpha"));
        QCOMPARE(vm.searchState(), SearchState::loading);
        settle(clock);
        QCOMPARE(vm.searchState(), SearchState::ready);
        QCOMPARE(searchRequests(), 1);
        QVERIFY(WorkspaceVMTestAccess::hasCachedSearch(vm, QStringLiteral("alpha")));

        vm.setSearchQuery(QString());
        QCOMPARE(vm.searchState(), SearchState::idle);
        // The same word in other letters finds the cached answer. The state is ready as soon as
        // the 250 ms pause is over, with no polling after it, and the request count stays at 1.
        vm.setSearchQuery(QStringLiteral("ALPHA"));
        clock.advance(250ms);
        QCOMPARE(vm.searchState(), SearchState::ready);
        settle(clock);
        QCOMPARE(searchRequests(), 1);

        // Spaces alone count as no query: the state goes straight to idle and the earlier hits are
        // cleared.
        vm.setSearchQuery(QStringLiteral("   "));
        QCOMPARE(vm.searchState(), SearchState::idle);
        QVERIFY(vm.searchResults().isEmpty());
    }

    // A user who declined sharing with outside AI providers: the search asks the basic routes only,
    // a chat message stays in the composer unsent. Agreeing later asks the ranked search again and
    // sends the message as it was typed.
    void declinedSharingSendsNothingUntilAgreed()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        WorkspaceVM &vm = *m_vm;
        NativeAppState &store = m_env.store();
        // The refusal is stored before recording starts and before anything is typed, so the
        // requests looked at below are all made under it.
        QVERIFY(run(store.recordThirdPartyAiConsent(false)).ok());
        QCOMPARE(store.thirdPartyAiConsent(), std::optional<bool>(false));
        m_env.record();

        vm.setSearchQuery(QStringLiteral("Alpha"));
        settle(clock);
        QCOMPARE(vm.searchState(), SearchState::ready);
        // Zero is meaningful because searchRequests counts the ranked route alone. The basic route
        // is looked up by its own path next, and the store says that its answer came without AI.
        QCOMPARE(searchRequests(), 0);
        QVERIFY(!m_env.requests("POST", QStringLiteral("/rest/v1/rpc/search_library_items")).isEmpty());
        QVERIFY(store.librarySearchWithoutAi());

        NativeChatRoom &room = vm.chatRoom();
        room.setDraft(QStringLiteral("Which fruits did I save"));
        // A refused send hands back no value and keeps the draft, and the room remembers that it
        // waits for the consent. No message may appear and the room may not look busy, since
        // nothing is under way.
        QCOMPARE(room.send(), std::nullopt);
        QVERIFY(room.waitingForConsent());
        QCOMPARE(room.draft(), QStringLiteral("Which fruits did I save"));
        QVERIFY(room.messages().isEmpty());
        QVERIFY(!room.busy());

        // Recording the agreement is what sends the waiting message; send is not called a second
        // time. By the time the call has finished the composer is empty and the message is listed.
        QVERIFY(run(store.recordThirdPartyAiConsent(true)).ok());
        QVERIFY(!room.waitingForConsent());
        QVERIFY(room.draft().isEmpty());
        QVERIFY(!room.messages().isEmpty());
        QCOMPARE(room.messages().first().content, QStringLiteral("Which fruits did I save"));
        // The message is in the list at once, but its request crosses the loopback in real time
        // and has to be waited for before its body can be read.
        QVERIFY(waitUntil([&] { return !m_env.requests("POST", QStringLiteral("/functions/v1/agent-chat")).isEmpty(); }));
        QCOMPARE(LocalBackendStore::bodyObject(m_env.requests("POST", QStringLiteral("/functions/v1/agent-chat")).first())
                     .value(u"query").toString(),
                 QStringLiteral("Which fruits did I save"));
        // The reply is of no interest here, so the room is stopped before the search is followed
        // any further.
        room.stop();

        // The query was never touched, yet the search is loading again: the agreement itself made
        // it ask anew. The ranked route is now asked once, where it had not been asked before.
        QCOMPARE(vm.searchState(), SearchState::loading);
        settle(clock);
        QCOMPARE(vm.searchState(), SearchState::ready);
        QCOMPARE(searchRequests(), 1);
        QVERIFY(!store.librarySearchWithoutAi());
    }

    void aFailedSearchShowsTheErrorAndIsAskedAgain()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        WorkspaceVM &vm = *m_vm;
        // The basic route is made to fail along with the ranked one, because it can bring a search
        // to ready by itself, as the declined-sharing test shows.
        m_env.failNext("POST", QStringLiteral("/functions/v1/search-library-items"), 500);
        m_env.failNext("POST", QStringLiteral("/rest/v1/rpc/search_library_items*"), 500, QStringLiteral("down"), 2);
        m_env.record();
        vm.setSearchQuery(QStringLiteral("beta"));
        settle(clock);
        QCOMPARE(vm.searchState(), SearchState::error);
        // A failure must leave nothing in the cache. Typing the same word again then reaches the
        // backend, which makes two ranked requests in all; a cached failure would leave the count
        // at 1 and the error in place.
        QVERIFY(!WorkspaceVMTestAccess::hasCachedSearch(vm, QStringLiteral("beta")));

        vm.setSearchQuery(QString());
        vm.setSearchQuery(QStringLiteral("beta"));
        settle(clock);
        QCOMPARE(vm.searchState(), SearchState::ready);
        QCOMPARE(searchRequests(), 2);
    }

    void aSlowBackendEndsInErrorAfterFortyPolls()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        WorkspaceVM &vm = *m_vm;
        m_env.holdNext("POST", QStringLiteral("/functions/v1/search-library-items"));
        vm.setSearchQuery(QStringLiteral("gamma"));
        // The search gives up 4250 ms after the keystroke: a pause of 250 ms and then forty polls
        // of 100 ms. This step stops at 250 + 3900 + 99 = 4249 ms, so the next millisecond is the
        // one that ends it.
        clock.advance(250ms + 39 * 100ms + 99ms);
        QCOMPARE(vm.searchState(), SearchState::loading);
        clock.advance(1ms);
        QCOMPARE(vm.searchState(), SearchState::error);
        // A new text leaves the error state at once, even though the earlier request is still
        // unanswered.
        vm.setSearchQuery(QStringLiteral("gammas"));
        QCOMPARE(vm.searchState(), SearchState::loading);
        // The held request reaches the backend over the loopback in real time.
        QVERIFY(waitUntil([&] { return m_env.backend().heldCount() > 0; }));
        m_env.backend().releaseHeld();
        // The released request and the new search are both run to their end, so that neither is
        // still open when the test finishes.
        settle(clock);
    }

    void localHitsRankAndOpen()
    {
        auto access = testAccess(m_env.store());
        DeferredItem task = deferredItem(1, DeferredItemType::task, QStringLiteral("Quarterly report"));
        access.setItems({task});
        NativeLibraryItem hidden = libraryItem(2, "link", "Quarterly plan", "https://plan.example/");
        // The same item is put in the library list and in the trash, so being in the list is not
        // enough to make it a hit.
        access.setLibraryItems({hidden});
        NativeTrashEntry trashed = NativeTrashEntry::of(hidden, at(0));
        access.setTrashEntries({trashed});
        WorkspaceVM &vm = *m_vm;
        vm.setSearchQuery(QStringLiteral("quarterly"));
        // The hits are read straight after the keystroke, without waiting for the pause or the
        // backend: they are made from what the store already holds.
        const QList<SmartSearchResult> results = vm.searchResults();
        QCOMPARE(results.size(), 1); // the trashed item is never a hit
        QCOMPARE(results.first().scope, QStringLiteral("todo"));
        QCOMPARE(vm.searchRowHits().size(), 1);
        QVERIFY(vm.searchLibraryHits().isEmpty());
        QCOMPARE(WorkspaceVM::searchEmptyDetail(QStringLiteral("  word ")), QStringLiteral("\u201Cword\u201D"));
        // Opening a hit does three things together: it empties the field, shows the panel the
        // record belongs to and selects the record.
        vm.openSearchResult(results.first());
        QCOMPARE(vm.searchQuery(), QString());
        QCOMPARE(vm.deferredPanel(), WorkspaceSection::todo);
        QCOMPARE(vm.selectedId(), uuid(1));

        // A backend hit that is not loaded opens as a page only with a web address.
        SmartSearchResult remote;
        remote.scope = QStringLiteral("library");
        remote.record = libraryRecord(libraryItem(3, "link", "x", "ftp://files.example/a"));
        // The tab count is taken before the call because the earlier hit has opened a tab already.
        // An ftp address is not a web address, so the count may not grow.
        const auto tabs = vm.detailTabs().size();
        vm.openSearchResult(remote);
        QCOMPARE(vm.detailTabs().size(), tabs);
    }

    // The search texts made on a worker after a change give the hits that texts made
    // at the keystroke give (a view model made afresh over the same store), whatever
    // came first: the worker, a keystroke, or another change.
    void preparedSearchMatchesAFreshViewModel_data()
    {
        QTest::addColumn<QString>("steps"); // edits applied one after another; "|" lets the loop run between
        QTest::newRow("title edited") << "edit";
        QTest::newRow("item added") << "add";
        QTest::newRow("item removed") << "remove";
        QTest::newRow("task edited") << "task";
        QTest::newRow("two changes before the worker ends") << "edit add";
        QTest::newRow("change, loop, change") << "edit|remove";
        QTest::newRow("keystroke before the worker ends") << "edit type";
        QTest::newRow("keystroke, then a change") << "type edit";
    }
    void preparedSearchMatchesAFreshViewModel()
    {
        QFETCH(QString, steps);
        auto access = testAccess(m_env.store());
        static const char *words[] = {"quarterly plan", "garden notes", "travel report", "plain recipe", "quiet music"};
        QList<NativeLibraryItem> library;
        // Titles repeat five phrases and addresses seven hosts, so each query has many hits, and a
        // wrong order among them shows as well as a missing one.
        for (int i = 0; i < 60; ++i)
            library.append(libraryItem(100 + i, "link", QStringLiteral("%1 %2").arg(words[i % 5]).arg(i),
                                       QStringLiteral("https://site%1.example/p/%2").arg(i % 7).arg(i), i));
        QList<DeferredItem> deferred;
        for (int i = 0; i < 10; ++i)
            deferred.append(deferredItem(10 + i, i % 2 ? DeferredItemType::task : DeferredItemType::readLater,
                                         QStringLiteral("%1 later %2").arg(words[(i + 2) % 5]).arg(i), i));
        access.setLibraryItems(library);
        access.setItems(deferred);
        WorkspaceVM &vm = *m_vm;
        // The macro turns the event loop until the worker's result has arrived. Without this wait
        // the changes below would meet the first preparation and not a finished one.
        QTRY_VERIFY(!vm.isPreparingSearch());
        vm.setSearchQuery(QStringLiteral("q")); // every text made once before the changes
        QVERIFY(!vm.searchResults().isEmpty());
        vm.setSearchQuery(QString());

        int added = 0;
        // Steps within a group run back to back without the event loop, so a finished worker
        // cannot hand over its result between them. In "edit add" the second change thus meets the
        // first one's preparation, while in "edit|remove" the first has been taken in before the
        // second comes.
        for (const QString &group : steps.split(QLatin1Char('|'))) {
            for (const QString &step : group.split(QLatin1Char(' '))) {
                if (step == u"edit") {
                    // Item 30 was "quarterly plan 30". The new title still matches "quar" but now
                    // also "lamp" and no longer "plan", so a text kept from before the edit would
                    // miss the query "lamp".
                    library[30].title = QStringLiteral("quartz lamp");
                    access.setLibraryItems(library);
                } else if (step == u"add") {
                    library.prepend(libraryItem(500 + added++, "link", QStringLiteral("quarry walk"),
                                                QStringLiteral("https://quarry.example/"), 900));
                    access.setLibraryItems(library);
                } else if (step == u"remove") {
                    library.removeAt(5);
                    access.setLibraryItems(library);
                } else if (step == u"task") {
                    // The item at place 3 is a task, since odd places are. Its new title is the
                    // one that the query "plumber" is there to find.
                    deferred[3].title = QStringLiteral("quote the plumber");
                    access.setItems(deferred);
                } else if (step == u"type") {
                    vm.setSearchQuery(QStringLiteral("qu"));
                    // The hits have to be there at the keystroke, whether or not the worker has
                    // finished; an empty list while it is still busy would fail here.
                    QVERIFY(!vm.searchResults().isEmpty());
                    vm.setSearchQuery(QString());
                }
            }
            QTRY_VERIFY(!vm.isPreparingSearch());
        }

        // The reference is built after the last change and is typed into before its event loop
        // turns, so it makes its texts at the keystroke. The lists are compared whole, order
        // included.
        WorkspaceVM fresh(m_env.store());
        fresh.setFrontSurfaceTest([] { return false; });
        for (const QString &query : {QStringLiteral("q"), QStringLiteral("p"), QStringLiteral("quar"),
                                     QStringLiteral("report"), QStringLiteral("lamp"), QStringLiteral("plumber")}) {
            vm.setSearchQuery(query);
            fresh.setSearchQuery(query);
            QCOMPARE(vm.searchResults(), fresh.searchResults());
        }
        // Emptying both fields puts the searches back to idle, so none is left waiting for its
        // pause when the models go.
        vm.setSearchQuery(QString());
        fresh.setSearchQuery(QString());
    }

    // A window holds the preparation back until it has painted a frame with the library in
    // it (start-up's first frame has the cores to itself); a keystroke before then makes its
    // own texts, and the hits before and after the preparation are a fresh view model's.
    void searchHeldUntilTheFirstFrameMatchesAFreshViewModel()
    {
        auto access = testAccess(m_env.store());
        WorkspaceVM &vm = *m_vm;
        // Waiting for the thread pool ends the workers, and turning the event loop then delivers
        // what they posted to this thread. Three rounds are made because a delivered result can
        // start more work. It hides the member of the same name, which moves the manual clock
        // instead.
        const auto settle = [] {
            for (int i = 0; i < 3; ++i) {
                QThreadPool::globalInstance()->waitForDone();
                QCoreApplication::processEvents();
            }
        };
        // The preparation that goes with the new view model is finished first, so the hold meets
        // no worker already on its way.
        settle();
        vm.holdSearchPreparationUntilPainted();

        static const char *words[] = {"quarterly plan", "garden notes", "travel report", "plain recipe"};
        QList<NativeLibraryItem> library;
        for (int i = 0; i < 40; ++i)
            library.append(libraryItem(100 + i, "link", QStringLiteral("%1 %2").arg(words[i % 4]).arg(i),
                                       QStringLiteral("https://site%1.example/p/%2").arg(i % 7).arg(i), i));
        access.setLibraryItems(library);
        access.setItems({deferredItem(10, DeferredItemType::task, QStringLiteral("quote the plumber"), 1)});
        settle();
        // A preparation that is held counts as pending, so this stays true although the pool is
        // idle and the events have been handled.
        QVERIFY(vm.isPreparingSearch()); // asked for, not started

        WorkspaceVM fresh(m_env.store());
        fresh.setFrontSurfaceTest([] { return false; });
        const QStringList queries{QStringLiteral("q"), QStringLiteral("p"), QStringLiteral("quar"),
                                  QStringLiteral("report"), QStringLiteral("plumber")};
        const auto sameHits = [&] {
            for (const QString &query : queries) {
                vm.setSearchQuery(query);
                fresh.setSearchQuery(query);
                // Equal lists are not enough: two empty ones would be equal too, and would hide a
                // model that finds nothing. Each query must therefore have hits as well.
                if (vm.searchResults().isEmpty() || vm.searchResults() != fresh.searchResults())
                    return false;
            }
            vm.setSearchQuery(QString());
            fresh.setSearchQuery(QString());
            return true;
        };
        QVERIFY(sameHits()); // typed before the preparation ran
        // Typing made the texts it needed but must not lift the hold, so after another round of
        // waiting the preparation is still pending.
        settle();
        QVERIFY(vm.isPreparingSearch());

        // The painted frame lifts the hold within the call itself, whereas the preparation it sets
        // off is finished only after the wait that follows.
        vm.framePainted();
        QVERIFY(!vm.searchPreparationHeld());
        settle();
        QVERIFY(!vm.isPreparingSearch());
        QVERIFY(sameHits());

        // A change after the first frame is prepared at once again.
        library[3].title = QStringLiteral("quartz lamp");
        access.setLibraryItems(library);
        settle();
        QVERIFY(!vm.isPreparingSearch());
        QVERIFY(sameHits());
    }

    // A change of a few items or folder links updates the library's records, the shown
    // library and the folder counts one record at a time (a wider change makes them
    // afresh): after each step they read as a view model made afresh over the same
    // store reads them, in whole or in a folder, newest or oldest first, and so do
    // the search hits.
    void libraryFollowsChangesLikeAFreshViewModel_data()
    {
        QTest::addColumn<QString>("steps"); // applied one after another, each one compared
        QTest::addColumn<bool>("inFolder"); // the library of folder 10 and its subfolders
        QTest::addColumn<QString>("sort");
        // Then one field of one item each: the change is seen whichever field it is.
        const QString local = QStringLiteral("add addOld retitle redate move file unfile tag trash restore remove "
                                             "readdress picture signed asset note meta status source kind rate");
        // After the wide change the list goes on with small ones, so the step-by-step update is
        // also tried on top of records that were made afresh.
        const QString wide = QStringLiteral("reload tie duplicate retitle add");
        // Two places, two orders and two step lists make eight rows. The row name carries the
        // place and the order, since a failure message gives only the step by itself.
        for (const bool inFolder : {false, true})
            for (const QString sort : {QStringLiteral("newest"), QStringLiteral("oldest")}) {
                const QByteArray where = (inFolder ? "folder, " : "all, ") + sort.toLatin1();
                QTest::newRow(QByteArray("one item at a time, " + where).constData()) << local << inFolder << sort;
                QTest::newRow(QByteArray("beyond one item, " + where).constData()) << wide << inFolder << sort;
            }
    }
    void libraryFollowsChangesLikeAFreshViewModel()
    {
        QFETCH(QString, steps);
        QFETCH(bool, inFolder);
        QFETCH(QString, sort);
        auto access = testAccess(m_env.store());
        static const char *words[] = {"garden plan", "travel notes", "garden report", "quiet music"};
        QList<NativeLibraryItem> library;
        QList<NativeFolderItem> links;
        // Creation times fall by 10 from 1000 for item 100 to 610 for item 139, which leaves gaps
        // where a step can put an item between two others.
        for (int i = 0; i < 40; ++i) { // newest first, as the store keeps them
            library.append(libraryItem(100 + i, "link", QStringLiteral("%1 %2").arg(words[i % 4]).arg(i),
                                       QStringLiteral("https://site.example/%1").arg(i), 1000 - 10 * i));
            if (i % 4 != 3)
                links.append(link(10 + i % 3, 100 + i)); // folders 10, 11 (in 10) and 12
            // Item 100 is in folders 10 and 12 this way, while items 105 and 120 get a second link
            // to folder 12, where they already are. Counts and folder lists have to cope with both
            // cases.
            if (i % 5 == 0)
                links.append(link(12, 100 + i)); // and some in a second folder
        }
        access.setFolders({folder(10), folder(11, 10), folder(12)});
        access.setLibraryItems(library);
        access.setFolderItems(links);
        access.setTrashEntries({});
        WorkspaceVM &vm = *m_vm;
        // Both models must show the same folder in the same order, or their lists would differ for
        // reasons that have nothing to do with the change.
        const auto arrange = [&](WorkspaceVM &model) {
            model.setFrontSurfaceTest([] { return false; });
            model.navigate(WorkspaceSection::library, inFolder ? std::optional<QUuid>(uuid(10)) : std::nullopt);
            model.setSort(WorkspaceSection::library, sort);
        };
        arrange(vm);
        // The results are thrown away; reading is the point. It leaves the records, lists and
        // counts built, so that the next change finds something to update and does not simply
        // start from nothing.
        const auto read = [](WorkspaceVM &model) { // what the window reads after every change
            model.filteredRecords(WorkspaceSection::library);
            model.sidebarFolders();
            model.folderIdsByItem();
        };
        read(vm);

        // Carries the item from the trash step to the restore step, so a step list that restores
        // must trash first.
        std::optional<NativeLibraryItem> trashed;
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            if (step == u"add") { // a new item and its folder, as a creation publishes them
                library.prepend(libraryItem(500, "link", QStringLiteral("garden shed"), QStringLiteral("https://shed.example/"), 2000));
                // The library and the links reach the view model as two changes, so for a moment
                // the new item is there without its folder.
                access.setLibraryItems(library);
                links.append(link(11, 500));
                access.setFolderItems(links);
            } else if (step == u"addOld") { // first in the store, in the middle once sorted
                // The time 805 falls between item 119 at 810 and item 120 at 800. Its place in the
                // store, the very first, thus says nothing about its place in the sorted list.
                library.prepend(libraryItem(501, "link", QStringLiteral("garden gate"), QString(), 805));
                access.setLibraryItems(library);
                links.prepend(link(10, 501));
                access.setFolderItems(links);
            } else if (step == u"retitle") {
                library[7].title = QStringLiteral("garden of quiet");
                access.setLibraryItems(library);
            } else if (step == u"redate") { // its place in the sorted list changes
                // The time 3000 is later than that of any other item, so the record travels to one
                // end of the list: the front when the newest comes first, the back when the oldest
                // does.
                library[20].createdAt = at(3000);
                access.setLibraryItems(library);
            } else if (step == u"move") { // from folder 12 into 11
                links[3].folderID = uuid(11);
                access.setFolderItems(links);
            } else if (step == u"file") { // a loose item into a folder
                links.append(link(10, 103));
                access.setFolderItems(links);
            } else if (step == u"unfile") {
                // The first link is the one that the addOld step put in front, so item 501 loses
                // its only folder and leaves the view of folder 10.
                links.removeAt(0);
                access.setFolderItems(links);
            } else if (step == u"tag") {
                library[12].userTags = {QStringLiteral("garden")};
                access.setLibraryItems(library);
            } else if (step == u"readdress") {
                library[4].url = QUrl(QStringLiteral("https://moved.example/garden"));
                access.setLibraryItems(library);
            } else if (step == u"picture") {
                library[5].imageURL = QUrl(QStringLiteral("https://img.example/5.png"));
                access.setLibraryItems(library);
            } else if (step == u"signed") {
                // This is the same item that was given a picture in the step before; now only its
                // full-size address changes.
                library[5].fullImageURL = QUrl(QStringLiteral("https://img.example/5-full.png?sig=1"));
                access.setLibraryItems(library);
            } else if (step == u"asset") {
                library[6].assetURL = QUrl(QStringLiteral("https://files.example/6.pdf?sig=1"));
                access.setLibraryItems(library);
            } else if (step == u"note") {
                library[8].bodyText = QStringLiteral("garden beds by the wall");
                access.setLibraryItems(library);
            } else if (step == u"meta") {
                library[10].metadata.insert(QStringLiteral("site_name"), QStringLiteral("Garden Weekly"));
                access.setLibraryItems(library);
            } else if (step == u"status") {
                library[11].processingStatus = QStringLiteral("completed");
                access.setLibraryItems(library);
            } else if (step == u"source") {
                library[13].source = QStringLiteral("garden-feed");
                access.setLibraryItems(library);
            } else if (step == u"kind") {
                library[14].kind = QStringLiteral("image");
                access.setLibraryItems(library);
            } else if (step == u"rate") {
                library[15].confidence = 0.75;
                library[15].isBestMatch = true;
                access.setLibraryItems(library);
            } else if (step == u"trash") {
                // The item leaves the library before the trash lists it, so the view model passes
                // through a state in which it is in neither.
                trashed = library.takeAt(9);
                access.setLibraryItems(library);
                access.setTrashEntries({NativeTrashEntry::of(*trashed, at(4000))});
            } else if (step == u"restore") {
                // The item returns to the place it was taken from, and for a moment it is in the
                // library and in the trash. Only the second change makes it an ordinary item
                // again.
                library.insert(9, *trashed);
                access.setLibraryItems(library);
                access.setTrashEntries({});
            } else if (step == u"remove") { // an item and its links
                const QUuid id = library.takeLast().id;
                access.setLibraryItems(library);
                links.removeIf([&](const NativeFolderItem &l) { return l.favoriteID == id; });
                access.setFolderItems(links);
            } else if (step == u"reload") { // more than a few items at once
                // Thirty of the forty items change in one go, which is beyond what is updated
                // record by record.
                for (int i = 0; i < 30; ++i)
                    library[i].title = QStringLiteral("reloaded %1").arg(i);
                access.setLibraryItems(library);
            } else if (step == u"tie") { // created with another item: the store's order decides
                // The time works out as 940, the same as item 106. The retitle step later in this
                // list changes that very item, so the order of the pair is checked again after an
                // update.
                library.prepend(libraryItem(502, "link", QStringLiteral("twin"), QString(), 1000 - 10 * 6));
                access.setLibraryItems(library);
                links.append(link(10, 502));
                access.setFolderItems(links);
            } else if (step == u"duplicate") { // a damaged list holds an item twice
                library.append(library.at(2));
                access.setLibraryItems(library);
            } else {
                // An unknown step fails by its name, where a misspelled one would otherwise
                // compare two unchanged models and pass.
                QFAIL(qPrintable(step));
            }

            // The reference is made anew after each step, so it has never seen a change and cannot
            // share a mistake made while updating. Each comparison reports the step's name, which
            // tells where in the long list the two parted.
            WorkspaceVM fresh(m_env.store());
            arrange(fresh);
            const QByteArray at = step.toLatin1();
            QVERIFY2(vm.libraryRecords() == fresh.libraryRecords(), at.constData());
            QVERIFY2(vm.filteredRecords(WorkspaceSection::library) == fresh.filteredRecords(WorkspaceSection::library),
                     at.constData());
            QVERIFY2(vm.folderIdsByItem() == fresh.folderIdsByItem(), at.constData());
            QVERIFY2(vm.sidebarFolders() == fresh.sidebarFolders(), at.constData());
            // Many steps write the word garden into the field they change, be it a title, tag,
            // address, note or source. If the search reads that field, a text left over from
            // before the change gives different hits.
            for (const QString &query : {QStringLiteral("garden"), QStringLiteral("g")}) {
                vm.setSearchQuery(query);
                fresh.setSearchQuery(query);
                QVERIFY2(vm.searchResults() == fresh.searchResults(), at.constData());
            }
            vm.setSearchQuery(QString());
            // Reading again after the comparison makes the state after this step the starting
            // point for the next one.
            read(vm);
        }
    }

    void returnInTheFieldHandsTheTextToTheAgent()
    {
        WorkspaceVM &vm = *m_vm;
        vm.setSearchFieldFocused(true);
        // The spaces around the word are dropped on the way to the chat. The field is then emptied
        // and loses the focus, because the text now belongs to the agent.
        vm.setSearchQuery(QStringLiteral(" word "));
        vm.submitSearchField();
        QVERIFY(vm.chatMode());
        QCOMPARE(vm.chatSeed(), QStringLiteral("word"));
        QCOMPARE(vm.searchQuery(), QString());
        QVERIFY(!vm.searchFieldFocused());

        // On the graph, Return means a jump to a node and not a question. The token goes up by one
        // to announce it, and the query stays in the field.
        vm.navigate(WorkspaceSection::graph);
        vm.setSearchQuery(QStringLiteral("node"));
        vm.submitSearchField();
        QCOMPARE(vm.graphJumpToken(), 1);
        QCOMPARE(vm.searchQuery(), QStringLiteral("node"));
    }

    // ---- Toasts and commands ----

    void toastsReplaceEachOtherAndExpire()
    {
        ManualClock clock;
        Clock::setShared(&clock);
        WorkspaceVM &vm = *m_vm;
        vm.showToast(QStringLiteral("first"));
        // A plain toast lasts 2600 ms. The second one comes at 2000 ms and must outlive the first
        // one's end at 2600 ms, so at 4000 ms it is still there; it goes at 4600 ms, after its own
        // full time.
        clock.advance(2000ms);
        vm.showToast(QStringLiteral("second"));
        clock.advance(2000ms);
        QCOMPARE(vm.toast(), QStringLiteral("second"));
        clock.advance(600ms);
        QCOMPARE(vm.toast(), QString());

        const WorkspaceRecord record = WorkspaceRecord::ofDeferred(deferredItem(1, DeferredItemType::task));
        // A toast that offers an undo stays for 6000 ms, longer than a plain one. The record is
        // dropped at the same moment, so the undo is not on offer after the toast has gone.
        vm.showToast(QStringLiteral("undoable"), record);
        clock.advance(5999ms);
        QCOMPARE(vm.toastUndoRecord(), record);
        clock.advance(1ms);
        QCOMPARE(vm.toastUndoRecord(), std::nullopt);
    }

    void aRefusedDeletionReplacesTheTrashToast()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Refused"));
        WorkspaceVM &vm = *m_vm;
        m_env.failNext("PATCH", QStringLiteral("/rest/v1/library_items*"), 500, QStringLiteral("refused"));
        // The listener is connected before the deletion, because the first toast appears while
        // trash is still running.
        const auto published = errorAtEachToast();
        vm.trash(listedRecord(*m_vm, item));
        // The success text and the undo come at once, ahead of the backend's answer. The refusal
        // then has to take both back, which is why the undo record is what the wait looks at.
        QCOMPARE(vm.toast(), WorkspaceCopy::t(L::movedToTrash, NativeLocalization::currentLanguage()));
        QVERIFY(waitUntil([&] { return vm.toastUndoRecord() == std::nullopt; }));
        QVERIFY(!vm.toast().isEmpty());
        QCOMPARE(std::optional<QString>(vm.toast()), *published);
        // The item had left the list with the early toast, and the refusal must bring it back.
        QVERIFY(contains(m_env.store().libraryItems(), item.id));
    }

    void undoWaitsForTheDeletionThenRestores()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Held"));
        WorkspaceVM &vm = *m_vm;
        // Holding the deletion open gives the undo a moment in which the item is gone from the
        // list but the backend has not yet agreed.
        m_env.holdNext("PATCH", QStringLiteral("/rest/v1/library_items*"));
        m_env.record();
        vm.trash(listedRecord(*m_vm, item));
        QVERIFY(!contains(m_env.store().libraryItems(), item.id));
        QVERIFY(waitUntil([&] { return m_env.backend().heldCount() > 0; }));
        // The toast goes at once, but nothing can be restored yet. Only after the release does the
        // deletion finish and the restore follow, and the second toast comes from that restore.
        vm.undoDelete();
        QCOMPARE(vm.toast(), QString());
        m_env.backend().releaseHeld();
        const QString restored = WorkspaceCopy::t(L::restoredFromTrash, NativeLocalization::currentLanguage());
        QVERIFY(waitUntil([&] { return vm.toast() == restored; }));
        QVERIFY(contains(m_env.store().libraryItems(), item.id));
        QVERIFY(m_env.store().trashEntries().isEmpty());
    }

    void undoOfARefusedDeletionRestoresNothing()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Refused then undone"));
        WorkspaceVM &vm = *m_vm;
        // The refusal is put together by hand because it has to do two things: hold the request
        // until the undo has been pressed, and then answer it with an error.
        DevInjection refusal;
        refusal.method = "PATCH";
        refusal.path = QStringLiteral("/rest/v1/library_items");
        refusal.hold = true;
        refusal.status = 500;
        refusal.body = R"({"code":"XX000","message":"refused","details":null,"hint":null})";
        m_env.backend().inject(refusal);
        m_env.record();
        const auto published = errorAtEachToast();
        vm.trash(listedRecord(*m_vm, item));
        QVERIFY(waitUntil([&] { return m_env.backend().heldCount() > 0; }));
        vm.undoDelete();
        m_env.backend().releaseHeld();
        // The undo has emptied the toast, so the next text to appear is the refusal's.
        QVERIFY(waitUntil([&] { return !vm.toast().isEmpty(); }));
        QCOMPARE(std::optional<QString>(vm.toast()), *published);
        QVERIFY(contains(m_env.store().libraryItems(), item.id));
        // A restore would also be a PATCH on this path, as the next test makes use of. One request
        // therefore proves that the undo sent nothing after the deletion had been refused.
        QCOMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items")).size(), 1); // the deletion alone
    }

    void restoreAndPurgeToastTheirOutcome()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Trashed"));
        QVERIFY(run(m_env.store().deleteFavorite(item)).value->succeeded());
        WorkspaceVM &vm = *m_vm;
        QCOMPARE(vm.trashRecords().size(), 1);
        const WorkspaceRecord trashed = vm.trashRecords().first();
        // This refuses the restore, not the deletion above, which has been answered already. Any
        // toast but the success text will do here.
        m_env.failNext("PATCH", QStringLiteral("/rest/v1/library_items*"), 500, QStringLiteral("no restore"));
        vm.restore(trashed);
        QVERIFY(waitUntil([&] { return !vm.toast().isEmpty(); }));
        QVERIFY(vm.toast() != WorkspaceCopy::t(L::restoredFromTrash, NativeLocalization::currentLanguage()));

        vm.select(trashed);
        vm.permanentlyDelete(trashed);
        // The selection is gone as soon as the call returns, since the record is about to stop
        // existing. The toast, in contrast, waits for the backend.
        QCOMPARE(vm.selectedId(), std::nullopt);
        const QString purged = WorkspaceCopy::t(L::permanentlyDelete, NativeLocalization::currentLanguage());
        QVERIFY(waitUntil([&] { return vm.toast() == purged; }));
    }

    // Each operation that used to toast before the backend answered now toasts the refusal.
    void refusalsAreToastedNotSuccess_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("trash a to-do") << "trash" << QByteArray("PATCH") << "/rest/v1/deferred_items";
        QTest::newRow("purge") << "purge" << QByteArray("POST") << "/rest/v1/rpc/purge_trashed_library_item";
        QTest::newRow("delete a folder") << "folder" << QByteArray("POST") << "/rest/v1/rpc/delete_favorite_folder";
    }
    void refusalsAreToastedNotSuccess()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        NativeAppState &store = m_env.store();
        WorkspaceVM &vm = *m_vm;
        // Connected before any operation runs, so the error text is taken down at the toast
        // itself, whichever operation the row asks for.
        const auto published = errorAtEachToast();
        QString success;
        std::function<bool()> unchanged;
        if (operation == u"trash") {
            const std::optional<QString> none;
            QVERIFY(run(store.createTaskAsync(QStringLiteral("Call back"), QString(), none, TaskPriority::normal, std::nullopt)).value.value_or(false));
            const WorkspaceRecord task = vm.todoRecords().first();
            m_env.failNext(method, path, 500, QStringLiteral("refused"));
            vm.trash(task);
            // Moving to the trash toasts early, and that toast would already satisfy the general
            // wait below. Waiting for the undo record to go makes sure the text compared is the
            // refusal's; success can stay empty for this row.
            QVERIFY(waitUntil([&] { return vm.toastUndoRecord() == std::nullopt; }));
            unchanged = [&] { return vm.todoRecords().size() == 1; };
        } else if (operation == u"purge") {
            const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Purged"));
            QVERIFY(run(store.deleteFavorite(item)).value->succeeded());
            const WorkspaceRecord trashed = vm.trashRecords().first();
            m_env.failNext(method, path, 500, QStringLiteral("refused"));
            vm.permanentlyDelete(trashed);
            success = WorkspaceCopy::t(L::permanentlyDelete, NativeLocalization::currentLanguage());
            unchanged = [&] { return vm.trashRecords().size() == 1; };
        } else {
            QVERIFY(run(store.createFolderAsync(QStringLiteral("Kept"), 30, std::nullopt, std::nullopt)).value.value_or(false));
            const FavoriteFolder folder = store.folders().last();
            m_env.failNext(method, path, 500, QStringLiteral("refused"));
            vm.deleteFolder(folder);
            success = WorkspaceCopy::t(L::deleteFolder, NativeLocalization::currentLanguage());
            // The id is copied into the check because the folder is a local of this branch and is
            // gone by the time the check is called. What is taken by reference lives as long as
            // the function.
            unchanged = [&, id = folder.id] {
                return std::any_of(store.folders().cbegin(), store.folders().cend(),
                                   [&](const FavoriteFolder &f) { return f.id == id; });
            };
        }
        QVERIFY(waitUntil([&] { return !vm.toast().isEmpty(); }));
        QVERIFY(vm.toast() != success);
        QCOMPARE(std::optional<QString>(vm.toast()), *published);
        QVERIFY(unchanged());
    }

    void aFailedMoveToastsItsOwnSentence()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Mover"));
        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Target"), 30, std::nullopt, std::nullopt)).value.value_or(false));
        const QUuid target = m_env.store().folders().last().id;
        m_env.failNext("POST", QStringLiteral("/rest/v1/rpc/move_library_items_to_folder"), 500, QStringLiteral("no move"));
        // The same refused move is first made on the store directly, to learn the sentence it
        // gives. That uses up the failure set above, which is why it is set once more before the
        // view model tries.
        const QString expected = run(m_env.store().moveLibraryItemToFolder(item.id, target)).value->message();
        QVERIFY(!expected.isEmpty());

        // A different text is left in the store's shared error. A toast that read it from there,
        // and not from the move's own result, would show this older sentence.
        testAccess(m_env.store()).setErrorMessage(QStringLiteral("an older failure"));
        WorkspaceVM &vm = *m_vm;
        m_env.failNext("POST", QStringLiteral("/rest/v1/rpc/move_library_items_to_folder"), 500, QStringLiteral("no move"));
        vm.moveToFolder(listedRecord(*m_vm, item), target);
        QVERIFY(waitUntil([&] { return !vm.toast().isEmpty(); }));
        QCOMPARE(vm.toast(), expected);

        // The same move by dragging now succeeds, as no failure is left. The mark on the moving
        // item is cleared by the time the call returns, before the backend's answer brings the
        // toast.
        vm.dropLibraryItem(item.id, target);
        QCOMPARE(vm.movingItemId(), std::nullopt);
        const QString synced = WorkspaceCopy::t(L::sync, NativeLocalization::currentLanguage());
        QVERIFY(waitUntil([&] { return vm.toast() == synced; }));
    }

    void deletingTheActiveFolderClearsTheChoice()
    {
        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Doomed"), 30, std::nullopt, std::nullopt)).value.value_or(false));
        const FavoriteFolder doomed = m_env.store().folders().last();
        WorkspaceVM &vm = *m_vm;
        // The folder is made the active one first. If its id were kept after the deletion, the
        // library would be left filtered by a folder that is no longer there.
        vm.navigate(WorkspaceSection::library, doomed.id);
        vm.deleteFolder(doomed);
        const QString deleted = WorkspaceCopy::t(L::deleteFolder, NativeLocalization::currentLanguage());
        QVERIFY(waitUntil([&] { return vm.toast() == deleted; }));
        QCOMPARE(vm.activeFolderId(), std::nullopt);
    }

    // ---- Creation ----

    void creationSendsWhatTheSheetAsked()
    {
        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Notes"), 30, std::nullopt, std::nullopt)).value.value_or(false));
        WorkspaceVM &vm = *m_vm;
        // The add menu opens on the document sheet. Which inputs a sheet shows depends on its
        // type: a doc takes a title, while an uploaded document has no notes.
        vm.openAddMenu();
        QCOMPARE(vm.composer(), AddItemType::doc);
        QVERIFY(WorkspaceVM::sheetFields(AddItemType::doc).title);
        QVERIFY(!WorkspaceVM::sheetFields(AddItemType::document).notes);

        WorkspaceVM::CreateRequest sticker;
        sticker.title = QStringLiteral("Shopping");
        sticker.notes = QStringLiteral("milk");
        // The sheet is opened as a user would open it, so that its closing can be seen: a
        // successful creation clears the composer and selects the new record.
        vm.setComposer(AddItemType::sticker);
        QVERIFY(run(vm.create(AddItemType::sticker, sticker)).value.value_or(false));
        QCOMPARE(vm.composer(), std::nullopt);
        const auto created = vm.selectedRecord();
        QVERIFY(created && created->library);
        QCOMPARE(created->title(), QStringLiteral("Shopping"));
        // The notes typed in the sheet end up as the body text of the library item.
        QCOMPARE(created->library->bodyText, QStringLiteral("milk"));

        // A refused read-later item keeps the sheet open and says why.
        vm.setComposer(AddItemType::later);
        WorkspaceVM::CreateRequest noURL;
        noURL.title = QStringLiteral("No address");
        QCOMPARE(run(vm.create(AddItemType::later, noURL)).value, false);
        QCOMPARE(vm.composer(), AddItemType::later);
        QCOMPARE(std::optional<QString>(vm.toast()), m_env.store().errorMessage());
    }

    void uploadsAreSizeCheckedBeforeReading()
    {
        // With a folder in place, the false answer below is not about having nowhere to file the
        // upload.
        QVERIFY(run(m_env.store().createFolderAsync(QStringLiteral("Files"), 30, std::nullopt, std::nullopt)).value.value_or(false));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Setting the size makes the file 26 MiB long without writing its contents. That is just
        // over the limit, which the toast names as 25.
        QVERIFY(file.resize(26 * 1024 * 1024));
        file.close();
        m_env.record();
        WorkspaceVM::CreateRequest request;
        request.filePath = path;
        QCOMPARE(run(m_vm->create(AddItemType::document, request)).value, false);
        QVERIFY(m_vm->toast().contains(QStringLiteral("25")));
        // No storage request may have gone out: the size is judged from the file alone, before
        // anything is uploaded.
        QCOMPARE(m_env.requests("POST", QStringLiteral("/storage")).size(), 0);
    }

    // ---- Chat wiring ----

    void chatContextFollowsThePanel()
    {
        WorkspaceVM &vm = *m_vm;
        vm.openChat(QStringLiteral("  ask \n"));
        // The same text is handed over twice on purpose. The seed does not change the second time,
        // so the token, now 2, is what shows that the chat was asked again.
        vm.openChat(QStringLiteral("  ask \n"));
        QCOMPARE(vm.chatSeed(), QStringLiteral("ask"));
        QCOMPARE(vm.chatSeedToken(), 2);

        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Shown"));
        vm.select(listedRecord(*m_vm, item));
        QCOMPARE(vm.panelItemID(), item.id);
        // The chat room gets the id in upper case and without braces, unlike what QUuid gives by
        // default, so a comparison with a plain toString would fail.
        QCOMPARE(vm.chatRoom().panelContext(), item.id.toString(QUuid::WithoutBraces).toUpper());
        // The chat may refer only to a library item that is on view. A collapsed window shows
        // none, and a task is selected but is not a library item, so both leave the panel item
        // empty.
        vm.setRightWindowCollapsed(true);
        QCOMPARE(vm.panelItemID(), std::nullopt);
        vm.setRightWindowCollapsed(false);
        vm.select(WorkspaceRecord::ofDeferred(deferredItem(1, DeferredItemType::task)));
        QCOMPARE(vm.panelItemID(), std::nullopt);

        vm.chatRoom().onTableUpdated(QStringLiteral("not a uuid"));
        QVERIFY(vm.tableReloadTokens().isEmpty());
        // Two updates of the same table count up to 2, so each one is seen as a new reason to
        // reload. A text that is no uuid leaves no entry behind.
        vm.chatRoom().onTableUpdated(uuid(8).toString());
        vm.chatRoom().onTableUpdated(uuid(8).toString());
        QCOMPARE(vm.tableReloadTokens().value(uuid(8)), 2);
    }

    void chatNamedItemsLoadWhenMissing()
    {
        const NativeLibraryItem item = savedLink(m_env.store(), QStringLiteral("Elsewhere"));
        auto access = testAccess(m_env.store());
        // The row still exists in the backend and only the local list is emptied, so opening it
        // has to fetch it. Once fetched, it is also back in the store's list.
        access.setLibraryItems({});
        WorkspaceVM &vm = *m_vm;
        vm.setRightWindowCollapsed(true);
        vm.openChatLibraryItem(item.id);
        QVERIFY(waitUntil([&] { return vm.selectedId() == item.id; }));
        QVERIFY(!vm.rightWindowCollapsed());
        QCOMPARE(m_env.store().libraryItems().first().id, item.id);

        // Here the backend has no row to give, and the request ends in an error toast and not in
        // an empty tab.
        vm.openChatLibraryItem(uuid(12345)); // no such row
        const QString dataError = WorkspaceCopy::t(L::dataError, NativeLocalization::currentLanguage());
        QVERIFY(waitUntil([&] { return vm.toast() == dataError; }));
    }

    // ---- The store's one-row reload ----

    void oneRowIsReloadedInPlace()
    {
        const NativeLibraryItem first = savedLink(m_env.store(), QStringLiteral("First"));
        const NativeLibraryItem second = savedLink(m_env.store(), QStringLiteral("Second"));
        // The stale title is put into a copy of the list and handed to the store, while the
        // backend keeps the true one. With a second item beside it, a row that came back at
        // another place or was added twice would be noticed.
        QList<NativeLibraryItem> stale = m_env.store().libraryItems();
        const qsizetype index = stale.indexOf(first);
        stale[index].title = QStringLiteral("stale");
        testAccess(m_env.store()).setLibraryItems(stale);
        QVERIFY(run(m_env.store().reloadLibraryRow(first.id)).value.value_or(false));
        QCOMPARE(m_env.store().libraryItems().at(index).title, QStringLiteral("First"));
        QCOMPARE(m_env.store().libraryItems().size(), stale.size());
        Q_UNUSED(second);
    }

private:
    // The store's error text as it stood when each toast appeared (a reload after a
    // refused deletion may clear it later).
    std::shared_ptr<std::optional<QString>> errorAtEachToast()
    {
        // The value is shared between the test and the connection, which lasts as long as the view
        // model. Each toast signal overwrites it, so after a wait it holds the error that stood at
        // the latest one; the listener must be connected before the command under test.
        auto seen = std::make_shared<std::optional<QString>>();
        connect(m_vm.get(), &WorkspaceVM::toastChanged, this, [this, seen] { *seen = m_env.store().errorMessage(); });
        return seen;
    }
    static bool contains(const QList<NativeLibraryItem> &items, const QUuid &id)
    {
        return std::any_of(items.cbegin(), items.cend(), [&](const NativeLibraryItem &i) { return i.id == id; });
    }
    // Counts requests to the ranked search route only. A search answered by the basic route leaves
    // it unchanged.
    int searchRequests() const
    {
        return int(m_env.requests("POST", QStringLiteral("/functions/v1/search-library-items")).size());
    }
    // Moves the manual clock on while the search waits, letting the backend answer in between.
    void settle(ManualClock &clock)
    {
        // At most 80 steps of 100 ms, or 8 s of manual time, well past the 4250 ms after which a
        // search gives up, so the loop ends even without an answer. The store is asked as well,
        // because a request can still be open when the view model has already stopped waiting for
        // it.
        for (int i = 0; i < 80 && (m_vm->searchState() == SearchState::loading || m_env.store().isLibrarySearchLoading()); ++i) {
            clock.advance(100ms);
            // The backend answers in real time; the clock moves only between its answers.
            QDeadlineTimer answer(300);
            // Only events are handled here, for up to 300 ms of real time, and the clock stands
            // still. Moving it on meanwhile could use up the forty polls before an answer had the
            // time to arrive.
            while (m_env.store().isLibrarySearchLoading() && !answer.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
    }

    // Declared before the view model so that it is destroyed after it: the view model works on
    // this object's store.
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

// Runs on a core application without windows, so the tests need no display. The moc file is
// included below because the class with its slots is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestWorkspaceVM)
#include "tst_workspace_vm.moc"
