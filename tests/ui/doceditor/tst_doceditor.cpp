/*
 * Exercises the block document editor, its save centre and its widgets with Qt Test, against an
 * in-memory backend and a clock moved by hand. Documents are written as short strings: blockOf
 * turns a line into a block, the blocks go through the backend or straight into the editor, and
 * writtenOf turns the result back into a string to compare. Model tests build a Harness and call
 * the editor directly; widget tests show a view in a real window, often through ShownDoc, and send
 * it keys and mouse events. Save delays and the folding of typing into undo steps follow
 * ManualClock.advance, while queued view work needs real event loop turns, so many tests call
 * settle before reading state. Functions ending in _data supply the rows for the function of the
 * same name.
 */
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/ScrollDecorations.h"
#include "DocEditor/Assistant/DocAgentPanel.h"
#include "DocEditor/Assistant/DocEditorAgent.h"
#include "DocEditor/Blocks/DocBlockControls.h"
#include "DocEditor/Blocks/DocBlockRow.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/Blocks/DocTableCellEditor.h"
#include "DocEditor/Blocks/DocTableView.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "DocEditor/Blocks/DocImageBlockView.h"
#include "DocEditor/Blocks/DocImageZoomSheet.h"
#include "DocEditor/DocBlockDragPreview.h"
#include "DocEditor/DocBlockListView.h"
#include "DocEditor/DocHeadingOutline.h"
#include "DocEditor/DocDocEditor.h"
#include "DocEditor/DocEditorView.h"
#include "DocEditor/DocSaveCenter.h"
#include "DocEditor/DocTitleField.h"
#include "DocEditor/Format/DocFormatOverlays.h"
#include "DocEditor/Format/DocFormatToolbar.h"
#include "Documents/DocDocMarkdown.h"
#include "Documents/DocInlineCodec.h"
#include "Support/Cancellation.h"
#include "Documents/Helpers/DocClipboard.h"
#include "Documents/Helpers/DocEditorStats.h"
#include "Support/Clock.h"
#include "Platform/UserSettings.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "TestImages.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QDialog>
#include <QFileDialog>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPointer>
#include <QTextCursor>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>
#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <cmath>
#include <memory>

using T = DocBlockModel::BlockType;
using namespace std::chrono_literals;

namespace {

// A backend whose replies the test decides: held until released, failed, or gone.
class FakeBackend : public QObject, public DocEditorBackend {
    Q_OBJECT
public:
    // One recorded call of saveBlocks. The document id is kept beside the payload so that a test
    // can check that a snapshot went to the document it was typed in, not merely that some save
    // happened.
    struct Save {
        QUuid docId;
        NativeDocSavePayload payload;
    };
    // What loadBlocks answers with. A save writes here only when its outcome is saved, so after a
    // failed save the old blocks are still found. An id that was never inserted loads as an empty
    // list, which is a successful load and not a failure.
    QHash<QUuid, QList<NativeDocBlock>> stored;
    // Every attempt in order, failed and held ones included, because saveBlocks appends before it
    // waits or picks an outcome. The size therefore counts attempts, not successes.
    QList<Save> saves;
    QList<DocSaveOutcome> outcomes; // taken front first; empty: saved
    // Read once, when a save starts. Setting it back to false lets later saves through, but a save
    // already waiting goes on only when releaseSaves is emitted.
    bool holdSaves = false;
    // Loads are held per document, so one document's reply can be kept back while another one
    // loads at once.
    QSet<QUuid> holdLoads;
    bool failLoads = false;
    int created = 0;
    bool holdCreate = false;
    // Pairs of a document id and whether the document was gone. The text that comes with the
    // report is not kept, so tests can count reports but not check their wording.
    QList<std::pair<QUuid, bool>> reports;

    // With nothing held, the coroutine runs to its end without suspending, so the caller has the
    // blocks as soon as load() returns. The blocks are looked up after the wait: a held load
    // answers with what is stored at the moment of release.
    QCoro::Task<std::optional<QList<NativeDocBlock>>> loadBlocks(QUuid docId) override
    {
        if (holdLoads.contains(docId)) co_await qCoro(this, &FakeBackend::releaseLoads);
        if (failLoads) co_return std::nullopt;
        co_return stored.value(docId);
    }
    // Records the attempt, waits if saves are held, then takes the outcome. Several waiting saves
    // would take their outcomes in the order they are resumed, not at the time they were called.
    QCoro::Task<DocSaveOutcome> saveBlocks(QUuid docId, NativeDocSavePayload payload) override
    {
        // Appended before the wait, so that a save in flight is already visible in the list. The
        // check that saves go out one at a time relies on this.
        saves.append({docId, payload});
        if (holdSaves) co_await qCoro(this, &FakeBackend::releaseSaves);
        // Taking from the front lets a test script a run of replies: with {failed, failed} the
        // first two saves fail and the third, finding the list empty, is saved.
        const DocSaveOutcome outcome = outcomes.isEmpty() ? DocSaveOutcome::saved : outcomes.takeFirst();
        if (outcome == DocSaveOutcome::saved) stored.insert(docId, payload.doc_blocks);
        co_return outcome;
    }
    QCoro::Task<std::optional<QUuid>> createDoc(QString) override
    {
        // The wait stands before the id is made, so a test can go on editing the document while
        // the creation is still pending.
        if (holdCreate) co_await qCoro(this, &FakeBackend::releaseCreate);
        ++created;
        co_return QUuid::createUuid();
    }
    void didSave(QUuid) override {}
    void reportUnsaved(QUuid docId, const QString &, bool gone) override { reports.append({docId, gone}); }

signals:
    // One emission resumes all the calls waiting at that moment. An emission with nobody waiting
    // is lost, so a release has to come after the call it is meant for.
    void releaseSaves();
    void releaseLoads();
    void releaseCreate();
};

// Blocks written as "type:text" with one ">" per depth level: p paragraph,
// h heading, b bullet, n numbered, c check, q quote, k code, i image, d divider,
// o callout, t toggle, T table.
const QHash<QChar, T> &typeCodes()
{
    // Read in both directions: value() finds the type for a letter and key() the letter for a
    // type. Letters and types must therefore both stay unique, or writtenOf could print another
    // letter than the one blockOf read.
    static const QHash<QChar, T> codes{{u'p', T::paragraph}, {u'h', T::heading},        {u'b', T::bulletListItem},
                                       {u'n', T::numberedListItem}, {u'c', T::checkListItem}, {u'q', T::quote},
                                       {u'k', T::codeBlock},        {u'i', T::image},         {u'd', T::divider},
                                       {u'o', T::callout},          {u't', T::toggleListItem}, {u'T', T::table}};
    return codes;
}

// Reads one line of the notation. For ">>b:x" the two arrows give depth 2, the letter at index 2
// gives the bullet type, and the text starts at index 4, giving "x". The line needs a known letter
// and a colon after its arrows; the depth is taken as written, even where no parent exists.
DocBlockModel blockOf(const QString &line)
{
    int depth = 0;
    while (line.at(depth) == u'>') ++depth;
    const T type = typeCodes().value(line.at(depth));
    // Skips the arrows, the letter and the colon. For a line such as "d:" or "T:" nothing is left
    // and the text is empty.
    const QString text = line.mid(depth + 2);
    // Empty text becomes an empty run list and not a list with one empty run, so that comparisons
    // of runs do not depend on which of the two was used.
    DocBlockModel b(type, text.isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text)});
    b.depth = depth;
    if (type == T::codeBlock) {
        // Code blocks carry their text in code and not in runs. A backslash followed by n in the
        // notation stands for a line break, so "k:x\n\n" written with escaped breaks is an x with
        // two breaks after it.
        b.inline_.clear();
        b.code = QString(text).replace(u"\\n"_qs, u"\n"_qs);
    }
    if (type == T::image) {
        b.inline_.clear();
        // For an image the text after the colon is its address; "i:" alone is an image block
        // without a picture yet.
        b.imageURL = text;
    }
    if (type == T::table) {
        b.inline_.clear();
        // A table takes the default rows whatever text follows the colon. Tests that need other
        // cells or widths change the block afterwards.
        b.rows = DocBlockModel::defaultTableRows();
    }
    // A heading made here has no fold control. Tests about folding from the row have to turn
    // isToggleable on themselves.
    if (type == T::heading) b.isToggleable = false;
    return b;
}

// The way back from blockOf for depth, type and text. Marks, heading level, ticked state, caption,
// colours and table cells are left out, so two blocks can be written alike and still differ there;
// tests that care about those compare the fields.
QString writtenOf(const DocBlockModel &b)
{
    QString out(b.depth, u'>');
    out += typeCodes().key(b.type);
    out += u':';
    // Breaks in code are escaped again so that a code block stays on one line and matches the
    // notation in the data tables.
    if (b.type == T::codeBlock)
        out += QString(b.code).replace(u"\n"_qs, u"\\n"_qs);
    else if (b.type == T::image)
        out += b.imageURL;
    else
        out += DocDocModel::runsPlainText(b.inline_);
    return out;
}

// Joins with the same " | " that storedOf and open split at. Block text must not contain that
// separator, or one block would be read back as two.
QString writtenOf(const QList<DocBlockModel> &blocks)
{
    QStringList parts;
    for (const DocBlockModel &b : blocks) parts.append(writtenOf(b));
    return parts.join(u" | "_qs);
}

// The stored tree for a written document. Converting to a tree can change depths that have no
// parent to hang on, which is why Harness::open sets the blocks a second time.
QList<NativeDocBlock> storedOf(const QString &lines)
{
    QList<DocBlockModel> blocks;
    for (const QString &line : lines.split(u" | "_qs)) blocks.append(blockOf(line));
    return DocBlockModel::toStored(blocks);
}

// The surroundings of an editor without any widget: clock, backend and save centre. The backend is
// declared before the centre because the centre is built from it, and members go in reverse order,
// so the centre is destroyed while backend and clock still exist. Only one Harness may live at a
// time, since the shared clock is global and the destructor resets it. Tests declare it before
// their editor or view, so it goes last.
struct Harness {
    ManualClock clock;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    DocSaveCenter center{backend};
    QUuid docA = QUuid::createUuid();
    QUuid docB = QUuid::createUuid();

    Harness() { Clock::setShared(&clock); }
    ~Harness() { Clock::setShared(nullptr); }

    // Opens a document holding the blocks, depths as written (a stored tree
    // could not hold a nested block without its parent).
    std::unique_ptr<DocDocEditor> open(const QUuid &id, const QString &lines, std::optional<QString> title = u"Doc"_qs)
    {
        // Stored first, so that load() finds the document. The backend keeps this entry, and a
        // later setDocument or a second open of the same id reads from it.
        backend->stored.insert(id, storedOf(lines));
        auto editor = std::make_unique<DocDocEditor>(center, DocEditorDocument{id, title, {}});
        // The fake answers at once unless loads are held, so the editor is ready on the next line
        // without any event loop turn.
        editor->load();
        QList<DocBlockModel> blocks;
        for (const QString &line : lines.split(u" | "_qs)) blocks.append(blockOf(line));
        editor->setBlocks(blocks);
        // Starts the history at the blocks as written. Without it, undo counts in the tests would
        // include the load and the setBlocks call above.
        editor->history().reset(editor->historySnapshot());
        return editor;
    }
};

// Stands for a keystroke: the block becomes the active one and gets a whole new text. The text
// replaces what was there and carries no marks. The last argument marks the commit as typing,
// which the history may fold with the commit before it; passing false makes a step of its own.
void type(DocDocEditor &editor, int index, const QString &text)
{
    editor.setActiveBlockId(editor.blockAt(index).id);
    editor.commitBlockText(editor.blockAt(index).id, {DocInline::plain(text)}, true);
}

} // namespace

// The functions share no members: each builds its own Harness or ShownDoc, so they can run singly
// and in any order. The clipboard, the shared clock and the application's cursor flash time are
// global, so a test that relies on them sets them itself and puts clock and flash time back.
class TestDocEditor : public QObject {
    Q_OBJECT
private slots:
    void saveWaitsForAPauseAndSendsTheNewestSnapshotOneAtATime();
    void failedSaveRetriesAfterFiveSecondsEvenAfterTheEditorWent();
    void saveFailingAfterASwitchStaysWithItsDocument();
    void documentGoneStopsSavingUntilItLoadsAgain();
    void lateLoadOfAnEarlierDocumentIsDropped();
    void untitledDocumentKeepsNoTitle();
    void titleIsTrimmedAndCut_data();
    void titleIsTrimmedAndCut();
    void historyFoldsTyping_data();
    void historyFoldsTyping();
    void historyIsBoundedAndRedoEndsWithANewChange();
    void blockOperations_data();
    void blockOperations();
    void blockMoving_data();
    void blockMoving();
    void crossBlockCopyAndReplaceUseTheRuns();
    void pasteTableAndMarkdown_data();
    void pasteTableAndMarkdown();
    void calloutCycle();
    void wordCountFollowsEdits();
    void imageAddressAcceptsOnlyWebAndInlineImages_data();
    void imageAddressAcceptsOnlyWebAndInlineImages();
    void mentionAfterCreateLandsAtTheCaretWhenTheTriggerMoved();
    void pendingEditForABlockWithoutViewReachesTheModel();
    void blockListMakesRowsOnlyNearTheView();
    void anEditRepaintsTheRowsThatShowIt_data();
    void anEditRepaintsTheRowsThatShowIt();
    void blockDragTargetsTheRowUnderThePointer_data();
    void blockDragTargetsTheRowUnderThePointer();
    void blockDragInAScrolledEditorFollowsThePointer();
    void dragCardShowsTheBlock_data();
    void dragCardShowsTheBlock();
    void outlineNeedsAHeadingAndRoom_data();
    void outlineNeedsAHeadingAndRoom();
    void outlineListsFoldsAndGoesToHeadings();
    void imageResizeClampsAndStoresWholePoints_data();
    void imageResizeClampsAndStoresWholePoints();
    void pictureChooserTypeInTheLanguage_data();
    void pictureChooserTypeInTheLanguage();
    void clickedPictureOpensTheZoomSheetAndEscapeClosesIt();
    void copyAndPasteKeepTheMarksInsideTheDocument();
    void pictureFileDroppedOnTextMakesAnImageBlock();
    void blockMenuActsOnTheDocumentSelection();
    void keysOverASelectionAcrossBlocks_data();
    void keysOverASelectionAcrossBlocks();
    void draggedSelectionAcrossBlocksReplacedKeepsTheRest_data();
    void draggedSelectionAcrossBlocksReplacedKeepsTheRest();
    void imageAddressSheetClosesEveryWay_data();
    void imageAddressSheetClosesEveryWay();
    void unfoldingShowsTheSectionAgain_data();
    void unfoldingShowsTheSectionAgain();
    void declinedFormatKeysLeaveTheText_data();
    void declinedFormatKeysLeaveTheText();
    void slashTableTakesTheKeyboardIntoItsFirstCell_data();
    void slashTableTakesTheKeyboardIntoItsFirstCell();
    void returnWithNoMatchesSplitsTheBlock();
    void assistantFromTheSlashMenuTakesTheKeyboard();
    void assistantResultStaysInViewBesideItsChoice_data();
    void assistantResultStaysInViewBesideItsChoice();
    void assistantGivesTheKeyboardBackToTheDocument_data();
    void assistantGivesTheKeyboardBackToTheDocument();
    void keysAtTheTitleGoOnIntoTheFirstBlock_data();
    void keysAtTheTitleGoOnIntoTheFirstBlock();
    void longTitleWrapsAndStaysOneLine();
    void wideTableFadesTheEdgesItScrollsPast();
    void typingInAFadedTableShowsWhatAWholePaintShows();
    void aTableCellThatWrapsShowsTheRowsBelowWhereTheyMoved();
    void formatToolbarGoesWithTheSelection_data();
    void formatToolbarGoesWithTheSelection();
    void formatToolbarLeavesTheSelectedTextInView_data();
    void formatToolbarLeavesTheSelectedTextInView();
    void documentShownTakesTheKeyboard();
    void emptyDocumentShowsNoReadingTime();
    void pendingMenuQueryIsNoWord_data();
    void pendingMenuQueryIsNoWord();
    void tickingAToDoLeavesTheKeysInTheDocument();
    void tableCellPasteKeepsTheMarks();
    void backspaceInAnEmptyBlockUnderAHeadingShowsWhatIsStored_data();
    void backspaceInAnEmptyBlockUnderAHeadingShowsWhatIsStored();
    void undoPutsTheCaretWhereTheUndoneEditWas();
};

// The save delay counts from the last edit, not the first, and only one save is in flight at a
// time.
void TestDocEditor::saveWaitsForAPauseAndSendsTheNewestSnapshotOneAtATime()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:a"_qs);
    QCOMPARE(editor->loadState(), DocLoadState::ready);
    // Each edit is followed by 300 ms, so three seconds pass in all without a pause of 800 ms, and
    // nothing may be sent. The last round writes "a" and ten x, the only text the first save may
    // carry.
    for (int i = 0; i < 10; ++i) {
        type(*editor, 0, u"a"_qs + QString(i + 1, u'x'));
        h.clock.advance(300ms);
    }
    QCOMPARE(h.backend->saves.size(), 0);
    h.clock.advance(499ms); // 799 ms after the last edit
    QCOMPARE(h.backend->saves.size(), 0);
    h.clock.advance(1ms);
    QCOMPARE(h.backend->saves.size(), 1);
    QCOMPARE(h.backend->saves[0].payload.body_text, u"axxxxxxxxxx"_qs);

    // Edits while a save is in flight: the chip stays "saving", and the next
    // save carries only the newest of them.
    h.backend->holdSaves = true;
    // "one" goes out after its pause and stays held. "two" and "three" both reach the end of their
    // pause while it hangs; they must wait, and "two" must never be sent at all.
    type(*editor, 0, u"one"_qs);
    h.clock.advance(800ms);
    QCOMPARE(h.backend->saves.size(), 2);
    type(*editor, 0, u"two"_qs);
    h.clock.advance(800ms);
    type(*editor, 0, u"three"_qs);
    h.clock.advance(800ms);
    QCOMPARE(h.backend->saves.size(), 2); // one at a time
    // Cleared before the release. The save of "three" starts when "one" ends, and with the flag
    // still set it would hang as well and the state would never become saved.
    h.backend->holdSaves = false;
    emit h.backend->releaseSaves();
    QCoreApplication::processEvents();
    QCOMPARE(h.backend->saves.size(), 3);
    QCOMPARE(h.backend->saves[2].payload.body_text, u"three"_qs);
    QCOMPARE(editor->saveState(), DocSaveState::saved);
}

// Three failures are scripted: for the first save, for the retry and for the flush on closing. The
// fourth attempt finds the list empty and succeeds.
void TestDocEditor::failedSaveRetriesAfterFiveSecondsEvenAfterTheEditorWent()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:a"_qs);
    h.backend->outcomes = {DocSaveOutcome::failed, DocSaveOutcome::failed, DocSaveOutcome::failed};
    type(*editor, 0, u"lost?"_qs);
    h.clock.advance(800ms);
    QCOMPARE(h.backend->saves.size(), 1);
    QCOMPARE(editor->saveState(), DocSaveState::error);
    // Measured from the edit, 800 + 3000 ms is 3.8 s and too early for a retry. The next 1200 ms
    // reach 5.0 s, where the second attempt is made.
    h.clock.advance(3000ms);
    QCOMPARE(h.backend->saves.size(), 1);
    h.clock.advance(1200ms);
    QCOMPARE(h.backend->saves.size(), 2); // the first tick 5 s after the last edit

    // The editor closes while the changes still wait: closing flushes (and
    // fails), then the owner keeps retrying and the user is told once.
    editor->disappear();
    editor.reset();
    QCOMPARE(h.backend->saves.size(), 3);
    QCOMPARE(h.backend->reports.size(), 1);
    h.clock.advance(6000ms);
    QCOMPARE(h.backend->saves.size(), 4);
    QCOMPARE(h.backend->saves.last().payload.body_text, u"lost?"_qs);
    QVERIFY(!h.center.existingOwner(h.docA)); // saved: the owner retired
}

