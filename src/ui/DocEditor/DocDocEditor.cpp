/*
 * Holds an open document's title and its blocks as shared immutable values, and swaps a block for
 * a new value rather than editing it in place. Edits pass through setBlockAt or replaceBlocks,
 * which mark the derived caches (id index, hidden set, word counts) stale before they signal.
 * scheduleSave then records history and hands the same shared blocks to the save owner, but only
 * once load() has reached ready. Caret moves and command edits go to the text views as one pending
 * edit at a time, and the model applies the text change itself when no view is live.
 */
#include "DocDocEditor.h"

#include "DocEditorText.h"
#include "DocSaveCenter.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Workspace/WorkspaceVM.h"
#include "Documents/DocDocMarkdown.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocEditorStats.h"
#include "Documents/Helpers/DocHeadingSections.h"
#include "Menus/MentionMediaCenter.h"

// Length in the units that carets and ranges use: a mention is one unit however long its name is,
// text counts UTF-16 units. "Hi " followed by a mention gives 4.
qsizetype docStorageUnitCount(const DocInlineRuns &runs)
{
    qsizetype n = 0;
    for (const DocInline &run : runs) n += run.isMention() ? 1 : run.text.size();
    return n;
}

const QStringList &DocDocEditor::calloutColorKeys()
{
    static const QStringList keys{u"default"_qs, u"gray"_qs,  u"brown"_qs,  u"red"_qs,    u"orange"_qs,
                                  u"yellow"_qs,  u"green"_qs, u"blue"_qs,   u"purple"_qs, u"pink"_qs};
    return keys;
}

// Only attaches the save owner; the blocks come from load(), which has to be called separately.
DocDocEditor::DocDocEditor(DocSaveCenter &saves, const DocEditorDocument &document, WorkspaceVM *vm, QObject *parent)
    : QObject(parent), m_saves(saves), m_document(document), m_vm(vm)
{
    attachOwner();
}

DocDocEditor::~DocDocEditor()
{
    detachOwner();
}

void DocDocEditor::attachOwner()
{
    // The owner is looked up by document id, so m_document must already be the new document here.
    m_owner = &m_saves.owner(m_document.id);
    m_owner->attachEditor();
    connect(m_owner, &DocSaveOwner::stateChanged, this, &DocDocEditor::saveStateChanged);
}

void DocDocEditor::detachOwner()
{
    if (!m_owner) return;
    disconnect(m_owner, nullptr, this, nullptr);
    DocSaveOwner *owner = m_owner;
    // Cleared before detachEditor(), so code reached from that call finds no owner: saveState()
    // answers idle and scheduleSave() does nothing.
    m_owner = nullptr;
    owner->detachEditor();
}

MentionMediaCenter &DocDocEditor::mediaCenter() const
{
    return MentionMediaCenter::shared();
}

// Needs an attached owner; unlike saveState() it does not check for null.
DocSaveOwner &DocDocEditor::saveOwner() const
{
    return *m_owner;
}

UnsavedWork *DocDocEditor::unsavedWork() const
{
    return m_saves.unsavedWork();
}

DocSaveState DocDocEditor::saveState() const
{
    return m_owner ? m_owner->state() : DocSaveState::idle;
}

void DocDocEditor::setDocument(const DocEditorDocument &document)
{
    // The same id only refreshes the document's details; blocks, history and carets stay and
    // nothing is loaded again.
    if (document.id == m_document.id) {
        m_document = document;
        return;
    }
    // Whatever waits is saved under the id it was typed for.
    flushPendingSave();
    detachOwner();
    // This order matters: detaching works on the old owner, and attaching reads the new id from
    // m_document.
    m_document = document;
    attachOwner();
    // The new owner may be in another state without having signalled it to this editor.
    emit saveStateChanged();
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle,
    // and load() itself checks whether it is still wanted after each wait.
    load();
}

// ---- Document ----

void DocDocEditor::setTitle(const QString &title)
{
    if (m_title == title) return;
    m_title = title;
    emit titleChanged();
    scheduleSave(false, false, true);
}

