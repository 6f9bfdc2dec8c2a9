// Trash: soft deletion, restore and purge.

#include "NativeSupabaseClient_Data.h"

#include "Support/Clock.h"

#include <QDebug>

using namespace SupabaseData;

namespace {

// Both filters must match for a row to be touched, so an id paired with the wrong item type
// changes nothing.
QString deferredPath(const QUuid &id, DeferredItemType type)
{
    return u"/rest/v1/deferred_items?id=eq." + upper(id) + u"&item_type=eq." + rawValue(type);
}

} // namespace

// Only marks the row with the current time; the stored files stay, so restore can bring back the
// whole item.
QCoro::Task<void> NativeSupabaseClient::deleteFavorite(NativeLibraryItem item)
{
    const auto session = requireSession();
    const NativeRequestBody body = object(FavoriteDeletedPatch{Clock::shared().now()});
    co_await request<EmptyResponse>(u"/rest/v1/library_items?id=eq." + upper(item.id), "PATCH",
                                    body, session.accessToken,
                                    kReturnMinimal, kTimeout);
}

QCoro::Task<void> NativeSupabaseClient::deleteDeferred(DeferredItem item)
{
    const auto session = requireSession();
    DeferredItemPatch patch;
    patch.deletedAt = Clock::shared().now();
    co_await request<EmptyResponse>(deferredPath(item.id, item.itemType), "PATCH", object(patch), session.accessToken,
                                    kReturnMinimal, kTimeout);
}

// Sends the patch type that deleteFavorite uses, here without a time, for library items and
// deferred ones alike; only the path to the row differs.
QCoro::Task<void> NativeSupabaseClient::restore(NativeTrashEntry entry)
{
    const auto session = requireSession();
    // A kind other than favorite and task is treated as readLater.
    const QString path = entry.kind == NativeTrashKind::favorite
        ? u"/rest/v1/library_items?id=eq." + upper(entry.id)
        : deferredPath(entry.id, entry.kind == NativeTrashKind::task ? DeferredItemType::task : DeferredItemType::readLater);
    const NativeRequestBody body = object(FavoriteDeletedPatch{});
    co_await request<EmptyResponse>(path, "PATCH", body, session.accessToken, kReturnMinimal,
                                    kTimeout);
}

QCoro::Task<void> NativeSupabaseClient::purge(NativeTrashEntry entry)
{
    const auto session = requireSession();
    // Deferred items need just this one call; the file handling below is for favorites alone.
    if (entry.kind != NativeTrashKind::favorite) {
        const NativeRequestBody body = object(RPCDeferredID{entry.id});
        co_await request<EmptyResponse>(QStringLiteral("/rest/v1/rpc/purge_trashed_deferred_item"), "POST",
                                        body, session.accessToken, kNoHeaders, kTimeout);
        co_return;
    }
    // The row goes before its files: a failed purge keeps an intact item in the
    // trash, and a file that cannot be deleted afterwards is only an orphan object.
    const QStringList paths = co_await loadLibraryAssetPaths(entry.id, session);
    // The paths have to be read before this call, because they come from the asset rows of the
    // item that is about to be purged.
    const NativeRequestBody body = object(RPCFavoriteID{entry.id});
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/rpc/purge_trashed_library_item"), "POST",
                                    body, session.accessToken, kNoHeaders, kTimeout);
    for (const QString &path : paths) {
        // Each file has its own try, so one failure does not keep the others from being deleted,
        // and the purge still counts as done.
        try {
            co_await deleteStorageObject(path, session);
        } catch (...) {
            qWarning("A stored file of a purged library item could not be deleted and stays behind");
        }
    }
}
