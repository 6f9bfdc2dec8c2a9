#include "WorkspaceVM.h"

#include "Store/NativeAppState.h"
#include "Support/Clock.h"

// Every command awaits its store operation and toasts what actually happened:
// the store's outcome, not a guess made before the backend answered.

namespace {

QUuid idOf(const WorkspaceRecord &record)
{
    return record.id();
}

} // namespace

// ---- Toasts ----

void WorkspaceVM::showToast(const QString &text, const std::optional<WorkspaceRecord> &undo)
{
    setToastFields(text, undo);
    if (m_toastToken)
        m_toastToken->cancel();
    m_toastToken = std::make_shared<CancellationToken>();
    auto expire = [](QPointer<WorkspaceVM> self, std::shared_ptr<CancellationToken> token,
                     std::chrono::milliseconds time) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(time, token.get());
        // A newer toast, a dismissal or a closed window took over.
        if (token->isCancelled() || !self)
            co_return;
        self->setToastFields(QString(), std::nullopt);
    };
    expire(QPointer<WorkspaceVM>(this), m_toastToken, undo ? undoToastTime : toastTime);
}

void WorkspaceVM::dismissToast()
{
    if (m_toastToken)
        m_toastToken->cancel();
    setToastFields(QString(), std::nullopt);
}

// ---- Trash, undo, restore, purge ----

void WorkspaceVM::trash(const WorkspaceRecord &record)
{
    setComposer(std::nullopt);
    QCoro::Task<OperationOutcome> deletion;
    switch (record.kind) {
    case WorkspaceRecord::Kind::later:
    case WorkspaceRecord::Kind::todo:
        if (!record.deferred)
            return;
        deletion = m_appState.deleteDeferred(*record.deferred);
        break;
    case WorkspaceRecord::Kind::library:
        if (!record.library)
            return;
        deletion = m_appState.deleteFavorite(*record.library);
        break;
    case WorkspaceRecord::Kind::trash: setDeleteTarget(record); return;
    }
    // The item has left its list already, so the toast may say so at once.
    showToast(text(L::movedToTrash), record);

    const QUuid id = idOf(record);
    const auto running = m_deletions.value(id);
    // A second press while the first deletion runs comes to nothing in the store;
    // the undo keeps waiting on the first.
    const bool first = !running || running->outcome;
    auto state = first ? std::make_shared<Deletion>() : running;
    if (first)
        m_deletions.insert(id, state);
    auto watch = [](QPointer<WorkspaceVM> self, std::shared_ptr<Deletion> state, QCoro::Task<OperationOutcome> deletion,
                    QUuid id, bool first) -> QCoro::Task<void> {
        const OperationOutcome outcome = co_await std::move(deletion);
        if (!first)
            co_return;
        state->outcome = outcome;
        emit state->finished.finished();
        if (!self)
            co_return;
        // An undo that waits for this deletion reports it itself.
        if (state->undoWaiting)
            co_return;
        if (!self->m_toastUndoRecord || self->m_toastUndoRecord->id() != id)
            self->m_deletions.remove(id);
        if (!outcome && !outcome.message().isEmpty())
            self->showToast(outcome.message());
    };
    watch(QPointer<WorkspaceVM>(this), state, std::move(deletion), id, first);
}

void WorkspaceVM::undoDelete()
{
    if (!m_toastUndoRecord)
        return;
    const WorkspaceRecord record = *m_toastUndoRecord;
    dismissToast();
    runUndo(QPointer<WorkspaceVM>(this), record);
}