// Maps each id to its position. Should an id occur twice, the later position wins, because
// insert() overwrites.
void DocDocEditor::rebuildIndex() const
{
    m_index.clear();
    m_index.reserve(m_blocks.size());
    for (int i = 0; i < m_blocks.size(); ++i) m_index.insert(m_blocks[i]->id, i);
    m_indexValid = true;
}

int DocDocEditor::indexOfBlock(const QUuid &id) const
{
    if (!m_indexValid) rebuildIndex();
    return m_index.value(id, -1);
}

// The pointer refers to the shared value in the list. Replacing that block can free it, so fetch
// it again after an edit instead of keeping it.
const DocBlockModel *DocDocEditor::block(const QUuid &id) const
{
    const int i = indexOfBlock(id);
    return i < 0 ? nullptr : m_blocks[i].get();
}

void DocDocEditor::replaceBlocks(DocBlockList blocks)
{
    m_blocks = std::move(blocks);
    // The caches are marked stale before the signal, since a slot may ask for an index or the
    // hidden blocks right away.
    m_indexValid = false;
    m_hiddenValid = false;
    m_statsAllDirty = true;
    emit blocksChanged();
}

void DocDocEditor::setBlocks(const QList<DocBlockModel> &blocks)
{
    // The index is used below to read m_blocks, so it must match the current list first.
    if (!m_indexValid) rebuildIndex();
    DocBlockList list;
    list.reserve(blocks.size());
    for (const DocBlockModel &value : blocks) {
        const int old = m_index.value(value.id, -1);
        // An equal block keeps its old shared pointer, so caches that compare pointers still
        // recognise it. Changing 1 block of 500 allocates one new value and reuses 499.
        if (old >= 0 && *m_blocks[old] == value)
            list.append(m_blocks[old]);
        else
            list.append(std::make_shared<const DocBlockModel>(value));
    }
    replaceBlocks(std::move(list));
}

// The index must be in range. The old value is left untouched because history snapshots and
// waiting saves may share it. Saving is left to the caller.
void DocDocEditor::setBlockAt(int index, DocBlockModel value)
{
    const DocBlockModel &old = *m_blocks[index];
    // Folding is recomputed only when one of these fields changes, so typing inside a block keeps
    // the hidden set.
    if (old.type != value.type || old.depth != value.depth || old.level != value.level
        || old.isToggleable != value.isToggleable) {
        m_hiddenValid = false;
        ++m_shapeRevision;
    }
    // Copied now because value is moved from below, and the reference to the old block may dangle
    // once the slot is overwritten.
    const QUuid id = value.id;
    if (id != old.id) {
        m_indexValid = false;
        ++m_shapeRevision;
    }
    m_blocks[index] = std::make_shared<const DocBlockModel>(std::move(value));
    m_statsDirty.insert(id);
    emit blockChanged(id);
}

// False means only that the id is unknown; an equal value counts as success but sends no signal.
// No save is scheduled here.
bool DocDocEditor::updateBlock(const DocBlockModel &value)
{
    const int i = indexOfBlock(value.id);
    if (i < 0) return false;
    if (*m_blocks[i] == value) return true;
    setBlockAt(i, value);
    return true;
}

void DocDocEditor::commitBlockText(const QUuid &id, const DocInlineRuns &runs, bool typing)
{
    const int i = indexOfBlock(id);
    if (i < 0) return;
    if (m_blocks[i]->inline_ != runs) {
        DocBlockModel value = *m_blocks[i];
        value.inline_ = runs;
        setBlockAt(i, std::move(value));
    }
    // Reached even when the runs are equal; only the block update and its signal are skipped then.
    scheduleSave(false, typing, true);
}

// ---- Loading and saving ----

void DocDocEditor::setLoadState(DocLoadState state)
{
    if (m_loadState == state) return;
    m_loadState = state;
    emit loadStateChanged();
}

void DocDocEditor::scheduleSave(bool immediate, bool typing, bool recordHistory)
{
    // Before ready, the blocks may still be empty or belong to the previous document, and saving
    // them would overwrite the stored copy. While the agent streams, neither history nor a save is
    // taken, so the end of the stream has to schedule one.
    if (m_loadState != DocLoadState::ready || isStreaming() || !m_owner) return;
    // The snapshot and the pending save copy only the list of shared pointers, not the block
    // contents.
    if (recordHistory) m_history.record(historySnapshot(), typing);
    m_owner->schedule(DocPendingSave{m_document.id, m_title, m_blocks}, immediate);
}