// Each unsaved snapshot belongs to the document it was typed in. The editor object goes on to
// another document while the save centre keeps the failed snapshot of the first.
void TestDocEditor::saveFailingAfterASwitchStaysWithItsDocument()
{
    Harness h;
    h.backend->stored.insert(h.docB, storedOf(u"p:bee"_qs));
    auto editor = h.open(h.docA, u"p:a"_qs);
    h.backend->outcomes = {DocSaveOutcome::failed};
    type(*editor, 0, u"for A"_qs);
    editor->setDocument({h.docB, u"B"_qs, {}}); // flushes A's edit, which fails
    QCOMPARE(h.backend->saves.size(), 1);
    QCOMPARE(writtenOf(editor->blocks()), u"p:bee"_qs);
    type(*editor, 0, u"for B"_qs);
    // Six seconds cover both the 800 ms pause for B and the five seconds until A is tried again,
    // so the count goes from one to three. The order of the two is left open; the loop below tells
    // them apart by their text.
    h.clock.advance(6000ms);
    QCOMPARE(h.backend->saves.size(), 3);
    for (const auto &save : h.backend->saves)
        QCOMPARE(save.docId, save.payload.body_text == u"for A"_qs ? h.docA : h.docB);

    // Reopening A while a snapshot of it still waits shows that snapshot.
    h.backend->outcomes = {DocSaveOutcome::failed, DocSaveOutcome::failed};
    editor->setDocument({h.docA, u"Doc"_qs, {}});
    type(*editor, 0, u"A again"_qs);
    editor->setDocument({h.docB, u"B"_qs, {}});
    editor->setDocument({h.docA, u"Doc"_qs, {}});
    QCOMPARE(writtenOf(editor->blocks()), u"p:A again"_qs);
}

// The outcome gone differs from failed: it ends the saving instead of starting retries.
void TestDocEditor::documentGoneStopsSavingUntilItLoadsAgain()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:a"_qs);
    h.backend->outcomes = {DocSaveOutcome::gone};
    type(*editor, 0, u"b"_qs);
    h.clock.advance(800ms);
    QCOMPARE(editor->saveState(), DocSaveState::gone);
    // An edit after the document has gone changes the blocks but must not start a save. Twenty
    // seconds are far beyond both the save pause and the retry interval, so the count staying at
    // one rules out either.
    type(*editor, 0, u"c"_qs);
    h.clock.advance(20000ms);
    QCOMPARE(h.backend->saves.size(), 1);

    // Restored from the trash, the document loads again and takes saves again.
    editor.reset();
    auto reopened = h.open(h.docA, u"p:a"_qs);
    QCOMPARE(reopened->saveState(), DocSaveState::idle);
    type(*reopened, 0, u"d"_qs);
    QCOMPARE(reopened->saveState(), DocSaveState::saving); // from the first keystroke, never "Saved"
    h.clock.advance(800ms);
    QCOMPARE(h.backend->saves.size(), 2);
    QCOMPARE(reopened->saveState(), DocSaveState::saved);
}

// A reply can arrive after the editor has moved on. The load of A is left waiting, the editor
// switches to B, and only then is A's answer released.
void TestDocEditor::lateLoadOfAnEarlierDocumentIsDropped()
{
    Harness h;
    h.backend->stored.insert(h.docA, storedOf(u"p:from A"_qs));
    h.backend->stored.insert(h.docB, storedOf(u"p:from B"_qs));
    h.backend->holdLoads = {h.docA};
    // Built by hand and not through Harness::open, which expects the load to finish at once and
    // then sets blocks of its own.
    DocDocEditor editor(h.center, {h.docA, u"A"_qs, {}});
    editor.load();
    h.backend->holdLoads.clear();
    editor.setDocument({h.docB, u"B"_qs, {}});
    QCOMPARE(writtenOf(editor.blocks()), u"p:from B"_qs);
    // Now the first load resumes and returns A's blocks to an editor that shows B. Neither the
    // blocks nor the title may change, and the edit below must be saved under B's id, which shows
    // that the late reply did not swap the document behind the text.
    emit h.backend->releaseLoads();
    QCoreApplication::processEvents();
    QCOMPARE(writtenOf(editor.blocks()), u"p:from B"_qs);
    QCOMPARE(editor.title(), u"B"_qs);
    type(editor, 0, u"edit"_qs);
    h.clock.advance(800ms);
    QCOMPARE(h.backend->saves.size(), 1);
    QCOMPARE(h.backend->saves[0].docId, h.docB);
}

// A missing title stays missing: it is shown as an empty string and sent as no title, and the
// first line of the text is not put in its place.
void TestDocEditor::untitledDocumentKeepsNoTitle()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:First line"_qs, std::nullopt);
    QCOMPARE(editor->title(), QString());
    type(*editor, 0, u"First line!"_qs);
    h.clock.advance(800ms);
    QCOMPARE(h.backend->saves.size(), 1);
    QVERIFY(!h.backend->saves[0].payload.title);

    // An empty stored tree opens from the body text, read as Markdown.
    h.backend->stored.insert(h.docB, {});
    DocDocEditor fromBody(h.center, {h.docB, std::nullopt, u"# Plan\n- one"_qs});
    fromBody.load();
    QCOMPARE(writtenOf(fromBody.blocks()), u"h:Plan | b:one"_qs);
    // This id was never stored, so it loads as empty too. Its body is white space only, and the
    // result must be one empty paragraph, since an editor without any block would have no place
    // for the caret.
    DocDocEditor blank(h.center, {QUuid::createUuid(), std::nullopt, u"  \n"_qs});
    blank.load();
    QCOMPARE(writtenOf(blank.blocks()), u"p:"_qs);
}

// The title is trimmed at both ends and cut to 120 characters; if nothing is left, no title is
// sent.
void TestDocEditor::titleIsTrimmedAndCut_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sent"); // "-" for no title
    QTest::newRow("spaces and line breaks only") << u" \n\t "_qs << u"-"_qs;
    QTest::newRow("trimmed") << u"  Plan \n"_qs << u"Plan"_qs;
    QTest::newRow("130 characters") << QString(130, u'x') << QString(120, u'x');
    // Counts characters, not UTF-16 units. The 130 units become one emoji of two units and 128
    // letters, 129 characters in all. Cut to 120 characters, that leaves the emoji and 119
    // letters, which are 121 units. A cut by units would keep only 118 letters.
    QTest::newRow("emoji count as characters") << QString(130, QChar()).fill(u'a').replace(0, 2, u"👍"_qs)
                                               << (u"👍"_qs + QString(119, u'a'));
}

void TestDocEditor::titleIsTrimmedAndCut()
{
    QFETCH(QString, title);
    QFETCH(QString, sent);
    Harness h;
    auto editor = h.open(h.docA, u"p:a"_qs);
    // The title alone starts a save: the blocks do not change here, and still exactly one save
    // goes out after the pause.
    editor->setTitle(title);
    h.clock.advance(800ms);
    QCOMPARE(h.backend->saves.size(), 1);
    QCOMPARE(h.backend->saves[0].payload.title.value_or(u"-"_qs), sent);
}

// Keystrokes in one block fold into one undo step while less than 400 ms lie between them. In the
// second row the strokes fall at 0, 100, 500 and 600 ms; the gap of exactly 400 ms splits them
// into two steps, while 399 ms in the third row does not.
void TestDocEditor::historyFoldsTyping_data()
{
    QTest::addColumn<QList<int>>("gapsMs"); // before each keystroke after the first
    QTest::addColumn<QList<int>>("blocks"); // block typed into, per keystroke
    QTest::addColumn<int>("undoSteps");
    QTest::newRow("fast word in one block") << QList<int>{100, 100, 100, 100} << QList<int>{0, 0, 0, 0, 0} << 1;
    QTest::newRow("pause of 0.4 s") << QList<int>{100, 400, 100} << QList<int>{0, 0, 0, 0} << 2;
    QTest::newRow("pause just under 0.4 s") << QList<int>{399} << QList<int>{0, 0} << 1;
    // Moving to another block ends a step even without a pause: one stroke in block 0 and two in
    // block 1 make two steps.
    QTest::newRow("other block") << QList<int>{100, 100} << QList<int>{0, 1, 1} << 2;
}

void TestDocEditor::historyFoldsTyping()
{
    QFETCH(QList<int>, gapsMs);
    QFETCH(QList<int>, blocks);
    QFETCH(int, undoSteps);
    Harness h;
    auto editor = h.open(h.docA, u"p: | p:"_qs);
    // The text typed so far, per block. Each keystroke commits the whole text of its block, so the
    // x is added here and the full string is handed over.
    QString texts[2];
    for (int k = 0; k < blocks.size(); ++k) {
        // The clock moves before each keystroke but the first, so there must be exactly one gap
        // fewer than keystrokes in a row of the table.
        if (k > 0) h.clock.advance(std::chrono::milliseconds(gapsMs[k - 1]));
        texts[blocks[k]] += u'x';
        type(*editor, blocks[k], texts[blocks[k]]);
    }
    // The loaded state is never merged with typing: it is always one more step away.
    for (int k = 0; k < undoSteps; ++k) editor->stepHistory(false);
    QCOMPARE(writtenOf(editor->blocks()), u"p: | p:"_qs);
    // The past list contains the present state as its last entry. One entry left means that the
    // loaded state is all there is and nothing remains to undo.
    QCOMPARE(editor->history().past().size(), 1);
}

// Fills the history past its limit, then checks both ends: how far undo goes back, and what
// happens to redo after a new change.
void TestDocEditor::historyIsBoundedAndRedoEndsWithANewChange()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:"_qs);
    QSignalSpy focus(editor.get(), &DocDocEditor::pendingEditChanged);
    // With only the loaded state in the history, undo must not even ask for the focus, which the
    // signal spy would show.
    editor->stepHistory(false); // right after load: nothing
    QCOMPARE(focus.size(), 0);
    // Committed with false, so that each number is a step of its own although no time passes
    // between them.
    for (int k = 1; k <= 150; ++k) editor->commitBlockText(editor->blockAt(0).id, {DocInline::plain(QString::number(k))}, false);
    // 150 changes minus 100 undo steps lands on "50". Older states have been dropped: one more
    // undo changes nothing, and the redo after it gives "51" and not "52", so the refused undo was
    // not counted.
    for (int k = 0; k < 100; ++k) editor->stepHistory(false);
    QCOMPARE(writtenOf(editor->blocks()), u"p:50"_qs);
    editor->stepHistory(false);
    QCOMPARE(writtenOf(editor->blocks()), u"p:50"_qs);
    editor->stepHistory(true);
    QCOMPARE(writtenOf(editor->blocks()), u"p:51"_qs);
    // A new change cuts off the redo branch. The redo that follows finds nothing and the text
    // stays "new".
    editor->commitBlockText(editor->blockAt(0).id, {DocInline::plain(u"new"_qs)}, false);
    editor->stepHistory(true);
    QCOMPARE(writtenOf(editor->blocks()), u"p:new"_qs);
    // A title edit is no step: undo goes to the last block change.
    editor->setTitle(u"Other"_qs);
    // The state before "new" was "51", reached by the redo above. The undo goes there directly and
    // leaves the changed title alone.
    editor->stepHistory(false);
    QCOMPARE(writtenOf(editor->blocks()), u"p:51"_qs);
    QCOMPARE(editor->title(), u"Other"_qs);
}

// The structural edits of the keyboard, one per row, as before, operation and after. The caret
// column is read only when caretBlock is not -1; otherwise its value has no meaning.
void TestDocEditor::blockOperations_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("op"); // enter:i:k (split at char k), back:i, indent:i:d, exit:i, append
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretBlock"); // index given the caret, -1 for none
    QTest::addColumn<int>("caret");      // -1: end of text (selectEnd), -2: start

    QTest::newRow("split a paragraph") << u"p:one two"_qs << u"enter:0:3"_qs << u"p:one | p: two"_qs << 1 << -1;
    QTest::newRow("heading continues as paragraph") << u"h:Title"_qs << u"enter:0:5"_qs << u"h:Title | p:"_qs << 1 << -1;
    // The block after a toggle item becomes its child, one level deeper, and is a toggle item as
    // well. A heading, by contrast, is followed by a plain paragraph at its own level.
    QTest::newRow("toggle's follower nests") << u"t:x"_qs << u"enter:0:1"_qs << u"t:x | >t:"_qs << 1 << -1;
    QTest::newRow("empty bullet becomes paragraph") << u">>b:"_qs << u"enter:0:0"_qs << u">>p:"_qs << -1 << 0;
    // The empty paragraph at depth 2 moves behind the rest of its group, here ">>b:x" and its
    // child, and goes one level up to depth 1. It stays in front of "b:z" at depth 0, so it does
    // not leave the outer group.
    QTest::newRow("empty nested paragraph leaves its group")
        << u">>p: | >>b:x | >>>b:y | b:z"_qs << u"enter:0:0"_qs << u">>b:x | >>>b:y | >p: | b:z"_qs << -1 << 0;
    QTest::newRow("return in a table") << u"T: | p:x"_qs << u"enter:0:0"_qs << u"T: | p: | p:x"_qs << 1 << -1;
    QTest::newRow("backspace outdents") << u"b:a | >c:x"_qs << u"back:1"_qs << u"b:a | c:x"_qs << -1 << 0;
    QTest::newRow("backspace makes a paragraph") << u"p:a | c:x"_qs << u"back:1"_qs << u"p:a | p:x"_qs << -1 << 0;
    // The upper block keeps its type and takes over the text. The caret stands where the two texts
    // meet, at 2, the length of "ab".
    QTest::newRow("backspace joins with caret at the seam") << u"h:ab | p:cd"_qs << u"back:1"_qs << u"h:abcd"_qs << 0 << 2;
    // A divider has no text to join with, so it is removed itself and the block below stays as it
    // was. Code and tables above are handled differently, as the next rows show: there nothing
    // happens.
    QTest::newRow("backspace removes a divider above") << u"p:a | d: | p:b"_qs << u"back:2"_qs << u"p:a | p:b"_qs << -1 << 0;
    QTest::newRow("backspace under code does nothing") << u"k:x | p:b"_qs << u"back:1"_qs << u"k:x | p:b"_qs << -1 << 0;
    QTest::newRow("backspace under a table keeps the text") << u"T: | p:b"_qs << u"back:1"_qs << u"T: | p:b"_qs << -1 << 0;
    QTest::newRow("backspace in the first block") << u"p:a"_qs << u"back:0"_qs << u"p:a"_qs << -1 << 0;
    QTest::newRow("backspace in empty code") << u"k:"_qs << u"back:0"_qs << u"p:"_qs << -1 << 0;
    // A block can move one level in under a list item. Under a paragraph, or with no block above
    // it, the same key leaves the depth as it is.
    QTest::newRow("tab under a list item") << u"b:a | p:b"_qs << u"indent:1:1"_qs << u"b:a | >p:b"_qs << -1 << 0;
    QTest::newRow("tab under a paragraph") << u"p:a | p:b"_qs << u"indent:1:1"_qs << u"p:a | p:b"_qs << -1 << 0;
    QTest::newRow("tab on the first block") << u"b:a"_qs << u"indent:0:1"_qs << u"b:a"_qs << -1 << 0;
    // Depth 1 would need a parent above that can hold children, and the paragraph at depth 0 is
    // none, so the step is refused. Going out to depth 0 needs no parent and is allowed, as the
    // next row shows.
    QTest::newRow("shift-tab 2 to 1 under a paragraph") << u"p:a | >>p:b"_qs << u"indent:1:-1"_qs << u"p:a | >>p:b"_qs << -1 << 0;
    QTest::newRow("shift-tab to 0 always") << u"p:a | >p:b"_qs << u"indent:1:-1"_qs << u"p:a | p:b"_qs << -1 << 0;
    // The two trailing breaks are removed from the code when the caret leaves it, and a new
    // paragraph takes the caret at its start.
    QTest::newRow("leave code at the end") << u"k:x\\n\\n"_qs << u"exit:0"_qs << u"k:x | p:"_qs << 1 << -2;
    // The image cannot hold a caret, so the search goes on to the paragraph after it. Because such
    // a block exists, no new one is added and the document stays unchanged.
    QTest::newRow("leave code past an image") << u"k:x | i:u | p:y"_qs << u"exit:0"_qs << u"k:x | i:u | p:y"_qs << 2 << -2;
    QTest::newRow("click below an empty paragraph") << u"p:a | p:"_qs << u"append"_qs << u"p:a | p:"_qs << 1 << -2;
    QTest::newRow("click below anything else") << u"p:a"_qs << u"append"_qs << u"p:a | p:"_qs << 1 << -2;
}

// Runs one row: splits the operation string, calls the matching editor method and compares the
// blocks, the number of undo steps and the requested caret. An operation with no known name, such
// as "append", ends in the last branch.
void TestDocEditor::blockOperations()
{
    QFETCH(QString, before);
    QFETCH(QString, op);
    QFETCH(QString, after);
    QFETCH(int, caretBlock);
    QFETCH(int, caret);
    Harness h;
    auto editor = h.open(h.docA, before);
    const QStringList parts = op.split(u':');
    const auto id = [&](int i) { return editor->blockAt(i).id; };
    const int pastBefore = int(editor->history().past().size());
    if (parts[0] == u"enter") {
        const DocInlineRuns runs = editor->blockAt(parts[1].toInt()).inline_;
        const QString text = DocDocModel::runsPlainText(runs);
        const int k = parts[2].toInt();
        // The editor receives the two halves, not a position. The test cuts the plain text at k
        // the way a text view would; an empty half is passed as an empty run list.
        editor->enterSplit(id(parts[1].toInt()), text.left(k).isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text.left(k))},
                           text.mid(k).isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text.mid(k))});
    } else if (parts[0] == u"back") {
        editor->backspaceAtStart(id(parts[1].toInt()));
    } else if (parts[0] == u"indent") {
        editor->indentBlock(id(parts[1].toInt()), parts[2].toInt());
    } else if (parts[0] == u"exit") {
        editor->exitCodeBlock(id(parts[1].toInt()), true);
    } else {
        editor->appendParagraphAtEnd();
    }
    QCOMPARE(writtenOf(editor->blocks()), after);
    // One undo step for a change, none without one (a focus only is no change).
    QCOMPARE(int(editor->history().past().size()), pastBefore + (before == after ? 0 : 1));
    // The caret request is kept in pendingEdit for the view. A value of -1 asks for the end of the
    // text, -2 for its start with neither field set, and 0 or more is an exact offset.
    if (caretBlock >= 0) {
        QVERIFY(editor->pendingEdit());
        QCOMPARE(editor->pendingEdit()->blockId, editor->blockAt(caretBlock).id);
        QCOMPARE(*editor->activeBlockId(), editor->blockAt(caretBlock).id);
        if (caret == -1) QVERIFY(editor->pendingEdit()->selectEnd && !editor->pendingEdit()->caret);
        if (caret == -2) QVERIFY(!editor->pendingEdit()->selectEnd && !editor->pendingEdit()->caret);
        if (caret >= 0) QCOMPARE(editor->pendingEdit()->caret.value_or(-1), caret);
    }
}

