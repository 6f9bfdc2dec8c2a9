// Folders: creation with its position, edits, order, deletion and moves.

#include "NativeSupabaseClient_Data.h"

#include "Support/Cancellation.h"
#include "Support/TextUtil.h"

#include <cmath>

using namespace SupabaseData;

namespace {

// Creates, edits, orders and deletes folders and moves items between them, with REST requests that
// carry the signed-in session's token. Names, hues and emoji are normalised before they are sent,
// and a new folder first asks for the position after its last sibling. When the backend reports
// that it has no parent column, the position lookup and the edit repeat themselves without it for
// a top-level folder, while a nested one ends in the nesting error. Deleting a folder and moving
// items are each left to one server procedure.
QString trimmedFolderName(const QString &name)
{
    const QString trimmed = TextUtil::trimmed(name);
    if (trimmed.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::favoriteFolderNameRequired);
    return trimmed;
}

[[noreturn]] void throwNestingUnavailable()
{
    throw NativeSupabaseError(NativeSupabaseError::Kind::favoriteFolderNestingUnavailable);
}

} // namespace

double NativeSupabaseClient::normalizedHue(double hue)
{
    // fmod keeps the sign of its first argument, so a negative remainder is shifted up by one
    // turn: 725 gives 5, and -30 stays -30 here and becomes 330 below.
    double r = std::fmod(hue, 360.0);
    if (r < 0)
        r += 360.0;
    return r + 0.0; // no negative zero on the wire
}

QCoro::Task<qint64> NativeSupabaseClient::nextFolderSortOrder(std::optional<QUuid> parentID, NativeAuthSession session)
{
    const QString userFilter = u"/rest/v1/favorite_folders?select=sort_order&user_id=eq." + upper(session.user.id);
    const QString parentFilter = parentID ? u"parent_id=eq." + upper(*parentID) : QStringLiteral("parent_id=is.null");
    // Descending order with one row fetches just the highest position: a highest value of 7 gives
    // 8 below, and a level without folders gives 0.
    const QString order = QStringLiteral("&order=sort_order.desc&limit=1");

    QList<DeferredSortOrder> rows;
    // C++ does not allow co_await inside a catch block, so the exception is kept and dealt with
    // after it, where the fallback request can be awaited.
    std::exception_ptr failure;
    try {
        rows = co_await request<QList<DeferredSortOrder>>(userFilter + u'&' + parentFilter + order, "GET", std::nullopt,
                                                          session.accessToken, kNoHeaders, kTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isMissingParentIDError(failure))
            std::rethrow_exception(failure);
        // The fallback looks at all of the user's folders without regard to a parent, so it cannot
        // answer for a nested level.
        if (parentID)
            throwNestingUnavailable();
        // A backend without nesting: every folder is top-level.
        rows = co_await request<QList<DeferredSortOrder>>(userFilter + order, "GET", std::nullopt, session.accessToken,
                                                          kNoHeaders, kTimeout);
    }
    co_return rows.isEmpty() ? 0 : rows.first().sortOrder + 1;
}

