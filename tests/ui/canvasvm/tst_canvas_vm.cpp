// The canvas view model against the local backend, with time on a manual clock: when saves go
// out and with which revision, what a conflict blocks, what survives closing and reopening, when
// connections sync; and the editing commands, the clipboard, selection styling and the palette.

#include "CanvasEditor/CanvasEditorVM.h"
#include "Store/UnsavedWork.h"
#include "CanvasEditor/CanvasPalette.h"
#include "CanvasEditor/CanvasSaveRegistry.h"
#include "Canvas/YUpdateCodec.h"
#include "LocalBackendStore.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Workspace/WorkspaceRules.h"

#include <QStandardPaths>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Ten units a character, whatever the font: note and paste heights are exact arithmetic.
class FixedMeasurer : public CanvasTextMeasurer {
public:
    double width(const QString &text, double, Weight) const override { return 10.0 * TextUtil::graphemeCount(text); }
};

// Stands in for the system clipboard. A test assigns stored directly to play another application,
// which leaves writes alone; writes goes up when the view model itself calls setText.
class MemoryPasteboard : public CanvasPasteboard {
public:
    QString text() const override { return stored; }
    void setText(const QString &text) override
    {
        stored = text;
        ++writes;
    }
    QString stored;
    int writes = 0;
};

// The path every save goes to. The tests count, hold or fail POSTs to it to steer the save state.
const QString kSaveRPC = QStringLiteral("/rest/v1/rpc/save_canvas_snapshot");
// A connection sync reads this path with GET before it adds to it with POST, so the number of GETs
// tells how many syncs have started.
const QString kConnections = QStringLiteral("/rest/v1/canvas_connections");

// A set, so comparisons do not depend on the order of the items in the model.
QSet<QString> idsOf(const CanvasRenderModel &model)
{
    QSet<QString> ids;
    for (const CanvasItem &item : model.items) ids.insert(item.id());
    return ids;
}

// Null both when no item has the id and when the item is of another kind. The result refers to an
// item of the current model, so read it before the next edit.
template <class T> const T *itemAs(const CanvasEditorVM &vm, const QString &id)
{
    for (const CanvasItem &item : vm.model().items)
        if (item.id() == id) return item.as<T>();
    return nullptr;
}

// Lets replies arrive without moving the manual clock.
void settle(int ms = 150)
{
    // This waits in real time and uses up the whole of ms even when nothing arrives. That makes it
    // fit for showing that a request is not sent; where a result is expected, waitUntil ends
    // sooner.
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// function and each of its data rows; a slot ending in _data supplies the rows for its namesake.
// The backend lives for the whole run, while the clock and the canvas are new each time.
class TestCanvasVM : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // If the backend does not start, the failed check here makes Qt Test skip all the test
        // functions instead of letting each fail on its own.
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void init()
    {
        // The manual clock is installed before anything in the test can set a timer, so the pauses
        // measured below run on it and stand still until a test moves them.
        m_clock = std::make_unique<ManualClock>();
        Clock::setShared(m_clock.get());
        m_env.signIn();
        // A new canvas each time starts without items and at revision 0, which the revision checks
        // count from.
        m_canvas = (**run(m_env.store().createCanvas(std::nullopt)).value).id;
    }
    // The shared clock is a plain pointer to m_clock's object. Clearing it here means that the
    // next init(), which destroys the old clock as it assigns the new one, leaves no pointer to a
    // dead object behind.
    void cleanup() { Clock::setShared(nullptr); }
    void cleanupTestCase() { m_env.stop(); }

    // Saving
    void editsWithinTheDebounceMakeOneSave();
    void editDuringASaveIsSentRightAfterIt();
    void conflictKeepsEditingLocallyAndWritesNothing();
    void failedSaveIsResentWithTheSameRevision();
    void syncFollowsOnlyACleanSave();
    void syncsNeverOverlap();
    void closedEditorStillSavesAndReopeningWaitsForIt();
    void loadKeepsAPendingEdit();
    void agentEditReloadsOnlyWithNothingPending_data();
    void agentEditReloadsOnlyWithNothingPending();
    void undecodableStoredSnapshotFailsTheLoad();
    void titleRename_data();
    void titleRename();
    void leavingWaitsForTheConnectionSync_data();
    void leavingWaitsForTheConnectionSync();
    void recoveryIsOfferedBack_data();
    void recoveryIsOfferedBack();
    void recoveryDoesNotOverwriteACanvasChangedSince();

    // Editing
    void undoKeepsSixtySteps();
    void undoAndRedoRoundTrip();
    void undoHistoryGivesBackWhatWholeSnapshotsGave_data();
    void undoHistoryGivesBackWhatWholeSnapshotsGave();
    void nudgesWithoutAPauseAreOneStep();
    void nudgeCarriesFrameContents();
    void deleteTakesAttachedConnectors();
    void erasedItemsLeaveTheSelection();
    void undecodableUndoSnapshotKeepsTheDocument();
    void liveDragWritesOnceAtRelease();
    void textCommitKeepsUnchangedParagraphsAndDeletesEmptied();
    void textPasteMakesANoteGrid();
    void copyAndPasteOffsetsAndPasteboard();
    void selectionColourAndTextStyle();
    void stickerBecomesAColouredNote();
    void cardDataFromTheLibrary();
    void heights_data();
    void heights();

    // Palette
    void paletteResolve_data();
    void paletteResolve();
    void paletteIndexAndHue_data();
    void paletteIndexAndHue();

private:
    // Returns after the load has ended, whether it succeeded or not; a test for which that matters
    // looks at loadState(). Each call makes an independent editor on the same canvas and store, so
    // opening again shows what is really stored.
    std::unique_ptr<CanvasEditorVM> open()
    {
        auto vm = std::make_unique<CanvasEditorVM>(m_canvas, m_env.store(), nullptr, std::make_shared<FixedMeasurer>());
        vm->setPasteboard(m_pasteboard);
        run(vm->load());
        return vm;
    }
    // Counts the requests since the last m_env.record(), including those the backend was told to
    // hold or to fail. A refused save therefore counts as one.
    int saves() const { return int(m_env.requests("POST", kSaveRPC).size()); }
    // The revision each save claimed to build on, in the order sent. A save that succeeds raises
    // the stored revision by one, so a correct run of saves reads 0, 1, 2.
    QList<qint64> sentRevisions() const
    {
        QList<qint64> out;
        for (const DevHttpRequest &r : m_env.requests("POST", kSaveRPC))
            out.append(LocalBackendStore::bodyObject(r).value("p_expected_revision").toInteger());
        return out;
    }
    // Moves the clock and lets the requests it starts finish.
    void advance(std::chrono::milliseconds by)
    {
        // The clock moves first, so that timers falling due send their requests, and settle() then
        // gives the replies real time to come in. Tests that wait for one particular state move
        // m_clock alone and use waitUntil.
        m_clock->advance(by);
        settle();
    }
    QString addNote(CanvasEditorVM &vm, CanvasPoint at = {0, 0})
    {
        // 220 by 140 is also the smallest size a pasted note gets, so a note with little text
        // keeps this rect.
        return *vm.createStickyNote({at.x, at.y, 220, 140});
    }

    // Mutable so that the const helpers saves() and sentRevisions() can work with it.
    mutable LocalBackendStore m_env;
    std::unique_ptr<ManualClock> m_clock;
    // Made once with the test object and not renewed in init(), so text and write count carry over
    // from test to test. Compare writes with an earlier reading, not with zero.
    std::shared_ptr<MemoryPasteboard> m_pasteboard = std::make_shared<MemoryPasteboard>();
    QUuid m_canvas;
};

// ---- Saving ----