// Drops of a block before or after another one. A dragged block takes its children with it and
// keeps its own depth wherever it lands.
void TestDocEditor::blockMoving_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("drag");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("result"); // "-" for no move
    QTest::newRow("on itself") << u"p:a | p:b"_qs << 0 << 0 << true << u"-"_qs;
    QTest::newRow("into its own subtree") << u"h:a | >p:b | p:c"_qs << 0 << 1 << true << u"-"_qs;
    QTest::newRow("heading with children after a paragraph")
        << u"h:a | >p:b | >p:c | p:d"_qs << 0 << 3 << true << u"p:d | h:a | >p:b | >p:c"_qs;
    QTest::newRow("nested block keeps its depth") << u"p:a | b:x | >>p:y"_qs << 2 << 0 << false << u">>p:y | p:a | b:x"_qs;
    // "After" means directly behind the target's own row and not behind its subtree, so "p:z" ends
    // up between the heading and the child ">p:b".
    QTest::newRow("after a target goes before its children")
        << u"p:z | h:a | >p:b"_qs << 0 << 1 << true << u"h:a | p:z | >p:b"_qs;
    QTest::newRow("after the last block") << u"p:a | p:b | p:c"_qs << 0 << 2 << true << u"p:b | p:c | p:a"_qs;
}

void TestDocEditor::blockMoving()
{
    QFETCH(QString, before);
    QFETCH(int, drag);
    QFETCH(int, target);
    QFETCH(bool, after);
    QFETCH(QString, result);
    Harness h;
    auto editor = h.open(h.docA, before);
    const int pastBefore = int(editor->history().past().size());
    // The drop is completed directly, without pointer positions; finding the target from the
    // pointer is tested separately. A refused drop must leave the blocks and the history
    // untouched.
    editor->completeDrop(editor->blockAt(drag).id, editor->blockAt(target).id,
                         after ? DocDropEdge::after : DocDropEdge::before);
    QCOMPARE(writtenOf(editor->blocks()), result == u"-" ? before : result);
    QCOMPARE(int(editor->history().past().size()), pastBefore + (result == u"-" ? 0 : 1));
}

// Selection ends are pairs of block index and offset. Copying and replacing must work from the
// blocks' runs alone, because there is no text view here to ask.
void TestDocEditor::crossBlockCopyAndReplaceUseTheRuns()
{
    Harness h;
    // No block has a live view: as for blocks scrolled far out of view.
    auto editor = h.open(h.docA, u"p:ab | i:https://x/y.png | p:cd | k:ef | p:gh"_qs);
    // The image gives no line of its own to the copied text: four text blocks make four lines,
    // although five blocks are selected.
    editor->selectAllDoc();
    QVERIFY(editor->copyCrossBlockSelection());
    QCOMPARE(QGuiApplication::clipboard()->text(), u"ab\ncd\nef\ngh"_qs);

    // From offset 1 in "ab" to offset 1 in "cd". What is taken out is "b", the image and "c"; the
    // rest joins into "ad" with the caret at 1, right after the "a".
    editor->setDocSelection(DocDocSelection{{0, 1}, {2, 1}});
    QCOMPARE(*editor->crossBlockSelectionText(), u"b\nc"_qs);
    editor->replaceCrossBlockSelection();
    QCOMPARE(writtenOf(editor->blocks()), u"p:ad | k:ef | p:gh"_qs);
    QCOMPARE(editor->pendingEdit()->caret.value_or(-1), 1); // at the seam
    QVERIFY(!editor->docSelection());

    editor->selectAllDoc();
    editor->replaceCrossBlockSelection();
    QCOMPARE(writtenOf(editor->blocks()), u"p:"_qs);

    // A selection whose blocks left the document copies nothing and ends.
    editor->setDocSelection(DocDocSelection{{0, 0}, {5, 0}});
    QVERIFY(!editor->copyCrossBlockSelection());
    QVERIFY(!editor->docSelection());
}

// Pasting in the middle of a block splits it into head and tail: head stays in front of what is
// pasted and tail comes behind it. After a table at the end of the document a paragraph must
// follow, so that the caret has somewhere to go.
void TestDocEditor::pasteTableAndMarkdown_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("pasted"); // "table" or Markdown text
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretBlock");
    QTest::newRow("table into an empty paragraph") << u"p:"_qs << u"table"_qs << u""_qs << u""_qs << u"T: | p:"_qs << 1;
    QTest::newRow("table after a heading") << u"h:Title"_qs << u"table"_qs << u"Title"_qs << u""_qs
                                           << u"h:Title | T: | p:"_qs << 2;
    QTest::newRow("table inside a paragraph") << u"p:ab"_qs << u"table"_qs << u"a"_qs << u"b"_qs << u"p:a | T: | p:b"_qs << 2;
    QTest::newRow("markdown replaces an empty paragraph") << u"p:"_qs << u"# H\n- x"_qs << u""_qs << u""_qs
                                                          << u"h:H | b:x"_qs << 1;
    // The pasted items keep their levels relative to each other and are shifted by the target's
    // depth 2, giving 2 and 3. An empty bullet is kept, while an empty paragraph in the row above
    // is replaced.
    QTest::newRow("nested markdown hangs at the target's depth")
        << u">>b:"_qs << u"- a\n  - b"_qs << u""_qs << u""_qs << u">>b: | >>b:a | >>>b:b"_qs << 2;
    // The remaining "y" cannot become part of the code, so it gets a paragraph. In the last row
    // the pasted heading can take text, so the tail joins it as "Hy".
    QTest::newRow("tail after a code fence gets a paragraph")
        << u"p:xy"_qs << u"```\ncode\n```"_qs << u"x"_qs << u"y"_qs << u"p:x | k:code | p:y"_qs << 2;
    QTest::newRow("tail joins the last text block") << u"p:xy"_qs << u"# H"_qs << u"x"_qs << u"y"_qs << u"p:x | h:Hy"_qs << 1;
}

void TestDocEditor::pasteTableAndMarkdown()
{
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    QFETCH(QString, after);
    QFETCH(int, caretBlock);
    Harness h;
    auto editor = h.open(h.docA, before);
    const QUuid targetId = editor->blockAt(0).id;
    const auto runs = [](const QString &t) { return t.isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(t)}; };
    if (pasted == u"table") {
        // Two lines of two cells parted by tabs are read as a table. The result is an optional and
        // is taken without a check, so the sample text has to stay one that is recognised.
        editor->pasteTable(targetId, *DocClipboard::tableRowsFromPlainText(u"a\tb\nc\td"_qs), runs(head), runs(tail));
        if (before == u"p:") QCOMPARE(editor->blockAt(0).id, targetId); // the paragraph became the table
    } else {
        editor->pasteMarkdown(DocDocMarkdown::blocksFromMarkdown(pasted), runs(head), runs(tail), targetId);
    }
    QCOMPARE(writtenOf(editor->blocks()), after);
    QCOMPARE(editor->pendingEdit()->blockId, editor->blockAt(caretBlock).id);
    QVERIFY(editor->pendingEdit()->selectEnd);
}

// The colour belongs to the emoji. Cycling sets both together, so the colour chosen by hand in
// between is overwritten by the next cycle.
void TestDocEditor::calloutCycle()
{
    Harness h;
    auto editor = h.open(h.docA, u"o:note"_qs);
    const QUuid id = editor->blockAt(0).id;
    QCOMPARE(editor->calloutColorEntries(id)[0].current, true);
    editor->cycleCalloutEmoji(id);
    QCOMPARE(editor->blockAt(0).emoji, u"ℹ️"_qs);
    QCOMPARE(editor->blockAt(0).backgroundColor, u"gray"_qs);
    editor->setCalloutBackground(id, u"chartreuse"_qs);
    // A colour the list does not know is stored all the same, and no entry may then be marked as
    // the current one.
    for (const auto &entry : editor->calloutColorEntries(id)) QVERIFY(!entry.current);
    editor->cycleCalloutEmoji(id);
    QCOMPARE(editor->blockAt(0).backgroundColor, u"default"_qs);
    QCOMPARE(editor->blockAt(0).emoji, u"🔥"_qs);
}

// The editor's running count must match a count made from the whole text after each kind of edit.
// The expected value is computed anew each time, so the test does not depend on how code blocks
// are counted.
void TestDocEditor::wordCountFollowsEdits()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:one two | k:not words? | p:three"_qs);
    const auto recount = [&] { return DocDocStats::count(DocDocModel::plainText(editor->blocks())).words; };
    QCOMPARE(editor->stats().words, recount());
    type(*editor, 0, u"one"_qs);
    QCOMPARE(editor->stats().words, recount());
    // Makes 1300 words of one letter each. Reading time is rounded up at 220 words a minute: (1300
    // + 219) / 220 gives 6 in whole numbers, although 1300 / 220 is only about 5.9.
    type(*editor, 2, QString(1300, u'w').replace(u"w"_qs, u"w "_qs));
    QCOMPARE(editor->stats().words, recount());
    QCOMPARE(editor->stats().minutes, (recount() + 219) / 220);
    // Under a code block this key changes nothing, as the rows of blockOperations show. The count
    // must stay right after an operation without effect too.
    editor->backspaceAtStart(editor->blockAt(2).id);
    QCOMPARE(editor->stats().words, recount());
}

// Accepted are web addresses with a host and inline pictures of an accepted type. Inline data of
// another kind, including an SVG picture, is refused, and an empty entry takes the address away.
void TestDocEditor::imageAddressAcceptsOnlyWebAndInlineImages_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // "-" when refused
    QTest::newRow("https, trimmed") << u"  https://example.com/a.png\t"_qs << u"https://example.com/a.png"_qs;
    QTest::newRow("http") << u"http://example.com/a.png"_qs << u"http://example.com/a.png"_qs;
    QTest::newRow("inline image") << u"data:image/png;base64,AAAA"_qs << u"data:image/png;base64,AAAA"_qs;
    QTest::newRow("empty clears") << u""_qs << u""_qs;
    QTest::newRow("local file") << u"file:///etc/passwd"_qs << u"-"_qs;
    QTest::newRow("script") << u"javascript:alert(1)"_qs << u"-"_qs;
    QTest::newRow("other data") << u"data:text/html,<b>"_qs << u"-"_qs;
    QTest::newRow("inline picture of another type") << u"data:image/svg+xml;base64,PHN2Zy8+"_qs << u"-"_qs;
    QTest::newRow("no host") << u"https://"_qs << u"-"_qs;
}

// The sheet is driven through the editor: choose the block, set the draft, save. A refusal keeps
// the old address, leaves the prompt open for another try and gives exactly one notice.
void TestDocEditor::imageAddressAcceptsOnlyWebAndInlineImages()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Harness h;
    auto editor = h.open(h.docA, u"i:old"_qs);
    editor->setImagePromptFor(editor->blockAt(0).id);
    editor->setImageURLDraft(typed);
    QSignalSpy notices(editor.get(), &DocDocEditor::notice);
    const bool saved = editor->saveImagePrompt();
    QCOMPARE(saved, stored != u"-");
    QCOMPARE(editor->blockAt(0).imageURL, stored == u"-" ? u"old"_qs : stored);
    QCOMPARE(bool(editor->imagePromptFor()), !saved); // a refused address keeps the sheet open
    QCOMPARE(notices.size(), saved ? 0 : 1);
}

// Creating a document takes time, and the text may change until the id arrives. The editor must
// look at the text again before it deletes the trigger and the query.
void TestDocEditor::mentionAfterCreateLandsAtTheCaretWhenTheTriggerMoved()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:see @Plan"_qs);
    const QUuid id = editor->blockAt(0).id;
    h.backend->holdCreate = true;
    // The range is offset 4 and length 5, which is "@Plan" in "see @Plan". The menu closes as soon
    // as the creation starts, without waiting for the reply.
    editor->openTrigger(id, u'@', u"Plan"_qs, {4, 5});
    editor->createDocAndMention(u"Plan"_qs);
    QVERIFY(!editor->menu());
    // Typing went on meanwhile: the trigger is no longer where it was.
    editor->commitBlockText(id, {DocInline::plain(u"xx see @Plan"_qs)}, true);
    emit h.backend->releaseCreate();
    QCoreApplication::processEvents();
    const DocInlineRuns runs = editor->blockAt(0).inline_;
    QCOMPARE(DocDocModel::runsPlainText(DocInlineRuns{runs[0]}), u"xx see @Plan"_qs); // nothing deleted
    QVERIFY(runs.size() >= 2 && runs[1].isMention());

    // Where it still stands, the trigger and query are replaced by the mention.
    editor->commitBlockText(id, {DocInline::plain(u"see @Plan"_qs)}, true);
    editor->openTrigger(id, u'@', u"Plan"_qs, {4, 5});
    editor->createDocAndMention(u"Plan"_qs);
    emit h.backend->releaseCreate();
    QCoreApplication::processEvents();
    const DocInlineRuns replaced = editor->blockAt(0).inline_;
    QCOMPARE(replaced.size(), 3);
    QCOMPARE(replaced[0].text, u"see "_qs);
    QVERIFY(replaced[1].isMention());
}

// An edit meant for a block without a text view must not wait for one, or it would be missing from
// a save. It is applied to the runs at once.
void TestDocEditor::pendingEditForABlockWithoutViewReachesTheModel()
{
    Harness h;
    auto editor = h.open(h.docA, u"p:hello @x world"_qs);
    DocPendingEdit edit;
    edit.blockId = editor->blockAt(0).id;
    // Offset 6 and length 2 cover "@x" in "hello @x world". The mention takes their place, the
    // text before and after it keeps its spaces, and the caret ends at 8, two positions past
    // "hello ".
    edit.deleteRange = {6, 2};
    edit.insertMention = u"ITEM"_qs;
    editor->setPendingEdit(edit);
    const DocInlineRuns runs = editor->blockAt(0).inline_;
    QCOMPARE(runs.size(), 4);
    QCOMPARE(runs[0].text, u"hello "_qs);
    QVERIFY(runs[1].isMention());
    QCOMPARE(runs[3].text, u" world"_qs);
    // What stays pending is only the caret, for the view that comes later.
    QVERIFY(editor->pendingEdit() && editor->pendingEdit()->focusOnly);
    QCOMPARE(editor->pendingEdit()->caret.value_or(-1), 8);
}

// Rows are widgets and too costly to make for a whole long document. With 2000 blocks in a 600
// pixel high view, fewer than 200 may exist.
void TestDocEditor::blockListMakesRowsOnlyNearTheView()
{
    Harness h;
    QStringList lines;
    for (int i = 0; i < 2000; ++i) lines.append(u"p:Paragraph number "_qs + QString::number(i));
    // The view makes its own editor and loads through the backend, so the blocks are put into the
    // store and not set with Harness::open.
    h.backend->stored.insert(h.docA, storedOf(lines.join(u" | "_qs)));
    DocEditorView view(h.center, {h.docA, u"Long"_qs, {}});
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QCOMPARE(view.editor().blockCount(), 2000);
    const int live = view.blockList()->liveRowCount();
    QVERIFY2(live > 0 && live < 200, qPrintable(QString::number(live)));
    // A caret placed in a far block makes its row and scrolls to it.
    const QUuid far = view.editor().blockAt(1500).id;
    DocPendingEdit edit;
    edit.blockId = far;
    edit.focusOnly = true;
    view.editor().setPendingEdit(edit);
    // The row must exist directly after the edit is set, without a turn of the event loop: the
    // request itself makes the list create it, far outside the visible part.
    QVERIFY(view.blockList()->rowFor(far));
    QVERIFY(view.scrollArea()->verticalScrollBar()->value() > 0);
    QTRY_VERIFY(!view.editor().pendingEdit()); // the new view takes a focus-only edit on its next turn
}

namespace {
// Counts the paint events each watched widget receives.
struct PaintCounter : QObject {
    // Counted per widget, and a widget that was never painted has no entry, so it reads as 0.
    QHash<QObject *, int> paints;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++paints[watched];
        // Returning false passes the event on. Filtering it out would stop the row from painting
        // and change what is being measured.
        return false;
    }
};
} // namespace

void TestDocEditor::anEditRepaintsTheRowsThatShowIt_data()
{
    QTest::addColumn<bool>("typeChange");
    QTest::addColumn<QList<int>>("repainted");
    QTest::addColumn<QList<int>>("untouched");
    // New text in block 1 is drawn in its row alone.
    QTest::newRow("text") << false << QList<int>{1} << QList<int>{0, 2, 3};
    // Block 1 becoming a numbered item renumbers the items after it.
    QTest::newRow("type") << true << QList<int>{1, 2, 3} << QList<int>{};
}

// Guards against repainting more than needed: an edit to one block must reach the rows that show a
// difference and leave the others alone.
void TestDocEditor::anEditRepaintsTheRowsThatShowIt()
{
    QFETCH(bool, typeChange);
    QFETCH(QList<int>, repainted);
    QFETCH(QList<int>, untouched);
    Harness h;
    h.backend->stored.insert(h.docA, storedOf(u"p:Zero | p:One | n:Two | n:Three"_qs));
    DocEditorView view(h.center, {h.docA, u"Rows"_qs, {}});
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    DocDocEditor &editor = view.editor();
    QTRY_COMPARE(view.blockList()->liveRowCount(), 4);
    QTest::qWait(50); // the first frames and the rows' first measurements
    QCoreApplication::processEvents();
    // Installed after the first frames, so that only paints caused by the edit are counted. It is
    // destroyed before the view; Qt then drops it as an event filter by itself.
    PaintCounter counter;
    QList<QWidget *> rows;
    for (int i = 0; i < 4; ++i) {
        rows.append(view.blockList()->rowFor(editor.blockAt(i).id));
        rows.last()->installEventFilter(&counter);
    }
    // A changed copy handed back with updateBlock. The id stays the same, which is how the editor
    // finds the block to replace.
    DocBlockModel one = editor.blockAt(1);
    if (typeChange)
        one.type = T::numberedListItem;
    else
        one.inline_ = {DocInline::plain(u"One more"_qs)};
    editor.updateBlock(one);
    for (int i : repainted)
        QTRY_VERIFY2(counter.paints.value(rows[i]) > 0, qPrintable(QString::number(i)));
    // A paint that must not happen cannot be waited for, so a fixed time passes before the zero
    // counts are checked. The expected paints above are retried until they come.
    QTest::qWait(50);
    for (int i : untouched)
        QVERIFY2(counter.paints.value(rows[i]) == 0, qPrintable(QString::number(i)));
}

// Rows A (0–40), B (40–80), C (80–120), 600 wide, as the list reports them.
void TestDocEditor::blockDragTargetsTheRowUnderThePointer_data()
{
    // A row owns its top and left edge but not its bottom and right one: y = 80 belongs to C,
    // while y = 120 and x = 600 hit nothing. Within a row the middle counts as the lower half, so
    // y = 60 in B, which spans 40 to 80, drops after it.
    QTest::addColumn<int>("drag");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("target"); // -1: none
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("released");
    QTest::newRow("upper half of the next row") << 0 << QPointF(10, 50) << 1 << false << u"p:A | p:B | p:C"_qs;
    QTest::newRow("exactly on the middle drops after") << 0 << QPointF(10, 60) << 1 << true << u"p:B | p:A | p:C"_qs;
    QTest::newRow("before the row after that, same order") << 0 << QPointF(10, 80) << 2 << false << u"p:B | p:A | p:C"_qs;
    QTest::newRow("over the dragged row itself") << 0 << QPointF(10, 20) << -1 << false << u"p:A | p:B | p:C"_qs;
    QTest::newRow("last row, lower half") << 0 << QPointF(599, 119.5) << 2 << true << u"p:B | p:C | p:A"_qs;
    QTest::newRow("below the last row") << 0 << QPointF(10, 120) << -1 << false << u"p:A | p:B | p:C"_qs;
    QTest::newRow("right of the rows") << 0 << QPointF(600, 50) << -1 << false << u"p:A | p:B | p:C"_qs;
    QTest::newRow("above the first row") << 2 << QPointF(10, -1) << -1 << false << u"p:A | p:B | p:C"_qs;
    QTest::newRow("upwards to the top") << 2 << QPointF(0, 0) << 0 << false << u"p:C | p:A | p:B"_qs;
}