QCoro::Task<void> WorkspaceVM::runUndo(QPointer<WorkspaceVM> self, WorkspaceRecord record)
{
    const QUuid id = record.id();
    const std::shared_ptr<Deletion> deletion = self->m_deletions.value(id);
    if (deletion && !deletion->outcome) {
        // Undo pressed before the backend confirmed: the entry to restore exists
        // only once it has, so wait for that answer.
        deletion->undoWaiting = true;
        co_await qCoro(&deletion->finished, &SingleFlightSignal::finished);
        if (!self)
            co_return;
    }
    self->m_deletions.remove(id);
    if (deletion && deletion->outcome && !*deletion->outcome) {
        // The item never left: nothing to restore, and the toast says why.
        const QString message = deletion->outcome->message();
        if (!message.isEmpty())
            self->showToast(message);
        co_return;
    }
    std::optional<NativeTrashEntry> entry;
    for (const NativeTrashEntry &e : self->m_appState.trashEntries())
        if (e.id == id) {
            entry = e;
            break;
        }
    if (!entry) {
        self->showToast(self->text(L::dataError));
        co_return;
    }
    // The deletion's own reload may still run; a restore that joined it would
    // end with the item still absent, so that reload finishes first.
    if (self->m_appState.isUserDataLoadRunning()) {
        co_await self->m_appState.loadUserData(false);
        if (!self)
            co_return;
    }
    const OperationOutcome outcome = co_await self->m_appState.restore(*entry);
    if (!self)
        co_return;
    if (outcome)
        self->showToast(self->text(L::restoredFromTrash));
    else if (!outcome.message().isEmpty())
        self->showToast(outcome.message());
}

namespace {

// The toast of an operation with an outcome: the fixed text on success, the
// error's sentence on failure, nothing for a cancellation.
QCoro::Task<void> toastOutcome(QPointer<WorkspaceVM> self, QCoro::Task<OperationOutcome> operation, QString success,
                               std::function<void(WorkspaceVM &)> onSuccess = {})
{
    const OperationOutcome outcome = co_await std::move(operation);
    if (!self)
        co_return;
    if (outcome) {
        if (onSuccess)
            onSuccess(*self);
        self->showToast(success);
    } else if (!outcome.message().isEmpty()) {
        self->showToast(outcome.message());
    }
}

// The toast of an operation that reports through errorMessage; the flag goes
// back to a caller that waits for it (a sheet that stays open on failure).
QCoro::Task<bool> toastFlag(QPointer<WorkspaceVM> self, QCoro::Task<bool> operation, QString success, QString fallback,
                            std::function<void(WorkspaceVM &)> onSuccess = {})
{
    const bool ok = co_await std::move(operation);
    if (!self)
        co_return ok;
    if (ok && onSuccess)
        onSuccess(*self);
    const auto &message = self->appState().errorMessage();
    self->showToast(ok ? success : (message && !message->isEmpty() ? *message : fallback));
    co_return ok;
}

} // namespace

void WorkspaceVM::restore(const WorkspaceRecord &record)
{
    std::optional<NativeTrashEntry> entry;
    if (record.kind == WorkspaceRecord::Kind::trash && record.trash) {
        entry = *record.trash;
    } else {
        const QUuid id = record.id();
        for (const NativeTrashEntry &e : m_appState.trashEntries())
            if (e.id == id) {
                entry = e;
                break;
            }
    }
    // Nothing in the trash to restore: no store call, and no toast claiming one.
    if (!entry)
        return;
    toastOutcome(QPointer<WorkspaceVM>(this), m_appState.restore(*entry), text(L::restoredFromTrash));
}

void WorkspaceVM::permanentlyDelete(const WorkspaceRecord &record)
{
    setDeleteTarget(std::nullopt);
    setSelectedId(std::nullopt);
    setDetailExpanded(false);
    if (!record.trash)
        return;
    toastOutcome(QPointer<WorkspaceVM>(this), m_appState.purge(*record.trash), text(L::permanentlyDelete));
}

// ---- Folders and moves ----

void WorkspaceVM::saveToLibrary(const WorkspaceRecord &record, const QUuid &folderId)
{
    if (!record.deferred)
        return;
    toastFlag(QPointer<WorkspaceVM>(this), m_appState.addFavorite(*record.deferred, {folderId}), text(L::sync),
              text(L::dataError));
}