void DocDocEditor::flushPendingSave()
{
    if (m_owner) m_owner->flush();
}

QCoro::Task<bool> DocDocEditor::flushAndSettle()
{
    // The owner is held in a local pointer, so nothing after the wait touches this editor, which
    // may be gone by then.
    QPointer<DocSaveOwner> owner = m_owner;
    if (!owner) co_return false;
    owner->flush();
    co_return co_await owner->settled();
}

void DocDocEditor::disappear()
{
    if (isStreaming()) {
        // Streaming has to end first, since scheduleSave() refuses while it runs. The text
        // received so far is then scheduled without a history step, and the flush below sends it.
        agentReset();
        m_agent.phase = DocAgentPhase::idle;
        emit agentChanged();
        scheduleSave(false, false, false);
        agentClosePanel();
    }
    flushPendingSave();
}

// Resets what refers to blocks or carets of the outgoing content, so no id from it is acted on
// after the load. The setters signal only where something was set.
void DocDocEditor::clearPerDocumentState()
{
    setOutlineOpen(false);
    setBlockDrag(std::nullopt);
    setActiveBlockId(std::nullopt);
    if (m_pendingEdit) {
        m_pendingEdit.reset();
        emit pendingEditChanged();
    }
    setFormatSelection(std::nullopt);
    setFormatLinkRequested(std::nullopt);
    setDocSelection(std::nullopt);
    setFormatPopoverOpen(false);
}

QCoro::Task<void> DocDocEditor::load()
{
    // The editor can be deleted during any co_await below, so self is checked before members are
    // touched again.
    QPointer<DocDocEditor> self(this);
    flushPendingSave();
    if (isStreaming()) {
        agentReset();
        m_agent.phase = DocAgentPhase::idle;
        emit agentChanged();
        agentClosePanel();
    }
    agentClosePanel();
    clearPerDocumentState();
    setLoadState(DocLoadState::loading);
    // Each call takes a new number. If one load waits with 4 and another starts with 5, the first
    // resumes, sees 4 != 5 and leaves without touching the content.
    const quint64 generation = ++m_loadGeneration;
    // A copy, because m_document may be replaced while this load waits.
    const DocEditorDocument document = m_document;

    // A save of this document still on its way would make the stored copy stale.
    if (QPointer<DocSaveOwner> owner = m_owner; owner && owner->isSaving()) {
        co_await owner->settled();
        if (!self || generation != m_loadGeneration) co_return;
    }
    std::optional<QList<NativeDocBlock>> stored = co_await m_saves.backend().loadBlocks(document.id);
    // A newer load, or another document, took over: this result must not fill it.
    if (!self || generation != m_loadGeneration || document.id != m_document.id) co_return;
    // No value means the load failed, while an empty list is a valid document without blocks. In
    // the failed state scheduleSave() stays blocked, so the stored copy is not overwritten.
    if (!stored) {
        setLoadState(DocLoadState::failed);
        co_return;
    }
    if (m_owner) m_owner->documentLoaded();

    QString title = document.title.value_or(QString());
    QList<DocBlockModel> blocks;
    if (m_owner && m_owner->pending()) {
        // Changes of this document that are not saved yet (a failed save after an
        // earlier editor closed) are newer than the stored copy.
        title = m_owner->pending()->title;
        blocks = docBlockValues(m_owner->pending()->blocks);
    } else {
        // Without stored blocks, a body text that is more than whitespace is converted from
        // Markdown instead.
        blocks = DocBlockModel::fromStored(*stored);
        if (blocks.isEmpty() && !document.bodyText.trimmed().isEmpty())
            blocks = DocBlockModel::fromStored(DocDocMarkdown::blocksFromMarkdown(document.bodyText));
    }
    // Filled while the state is still loading, so slots that react to the new content cannot
    // schedule a save of it.
    setContent(title, std::move(blocks));
    // Must follow setContent(), so the loaded content is the state that undo starts from.
    m_history.reset(historySnapshot());
    setLoadState(DocLoadState::ready);
    prefetchMentionMedia(this->blocks());
    // A recovery copy is only offered here, not applied; restoreRecovery() or discardRecovery()
    // settles it. Without a known user there is none.
    const std::optional<QUuid> user = recoveryUser();
    std::optional<QJsonObject> recovery =
        user ? UnsavedWork::readRecovery(*user, UnsavedWork::document, document.id) : std::nullopt;
    if (recovery != m_recovery) {
        m_recovery = std::move(recovery);
        emit recoveryChanged();
    }
}