QCoro::Task<FavoriteFolder> NativeSupabaseClient::createFolder(QString name, double hue, std::optional<QString> emoji,
                                                               std::optional<QUuid> parentID)
{
    const auto session = requireSession();
    FavoriteFolderCreate body;
    // The name is checked before the position lookup, so a blank one fails without any request.
    body.name = trimmedFolderName(name);
    body.sortOrder = co_await nextFolderSortOrder(parentID, session);
    body.userID = session.user.id;
    body.parentID = parentID;
    body.hue = normalizedHue(hue);
    body.emoji = normalizedFolderEmoji(emoji);

    QList<FavoriteFolder> rows;
    std::exception_ptr failure;
    try {
        rows = co_await request<QList<FavoriteFolder>>(QStringLiteral("/rest/v1/favorite_folders"), "POST", object(body),
                                                       session.accessToken, kReturnRepresentation, kTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // There is no second try here, even for a top-level folder: the missing column is reported
        // as nesting being unavailable, and other failures pass through unchanged.
        if (isMissingParentIDError(failure))
            throwNestingUnavailable();
        std::rethrow_exception(failure);
    }
    co_return firstRow(rows);
}

QCoro::Task<void> NativeSupabaseClient::updateFavoriteFolder(QUuid folderID, QString name, double hue,
                                                             std::optional<QUuid> parentID, std::optional<QString> emoji)
{
    const auto session = requireSession();
    const QString trimmed = trimmedFolderName(name);
    const QString path = u"/rest/v1/favorite_folders?id=eq." + upper(folderID) + u"&user_id=eq." + upper(session.user.id);
    const auto normalizedEmoji = normalizedFolderEmoji(emoji);
    // The full patch goes out first. The trimmed name and the emoji are kept in locals because the
    // flat patch below may need them again.
    const FavoriteFolderPatch patch{trimmed, normalizedHue(hue), parentID, normalizedEmoji};

    std::exception_ptr failure;
    try {
        co_await request<EmptyResponse>(path, "PATCH", object(patch), session.accessToken, kReturnMinimal, kTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!isMissingParentIDError(failure))
        std::rethrow_exception(failure);
    // Dropping the parent silently would store a nested folder as a top-level one, so the edit
    // fails instead.
    if (parentID)
        throwNestingUnavailable();
    const FavoriteFolderPatchWithoutParent flat{trimmed, normalizedHue(hue), normalizedEmoji};
    co_await request<EmptyResponse>(path, "PATCH", object(flat), session.accessToken, kReturnMinimal, kTimeout);
}

// Each folder's index becomes its sort_order: a list of A, B, C sends 0, 1 and 2. Folders left out
// of the list keep the number they had.
QCoro::Task<void> NativeSupabaseClient::reorderFavoriteFolders(QList<QUuid> folderIDs, CancellationToken *cancel)
{
    if (cancel && cancel->isCancelled())
        throw CancelledError{};
    const auto session = requireSession();
    // One at a time, in order: a failure leaves a known prefix renumbered.
    for (qsizetype i = 0; i < folderIDs.size(); ++i) {
        // Checked again before each patch, so a cancel also takes effect between two folders;
        // numbers already sent are not rolled back.
        if (cancel && cancel->isCancelled())
            throw CancelledError{};
        const QString path = u"/rest/v1/favorite_folders?id=eq." + upper(folderIDs.at(i)) + u"&user_id=eq." + upper(session.user.id);
        const NativeRequestBody body = object(SortOrderPatch{i});
        co_await request<EmptyResponse>(path, "PATCH", body, session.accessToken, kReturnMinimal, kTimeout, std::nullopt,
                                        cancel);
    }
}

// The position belongs to the pair of folder and item, so the same item can stand elsewhere in
// another folder. A failed patch ends the loop, and the items after it keep their old positions.
QCoro::Task<void> NativeSupabaseClient::reorderFavoritesInFolder(QUuid folderID, QList<QUuid> favoriteIDs)
{
    const auto session = requireSession();
    for (qsizetype i = 0; i < favoriteIDs.size(); ++i) {
        const QString path = u"/rest/v1/library_folder_items?folder_id=eq." + upper(folderID) + u"&item_id=eq." + upper(favoriteIDs.at(i));
        const NativeRequestBody body = object(SortOrderPatch{i});
        co_await request<EmptyResponse>(path, "PATCH", body, session.accessToken, kReturnMinimal, kTimeout);
    }
}

QCoro::Task<void> NativeSupabaseClient::deleteFavoriteFolder(QUuid folderID)
{
    const auto session = requireSession();
    // Only the folder's ID is sent; what happens to its contents is decided by the procedure.
    const NativeRequestBody body = object(DeleteFavoriteFolderRPC{folderID});
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/rpc/delete_favorite_folder"), "POST",
                                    body, session.accessToken, kReturnMinimal,
                                    kTimeout);
}

QCoro::Task<void> NativeSupabaseClient::moveLibraryItemsToFolder(QList<QUuid> itemIDs, QUuid folderID)
{
    const auto session = requireSession();
    // The whole list travels in one call, so there is no sequence of client requests that could
    // stop halfway.
    const NativeRequestBody body = object(MovePayload{itemIDs, folderID});
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/rpc/move_library_items_to_folder"), "POST",
                                    body, session.accessToken, kNoHeaders, kTimeout);
}