void TestCanvasVM::editsWithinTheDebounceMakeOneSave()
{
    auto vm = open();
    QCOMPARE(vm->loadState(), CanvasEditorVM::LoadState::ready);
    m_env.record();
    addNote(*vm);
    advance(500ms);
    addNote(*vm, {300, 0});
    advance(500ms);
    addNote(*vm, {600, 0});
    // The edits came at 0, 500 and 1000 ms and each restarted the 800 ms pause, so the save is due
    // at 1800 and the clock now stands at 1799. A pause counted from the first edit would have
    // sent a save at 800.
    advance(799ms);
    QCOMPARE(saves(), 0);
    // The state is already saving while the edit merely waits for its pause; no request has gone
    // out yet.
    QCOMPARE(vm->saveState(), CanvasEditorVM::SaveState::saving);
    m_clock->advance(1ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    // Five more seconds show that the three edits leave no second save behind.
    advance(5000ms);
    QCOMPARE(saves(), 1);
    QCOMPARE(vm->snapshotRevision(), qint64(1));
}

void TestCanvasVM::editDuringASaveIsSentRightAfterIt()
{
    auto vm = open();
    m_env.record();
    // The backend keeps the reply to the next save back until releaseHeld(), which leaves that
    // save under way for as long as the test needs.
    m_env.holdNext("POST", kSaveRPC);
    addNote(*vm);
    m_clock->advance(800ms);
    // A held request has reached the backend, so the note added next falls between the sending of
    // the save and its reply.
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    addNote(*vm, {300, 0});
    m_env.backend().releaseHeld();
    // No clock movement: the second save follows the first reply at once.
    QVERIFY(waitUntil([&] { return saves() == 2 && vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    // The second save builds on revision 1, which the view model learns from the first reply. Sent
    // any earlier it could only have claimed 0 again and would have met a conflict of its own
    // making.
    QCOMPARE(sentRevisions(), (QList<qint64>{0, 1}));
    QCOMPARE(vm->snapshotRevision(), qint64(2));
}

void TestCanvasVM::conflictKeepsEditingLocallyAndWritesNothing()
{
    auto vm = open();
    const QString note = addNote(*vm);
    vm->select(note);
    m_env.record();
    // The 409 is answered in place of the save, so nothing is stored and the canvas in the backend
    // stays empty.
    m_env.failNext("POST", kSaveRPC, 409, QStringLiteral("canvas revision conflict"));
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::conflict; }));
    QVERIFY(vm->isConflicted());
    QVERIFY(vm->hasUnsentChanges());
    UnsavedWork &unsaved = UnsavedWork::of(m_env.store());
    // The store's register of unsaved work has to know of the conflicted canvas too, as it is what
    // leaving goes by.
    QVERIFY(unsaved.isDirty(UnsavedWork::canvas, vm->canvasID()));

    // Editing goes on here; nothing of it is written.
    QVERIFY(vm->createStickyNote({500, 500, 220, 140}));
    vm->applyText(note, QStringLiteral("kept locally"));
    QCOMPARE(vm->model().items.size(), 2);
    // First the debounce is given ample time, then flush() asks for the save outright, and then
    // time passes again. None of the three may send anything while the conflict stands.
    advance(5000ms);
    vm->flush();
    advance(5000ms);
    // The one save is the refused one from before the local edits.
    QCOMPARE(saves(), 1);
    QCOMPARE(vm->saveState(), CanvasEditorVM::SaveState::conflict);
    QVERIFY(unsaved.isDirty(UnsavedWork::canvas, vm->canvasID()));

    // The way out: the stored canvas, local changes dropped, nothing waits any more.
    run(vm->reloadDiscardingLocalChanges());
    QCOMPARE(vm->saveState(), CanvasEditorVM::SaveState::idle);
    QCOMPARE(vm->loadState(), CanvasEditorVM::LoadState::ready);
    QVERIFY(!vm->isConflicted());
    // Empty, because the note was never stored: the only save that carried it was refused.
    QVERIFY(vm->model().items.isEmpty());
    QVERIFY(!unsaved.isDirty(UnsavedWork::canvas, vm->canvasID()));
}

void TestCanvasVM::failedSaveIsResentWithTheSameRevision()
{
    auto vm = open();
    addNote(*vm);
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    m_env.record();
    // A server error, unlike the 409, is not a conflict: the state becomes error and the next edit
    // may send again.
    m_env.failNext("POST", kSaveRPC, 500);
    addNote(*vm, {300, 0});
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::error; }));
    QVERIFY(vm->hasUnsentChanges());
    advance(10000ms);
    QCOMPARE(saves(), 1); // no timed retry
    // The next edit is what brings the unsent one along, since a save carries the whole document.
    addNote(*vm, {600, 0});
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    // Both attempts claim revision 1, left by the save before record(). The failed one must not
    // raise the number, or the resend would claim a revision the backend does not have.
    QCOMPARE(sentRevisions(), (QList<qint64>{1, 1}));
}

void TestCanvasVM::syncFollowsOnlyACleanSave()
{
    // A second canvas, there to give the card a library item to point at and so the sync a
    // connection to store.
    const QUuid a = (**run(m_env.store().createCanvas(std::nullopt)).value).id;
    auto vm = open();
    m_env.record();
    vm->insertItemCard(a.toString(QUuid::WithoutBraces), {0, 0});
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    // An edit within the sync delay puts the sync off until the next clean save.
    advance(300ms);
    vm->nudge(0, 0);
    vm->select(vm->model().items.first().id());
    vm->nudge(1, 0);
    // Counted from the clean save this is 300 + 600 = 900 ms, past the 600 ms after which its sync
    // would have run; counted from the edit it is 600, still short of the 800 for the next save.
    advance(600ms);
    QCOMPARE(m_env.requests("GET", kConnections).size(), 0);
    // Completes the 800 ms since the edit, so the second save goes out and its reply starts the
    // sync pause afresh.
    advance(200ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    // One short of the 600 ms pause; the next millisecond starts the sync.
    advance(599ms);
    QCOMPARE(m_env.requests("GET", kConnections).size(), 0);
    m_clock->advance(1ms);
    QVERIFY(waitUntil([&] { return m_env.requests("POST", kConnections).size() == 1; }));
    // A single read for two clean saves: the first sync was replaced, not merely delayed.
    QCOMPARE(m_env.requests("GET", kConnections).size(), 1);
}

void TestCanvasVM::syncsNeverOverlap()
{
    const QString a = (**run(m_env.store().createCanvas(std::nullopt)).value).id.toString(QUuid::WithoutBraces);
    const QString b = (**run(m_env.store().createCanvas(std::nullopt)).value).id.toString(QUuid::WithoutBraces);
    auto vm = open();
    vm->insertItemCard(a, {0, 0});
    // Inserting a card selects it, which is how the test gets its id.
    const QString cardA = *vm->selectedID();
    vm->insertItemCard(b, {400, 0});
    const QString cardB = *vm->selectedID();
    // A connector between two cards is what the sync stores as a connection of kind manual.
    vm->addConnector(CanvasEndpoint::attached(cardA), CanvasEndpoint::attached(cardB));
    m_env.record();
    // Holding the read stops the first sync before it has written anything, the moment at which a
    // second one could do harm.
    m_env.holdNext("GET", kConnections + u'*');
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    m_clock->advance(600ms);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // A paste asks for a sync of its own while the first one waits for its reply.
    vm->select(cardA);
    vm->copySelection();
    vm->pasteClipboard();
    // Enough for the pasted card's sync pause but short of the 800 ms of its save, so the second
    // sync is due while the first still waits.
    advance(600ms);
    QVERIFY(CanvasSaveRegistry::of(m_env.store()).isSyncRunning(m_canvas));
    QCOMPARE(m_env.requests("GET", kConnections).size(), 1);
    m_env.backend().releaseHeld();
    // The canvas counts as syncing until the queued run is through as well, which is why the two
    // reads can be compared straight afterwards.
    QVERIFY(waitUntil([&] { return !CanvasSaveRegistry::of(m_env.store()).isSyncRunning(m_canvas); }));
    // The queued sync ran once, after the first, and found the edge already there.
    QCOMPARE(m_env.requests("GET", kConnections).size(), 2);
    const auto connections = run(m_env.store().loadCanvasConnections());
    int manual = 0;
    for (const CanvasConnection &c : *connections.value) manual += c.kind == u"manual" ? 1 : 0;
    // Two syncs at once would both have read the list without the edge and both have added it,
    // giving two. Run one after the other, the second finds it.
    QCOMPARE(manual, 1);
}

void TestCanvasVM::closedEditorStillSavesAndReopeningWaitsForIt()
{
    auto vm = open();
    const QString note = addNote(*vm);
    m_env.record();
    m_env.holdNext("POST", kSaveRPC);
    vm.reset(); // closed within the debounce
    // The clock has not moved since the edit, so closing sends the save at once instead of waiting
    // out the debounce, and the save goes on although its editor is gone.
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));

    // Built by hand because open() runs load() to its end, and this load cannot end while the save
    // is held.
    auto reopened = std::make_unique<CanvasEditorVM>(m_canvas, m_env.store(), nullptr, std::make_shared<FixedMeasurer>());
    bool loaded = false;
    // The coroutine gets its pointers as parameters, which are copied into its frame; captures
    // would stay in the lambda object and not outlive it.
    auto loading = [](CanvasEditorVM *vm, bool *done) -> QCoro::Task<void> {
        co_await vm->load();
        *done = true;
    };
    // A QCoro task starts at once and goes on when its handle is dropped. Both reopened and loaded
    // have to live until the wait below has seen it finish.
    loading(reopened.get(), &loaded);
    settle();
    QVERIFY(!loaded);
    // The load has not even asked for the canvas: a read made now would bring the state from
    // before the held save.
    QCOMPARE(m_env.requests("GET", QStringLiteral("/rest/v1/board_canvases")).size(), 0);
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return loaded; }));
    QCOMPARE(reopened->loadState(), CanvasEditorVM::LoadState::ready);
    QCOMPARE(idsOf(reopened->model()), QSet<QString>{note});
    // The revision the held save made. Had the load read too early it would hold 0, and the edit
    // below would end in a conflict.
    QCOMPARE(reopened->snapshotRevision(), qint64(1));
    addNote(*reopened, {300, 0});
    m_clock->advance(800ms);
    // Waits for any state but saving, so a conflict shows in the comparison that follows and not
    // as a timeout.
    QVERIFY(waitUntil([&] { return reopened->saveState() != CanvasEditorVM::SaveState::saving; }));
    QCOMPARE(reopened->saveState(), CanvasEditorVM::SaveState::saved);
}

