// Loading, the autosave guarded by the stored revision, the connection sync and the title rename.
#include "CanvasEditorVM.h"

#include "CanvasSaveRegistry.h"
#include "CanvasStoreLibrary.h"
#include "Canvas/CanvasSearchText.h"
#include "Canvas/YUpdateCodec.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Support/Clock.h"

// ---- Loading ----

void CanvasEditorVM::setLoadState(LoadState state)
{
    if (state == m_loadState) return;
    m_loadState = state;
    emit loadStateChanged();
}

void CanvasEditorVM::setSaveState(SaveState state)
{
    if (state == m_saveState) return;
    m_saveState = state;
    emit saveStateChanged();
}

void CanvasEditorVM::setTitleSaveState(SaveState state)
{
    if (state == m_titleSaveState) return;
    m_titleSaveState = state;
    emit titleSaveStateChanged();
}

void CanvasEditorVM::setCanvasTitle(const QString &title)
{
    if (title == m_canvasTitle) return;
    m_canvasTitle = title;
    emit canvasTitleChanged();
}

QCoro::Task<void> CanvasEditorVM::load()
{
    // The screen loads each time it shows the canvas: an unsent change stays.
    if (m_saveDirty) co_return;
    co_await loadNow(LoadMode::keepLocalEdits);
}

QCoro::Task<void> CanvasEditorVM::reloadDiscardingLocalChanges()
{
    if (m_saveToken) m_saveToken->cancel();
    if (m_syncToken) m_syncToken->cancel();
    QPointer<CanvasEditorVM> self(this);
    co_await loadNow(LoadMode::discardLocalEdits);
    // The user chose the stored canvas over the edits: nothing of them waits any more.
    if (self && !self->m_saveDirty) UnsavedWork::of(self->m_appState).markClean(UnsavedWork::canvas, self->m_canvasID);
}

QCoro::Task<void> CanvasEditorVM::refreshAfterAgentEdit()
{
    if (m_saveState == SaveState::conflict) co_return;
    if (!m_saveDirty && !m_saveInFlight && !m_editingID) {
        co_await loadNow(LoadMode::keepLocalEdits);
        co_return;
    }
    setSaveState(SaveState::conflict);
    if (m_syncToken) m_syncToken->cancel();
}

QCoro::Task<void> CanvasEditorVM::loadNow(LoadMode mode)
{
    QPointer<CanvasEditorVM> self(this);
    const quint64 generation = ++m_loadGeneration;
    // A canvas on screen stays usable while it is fetched again: its edits are seen and kept.
    if (!m_doc) setLoadState(LoadState::loading);
    // A rename still being typed keeps the field as the user left it.
    if (m_titleSaveState != SaveState::saving) {
        const QString title = m_library->itemTitle(m_canvasID.toString(QUuid::WithoutBraces)).value_or(QString());
        setCanvasTitle(title);
        m_originalTitle = title;
    }
    // A save of this canvas still on its way (ours, or one handed over by a closed editor) would
    // leave us the revision it replaces.
    CanvasSaveRegistry *registry = &CanvasSaveRegistry::of(m_appState);
    co_await registry->waitIdle(m_canvasID);
    if (!self || generation != self->m_loadGeneration) co_return;
    if (mode == LoadMode::keepLocalEdits && m_saveDirty) {
        // An edit arrived while we waited; loading now would drop it.
        setLoadState(m_doc ? LoadState::ready : LoadState::failed);
        co_return;
    }

    CanvasSnapshotRow row;
    NativeAppState *store = &m_appState;
    const QUuid id = m_canvasID;
    bool failed = false;
    try {
        row = co_await store->loadCanvasSnapshot(id);
    } catch (...) {
        failed = true;
    }
    // Only the newest load applies; a view model closed meanwhile drops the result.
    if (!self || generation != self->m_loadGeneration) co_return;
    if (failed) {
        setLoadState(LoadState::failed);
        co_return;
    }
    if (mode == LoadMode::keepLocalEdits && m_saveDirty) {
        setLoadState(m_doc ? LoadState::ready : LoadState::failed);
        co_return;
    }
    std::unique_ptr<CanvasYDoc> doc;
    if (!row.snapshot) {
        doc = std::make_unique<CanvasYDoc>();
        CanvasDocModel(*doc).seedEmptyDoc();
    } else {
        try {
            doc = decodeSnapshot(YUpdateCodec::snapshotBytes(*row.snapshot));
        } catch (const CanvasYError &) {
            doc.reset();
        }
        if (!doc) {
            // Not an empty canvas: the stored one could not be read, and must not be overwritten.
            setLoadState(LoadState::failed);
            co_return;
        }
    }
    if (m_saveToken) m_saveToken->cancel();
    m_doc = std::move(doc);
    m_snapshotRevision = row.snapshotRevision;
    m_saveDirty = false;
    m_savePending = false;
    setSaveState(SaveState::idle);
    m_undoStack.clear();
    m_redoStack.clear();
    m_liveRects.clear();
    emit undoAvailabilityChanged();
    reproject();
    setLoadState(LoadState::ready);
    readRecovery();
}

