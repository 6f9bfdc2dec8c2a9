// The order of sibling folders: applied and cached at once, then sent by a
// queue that runs behind the interface. Orders of one list that pile up while a
// send is in flight collapse into the latest.

#include "NativeAppState.h"

#include "FolderTree.h"
#include "Support/Json.h"

namespace {

QString folderReorderKey(const std::optional<QUuid> &parentID)
{
    return QStringLiteral("folders:") + (parentID ? uuidText(*parentID) : QStringLiteral("root"));
}

} // namespace

void NativeAppState::reorderFolders(std::optional<QUuid> parentID, QUuid moving, QUuid target, std::optional<bool> before)
{
    const auto reordered = FolderTree::reorderedFolders(m_folders, parentID, moving, target, before);
    if (!reordered)
        return;
    setFolders(*reordered);
    persistLibraryCache();

    LibraryReorderRequest request;
    request.kind = LibraryReorderRequest::Kind::folders;
    request.key = folderReorderKey(parentID);
    request.folderID = parentID;
    for (const FavoriteFolder &folder : FolderTree::childFolders(m_folders, parentID))
        request.ids.append(folder.id);
    enqueueLibraryReorder(request);
}

void NativeAppState::enqueueLibraryReorder(const LibraryReorderRequest &request)
{
    m_pendingLibraryReorders.insert(request.key, request);
    // The running flush picks the request up.
    if (m_libraryReorder->isRunning())
        return;
    auto cancel = std::make_shared<CancellationToken>();
    m_libraryReorderCancel = cancel;
    std::function<QCoro::Task<void>()> work = [self = QPointer<NativeAppState>(this), cancel] {
        return flushLibraryReorders(self, cancel);
    };
    // Starts at once and is not awaited; the single flight is the guard that a
    // later enqueue looks at.
    m_libraryReorder->run(std::move(work));
}

QCoro::Task<void> NativeAppState::flushLibraryReorders(QPointer<NativeAppState> self,
                                                       std::shared_ptr<CancellationToken> cancel)
{
    if (!self)
        co_return;
    const std::optional<QUuid> userID = self->profileUserID();
    const quint64 epoch = self->m_signInEpoch;
    // After a sign-out (which cancels the flush) or a change of user nothing more
    // is sent, shown or reloaded: the orders belonged to that sign-in.
    const auto ended = [&] { return !self || cancel->isCancelled() || !self->isSameSignIn(userID, epoch); };

    while (!ended() && !self->m_pendingLibraryReorders.isEmpty()) {
        const auto next = self->m_pendingLibraryReorders.begin();
        const LibraryReorderRequest request = next.value();
        self->m_pendingLibraryReorders.erase(next);

        std::function<QCoro::Task<void>(NativeSupabaseClient &)> call =
            [ids = request.ids, cancel](NativeSupabaseClient &client) {
                return client.reorderFavoriteFolders(ids, cancel.get());
            };
        const CallOutcome<void> sent = co_await self->attemptWithSessionRetry<void>(std::move(call));
        if (ended())
            co_return;
        if (!sent.error)
            continue;
        // A newer order of the same list waits and will be sent in its turn.
        if (self->m_pendingLibraryReorders.contains(request.key))
            continue;
        self->setErrorMessage(NativeSupabaseClient::userFacingMessage(sent.error));
        // The reload brings back the order the backend holds.
        if (self->m_isAuthenticated) {
            try {
                co_await self->loadUserData(false);
            } catch (...) {
            }
        }
    }
}