std::optional<QUuid> DocDocEditor::recoveryUser() const
{
    return m_vm ? m_vm->appState().profileUserID() : std::nullopt;
}

void DocDocEditor::restoreRecovery()
{
    if (!m_recovery || m_loadState != DocLoadState::ready) return;
    // Decoded before the discard, which clears m_recovery. A record that cannot be decoded is
    // dropped as well, and the content stays as it is.
    const auto recovered = docFromRecoveryContent(*m_recovery);
    discardRecovery();
    if (!recovered) return;
    auto [title, blocks] = *recovered;
    setContent(title, std::move(blocks));
    bumpRenderRevision();
    // From here the save owner and the registry hold the changes; a forced end writes them again.
    scheduleSave(true, false, true);
}

void DocDocEditor::setContent(const QString &title, QList<DocBlockModel> blocks)
{
    // The editor keeps at least one block, so an empty document gets an empty paragraph.
    if (blocks.isEmpty()) blocks.append(DocBlockModel(DocBlockModel::BlockType::paragraph, {}));
    if (m_title != title) {
        m_title = title;
        emit titleChanged();
    }
    DocBlockList list;
    list.reserve(blocks.size());
    for (DocBlockModel &value : blocks) list.append(std::make_shared<const DocBlockModel>(std::move(value)));
    // Every block gets a new shared value here, so no cached word count could match any more.
    m_statsCache.clear();
    replaceBlocks(std::move(list));
}

void DocDocEditor::discardRecovery()
{
    if (!m_recovery) return;
    if (const std::optional<QUuid> user = recoveryUser())
        UnsavedWork::discardRecovery(*user, UnsavedWork::document, m_document.id);
    m_recovery.reset();
    emit recoveryChanged();
}

// ---- History ----

DocEditorHistory::Snapshot DocDocEditor::historySnapshot() const
{
    // The caret is the start of the selection and is recorded only if the active block has a live
    // text view; otherwise it stays unset.
    DocEditorHistory::Snapshot snapshot;
    snapshot.blocks = m_blocks;
    snapshot.blockID = m_activeBlockId;
    if (m_activeBlockId)
        if (const DocBlockTextHandle *view = m_docTextViews.view(*m_activeBlockId))
            snapshot.caret = view->selectedRange().location;
    return snapshot;
}

