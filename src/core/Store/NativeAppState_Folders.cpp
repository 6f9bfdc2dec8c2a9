// Folders: the tree rules over the published list, creating, editing and
// deleting one folder, and moving a library item into a folder.

#include "NativeAppState.h"

#include "FolderTree.h"
#include "Support/TextUtil.h"

#include <algorithm>

namespace {

QString folderNameRequiredText() { return WorkspaceCopy::t(L::errFolderNameRequired, NativeLocalization::currentLanguage()); }
QString folderTooDeepText() { return WorkspaceCopy::t(L::errFolderTooDeep, NativeLocalization::currentLanguage()); }
QString folderMissingText() { return WorkspaceCopy::t(L::errFolderMissing, NativeLocalization::currentLanguage()); }
QString folderMoveRefusedText() { return WorkspaceCopy::t(L::errFolderMoveRefused, NativeLocalization::currentLanguage()); }

} // namespace

QList<FavoriteFolder> NativeAppState::childFolders(const std::optional<QUuid> &parentID) const
{
    return FolderTree::childFolders(m_folders, parentID);
}

int NativeAppState::folderDepth(const QUuid &folderID) const
{
    return FolderTree::folderDepth(m_folders, folderID);
}

bool NativeAppState::isFolderDescendant(const QUuid &folderID, const QUuid &ancestorID) const
{
    return FolderTree::isFolderDescendant(m_folders, folderID, ancestorID);
}

bool NativeAppState::canMoveFolder(const FavoriteFolder &folder, const std::optional<QUuid> &newParentID) const
{
    return FolderTree::canMoveFolder(m_folders, folder, newParentID);
}

QCoro::Task<bool> NativeAppState::createFolderAsync(QString name, double hue, std::optional<QString> emoji,
                                                    std::optional<QUuid> parentID)
{
    const QString trimmed = TextUtil::trimmed(name);
    if (trimmed.isEmpty()) {
        setErrorMessage(folderNameRequiredText());
        co_return false;
    }
    if (!FolderTree::canCreateFolder(m_folders, parentID)) {
        setErrorMessage(folderTooDeepText());
        co_return false;
    }

    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    std::function<QCoro::Task<FavoriteFolder>(NativeSupabaseClient &)> call =
        [trimmed, hue, emoji, parentID](NativeSupabaseClient &client) {
            return client.createFolder(trimmed, hue, emoji, parentID);
        };
    const CallOutcome<FavoriteFolder> created = co_await attemptWithSessionRetry<FavoriteFolder>(std::move(call));
    // A reply for a sign-in that has ended has no list to go into.
    if (!self || !isSameSignIn(userID, epoch))
        co_return false;
    if (created.error) {
        reportFailure(created.error);
        co_return false;
    }

    QList<FavoriteFolder> next = m_folders;
    next.append(*created.value);
    setFolders(next);
    persistLibraryCache();
    setErrorMessage(std::nullopt);
    co_return true;
}

QCoro::Task<bool> NativeAppState::updateFolder(FavoriteFolder folder, QString name, double hue,
                                               std::optional<QUuid> parentID, std::optional<QString> emoji)
{
    const QString trimmed = TextUtil::trimmed(name);
    if (trimmed.isEmpty()) {
        setErrorMessage(folderNameRequiredText());
        co_return false;
    }
    const auto known = [&](const FavoriteFolder &f) { return f.id == folder.id; };
    if (std::none_of(m_folders.cbegin(), m_folders.cend(), known)) {
        setErrorMessage(folderMissingText());
        co_return false;
    }
    // Also when the parent stays: a valid tree then passes.
    if (!FolderTree::canMoveFolder(m_folders, folder, parentID)) {
        setErrorMessage(folderMoveRefusedText());
        co_return false;
    }

    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    const QUuid folderID = folder.id;
    std::function<QCoro::Task<void>(NativeSupabaseClient &)> call =
        [folderID, trimmed, hue, parentID, emoji](NativeSupabaseClient &client) {
            return client.updateFavoriteFolder(folderID, trimmed, hue, parentID, emoji);
        };
    const CallOutcome<void> updated = co_await attemptWithSessionRetry<void>(std::move(call));
    // A reply for a sign-in that has ended has no list to go into.
    if (!self || !isSameSignIn(userID, epoch))
        co_return false;
    if (updated.error) {
        reportFailure(updated.error);
        co_return false;
    }

    // Looked up again: the list may have been reloaded, or lost the folder, meanwhile.
    QList<FavoriteFolder> next = m_folders;
    const auto place = std::find_if(next.begin(), next.end(), known);
    if (place != next.end()) {
        FavoriteFolder saved = folder;
        saved.name = trimmed;
        saved.emoji = normalizedFolderEmoji(emoji);
        saved.parentID = parentID;
        // As the backend stored it, so the list agrees with the next load.
        saved.hue = NativeSupabaseClient::normalizedHue(hue);
        *place = saved;
        setFolders(next);
        persistLibraryCache();
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

QCoro::Task<OperationOutcome> NativeAppState::deleteFolder(const FavoriteFolder &folder)
{
    if (folder.isDefault) {
        const OperationError refused =
            OperationError::from(NativeSupabaseError(NativeSupabaseError::Kind::favoriteFolderDefaultDelete));
        setErrorMessage(refused.message);
        co_return OperationOutcome::failure(refused);
    }
    // Nothing leaves the lists beforehand: what becomes of the folder's items and
    // subfolders is the backend's decision, which the reload brings.
    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    const QUuid folderID = folder.id;
    std::function<QCoro::Task<void>(NativeSupabaseClient &)> call = [folderID](NativeSupabaseClient &client) {
        return client.deleteFavoriteFolder(folderID);
    };
    const CallOutcome<void> deleted = co_await attemptWithSessionRetry<void>(std::move(call));
    const OperationOutcome outcome = deleted.error ? OperationOutcome::failure(deleted.error) : OperationOutcome::success();
    // A reply for a sign-in that has ended is not shown and reloads nothing.
    if (!self || !self->isSameSignIn(userID, epoch))
        co_return outcome;
    if (deleted.error) {
        self->reportFailure(deleted.error);
        co_return outcome;
    }
    co_await self->reloadAfterChange();
    co_return outcome;
}

QCoro::Task<OperationOutcome> NativeAppState::moveLibraryItemToFolder(QUuid itemID, QUuid folderID)
{
    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    std::function<QCoro::Task<void>(NativeSupabaseClient &)> call = [itemID, folderID](NativeSupabaseClient &client) {
        return client.moveLibraryItemsToFolder(QList<QUuid>{itemID}, folderID);
    };
    const CallOutcome<void> moved = co_await attemptWithSessionRetry<void>(std::move(call));
    if (moved.error)
        co_return OperationOutcome::failure(moved.error);
    // The move is stored; a store that is gone or signed out has nothing to reload.
    if (self && self->isSameSignIn(userID, epoch))
        co_await self->reloadAfterChange();
    co_return OperationOutcome::success();
}
