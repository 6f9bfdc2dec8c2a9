// Canvases (two rows sharing one id) and the connections between items.

#include "NativeSupabaseClient_Data.h"

#include "Support/Clock.h"

using namespace SupabaseData;

namespace {

const QString kUntitledCanvas = QStringLiteral("Untitled canvas");

} // namespace

// Fetches connections of every kind, oldest first. loadSyncableConnections is the narrower read:
// one user's manual and featured rows, without weight, explanation or dates.
QCoro::Task<QList<CanvasConnection>> NativeSupabaseClient::loadCanvasConnections()
{
    const auto session = requireSession();
    co_return co_await request<QList<CanvasConnection>>(
        QStringLiteral("/rest/v1/canvas_connections?select=id,source_item_id,target_item_id,kind,weight,explanation,"
                       "evidence,created_at,updated_at&order=created_at.asc"),
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
}

// Snapshot and revision come from one row in one read, so they belong together. An id that matches
// no row ends in firstRow's invalidResponse.
QCoro::Task<CanvasSnapshotRow> NativeSupabaseClient::loadCanvasSnapshot(QUuid id)
{
    const auto session = requireSession();
    const auto rows = co_await request<QList<CanvasSnapshotRow>>(
        u"/rest/v1/board_canvases?select=snapshot,snapshot_revision&id=eq." + lower(id), "GET", std::nullopt,
        session.accessToken, kNoHeaders, kTimeout);
    co_return firstRow(rows);
}

// Up to three separate inserts with no transaction around them: canvas row, library item, then the
// folder link if a folder is given. When a later step fails, the earlier ones are undone by
// further requests and the first failure is rethrown.
QCoro::Task<NativeLibraryItem> NativeSupabaseClient::createCanvas(std::optional<QUuid> folderID)
{
    const auto session = requireSession();
    // Chosen here rather than by the backend, so both rows can share it and the clean-up path is
    // known before anything is sent.
    const QUuid canvasID = QUuid::createUuid();
    const QString uid = upper(session.user.id);
    const QString canvasRowPath = u"/rest/v1/board_canvases?id=eq." + lower(canvasID);

    const NativeRequestBody body = oneRow(CanvasCreateRow{canvasID, uid, kUntitledCanvas});
    // Outside the try blocks: if this insert throws, neither of the other rows has been sent and
    // the error goes straight to the caller.
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/board_canvases"), "POST",
                                    body, session.accessToken,
                                    kNoHeaders, kTimeout);

    CanvasLibraryItemCreate itemRow;
    itemRow.id = canvasID;
    itemRow.userID = uid;
    itemRow.title = kUntitledCanvas;
    itemRow.metadata.insert(QStringLiteral("canvas_id"), upper(canvasID));
    QList<NativeLibraryItem> rows;
    // C++ forbids co_await inside a catch handler, so the handlers only store the exception and
    // the clean-up requests run after them.
    std::exception_ptr failure;
    try {
        rows = co_await request<QList<NativeLibraryItem>>(QStringLiteral("/rest/v1/library_items"), "POST",
                                                          oneRow(itemRow), session.accessToken, kReturnRepresentation,
                                                          kTimeout);
        // A reply without a row takes the same clean-up path as a failed request, and the later
        // rows.first() calls can rely on a row.
        if (rows.isEmpty())
            throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && folderID) {
        try {
            const NativeRequestBody link = oneRow(FolderLinkCreate{*folderID, rows.first().id, 0});
            // Sent without Prefer, so the backend answers 201 with no body: only the status counts.
            co_await request<EmptyResponse>(QStringLiteral("/rest/v1/library_folder_items"), "POST",
                                                      link,
                                                      session.accessToken, kNoHeaders, kTimeout);
        } catch (...) {
            failure = std::current_exception();
        }
        // A canvas in no folder would be invisible: its library item goes back to
        // the trash (the canvas row goes below) and the failure is reported.
        if (failure) {
            // Best effort: an error from the undo is swallowed, so failure still holds the reason
            // the link did not succeed.
            try {
                const NativeRequestBody undo = object(FavoriteDeletedPatch{Clock::shared().now()});
                co_await request<EmptyResponse>(u"/rest/v1/library_items?id=eq." + upper(rows.first().id), "PATCH",
                                                undo,
                                                session.accessToken, kReturnMinimal, kTimeout);
            } catch (...) {
            }
        }
    }
    if (!failure)
        co_return rows.first();
    // No canvas row may stay behind without its library item.
    try {
        // Reached after a failed item insert or a failed link. Its own error is dropped too,
        // leaving the original one to be rethrown.
        co_await request<EmptyResponse>(canvasRowPath, "DELETE", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::renameCanvas(QUuid id, QString title)
{
    const auto session = requireSession();
    const NativeRequestBody body = object(CanvasRename{title});
    // The filter admits only the user's own canvas that is not in the trash. Otherwise no row is
    // changed, the requested representation is empty and firstRow throws.
    const auto rows = co_await request<QList<NativeLibraryItem>>(
        u"/rest/v1/library_items?id=eq." + lower(id) + u"&user_id=eq." + upper(session.user.id)
            + u"&kind=eq.canvas&deleted_at=is.null",
        "PATCH", body, session.accessToken, kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}

QCoro::Task<QList<GraphSyncRow>> NativeSupabaseClient::loadSyncableConnections(QUuid userID)
{
    const auto session = requireSession();
    co_return co_await request<QList<GraphSyncRow>>(
        u"/rest/v1/canvas_connections?select=id,source_item_id,target_item_id,kind,evidence&user_id=eq."
            + upper(userID) + u"&kind=in.(manual,featured)",
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
}

QCoro::Task<void> NativeSupabaseClient::adoptGraphConnection(QUuid id, QUuid canvasID, QJsonObject storedEvidence)
{
    const auto session = requireSession();
    GraphConnectionAdopt patch;
    // The PATCH replaces the whole evidence column, so the caller must hand over everything
    // stored. The insert overwrites an earlier canvas_id and keeps the other keys.
    patch.evidence = std::move(storedEvidence);
    patch.evidence.insert(QStringLiteral("canvas_id"), upper(canvasID));
    co_await request<EmptyResponse>(u"/rest/v1/canvas_connections?id=eq." + upper(id), "PATCH", object(patch),
                                    session.accessToken, kReturnMinimal, kTimeout);
}

QCoro::Task<void> NativeSupabaseClient::deleteGraphConnection(QUuid id)
{
    const auto session = requireSession();
    co_await request<EmptyResponse>(u"/rest/v1/canvas_connections?id=eq." + upper(id), "DELETE", std::nullopt,
                                    session.accessToken, kNoHeaders, kTimeout);
}

// The row is a by-value parameter and therefore lives in the coroutine frame, valid across the
// suspension whatever the caller does with its own.
QCoro::Task<void> NativeSupabaseClient::insertGraphConnection(GraphConnectionCreate row)
{
    const auto session = requireSession();
    const NativeRequestBody body = oneRow(row);
    co_await request<EmptyResponse>(QStringLiteral("/rest/v1/canvas_connections"), "POST", body, session.accessToken,
                                    kReturnMinimal, kTimeout);
}

QCoro::Task<qint64> NativeSupabaseClient::saveCanvasSnapshot(CanvasSnapshotSave save)
{
    const auto session = requireSession();
    const NativeRequestBody body = object(save);
    // The function answers with a bare integer, which is passed on unchanged as the result.
    co_return co_await request<qint64>(QStringLiteral("/rest/v1/rpc/save_canvas_snapshot"), "POST", body,
                                       session.accessToken, kNoHeaders, kTimeout);
}