void TestCanvasVM::loadKeepsAPendingEdit()
{
    auto vm = open();
    const QString note = addNote(*vm);
    // The backend still has the empty canvas here. Taking it over would drop the note, and the
    // debounce already running would then save that loss.
    run(vm->load()); // the screen shown again
    QCOMPARE(idsOf(vm->model()), QSet<QString>{note});
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    // The editor is closed first, so that the last check reads the stored canvas through a new
    // one.
    vm.reset();
    QCOMPARE(idsOf(open()->model()), QSet<QString>{note});
}

void TestCanvasVM::agentEditReloadsOnlyWithNothingPending_data()
{
    QTest::addColumn<QString>("pending");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("nothing pending") << "" << true;
    QTest::newRow("unsent edit") << "edit" << false;
    // The backend holds this row's save, so the reload is asked for between request and reply.
    QTest::newRow("save running") << "saving" << false;
    QTest::newRow("in-place edit") << "editing" << false;
}

void TestCanvasVM::agentEditReloadsOnlyWithNothingPending()
{
    QFETCH(QString, pending);
    QFETCH(bool, reloads);
    auto vm = open();
    addNote(*vm);
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    if (pending == u"edit") {
        // The clock is left alone after this, so the edit stays in its debounce when the reload is
        // asked for.
        addNote(*vm, {300, 0});
    } else if (pending == u"saving") {
        m_env.holdNext("POST", kSaveRPC);
        addNote(*vm, {300, 0});
        m_clock->advance(800ms);
        QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    } else if (pending == u"editing") {
        // Text being typed in place is not in the document until it is committed, so a reload
        // would take the item from under the user without any save being due.
        vm->setEditingID(vm->model().items.first().id());
    }
    // With this every row has something to undo, and an empty stack below can only come from the
    // reload.
    vm->pushUndoSnapshot();
    run(vm->refreshAfterAgentEdit());
    if (reloads) {
        // A reload replaces the document, so the old undo steps go with it: they belong to content
        // from before the agent's edit.
        QCOMPARE(vm->saveState(), CanvasEditorVM::SaveState::idle);
        QVERIFY(vm->undoStack().isEmpty());
    } else {
        // With work pending the document and its history are kept, and the user is left to decide
        // through the conflict.
        QCOMPARE(vm->saveState(), CanvasEditorVM::SaveState::conflict);
        QVERIFY(!vm->undoStack().isEmpty());
    }
    // Only the row with a running save holds a request; for the others this does nothing. The
    // reply is let in while the editor still exists, and nothing held is left for the next test.
    m_env.backend().releaseHeld();
    settle();
}

void TestCanvasVM::undecodableStoredSnapshotFailsTheLoad()
{
    // Stored straight through the store, bypassing the editor, which would not produce such text.
    // The 0 is the revision of a canvas never saved before.
    QVERIFY(run(m_env.store().saveCanvasSnapshot(m_canvas, QStringLiteral("AQID*"), QString(), 0)).ok());
    m_env.record();
    auto vm = open();
    QCOMPARE(vm->loadState(), CanvasEditorVM::LoadState::failed);
    QVERIFY(!vm->doc());
    // With no document loaded a save must not go out even when asked for: it could only replace
    // the stored snapshot, which may still be of use, with nothing.
    vm->scheduleSave();
    advance(2000ms);
    QCOMPARE(saves(), 0);
}

void TestCanvasVM::titleRename_data()
{
    QTest::addColumn<QStringList>("typed"); // one text per keystroke batch, 100 ms apart
    QTest::addColumn<int>("renames");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<CanvasEditorVM::SaveState>("state");

    // The test puts the canvas's real title in place of the word Untitled, so the row does not
    // depend on how new canvases are named. The stored column is not read in rows that expect no
    // rename.
    QTest::newRow("typed, then back to the stored title") << QStringList{"Untitled x", "Untitled"} << 0 << ""
                                                          << CanvasEditorVM::SaveState::idle;
    QTest::newRow("only spaces") << QStringList{"   "} << 0 << "" << CanvasEditorVM::SaveState::idle;
    QTest::newRow("trimmed") << QStringList{"  Plans  "} << 1 << "Plans" << CanvasEditorVM::SaveState::saved;
    // The texts arrive at 0, 100 and 200 ms, each within the pause of the one before, so only the
    // last is sent, at 1000.
    QTest::newRow("debounced to the last") << QStringList{"P", "Pl", "Plan"} << 1 << "Plan"
                                           << CanvasEditorVM::SaveState::saved;
}

void TestCanvasVM::titleRename()
{
    QFETCH(QStringList, typed);
    QFETCH(int, renames);
    QFETCH(QString, stored);
    QFETCH(CanvasEditorVM::SaveState, state);
    auto vm = open();
    const QString original = vm->canvasTitle();
    m_env.record();
    for (const QString &text : typed) {
        vm->titleChanged(text == u"Untitled" ? original : text);
        advance(100ms);
    }
    m_clock->advance(800ms);
    // Also true straight away for the rows in which nothing is sent, as those end in idle.
    QVERIFY(waitUntil([&] { return vm->titleSaveState() != CanvasEditorVM::SaveState::saving; }));
    QCOMPARE(vm->titleSaveState(), state);
    const auto patches = m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items"));
    QCOMPARE(int(patches.size()), renames);
    // The guard matters because last() must not be called on an empty list.
    if (renames) QCOMPARE(LocalBackendStore::bodyObject(patches.last()).value("title").toString(), stored);
}

// Leaving flushes and waits: the connections a save is followed by are sent at once
// (the clock never reaches their pause) and waited for, also when the editor is gone.
void TestCanvasVM::leavingWaitsForTheConnectionSync_data()
{
    QTest::addColumn<bool>("savedFirst");  // the save landed before leaving; its sync waits for the pause
    QTest::addColumn<bool>("closedFirst"); // the editor closed before leaving
    QTest::newRow("edit waiting") << false << false;
    QTest::newRow("sync waiting") << true << false;
    QTest::newRow("edit waiting, editor closed") << false << true;
    QTest::newRow("sync waiting, editor closed") << true << true;
}