void DocDocEditor::stepHistory(bool redo)
{
    if (m_loadState != DocLoadState::ready || isStreaming()) return;
    const std::optional<DocEditorHistory::Snapshot> snapshot = m_history.step(redo);
    if (!snapshot) return;
    agentClosePanel();
    closeMenu();
    setFormatSelection(std::nullopt);
    setFormatLinkRequested(std::nullopt);
    setFormatPopoverOpen(false);
    setDocSelection(std::nullopt);
    // Copied before the blocks are swapped, because slots of those signals may change the focused
    // cell.
    const std::optional<QUuid> tableCell = m_focusedTableCell;
    // Undo shows the place of the edit it takes away: the caret the undone
    // state was recorded with, where that block is still there. The older
    // state's own caret is where an earlier edit ended, often far from here.
    std::optional<QUuid> undoneBlock;
    std::optional<qsizetype> undoneCaret;
    DocBlockList undoneBlocks;
    // After an undo, the state just left is the last entry of the redo list, so its block and
    // caret tell where the undone edit was made.
    if (!redo && !m_history.future().isEmpty()) {
        undoneBlock = m_history.future().last().blockID;
        undoneCaret = m_history.future().last().caret;
        undoneBlocks = m_history.future().last().blocks;
    }

    replaceBlocks(snapshot->blocks);
    bumpRenderRevision();

    // If the focused table still exists, its cells handle their own focus, so no block becomes
    // active and no caret is requested.
    if (tableCell) {
        const DocBlockModel *table = block(*tableCell);
        if (table && table->type == DocBlockModel::BlockType::table) {
            setActiveBlockId(std::nullopt);
            setPendingEdit(std::nullopt);
            // Saved but not recorded: a history step that recorded itself would become a new edit.
            scheduleSave(false, false, false);
            return;
        }
    }

    const auto showsText = [](const DocBlockModel &b) {
        using T = DocBlockModel::BlockType;
        return b.type != T::table && b.type != T::image && b.type != T::divider;
    };
    // The undone edit's block is used only if it survived the undo and can hold a text caret;
    // otherwise the restored snapshot's own block and caret apply.
    const bool undoneShown = undoneBlock && block(*undoneBlock) && showsText(*block(*undoneBlock));
    const std::optional<QUuid> caretBlock = undoneShown ? undoneBlock : snapshot->blockID;
    std::optional<qsizetype> caret = undoneShown ? undoneCaret : snapshot->caret;
    if (undoneShown) {
        // Where the block's text first differs is where the undone edit began.
        const auto textOf = [](const DocBlockModel &b) {
            return b.type == DocBlockModel::BlockType::codeBlock ? b.code : DocDocModel::runsPlainText(b.inline_);
        };
        const QString now = textOf(*block(*undoneBlock));
        for (const DocBlockRef &b : undoneBlocks) {
            if (b->id != *undoneBlock) continue;
            const QString then = textOf(*b);
            // The text is the same, for example when only the block type was undone, so the
            // recorded caret stays.
            if (then == now) break;
            qsizetype i = 0;
            while (i < now.size() && i < then.size() && now.at(i) == then.at(i)) ++i;
            // The length of the common start. Undoing "Hello world" to "Hello" matches 5
            // characters, so the caret goes to 5.
            caret = i;
            break;
        }
    }
    const std::optional<QUuid> wanted = caretBlock ? caretBlock : m_activeBlockId;
    const DocBlockModel *target = nullptr;
    if (wanted) {
        target = block(*wanted);
        // If the wanted block is gone or holds no text, the first text block takes its place; with
        // no such block the focus is cleared.
        if (!target || !showsText(*target)) {
            target = nullptr;
            for (const DocBlockRef &b : m_blocks)
                if (showsText(*b)) {
                    target = b.get();
                    break;
                }
        }
    }
    if (!target) {
        setActiveBlockId(std::nullopt);
        setPendingEdit(std::nullopt);
    } else {
        const QUuid id = target->id;
        setActiveBlockId(id);
        DocPendingEdit edit;
        edit.blockId = id;
        edit.focusOnly = true;
        // The offset belongs to caretBlock, so a substitute block gets no caret.
        if (caretBlock == id) edit.caret = caret;
        setPendingEdit(edit);
    }
    scheduleSave(false, false, false);
}

// ---- Simple state ----

void DocDocEditor::setFormatSelection(const std::optional<DocFormatSelection> &selection)
{
    if (m_formatSelection == selection) return;
    m_formatSelection = selection;
    emit formatSelectionChanged();
}

void DocDocEditor::setFormatLinkRequested(const std::optional<QUuid> &token)
{
    // An equal token sends no signal, so asking again needs a different one.
    if (m_formatLinkRequested == token) return;
    m_formatLinkRequested = token;
    emit formatLinkRequestedChanged();
}

void DocDocEditor::setFormatPopoverOpen(bool open)
{
    if (m_formatPopoverOpen == open) return;
    m_formatPopoverOpen = open;
    emit formatPopoverOpenChanged();
}

void DocDocEditor::bumpRenderRevision()
{
    ++m_renderRevision;
    emit renderRevisionChanged();
}

void DocDocEditor::setActiveBlockId(const std::optional<QUuid> &id)
{
    if (m_activeBlockId == id) return;
    m_activeBlockId = id;
    emit activeBlockIdChanged();
}

void DocDocEditor::setHeight(const QUuid &id, qreal height)
{
    const auto it = m_heights.constFind(id);
    // Differences at rounding level are ignored, so repeated layout passes do not keep signalling.
    if (it != m_heights.constEnd() && qFuzzyCompare(*it, height)) return;
    m_heights.insert(id, height);
    emit heightsChanged();
}