void CanvasEditorVM::flush()
{
    if (m_titleToken && m_titleSaveState == SaveState::saving) {
        m_titleToken->cancel();
        m_titleToken = std::make_shared<CancellationToken>();
        runTitleSave(QPointer<CanvasEditorVM>(this), m_titleToken, std::chrono::milliseconds(0));
    }
    // Connections waiting for their pause go now.
    if (m_syncWaiting) requestConnectionSyncNow();
    if (!m_saveDirty || m_saveInFlight || !m_doc || isConflicted() || m_loadState != LoadState::ready) return;
    startAutosave(std::chrono::milliseconds(0));
}

// ---- Recovery ----

void CanvasEditorVM::readRecovery()
{
    const std::optional<QUuid> user = m_appState.profileUserID();
    std::optional<QByteArray> snapshot;
    std::optional<qint64> revision;
    std::optional<QString> title;
    if (user) {
        if (const auto content = UnsavedWork::readRecovery(*user, UnsavedWork::canvas, m_canvasID)) {
            const QByteArray bytes = QByteArray::fromBase64(content->value(QStringLiteral("snapshot")).toString().toLatin1());
            if (!bytes.isEmpty()) snapshot = bytes;
            if (const QJsonValue kept = content->value(QStringLiteral("revision")); kept.isDouble())
                revision = kept.toInteger();
        }
        if (const auto content = UnsavedWork::readRecovery(*user, UnsavedWork::title, m_canvasID)) {
            const QString kept = content->value(QStringLiteral("title")).toString().trimmed();
            if (!kept.isEmpty()) title = kept;
        }
    }
    if (snapshot == m_recoveredSnapshot && title == m_recoveredTitle && revision == m_recoveredRevision) return;
    m_recoveredSnapshot = std::move(snapshot);
    m_recoveredRevision = revision;
    m_recoveredTitle = std::move(title);
    emit recoveryChanged();
}

void CanvasEditorVM::restoreRecovery()
{
    if (!hasRecovery() || m_loadState != LoadState::ready || !m_doc) return;
    const std::optional<QByteArray> snapshot = m_recoveredSnapshot;
    const std::optional<qint64> revision = m_recoveredRevision;
    const std::optional<QString> title = m_recoveredTitle;
    discardRecovery();
    if (snapshot) {
        // An edit of its own: Undo goes back to the stored canvas.
        pushUndoSnapshot();
        // Saved against the revision it was made on: a canvas stored from elsewhere since then
        // refuses it as a conflict instead of losing those changes.
        if (revision) m_snapshotRevision = *revision;
        restore(*snapshot);
    }
    if (title) titleChanged(*title);
    // From here the save owners and the registry hold the changes; a forced end writes them again.
    flush();
}

void CanvasEditorVM::discardRecovery()
{
    if (!hasRecovery()) return;
    if (const std::optional<QUuid> user = m_appState.profileUserID()) {
        UnsavedWork::discardRecovery(*user, UnsavedWork::canvas, m_canvasID);
        UnsavedWork::discardRecovery(*user, UnsavedWork::title, m_canvasID);
    }
    m_recoveredSnapshot.reset();
    m_recoveredRevision.reset();
    m_recoveredTitle.reset();
    emit recoveryChanged();
}

// ---- Autosave ----

QString CanvasEditorVM::contentText() const
{
    const auto itemTitle = [this](const QString &id) { return this->itemTitle(id); };
    return CanvasSearchText::plainText(m_model, itemTitle);
}

