// Read-later and to-do items: content edits, order and positions.

#include "NativeSupabaseClient_Data.h"

#include "Support/Clock.h"
#include "Support/TextUtil.h"

using namespace SupabaseData;

namespace {

// Absent and blank notes both come out as nullopt, so createDeferred does not store white space
// alone.
std::optional<QString> trimmedNotes(const std::optional<QString> &notes)
{
    if (!notes)
        return std::nullopt;
    const QString text = TextUtil::trimmed(*notes);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// One whole unit of the session retry: a repeat after a refresh reads the new
// session and the sort order afresh.


bool hasText(const std::optional<QString> &text)
{
    // Decides in updateDeferred whether there were notes to clear: stored notes of only spaces
    // count as none.
    return text && !TextUtil::trimmed(*text).isEmpty();
}

} // namespace

QCoro::Task<DeferredItem> NativeSupabaseClient::updateDeferred(DeferredItem item, QString title,
                                                               std::optional<QUrl> url, std::optional<QString> notes,
                                                               TaskPriority priority, std::optional<QDateTime> remindAt,
                                                               std::optional<DeferredStatus> status)
{
    const QString trimmedTitle = TextUtil::trimmed(title);
    const bool isTask = item.itemType == DeferredItemType::task;
    // Both requirements are checked before the session is asked for, so a refused edit sends
    // nothing.
    if (isTask && trimmedTitle.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::taskTitleRequired);
    if (!isTask && !url)
        throw NativeSupabaseError(NativeSupabaseError::Kind::readLaterURLRequired);
    const auto session = requireSession();

    const DeferredStatus resultingStatus = status.value_or(item.status);
    // Compares optionals, so no URL before and none now also counts as unchanged.
    const bool urlUnchanged = item.url == url;

    // The edit carries the item's whole editable state, so a value the item had
    // and the edit no longer has was cleared by the user: it is sent as null.
    DeferredItemContentPatch patch;
    if (!trimmedTitle.isEmpty())
        patch.title = trimmedTitle;
    else if (url)
        patch.title = url->host().isEmpty() ? url->toString(QUrl::FullyEncoded) : url->host();
    if (url)
        patch.url = url->toString(QUrl::FullyEncoded);
    else if (item.url)
        patch.url = Patch<QString>::null();
    // This local hides the helper of the same name: absent notes become empty text here, so the
    // branches below can tell new notes from cleared ones.
    const QString trimmedNotes = TextUtil::trimmed(notes.value_or(QString()));
    if (!trimmedNotes.isEmpty())
        patch.notes = trimmedNotes;
    else if (hasText(item.notes))
        patch.notes = Patch<QString>::null();
    // Source, favicon and image go with the address. With a new URL the patch leaves them unset
    // instead of repeating the old values.
    if (urlUnchanged) {
        patch.source = item.source;
        if (item.faviconURL)
            patch.faviconURL = item.faviconURL->toString(QUrl::FullyEncoded);
        if (item.imageURL)
            patch.imageURL = item.imageURL->toString(QUrl::FullyEncoded);
    }
    patch.priority = priority;
    if (remindAt)
        patch.remindAt = *remindAt;
    else if (item.remindAt)
        patch.remindAt = Patch<QDateTime>::null();
    patch.status = resultingStatus;
    // An item already completed keeps its stored time: done at 10:00 and edited at 12:00, it still
    // says 10:00. Only without a stored time is the clock read.
    if (resultingStatus == DeferredStatus::completed)
        patch.completedAt = item.completedAt.value_or(Clock::shared().now());
    else if (item.completedAt)
        patch.completedAt = Patch<QDateTime>::null(); // reopened

    // Matches on type as well as id, so an item whose stored type differs yields no row and
    // firstRow throws.
    const auto rows = co_await request<QList<DeferredItem>>(
        u"/rest/v1/deferred_items?id=eq." + upper(item.id) + u"&item_type=eq." + rawValue(item.itemType), "PATCH",
        object(patch), session.accessToken, kReturnRepresentation, kTimeout);
    co_return firstRow(rows);
}

QCoro::Task<void> NativeSupabaseClient::reorderDeferredItems(QList<QUuid> itemIDs)
{
    const auto session = requireSession();
    // Read-later and to-do items share one position column: the filter names no type.
    for (qsizetype i = 0; i < itemIDs.size(); ++i) {
        const QString path = u"/rest/v1/deferred_items?id=eq." + upper(itemIDs.at(i)) + u"&user_id=eq." + upper(session.user.id);
        // The list index is the position, starting at 0. Requests run one by one without a
        // transaction: if the third of five is refused, the first two keep positions 0 and 1 and
        // the last three their old ones.
        const NativeRequestBody body = object(SortOrderPatch{i});
        co_await request<EmptyResponse>(path, "PATCH", body, session.accessToken, kReturnMinimal, kTimeout);
    }
}

// Takes the session as an argument so createDeferred reads the position and inserts with the same
// one. Items in the trash are ignored.
QCoro::Task<qint64> NativeSupabaseClient::nextDeferredSortOrder(NativeAuthSession session)
{
    const auto rows = co_await request<QList<DeferredSortOrder>>(
        u"/rest/v1/deferred_items?select=sort_order&user_id=eq." + upper(session.user.id)
            + u"&deleted_at=is.null&order=sort_order.desc&limit=1",
        "GET", std::nullopt, session.accessToken, kNoHeaders, kTimeout);
    // A highest position of 7 gives 8; a user with no live items starts at 0.
    co_return rows.isEmpty() ? 0 : rows.first().sortOrder + 1;
}

QCoro::Task<DeferredItem> NativeSupabaseClient::createDeferred(DeferredItemType type, QString title, std::optional<QUrl> url,
                                                               std::optional<QString> notes, TaskPriority priority,
                                                               std::optional<QDateTime> remindAt)
{
    const QString trimmedTitle = TextUtil::trimmed(title);
    if (type == DeferredItemType::task && trimmedTitle.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::taskTitleRequired);
    const auto session = requireSession();
    const qint64 sortOrder = co_await nextDeferredSortOrder(session);

    DeferredItemCreate row;
    row.userID = session.user.id;
    if (url)
        row.url = url->toString(QUrl::FullyEncoded);
    if (!trimmedTitle.isEmpty())
        row.title = trimmedTitle;
    else if (url)
        row.title = url->host().isEmpty() ? url->toString(QUrl::FullyEncoded) : url->host();
    row.itemType = type;
    row.status = DeferredStatus::pending;
    row.priority = priority;
    row.notes = trimmedNotes(notes);
    row.remindAt = remindAt;
    row.sortOrder = sortOrder;

    const NativeRequestBody body = oneRow(row);
    const auto stored = co_await request<QList<DeferredItem>>(QStringLiteral("/rest/v1/deferred_items"), "POST", body,
                                                              session.accessToken, kReturnRepresentation, kTimeout);
    // The caller gets the row as the backend stored it, not the one built above; an empty reply
    // throws.
    co_return firstRow(stored);
}