void DocDocEditor::setRowFrames(const QHash<QUuid, QRectF> &frames)
{
    if (m_rowFrames == frames) return;
    m_rowFrames = frames;
    emit rowFramesChanged();
}

// Updates only the given ids and keeps the frames of the others, unlike setRowFrames(), which
// replaces the whole set. One signal covers the batch.
void DocDocEditor::mergeRowFrames(const QHash<QUuid, QRectF> &frames)
{
    bool changed = false;
    for (auto it = frames.constBegin(); it != frames.constEnd(); ++it) {
        auto &slot = m_rowFrames[it.key()];
        if (slot != it.value()) {
            slot = it.value();
            changed = true;
        }
    }
    if (changed) emit rowFramesChanged();
}

void DocDocEditor::setBlockDrag(const std::optional<DocBlockDragState> &drag)
{
    if (m_blockDrag == drag) return;
    m_blockDrag = drag;
    emit blockDragChanged();
}

void DocDocEditor::setImagePromptFor(const std::optional<QUuid> &id)
{
    if (m_imagePromptFor == id) return;
    m_imagePromptFor = id;
    emit imagePromptForChanged();
}

void DocDocEditor::setImageURLDraft(const QString &draft)
{
    if (m_imageURLDraft == draft) return;
    m_imageURLDraft = draft;
    emit imageURLDraftChanged();
}

void DocDocEditor::setImageZoom(const std::optional<QString> &url)
{
    if (m_imageZoom == url) return;
    m_imageZoom = url;
    emit imageZoomChanged();
}

void DocDocEditor::setOutlineOpen(bool open)
{
    if (m_outlineOpen == open) return;
    m_outlineOpen = open;
    emit outlineOpenChanged();
}

void DocDocEditor::toggleHeading(const QUuid &id)
{
    // remove() returns false when the id was not in the set, so the same line folds an open
    // heading and opens a folded one.
    if (!m_collapsedHeadings.remove(id)) m_collapsedHeadings.insert(id);
    m_hiddenValid = false;
    emit collapsedHeadingsChanged();
}

const QSet<QUuid> &DocDocEditor::hiddenBlocks() const
{
    // Computed on demand and kept until a fold, a block's shape or the list changes. With nothing
    // folded, the blocks are not even gathered.
    if (!m_hiddenValid) {
        m_hidden = m_collapsedHeadings.isEmpty() ? QSet<QUuid>()
                                                 : DocHeadingSections(blocks()).hiddenBlocks(m_collapsedHeadings);
        m_hiddenValid = true;
    }
    return m_hidden;
}

void DocDocEditor::setDocSelection(const std::optional<DocDocSelection> &selection)
{
    if (m_docSelection == selection) return;
    m_docSelection = selection;
    emit docSelectionChanged();
}

// ---- Pending edits ----

void DocDocEditor::setPendingEdit(const std::optional<DocPendingEdit> &edit)
{
    if (m_pendingEdit == edit) return;
    m_pendingEdit = edit;
    if (!edit) {
        emit pendingEditChanged();
        return;
    }
    // Lets the block list make the block's row (and its text view) first.
    emit revealBlock(edit->blockId);
    emit pendingEditChanged();
    if (!m_pendingEdit || m_pendingEdit->token != edit->token) return; // a view took it
    if (m_docTextViews.view(edit->blockId)) return;                   // its view applies it when it updates
    // A focus-only edit can wait until a view appears. A text change cannot, or the document would
    // lack it until the block is scrolled into view.
    const bool changesText = edit->replacement || !edit->deleteRange.isEmpty() || edit->insertMention;
    if (changesText) applyPendingEditToModel(*edit);
}

void DocDocEditor::pendingEditDone(const QUuid &token)
{
    // The token must match, so a late report about an earlier edit does not clear the one that
    // replaced it.
    if (!m_pendingEdit || m_pendingEdit->token != token) return;
    m_pendingEdit.reset();
    emit pendingEditChanged();
}


