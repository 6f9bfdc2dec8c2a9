// Creating a table from the workspace.

#include "NativeAppState.h"

#include "Library/QuorTableClient.h"

#include <algorithm>
#include <functional>

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::createTable(QUuid folderID, QString fieldName)
{
    QPointer<NativeAppState> self(this);
    std::optional<NativeLibraryItem> created;
    std::exception_ptr failure;
    try {
        // Named first: GCC 12 destroys a capturing temporary inside co_await twice.
        std::function<QCoro::Task<NativeLibraryItem>(NativeSupabaseClient &)> call =
            [folderID, fieldName](NativeSupabaseClient &client) { return client.createLibraryTable(folderID, fieldName); };
        created = co_await withSessionRetry<NativeLibraryItem>(std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    // A store that went away while the create ran has no lists to put the table in.
    if (!self)
        co_return created;
    if (failure) {
        setErrorMessage(NativeSupabaseClient::userFacingMessage(failure));
        co_return std::nullopt;
    }

    // The new item replaces one with its id in place, else goes first; its
    // folder membership stands locally until the next load brings the real one.
    QList<NativeLibraryItem> items = m_libraryItems;
    auto same = std::find_if(items.begin(), items.end(), [&](const NativeLibraryItem &i) { return i.id == created->id; });
    if (same != items.end())
        *same = *created;
    else
        items.prepend(*created);
    setLibraryItems(items);
    QList<NativeFolderItem> links = m_folderItems;
    const bool linked = std::any_of(links.begin(), links.end(), [&](const NativeFolderItem &l) {
        return l.folderID == folderID && l.favoriteID == created->id;
    });
    if (!linked) {
        NativeFolderItem link;
        link.folderID = folderID;
        link.favoriteID = created->id;
        link.sortOrder = 0;
        links.append(link);
        setFolderItems(links);
    }
    setFolders(decorateFolders(m_folders, m_folderItems, m_libraryItems));
    persistLibraryCache();
    setErrorMessage(std::nullopt);
    co_return created;
}