void TestCanvasVM::leavingWaitsForTheConnectionSync()
{
    QFETCH(bool, savedFirst);
    QFETCH(bool, closedFirst);
    const QString a = (**run(m_env.store().createCanvas(std::nullopt)).value).id.toString(QUuid::WithoutBraces);
    const QString b = (**run(m_env.store().createCanvas(std::nullopt)).value).id.toString(QUuid::WithoutBraces);
    UnsavedWork &unsaved = UnsavedWork::of(m_env.store());
    auto vm = open();
    vm->insertItemCard(a, {0, 0});
    const QString cardA = *vm->selectedID();
    vm->insertItemCard(b, {400, 0});
    const QString cardB = *vm->selectedID();
    vm->addConnector(CanvasEndpoint::attached(cardA), CanvasEndpoint::attached(cardB));
    m_env.record();
    if (savedFirst) {
        m_clock->advance(800ms);
        QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
        // Once the save has landed, the sync still to come counts as unsaved work of its own kind.
        // Leaving would otherwise see nothing to wait for and the connection would be lost.
        QVERIFY(unsaved.isDirty(UnsavedWork::connections, m_canvas));
        QCOMPARE(m_env.requests("GET", kConnections).size(), 0);
    }
    // From here on the work is held by what belongs to the store, and leaving has to find it
    // there.
    if (closedFirst) vm.reset();
    // The clock stands still: nothing waits out a pause, and the bound never rings.
    const auto left = run(unsaved.flushAndWait());
    // Two things are checked: that the wait returned an answer, and that the answer is yes.
    QVERIFY(left.value && *left.value);
    // One save in every row, whether it landed before leaving or was sent by it.
    QCOMPARE(saves(), 1);
    QVERIFY(!CanvasSaveRegistry::of(m_env.store()).isSyncRunning(m_canvas));
    QCOMPARE(unsaved.count(), 0);
    // The drawn connection is stored by the time leaving may go on.
    const auto connections = run(m_env.store().loadCanvasConnections());
    int manual = 0;
    for (const CanvasConnection &c : *connections.value) manual += c.kind == u"manual" ? 1 : 0;
    QCOMPARE(manual, 1);
}

// What a forced end kept of a canvas (its content and a rename) comes back once it
// has loaded for the same account: restoring saves both at once, discarding saves
// nothing; either way the copies are gone and the next opening offers nothing.
void TestCanvasVM::recoveryIsOfferedBack_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("restored") << true;
    QTest::newRow("discarded") << false;
}

void TestCanvasVM::recoveryIsOfferedBack()
{
    QFETCH(bool, restore);
    // Sends the locations QStandardPaths hands out to test directories, so that the copies written
    // below stay out of the user's own data. The setting lasts for the rest of the process.
    QStandardPaths::setTestModeEnabled(true);
    // Copies are filed under the account as well as the canvas, so writing and reading must use
    // the same id.
    const QUuid user = *m_env.store().profileUserID();
    // The copy: an editor's note, taken from the registry as the forced end would write it.
    QJsonObject kept;
    QString note;
    {
        auto vm = open();
        note = addNote(*vm);
        // The content is produced when asked for, by the editor that registered it, so it is taken
        // while that editor is still open.
        for (const UnsavedWork::Item &item : UnsavedWork::of(m_env.store()).items())
            if (item.kind == UnsavedWork::canvas && item.id == m_canvas) kept = item.content();
        // Drops the note before the editor closes. Closing would otherwise save it, and the canvas
        // would no longer be empty when it is opened again.
        run(vm->reloadDiscardingLocalChanges());
    }
    QVERIFY(!kept.isEmpty());
    // A register separate from the store's own, used only to write the copies; nothing in it is
    // ever sent.
    UnsavedWork written;
    written.markDirty(UnsavedWork::canvas, m_canvas, QString(), [kept] { return kept; });
    written.markDirty(UnsavedWork::title, m_canvas, QString(),
                      [] { return QJsonObject{{QStringLiteral("title"), QStringLiteral("Kept plans")}}; });
    // One copy for the canvas and one for the title.
    QCOMPARE(written.writeRecovery(user), 2);

    auto vm = open();
    // The load shows the stored, empty canvas: a copy is offered and not applied unasked.
    QVERIFY(vm->model().items.isEmpty());
    QVERIFY(vm->hasRecovery());
    m_env.record();
    QSignalSpy changed(vm.get(), &CanvasEditorVM::recoveryChanged);
    if (restore)
        vm->restoreRecovery();
    else
        vm->discardRecovery();
    // One signal for both copies, and already given when the call returns.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!vm->hasRecovery());
    // Both copies are gone before a reply could have come in, as no events have run since the
    // call.
    QVERIFY(!UnsavedWork::readRecovery(user, UnsavedWork::canvas, m_canvas));
    QVERIFY(!UnsavedWork::readRecovery(user, UnsavedWork::title, m_canvas));
    // Gives a request sent by mistake after discarding the time to reach the backend, so the zero
    // counts below mean something.
    settle();
    if (restore) {
        // Sent at once, without waiting for the pause.
        QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved
                                       && vm->titleSaveState() == CanvasEditorVM::SaveState::saved; }));
        QCOMPARE(idsOf(vm->model()), QSet<QString>{note});
        QCOMPARE(vm->canvasTitle(), QStringLiteral("Kept plans"));
        // Restoring is a step like an edit, so the user can go back to the canvas as it was
        // stored.
        QVERIFY(vm->canUndo());
    } else {
        QCOMPARE(saves(), 0);
        QVERIFY(m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items")).isEmpty());
        QVERIFY(vm->model().items.isEmpty());
    }
    vm.reset();
    settle();
    auto reopened = open();
    QVERIFY(!reopened->hasRecovery());
    QCOMPARE(idsOf(reopened->model()), restore ? QSet<QString>{note} : QSet<QString>{});
}

// A kept copy made on a revision that was stored over from elsewhere meanwhile is restored on
// screen, but saving it is a conflict: the other machine's change stays stored.
void TestCanvasVM::recoveryDoesNotOverwriteACanvasChangedSince()
{
    QStandardPaths::setTestModeEnabled(true);
    const QUuid user = *m_env.store().profileUserID();
    QJsonObject kept;
    QString note;
    {
        auto vm = open();
        note = addNote(*vm);
        for (const UnsavedWork::Item &item : UnsavedWork::of(m_env.store()).items())
            if (item.kind == UnsavedWork::canvas && item.id == m_canvas) kept = item.content();
        run(vm->reloadDiscardingLocalChanges());
    }
    UnsavedWork written;
    written.markDirty(UnsavedWork::canvas, m_canvas, QString(), [kept] { return kept; });
    QCOMPARE(written.writeRecovery(user), 1);
    QString elsewhere;
    {
        auto other = open();
        // This save takes the stored canvas from revision 0 to 1, while the copy was made on 0.
        elsewhere = addNote(*other, {400, 0});
        m_clock->advance(800ms);
        QVERIFY(waitUntil([&] { return other->saveState() == CanvasEditorVM::SaveState::saved; }));
    }

    auto vm = open();
    QVERIFY(vm->hasRecovery());
    // The editor has just loaded revision 1, yet the save must go by the copy's 0. Claiming 1
    // would be accepted and would overwrite the note added elsewhere.
    vm->restoreRecovery();
    QVERIFY(waitUntil([&] { return vm->isConflicted(); }));
    QCOMPARE(idsOf(vm->model()), QSet<QString>{note});
    // The restored note stays registered as unsaved, so it is not forgotten while the conflict
    // stands.
    QVERIFY(UnsavedWork::of(m_env.store()).isDirty(UnsavedWork::canvas, m_canvas));
    auto stored = open();
    QCOMPARE(idsOf(stored->model()), QSet<QString>{elsewhere});
}

// ---- Editing ----