void DocDocEditor::applyPendingEditToModel(const DocPendingEdit &edit)
{
    // A block without a live view (scrolled far away, or an image row): the
    // edit still reaches the document, and the caret follows when a view comes.
    const DocBlockModel *target = block(edit.blockId);
    if (!target) {
        pendingEditDone(edit.token);
        return;
    }
    // A replacement comes first; the delete range and the mention position then refer to the
    // replaced runs.
    DocInlineRuns runs = edit.replacement ? *edit.replacement : target->inline_;
    const qsizetype total = docStorageUnitCount(runs);
    // Both ends are held inside the text. With 5 units, location 3 and length 10, the length
    // becomes 2.
    const qsizetype location = std::clamp<qsizetype>(edit.deleteRange.location, 0, total);
    const qsizetype length = std::clamp<qsizetype>(edit.deleteRange.length, 0, total - location);
    if (length > 0) runs = DocDocModel::removing(location, length, runs);
    qsizetype caretAfter = location;
    if (edit.insertMention) {
        auto [head, tail] = DocEditorText::split(runs, location);
        head.append(DocInline::mention(*edit.insertMention));
        head.append(DocInline::plain(u" "_qs));
        // The mention and the space after it are one unit each, so inserting at 4 puts the caret
        // at 6.
        caretAfter = location + 2;
        runs = head + tail;
    }
    DocPendingEdit focus;
    focus.blockId = edit.blockId;
    focus.focusOnly = true;
    // An explicit caret wins, then the place after a mention, then the end of the text. With none
    // of these the caret stays unset.
    if (edit.caret)
        focus.caret = edit.caret;
    else if (edit.insertMention)
        focus.caret = caretAfter;
    else if (edit.selectEnd)
        focus.caret = docStorageUnitCount(runs);
    // Swapped in before the commit, because the commit signals at once and a slot must find the
    // focus request, not the text edit that would then be applied twice.
    m_pendingEdit = focus;
    commitBlockText(edit.blockId, runs, false);
    emit pendingEditChanged();
}

// ---- Statistics ----

DocDocEditor::Stats DocDocEditor::stats() const
{
    // Words never cross a line, so the document's count is the sum of its
    // blocks'; after a keystroke only the changed block is counted again.
    const auto wordsOf = [this](const DocBlockRef &b) {
        StatsEntry &entry = m_statsCache[b->id];
        // Blocks are immutable, so the same pointer means the same text and the count still holds.
        // The weak reference neither keeps an old block alive nor mistakes a new one at a reused
        // address for it.
        if (entry.block.lock() != b) {
            entry.block = b;
            entry.words = DocDocStats::count(DocDocModel::plainText({*b})).words;
        }
        return entry.words;
    };
    if (m_statsAllDirty) {
        // Entries of removed blocks are not taken out one by one, so the cache is emptied once it
        // outgrows the document: with 100 blocks, above 264 entries.
        if (m_statsCache.size() > m_blocks.size() * 2 + 64) m_statsCache.clear();
        m_statsWords = 0;
        for (const DocBlockRef &b : m_blocks) m_statsWords += wordsOf(b);
        m_statsAllDirty = false;
    } else {
        for (const QUuid &id : std::as_const(m_statsDirty)) {
            const int i = indexOfBlock(id);
            if (i < 0) continue;
            // The old count has to come off before wordsOf() overwrites the entry. A block going
            // from 12 to 13 words moves a total of 500 to 488, then to 501.
            m_statsWords -= m_statsCache.value(id).words;
            m_statsWords += wordsOf(m_blocks[i]);
        }
    }
    m_statsDirty.clear();
    Stats stats;
    stats.words = m_statsWords;
    // A "/" or "@" query being typed is a command in the making, not writing:
    // its block counts without it while the menu is open.
    if (m_menu) {
        if (const int i = indexOfBlock(m_menu->blockId); i >= 0) {
            DocBlockModel without = *m_blocks[i];
            without.inline_ = DocDocModel::removing(m_menu->range.location, m_menu->range.length, without.inline_);
            // Only the returned figure is corrected; m_statsWords keeps the full count. If the
            // block has 5 words with the query and 4 without, the result drops by 1.
            stats.words += DocDocStats::count(DocDocModel::plainText({without})).words - wordsOf(m_blocks[i]);
        }
    }
    // Rounds up at 220 words a minute, with a minimum of 1: 0 and 220 words give 1, 221 words give
    // 2.
    stats.minutes = std::max(1, (stats.words + 219) / 220);
    return stats;
}