void CanvasEditorVM::markWaiting()
{
    UnsavedWork::of(m_appState).markDirty(UnsavedWork::canvas, m_canvasID, m_canvasTitle,
                                          [self = QPointer<CanvasEditorVM>(this)] {
                                              if (!self) return QJsonObject();
                                              return recoveryContent(self->encodeSnapshot(), self->m_snapshotRevision);
                                          });
}

QJsonObject CanvasEditorVM::recoveryContent(const QByteArray &snapshot, qint64 revision)
{
    // The revision the changes were made on: restoring them must not write over a canvas
    // stored from elsewhere since.
    return QJsonObject{{QStringLiteral("snapshot"), QString::fromLatin1(snapshot.toBase64())},
                       {QStringLiteral("revision"), revision}};
}

void CanvasEditorVM::inPlaceTextEdited()
{
    if (m_loadState != LoadState::ready || !m_doc) return;
    markWaiting();
    if (!m_typingInPlace) {
        m_typingInPlace = true;
        emit saveStateChanged();
    }
}

void CanvasEditorVM::inPlaceEditEnded()
{
    if (m_typingInPlace) {
        m_typingInPlace = false;
        emit saveStateChanged();
    }
    if (!m_saveDirty && !m_saveInFlight) UnsavedWork::of(m_appState).markClean(UnsavedWork::canvas, m_canvasID);
}

void CanvasEditorVM::scheduleSave()
{
    if (m_loadState != LoadState::ready || !m_doc) return;
    m_saveDirty = true;
    markWaiting();
    // After a conflict nothing is written; the edit waits in the registry.
    if (isConflicted()) return;
    setSaveState(SaveState::saving);
    if (m_saveInFlight) {
        m_savePending = true;
        return;
    }
    // An edit made while leaving flushes (text committed from the in-place editor) goes at once.
    startAutosave(UnsavedWork::of(m_appState).isFlushing() ? std::chrono::milliseconds(0) : kAutosaveDelay);
    // A pending connection sync never runs while edits keep coming; the next clean save asks
    // for it again, and the canvas waiting in the registry covers it meanwhile.
    if (m_syncToken) m_syncToken->cancel();
    if (m_syncWaiting) {
        m_syncWaiting = false;
        UnsavedWork::of(m_appState).markClean(UnsavedWork::connections, m_canvasID);
    }
}

void CanvasEditorVM::startAutosave(std::chrono::milliseconds delay)
{
    if (m_saveToken) m_saveToken->cancel();
    m_saveToken = std::make_shared<CancellationToken>();
    runAutosave(QPointer<CanvasEditorVM>(this), m_saveToken, delay);
}

QCoro::Task<void> CanvasEditorVM::runAutosave(QPointer<CanvasEditorVM> self, std::shared_ptr<CancellationToken> token,
                                              std::chrono::milliseconds delay)
{
    if (delay.count() > 0) co_await Clock::shared().sleep(delay, token.get());
    if (token->isCancelled() || !self) co_return;
    co_await saveOnce(self);
    while (self && self->m_savePending) {
        self->m_savePending = false;
        co_await saveOnce(self);
    }
}

QCoro::Task<void> CanvasEditorVM::saveOnce(QPointer<CanvasEditorVM> self)
{
    if (!self || !self->m_doc || self->isConflicted()) co_return;
    self->m_saveInFlight = true;
    self->m_saveDirty = false;
    self->setSaveState(SaveState::saving);
    UnsavedWork::of(self->m_appState).markSaving(UnsavedWork::canvas, self->m_canvasID);
    CanvasSaveRegistry *registry = &CanvasSaveRegistry::of(self->m_appState);
    QPointer<CanvasSaveRegistry> guard(registry);
    const CanvasSaveRegistry::Outcome outcome =
        co_await registry->save(self->m_canvasID, self->encodeSnapshot(), self->contentText(), self->m_snapshotRevision);
    // A closed editor handed its later change to the registry, which saw this outcome.
    if (!self) co_return;
    switch (outcome.kind) {
    case CanvasSaveRegistry::Outcome::Kind::saved:
        self->m_snapshotRevision = outcome.revision;
        if (self->m_saveState != SaveState::conflict) {
            self->setSaveState(self->m_saveDirty ? SaveState::saving : SaveState::saved);
            // Waiting before the canvas is clean: a flush that waits for the canvas waits for its connections too.
            if (!self->m_saveDirty) self->scheduleConnectionSync();
        }
        if (!self->m_saveDirty) UnsavedWork::of(self->m_appState).markClean(UnsavedWork::canvas, self->m_canvasID);
        break;
    case CanvasSaveRegistry::Outcome::Kind::conflict:
        // The change never reached the store: a reload out of the conflict must warn about it.
        self->m_saveDirty = true;
        self->m_savePending = false;
        self->setSaveState(SaveState::conflict);
        UnsavedWork::of(self->m_appState).markFailed(UnsavedWork::canvas, self->m_canvasID);
        break;
    case CanvasSaveRegistry::Outcome::Kind::failed:
        self->m_saveDirty = true;
        UnsavedWork::of(self->m_appState).markFailed(UnsavedWork::canvas, self->m_canvasID);
        if (self->m_saveState != SaveState::conflict) self->setSaveState(SaveState::error);
        break;
    }
    self->m_saveInFlight = false;
}