// Works without widgets: the frames that the list would report are set by hand. While the drag
// goes on the editor holds its id, location, target and edge; finishing clears them and does the
// drop. Without a target, the release moves nothing.
void TestDocEditor::blockDragTargetsTheRowUnderThePointer()
{
    QFETCH(int, drag);
    QFETCH(QPointF, point);
    QFETCH(int, target);
    QFETCH(bool, after);
    QFETCH(QString, released);
    Harness h;
    auto editor = h.open(h.docA, u"p:A | p:B | p:C"_qs);
    QHash<QUuid, QRectF> frames;
    for (int i = 0; i < 3; ++i) frames.insert(editor->blockAt(i).id, QRectF(0, 40 * i, 600, 40));
    editor->setRowFrames(frames);
    const QUuid dragged = editor->blockAt(drag).id;
    editor->updateBlockDrag(dragged, point);
    QVERIFY(editor->blockDrag());
    QCOMPARE(editor->blockDrag()->id, dragged);
    QCOMPARE(editor->blockDrag()->location, point);
    if (target < 0) {
        QVERIFY(!editor->blockDrag()->target);
        QVERIFY(!editor->blockDrag()->edge);
    } else {
        QCOMPARE(*editor->blockDrag()->target, editor->blockAt(target).id);
        QCOMPARE(*editor->blockDrag()->edge, after ? DocDropEdge::after : DocDropEdge::before);
    }
    editor->finishBlockDrag(dragged, point);
    QVERIFY(!editor->blockDrag());
    QCOMPARE(writtenOf(editor->blocks()), released);
}

void TestDocEditor::blockDragInAScrolledEditorFollowsThePointer()
{
    // Called before the view is made, as in the other tests that look for a floating part of the
    // editor inside the view afterwards.
    installDocDragPreview();
    Harness h;
    QStringList lines;
    for (int i = 0; i < 120; ++i) lines.append(u"p:Line "_qs + QString::number(i));
    h.backend->stored.insert(h.docA, storedOf(lines.join(u" | "_qs)));
    DocEditorView view(h.center, {h.docA, u"Long"_qs, {}});
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.editor().blockCount(), 120);
    QCoreApplication::processEvents();
    view.scrollArea()->verticalScrollBar()->setValue(1200);
    QTest::qWait(50);
    // Checked again after a wait, because rows made during the scroll are measured late and could
    // shift the position. The coordinates below are only meaningful if the view holds still.
    QCOMPARE(view.scrollArea()->verticalScrollBar()->value(), 1200);

    // Two rows in the middle of the view, by the frames the editor holds.
    DocDocEditor &editor = view.editor();
    QList<QUuid> shown;
    for (int i = 0; i < editor.blockCount(); ++i) {
        // The frames are in the coordinates of the view, so they move with the scrolling. Blocks
        // without a live row have no entry and give an empty rectangle. The limits keep the chosen
        // rows well away from the edges.
        const QRectF f = editor.rowFrames().value(editor.blockAt(i).id);
        if (!f.isEmpty() && f.top() > 150 && f.bottom() < 450) shown.append(editor.blockAt(i).id);
    }
    QVERIFY(shown.size() >= 4);
    // The first and the fourth of the rows found, so two rows lie between them and the drop makes
    // a real move. At least four are needed for that.
    const QUuid dragged = shown[0];
    const QUuid target = shown[3];
    auto *row = qobject_cast<DocBlockRow *>(view.blockList()->rowFor(dragged));
    QVERIFY(row);
    const QRectF targetFrame = editor.rowFrames().value(target);
    // Two pixels below the middle, which is surely in the lower half even after rounding, so the
    // expected edge is after.
    const QPoint lowerHalf = (targetFrame.center() + QPointF(0, 2)).toPoint();
    // The handle reports positions in its own coordinates. The point is chosen in the view and
    // mapped into the handle, so the editor has to map it back through the scrolled content to
    // find the right row.
    emit row->dragHandle()->dragMoved(QPointF(row->dragHandle()->mapFrom(&view, lowerHalf)));
    QVERIFY(editor.blockDrag());
    QCOMPARE(editor.blockDrag()->target.value_or(QUuid()), target);
    QCOMPARE(editor.blockDrag()->edge.value_or(DocDropEdge::before), DocDropEdge::after);

    // The card floats beside the pointer and takes no clicks.
    auto *card = view.findChild<DocDragPreview *>();
    QVERIFY(card);
    QVERIFY(card->isVisible());
    QCOMPARE(card->shownBlock()->id, dragged);
    // The card must cover a point 64 pixels to the right of the pointer, so it is beside the
    // pointer and moves with it.
    QVERIFY(card->geometry().contains(lowerHalf + QPoint(64, 0)));
    QVERIFY(card->testAttribute(Qt::WA_TransparentForMouseEvents));

    emit row->dragHandle()->dragFinished(QPointF(row->dragHandle()->mapFrom(&view, lowerHalf)));
    QVERIFY(!editor.blockDrag());
    QVERIFY(!card->isVisible());
    // Moving a block down shifts those between one place up, so the check is relative: the block
    // right before the dragged one must be the target.
    const int at = editor.indexOfBlock(dragged);
    QCOMPARE(editor.blockAt(at - 1).id, target);
}

// The mark in front of the text depends on the type and, for check items, on the ticked state. An
// empty block shows the placeholder without a mark. Headings differ by level in size and are
// semibold. The two image rows end before the font is read, so their pixel value is unused.
void TestDocEditor::dragCardShowsTheBlock_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("semibold");
    QTest::newRow("ticked check item") << u"c:Buy milk"_qs << true << 1 << u"☑ Buy milk"_qs << 14 << false;
    QTest::newRow("open check item") << u"c:Buy milk"_qs << false << 1 << u"☐ Buy milk"_qs << 14 << false;
    QTest::newRow("bulleted item") << u"b:Point"_qs << false << 1 << u"• Point"_qs << 14 << false;
    QTest::newRow("numbered item unchanged") << u"n:Step"_qs << false << 1 << u"Step"_qs << 14 << false;
    QTest::newRow("empty paragraph") << u"p:"_qs << false << 1 << u"Empty block"_qs << 14 << false;
    QTest::newRow("empty bulleted item has no mark") << u"b:"_qs << false << 1 << u"Empty block"_qs << 14 << false;
    QTest::newRow("heading 1") << u"h:Title"_qs << false << 1 << u"Title"_qs << 22 << true;
    QTest::newRow("heading 2") << u"h:Title"_qs << false << 2 << u"Title"_qs << 17 << true;
    QTest::newRow("heading 3") << u"h:Title"_qs << false << 3 << u"Title"_qs << 15 << true;
    QTest::newRow("image without caption") << u"i:https://x.test/a.png"_qs << false << 1 << u"Image"_qs << 0 << false;
    QTest::newRow("image with caption") << u"i:https://x.test/a.png"_qs << false << 1 << u"A cat"_qs << 0 << false;
}

void TestDocEditor::dragCardShowsTheBlock()
{
    QFETCH(QString, block);
    QFETCH(bool, checked);
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(int, pixels);
    QFETCH(bool, semibold);
    DocBlockModel b = blockOf(block);
    b.checked = checked;
    b.level = level;
    const NativeAppLanguage english = NativeAppLanguage::english;
    // An image is described by its caption, or by a general word when it has none. The caption is
    // set only in the row that expects another text than that word, so both ways are covered by
    // one column.
    if (b.type == T::image) {
        if (text != u"Image") b.caption = text;
        QCOMPARE(DocDragPreview::imageLine(b, english), text);
        return;
    }
    QCOMPARE(DocDragPreview::previewText(b, english), text);
    const QFont font = DocDragPreview::previewFont(b);
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.weight() == GeneratedFontWeights::semibold, semibold);
}

// The outline needs at least one heading and an editor at least 625 wide; the two middle rows
// stand directly on either side of that limit.
void TestDocEditor::outlineNeedsAHeadingAndRoom_data()
{
    QTest::addColumn<QString>("doc");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no heading") << u"p:a | b:b"_qs << 1000 << false;
    QTest::newRow("a heading, wide") << u"p:a | h:b"_qs << 1000 << true;
    QTest::newRow("624 wide") << u"h:b"_qs << 624 << false;
    QTest::newRow("625 wide") << u"h:b"_qs << 625 << true;
    QTest::newRow("narrow") << u"h:b"_qs << 400 << false;
}

// Checks the first state for the given width, then that the outline follows both conditions later:
// resizing to 1000 shows it when the document has a heading, and replacing all blocks by a
// paragraph hides it again.
void TestDocEditor::outlineNeedsAHeadingAndRoom()
{
    QFETCH(QString, doc);
    QFETCH(int, width);
    QFETCH(bool, shown);
    installDocHeadingOutline();
    Harness h;
    h.backend->stored.insert(h.docA, storedOf(doc));
    DocEditorView view(h.center, {h.docA, u"Doc"_qs, {}});
    view.resize(width, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.editor().loadState(), DocLoadState::ready);
    QTest::qWait(50); // the outline reads the loaded blocks on its next turn
    auto *outline = view.findChild<DocHeadingOutline *>();
    QVERIFY(outline);
    QCOMPARE(outline->isVisible(), shown);
    // Widening the editor, or removing the last heading, changes it at once.
    view.resize(1000, 500);
    QCoreApplication::processEvents();
    QCOMPARE(outline->isVisible(), doc.contains(u"h:"));
    view.editor().setBlocks({blockOf(u"p:plain"_qs)});
    QTRY_VERIFY(!outline->isVisible());
}

