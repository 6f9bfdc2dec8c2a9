// Moving items to the trash, taking them out again and removing them for good.
//
// Deleting and purging change the lists before the backend is asked. While one
// is in flight its id stays in m_pendingDeletions: a second call for it does
// nothing, the user-data load leaves its rows out, and search hides it.

#include "NativeAppState.h"

#include "Platform/NativeThumbnailImageLoader.h"
#include "Support/Clock.h"

#include <algorithm>

namespace {

template <class T>
std::optional<qsizetype> indexOfID(const QList<T> &list, const QUuid &id)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const T &e) { return e.id == id; });
    if (found == list.end())
        return std::nullopt;
    return qsizetype(found - list.begin());
}

template <class T>
QList<T> withoutID(QList<T> list, const QUuid &id)
{
    list.removeIf([&](const T &e) { return e.id == id; });
    return list;
}

// The entry shown until the next load brings the backend's trashed row.
NativeTrashEntry trashEntry(const NativeLibraryItem &item, const QDateTime &now)
{
    NativeTrashEntry entry = NativeTrashEntry::of(item, now);
    if (item.metadata.contains(QStringLiteral("document_type")))
        entry.documentType = item.metadata.value(QStringLiteral("document_type"));
    return entry;
}

// Replaces the entries of one kind for the id by `entry`, at the end; entries of
// the other kinds with the same id stay.
QList<NativeTrashEntry> withTrashEntry(QList<NativeTrashEntry> trash, const NativeTrashEntry &entry)
{
    trash.removeIf([&](const NativeTrashEntry &e) { return e.id == entry.id && e.kind == entry.kind; });
    trash.append(entry);
    return trash;
}

// What a deletion's reply came to, for its caller.
OperationOutcome outcomeOf(const std::exception_ptr &error)
{
    return error ? OperationOutcome::failure(error) : OperationOutcome::success();
}

} // namespace

QCoro::Task<OperationOutcome> NativeAppState::alreadyPending()
{
    // A second call for an id in flight changes nothing; the first call reports.
    co_return OperationOutcome::cancelled();
}

QCoro::Task<OperationOutcome> NativeAppState::deleteFavorite(const NativeLibraryItem &item)
{
    if (m_pendingDeletions.contains(item.id))
        return alreadyPending();
    m_pendingDeletions.insert(item.id);
    const std::optional<qsizetype> index = indexOfID(m_libraryItems, item.id);
    if (index)
        setLibraryItems(withoutID(m_libraryItems, item.id));
    return runFavoriteDeletion(QPointer<NativeAppState>(this), item, index, profileUserID(), m_signInEpoch);
}

QCoro::Task<OperationOutcome> NativeAppState::runFavoriteDeletion(QPointer<NativeAppState> self, NativeLibraryItem item,
                                                      std::optional<qsizetype> index, std::optional<QUuid> userID,
                                                      quint64 epoch)
{
    DeletionCall call = [item](NativeSupabaseClient &client) { return client.deleteFavorite(item); };
    const std::optional<CallOutcome<void>> sent = co_await sendDeletion(self, std::move(call), item.id, userID, epoch);
    // The sign-in ended (or the store went away) before the reply: whatever the
    // backend did, this session's lists no longer show it.
    if (!sent)
        co_return OperationOutcome::cancelled();
    const std::exception_ptr error = sent->error;
    if (!error) {
        self->setLibraryItems(withoutID(self->m_libraryItems, item.id));
        QList<NativeFolderItem> links = self->m_folderItems;
        links.removeIf([&](const NativeFolderItem &l) { return l.favoriteID == item.id; });
        self->setFolderItems(links);
        self->redecorateFolders();
        self->setTrashEntries(withTrashEntry(self->m_trashEntries, trashEntry(item, Clock::shared().now())));
        self->persistLibraryCache();
        self->setErrorMessage(std::nullopt);
    } else {
        // Only an item that was listed goes back, and only once: a load may
        // have brought it back already.
        if (index && !indexOfID(self->m_libraryItems, item.id)) {
            QList<NativeLibraryItem> items = self->m_libraryItems;
            items.insert(std::min(*index, items.size()), item);
            self->setLibraryItems(items);
        }
        self->reportFailure(error);
    }
    self->finishDeletion(item.id);
    co_return outcomeOf(error);
}

QCoro::Task<OperationOutcome> NativeAppState::deleteDeferred(const DeferredItem &item)
{
    if (m_pendingDeletions.contains(item.id))
        return alreadyPending();
    m_pendingDeletions.insert(item.id);
    const qsizetype index = indexOfID(m_items, item.id).value_or(m_items.size());
    setItems(withoutID(m_items, item.id));
    return runDeferredDeletion(QPointer<NativeAppState>(this), item, index, profileUserID(), m_signInEpoch);
}

QCoro::Task<OperationOutcome> NativeAppState::runDeferredDeletion(QPointer<NativeAppState> self, DeferredItem item, qsizetype index,
                                                      std::optional<QUuid> userID, quint64 epoch)
{
    DeletionCall call = [item](NativeSupabaseClient &client) { return client.deleteDeferred(item); };
    const std::optional<CallOutcome<void>> sent = co_await sendDeletion(self, std::move(call), item.id, userID, epoch);
    // The sign-in ended (or the store went away) before the reply: whatever the
    // backend did, this session's lists no longer show it.
    if (!sent)
        co_return OperationOutcome::cancelled();
    const std::exception_ptr error = sent->error;
    if (!error) {
        self->setTrashEntries(withTrashEntry(self->m_trashEntries, NativeTrashEntry::of(item, Clock::shared().now())));
        self->setErrorMessage(std::nullopt);
        self->persistDeferredCache();
        co_await self->syncLocalNotifications();
        // The deletion is stored whatever became of the store meanwhile.
        if (!self || !self->isSameSignIn(userID, epoch))
            co_return OperationOutcome::success();
    } else {
        if (!indexOfID(self->m_items, item.id)) {
            QList<DeferredItem> items = self->m_items;
            items.insert(std::min(index, items.size()), item);
            self->setItems(items);
        }
        self->reportFailure(error);
    }
    self->finishDeletion(item.id);
    co_return outcomeOf(error);
}