void WorkspaceVM::moveToFolder(const WorkspaceRecord &record, const QUuid &folderId)
{
    if (record.kind != WorkspaceRecord::Kind::library)
        return;
    // The move's own error, never an older errorMessage the store still holds.
    toastOutcome(QPointer<WorkspaceVM>(this), m_appState.moveLibraryItemToFolder(record.id(), folderId), text(L::sync));
}

void WorkspaceVM::dropLibraryItem(const QUuid &itemId, const QUuid &folderId)
{
    for (const WorkspaceRecord &r : libraryRecords()) {
        if (r.id() != itemId)
            continue;
        if (r.folderIds == QSet<QUuid>{folderId})
            return;
        const WorkspaceRecord record = r; // the list may be rebuilt by what follows
        setMovingItemId(itemId);
        moveToFolder(record, folderId);
        setMovingItemId(std::nullopt);
        return;
    }
}

void WorkspaceVM::toggleRead(const WorkspaceRecord &record)
{
    if (!record.deferred)
        return;
    const DeferredItem &item = *record.deferred;
    const DeferredStatus status =
        item.status == DeferredStatus::completed ? DeferredStatus::pending : DeferredStatus::completed;
    toastFlag(QPointer<WorkspaceVM>(this),
              m_appState.updateDeferredAsync(item, item.title.value_or(QString()),
                                             item.url ? item.url->toString() : QString(), item.notes, item.priority,
                                             item.remindAt, status),
              text(L::sync), text(L::dataError));
}

void WorkspaceVM::toggleComplete(const WorkspaceRecord &record)
{
    toggleRead(record);
}

QCoro::Task<bool> WorkspaceVM::saveDeferred(const WorkspaceRecord &record, CreateRequest request)
{
    if (!record.deferred) {
        auto nothing = []() -> QCoro::Task<bool> { co_return false; };
        return nothing();
    }
    const QUuid id = record.id();
    // Read or completed meanwhile (from the panel, another device): the edit keeps that state.
    std::optional<DeferredStatus> status;
    for (const DeferredItem &item : m_appState.items())
        if (item.id == id)
            status = item.status;
    return toastFlag(QPointer<WorkspaceVM>(this),
                     m_appState.updateDeferredAsync(*record.deferred, request.title, request.url, request.notes,
                                                    request.priority, request.remindAt, status),
                     text(L::sync), text(L::dataError), [id](WorkspaceVM &vm) {
                         if (vm.deferredEditorRecord() && vm.deferredEditorRecord()->id() == id)
                             vm.setDeferredEditorRecord(std::nullopt);
                     });
}

void WorkspaceVM::refresh()
{
    auto reload = [](QPointer<NativeAppState> store) -> QCoro::Task<void> {
        if (store && store->isAuthenticated())
            co_await store->loadUserData(false);
    };
    reload(QPointer<NativeAppState>(&m_appState));
}

void WorkspaceVM::edit(const WorkspaceRecord &record)
{
    if (record.kind == WorkspaceRecord::Kind::library && record.library && record.library->kind == QLatin1String("image")) {
        setImageInfoEditorRecord(record);
        return;
    }
    select(record);
}

QCoro::Task<bool> WorkspaceVM::saveFolder(const FolderEditorTarget &target, const QString &name,
                                          const std::optional<QString> &emoji, double hue)
{
    return toastFlag(QPointer<WorkspaceVM>(this),
              m_appState.updateFolder(target.folder, name, hue, target.folder.parentID, emoji), text(L::sync),
              text(L::dataError), [](WorkspaceVM &vm) { vm.setFolderEditor(std::nullopt); });
}

void WorkspaceVM::deleteFolder(const FavoriteFolder &folder)
{
    if (folder.isDefault)
        return;
    const QUuid id = folder.id;
    // The folder choice goes only once the folder has: a refused deletion leaves the view as it was.
    toastOutcome(QPointer<WorkspaceVM>(this), m_appState.deleteFolder(folder), text(L::deleteFolder),
                 [id](WorkspaceVM &vm) {
                     if (vm.m_activeFolderId == id)
                         vm.setActiveFolderId(std::nullopt);
                 });
}
