// Read-later and to-do items: creating either kind and editing one, with the
// list, the offline snapshot and the reminders brought in line with each reply.

#include "NativeAppState.h"

#include "Backend/NativeSessionStore.h"
#include "Support/TextUtil.h"

#include <algorithm>

namespace {

const QString kTaskTitleRequiredText = QStringLiteral("请输入 Todo 名称");
const QString kTaskURLInvalidText = QStringLiteral("网址需以 http:// 或 https:// 开头");
const QString kReadLaterURLRequiredText = QStringLiteral("稍后必须填写以 http:// 或 https:// 开头的网址");
const QString kItemGoneText = QStringLiteral("内容已不存在，请刷新后重试");

const NativeHeaders kReturnRepresentation{{QStringLiteral("Prefer"), QStringLiteral("return=representation")}};
constexpr double kWriteTimeout = 15;

std::optional<QString> trimmedNotes(const std::optional<QString> &notes)
{
    if (!notes)
        return std::nullopt;
    const QString text = TextUtil::trimmed(*notes);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// One whole unit of the session retry: a repeat after a refresh reads the new
// session and the sort order afresh.
QCoro::Task<DeferredItem> insertDeferredRow(NativeSupabaseClient &client, DeferredItemType type, QString title,
                                            std::optional<QUrl> url, std::optional<QString> notes,
                                            TaskPriority priority, std::optional<QDateTime> remindAt)
{
    const QString trimmedTitle = TextUtil::trimmed(title);
    if (type == DeferredItemType::task && trimmedTitle.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::taskTitleRequired);
    const auto session = client.sessionStore().read();
    if (!session)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    const qint64 sortOrder = co_await client.nextDeferredSortOrder(*session);

    DeferredItemCreate row;
    row.userID = session->user.id;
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

    // The insert form of the table is an array of rows; dates in the backend's form.
    const QList<QJsonObject> rows{row.toJson(JsonDateStyle::Iso8601)};
    const NativeRequestBody body(rows);
    const auto stored = co_await client.request<QList<DeferredItem>>(
        QStringLiteral("/rest/v1/deferred_items"), "POST", body, session->accessToken, kReturnRepresentation,
        kWriteTimeout);
    if (stored.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    co_return stored.first();
}

} // namespace

void NativeAppState::createTask(QString title, QString urlString, std::optional<QString> notes, TaskPriority priority,
                                std::optional<QDateTime> remindAt)
{
    // Not kept: nobody can cancel it, and its outcome shows only in errorMessage.
    auto task = [](QPointer<NativeAppState> self, QString title, QString urlString, std::optional<QString> notes,
                   TaskPriority priority, std::optional<QDateTime> remindAt) -> QCoro::Task<void> {
        if (self)
            co_await self->createTaskAsync(title, urlString, notes, priority, remindAt);
    };
    task(QPointer<NativeAppState>(this), title, urlString, notes, priority, remindAt);
}

void NativeAppState::createReadLater(QString title, QString urlString, std::optional<QString> notes,
                                     TaskPriority priority, std::optional<QDateTime> remindAt)
{
    auto task = [](QPointer<NativeAppState> self, QString title, QString urlString, std::optional<QString> notes,
                   TaskPriority priority, std::optional<QDateTime> remindAt) -> QCoro::Task<void> {
        if (self)
            co_await self->createReadLaterAsync(title, urlString, notes, priority, remindAt);
    };
    task(QPointer<NativeAppState>(this), title, urlString, notes, priority, remindAt);
}

QCoro::Task<bool> NativeAppState::createTaskAsync(QString title, QString urlString, std::optional<QString> notes,
                                                  TaskPriority priority, std::optional<QDateTime> remindAt)
{
    const QString trimmedTitle = TextUtil::trimmed(title);
    if (trimmedTitle.isEmpty()) {
        setErrorMessage(kTaskTitleRequiredText);
        co_return false;
    }
    std::optional<QUrl> url;
    if (!TextUtil::trimmed(urlString).isEmpty()) {
        url = webURL(urlString);
        if (!url) {
            setErrorMessage(kTaskURLInvalidText);
            co_return false;
        }
    }
    co_return co_await createDeferredAsync(DeferredItemType::task, trimmedTitle, url, notes, priority, remindAt);
}

QCoro::Task<bool> NativeAppState::createReadLaterAsync(QString title, QString urlString, std::optional<QString> notes,
                                                       TaskPriority priority, std::optional<QDateTime> remindAt)
{
    const std::optional<QUrl> url = webURL(urlString);
    if (!url) {
        setErrorMessage(kReadLaterURLRequiredText);
        co_return false;
    }
    co_return co_await createDeferredAsync(DeferredItemType::readLater, title, url, notes, priority, remindAt);
}

QCoro::Task<bool> NativeAppState::createDeferredAsync(DeferredItemType type, QString title, std::optional<QUrl> url,
                                                      std::optional<QString> notes, TaskPriority priority,
                                                      std::optional<QDateTime> remindAt)
{
    DeferredCall call = [type, title, url, notes, priority, remindAt](NativeSupabaseClient &client) {
        return insertDeferredRow(client, type, title, url, notes, priority, remindAt);
    };
    const std::optional<DeferredItem> stored = co_await sendDeferredCall(std::move(call));
    if (!stored)
        co_return false;

    QList<DeferredItem> items = m_items;
    items.prepend(*stored);
    setItems(items);
    persistDeferredCache();
    setErrorMessage(std::nullopt);
    co_await syncLocalNotifications();
    co_return true;
}

QCoro::Task<std::optional<DeferredItem>> NativeAppState::sendDeferredCall(DeferredCall call)
{
    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    const CallOutcome<DeferredItem> stored = co_await attemptWithSessionRetry<DeferredItem>(std::move(call));
    // A store that went away, or a sign-in that ended (another user's list now,
    // or none), has no place for this row or its error.
    if (!self || !isSameSignIn(userID, epoch))
        co_return std::nullopt;
    if (stored.error) {
        reportFailure(stored.error);
        co_return std::nullopt;
    }
    co_return stored.value;
}

QCoro::Task<bool> NativeAppState::updateDeferredAsync(DeferredItem item, QString title, QString urlString,
                                                      std::optional<QString> notes, TaskPriority priority,
                                                      std::optional<QDateTime> remindAt,
                                                      std::optional<DeferredStatus> status)
{
    const bool isTask = item.itemType == DeferredItemType::task;
    if (isTask && TextUtil::trimmed(title).isEmpty()) {
        setErrorMessage(kTaskTitleRequiredText);
        co_return false;
    }
    const bool linkGiven = !TextUtil::trimmed(urlString).isEmpty();
    const std::optional<QUrl> url = linkGiven ? webURL(urlString) : std::nullopt;
    if (!isTask && !url) {
        setErrorMessage(kReadLaterURLRequiredText);
        co_return false;
    }
    if (isTask && linkGiven && !url) {
        setErrorMessage(kTaskURLInvalidText);
        co_return false;
    }

    // The client compares the new values with `item` as the caller showed it:
    // what the user emptied goes out as null, what was never set is left out.
    DeferredCall call = [item, title, url, notes, priority, remindAt, status](NativeSupabaseClient &client) {
        return client.updateDeferred(item, title, url, notes, priority, remindAt, status);
    };
    const std::optional<DeferredItem> stored = co_await sendDeferredCall(std::move(call));
    if (!stored)
        co_return false;

    // Found by id only now: a deletion made while the request ran is noticed.
    QList<DeferredItem> items = m_items;
    const QUuid id = stored->id;
    const auto entry = std::find_if(items.begin(), items.end(), [&](const DeferredItem &i) { return i.id == id; });
    if (entry == items.end()) {
        setErrorMessage(kItemGoneText);
        co_return false;
    }
    *entry = *stored;
    setItems(items);
    persistDeferredCache();
    setErrorMessage(std::nullopt);
    co_await syncLocalNotifications();
    co_return true;
}
