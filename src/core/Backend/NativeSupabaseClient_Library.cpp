// Library loads, search and processing, item edits and user tags.

#include "NativeSupabaseClient_Data.h"

#include "Support/Cancellation.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using namespace SupabaseData;

namespace {

// Loads, searches and edits the signed-in user's library and deferred items, taking user ID and
// token from requireSession. Loaded and found library items pass through attachSignedAssetURLs
// before they are returned, and outside the trash they get their user tags first. Side steps such
// as reading tags or asking for new AI processing swallow their failures, while a failure of the
// main request reaches the caller. Writes that need several requests have no transaction around
// them, so they send a compensating request when a later step fails and then rethrow the first
// error.
constexpr qsizetype kTitleLimit = 120;
// Counted in graphemes, not QChars; a longer tag is dropped whole, never cut.
constexpr qsizetype kTagLengthLimit = 80;
// Tags after the thirtieth kept one are ignored without an error.
constexpr qsizetype kTagCountLimit = 30;

// Trimmed and cut to the title limit; none when nothing is left.
std::optional<QString> cutTitle(const std::optional<QString> &title)
{
    // A missing title becomes an empty one here, so missing and blank titles leave by the same
    // path.
    const QString trimmed = TextUtil::trimmed(title.value_or(QString()));
    if (trimmed.isEmpty())
        return std::nullopt;
    return TextUtil::graphemeLeft(trimmed, kTitleLimit);
}

} // namespace

NativeAuthSession NativeSupabaseClient::requireSession() const
{
    // The store is read on each call and the session is returned by value. A running coroutine
    // therefore keeps one user ID and token across its awaits, even if the stored session changes
    // meanwhile.
    auto session = m_sessionStore->read();
    if (!session)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    return *session;
}

// ---- Loads ----