QCoro::Task<OperationOutcome> NativeAppState::purge(const NativeTrashEntry &entry)
{
    if (m_pendingDeletions.contains(entry.id))
        return alreadyPending();
    m_pendingDeletions.insert(entry.id);
    setTrashEntries(withoutID(m_trashEntries, entry.id));
    return runPurge(QPointer<NativeAppState>(this), entry, profileUserID(), m_signInEpoch);
}

QCoro::Task<OperationOutcome> NativeAppState::runPurge(QPointer<NativeAppState> self, NativeTrashEntry entry,
                                           std::optional<QUuid> userID, quint64 epoch)
{
    DeletionCall call = [entry](NativeSupabaseClient &client) { return client.purge(entry); };
    const std::optional<CallOutcome<void>> sent = co_await sendDeletion(self, std::move(call), entry.id, userID, epoch);
    // The sign-in ended (or the store went away) before the reply: whatever the
    // backend did, this session's lists no longer show it.
    if (!sent)
        co_return OperationOutcome::cancelled();
    const std::exception_ptr error = sent->error;
    if (!error) {
        if (entry.kind == NativeTrashKind::favorite)
            NativeThumbnailImageLoader::invalidate(entry.imageURL);
    } else {
        QList<NativeTrashEntry> trash = self->m_trashEntries;
        trash.append(entry);
        self->setTrashEntries(trash);
        self->reportFailure(error);
    }
    self->finishDeletion(entry.id);
    co_return outcomeOf(error);
}

QCoro::Task<OperationOutcome> NativeAppState::restore(const NativeTrashEntry &entry)
{
    return runRestore(QPointer<NativeAppState>(this), entry, profileUserID(), m_signInEpoch);
}

QCoro::Task<OperationOutcome> NativeAppState::runRestore(QPointer<NativeAppState> self, NativeTrashEntry entry,
                                             std::optional<QUuid> userID, quint64 epoch)
{
    DeletionCall call = [entry](NativeSupabaseClient &client) { return client.restore(entry); };
    const CallOutcome<void> restored = co_await self->attemptWithSessionRetry<void>(std::move(call));
    // A reply for a sign-in that ended has nothing left to change.
    if (!self || !self->isSameSignIn(userID, epoch))
        co_return restored.error ? outcomeOf(restored.error) : OperationOutcome::cancelled();
    if (restored.error) {
        self->reportFailure(restored.error);
        co_return outcomeOf(restored.error);
    }
    // The load takes the entry out of the trash and puts the item back in its list:
    // the caller hears of the restore once the item is back.
    co_await self->reloadAfterChange();
    co_return OperationOutcome::success();
}

QCoro::Task<std::optional<CallOutcome<void>>> NativeAppState::sendDeletion(QPointer<NativeAppState> self,
                                                                           DeletionCall call, QUuid id,
                                                                           std::optional<QUuid> userID, quint64 epoch)
{
    CallOutcome<void> sent = co_await self->attemptWithSessionRetry<void>(std::move(call));
    // After a sign-out the lists and the pending ids are another session's.
    if (!self || !self->isSameSignIn(userID, epoch)) {
        releaseAbandonedDeletion(self, id, epoch);
        co_return std::nullopt;
    }
    co_return sent;
}

void NativeAppState::releaseAbandonedDeletion(QPointer<NativeAppState> self, const QUuid &id, quint64 epoch)
{
    // Asked without a signed-in user: no sign-out is coming to release the id.
    if (self && epoch == self->m_signInEpoch)
        self->m_pendingDeletions.remove(id);
}

QCoro::Task<void> NativeAppState::waitForRunningLoads()
{
    QPointer<NativeAppState> self(this);
    const quint64 epoch = m_signInEpoch;
    while (self && epoch == self->m_signInEpoch && self->m_userDataLoad->isRunning()) {
        // Joins the load in flight; the work given is never run.
        QCoro::Task<UserDataLoadResult> running =
            self->m_userDataLoad->run([]() -> QCoro::Task<UserDataLoadResult> { co_return UserDataLoadResult{}; });
        try {
            co_await std::move(running);
        } catch (...) {
        }
    }
}

QCoro::Task<void> NativeAppState::reloadAfterChange()
{
    QPointer<NativeAppState> self(this);
    const quint64 epoch = m_signInEpoch;
    co_await waitForRunningLoads();
    if (self && epoch == self->m_signInEpoch && self->m_isAuthenticated)
        co_await self->loadUserData(false);
}

QCoro::Task<void> NativeAppState::finishDeletion(QUuid id)
{
    QPointer<NativeAppState> self(this);
    const quint64 epoch = m_signInEpoch;
    // A load that is running may have read the row before the backend changed
    // it: the id is released only once no load is left that could bring it back.
    co_await waitForRunningLoads();
    // A sign-out released every id already.
    if (!self || epoch != self->m_signInEpoch || !self->m_pendingDeletions.remove(id))
        co_return;
    if (self->m_isAuthenticated)
        co_await self->loadUserData(false);
}