void TestCanvasVM::undoKeepsSixtySteps()
{
    auto vm = open();
    QList<QByteArray> pushed;
    for (int i = 0; i < 61; ++i) {
        addNote(*vm, {double(i) * 10, 0}); // each creation is a step of its own
    }
    // 61 creations against a limit of 60: the step that led back to the empty canvas has been
    // dropped.
    QCOMPARE(vm->undoStack().size(), 60);
    // The oldest went: undoing everything leaves the first note.
    for (int i = 0; i < 60; ++i) vm->undo();
    QCOMPARE(vm->model().items.size(), 1);
    // Undo with an empty stack changes nothing and adds nothing to redo either, which stays at 60.
    vm->undo();
    QCOMPARE(vm->model().items.size(), 1);
    QCOMPARE(vm->redoStack().size(), 60);
}

void TestCanvasVM::undoAndRedoRoundTrip()
{
    auto vm = open();
    addNote(*vm);
    const QString second = addNote(*vm, {300, 0});
    vm->select(second);
    vm->setEditingID(second);
    const CanvasRenderModel after = vm->model();
    // Undo takes the second note away while it is selected and being edited, so all three
    // references to it must be cleared or they would name an item that is gone.
    vm->undo();
    QCOMPARE(vm->model().items.size(), 1);
    QVERIFY(vm->selectedIDs().isEmpty());
    QCOMPARE(vm->selectedID(), std::nullopt);
    QCOMPARE(vm->editingID(), std::nullopt);
    QCOMPARE(vm->undoStack().size(), 1);
    QCOMPARE(vm->redoStack().size(), 1);
    vm->redo();
    // The whole model is compared, so redo has to bring the note back with the same id, rect and
    // content.
    QCOMPARE(vm->model(), after);
    QCOMPARE(vm->undoStack().size(), 2);
    QCOMPARE(vm->redoStack().size(), 0);
    // A new step empties redo.
    vm->undo();
    addNote(*vm, {600, 0});
    QVERIFY(vm->redoStack().isEmpty());
}

void TestCanvasVM::undoHistoryGivesBackWhatWholeSnapshotsGave_data()
{
    // One letter a step: n a new note, m a move, t a text commit, c a colour, d a deletion (each its
    // own undo step), x a text commit that takes no step, u undo, r redo. Settled: events run after
    // each step, as between two commands of the user, so the history has packed the step below the
    // newest and encoded the document for the next step; a change without a step in between must
    // not let that next step take the encoding from before it.
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("settled");
    QTest::newRow("edits undone and redone") << "nnmtcuurr" << false;
    QTest::newRow("edits undone and redone, settled") << "nnmtcuurr" << true;
    // After nmt, uu leaves one undo step and two to redo. The n then empties redo, so rr finds
    // nothing, and of the four u that follow m only three have a step to take back.
    QTest::newRow("redo dropped by a new step") << "nmtuunrrm" + QString("u").repeated(4) << false;
    // Three steps and five undos: the last two find nothing, and the three redos bring all the
    // steps back, the deletion included.
    QTest::newRow("undo past the start") << "ntd" + QString("u").repeated(5) + "rrr" << true;
    QTest::newRow("deletions and colours between") << "nncdmtdcuuururuuu" << false;
    // 34 pairs make 68 steps, of which the oldest 8 are dropped. The 62 undos use up the 60 kept
    // and go two beyond them.
    QTest::newRow("more steps than kept") << QString("nm").repeated(34) + QString("u").repeated(62) + "rrrnu" << false;
    QTest::newRow("more steps than kept, settled") << QString("nm").repeated(34) + QString("u").repeated(62) + "rrrnu"
                                                   << true;
    QTest::newRow("changes without a step between, settled") << "nxcxxmcxtuxurrxcuu" << true;
    QTest::newRow("changes without a step between") << "nxcxxmcxtuxurrxcuu" << false;
}

// Runs the script on the view model and on a plain history of whole snapshots side by side, and
// compares the two after each letter. However the view model packs its steps, it has to give back
// the same bytes.
void TestCanvasVM::undoHistoryGivesBackWhatWholeSnapshotsGave()
{
    QFETCH(QString, script);
    QFETCH(bool, settled);
    auto vm = open();
    // Read only, as the view model's own prepared encoding must be caught out by its own changes.
    const auto encoded = [](const CanvasYDoc &doc) { return YUpdateCodec::encode(doc.store(), doc.deleteSet()); };
    // What the document reads as once a snapshot is loaded into it.
    const auto loaded = [&](const QByteArray &bytes) {
        // The expected state takes the same way as an undo, decoded and integrated into a new
        // document, because the bytes read back after loading need not be those that went in.
        CanvasYDoc doc(1);
        doc.integrate(YUpdateCodec::decode(bytes));
        return encoded(doc);
    };
    // The history as whole snapshots, kept beside the view model's.
    QList<QByteArray> undo, redo;
    // Mirrors what a step does to the history: the state before the edit goes on top, the oldest
    // beyond the limit falls off, redo is emptied. It has to run before the command, or it would
    // record the state after it.
    const auto step = [&] {
        undo.append(encoded(*vm->doc()));
        while (undo.size() > CanvasEditorVM::kUndoLimit) undo.removeFirst();
        redo.clear();
    };
    QStringList notes;
    int count = 0;
    for (const QChar letter : script) {
        // With no notes the index is -1, for which value() gives an empty string; rectOf then
        // finds nothing and the letter is skipped.
        const QString last = notes.value(notes.size() - 1);
        // Goes into positions, texts and colours, so that successive steps differ and a mixed-up
        // snapshot shows.
        ++count;
        switch (letter.unicode()) {
        case 'n':
            step();
            notes.append(addNote(*vm, {double(count) * 30, double(count % 7) * 20}));
            break;
        case 'm':
            // The list of notes does not follow undo and redo, so its last id may not be on the
            // canvas at the moment. Such a letter is skipped in both histories.
            if (!vm->model().rectOf(last)) continue;
            step();
            // Moves and text commits take no step themselves, so the snapshot is pushed by hand.
            // Creating, colouring and deleting push their own, and doing it there as well would
            // count the step twice.
            vm->pushUndoSnapshot();
            vm->moveLive({last}, {{last, *vm->model().rectOf(last)}}, {double(count), 3});
            vm->commitLiveRects();
            break;
        case 't':
            if (!vm->model().rectOf(last)) continue;
            step();
            vm->pushUndoSnapshot();
            vm->applyText(last, QStringLiteral("Step %1\nsecond line").arg(count));
            break;
        case 'c':
            if (!vm->model().rectOf(last)) continue;
            step();
            vm->select(last);
            // The remainder keeps to indexes 0 to 5; 6 is transparent.
            vm->setSelectionColor(CanvasPalette::canvasColors().at(count % 6));
            break;
        case 'x':
            if (!vm->model().rectOf(last)) continue;
            // No step() here: the document changes while both stacks stay as they are, which is
            // what would expose an encoding prepared too early.
            vm->applyText(last, QStringLiteral("Unstepped %1").arg(count));
            break;
        case 'd':
            if (!vm->model().rectOf(last)) continue;
            step();
            vm->deleteItems({last});
            notes.removeLast();
            break;
        case 'u':
            if (!undo.isEmpty()) {
                // The state an undo should lead to is worked out first; the current one then goes
                // to redo, encoded before the call changes it.
                const QByteArray expected = loaded(undo.takeLast());
                redo.append(encoded(*vm->doc()));
                vm->undo();
                QCOMPARE(encoded(*vm->doc()), expected);
            }
            break;
        case 'r':
            if (!redo.isEmpty()) {
                const QByteArray expected = loaded(redo.takeLast());
                // A redo puts the current state back on undo but, unlike a new step, leaves the
                // rest of redo in place.
                undo.append(encoded(*vm->doc()));
                while (undo.size() > CanvasEditorVM::kUndoLimit) undo.removeFirst();
                vm->redo();
                QCOMPARE(encoded(*vm->doc()), expected);
            }
            break;
        }
        if (settled) QCoreApplication::processEvents();
        QCOMPARE(vm->undoStack().size(), undo.size());
        QCOMPARE(vm->redoStack().size(), redo.size());
        // Comparing the newest entry is enough at each letter, since the older ones become the
        // newest as the script undoes its way down.
        if (!undo.isEmpty()) QCOMPARE(vm->undoStack().last(), undo.last());
        if (!redo.isEmpty()) QCOMPARE(vm->redoStack().last(), redo.last());
    }
}