void TestDocEditor::outlineListsFoldsAndGoesToHeadings()
{
    installDocHeadingOutline();
    Harness h;
    QStringList lines{u"h:Intro"_qs, u"h:Details"_qs, u"p:text"_qs, u"h:"_qs, u"h:Second"_qs};
    // Each filler is inserted at index 4, so the last heading is pushed down. The result is Intro,
    // Details, text and the empty heading at 0 to 3, the fillers at 4 to 83 and Second at 84, far
    // enough down to need scrolling.
    for (int i = 0; i < 80; ++i) lines.insert(4, u"p:Filler "_qs + QString::number(i));
    h.backend->stored.insert(h.docA, storedOf(lines.join(u" | "_qs)));
    DocEditorView view(h.center, {h.docA, u"Doc"_qs, {}});
    view.resize(1000, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    DocDocEditor &editor = view.editor();
    QTRY_COMPARE(editor.loadState(), DocLoadState::ready);
    // Levels: Intro 1, Details 2, the untitled one 2, Second 1.
    QList<DocBlockModel> blocks = editor.blocks();
    // The notation has no heading levels, so they are set on the loaded blocks. The outline then
    // has four rows, in which the two headings of level 2 hang under Intro.
    blocks[1].level = 2;
    blocks[3].level = 2;
    editor.setBlocks(blocks);
    auto *outline = view.findChild<DocHeadingOutline *>();
    QVERIFY(outline);
    DocOutlineList *list = outline->list();
    QTRY_COMPARE(list->rows().size(), 4);

    // Closed at first: a strip with the fold button, the list out of reach.
    QCOMPARE(outline->width(), DocHeadingOutline::closedWidth);
    QVERIFY(!list->isVisible());
    outline->foldButton()->click();
    QVERIFY(editor.outlineOpen());
    QTRY_COMPARE(outline->width(), DocHeadingOutline::openWidth);
    QVERIFY(list->isVisible());

    const QList<DocHeadingOutline::Row> &rows = list->rows();
    QCOMPARE(DocOutlineList::labelText(rows[0]), u"Intro"_qs);
    QCOMPARE(DocOutlineList::labelText(rows[2]), u"Untitled"_qs);
    QCOMPARE(rows[1].rowDepth, 1);
    // Intro has children because deeper headings follow it before the next one of its level.
    // Second has none, so a click where its caret would be must hit nothing, as checked below.
    QVERIFY(rows[0].hasChildren && !rows[3].hasChildren);
    QCOMPARE(DocOutlineList::labelFont(rows[0].level).weight(), GeneratedFontWeights::semibold);
    QCOMPARE(DocOutlineList::labelFont(rows[1].level).weight(), GeneratedFontWeights::regular);
    // Each level indents 12; a heading without a caret lines up with a sibling that has one.
    QCOMPARE(list->labelRect(1).left() - list->labelRect(0).left(), 12.0);
    QCOMPARE(list->labelRect(3).left(), list->labelRect(0).left());
    QCOMPARE(list->hitAt(list->caretRect(3).center()).part, DocOutlineList::Part::None);

    // The caret folds the section in the outline and in the document.
    const QUuid intro = editor.blockAt(0).id;
    const QUuid details = editor.blockAt(1).id;
    // Folding Intro takes both headings of level 2 out of the list, leaving two rows of four, and
    // hides the block Details in the document. The second click must bring back the same state.
    QTest::mouseClick(list, Qt::LeftButton, {}, list->caretRect(0).center().toPoint());
    QVERIFY(editor.collapsedHeadings().contains(intro));
    QCOMPARE(list->rows().size(), 2);
    QVERIFY(list->rows()[0].collapsed);
    QVERIFY(editor.hiddenBlocks().contains(details));
    QTest::mouseClick(list, Qt::LeftButton, {}, list->caretRect(0).center().toPoint());
    QVERIFY(!editor.collapsedHeadings().contains(intro));
    QCOMPARE(list->rows().size(), 4);
    QVERIFY(!editor.hiddenBlocks().contains(details));

    // A heading's label makes it the active block and brings its row to the top.
    const QUuid second = editor.blockAt(editor.blockCount() - 1).id;
    QTest::mouseClick(list, Qt::LeftButton, {}, list->labelRect(3).center().toPoint());
    QCOMPARE(editor.activeBlockId().value_or(QUuid()), second);
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    // The last heading can only come to the top if enough content lies below it. Otherwise the
    // scroll bar stops at its maximum, so the smaller of the two values is expected.
    QTRY_COMPARE(bar->value(), std::min(view.blockList()->blockTop(editor.blockCount() - 1), bar->maximum()));
    QVERIFY(bar->value() > 0);

    // A renamed heading shows at once.
    blocks = editor.blocks();
    blocks[0].inline_ = {DocInline::plain(u"Overview"_qs)};
    editor.updateBlock(blocks[0]);
    QTRY_COMPARE(DocOutlineList::labelText(list->rows()[0]), u"Overview"_qs);

    outline->foldButton()->click();
    QTRY_COMPARE(outline->width(), DocHeadingOutline::closedWidth);
    QVERIFY(!list->isVisible());
}

namespace {

// A picture as a data address, so that an image block can load it without a network or a file. Its
// size is known, which the tests on scaling rely on.
QString pngDataUrl(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return imageDataUrl(image, "png");
}

// Sends the event straight to the widget, so the position may lie outside of it, as it does for a
// widget that holds the mouse during a drag. The global position is worked out from where the
// widget stands at that moment. A move carries no button of its own, only the buttons held down,
// as Qt does it.
void sendMouse(QWidget *widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    const QPointF global = widget->mapToGlobal(at);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, at, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// The empty image block's file chooser names its file type in the interface language, as its button does.
void TestDocEditor::pictureChooserTypeInTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << int(NativeAppLanguage::english);
    QTest::newRow("German") << int(NativeAppLanguage::german);
    QTest::newRow("Chinese") << int(NativeAppLanguage::chinese);
}

// Runs the whole way from the language setting to the dialog. The block has no address, so its row
// shows the placeholder with the button for choosing a file.
void TestDocEditor::pictureChooserTypeInTheLanguage()
{
    QFETCH(int, language);
    const NativeAppLanguage lang(static_cast<NativeAppLanguage::Case>(language));
    MemoryUserSettings settings;
    settings.setValue(NativeLocalization::languageSettingKey, lang.rawValue());
    UserSettings::setShared(&settings);
    // A failed check returns from the function early, so the reset sits in a guard. It is declared
    // after the settings object and before the harness: the view goes first, then the shared
    // pointer is reset, and only then does the object disappear.
    const auto restore = qScopeGuard([] { UserSettings::setShared(nullptr); });
    Harness h;
    h.backend->stored.insert(h.docA, storedOf(u"p:above"_qs));
    DocEditorView view(h.center, {h.docA, u"Doc"_qs, {}});
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    DocDocEditor &editor = view.editor();
    QTRY_COMPARE(editor.loadState(), DocLoadState::ready);
    const DocBlockModel image = blockOf(u"i:"_qs);
    editor.setBlocks({editor.blockAt(0), image});
    QTRY_VERIFY(view.blockList()->rowFor(image.id));
    auto *row = qobject_cast<DocBlockRow *>(view.blockList()->rowFor(image.id));
    QVERIFY(row);
    QTRY_COMPARE(row->imageView()->phase(), DocImageBlockView::Phase::Placeholder);
    const QString typeName = WorkspaceCopy::t(L::addImage, lang);
    // Found by its text in the chosen language. If the button were not translated, it would not be
    // found, so this search is the check of the button's own label.
    QPushButton *choose = nullptr;
    for (QPushButton *b : row->imageView()->findChildren<QPushButton *>())
        if (b->text() == typeName) choose = b;
    QVERIFY2(choose, qPrintable(typeName));
    QTRY_VERIFY(choose->isVisible());
    QTest::mouseClick(choose, Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    // The dialog must be shown without blocking, or the click above would not return and this line
    // would never be reached. It is closed by reject() at the end.
    QTRY_VERIFY((dialog = view.window()->findChild<QFileDialog *>()) && dialog->isVisible());
    QCoreApplication::processEvents();
    const QStringList filters = dialog->nameFilters();
    QCOMPARE(filters.size(), 1);
    QVERIFY2(filters.first().startsWith(typeName + u" ("_qs), qPrintable(filters.first()));
    QVERIFY(filters.first().contains(u"*.png"_qs));
    dialog->reject();
}

// A width is limited to the range from 160 to the width of the row and cut down to a whole number:
// 400 + 32.8 is 432.8 and is stored as 432, not rounded to 433. A stored width of zero or less is
// ignored, and the drag starts from the width at which the picture is shown.
void TestDocEditor::imageResizeClampsAndStoresWholePoints_data()
{
    QTest::addColumn<double>("stored");   // previewWidth before; 0 and below count as none
    QTest::addColumn<double>("moveBy");
    QTest::addColumn<QString>("expected"); // a number, "row" (the row's width) or "measured-100"
    QTest::newRow("narrower by 50") << 600.0 << -50.0 << u"550"_qs;
    QTest::newRow("far left stops at 160") << 600.0 << -1000.0 << u"160"_qs;
    QTest::newRow("far right stops at the row") << 600.0 << 5000.0 << u"row"_qs;
    QTest::newRow("fraction cut to whole points") << 400.0 << 32.8 << u"432"_qs;
    QTest::newRow("zero width starts from the picture") << 0.0 << -100.0 << u"measured-100"_qs;
    QTest::newRow("negative width starts from the picture") << -20.0 << -100.0 << u"measured-100"_qs;
}

void TestDocEditor::imageResizeClampsAndStoresWholePoints()
{
    QFETCH(double, stored);
    QFETCH(double, moveBy);
    QFETCH(QString, expected);
    Harness h;
    h.backend->stored.insert(h.docA, storedOf(u"p:above"_qs));
    DocEditorView view(h.center, {h.docA, u"Doc"_qs, {}});
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    DocDocEditor &editor = view.editor();
    QTRY_COMPARE(editor.loadState(), DocLoadState::ready);
    DocBlockModel image = blockOf(u"i:"_qs + pngDataUrl(800, 400));
    image.previewWidth = stored;
    editor.setBlocks({editor.blockAt(0), image});
    // Taken after the image has been set, so that the difference at the end counts the drag alone.
    const int pastBefore = int(editor.history().past().size());
    QTRY_VERIFY(view.blockList()->rowFor(image.id));
    auto *row = qobject_cast<DocBlockRow *>(view.blockList()->rowFor(image.id));
    QVERIFY(row);
    QTRY_COMPARE(row->imageView()->phase(), DocImageBlockView::Phase::Loaded);
    QCoreApplication::processEvents();
    const qreal measured = row->imageView()->naturalWidth();
    QVERIFY(measured > 0);

    // The handle is there only while the pointer is over the row.
    DocImageResizeHandle *handle = row->resizeHandle();
    QVERIFY(handle);
    // The real pointer may happen to be over the window, so the row is first told that it has
    // left. Only then does the hidden handle say something about the row's own state.
    QApplication::sendEvent(row, std::make_unique<QEvent>(QEvent::Leave).get());
    QVERIFY(!handle->isVisible());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), row->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(row, &enter);
    QVERIFY(handle->isVisible());
    const QRect picture = row->imageView()->pictureRect().translated(row->imageView()->pos());
    // QRect::right() is the last column inside the rectangle, so the picture's edge is at right()
    // + 1. The handle is placed relative to that edge and not to the row.
    QCOMPARE(handle->geometry().center().x(), picture.right() + 1 + DocImageResizeHandle::outset - 2);

    // Pointer positions in the row: the handle moves with the picture's edge.
    const QPointF press = handle->mapToParent(QPointF(handle->rect().center()));
    // Turns a distance in the row into a position in the handle. The handle's place is read at
    // each call because it moves along with the picture's edge during the drag; with a fixed
    // offset the same pointer position would be counted wrongly after the first move.
    const auto at = [&](qreal dx) { return press + QPointF(dx, 0) - QPointF(handle->pos()); };
    sendMouse(handle, QEvent::MouseButtonPress, at(0), Qt::LeftButton);
    // Half the way first. The picture follows through dragWidth while the block keeps its stored
    // width, so a drag leaves neither a save nor an undo step for the positions in between.
    sendMouse(handle, QEvent::MouseMove, at(moveBy / 2), Qt::LeftButton);
    QVERIFY(row->imageView()->dragWidth());
    QCOMPARE(editor.block(image.id)->previewWidth.value_or(-1), stored); // nothing stored mid-drag
    sendMouse(handle, QEvent::MouseMove, at(moveBy), Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, at(moveBy), Qt::NoButton);
    QVERIFY(!row->imageView()->dragWidth());

    double want = 0;
    if (expected == u"row") want = row->width();
    else if (expected == u"measured-100") want = std::trunc(measured - 100);
    else want = expected.toDouble();
    QCOMPARE(editor.block(image.id)->previewWidth.value_or(-1), want);
    // The whole drag is one step, made on release, so a single undo brings back the width from
    // before.
    QCOMPARE(int(editor.history().past().size()), pastBefore + 1);
    // However wide, the picture stands in the middle of its row.
    QCoreApplication::processEvents();
    const QRect shown = row->imageView()->pictureRect();
    QVERIFY(!shown.isEmpty());
    // Compares the free space on the left and on the right. They may differ by one pixel when the
    // rest is odd: a picture of 550 in a view of 801 leaves 251, which is 125 and 126.
    QVERIFY2(std::abs(shown.left() - (row->imageView()->width() - 1 - shown.right())) <= 1,
             qPrintable(QStringLiteral("%1..%2 of %3").arg(shown.left()).arg(shown.right()).arg(row->imageView()->width())));

    QApplication::sendEvent(row, std::make_unique<QEvent>(QEvent::Leave).get());
    QVERIFY(!handle->isVisible());
}

// The editor's imageZoom is the state and the sheet follows it: a click on the picture sets it to
// the address, and closing the sheet must clear it again.
void TestDocEditor::clickedPictureOpensTheZoomSheetAndEscapeClosesIt()
{
    installDocImageZoom();
    Harness h;
    h.backend->stored.insert(h.docA, storedOf(u"p:above"_qs));
    DocEditorView view(h.center, {h.docA, u"Doc"_qs, {}});
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    DocDocEditor &editor = view.editor();
    QTRY_COMPARE(editor.loadState(), DocLoadState::ready);
    const DocBlockModel image = blockOf(u"i:"_qs + pngDataUrl(800, 400));
    editor.setBlocks({editor.blockAt(0), image});
    QTRY_VERIFY(view.blockList()->rowFor(image.id));
    auto *row = qobject_cast<DocBlockRow *>(view.blockList()->rowFor(image.id));
    QVERIFY(row);
    QTRY_COMPARE(row->imageView()->phase(), DocImageBlockView::Phase::Loaded);

    QTest::mouseClick(row->imageView(), Qt::LeftButton, {}, row->imageView()->pictureRect().center());
    QCOMPARE(editor.imageZoom().value_or(QString()), image.imageURL);
    DocImageZoomSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = view.window()->findChild<DocImageZoomSheet *>()));
    QTRY_VERIFY(sheet->isVisible());
    QTRY_COMPARE(sheet->phase(), DocImageZoomSheet::Phase::Loaded);
    // Fitted inside the margin, aspect ratio kept.
    const QRectF fitted = DocImageZoomSheet::pictureRect(QSizeF(800, 400), QRectF(0, 0, 1064, 664));
    QCOMPARE(fitted, QRectF(32, 32 + (600 - 500) / 2.0, 1000, 500));
    // An unknown picture size must give an empty rectangle, with no division by its zero height.
    QVERIFY(DocImageZoomSheet::pictureRect(QSizeF(), QRectF(0, 0, 100, 100)).isEmpty());

    // The sheet is deleted when it closes, after the key has been handled. The state is therefore
    // checked at once, while the pointer is given time to become null.
    QPointer<DocImageZoomSheet> guard(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QVERIFY(!editor.imageZoom());
    QTRY_VERIFY(!guard);

    // The close button does the same, and a refused address shows the image icon instead of loading.
    editor.setImageZoom(u"file:///etc/passwd"_qs);
    QTRY_VERIFY((sheet = view.window()->findChild<DocImageZoomSheet *>()));
    QTRY_COMPARE(sheet->phase(), DocImageZoomSheet::Phase::Failed);
    guard = sheet;
    sheet->closeButton()->click();
    QVERIFY(!editor.imageZoom());
    QTRY_VERIFY(!guard);
}

namespace {

// One run of every mark a block can carry, and a mention between them.
DocInlineRuns markedRuns()
{
    // Neighbouring runs differ in their marks, so none of them can be merged without the
    // comparison noticing. The mention in the middle checks that a run which is not plain text
    // survives as well.
    DocInline bold = DocInline::plain(u"bold "_qs);
    bold.bold = true;
    DocInline italic = DocInline::plain(u"italic "_qs);
    italic.italic = true;
    DocInline code = DocInline::plain(u"code"_qs);
    code.code = true;
    DocInline red = DocInline::plain(u" red "_qs);
    red.textColor = u"red"_qs;
    DocInline link = DocInline::plain(u"link"_qs);
    link.link = u"https://example.com/a"_qs;
    return {bold, italic, code, red, DocInline::mention(QUuid::createUuid().toString(QUuid::WithoutBraces)), link};
}

// A document open in its view, shown in a window, with live rows for its blocks.
struct ShownDoc {
    // Declared before the view and so destroyed after it: the view's editor uses the save centre
    // and the clock until its end.
    Harness h;
    std::unique_ptr<DocEditorView> view;

    // A failed check in here only leaves the constructor, and the test would go on with a
    // half-built object. That is why the tests ask QTest::currentTestFailed() right after making
    // one. The blocks go through the stored tree, so they must be nested as a tree can hold them.
    explicit ShownDoc(const QList<DocBlockModel> &blocks)
    {
        h.backend->stored.insert(h.docA, DocBlockModel::toStored(blocks));
        view = std::make_unique<DocEditorView>(h.center, DocEditorDocument{h.docA, u"Doc"_qs, {}});
        view->resize(900, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(editor().loadState(), DocLoadState::ready);
        // Each block must get a text view before the test starts. Blocks whose rows have none,
        // such as tables and pictures, are therefore added afterwards with setBlocks.
        for (int i = 0; i < editor().blocks().size(); ++i) QTRY_VERIFY(text(i));
        // The document takes the keyboard as it opens; the user acts after that.
        settle();
    }
    DocDocEditor &editor() const { return view->editor(); }
    // Null when the block has no row at the moment, because it is folded away or far from the
    // visible part, or when its row has no text view. The pointer should be asked for again after
    // structural edits, since rows can be replaced.
    DocBlockTextView *text(int index) const
    {
        auto *row = qobject_cast<DocBlockRow *>(view->blockList()->rowFor(editor().blockAt(index).id));
        return row ? row->textView() : nullptr;
    }
    // The focus is set before the caret, so that nothing done on gaining the focus can move the
    // caret afterwards. The block needs a live text view; one far down the document must be
    // revealed first.
    void focus(int index, int caret)
    {
        DocBlockTextView *t = text(index);
        t->setFocus(Qt::MouseFocusReason);
        t->setCaret(caret);
        QTRY_VERIFY(t->hasFocus());
    }
    QWindow *window() const { return view->window()->windowHandle(); }
    QScrollArea *scroll() const { return view->scrollArea(); }
    // Where the caret at an offset of a block's text stands, in window coordinates.
    QPoint at(int index, int offset) const
    {
        DocBlockTextView *t = text(index);
        QTextCursor c(t->document());
        // The position is moved without touching the view's own caret, because the cursor is a
        // separate one on the same document. The middle of the caret's rectangle is surely inside
        // the line, also when the text wraps.
        c.setPosition(offset);
        return t->viewport()->mapTo(t->window(), t->cursorRect(c).center());
    }
    // A left-button drag through the window, as the pointer does it.
    void drag(QPoint from, QPoint to) const
    {
        // Sent to the window and not to a text view, so that Qt finds the widget under the pointer
        // itself, as with a real mouse. The stop halfway gives more than one move, which lets a
        // drag across several blocks grow from one block into the next.
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window(), (from + to) / 2);
        QTest::mouseMove(window(), to);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
    }
    // Lets every queued step of the views and the editor run out before the
    // state is read: a view that writes its text back later is caught.
    static void settle()
    {
        // Several short rounds, because one queued step often queues the next. Deletions are sent
        // explicitly: objects given to deleteLater would otherwise wait for control to return to
        // an outer event loop, which a test function does not do.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(20);
        }
    }
    // What the backend holds once the pending save has gone out.
    QString stored()
    {
        // Two seconds on the manual clock are more than the save pause, so the pending save goes
        // out. This also puts more than 400 ms between edits, so typing before and after a call of
        // stored() is never folded into one undo step.
        h.clock.advance(2000ms);
        QCoreApplication::processEvents();
        // Read back from the stored tree and not from the editor, so comparing this with the
        // editor's blocks also covers the conversion in both directions.
        return writtenOf(DocBlockModel::fromStored(h.backend->stored.value(h.docA)));
    }
};

// What the rows show, written like writtenOf: the marker a row draws (a box,
// a bullet, a number, an arrow, the quote bar), the font size of the text and
// the text its view holds.
QString shownOf(const ShownDoc &doc)
{
    // One part per block in the form "@x marker size px:text", where x is the left edge of the
    // text in its row. A paragraph without a marker reads like "@48 15px:after". A block without a
    // row is named as such, so the parts keep the order and number of the blocks.
    QStringList parts;
    const DocDocEditor &editor = doc.editor();
    for (int i = 0; i < editor.blocks().size(); ++i) {
        auto *row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(editor.blockAt(i).id));
        if (!row) {
            parts.append(u"(no row)"_qs);
            continue;
        }
        QString marker;
        if (row->checkButton() && row->checkButton()->isVisible()) marker += u"[ ]"_qs;
        if (row->caretButton() && row->caretButton()->isVisible()) marker += u">"_qs;
        if (row->body() == DocBlockRow::Body::Quote) marker += u"|"_qs;
        marker += row->markerText();
        DocBlockTextView *t = row->textView();
        const QString at = t ? u"@%1 "_qs.arg(t->mapTo(row, QPoint()).x()) : QString();
        // The size is that of the character format at the caret, which is how a block that changed
        // type but kept its old font would be found out.
        parts.append(at + marker + (t ? u"%1px:"_qs.arg(t->currentCharFormat().font().pixelSize()) + t->toPlainText() : u"(no text)"_qs));
    }
    return parts.join(u" | "_qs);
}

DocBlockModel paragraphOf(const DocInlineRuns &runs)
{
    return DocBlockModel(T::paragraph, runs);
}

} // namespace