// ---- Connection sync ----

void CanvasEditorVM::scheduleConnectionSync()
{
    // The waiting one is superseded; one already sent finishes and is followed by ours.
    if (m_syncToken) m_syncToken->cancel();
    UnsavedWork &unsaved = UnsavedWork::of(m_appState);
    unsaved.markDirty(UnsavedWork::connections, m_canvasID, m_canvasTitle, {});
    m_syncWaiting = true;
    // Leaving waits for the sync: it does not wait out the pause as well.
    if (unsaved.isFlushing()) {
        requestConnectionSyncNow();
        return;
    }
    m_syncToken = std::make_shared<CancellationToken>();
    runConnectionSync(QPointer<CanvasEditorVM>(this), m_syncToken);
}

QCoro::Task<void> CanvasEditorVM::runConnectionSync(QPointer<CanvasEditorVM> self,
                                                    std::shared_ptr<CancellationToken> token)
{
    co_await Clock::shared().sleep(kSyncDelay, token.get());
    if (token->isCancelled() || !self) co_return;
    self->requestConnectionSyncNow();
}

void CanvasEditorVM::requestConnectionSyncNow()
{
    if (m_syncToken) m_syncToken->cancel();
    m_syncToken.reset();
    m_syncWaiting = false;
    // The registry marks the connections clean once the sync has run.
    CanvasSaveRegistry::of(m_appState)
        .requestSync(m_canvasID, CanvasSearchText::manualConnections(m_model),
                     CanvasSearchText::featuredConnections(m_model, m_canvasID));
}

// ---- Title ----

void CanvasEditorVM::titleChanged(const QString &title)
{
    setCanvasTitle(title);
    if (m_titleToken) m_titleToken->cancel();
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || trimmed == m_originalTitle) {
        setTitleSaveState(SaveState::idle);
        return;
    }
    setTitleSaveState(SaveState::saving);
    UnsavedWork::of(m_appState).markDirty(UnsavedWork::title, m_canvasID, trimmed, [trimmed] {
        return QJsonObject{{QStringLiteral("title"), trimmed}};
    });
    m_titleToken = std::make_shared<CancellationToken>();
    runTitleSave(QPointer<CanvasEditorVM>(this), m_titleToken, kTitleDelay);
}

QCoro::Task<void> CanvasEditorVM::runTitleSave(QPointer<CanvasEditorVM> self, std::shared_ptr<CancellationToken> token,
                                               std::chrono::milliseconds delay)
{
    if (delay.count() > 0) co_await Clock::shared().sleep(delay, token.get());
    if (token->isCancelled() || !self) co_return;
    const QString trimmed = self->m_canvasTitle.trimmed();
    if (trimmed.isEmpty() || trimmed == self->m_originalTitle) co_return;
    NativeAppState *store = &self->m_appState;
    const bool ok = co_await store->renameCanvas(self->m_canvasID, trimmed);
    if (token->isCancelled() || !self) co_return;
    if (ok) {
        self->m_originalTitle = trimmed;
        self->setTitleSaveState(SaveState::saved);
        if (self->m_canvasTitle.trimmed() == trimmed)
            UnsavedWork::of(self->m_appState).markClean(UnsavedWork::title, self->m_canvasID);
    } else {
        self->setTitleSaveState(SaveState::error);
        UnsavedWork::of(self->m_appState).markFailed(UnsavedWork::title, self->m_canvasID);
    }
}