void TestCanvasVM::nudgesWithoutAPauseAreOneStep()
{
    auto vm = open();
    vm->select(addNote(*vm));
    const qsizetype start = vm->undoStack().size();
    // Eleven nudges 100 ms apart. The group is held together by the gap between nudges, not by
    // their number.
    for (int i = 0; i < 11; ++i) {
        vm->nudge(1, 0);
        m_clock->advance(100ms);
    }
    QCOMPARE(vm->undoStack().size() - start, 1);
    // With the 100 ms after the last nudge this makes a gap of 1100, long enough for the next one
    // to begin a step of its own.
    m_clock->advance(1000ms);
    vm->nudge(1, 0);
    QCOMPARE(vm->undoStack().size() - start, 2);
    QCOMPARE(vm->model().rectOf(*vm->selectedID())->x, 12.0);
}

void TestCanvasVM::nudgeCarriesFrameContents()
{
    auto vm = open();
    const QString frame = *vm->createFrame({0, 0, 500, 400}, QStringLiteral("F"));
    // Covers 10 to 230 across and 10 to 150 down, wholly within the 500 by 400 frame, so it
    // travels along: 10 + 7 = 17.
    const QString inside = addNote(*vm, {10, 10});
    const QString sticking = addNote(*vm, {400, 10}); // 620 > 500: sticks out
    vm->addBrushStroke({{20, 300}, {40, 320}}, 4);
    vm->select(frame);
    vm->nudge(5, 7);
    QCOMPARE(vm->model().rectOf(frame)->x, 5.0);
    QCOMPARE(vm->model().rectOf(inside)->y, 17.0);
    QCOMPARE(vm->model().rectOf(sticking)->x, 400.0);
    // Strokes have no rect to write and stay where they are.
    for (const CanvasItem &item : vm->model().items)
        if (const CanvasBrush *brush = item.as<CanvasBrush>()) QCOMPARE(brush->points.first().x, 20.0);
}

void TestCanvasVM::deleteTakesAttachedConnectors()
{
    auto vm = open();
    const QString note = addNote(*vm);
    const QString other = addNote(*vm, {400, 0});
    // Three connectors: one between the notes, one ending at the first note, one starting at the
    // other. Deleting the first note takes the first two and leaves the other note with the third.
    vm->addConnector(CanvasEndpoint::attached(note), CanvasEndpoint::attached(other));
    vm->addConnector(CanvasEndpoint::free({0, 500}), CanvasEndpoint::attached(note, QStringLiteral("top")));
    vm->addConnector(CanvasEndpoint::attached(other), CanvasEndpoint::free({900, 0}));
    QCOMPARE(vm->model().items.size(), 5);
    const qsizetype steps = vm->undoStack().size();
    vm->select(note);
    vm->deleteSelected();
    QCOMPARE(vm->model().items.size(), 2);
    // The note and its connectors go in one step, so a single undo brings back all five items.
    QCOMPARE(vm->undoStack().size(), steps + 1);
    QVERIFY(vm->selectedIDs().isEmpty());
    vm->undo();
    QCOMPARE(vm->model().items.size(), 5);
    // A connector alone goes alone.
    QString lone;
    // The target alone tells the third connector apart: the second also has a free end, but that
    // is its source.
    for (const CanvasItem &item : vm->model().items)
        if (const CanvasConnector *c = item.as<CanvasConnector>(); c && c->target.kind == CanvasEndpoint::Kind::Position)
            lone = c->id;
    vm->deleteItems({lone});
    QCOMPARE(vm->model().items.size(), 4);
}

void TestCanvasVM::erasedItemsLeaveTheSelection()
{
    auto vm = open();
    const QString note = addNote(*vm);
    const QString other = addNote(*vm, {400, 0});
    vm->addConnector(CanvasEndpoint::attached(note), CanvasEndpoint::attached(other));
    vm->selectAll();
    vm->copySelection();
    // The clipboard holds ids, here of the two notes and the connector.
    const QStringList clipboard = vm->clipboardIDs();
    QCOMPARE(clipboard.size(), 3);

    // The eraser takes the note and, with it, its connector; the other note stays selected.
    vm->pushUndoSnapshot();
    vm->eraseItems({note});
    QCOMPARE(vm->selectedIDs(), QSet<QString>{other});
    // The primary selection has to move to an item that still exists, and may not be left on the
    // erased note.
    QCOMPARE(vm->selectedID().value_or(QString()), other);

    vm->eraseItems({other});
    QVERIFY(vm->selectedIDs().isEmpty());
    QVERIFY(!vm->selectedID());
    // Delete with nothing left selected records no step; Duplicate keeps the clipboard.
    const qsizetype steps = vm->undoStack().size();
    vm->deleteSelected();
    QCOMPARE(vm->undoStack().size(), steps);
    // Duplicating goes by way of copying the selection. With nothing selected it must not replace
    // the three copied ids with an empty list.
    vm->duplicateSelection();
    QCOMPARE(vm->clipboardIDs(), clipboard);
}

void TestCanvasVM::undecodableUndoSnapshotKeepsTheDocument()
{
    auto vm = open();
    addNote(*vm);
    m_clock->advance(800ms);
    QVERIFY(waitUntil([&] { return vm->saveState() == CanvasEditorVM::SaveState::saved; }));
    const CanvasRenderModel before = vm->model();
    m_env.record();
    // The bytes are refused before anything is touched: the model stays equal, the state stays
    // saved, and no save is scheduled that would write a damaged or empty document.
    vm->restore(QByteArray("\xff\x01garbage", 9));
    QCOMPARE(vm->model(), before);
    QCOMPARE(vm->saveState(), CanvasEditorVM::SaveState::saved);
    advance(2000ms);
    QCOMPARE(saves(), 0);
}

void TestCanvasVM::liveDragWritesOnceAtRelease()
{
    auto vm = open();
    const QString note = addNote(*vm);
    const QString other = addNote(*vm, {300, 0});
    // Offsets during a drag are measured from these starting rects and do not add up, so after
    // fifty moves the notes stand at the last offset, (50, 100).
    const QHash<QString, CanvasRect> originals{{note, *vm->model().rectOf(note)}, {other, *vm->model().rectOf(other)}};
    vm->pushUndoSnapshot();
    const QByteArray before = YUpdateCodec::encode(vm->doc()->store(), vm->doc()->deleteSet());
    const CanvasRenderModel model = vm->model();
    for (int step = 1; step <= 50; ++step) vm->moveLive({note, other}, originals, {double(step), double(step) * 2});
    // Writing at each move would have left a hundred changes in the document, two for each of the
    // fifty, and all of them would be saved. Until release only displayedRect() shows the move.
    QCOMPARE(YUpdateCodec::encode(vm->doc()->store(), vm->doc()->deleteSet()), before);
    QCOMPARE(vm->model(), model);
    QCOMPARE(vm->displayedRect(note)->x, 50.0);
    QCOMPARE(vm->displayedRect(other)->y, 100.0);
    const quint64 clock = vm->doc()->nextClock();
    vm->commitLiveRects();
    QCOMPARE(vm->doc()->nextClock() - clock, quint64(2)); // one rect write each
    QVERIFY(vm->liveRects().isEmpty());
    QCOMPARE(vm->model().rectOf(other)->x, 350.0);
    // Leads back to the snapshot pushed before the drag, in one go.
    vm->undo();
    QCOMPARE(vm->model().rectOf(other)->x, 300.0);
}