void TestDocEditor::copyAndPasteKeepTheMarksInsideTheDocument()
{
    DocBlockModel heading = blockOf(u"h:Title"_qs);
    ShownDoc doc({heading, paragraphOf(markedRuns()), blockOf(u"p:"_qs), blockOf(u"p:"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    // Kept as the editor holds it after loading, not as markedRuns made it. The comparison is then
    // between two states of the same document.
    const DocInlineRuns marked = editor.blockAt(1).inline_;

    // Within one block: the copied runs join the text at the caret, marks and mention kept.
    doc.focus(1, 0);
    doc.text(1)->selectRange(0, doc.text(1)->textLength());
    QTest::keyClick(doc.text(1), Qt::Key_C, Qt::ControlModifier);
    doc.focus(2, 0);
    QTest::keyClick(doc.text(2), Qt::Key_V, Qt::ControlModifier);
    QTRY_COMPARE(editor.blockAt(2).inline_, marked);
    QCOMPARE(editor.blockAt(2).type, T::paragraph);

    // Across blocks: the blocks come back with their types and runs.
    editor.setDocSelection(DocDocSelection{{0, 0}, {1, LLONG_MAX}});
    QVERIFY(editor.copyCrossBlockSelection());
    // Cleared before pasting. With the selection still there, the key would act on the selected
    // blocks and not at the caret in the last paragraph.
    editor.setDocSelection(std::nullopt);
    doc.focus(3, 0);
    QTest::keyClick(doc.text(3), Qt::Key_V, Qt::ControlModifier);
    // Two blocks are pasted into an empty paragraph, which is replaced: four blocks become five,
    // not six.
    QTRY_COMPARE(editor.blocks().size(), 5);
    QCOMPARE(editor.blockAt(3).type, T::heading);
    QCOMPARE(DocDocModel::runsPlainText(editor.blockAt(3).inline_), u"Title"_qs);
    QCOMPARE(editor.blockAt(4).inline_, marked);
}

// The drop goes through the platform layer of Qt into the window, so it is delivered to whatever
// widget lies under that point.
void TestDocEditor::pictureFileDroppedOnTextMakesAnImageBlock()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"photo.jpg"_qs);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(file, "JPEG"));
    ShownDoc doc({blockOf(u"p:words"_qs), blockOf(u"p:after"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();

    // What a file manager offers: the file's address, as a list and as text.
    QMimeData data;
    // Both forms are offered at once. A text view left to its own devices would insert the text,
    // so the check that block 0 still reads "words" shows that the file address was taken instead.
    data.setUrls({QUrl::fromLocalFile(file)});
    data.setText(QUrl::fromLocalFile(file).toString());
    QWidget *target = doc.text(0)->viewport();
    QWindow *window = target->window()->windowHandle();
    const QPoint at = target->mapTo(target->window(), target->rect().center());
    // A drop is only delivered to a widget that has accepted the drag before, so the move over the
    // window has to come first.
    QWindowSystemInterface::handleDrag(window, &data, at, Qt::CopyAction, Qt::LeftButton, {});
    const QPlatformDropQtResponse dropped =
        QWindowSystemInterface::handleDrop(window, &data, at, Qt::CopyAction, Qt::LeftButton, {});
    QVERIFY(dropped.isAccepted());

    QTRY_COMPARE(editor.blocks().size(), 3);
    QCOMPARE(writtenOf(editor.blockAt(0)), u"p:words"_qs); // no address typed into the text
    QCOMPARE(editor.blockAt(1).type, T::image);
    // The file is a JPEG, but the block holds an inline PNG: the picture is read and stored in the
    // document itself, so it does not depend on the file, which goes away with the temporary
    // folder.
    QVERIFY(editor.blockAt(1).imageURL.startsWith(u"data:image/png;base64,"));
    QCOMPARE(writtenOf(editor.blockAt(2)), u"p:after"_qs);
}

void TestDocEditor::blockMenuActsOnTheDocumentSelection()
{
    ShownDoc doc({blockOf(u"p:ab"_qs), blockOf(u"p:cd"_qs), blockOf(u"p:ef"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(1, 1);
    editor.setDocSelection(DocDocSelection{{0, 1}, {2, 1}});
    QCoreApplication::processEvents();

    // A right click on a block keeps the selection and opens the editor's menu.
    QWidget *viewport = doc.text(1)->viewport();
    // Opens the menu with a right click through the window and waits for it. QTRY_VERIFY contains
    // a plain return, which does not fit a function that returns a pointer, so it sits in an inner
    // lambda. When it fails, the menu is null and the caller's own check stops the test.
    const auto openMenu = [&]() -> QMenu * {
        QTest::mouseClick(viewport->window()->windowHandle(), Qt::RightButton, {},
                          viewport->mapTo(viewport->window(), viewport->rect().center()));
        QMenu *menu = nullptr;
        [&] { QTRY_VERIFY((menu = doc.text(1)->findChild<QMenu *>())); }();
        return menu;
    };
    const auto action = [](QMenu *menu, const QString &title) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text() == title) return a;
        return nullptr;
    };
    QMenu *menu = openMenu();
    QVERIFY(menu);
    QVERIFY(editor.docSelection());
    QVERIFY(action(menu, u"Copy"_qs) && action(menu, u"Copy"_qs)->isEnabled());
    // Emptied first, so that the text found afterwards can only come from this Copy and not from
    // an earlier test.
    QGuiApplication::clipboard()->clear();
    action(menu, u"Copy"_qs)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"b\ncd\ne"_qs);
    menu->close();
    // The closed menu is deleted later. Without this wait the next search could find the old menu
    // instead of the new one.
    QTRY_VERIFY(!doc.text(1)->findChild<QMenu *>());

    menu = openMenu();
    QVERIFY(menu);
    // Select All from this menu covers the document, from block 0 to block 2, and not just the
    // text of the block that was clicked.
    action(menu, u"Select All"_qs)->trigger();
    QVERIFY(editor.docSelection());
    QCOMPARE(editor.docSelection()->low.index, 0);
    QCOMPARE(editor.docSelection()->high.index, 2);
    menu->close();
    QTRY_VERIFY(!doc.text(1)->findChild<QMenu *>());

    // Cut takes the whole selection out, as the key does.
    editor.setDocSelection(DocDocSelection{{0, 1}, {2, 1}});
    menu = openMenu();
    QVERIFY(menu);
    action(menu, u"Cut"_qs)->trigger();
    QCOMPARE(writtenOf(editor.blocks()), u"p:af"_qs);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"b\ncd\ne"_qs);
}

// Each of these ways of replacing a selection must treat it as a whole. All rows expect the same
// blocks afterwards; only Cut may touch the clipboard.
void TestDocEditor::keysOverASelectionAcrossBlocks_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("composed"); // an input method's commit instead of a key
    QTest::addColumn<bool>("copies");
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QString() << false;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << QString() << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << QString() << false;
    QTest::newRow("Cut") << int(Qt::Key_X) << int(Qt::ControlModifier) << QString() << true;
    QTest::newRow("input method text") << 0 << 0 << u"\u4f60"_qs << false;
}

void TestDocEditor::keysOverASelectionAcrossBlocks()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, composed);
    QFETCH(bool, copies);
    ShownDoc doc({blockOf(u"p:ab"_qs), blockOf(u"p:cd"_qs), blockOf(u"p:ef"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(0, 1);
    editor.setDocSelection(DocDocSelection{{0, 1}, {2, 1}});
    QCoreApplication::processEvents();
    // A known text, so that a key which must not copy can be told from one that does: it has to be
    // still there in all rows but Cut.
    QGuiApplication::clipboard()->setText(u"before"_qs);
    if (composed.isEmpty()) {
        QTest::keyClick(doc.text(0), Qt::Key(key), Qt::KeyboardModifiers(mods));
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(composed);
        QApplication::sendEvent(doc.text(0), &commit);
    }
    ShownDoc::settle();
    // In both branches the selection is removed and the rest joined, and the input method's text
    // is not inserted. The model and the view are compared separately, because the view has its
    // own document and could write an old text back.
    QCOMPARE(writtenOf(editor.blocks()), u"p:af"_qs);
    QCOMPARE(doc.text(0)->toPlainText(), u"af"_qs);
    QVERIFY(!editor.docSelection());
    QCOMPARE(QGuiApplication::clipboard()->text(), copies ? u"b\ncd\ne"_qs : u"before"_qs);
}

void TestDocEditor::draggedSelectionAcrossBlocksReplacedKeepsTheRest_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("selectAll"); // Ctrl+A in the first block instead of the drag
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");
    // The drag leaves "alpha b" from the first block and "rd line" from the third. Joined they
    // give "alpha brd line", with the caret at 7, the length of the first part. A typed letter
    // removes the selection in the same way and is not added.
    const QString joined = u"p:alpha brd line"_qs;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << false << joined << 7;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << false << joined << 7;
    QTest::newRow("a letter") << int(Qt::Key_X) << 0 << false << joined << 7;
    QTest::newRow("Cut") << int(Qt::Key_X) << int(Qt::ControlModifier) << false << joined << 7;
    QTest::newRow("Select All, Backspace") << int(Qt::Key_Backspace) << 0 << true << u"p:"_qs << 0;
}

// Like the test above, but with a selection made by the pointer, so the text view under the press
// has a selection of its own besides the document's. The result is checked in the model, in the
// view, at the caret and in the store.
void TestDocEditor::draggedSelectionAcrossBlocksReplacedKeepsTheRest()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, selectAll);
    QFETCH(QString, expected);
    QFETCH(int, caret);
    ShownDoc doc({blockOf(u"p:alpha beta gamma"_qs), blockOf(u"p:second line"_qs), blockOf(u"p:third line"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    const QString before = writtenOf(editor.blocks());

    // From "alpha b|eta gamma" down to "thi|rd line".
    doc.drag(doc.at(0, 7), doc.at(2, 3));
    QTRY_VERIFY(doc.text(0)->hasFocus());
    // The drag is made in every row; for Select All, the key is pressed on top of it and extends
    // the selection to the whole document.
    if (selectAll) QTest::keyClick(doc.text(0), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(editor.docSelection());
    QTest::keyClick(doc.text(0), Qt::Key(key), Qt::KeyboardModifiers(mods));
    ShownDoc::settle();

    QCOMPARE(writtenOf(editor.blocks()), expected);
    DocBlockTextView *kept = doc.text(0);
    QVERIFY(kept);
    QCOMPARE(u"p:"_qs + kept->toPlainText(), expected);
    QVERIFY(kept->hasFocus());
    QCOMPARE(kept->textCursor().position(), caret);
    QCOMPARE(doc.stored(), expected);
    if (mods == Qt::ControlModifier && !selectAll)
        QCOMPARE(QGuiApplication::clipboard()->text(), u"eta gamma\nsecond line\nthi"_qs);

    // One undo step brings all three blocks back.
    QTest::keyClick(kept, Qt::Key_Z, Qt::ControlModifier);
    ShownDoc::settle();
    QCOMPARE(writtenOf(editor.blocks()), before);
    QCOMPARE(doc.stored(), before);
}

void TestDocEditor::imageAddressSheetClosesEveryWay_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("stored"); // the image block's address afterwards
    QTest::newRow("Escape") << u"escape"_qs << QString();
    QTest::newRow("Cancel") << u"cancel"_qs << QString();
    QTest::newRow("Save") << u"save"_qs << u"https://example.com/a.png"_qs;
    QTest::newRow("Return in the field") << u"return"_qs << u"https://example.com/a.png"_qs;
    QTest::newRow("closed as quitting closes it") << u"close"_qs << QString();
}

// Gets to the sheet the way a user does: the slash menu adds an image block below the text, and
// since it has no address yet, the sheet opens by itself.
void TestDocEditor::imageAddressSheetClosesEveryWay()
{
    QFETCH(QString, how);
    QFETCH(QString, stored);
    ShownDoc doc({blockOf(u"p:intro"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(0, 5);
    QTest::keyClicks(doc.text(0), u"/image"_qs);
    QTRY_VERIFY(editor.menu());
    QTest::keyClick(doc.text(0), Qt::Key_Return);
    QTRY_COMPARE(editor.blocks().size(), 2);
    QCOMPARE(editor.blockAt(1).type, T::image);

    QDialog *sheet = nullptr;
    QTRY_VERIFY((sheet = doc.view->findChild<QDialog *>(u"docImagePromptSheet"_qs)) && sheet->isVisible());
    // The sheet is modal, so one that went away without ending its modal state would leave the
    // whole window without input. The checks after closing look for exactly that.
    QTRY_COMPARE(QApplication::activeModalWidget(), sheet);
    const auto button = [sheet](const QString &label) -> QAbstractButton * {
        for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>())
            if (b->text() == label) return b;
        return nullptr;
    };
    auto *field = sheet->findChild<QLineEdit *>();
    QVERIFY(field);
    // The sheet may be deleted on closing or only hidden. The pointer becomes null in the first
    // case, so the check below accepts both.
    QPointer<QDialog> guard(sheet);
    if (how == u"escape") {
        QTest::keyClick(field, Qt::Key_Escape);
    } else if (how == u"cancel") {
        QVERIFY(button(u"Cancel"_qs));
        QTest::mouseClick(button(u"Cancel"_qs), Qt::LeftButton);
    } else if (how == u"close") {
        QVERIFY(sheet->close());
    } else {
        // Both confirming ways type the address that the row expects to be stored. The other ways
        // type nothing and leave the block without one.
        field->setFocus();
        QTest::keyClicks(field, stored);
        if (how == u"save") {
            QVERIFY(button(u"Save changes"_qs));
            QTest::mouseClick(button(u"Save changes"_qs), Qt::LeftButton);
        } else {
            QTest::keyClick(field, Qt::Key_Return);
        }
    }
    ShownDoc::settle();
    QVERIFY(!guard || !guard->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!editor.imagePromptFor());
    QCOMPARE(editor.blockAt(1).imageURL, stored);

    // The window takes the keyboard again, and the prompt can come back.
    doc.view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(doc.view.get()));
    doc.focus(0, 0);
    // A letter typed at the start proves that the document takes keys again. Opening the prompt a
    // second time shows that the first closing left nothing behind that would block it.
    QTest::keyClick(doc.text(0), Qt::Key_A);
    ShownDoc::settle();
    QCOMPARE(writtenOf(editor.blockAt(0)), u"p:aintro"_qs);
    editor.setImagePromptFor(editor.blockAt(1).id);
    QTRY_VERIFY((sheet = doc.view->findChild<QDialog *>(u"docImagePromptSheet"_qs)) && sheet->isVisible());
    QTest::keyClick(sheet->findChild<QLineEdit *>(), Qt::Key_Escape);
    ShownDoc::settle();
    QVERIFY(!QApplication::activeModalWidget());
}

// The two kinds of section differ in structure: a heading covers the blocks that follow it at the
// same depth, a toggle item covers its nested children.
void TestDocEditor::unfoldingShowsTheSectionAgain_data()
{
    QTest::addColumn<QString>("lines");
    QTest::newRow("heading") << u"h:Title | p:one | p:two"_qs;
    QTest::newRow("toggle item") << u"t:Toggle | >p:one | >p:two"_qs;
}

void TestDocEditor::unfoldingShowsTheSectionAgain()
{
    QFETCH(QString, lines);
    QList<DocBlockModel> blocks;
    for (const QString &line : lines.split(u" | "_qs)) blocks.append(blockOf(line));
    // blockOf makes headings without a fold control, so it is switched on here for the first
    // block. The check of the caret button below depends on it.
    blocks[0].isToggleable = true;
    ShownDoc doc(blocks);
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    auto *row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(editor.blockAt(0).id));
    QVERIFY(row && row->caretButton() && row->caretButton()->isVisible());

    QTest::mouseClick(row->caretButton(), Qt::LeftButton);
    ShownDoc::settle();
    QVERIFY(editor.hiddenBlocks().contains(editor.blockAt(1).id));
    // A folded block has no row at all, not just a hidden one, and takes no height in the list.
    QVERIFY(!doc.text(1));
    QCOMPARE(doc.view->blockList()->blockHeight(1), 0);

    QTest::mouseClick(row->caretButton(), Qt::LeftButton);
    ShownDoc::settle();
    // Rows are made anew when the section opens. Each must be visible, have its text and have a
    // height above zero; a row that exists with no height would still look folded.
    QVERIFY(editor.hiddenBlocks().isEmpty());
    for (int i = 1; i < 3; ++i) {
        DocBlockTextView *text = doc.text(i);
        QVERIFY2(text && text->isVisible(), qPrintable(QString::number(i)));
        QCOMPARE(text->toPlainText(), i == 1 ? u"one"_qs : u"two"_qs);
        QVERIFY(doc.view->blockList()->blockHeight(i) > 0);
    }
}

// Format keys need a selection. The rows cover a text block and a table cell, which is edited
// through a view of its own.
void TestDocEditor::declinedFormatKeysLeaveTheText_data()
{
    QTest::addColumn<bool>("inCell");
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+K in a block") << false << int(Qt::Key_K);
    QTest::newRow("Ctrl+K in a table cell") << true << int(Qt::Key_K);
    QTest::newRow("Ctrl+B in a block") << false << int(Qt::Key_B);
    QTest::newRow("Ctrl+U in a table cell") << true << int(Qt::Key_U);
}

void TestDocEditor::declinedFormatKeysLeaveTheText()
{
    QFETCH(bool, inCell);
    QFETCH(int, key);
    ShownDoc doc({blockOf(u"p:hello world"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    DocBlockTextView *text = doc.text(0);
    // Reads the text from the model, wherever the row keeps it: in the block's runs, or in the
    // first cell of the table in the second block.
    const auto shown = [&]() -> QString {
        if (!inCell) return DocDocModel::runsPlainText(editor.blockAt(0).inline_);
        return DocDocModel::runsPlainText(editor.blockAt(1).rows.value(0).value(0));
    };
    if (inCell) {
        DocBlockModel table = blockOf(u"T:"_qs);
        editor.setBlocks({editor.blockAt(0), table});
        DocBlockRow *row = nullptr;
        // The row of the new table appears a little later, so the search is repeated. The
        // assignment inside the check keeps the row that was found for the lines below.
        QTRY_VERIFY((row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(table.id))) && row->tableView());
        row->tableView()->focusCell(0, 0);
        QTRY_VERIFY((text = row->tableView()->cellEditor()) && text->hasFocus());
        QTest::keyClicks(text, u"hello world"_qs);
        ShownDoc::settle();
        QCOMPARE(shown(), u"hello world"_qs);
    } else {
        doc.focus(0, 0);
    }
    text->setCaret(5);

    // Nothing selected: the key changes nothing, and typing goes on plain.
    QTest::keyClick(text, Qt::Key(key), Qt::ControlModifier);
    // The letter after the key shows two things: that the key itself added or removed nothing,
    // giving "hellox world" from caret 5, and that no mark was left switched on for what is typed
    // next.
    QTest::keyClick(text, Qt::Key_X);
    ShownDoc::settle();
    QCOMPARE(text->toPlainText(), u"hellox world"_qs);
    QCOMPARE(shown(), u"hellox world"_qs);
    const DocInlineRuns runs = inCell ? editor.blockAt(1).rows[0][0] : editor.blockAt(0).inline_;
    for (const DocInline &run : runs) QVERIFY(!run.bold && !run.underline && !run.link);
    QVERIFY(!editor.formatLinkRequested());
    if (!inCell) QCOMPARE(doc.stored(), u"p:hellox world"_qs);
}

// In an empty block the command turns that block into the table. After text the table comes below
// and the text stays, without the typed command. In both rows the table ends up as the last block.
void TestDocEditor::slashTableTakesTheKeyboardIntoItsFirstCell_data()
{
    QTest::addColumn<QString>("typed");   // in the second block before "/table"
    QTest::addColumn<int>("tableIndex");  // where the table lands
    QTest::addColumn<QString>("before");  // the blocks before it afterwards
    QTest::newRow("in an empty block") << QString() << 1 << u"p:intro"_qs;
    QTest::newRow("after text, below it") << u"abc "_qs << 2 << u"p:intro | p:abc "_qs;
}

void TestDocEditor::slashTableTakesTheKeyboardIntoItsFirstCell()
{
    QFETCH(QString, typed);
    QFETCH(int, tableIndex);
    QFETCH(QString, before);
    ShownDoc doc({blockOf(u"p:intro"_qs), blockOf(u"p:"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(1, 0);
    QTest::keyClicks(doc.text(1), typed + u"/table"_qs);
    QTRY_VERIFY(editor.menu());
    QTest::keyClick(doc.text(1), Qt::Key_Return);
    ShownDoc::settle();
    QCOMPARE(editor.blocks().size(), tableIndex + 1);
    QCOMPARE(editor.blockAt(tableIndex).type, T::table);
    auto *row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(editor.blockAt(tableIndex).id));
    QVERIFY(row && row->tableView());
    QVERIFY(row->tableView()->cellEditor());
    QCOMPARE(QApplication::focusWidget(), row->tableView()->cellEditor());

    // Letters and Tab stay in the table.
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClicks(focus, u"abc"_qs);
    // Tab goes to the next cell, which may be edited by another widget. The focus widget is
    // therefore asked for again before the next letter is typed, and that letter must be in the
    // second cell of the first row.
    QTest::keyClick(focus, Qt::Key_Tab);
    ShownDoc::settle();
    QTest::keyClicks(QApplication::focusWidget(), u"d"_qs);
    ShownDoc::settle();
    const QList<DocTableRow> rows = editor.blockAt(tableIndex).rows;
    QCOMPARE(DocDocModel::runsPlainText(rows[0][0]), u"abc"_qs);
    QCOMPARE(DocDocModel::runsPlainText(rows[0][1]), u"d"_qs);
    QList<DocBlockModel> texts = editor.blocks().mid(0, tableIndex);
    QCOMPARE(writtenOf(texts), before);
    // The blocks above are compared in their views too, so keys that went to the document instead
    // of the table would be noticed even if the model had not yet taken them in.
    for (int i = 0; i < tableIndex; ++i) QCOMPARE(u"p:"_qs + doc.text(i)->toPlainText(), writtenOf(texts[i]));
}

// The box is a button, and a click on a button can take the focus. The caret was at 8, the end of
// "Buy milk", and the next letter must go there.
void TestDocEditor::tickingAToDoLeavesTheKeysInTheDocument()
{
    ShownDoc doc({blockOf(u"c:Buy milk"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(0, 8);
    auto *row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(editor.blockAt(0).id));
    QVERIFY(row);
    // The visible button of the row is the box here. A check item shows no fold arrow, so the loop
    // does not have to tell them apart.
    DocRowButton *check = nullptr;
    for (DocRowButton *b : row->findChildren<DocRowButton *>())
        if (b->isVisible())
            check = b;
    QVERIFY(check);
    QTest::mouseClick(check, Qt::LeftButton);
    ShownDoc::settle();
    QVERIFY(editor.blockAt(0).checked);
    // The next letter goes on where the user was typing; none is lost on the box.
    QVERIFY(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), u"s"_qs);
    ShownDoc::settle();
    QCOMPARE(writtenOf(editor.blockAt(0)), u"c:Buy milks"_qs);
}

// While the slash menu is open, Return belongs to it. With no entry to choose, the key must fall
// through to the block: the menu closes, the text splits at the caret after "/xyz", and the caret
// goes to the new block.
void TestDocEditor::returnWithNoMatchesSplitsTheBlock()
{
    ShownDoc doc({blockOf(u"p:abc"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(0, 0);
    QTest::keyClicks(doc.text(0), u"/xyz"_qs);
    QTRY_VERIFY(editor.menu());
    QVERIFY(editor.menu()->entries.isEmpty());
    QTest::keyClick(doc.text(0), Qt::Key_Return);
    ShownDoc::settle();
    QVERIFY(!editor.menu());
    QCOMPARE(writtenOf(editor.blocks()), u"p:/xyz | p:abc"_qs);
    QVERIFY(doc.text(1) && doc.text(1)->hasFocus());
    QCOMPARE(doc.stored(), u"p:/xyz | p:abc"_qs);
}

void TestDocEditor::assistantFromTheSlashMenuTakesTheKeyboard()
{
    installDocFormatOverlays();
    ShownDoc doc({blockOf(u"p:intro"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(0, 5);
    QTest::keyClicks(doc.text(0), u"/ai"_qs);
    QTRY_VERIFY(editor.menu());
    QCOMPARE(editor.menu()->entries.value(0).title, u"Quorrel AI"_qs);
    QTest::keyClick(doc.text(0), Qt::Key_Return);
    ShownDoc::settle();
    DocAgentPanel *panel = doc.view->findChild<DocAgentPanel *>();
    QVERIFY(panel && panel->isVisible());
    // The focus is in the instruction field directly after the menu entry is chosen. Otherwise the
    // instruction typed next would land in the document, which the unchanged "intro" below rules
    // out.
    QCOMPARE(QApplication::focusWidget(), panel->instructionField());

    // What is typed next is the instruction; the block keeps its text without "/ai".
    QTest::keyClicks(QApplication::focusWidget(), u"Write more"_qs);
    ShownDoc::settle();
    QCOMPARE(panel->instructionField()->text(), u"Write more"_qs);
    QCOMPARE(writtenOf(editor.blocks()), u"p:intro"_qs);
    QCOMPARE(doc.text(0)->toPlainText(), u"intro"_qs);

    // As wide as the editor allows, up to 320.
    const int W = panel->parentWidget()->width();
    QCOMPARE(panel->width(), std::min(W - 16, 320));
    panel->parentWidget()->window()->resize(300, 700);
    ShownDoc::settle();
    QCOMPARE(panel->width(), std::min(panel->parentWidget()->width() - 16, 320));
}

// In the last row fourteen paragraphs push the place of asking down, so that there is little room
// below it for both the result and the card.
void TestDocEditor::assistantResultStaysInViewBesideItsChoice_data()
{
    QTest::addColumn<int>("blocksBefore"); // paragraphs above the one the assistant is asked at
    QTest::addColumn<QString>("result");
    QTest::newRow("one paragraph") << 0 << u"A generated paragraph that says a little more."_qs;
    QTest::newRow("heading and paragraphs") << 0
        << u"## Next steps\n\nFirst generated paragraph with several words in it.\n\nSecond one."_qs;
    QTest::newRow("near the bottom of the view") << 14
        << u"## Next steps\n\nFirst generated paragraph with several words in it.\n\nSecond one."_qs;
}

void TestDocEditor::assistantResultStaysInViewBesideItsChoice()
{
    QFETCH(int, blocksBefore);
    QFETCH(QString, result);
    installDocFormatOverlays();
    QList<DocBlockModel> blocks;
    for (int i = 0; i < blocksBefore; ++i) blocks.append(blockOf(u"p:line %1"_qs.arg(i)));
    blocks.append(blockOf(u"p:intro"_qs));
    blocks.append(blockOf(u"p:after"_qs));
    ShownDoc doc(blocks);
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    DocEditorAgent &agent = DocEditorAgent::of(editor);
    // Replaces the sign-in, so that the request starts without an account.
    agent.accessTokenOverride = []() -> QCoro::Task<std::optional<QString>> { co_return u"tok"_qs; };
    DocAgentHandlers handlers;
    // Replaces the network. The function only keeps the callbacks and ends at once; the test then
    // calls onDone itself, so it decides when the result arrives and what it says.
    agent.setStreamOverride([&](DocAgentRequest, QString, DocAgentHandlers h, std::shared_ptr<CancellationToken>)
                                -> QCoro::Task<void> {
        handlers = h;
        co_return;
    });
    const int anchor = blocksBefore;
    // Brings the block into the visible part first. Its row may not exist yet, and focus() needs a
    // live text view.
    doc.view->blockList()->reveal(editor.blockAt(anchor).id);
    ShownDoc::settle();
    doc.focus(anchor, 5);
    QTest::keyClicks(doc.text(anchor), u"/ai"_qs);
    QTRY_VERIFY(editor.menu());
    QTest::keyClick(doc.text(anchor), Qt::Key_Return);
    ShownDoc::settle();
    DocAgentPanel *panel = doc.view->findChild<DocAgentPanel *>();
    QVERIFY(panel && panel->isVisible());
    QTest::keyClicks(panel->instructionField(), u"Write more"_qs);
    QTest::keyClick(panel->instructionField(), Qt::Key_Return);
    ShownDoc::settle();
    QVERIFY(handlers.onDone);
    handlers.onDone(result);
    ShownDoc::settle();
    QCOMPARE(editor.agent().phase, DocAgentPhase::ready);

    QAbstractButton *keep = nullptr;
    for (QAbstractButton *b : panel->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == u"Keep"_qs) keep = b;
    QVERIFY(keep);
    // In the coordinates of the view, like the text rectangles below, so that they can be
    // compared. The card has to lie wholly inside the view, or its buttons might be out of reach.
    const QRect card(panel->mapTo(doc.view.get(), QPoint(0, 0)), panel->size());
    QVERIFY(QRect(QPoint(0, 0), doc.view->size()).contains(card));
    const int first = anchor + 1;
    // The number of blocks the result was turned into. They follow directly after the block the
    // assistant was asked at.
    const int count = editor.agent().slot->count;
    QVERIFY(count >= 1);
    for (int i = first; i < first + count; ++i) {
        DocBlockTextView *text = doc.text(i);
        QVERIFY2(text && !text->toPlainText().isEmpty(), qPrintable(QString::number(i)));
        // Cut to the part that the scroll area shows. Text scrolled out of sight gives an empty
        // rectangle, which meets nothing, so only text the user could otherwise read counts as
        // covered.
        const QRect shown = QRect(text->mapTo(doc.view.get(), QPoint(0, 0)), text->size())
                                .intersected(doc.scroll()->viewport()->rect().translated(
                                    doc.scroll()->viewport()->mapTo(doc.view.get(), QPoint(0, 0))));
        QVERIFY2(!shown.intersects(card), qPrintable(u"block %1 %2 under the card"_qs.arg(i).arg(text->toPlainText())));
    }
    // Keeping leaves the generated text in the document.
    QTest::mouseClick(keep, Qt::LeftButton);
    ShownDoc::settle();
    QVERIFY(!doc.view->findChild<DocAgentPanel *>() || !doc.view->findChild<DocAgentPanel *>()->isVisible());
    QCOMPARE(writtenOf(editor.blockAt(anchor)), u"p:intro"_qs);
    QCOMPARE(editor.blocks().size(), blocks.size() + count);
}

// With Keep, the letter goes to the end of the generated paragraph. In the other rows the result
// is gone or was never written, and the caret returns to the end of "intro", where the command was
// typed.
void TestDocEditor::assistantGivesTheKeyboardBackToTheDocument_data()
{
    QTest::addColumn<QString>("ending");    // how the user leaves the assistant
    QTest::addColumn<bool>("written");      // a result was written before that
    QTest::addColumn<QString>("expected");  // the document after typing "Z" once the card is gone
    QTest::newRow("keep") << u"Keep"_qs << true << u"p:intro | p:Generated textZ | p:after"_qs;
    QTest::newRow("discard") << u"Discard"_qs << true << u"p:introZ | p:after"_qs;
    QTest::newRow("close") << u"Close"_qs << false << u"p:introZ | p:after"_qs;
    QTest::newRow("escape") << u"Escape"_qs << false << u"p:introZ | p:after"_qs;
}

// However the card closes, what the user types next goes on in the document: at the end of the
// kept result, or where the assistant was asked.
void TestDocEditor::assistantGivesTheKeyboardBackToTheDocument()
{
    QFETCH(QString, ending);
    QFETCH(bool, written);
    QFETCH(QString, expected);
    installDocFormatOverlays();
    ShownDoc doc({blockOf(u"p:intro"_qs), blockOf(u"p:after"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    DocEditorAgent &agent = DocEditorAgent::of(editor);
    agent.accessTokenOverride = []() -> QCoro::Task<std::optional<QString>> { co_return u"tok"_qs; };
    // Filled when the instruction is sent. In the rows without a result no instruction is sent and
    // the callbacks stay unset, which is why onDone is used only inside the written branch.
    DocAgentHandlers handlers;
    agent.setStreamOverride([&](DocAgentRequest, QString, DocAgentHandlers h, std::shared_ptr<CancellationToken>)
                                -> QCoro::Task<void> {
        handlers = h;
        co_return;
    });
    doc.focus(0, 5);
    QTest::keyClicks(doc.text(0), u"/ai"_qs);
    QTRY_VERIFY(editor.menu());
    QTest::keyClick(doc.text(0), Qt::Key_Return);
    ShownDoc::settle();
    DocAgentPanel *panel = doc.view->findChild<DocAgentPanel *>();
    QVERIFY(panel && panel->isVisible());
    if (written) {
        QTest::keyClicks(panel->instructionField(), u"Write more"_qs);
        QTest::keyClick(panel->instructionField(), Qt::Key_Return);
        ShownDoc::settle();
        QVERIFY(handlers.onDone);
        handlers.onDone(u"Generated text"_qs);
        ShownDoc::settle();
        QCOMPARE(editor.agent().phase, DocAgentPhase::ready);
    }
    if (ending == u"Escape"_qs) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        QAbstractButton *button = nullptr;
        for (QAbstractButton *b : panel->findChildren<QAbstractButton *>())
            if (b->isVisible() && (b->text() == ending || b->accessibleName() == ending)) button = b;
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    ShownDoc::settle();
    QVERIFY(!doc.view->findChild<DocAgentPanel *>() || !doc.view->findChild<DocAgentPanel *>()->isVisible());
    QWidget *focused = QApplication::focusWidget();
    // On failure the message names the class of the widget that has the focus, which is usually
    // the quickest way to see where the keyboard went.
    QVERIFY2(qobject_cast<DocBlockTextView *>(focused),
             qPrintable(u"the keyboard went to %1"_qs.arg(focused ? QString::fromLatin1(focused->metaObject()->className()) : u"nothing"_qs)));
    QTest::keyClicks(focused, u"Z"_qs);
    ShownDoc::settle();
    QCOMPARE(writtenOf(editor.blocks()), expected);
}

// Return and Tab leave the title from any place. Down leaves it only from the end; inside the text
// the title keeps the key.
void TestDocEditor::keysAtTheTitleGoOnIntoTheFirstBlock_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("caret"); // in the title before the key; -1 for its end
    QTest::addColumn<bool>("leaves");
    QTest::newRow("Return") << int(Qt::Key_Return) << 3 << true;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << -1 << true;
    QTest::newRow("Down at the end") << int(Qt::Key_Down) << -1 << true;
    QTest::newRow("Down inside") << int(Qt::Key_Down) << 3 << false;
}

void TestDocEditor::keysAtTheTitleGoOnIntoTheFirstBlock()
{
    QFETCH(int, key);
    QFETCH(int, caret);
    QFETCH(bool, leaves);
    ShownDoc doc({blockOf(u"p:body"_qs), blockOf(u"p:more"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    DocTitleField *title = doc.view->titleField();
    QTest::mouseClick(title->viewport(), Qt::LeftButton);
    QTRY_VERIFY(title->hasFocus());
    title->selectAll();
    QTest::keyClicks(title, u"My plan"_qs);
    // Caret 3 is between "My " and "plan". Return there must not split the title or put a break
    // into it: the title stays "My plan" and the caret goes to the start of the first block.
    title->setCursorPosition(caret < 0 ? int(title->text().size()) : caret);
    QTest::keyClick(title, Qt::Key(key));
    ShownDoc::settle();
    // Typed into whichever widget has the focus now. The place where the x appears, in "xbody" or
    // in "My xplan", shows where the key had taken the caret.
    QTest::keyClicks(QApplication::focusWidget(), u"x"_qs);
    ShownDoc::settle();
    if (leaves) {
        QCOMPARE(QApplication::focusWidget(), doc.text(0));
        QCOMPARE(editor.title(), u"My plan"_qs);
        QCOMPARE(writtenOf(editor.blocks()), u"p:xbody | p:more"_qs);
    } else {
        QCOMPARE(QApplication::focusWidget(), title);
        QCOMPARE(editor.title(), u"My xplan"_qs);
    }
}

void TestDocEditor::longTitleWrapsAndStaysOneLine()
{
    ShownDoc doc({blockOf(u"p:body"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    DocTitleField *title = doc.view->titleField();
    QTest::mouseClick(title->viewport(), Qt::LeftButton);
    QTRY_VERIFY(title->hasFocus());
    title->selectAll();
    QTest::keyClicks(title, u"Plan"_qs);
    ShownDoc::settle();
    // Height of the title and place of the first block with a short title, kept as the measure for
    // the checks after wrapping.
    const int oneLine = title->height();
    const int bodyTop = doc.text(0)->mapTo(doc.view.get(), QPoint(0, 0)).y();

    // Long enough for more than one line at this width: it wraps, shows whole, and the blocks move down.
    const QString words = u" for the quarterly review of every open question"_qs;
    QTest::keyClicks(title, words + words);
    ShownDoc::settle();
    const QString typed = u"Plan"_qs + words + words;
    QCOMPARE(title->text(), typed);
    // One and a half times the height of one line cannot be reached by a rounding difference, only
    // by a second line.
    QVERIFY2(title->height() > oneLine * 3 / 2, qPrintable(u"%1 vs %2"_qs.arg(title->height()).arg(oneLine)));
    // Neither direction may have anything to scroll: the field grows with its text, so that no
    // part of a long title is cut off. The one pixel allowed below takes up rounding of the text
    // height.
    QCOMPARE(title->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(title->verticalScrollBar()->maximum(), 0);
    QVERIFY(title->document()->size().height() <= title->viewport()->height() + 1);
    const int movedTop = doc.text(0)->mapTo(doc.view.get(), QPoint(0, 0)).y();
    // The blocks move down by exactly what the title grew, so there is neither a gap nor an
    // overlap between the two.
    QCOMPARE(movedTop - bodyTop, title->height() - oneLine);
    QVERIFY(title->mapTo(doc.view.get(), QPoint(0, title->height())).y() <= movedTop);

    // No way of typing breaks it: Shift+Return does nothing, a pasted break becomes a space.
    QTest::keyClick(title, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(title, Qt::Key_Enter, Qt::ControlModifier);
    auto *pasted = new QMimeData; // the clipboard owns it
    // Each break character becomes one space: the line feed after "one" gives one, the carriage
    // return and line feed after "two" give two. That is why "two" and "three" stand two spaces
    // apart in the expected title.
    pasted->setText(u" one\ntwo\r\nthree"_qs);
    QGuiApplication::clipboard()->setMimeData(pasted, QClipboard::Clipboard);
    QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
    ShownDoc::settle();
    const QString whole = typed + u" one two  three"_qs;
    QCOMPARE(title->text(), whole);
    QCOMPARE(title->document()->blockCount(), 1);
    QCOMPARE(editor.title(), whole);
    QVERIFY(title->hasFocus());
    // Called for its effect, not its result: it moves the clock on so that the pending save goes
    // out, and the title can be read from the last payload.
    doc.stored();
    QCOMPARE(doc.h.backend->saves.last().payload.title.value_or(QString()), whole);

    // Narrower, it takes more lines; the title set from outside replaces it without an edit.
    doc.view->window()->resize(420, 700);
    ShownDoc::settle();
    QCOMPARE(title->horizontalScrollBar()->maximum(), 0);
    QVERIFY(title->document()->size().height() <= title->viewport()->height() + 1);
}

void TestDocEditor::wideTableFadesTheEdgesItScrollsPast()
{
    DocBlockModel table = blockOf(u"T:"_qs);
    for (DocTableRow &row : table.rows)
        while (row.size() < 6) row.append(DocInlineRuns{});
    // Six columns of 260 are 1560 wide, more than the window of 900, so the table has to scroll
    // sideways. All rows are filled up to six cells first, to match the number of widths.
    table.widths = QList<std::optional<double>>(6, 260.0);
    ShownDoc doc({blockOf(u"p:intro"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    doc.editor().setBlocks({doc.editor().blockAt(0), table});
    DocBlockRow *row = nullptr;
    QTRY_VERIFY((row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(table.id))) && row->tableView());
    ShownDoc::settle();
    QScrollArea *area = row->tableView()->scrollArea();
    QScrollBar *bar = area->horizontalScrollBar();
    // The range must be clearly larger than zero, so that the middle position used below lies away
    // from both ends and both fades apply there.
    QVERIFY(bar->maximum() > 100);
    auto *fade = qobject_cast<EdgeFadeEffect *>(area->viewport()->graphicsEffect());
    QVERIFY(fade);

    // Which edges fade follows the scroll position: only an edge with cells beyond it.
    const auto expect = [&](int value, bool start, bool end) {
        bar->setValue(value);
        ShownDoc::settle();
        QCOMPARE(fade->state().start, start);
        QCOMPARE(fade->state().end, end);
    };
    expect(0, false, true);
    expect(bar->maximum() / 2, true, true);
    expect(bar->maximum(), true, false);

    // Painted: the last column shown ends faded to the ground at the right edge, while
    // inside the same row the cell keeps its own colour.
    bar->setValue(0);
    ShownDoc::settle();
    // The effect belongs to the viewport, so a picture of the viewport contains the fade. Two
    // points of the same height are compared, in the middle and two pixels from the right edge;
    // without a fade both would have the colour of a cell.
    const QImage shot = area->viewport()->grab().toImage();
    const int y = 24 + 18; // inside the first row of cells
    const QColor inside = shot.pixelColor(shot.width() / 2, y);
    const QColor edge = shot.pixelColor(shot.width() - 2, y);
    QVERIFY2(inside != edge, qPrintable(inside.name() + u" "_qs + edge.name()));
}

// A keystroke in a cell repaints that cell (not the row, whose ends lie under the
// fades): what the window shows afterwards is what painting the whole table shows.
void TestDocEditor::typingInAFadedTableShowsWhatAWholePaintShows()
{
    // A caret that stays lit: the two shots compared are taken at different moments.
    const int flash = QApplication::cursorFlashTime();
    // Zero turns the blinking off. The earlier value is put back by the guard even when a check
    // ends the test early, because it applies to the whole application.
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    DocBlockModel table = blockOf(u"T:"_qs);
    for (DocTableRow &row : table.rows)
        while (row.size() < 6) row.append(DocInlineRuns{});
    table.widths = QList<std::optional<double>>(6, 260.0);
    ShownDoc doc({blockOf(u"p:intro"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    doc.editor().setBlocks({doc.editor().blockAt(0), table});
    DocBlockRow *row = nullptr;
    QTRY_VERIFY((row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(table.id))) && row->tableView());
    ShownDoc::settle();
    QScrollArea *area = row->tableView()->scrollArea();
    QScrollBar *bar = area->horizontalScrollBar();
    // In the middle position both ends of the row lie under a fade, which is the case where
    // repainting a part and repainting the whole could differ.
    bar->setValue(bar->maximum() / 2);
    ShownDoc::settle();
    auto *fade = qobject_cast<EdgeFadeEffect *>(area->viewport()->graphicsEffect());
    QVERIFY(fade && fade->state().start && fade->state().end);
    // The column under the middle of the viewport.
    const int col = (bar->value() + area->viewport()->width() / 2) / 260;
    row->tableView()->focusCell(0, col);
    ShownDoc::settle();
    QWidget *editor = row->tableView()->cellEditor();
    QVERIFY(editor && editor->isVisible());
    QWidget *window = area->window();
    // Takes what the window really shows, from the screen, and not a newly painted picture, which
    // would hide a part that was not repainted. Posted events and update requests are sent first,
    // so that paints already asked for are in the picture. The fixed format makes two pictures
    // comparable.
    const auto shown = [&] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const QRect at(area->viewport()->mapTo(window, QPoint(0, 0)), area->viewport()->size());
        return window->screen()->grabWindow(window->winId()).toImage().copy(at).convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = shown();
    for (const char *word : {"wide", " words"})
        QTest::keyClicks(editor, QString::fromLatin1(word));
    ShownDoc::settle();
    const QImage after = shown();
    // Makes sure that typing changed the picture at all. Without it, the comparison below could
    // also succeed because nothing had been drawn.
    QVERIFY(after != before);
    // Asks for the whole viewport to be painted. If the result is the same as before, the smaller
    // repaint after typing had left nothing out of date.
    area->viewport()->update();
    QCOMPARE(after, shown());
}

// A keystroke in a cell repaints only that cell while the table keeps its height;
// one that wraps the cell moves the rows under it, in the table and below it, and
// the window shows them where a whole paint puts them.
void TestDocEditor::aTableCellThatWrapsShowsTheRowsBelowWhereTheyMoved()
{
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    const DocBlockModel table = blockOf(u"T:"_qs);
    // The wrapping cell is in the first row, so at least one more row is needed to see whether the
    // ones under it move.
    QVERIFY(table.rows.size() >= 2);
    ShownDoc doc({blockOf(u"p:intro"_qs), blockOf(u"p:below the table"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    doc.editor().setBlocks({doc.editor().blockAt(0), table, doc.editor().blockAt(1)});
    DocBlockRow *row = nullptr;
    QTRY_VERIFY((row = qobject_cast<DocBlockRow *>(doc.view->blockList()->rowFor(table.id))) && row->tableView());
    ShownDoc::settle();
    row->tableView()->focusCell(0, 0);
    ShownDoc::settle();
    QWidget *editor = row->tableView()->cellEditor();
    QVERIFY(editor && editor->isVisible());
    QWidget *viewport = doc.scroll()->viewport();
    QWidget *window = viewport->window();
    const auto shown = [&] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const QRect at(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
        return window->screen()->grabWindow(window->winId()).toImage().copy(at).convertToFormat(QImage::Format_RGB32);
    };
    const int heightBefore = row->height();
    // A short word fits in the cell and the row keeps its height. This is the first of two
    // comparisons; the long text below makes the cell wrap and the table grow.
    QTest::keyClicks(editor, u"one"_qs);
    ShownDoc::settle();
    QCOMPARE(row->height(), heightBefore);
    const QImage typed = shown();
    viewport->update();
    QCOMPARE(typed, shown());
    QTest::keyClicks(editor, u" word after another until this cell has to wrap onto more lines"_qs);
    ShownDoc::settle();
    // Shows that the case aimed at was really reached: the table has grown, so the rows below it
    // and the paragraph after the table must have moved.
    QVERIFY(row->height() > heightBefore);
    const QImage wrapped = shown();
    viewport->update();
    QCOMPARE(wrapped, shown());
}

void TestDocEditor::documentShownTakesTheKeyboard()
{
    // A window as the workspace is one: a Filter button over pages, where a list's row opens
    // the document in a page of its own and another page (a tab) may come over it.
    Harness h;
    h.backend->stored.insert(h.docA, DocBlockModel::toStored({blockOf(u"p:body"_qs), blockOf(u"p:more"_qs)}));
    QWidget window;
    // The harness is declared before the window, so the window and the editor view inside it are
    // gone before the save centre. The views made with new belong to the stacked widget or the
    // window.
    auto *column = new QVBoxLayout(&window);
    auto *filter = new QPushButton(u"Filter"_qs, &window);
    column->addWidget(filter);
    auto *pages = new QStackedWidget(&window);
    column->addWidget(pages, 1);
    auto *row = new QPushButton(u"A document"_qs);
    pages->addWidget(row);
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The focus starts on the row that opens the document, as after a click. Once the document is
    // shown, the keyboard has to leave it and go to the first block.
    row->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(row->hasFocus());

    auto *view = new DocEditorView(h.center, DocEditorDocument{h.docA, u"Doc"_qs, {}});
    pages->addWidget(view);
    pages->setCurrentWidget(view);
    QTRY_COMPARE(view->editor().loadState(), DocLoadState::ready);
    ShownDoc::settle();
    const auto textOf = [&](int index) -> DocBlockTextView * {
        auto *r = qobject_cast<DocBlockRow *>(view->blockList()->rowFor(view->editor().blockAt(index).id));
        return r ? r->textView() : nullptr;
    };
    QVERIFY(textOf(0));
    QCOMPARE(QApplication::focusWidget(), textOf(0));
    // The x comes out before "body", so the caret stands at the start of the first block when a
    // document opens.
    QTest::keyClicks(QApplication::focusWidget(), u"x"_qs);
    ShownDoc::settle();
    QCOMPARE(writtenOf(view->editor().blockAt(0)), u"p:xbody"_qs);

    // Writing in the second block, another page comes over it and is closed again:
    // the caret is back where it was.
    textOf(1)->setFocus(Qt::MouseFocusReason);
    textOf(1)->setCaret(4);
    auto *other = new QPushButton(u"Other tab"_qs);
    pages->addWidget(other);
    pages->setCurrentWidget(other);
    other->setFocus(Qt::MouseFocusReason);
    ShownDoc::settle();
    // Deleting the page removes it from the stack, and the document becomes the current page again
    // without a call of setCurrentWidget. The caret must be back in block 1 at offset 4, so that
    // "!" ends up behind "more".
    delete other;
    ShownDoc::settle();
    QCOMPARE(pages->currentWidget(), view);
    QCOMPARE(QApplication::focusWidget(), textOf(1));
    QTest::keyClicks(QApplication::focusWidget(), u"!"_qs);
    ShownDoc::settle();
    QCOMPARE(writtenOf(view->editor().blockAt(1)), u"p:more!"_qs);

    // A text field elsewhere in the window keeps the keyboard when the document comes back.
    auto *search = new QLineEdit(&window);
    column->addWidget(search);
    search->show();
    // The document is hidden and shown once more, now while a text field outside has the focus. It
    // may take the keyboard from a button but not from a field the user is writing in.
    pages->setCurrentWidget(row);
    search->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(search->hasFocus());
    pages->setCurrentWidget(view);
    ShownDoc::settle();
    QVERIFY(search->hasFocus());
}

void TestDocEditor::emptyDocumentShowsNoReadingTime()
{
    ShownDoc doc({blockOf(u"p:"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    ShownDoc::settle();
    QCOMPARE(doc.view->statsText(), u"0 words"_qs);
    doc.focus(0, 0);
    QTest::keyClicks(doc.text(0), u"hello world"_qs);
    ShownDoc::settle();
    // Two words are (2 + 219) / 220 = 1 minute, so one minute is the least that any text shows.
    // Only a document without words leaves the reading time out.
    QCOMPARE(doc.view->statsText(), u"2 words · 1 min read"_qs);
}

void TestDocEditor::formatToolbarGoesWithTheSelection_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text"); // the block's text afterwards
    QTest::addColumn<bool>("drag");    // selected with the pointer, else with Shift+Left
    // Two ways of selecting times four keys gives eight rows. The pointer and the keyboard reach
    // the selection by different routes, and the bar has to go away after both.
    for (bool drag : {false, true}) {
        const char *how = drag ? " (dragged)" : " (keys)";
        QTest::addRow("Escape%s", how) << int(Qt::Key_Escape) << u"hello world"_qs << drag;
        QTest::addRow("Delete%s", how) << int(Qt::Key_Delete) << u"hello "_qs << drag;
        QTest::addRow("Backspace%s", how) << int(Qt::Key_Backspace) << u"hello "_qs << drag;
        QTest::addRow("typing over it%s", how) << int(Qt::Key_X) << u"hello x"_qs << drag;
    }
}

void TestDocEditor::formatToolbarGoesWithTheSelection()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    installDocFormatOverlays();
    ShownDoc doc({blockOf(u"p:first line"_qs), blockOf(u"p:hello world"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    QFETCH(bool, drag);
    if (drag) {
        // Offsets 6 to 11 are "world" in "hello world". With keys, the same word is selected
        // backwards from the end by five steps to the left, so the caret is at its start.
        doc.drag(doc.at(1, 6), doc.at(1, 11));
    } else {
        doc.focus(1, 11);
        for (int i = 0; i < 5; ++i) QTest::keyClick(doc.text(1), Qt::Key_Left, Qt::ShiftModifier);
    }
    ShownDoc::settle();
    QCOMPARE(doc.text(1)->textCursor().selectedText(), u"world"_qs);
    DocFormatToolbar *bar = doc.view->findChild<DocFormatToolbar *>();
    QVERIFY(bar && bar->isVisible());
    QVERIFY(editor.formatSelection());

    QTest::keyClick(doc.text(1), Qt::Key(key));
    ShownDoc::settle();
    QVERIFY(!bar->isVisible());
    // The hidden bar and the cleared formatSelection are checked separately: the editor's state
    // decides whether the bar would come back at the next update. Escape must take the selection's
    // bar away without changing the text.
    QVERIFY(!editor.formatSelection());
    QCOMPARE(doc.text(1)->toPlainText(), text);
    QCOMPARE(writtenOf(editor.blockAt(1)), u"p:"_qs + text);
    QVERIFY(doc.text(1)->hasFocus());
}

void TestDocEditor::formatToolbarLeavesTheSelectedTextInView_data()
{
    QTest::addColumn<int>("lines"); // selected with Shift+Down; 0: a word with Shift+Right
    QTest::addColumn<bool>("atTheTop"); // the block scrolled up to the top edge: no room above it
    QTest::newRow("a word: above it") << 0 << false;
    QTest::newRow("lines: above them") << 3 << false;
    QTest::newRow("a word at the top: below it") << 0 << true;
    QTest::newRow("lines at the top: below them all") << 3 << true;
}

// The format bar floats over the document beside the selection, never over the selected
// text itself, also when a selection of several lines has no room above it.
void TestDocEditor::formatToolbarLeavesTheSelectedTextInView()
{
    QFETCH(int, lines);
    QFETCH(bool, atTheTop);
    installDocFormatOverlays();
    // 120 words of five characters each, the space included, are enough to wrap onto several lines
    // at this width, so that Shift+Down stays within one block.
    const QString longText = u"p:"_qs + QString(u"word "_qs).repeated(120);
    // Blocks enough after it for the selected one to scroll up to the top edge.
    ShownDoc doc({blockOf(longText), blockOf(u"p:second block"_qs), blockOf(u"p:third block"_qs), blockOf(longText),
                  blockOf(longText), blockOf(longText), blockOf(longText)});
    QVERIFY(!QTest::currentTestFailed());
    const int block = 3;
    if (atTheTop) {
        QScrollBar *scroll = doc.scroll()->verticalScrollBar();
        // Scrolls by the distance of the block from the upper edge, less 10, which leaves its
        // first line just below that edge and no room for the bar above it.
        scroll->setValue(scroll->value() + doc.text(block)->mapTo(doc.scroll()->viewport(), QPoint()).y() - 10);
        ShownDoc::settle();
        QVERIFY(doc.text(block)->mapTo(doc.scroll()->viewport(), QPoint()).y() < 40);
    }
    doc.focus(block, 5);
    // Three steps down, or four to the right. Starting from caret 5, the four steps select one
    // "word". The keys go to the window, which passes them on to the widget with the focus.
    for (int i = 0; i < (lines ? lines : 4); ++i)
        QTest::keyClick(doc.window(), lines ? Qt::Key_Down : Qt::Key_Right, Qt::ShiftModifier);
    ShownDoc::settle();
    const QTextCursor selection = doc.text(block)->textCursor();
    const int from = selection.selectionStart(), to = selection.selectionEnd();
    QVERIFY(to - from >= 4);
    DocFormatToolbar *bar = doc.view->findChild<DocFormatToolbar *>();
    QVERIFY(bar && bar->isVisible());
    QWidget *top = doc.view->window();
    const QRect barRect(bar->mapTo(top, QPoint()), bar->size());
    // Every selected line, as the window shows it.
    DocBlockTextView *t = doc.text(block);
    QRect selected;
    // Joins the rectangles of all caret positions in the selection. A selection over several lines
    // starts and ends in the middle of a line, so its two ends alone would not cover the full
    // width of the lines between.
    for (int i = from; i < to; ++i) {
        QTextCursor at(t->document());
        at.setPosition(i);
        const QRect r = t->cursorRect(at);
        selected |= QRect(t->viewport()->mapTo(top, r.topLeft()), r.size());
    }
    QVERIFY2(!barRect.intersects(selected), qPrintable(u"%1,%2 %3x%4 over %5,%6 %7x%8"_qs.arg(barRect.x()).arg(barRect.y())
        .arg(barRect.width()).arg(barRect.height()).arg(selected.x()).arg(selected.y()).arg(selected.width()).arg(selected.height())));
}

void TestDocEditor::pendingMenuQueryIsNoWord_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("slash command") << u"/hea"_qs;
    QTest::newRow("mention") << u"@pla"_qs;
}

// What is typed after the trigger is a search in the menu and not yet text of the document. While
// the menu is open it must not be counted; when Escape closes the menu and the text stays, it
// counts as a third word.
void TestDocEditor::pendingMenuQueryIsNoWord()
{
    QFETCH(QString, query);
    ShownDoc doc({blockOf(u"p:hello world"_qs)});
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(0, 11);
    QTest::keyClicks(doc.text(0), u" "_qs + query);
    QTRY_VERIFY(editor.menu());
    ShownDoc::settle();
    QCOMPARE(doc.view->statsText(), u"2 words · 1 min read"_qs);

    // Left as text once the menu closes, it counts.
    QTest::keyClick(doc.text(0), Qt::Key_Escape);
    ShownDoc::settle();
    QVERIFY(!editor.menu());
    QCOMPARE(doc.text(0)->toPlainText(), u"hello world "_qs + query);
    QCOMPARE(doc.view->statsText(), u"3 words · 1 min read"_qs);
}

void TestDocEditor::tableCellPasteKeepsTheMarks()
{
    // Tested on its own, without an editor or a window: the cell view gets its block and the paste
    // directly, and the result is read from its text document.
    DocTableCellTextView cell;
    DocBlockTextView::Inputs inputs;
    inputs.block = DocBlockModel(T::paragraph, {});
    cell.setInputs(inputs);
    const auto pasted = [&cell](const QMimeData &data) {
        // Emptied before each paste, so the three cases do not build on one another.
        cell.clear();
        cell.pasteMimeData(&data);
        return DocBlockTypography::runs(*cell.document(), true);
    };
    DocInline bold = DocInline::plain(u"bold"_qs);
    bold.bold = true;
    DocInline link = DocInline::plain(u"link"_qs);
    link.link = u"https://example.com/"_qs;

    // Blocks copied in a document: their runs, a line each.
    QMimeData copied;
    copied.setText(u"bold link end\nnext"_qs);
    // The mime data carries the blocks as well as plain text. The blocks must win, or the marks
    // would be lost. A cell has no block types, so the heading becomes a second line, and its text
    // joins the plain run before it as " end\nnext".
    copied.setData(DocClipboard::blocksMime(),
                   DocClipboard::blocksData(DocBlockModel::toStored(
                       {paragraphOf({bold, DocInline::plain(u" "_qs), link, DocInline::plain(u" end"_qs)}),
                        blockOf(u"h:next"_qs)})));
    QCOMPARE(pasted(copied), (DocInlineRuns{bold, DocInline::plain(u" "_qs), link, DocInline::plain(u" end\nnext"_qs)}));

    // Outside rich text keeps its marks; plain text stays plain.
    QMimeData html;
    html.setHtml(u"<b>bold</b> plain"_qs);
    html.setText(u"bold plain"_qs);
    QCOMPARE(pasted(html), (DocInlineRuns{bold, DocInline::plain(u" plain"_qs)}));
    QMimeData plain;
    plain.setText(u"just text"_qs);
    QCOMPARE(pasted(plain), DocInlineRuns{DocInline::plain(u"just text"_qs)});
}

// The first Backspace takes the type away and leaves a paragraph, the second joins it to the
// heading. With text in the block, that text goes along: "Plan" and "x" become "Planx".
void TestDocEditor::backspaceInAnEmptyBlockUnderAHeadingShowsWhatIsStored_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("once");
    QTest::addColumn<QString>("twice");
    QTest::newRow("to-do") << u"h:Plan | c: | p:after"_qs << u"h:Plan | p: | p:after"_qs << u"h:Plan | p:after"_qs;
    QTest::newRow("bullet") << u"h:Plan | b: | p:after"_qs << u"h:Plan | p: | p:after"_qs << u"h:Plan | p:after"_qs;
    QTest::newRow("to-do with text") << u"h:Plan | c:x | p:after"_qs << u"h:Plan | p:x | p:after"_qs << u"h:Planx | p:after"_qs;
}

// Backspace at the start of a block under a heading turns it into a paragraph,
// then joins it to the heading: the rows show the same blocks as are stored.
void TestDocEditor::backspaceInAnEmptyBlockUnderAHeadingShowsWhatIsStored()
{
    QFETCH(QString, lines);
    QFETCH(QString, once);
    QFETCH(QString, twice);
    QList<DocBlockModel> blocks;
    for (const QString &line : lines.split(u" | "_qs)) blocks.append(blockOf(line));
    ShownDoc doc(blocks);
    QVERIFY(!QTest::currentTestFailed());
    DocDocEditor &editor = doc.editor();
    doc.focus(1, 0);
    // The heading as its row shows it before anything is pressed, with its position and font size.
    // After the first key it must be exactly the same.
    const QString heading = shownOf(doc).section(u" | "_qs, 0, 0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    ShownDoc::settle();
    QCOMPARE(writtenOf(editor.blocks()), once);
    QCOMPARE(doc.stored(), once);
    QCOMPARE(shownOf(doc).section(u" | "_qs, 0, 0), heading);
    QVERIFY2(!shownOf(doc).section(u" | "_qs, 1, 1).startsWith(u"[ ]"_qs) && !shownOf(doc).section(u" | "_qs, 1, 1).startsWith(u"•"_qs),
             qPrintable(shownOf(doc)));
    QVERIFY(doc.text(1) && doc.text(1)->hasFocus());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    ShownDoc::settle();
    QCOMPARE(writtenOf(editor.blocks()), twice);
    QCOMPARE(doc.stored(), twice);
    const QString shown = shownOf(doc);
    QCOMPARE(shown.count(u" | "_qs), 1);
    // Builds the expected heading from the part before the colon, which is position and size, and
    // the text of the first block without its "h:". The font must stay that of a heading also when
    // text from a paragraph has joined it.
    QCOMPARE(shown.section(u" | "_qs, 0, 0), heading.section(u':', 0, 0) + u':' + twice.section(u" | "_qs, 0, 0).mid(2));
    QCOMPARE(shown.section(u" | "_qs, 1, 1), u"@48 15px:after"_qs);
    QVERIFY(doc.text(0) && doc.text(0)->hasFocus());
    // The seam is at 4, the length of "Plan", in all three rows, whether or not any text followed
    // it.
    QCOMPARE(doc.text(0)->textCursor().position(), 4);
}

void TestDocEditor::undoPutsTheCaretWhereTheUndoneEditWas()
{
    const QList<DocBlockModel> blocks{blockOf(u"p:alpha beta gamma"_qs), blockOf(u"p:second line"_qs),
                                      blockOf(u"p:third line"_qs)};
    // Checks that a block has the keyboard and where its caret stands. A failure in here returns
    // from the lambda only, so the code after it still runs unless it asks for the state of the
    // test.
    const auto caretAt = [](ShownDoc &doc, int index, int offset) {
        DocBlockTextView *t = doc.text(index);
        QVERIFY2(t && t->hasFocus(), qPrintable(u"block %1 has the keyboard"_qs.arg(index)));
        QCOMPARE(t->textCursor().position(), offset);
    };
    {
        // Two typed edits in two blocks, a pause between them: each undo goes
        // back to the block and place of the edit it takes away.
        ShownDoc doc(blocks);
        QVERIFY(!QTest::currentTestFailed());
        doc.focus(0, 5);
        QTest::keyClicks(doc.text(0), u"X"_qs);
        ShownDoc::settle();
        // More than the 400 ms within which typing is folded, so that the two letters are surely
        // separate undo steps.
        doc.h.clock.advance(600ms);
        doc.focus(2, 5);
        QTest::keyClicks(doc.text(2), u"Y"_qs);
        ShownDoc::settle();
        doc.h.clock.advance(600ms);
        // The caret is put into a third block before undoing. If undo left it alone, it would stay
        // in block 1; it has to go to block 2, offset 5, where the Y was typed, and with the
        // second undo to block 0, offset 5.
        doc.focus(1, 0);
        QTest::keyClick(doc.text(1), Qt::Key_Z, Qt::ControlModifier);
        ShownDoc::settle();
        QCOMPARE(writtenOf(doc.editor().blocks()), u"p:alphaX beta gamma | p:second line | p:third line"_qs);
        caretAt(doc, 2, 5);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        ShownDoc::settle();
        QCOMPARE(writtenOf(doc.editor().blocks()), writtenOf(blocks));
        caretAt(doc, 0, 5);
        // The lambda cannot end this function, so a failure in the first part is asked for here.
        // The second part would otherwise run on and add failures of its own.
        if (QTest::currentTestFailed()) return;
    }
    {
        // A selection across three blocks deleted and the delete undone.
        ShownDoc doc(blocks);
        QVERIFY(!QTest::currentTestFailed());
        doc.drag(doc.at(0, 7), doc.at(2, 3));
        QTRY_VERIFY(doc.text(0)->hasFocus());
        QTest::keyClick(doc.text(0), Qt::Key_Delete);
        ShownDoc::settle();
        QCOMPARE(writtenOf(doc.editor().blocks()), u"p:alpha brd line"_qs);
        QTest::keyClick(doc.text(0), Qt::Key_Z, Qt::ControlModifier);
        ShownDoc::settle();
        QCOMPARE(writtenOf(doc.editor().blocks()), writtenOf(blocks));
        // The place of the undone delete is where the selection began, in block 0 at offset 7, and
        // not its lower end in the third block.
        caretAt(doc, 0, 7);
    }
}

// Supplies main() with an application object and runs the test functions. The moc file is included
// after it because the classes with Q_OBJECT are declared in this source file and not in a header,
// so their generated code needs these definitions in front of it.
QTEST_MAIN(TestDocEditor)
#include "tst_doceditor.moc"