QCoro::Task<QList<DeferredItem>> NativeSupabaseClient::loadDeferredItems()
{
    const auto session = requireSession();
    // Rows with the same sort_order come newest first.
    co_return co_await request<QList<DeferredItem>>(
        u"/rest/v1/deferred_items?select=*&user_id=eq." + upper(session.user.id)
            + u"&deleted_at=is.null&order=sort_order.asc,created_at.desc",
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
}

QCoro::Task<QList<DeferredItem>> NativeSupabaseClient::loadTrashedDeferredItems()
{
    const auto session = requireSession();
    // Trash is the same table with the deleted_at filter turned round: a row counts as deleted
    // once that column has a value.
    co_return co_await request<QList<DeferredItem>>(
        u"/rest/v1/deferred_items?select=*&user_id=eq." + upper(session.user.id)
            + u"&deleted_at=not.is.null&order=deleted_at.desc",
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
}

QCoro::Task<QList<FavoriteFolder>> NativeSupabaseClient::loadFavoriteFolders()
{
    const auto session = requireSession();
    co_return co_await request<QList<FavoriteFolder>>(
        u"/rest/v1/favorite_folders?select=*&user_id=eq." + upper(session.user.id) + u"&order=sort_order.asc", "GET",
        std::nullopt, session.accessToken, kNoHeaders, kTimeout);
}

QCoro::Task<QList<NativeLibraryItem>> NativeSupabaseClient::loadFavorites(std::optional<QUuid> id)
{
    const auto session = requireSession();
    QString path = u"/rest/v1/library_items?select=*&user_id=eq." + upper(session.user.id) + u"&deleted_at=is.null";
    // With an ID the result is a list of at most one item. An unknown or trashed item gives an
    // empty list, not an error.
    path += id ? u"&id=eq." + upper(*id) + u"&limit=1" : QStringLiteral("&order=created_at.desc");
    auto items = co_await request<QList<NativeLibraryItem>>(path, "GET", std::nullopt, session.accessToken, kNoHeaders,
                                                            kTimeout);
    items = co_await attachLibraryUserTags(std::move(items), session);
    co_return co_await attachSignedAssetURLs(std::move(items), session);
}

QCoro::Task<QList<NativeFolderItem>> NativeSupabaseClient::loadFolderItems()
{
    const auto session = requireSession();
    // item_id is the last sort key, so links with equal position and creation time still come back
    // in the same order on every load.
    co_return co_await request<QList<NativeFolderItem>>(
        QStringLiteral("/rest/v1/library_folder_items?select=folder_id,item_id,sort_order,created_at"
                       "&order=sort_order.asc,created_at.asc,item_id.asc"),
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
}

QCoro::Task<QList<NativeLibraryItem>> NativeSupabaseClient::loadTrashedFavorites()
{
    const auto session = requireSession();
    auto items = co_await request<QList<NativeLibraryItem>>(
        u"/rest/v1/library_items?select=*&user_id=eq." + upper(session.user.id)
            + u"&deleted_at=not.is.null&order=deleted_at.desc",
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
    // Trashed items are shown without their tags.
    co_return co_await attachSignedAssetURLs(std::move(items), session);
}

// ---- Search and processing ----

QCoro::Task<QList<NativeLibraryItem>> NativeSupabaseClient::searchLibraryItems(QString query,
                                                                               std::optional<QUuid> folderID,
                                                                               std::optional<QString> kind,
                                                                               CancellationToken *cancel,
                                                                               bool ranked)
{
    const auto session = requireSession();
    const QString trimmed = TextUtil::trimmed(query);
    // A route that failed because the caller gave up is no reason to try the next.
    const auto stopIfCancelled = [cancel] {
        if (cancel && cancel->isCancelled())
            throw CancelledError{};
    };

    // The server function ranks best; the two procedures are older routes kept
    // for backends without it. Only the last route's failure is reported.
    const LibrarySearchFunctionRequest functionRequest{trimmed, folderID, kind, 8, 0};
    const NativeRequestBody functionBody = object(functionRequest);
    const LibrarySearchRPCRequest rpc{trimmed, folderID, kind, 8, 0};
    const NativeRequestBody rpcBody = object(rpc);
    // Fills the raw body argument that stands before the cancellation token; updateProfile uses
    // the same place for its picture data.
    const std::optional<QByteArray> noRawBody;
    QList<NativeLibraryItem> rows;
    // Means that a route answered, not that it found anything: an empty result also ends the
    // search, and no further route is tried.
    bool found = false;
    // An unranked search skips the function and starts with the first procedure.
    if (ranked) {
        try {
            rows = (co_await request<LibrarySearchFunctionResponse>(QStringLiteral("/functions/v1/search-library-items"),
                                                                    "POST", functionBody, session.accessToken, kNoHeaders,
                                                                    kSearchTimeout, noRawBody, cancel))
                       .results;
            found = true;
        } catch (...) {
        }
    }
    // The catch above also swallows the error of a cancelled request, so the cancellation is
    // raised again here. After a successful answer the check still stops a search nobody waits
    // for.
    stopIfCancelled();
    if (!found) {
        try {
            rows = co_await request<QList<NativeLibraryItem>>(
                QStringLiteral("/rest/v1/rpc/search_library_items_with_confidence"), "POST", rpcBody,
                session.accessToken, kNoHeaders, kSearchTimeout, noRawBody, cancel);
            found = true;
        } catch (...) {
        }
        stopIfCancelled();
    }
    // This call has no try around it, so its error is the one the caller sees.
    if (!found)
        rows = co_await request<QList<NativeLibraryItem>>(QStringLiteral("/rest/v1/rpc/search_library_items"), "POST",
                                                          rpcBody, session.accessToken, kNoHeaders, kSearchTimeout,
                                                          noRawBody, cancel);
    // The two steps below are not given the token, so this is the last point where a cancel is
    // noticed.
    stopIfCancelled();
    rows = co_await attachLibraryUserTags(std::move(rows), session);
    co_return co_await attachSignedAssetURLs(std::move(rows), session);
}

QCoro::Task<void> NativeSupabaseClient::processLibraryItem(QUuid itemID)
{
    const auto session = requireSession();
    const NativeRequestBody body = object(ProcessLibraryItemRequest{itemID});
    co_await request<EmptyResponse>(QStringLiteral("/functions/v1/process-library-item"), "POST",
                                    body, session.accessToken, kNoHeaders, kTimeout);
}

QCoro::Task<void> NativeSupabaseClient::processPendingLibraryItems(int limit)
{
    const auto session = requireSession();
    // Limits outside 1 to 20 are moved to the nearest end: 0 and -5 become 1, and 50 becomes 20.
    const int clamped = std::clamp(limit, 1, 20);
    // The limit counts jobs, not items: five queued jobs that belong to two items lead to two
    // processing calls. The oldest jobs come first.
    const auto jobs = co_await request<QList<LibraryAIJob>>(
        u"/rest/v1/ai_jobs?select=item_id&status=eq.queued&order=created_at.asc&limit=" + QString::number(clamped), "GET",
        std::nullopt, session.accessToken, kNoHeaders, kTimeout);
    QSet<QUuid> seen;
    for (const LibraryAIJob &job : jobs) {
        if (seen.contains(job.itemID))
            continue;
        // Marked before the call, so an item that fails is not tried again for another of its jobs
        // in the same run.
        seen.insert(job.itemID);
        try {
            co_await processLibraryItem(job.itemID);
        } catch (...) {
            // One item's failure must not hold up the others; it stays queued.
        }
    }
}

// ---- Item edits ----

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::updateLibraryItem(NativeLibraryItem item, QString title,
                                                                       std::optional<QString> bodyText,
                                                                       std::optional<QUrl> sourceURL,
                                                                       std::optional<QMap<QString, QString>> metadata)
{
    const auto session = requireSession();
    LibraryItemUpdate update;
    // A blank title gives no value here rather than an empty string, and a long one is cut instead
    // of refused.
    update.title = cutTitle(title);
    // Body text is taken for stickers only, and an address for links only. An argument that does
    // not fit the item's kind is ignored without an error.
    if (item.kind == u"sticker" && bodyText)
        update.bodyText = TextUtil::trimmed(*bodyText);
    if (item.kind == u"link" && sourceURL) {
        // The encoded form keeps the stored address in plain ASCII; a space in the path, for
        // instance, is sent as %20.
        const QString text = sourceURL->toString(QUrl::FullyEncoded);
        update.sourceURL = text;
        update.canonicalURL = withoutOuterSlashes(text);
        // Addresses such as mailto links have no host, and for them the domain stays unset.
        if (!sourceURL->host().isEmpty())
            update.sourceDomain = sourceURL->host();
    }
    update.metadata = metadata;

    const auto rows = co_await request<QList<NativeLibraryItem>>(
        u"/rest/v1/library_items?id=eq." + upper(item.id) + u"&user_id=eq." + upper(session.user.id)
            + u"&deleted_at=is.null",
        "PATCH", object(update), session.accessToken, kReturnRepresentation, kTimeout);
    // The filter leaves out trashed items and those of other users. For these the reply holds no
    // rows, and firstRow decides the outcome.
    NativeLibraryItem updated = firstRow(rows);

    // Asked for only after the edit has been stored, so the new processing run works on the
    // changed item.
    try {
        const NativeRequestBody body = object(RPCFavoriteID{item.id});
        co_await request<QList<LibraryAIJob>>(QStringLiteral("/rest/v1/rpc/retry_library_item_ai"), "POST",
                                              body, session.accessToken, kNoHeaders, kTimeout);
    } catch (...) {
        // The edit is stored; processing catches up on the next pending run.
    }
    // The row in hand was returned before the retry was requested, so its status is set locally.
    // This also happens when the retry call failed.
    updated.processingStatus = QStringLiteral("pending");
    co_return updated;
}

// Keeps the tags in the order given, and the first of any duplicates. Comparison comes after
// trimming and respects case: " Work ", "Work", "work" and "" give "Work" and "work".
QStringList NativeSupabaseClient::cleanedUserTags(const QStringList &tags)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &tag : tags) {
        const QString trimmed = TextUtil::trimmed(tag);
        if (trimmed.isEmpty() || TextUtil::graphemeCount(trimmed) > kTagLengthLimit || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        kept.append(trimmed);
        // The size is tested after the append and counts kept tags only, so blank, overlong and
        // repeated entries use up none of the thirty places.
        if (kept.size() == kTagCountLimit)
            break;
    }
    return kept;
}

// Replaces the item's whole set in up to four requests: read the old tags, delete them, insert the
// new ones, and insert the old ones again if that fails. The order matters, because after the
// delete the old set exists only in this coroutine.
QCoro::Task<void> NativeSupabaseClient::setLibraryItemUserTags(QUuid itemID, QStringList tags)
{
    const auto session = requireSession();
    const QStringList cleaned = cleanedUserTags(tags);
    const QString itemFilter = u"item_id=eq." + upper(itemID);

    // The delete can only name the item, so the old set is read first and put
    // back when the new one cannot be stored: a failed save never strips the item.
    QStringList previous;
    // An empty list means clearing, which is also the case when cleaning dropped every tag given.
    // Nothing would need restoring then, so the read is skipped. If the read fails, the error
    // leaves before the delete and the stored tags stay as they are.
    if (!cleaned.isEmpty()) {
        const auto rows = co_await request<QList<NativeLibraryUserTag>>(
            u"/rest/v1/library_item_user_tags?select=item_id,tag&" + itemFilter + u"&order=created_at.asc", "GET",
            std::nullopt, session.accessToken, kNoHeaders, kTimeout);
        for (const auto &row : rows)
            previous.append(row.tag);
    }

    co_await request<EmptyResponse>(u"/rest/v1/library_item_user_tags?" + itemFilter, "DELETE", std::nullopt,
                                    session.accessToken, kNoHeaders, kTimeout);
    if (cleaned.isEmpty())
        co_return;

    // Builds one object per tag, so a whole set goes out in a single insert. The reference to
    // itemID stays valid across the awaits, because a coroutine's parameters live in its frame.
    auto rowsOf = [&itemID](const QStringList &list) {
        QList<QJsonObject> rows;
        for (const QString &tag : list)
            rows.append(object(NativeLibraryUserTagCreate{itemID, tag}));
        return rows;
    };
    // The restore has to be awaited, which a catch block does not permit, so the error is carried
    // out of it.
    std::exception_ptr failure;
    try {
        co_await request<EmptyResponse>(QStringLiteral("/rest/v1/library_item_user_tags"), "POST", rowsOf(cleaned),
                                        session.accessToken, kReturnMinimal, kTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!previous.isEmpty()) {
        try {
            co_await request<EmptyResponse>(QStringLiteral("/rest/v1/library_item_user_tags"), "POST", rowsOf(previous),
                                            session.accessToken, kReturnMinimal, kTimeout);
        } catch (...) {
            // The caller hears of the first failure; this one changes nothing it can do.
        }
    }
    // Thrown even when the old tags are back in place: the new ones were not stored, and the
    // caller must learn that.
    std::rethrow_exception(failure);
}

// Fetches the tags of all items together through fetchByIDChunks instead of one request per item,
// then joins them to the items in memory by ID.
QCoro::Task<QList<NativeLibraryItem>> NativeSupabaseClient::attachLibraryUserTags(QList<NativeLibraryItem> items,
                                                                                  NativeAuthSession session)
{
    // Without items there is nothing to ask for, and the ID list in the filter would be empty.
    if (items.isEmpty())
        co_return items;
    QList<QUuid> ids;
    ids.reserve(items.size());
    for (const auto &item : items)
        ids.append(item.id);

    QList<NativeLibraryUserTag> rows;
    try {
        rows = co_await fetchByIDChunks<NativeLibraryUserTag>(
            QStringLiteral("/rest/v1/library_item_user_tags?select=item_id,tag&item_id=in.("),
            QStringLiteral(")&order=created_at.asc"), ids, session.accessToken);
    } catch (...) {
        co_return items; // tags are a decoration: a load never fails for them
    }
    QHash<QUuid, QStringList> tagsByItem;
    // Tags are appended as the rows arrive, so an item's list follows the order of the reply.
    for (const auto &row : rows)
        tagsByItem[row.itemID].append(row.tag);
    for (auto &item : items)
        item.userTags = tagsByItem.value(item.id);
    co_return items;
}

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::addLibraryLink(std::optional<QString> title,
                                                                    QString sourceURLString,
                                                                    std::optional<QString> note, QUuid folderID)
{
    const auto session = requireSession();
    LibraryLinkCreate body;
    body.title = cutTitle(title);
    // The address is passed on as the caller's text; unlike the title and the note, it is not
    // trimmed here.
    body.sourceURL = sourceURLString;
    const QString trimmedNote = TextUtil::trimmed(note.value_or(QString()));
    // A missing or blank note leaves the user_note key out of the metadata altogether.
    if (!trimmedNote.isEmpty())
        body.metadata.insert(QStringLiteral("user_note"), trimmedNote);
    // The procedure takes a list of folders, so the single one is wrapped; creating the item and
    // filing it are one request.
    body.folderIDs = {folderID};
    const auto rows = co_await request<QList<NativeLibraryItem>>(
        QStringLiteral("/rest/v1/rpc/save_library_item_to_folders"), "POST", object(body), session.accessToken,
        kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::createLibrarySticker(LibraryStickerCreate body)
{
    const auto session = requireSession();
    // Uses the same procedure as addLibraryLink, but the caller supplies the finished body, and
    // this method neither trims nor checks it.
    const NativeRequestBody payload = object(body);
    const auto rows = co_await request<QList<NativeLibraryItem>>(
        QStringLiteral("/rest/v1/rpc/save_library_item_to_folders"), "POST", payload, session.accessToken,
        kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}

// Creates the document and files it in two requests, because the link needs the ID that the first
// reply brings. When the link fails, a third request marks the new document as deleted.
QCoro::Task<NativeLibraryItem> NativeSupabaseClient::createLibraryDoc(QUuid folderID)
{
    const auto session = requireSession();
    LibraryDocCreate row;
    row.userID = upper(session.user.id);
    const auto rows = co_await request<QList<NativeLibraryItem>>(QStringLiteral("/rest/v1/library_items"), "POST",
                                                                 oneRow(row), session.accessToken,
                                                                 kReturnRepresentation, kTimeout);
    const NativeLibraryItem created = firstRow(rows);

    // Kept outside the handler because the clean-up below awaits a request, which a catch block
    // does not permit.
    std::exception_ptr linkFailure;
    try {
        const NativeRequestBody body = oneRow(FolderLinkCreate{folderID, created.id, 0});
        // Sent without Prefer, so the backend answers 201 with no body: only the status counts.
        co_await request<EmptyResponse>(QStringLiteral("/rest/v1/library_folder_items"), "POST",
                                                  body,
                                                  session.accessToken, kNoHeaders, kTimeout);
    } catch (...) {
        linkFailure = std::current_exception();
    }
    if (!linkFailure)
        co_return created;
    // A document in no folder would be invisible; take it back to the trash and
    // report the failure instead of a half-made document.
    try {
        // Sets deleted_at rather than removing the row, so the document joins the items
        // loadTrashedFavorites returns.
        const NativeRequestBody body = object(FavoriteDeletedPatch{Clock::shared().now()});
        co_await request<EmptyResponse>(u"/rest/v1/library_items?id=eq." + upper(created.id), "PATCH",
                                        body, session.accessToken,
                                        kReturnMinimal, kTimeout);
    } catch (...) {
    }
    // The caller gets the link's error whether or not the clean-up worked.
    std::rethrow_exception(linkFailure);
}

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::renameLibraryDoc(NativeLibraryItem item, QString title)
{
    const QString trimmed = TextUtil::trimmed(title);
    // A title that is too long is refused, not cut: 121 graphemes fail here, while
    // updateLibraryItem would store the first 120. The check comes before the session is read, and
    // the 400 is made locally without a request.
    if (trimmed.isEmpty() || TextUtil::graphemeCount(trimmed) > kTitleLimit)
        throw NativeSupabaseError::server(400, QStringLiteral("A title is required."));
    const auto session = requireSession();
    const NativeRequestBody body = object(LibraryDocRename{trimmed});
    // The kind filter limits the change to documents; for an item of another kind no row matches.
    const auto rows = co_await request<QList<NativeLibraryItem>>(
        u"/rest/v1/library_items?id=eq." + upper(item.id) + u"&user_id=eq." + upper(session.user.id)
            + u"&kind=eq.doc&deleted_at=is.null",
        "PATCH", body, session.accessToken, kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}

QCoro::Task<NativeLibraryItem> NativeSupabaseClient::updateLibraryItemMetadata(NativeLibraryItem item,
                                                                               QMap<QString, QString> metadata)
{
    const auto session = requireSession();
    // Only the metadata is filled in. Unlike updateLibraryItem, this neither asks for new AI
    // processing nor touches the status of the returned item.
    LibraryItemUpdate update;
    update.metadata = std::move(metadata);
    const auto rows = co_await request<QList<NativeLibraryItem>>(
        u"/rest/v1/library_items?id=eq." + upper(item.id) + u"&user_id=eq." + upper(session.user.id)
            + u"&deleted_at=is.null",
        "PATCH", object(update), session.accessToken, kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}
