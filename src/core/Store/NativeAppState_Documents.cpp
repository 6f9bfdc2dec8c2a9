// Documents and canvases as library items: creating them and giving them a title.

#include "NativeAppState.h"

#include <algorithm>

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::createDoc(QUuid folderID)
{
    // Named first: GCC 12 destroys a capturing temporary inside co_await twice.
    LibraryRowCall call = [folderID](NativeSupabaseClient &client) { return client.createLibraryDoc(folderID); };
    co_return co_await createLibraryRow(std::move(call), folderID);
}

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::createCanvas(std::optional<QUuid> folderID)
{
    LibraryRowCall call = [folderID](NativeSupabaseClient &client) { return client.createCanvas(folderID); };
    co_return co_await createLibraryRow(std::move(call), folderID);
}

QCoro::Task<bool> NativeAppState::renameDoc(NativeLibraryItem item, QString title)
{
    LibraryRowCall call = [item, title](NativeSupabaseClient &client) { return client.renameLibraryDoc(item, title); };
    co_return co_await renameLibraryRow(std::move(call));
}

QCoro::Task<bool> NativeAppState::renameCanvas(QUuid id, QString title)
{
    LibraryRowCall call = [id, title](NativeSupabaseClient &client) { return client.renameCanvas(id, title); };
    co_return co_await renameLibraryRow(std::move(call));
}

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::createLibraryRow(LibraryRowCall call,
                                                                              std::optional<QUuid> folderID)
{
    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    const CallOutcome<NativeLibraryItem> created = co_await attemptWithSessionRetry<NativeLibraryItem>(std::move(call));
    // A store that went away, or a sign-in that ended, has no library to put the row in.
    if (!self || !isSameSignIn(userID, epoch))
        co_return std::nullopt;
    if (created.error) {
        reportFailure(created.error);
        co_return std::nullopt;
    }
    insertLibraryItem(*created.value, folderID);
    setErrorMessage(std::nullopt);
    co_return created.value;
}

QCoro::Task<bool> NativeAppState::renameLibraryRow(LibraryRowCall call)
{
    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    const CallOutcome<NativeLibraryItem> renamed = co_await attemptWithSessionRetry<NativeLibraryItem>(std::move(call));
    if (!self || !isSameSignIn(userID, epoch))
        co_return false;
    if (renamed.error) {
        reportFailure(renamed.error);
        co_return false;
    }
    // In place, not moved to the front; a row the library no longer holds is not brought back.
    QList<NativeLibraryItem> items = m_libraryItems;
    const QUuid id = renamed.value->id;
    auto same = std::find_if(items.begin(), items.end(), [&](const NativeLibraryItem &i) { return i.id == id; });
    if (same != items.end()) {
        *same = *renamed.value;
        setLibraryItems(items);
        // The offline library shows the new title too, not the old one until the next load.
        persistLibraryCache();
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

QCoro::Task<bool> NativeAppState::reloadLibraryRow(QUuid id)
{
    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    std::function<QCoro::Task<QList<NativeLibraryItem>>(NativeSupabaseClient &)> call =
        [id](NativeSupabaseClient &client) { return client.loadFavorites(id); };
    const CallOutcome<QList<NativeLibraryItem>> loaded =
        co_await attemptWithSessionRetry<QList<NativeLibraryItem>>(std::move(call));
    if (!self || !isSameSignIn(userID, epoch) || loaded.error || loaded.value->isEmpty())
        co_return false;
    const NativeLibraryItem &row = loaded.value->first();
    QList<NativeLibraryItem> items = m_libraryItems;
    auto same = std::find_if(items.begin(), items.end(), [&](const NativeLibraryItem &i) { return i.id == row.id; });
    if (same == items.end() || *same == row)
        co_return same != items.end();
    *same = row;
    setLibraryItems(items);
    persistLibraryCache();
    co_return true;
}
