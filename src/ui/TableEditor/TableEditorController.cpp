/*
 * Loads a table into a session and saves its edits back, debounced and one write after another.
 * scheduleSave() compares fingerprints (title plus document), debounce() waits and queues the
 * content, and write() sends it and records the outcome. Those outcomes live in a SaveState shared
 * with the queued writes, so a write can finish after the controller is gone. savedFingerprint is
 * the content last known to be stored, queuedFingerprint the content last handed to the write
 * chain. Once a save conflicts, nothing more is written until a load succeeds.
 */
#include "TableEditorController.h"

#include "TableEditorStore.h"
#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableWriteChain.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Store/UnsavedWork.h"

namespace {

} // namespace

TableEditorController::TableEditorController(std::shared_ptr<TableEditorStore> store, QuorTableSession &session,
                                             std::optional<QUuid> itemId, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_session(session), m_itemId(itemId),
      m_state(std::make_shared<SaveState>())
{
    m_state->owner = this;
    // Locked until load() has brought in content; edits made before that would be replaced by it.
    m_session.setReadOnly(true);
    if (UnsavedWork *unsaved = m_store->unsavedWork())
        connect(unsaved, &UnsavedWork::flushRequested, this, [this] {
            if (hasUnsavedEdits()) scheduleSave(true);
        });
}

TableEditorController::~TableEditorController()
{
    // An immediate save reaches the write chain without suspending, so the write is queued before
    // the members are destroyed. It holds its own store and state and does not need this object.
    scheduleSave(true);
}

TableFingerprint TableEditorController::currentFingerprint() const
{
    return {m_session.title(), m_session.document()};
}

bool TableEditorController::hasUnsavedEdits() const
{
    // Before the first load there is nothing to compare, so an unready session never counts as
    // edited.
    return m_session.ready() && m_state->savedFingerprint != currentFingerprint();
}

void TableEditorController::setReadOnlyReason(ReadOnlyReason reason)
{
    // A conflict is announced as a reason but leaves the session editable, so the user can still
    // work with and copy the edits. This runs before the comparison below because load() also
    // unlocks the session directly.
    m_session.setReadOnly(reason != ReadOnlyReason::none && reason != ReadOnlyReason::conflict);
    if (m_readOnlyReason == reason)
        return;
    m_readOnlyReason = reason;
    emit readOnlyChanged();
}

void TableEditorController::refreshReadOnly()
{
    // A conflict outranks the other reasons. A failed first load keeps its own reason instead of
    // turning back into loading.
    if (m_state->saveConflicted)
        setReadOnlyReason(ReadOnlyReason::conflict);
    else if (!m_session.ready())
        setReadOnlyReason(m_readOnlyReason == ReadOnlyReason::loadFailed ? ReadOnlyReason::loadFailed
                                                                          : ReadOnlyReason::loading);
    else
        setReadOnlyReason(ReadOnlyReason::none);
}

void TableEditorController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

QCoro::Task<void> TableEditorController::load(std::optional<TableFingerprint> ifUnchanged)
{
    if (!m_itemId)
        co_return;
    const QUuid id = *m_itemId;
    m_session.limitErrorText = copy(L::tableTooBig);
    m_session.statusErrorText = copy(L::docSaveError);
    // The controller may be destroyed during any co_await, so the id and the store are held as
    // locals and self is tested before members are used again.
    QPointer<TableEditorController> self(this);
    std::shared_ptr<TableEditorStore> store = m_store;
    // Numbers the loads: if load 2 starts while load 1 is running, load 1 returns with 1 against 2
    // and leaves the result and the loading flag to load 2.
    const int generation = ++m_loadGeneration;
    setLoading(true);
    // Writes still running from an earlier screen on this table land first: a load
    // before them reads the old row, and the first write here would then conflict.
    co_await store->writeChain(id).idle();
    if (!self)
        co_return;
    std::optional<QuorLoadedTable> loaded;
    std::exception_ptr failure;
    // The failure is kept rather than handled here, so that the check below can drop an error from
    // an outdated load as well.
    try {
        loaded = co_await store->loadTable(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen closed, or a newer load started, while this one ran.
    if (!self || generation != m_loadGeneration)
        co_return;
    setLoading(false);
    if (failure) {
        m_session.setError(store->userFacingMessage(failure));
        // A failed reload keeps the table already on screen and its editing; only without one is
        // the session locked.
        if (!m_session.ready())
            setReadOnlyReason(ReadOnlyReason::loadFailed);
        co_return;
    }
    if (ifUnchanged && currentFingerprint() != *ifUnchanged)
        co_return; // edited while the load ran: the edits win
    // The base for the next save. It belongs to the document set below, and pairing it with other
    // content would let a save overwrite changes it never saw.
    m_state->remoteRevision = loaded->revision;
    m_state->saveConflicted = false;
    m_session.setTitle(loaded->title);
    m_session.setReadOnly(false);
    // False keeps the load out of the undo history. On a first load the session is not ready yet,
    // so a scheduleSave() arriving during these steps returns early.
    m_session.replace(loaded->document, false);
    m_session.setReady(true);
    m_state->navigationTitle = loaded->title;
    // Taken from the session rather than from the loaded row, so a later comparison uses the same
    // form and a fresh table does not count as edited.
    m_state->queuedFingerprint = currentFingerprint();
    m_state->savedFingerprint = m_state->queuedFingerprint;
    m_session.setStatus(copy(L::docSaved));
    m_session.setError(QString());
    setReadOnlyReason(ReadOnlyReason::none);
    readRecovery();
}

void TableEditorController::followLanguage()
{
    m_session.limitErrorText = copy(L::tableTooBig);
    m_session.statusErrorText = copy(L::docSaveError);
    const auto reworded = [](const QString &text, std::initializer_list<L> keys) -> std::optional<QString> {
        if (text.isEmpty())
            return std::nullopt;
        // The language has already changed, so the shown text is looked up in each language to
        // find its key, then worded anew. A message that matches no key, such as one from the
        // store, stays as it is.
        for (L key : keys)
            for (NativeAppLanguage language : NativeAppLanguage::allCases())
                if (text == WorkspaceCopy::t(key, language))
                    return copy(key);
        return std::nullopt;
    };
    if (const auto status = reworded(m_session.status(), {L::docSaved, L::docSaving, L::docSaveError}))
        m_session.setStatus(*status);
    if (const auto error = reworded(m_session.error(), {L::tableSaveConflict, L::tableTooBig, L::tablePasteInvalid}))
        m_session.setError(*error);
}

void TableEditorController::readRecovery()
{
    std::optional<TableFingerprint> recovery;
    const std::optional<QUuid> user = m_store->recoveryUser();
    // Needs a user, an item and a document that is an object; otherwise recovery stays empty. A
    // missing title is read as empty text.
    if (user && m_itemId)
        if (const auto content = UnsavedWork::readRecovery(*user, UnsavedWork::table, *m_itemId))
            if (content->value(QStringLiteral("document")).isObject())
                recovery = TableFingerprint{content->value(QStringLiteral("title")).toString(),
                                            content->value(QStringLiteral("document")).toObject()};
    if (recovery == m_recovery)
        return;
    m_recovery = std::move(recovery);
    emit recoveryChanged();
}

void TableEditorController::restoreRecovery()
{
    if (!m_recovery || !m_session.ready() || isReadOnly())
        return;
    // Copied first, because discardRecovery() resets m_recovery.
    const TableFingerprint recovered = *m_recovery;
    discardRecovery();
    m_session.setTitle(recovered.title);
    // Remembered: Undo goes back to the stored table.
    m_session.replace(recovered.document, true);
    // From here the write chain and the registry hold the changes; a forced end writes them again.
    scheduleSave(true);
}

void TableEditorController::discardRecovery()
{
    if (!m_recovery)
        return;
    if (const std::optional<QUuid> user = m_store->recoveryUser(); user && m_itemId)
        UnsavedWork::discardRecovery(*user, UnsavedWork::table, *m_itemId);
    m_recovery.reset();
    emit recoveryChanged();
}

void TableEditorController::scheduleSave(bool immediate)
{
    if (!m_session.ready() || !m_itemId)
        return;
    if (m_state->saveConflicted) {
        // Kept here and in the registry; nothing is written over the other change.
        if (UnsavedWork *unsaved = m_store->unsavedWork(); unsaved && hasUnsavedEdits()) {
            const TableFingerprint fingerprint = currentFingerprint();
            unsaved->markDirty(UnsavedWork::table, *m_itemId, fingerprint.title, [fingerprint] {
                return QJsonObject{{QStringLiteral("title"), fingerprint.title},
                                   {QStringLiteral("document"), fingerprint.document}};
            });
            unsaved->markFailed(UnsavedWork::table, *m_itemId);
        }
        m_session.setError(copy(L::tableSaveConflict));
        return;
    }
    // Each schedule replaces the one still waiting, so a run of quick edits ends in one write with
    // the last content.
    if (m_pendingSave) {
        m_pendingSave->cancel();
        m_pendingSave.reset();
    }
    TableFingerprint fingerprint = currentFingerprint();
    // Content A is saved, an edit makes B, and undo returns to A before the delay ends: B's
    // schedule was cancelled above and A equals the queued content, so there is nothing to send.
    if (fingerprint == m_state->queuedFingerprint) {
        // An edit undone within the debounce: put back the status the cancelled schedule replaced.
        if (fingerprint == m_state->savedFingerprint && !m_store->writeChain(*m_itemId).isBusy()) {
            // Only the saving status is put back; another one, such as a save error, remains.
            if (m_session.status() == copy(L::docSaving))
                m_session.setStatus(copy(L::docSaved));
            if (UnsavedWork *unsaved = m_store->unsavedWork())
                unsaved->markClean(UnsavedWork::table, *m_itemId);
        }
        return;
    }
    m_session.setStatus(copy(L::docSaving));
    if (UnsavedWork *unsaved = m_store->unsavedWork()) {
        unsaved->markDirty(UnsavedWork::table, *m_itemId, fingerprint.title, [fingerprint] {
            return QJsonObject{{QStringLiteral("title"), fingerprint.title},
                               {QStringLiteral("document"), fingerprint.document}};
        });
        unsaved->markSaving(UnsavedWork::table, *m_itemId);
    }
    auto token = std::make_shared<CancellationToken>();
    // Stored before the call below: an immediate debounce() runs through to its end at once and
    // clears this member, which a later assignment would fill again with a finished token.
    m_pendingSave = token;
    debounce(immediate, std::move(fingerprint), token);
}

QCoro::Task<void> TableEditorController::debounce(bool immediate, TableFingerprint fingerprint,
                                                  std::shared_ptr<CancellationToken> token)
{
    QPointer<TableEditorController> self(this);
    if (!immediate)
        co_await Clock::shared().sleep(std::chrono::milliseconds(kDebounceMs), token.get());
    // Replaced by a newer schedule, or the screen went away (its flush wrote already).
    if (token->isCancelled() || !self)
        co_return;
    if (m_pendingSave == token)
        m_pendingSave.reset();
    // Set when the content is handed over, not when it is scheduled, so a cancelled schedule never
    // passes for queued.
    m_state->queuedFingerprint = fingerprint;
    const QUuid id = *m_itemId;
    std::shared_ptr<TableEditorStore> store = m_store;
    std::shared_ptr<SaveState> state = m_state;
    QPointer<QuorTableSession> session(&m_session);
    // The closure holds copies and a QPointer but not this, as it may run after the screen has
    // closed.
    store->writeChain(id).append([store, session, state, id, fingerprint]() {
        return write(store, session, state, id, fingerprint);
    });
}

QCoro::Task<void> TableEditorController::write(std::shared_ptr<TableEditorStore> store,
                                               QPointer<QuorTableSession> session, std::shared_ptr<SaveState> state,
                                               QUuid id, TableFingerprint content)
{
    // Checked when the write runs, since an earlier write may have met a conflict after this one
    // was queued.
    if (state->saveConflicted || !state->remoteRevision)
        co_return;
    std::optional<QString> revision;
    bool conflict = false;
    std::exception_ptr failure;
    // A QuorTableSaveError stops saving until the table is loaded again; any other failure leaves
    // the way open for another try.
    try {
        revision = co_await guardedSave(store, state, id, content);
    } catch (const QuorTableSaveError &) {
        conflict = true;
    } catch (...) {
        failure = std::current_exception();
    }
    UnsavedWork *unsaved = store->unsavedWork();
    if (conflict) {
        if (unsaved)
            unsaved->markFailed(UnsavedWork::table, id);
        state->saveConflicted = true;
        if (session) {
            session->setStatus(copy(L::docSaveError));
            session->setError(copy(L::tableSaveConflict));
        }
        if (state->owner)
            state->owner->refreshReadOnly();
        co_return;
    }
    if (failure) {
        if (unsaved)
            unsaved->markFailed(UnsavedWork::table, id);
        // If B fails while newer content C is queued, the mark stays on C, whose own write is
        // still to come.
        if (state->queuedFingerprint == content)
            state->queuedFingerprint.reset(); // the next schedule sends this content again
        if (session) {
            session->setStatus(copy(L::docSaveError));
            session->setError(store->userFacingMessage(failure));
        }
        co_return;
    }
    // Read from the shared state by the next save, so a second queued write builds on the revision
    // this one produced.
    state->remoteRevision = *revision;
    state->savedFingerprint = content;
    // Clean only when this write carried the newest content there is.
    if (unsaved && state->queuedFingerprint == content
        && (!state->owner || state->owner->currentFingerprint() == content))
        unsaved->markClean(UnsavedWork::table, id);
    // When newer content is queued, the status is left for that write to settle.
    if (session && state->queuedFingerprint == content) {
        session->setStatus(copy(L::docSaved));
        session->setError(QString());
    }
    // The title shown outside the editor follows the stored one, so it changes after a successful
    // save and not while typing.
    if (content.title != state->navigationTitle) {
        state->navigationTitle = content.title;
        store->setTableTitle(id, content.title);
    }
}

QCoro::Task<QString> TableEditorController::guardedSave(std::shared_ptr<TableEditorStore> store,
                                                        std::shared_ptr<SaveState> state, QUuid id,
                                                        TableFingerprint content)
{
    // C++ does not allow co_await inside a catch block, so the handler just sets a flag and the
    // second attempt follows after it.
    bool moved = false;
    try {
        co_return co_await store->saveTable(id, content.title, content.document, *state->remoteRevision);
    } catch (const QuorTableSaveError &) {
        moved = true;
    }
    Q_ASSERT(moved);
    // The revision moved: a real conflict only when the stored content is not what we last wrote.
    const QuorLoadedTable fresh = co_await store->loadTable(id);
    // We hold revision 4 and the store is at 5, but its content equals our last save: the edit is
    // sent again against 5. If that attempt is refused too, its error reaches write() as a
    // conflict.
    if (TableFingerprint{fresh.title, fresh.document} == state->savedFingerprint)
        co_return co_await store->saveTable(id, content.title, content.document, fresh.revision);
    throw QuorTableSaveError(QuorTableSaveError::Kind::Conflict);
}

QCoro::Task<void> TableEditorController::reloadFromRemote()
{
    if (!m_session.ready() || !m_itemId)
        co_return;
    QPointer<TableEditorController> self(this);
    co_await m_store->writeChain(*m_itemId).idle();
    if (!self)
        co_return;
    // Taken after the wait, so writes that finished meanwhile count as saved. load() gets the same
    // value and gives way if an edit is made while it runs.
    const TableFingerprint fingerprint = currentFingerprint();
    if (fingerprint != m_state->savedFingerprint)
        co_return; // unsaved edits are never overwritten
    co_await load(fingerprint);
}

QCoro::Task<void> TableEditorController::reloadDiscardingEdits()
{
    if (!m_itemId)
        co_return;
    // A schedule still waiting would otherwise write the discarded edits over the reloaded table.
    if (m_pendingSave) {
        m_pendingSave->cancel();
        m_pendingSave.reset();
    }
    QPointer<TableEditorController> self(this);
    // Without a fingerprint the load replaces edits too, and its success lifts a conflict. If it
    // fails, the edits are still there, so the entry in the registry is not marked clean.
    co_await load(std::nullopt);
    // The user chose the stored table over the edits.
    if (self && !self->hasUnsavedEdits())
        if (UnsavedWork *unsaved = self->m_store->unsavedWork())
            unsaved->markClean(UnsavedWork::table, *self->m_itemId);
}