void TestCanvasVM::textCommitKeepsUnchangedParagraphsAndDeletesEmptied()
{
    auto vm = open();
    const QString note = addNote(*vm);
    vm->select(note);
    // The blank line becomes an empty paragraph of its own, so the text keeps its shape.
    vm->applyText(note, QStringLiteral("one\ntwo\n\nfour"));
    QCOMPARE(itemAs<CanvasNote>(*vm, note)->paragraphs, (QStringList{"one", "two", "", "four"}));
    const QStringList blocks = CanvasDocModel(*vm->doc()).paragraphIDs(note);
    const qsizetype steps = vm->undoStack().size();
    vm->applyText(note, QStringLiteral("one\ntwo!\n\nfour"));
    const QStringList after = CanvasDocModel(*vm->doc()).paragraphIDs(note);
    // The same blocks in the same order: the changed paragraph is edited in place and not replaced
    // by a new block.
    QCOMPARE(after, blocks);
    QCOMPARE(vm->undoStack().size(), steps); // a commit is no step of its own

    const QString text = *vm->createTextElement({0, 400, 200, 10});
    vm->applyText(text, QStringLiteral("words"));
    QCOMPARE(itemAs<CanvasTextElement>(*vm, text)->text, QStringLiteral("words"));
    // Refitted to its text: one line at size 20 is 28 + 18.
    QCOMPARE(vm->doc() ? CanvasRect::parse(vm->doc()->mapValue(CanvasDocModel(*vm->doc()).block(text),
                                                                 QStringLiteral("prop:xywh"))->toString())
                             .height
                       : 0.0,
             46.0);

    // Text of nothing but white space counts as emptied. The note is deleted and must leave the
    // selection as well.
    vm->applyText(note, QStringLiteral(" \n\t "));
    QVERIFY(!itemAs<CanvasNote>(*vm, note));
    QVERIFY(!vm->selectedIDs().contains(note));
    QCOMPARE(vm->selectedID(), std::nullopt);
}

void TestCanvasVM::textPasteMakesANoteGrid()
{
    auto vm = open();
    // The grid starts at the viewport's origin, (100, 50).
    vm->viewportProvider = [] { return CanvasEditorVM::Viewport{{100, 50}, 1, {800, 600}}; };
    int fits = 0;
    // Counts the requests to bring the selection into view; one paste of five notes may ask once.
    vm->zoomCommander = [&](CanvasEditorVM::ZoomCommand c) { fits += c == CanvasEditorVM::ZoomCommand::selection(); };
    const QString longLine(1500, u'w');
    // Apart from the line breaks themselves this holds a line with leading spaces, one longer than
    // a note takes, one of white space only, and a Unicode line separator, which also parts two
    // notes.
    vm->pasteText(QStringLiteral("first\r\n  second\n") + longLine + QStringLiteral("\n\t \nfourth\u2028fifth"));
    // CRLF gives an empty line between; blank lines go: five notes.
    QCOMPARE(vm->model().items.size(), 5);
    QCOMPARE(vm->selectedIDs().size(), 5);
    QCOMPARE(fits, 1);
    QList<CanvasRect> rects;
    QStringList texts;
    for (const CanvasItem &item : vm->model().items) {
        rects.append(item.as<CanvasNote>()->rect);
        texts.append(item.as<CanvasNote>()->paragraphs.join(u'|'));
    }
    QCOMPARE(texts.mid(0, 2), (QStringList{"first", "  second"}));
    // The line of 1500 is cut at 1000 characters; the rest is not carried on into another note.
    QCOMPARE(texts.at(2).size(), 1000);
    // 1000 characters at 10 a character in 192: 53 lines of 16.8 = 890.4, + 28, rounded up.
    QCOMPARE(rects.at(2), (CanvasRect{540, 50, 220, 919}));
    QCOMPARE(rects.at(0), (CanvasRect{100, 50, 220, 140}));
    // Three notes to a row, 220 apart without a gap, so the third is at 100 + 2 × 220 = 540. The
    // second row starts below the tallest note of the first, here the one of 919.
    QCOMPARE(rects.at(3), (CanvasRect{100, 50 + 919, 220, 140}));
    QCOMPARE(rects.at(4), (CanvasRect{320, 50 + 919, 220, 140}));

    const qsizetype steps = vm->undoStack().size();
    // Nothing to paste makes no step, so undo does not gain one without effect.
    vm->pasteText(QStringLiteral(" \n\t\n"));
    QCOMPARE(vm->undoStack().size(), steps);
}

void TestCanvasVM::copyAndPasteOffsetsAndPasteboard()
{
    auto vm = open();
    const QString note = addNote(*vm);
    vm->select(note);
    vm->applyText(note, QStringLiteral("alpha\nbeta"));
    m_pasteboard->stored = QStringLiteral("from elsewhere");
    vm->copySelection();
    QCOMPARE(m_pasteboard->stored, QStringLiteral("alpha\nbeta"));
    // The text in the pasteboard has changed since the copy, yet the copied note is what gets
    // pasted: the canvas's own clipboard goes first.
    m_pasteboard->stored = QStringLiteral("copied in another application");
    QList<double> xs;
    for (int i = 0; i < 3; ++i) {
        vm->pasteFromPasteboard();
        xs.append(vm->model().rectOf(*vm->selectedID())->x);
    }
    // Each further paste of the same copy moves 20 on from the original at 0, so the copies do not
    // cover one another.
    QCOMPARE(xs, (QList<double>{20, 40, 60}));
    QCOMPARE(vm->model().items.size(), 4);

    // Cards copy to the canvas's clipboard only.
    vm->insertItemCard(QUuid::createUuid().toString(QUuid::WithoutBraces), {0, 0});
    // Read just before copying the card, as the counter already includes the note's copy.
    const int writes = m_pasteboard->writes;
    vm->copySelection();
    QCOMPARE(m_pasteboard->writes, writes);
    vm->pasteClipboard();
    QCOMPARE(vm->model().items.size(), 6);

    // Pasting copies that were deleted since makes nothing, but is still a step.
    const QString copied = vm->clipboardIDs().first();
    vm->deleteItems({copied});
    const qsizetype steps = vm->undoStack().size();
    vm->pasteClipboard();
    QVERIFY(vm->selectedIDs().isEmpty());
    QCOMPARE(vm->undoStack().size(), steps + 1);
}

void TestCanvasVM::selectionColourAndTextStyle()
{
    auto vm = open();
    const QString note = addNote(*vm);
    const QString frame = *vm->createFrame({0, 300, 300, 200}, QStringLiteral("F"));
    vm->insertItemCard(QUuid::createUuid().toString(QUuid::WithoutBraces), {600, 0});
    const QString card = *vm->selectedID();
    vm->setSelectedIDs({note, card});
    QVERIFY(vm->selectionColorAvailable());
    // Cards have no colour and are left out, so the note alone decides: a new note is yellow,
    // index 0.
    QCOMPARE(vm->selectionColorIndex(), 0);
    vm->setSelectedIDs({note, frame, card});
    QCOMPARE(vm->selectionColorIndex(), -1); // the frame starts white
    const qsizetype steps = vm->undoStack().size();
    const CanvasPalette::CanvasColor blue = CanvasPalette::canvasColors().at(4);
    vm->setSelectionColor(blue);
    QCOMPARE(vm->undoStack().size(), steps + 1);
    // The same colour is stored in a different form for each kind, as hex for the note and as a
    // shape token value for the frame. Both read back as index 4.
    QCOMPARE(itemAs<CanvasNote>(*vm, note)->background, blue.hex);
    QCOMPARE(itemAs<CanvasFrame>(*vm, frame)->background, blue.shape);
    QCOMPARE(vm->selectionColorIndex(), 4);
    vm->setSelectedIDs({card});
    QVERIFY(!vm->selectionColorAvailable());
    // A card offers neither a colour nor text to style.
    QCOMPARE(vm->selectedTextTarget(), std::nullopt);

    vm->select(note);
    QCOMPARE(vm->selectedTextTarget()->kind, QStringLiteral("note"));
    const qsizetype before = vm->undoStack().size();
    vm->setTextFontSize(14.0005); // no change worth a step
    QCOMPARE(vm->undoStack().size(), before);
    vm->setTextFontSize(30);
    vm->toggleTextBold();
    vm->toggleTextUnderline();
    // One step each for size, bold and underline; the change of 0.0005 before them made none.
    QCOMPARE(vm->undoStack().size(), before + 3);
    const CanvasEditorVM::TextTarget target = *vm->selectedTextTarget();
    QCOMPARE(target.fontSize, 30.0);
    QVERIFY(target.bold && target.underline && !target.italic);

    const QString text = *vm->createTextElement({0, 800, 300, 30});
    vm->applyText(text, QStringLiteral("label"));
    vm->select(text);
    vm->setTextFontSize(30);
    // A text element stores its size as a scale on a base of 20: 30 / 20 = 1.5.
    QCOMPARE(vm->doc()->mapValue(CanvasDocModel(*vm->doc()).block(text), QStringLiteral("prop:scale"))->doubleValue(),
             std::optional<double>(1.5));
    vm->toggleTextItalic();
    QVERIFY(vm->selectedTextTarget()->italic);
}

