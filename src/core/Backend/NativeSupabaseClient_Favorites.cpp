// A web page saved into library folders through the procedure that files it.

#include "NativeSupabaseClient_Data.h"

using namespace SupabaseData;

// Saves a web page into one or more library folders with a single procedure call and returns the
// first row of the reply, refusing an empty folder set before the session is read or anything is
// sent.
QCoro::Task<NativeLibraryItem> NativeSupabaseClient::addFavorite(QUrl url, std::optional<QString> title,
                                                                 std::optional<QString> source,
                                                                 std::optional<QUrl> imageURL, QSet<QUuid> folderIDs)
{
    if (folderIDs.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::favoriteFolderRequired);
    const auto session = requireSession();
    // QSet has no defined order, so the folder list in the body has none either.
    const QList<QUuid> folders(folderIDs.cbegin(), folderIDs.cend());
    const NativeRequestBody body = object(FavoriteWithFoldersCreate::webPage(url, title, source, imageURL, folders));
    const auto rows = co_await request<QList<NativeLibraryItem>>(
        QStringLiteral("/rest/v1/rpc/save_library_item_to_folders"), "POST", body, session.accessToken,
        kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}