void TestCanvasVM::stickerBecomesAColouredNote()
{
    auto vm = open();
    // Not in the library: still a note, coloured by the id's hue.
    const QUuid id = QUuid::createUuid();
    vm->insertStickerNote(id.toString(QUuid::WithoutBraces), {500, 300});
    const CanvasNote *note = itemAs<CanvasNote>(*vm, *vm->selectedID());
    QVERIFY(note);
    // The point given is the middle of the note: 500 − 220 / 2 = 390 and 300 − 140 / 2 = 230.
    QCOMPARE(note->rect.x, 390.0);
    QCOMPARE(note->rect.y, 230.0);
    // One empty paragraph, not an empty list, so there is a paragraph to type into.
    QCOMPARE(note->paragraphs, QStringList{QString()});
    QCOMPARE(note->background, CanvasPalette::colorForHue(WorkspaceRules::libraryNoteHue(id)).hex);
    // An id that does not parse has no hue to go by, so the note falls back to yellow. It refers
    // to the model, so the pointer above must not be read after this insertion.
    vm->insertStickerNote(QStringLiteral("not-a-uuid"), {0, 0});
    QCOMPARE(itemAs<CanvasNote>(*vm, *vm->selectedID())->background, QStringLiteral("#FFF5AB"));
    QCOMPARE(vm->selectedIDs().size(), 1);
}

void TestCanvasVM::cardDataFromTheLibrary()
{
    auto vm = open();
    // The search is sure of a hit because init() has created this canvas, so the result is used
    // without comparing it with the end.
    const NativeLibraryItem &canvas = *std::find_if(m_env.store().libraryItems().cbegin(),
                                                    m_env.store().libraryItems().cend(),
                                                    [&](const NativeLibraryItem &i) { return i.id == m_canvas; });
    // Cards may carry an id in another case than the library, so the lookups must not compare the
    // text as it stands.
    const QString upper = m_canvas.toString(QUuid::WithoutBraces).toUpper();
    QCOMPARE(vm->itemTitle(upper), std::optional<QString>(canvas.displayTitle()));
    QCOMPARE(vm->itemKind(upper), std::optional<QString>(canvas.kind));
    QCOMPARE(vm->itemTitle(QStringLiteral("nope")), std::nullopt);
    QCOMPARE(vm->itemDocumentType(upper), std::nullopt);
    // The source of an unknown item is an empty string, where title and kind give no value at all.
    QCOMPARE(vm->itemSource(QStringLiteral("nope")), QString());
    QVERIFY(!vm->isImageOnlyItem(upper));
    // A row without an address has no domain.
    QCOMPARE(vm->itemDomain(upper), canvas.source.value_or(QString()));
}

void TestCanvasVM::heights_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<double>("height");
    QTest::newRow("empty note at 14: the minimum") << "" << QStringList() << 14.0 << 140.0;
    QTest::newRow("title and three empty paragraphs at 20") << "T" << QStringList{"", "", ""} << 20.0 << 140.0;
    // 192 units a line: 40 characters take three lines (ceil(50.4) / 19.6 = 2.6 lines each).
    QTest::newRow("two wrapped paragraphs") << "T" << QStringList(2, QString(40, u'x')) << 14.0 << 156.0;
}

void TestCanvasVM::heights()
{
    QFETCH(QString, title);
    QFETCH(QStringList, paragraphs);
    QFETCH(double, fontSize);
    QFETCH(double, height);
    auto vm = open();
    // Filled in by hand and never put on the canvas: the height follows from the fields and the
    // measurer alone.
    CanvasNote note;
    note.rect = {0, 0, 220, 140};
    note.title = title;
    note.paragraphs = paragraphs;
    note.fontSize = fontSize;
    QCOMPARE(vm->noteContentHeight(note), height);
    CanvasTextElement empty;
    empty.fontSize = 20;
    // A text element without text still gets the height of one line, 28 + 18 at size 20.
    QCOMPARE(vm->textElementHeight(empty, 50), 46.0);
}

// ---- Palette ----

void TestCanvasVM::paletteResolve_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("line token, dark") << "--affine-palette-line-grey" << true << QColor("#8A8A8A");
    QTest::newRow("shape token, light") << "--affine-palette-shape-blue" << false << QColor("#C8E5FF");
    // A colour given in hex is taken as it is; the dark setting affects tokens and the fallback.
    QTest::newRow("hex, dark") << "#123456" << true << QColor("#123456");
    QTest::newRow("transparent") << "transparent" << false << QColor(Qt::transparent);
    // The keyword is matched with its case. Anything not recognised falls back to a text-like
    // colour, #1E1E1E in light and, as the next row shows, #8A8A8A in dark.
    QTest::newRow("TRANSPARENT is no keyword") << "TRANSPARENT" << false << QColor("#1E1E1E");
    QTest::newRow("unknown word, dark") << "mauve" << true << QColor("#8A8A8A");
}

void TestCanvasVM::paletteResolve()
{
    QFETCH(QString, value);
    QFETCH(bool, dark);
    QFETCH(QColor, colour);
    // Compared as rgba because QColor's own equality also takes in how the colour was specified.
    QCOMPARE(CanvasPalette::resolve(value, dark).rgba(), colour.rgba());
}

void TestCanvasVM::paletteIndexAndHue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("yellow hex, lower case") << "#fff5ab" << 0;
    // A shade that is not the present yellow but still has to be shown as yellow in the picker.
    QTest::newRow("earlier yellow") << "#FFF7AD" << 0;
    QTest::newRow("yellow token") << "--affine-palette-shape-yellow" << 0;
    // -1 stands for no entry to mark, so white is reported like an empty value.
    QTest::newRow("white is no note colour") << "#FFFFFF" << -1;
    QTest::newRow("white token") << "--affine-palette-shape-white" << -1;
    QTest::newRow("transparent") << "transparent" << 6;
}

void TestCanvasVM::paletteIndexAndHue()
{
    QFETCH(QString, value);
    QFETCH(int, index);
    QCOMPARE(CanvasPalette::colorIndex(value), index);
    // Hues between two colours: the nearer one, the earlier on a tie, across 360.
    QCOMPARE(CanvasPalette::colorForHue(350).name, L::canvasColorRed);
    // Ten away from yellow, whose hue is the 51 seen below.
    QCOMPARE(CanvasPalette::colorForHue(41).name, L::canvasColorYellow);
    QCOMPARE(CanvasPalette::colorForHue(-100).name, L::canvasColorPurple); // -100 is 260
    // White has no hue to shade with, so the note is painted in one flat colour and bottom stays
    // empty.
    const CanvasPalette::NotePaint flat = CanvasPalette::notePaint(QStringLiteral("--affine-palette-shape-white"), true);
    QCOMPARE(flat.top->rgba(), QColor("#2C2C2C").rgba());
    QVERIFY(!flat.bottom);
    const CanvasPalette::NotePaint hued = CanvasPalette::notePaint(QStringLiteral("#FFF5AB"), false);
    // The palette's figure for yellow: worked out from the hex itself the hue would be about 52.9.
    QCOMPARE(hued.hue, std::optional<double>(51));
    QVERIFY(hued.bottom);
}

// The test class is declared in a .cpp, so the code moc generates for its Q_OBJECT has to be
// included here, after the class.
QTEST_MAIN(TestCanvasVM)
#include "tst_canvas_vm.moc"
