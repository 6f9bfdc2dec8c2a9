// Read-later and to-do items: creating either kind and editing one, with the
// list, the offline snapshot and the reminders brought in line with each reply.

#include "NativeAppState.h"

#include "Backend/NativeSessionStore.h"
#include "Support/TextUtil.h"

#include <algorithm>

namespace {

// These texts are functions, not constants, so that each message is looked up in the language
// current when the error is shown.
QString kTaskTitleRequiredText() { return WorkspaceCopy::t(L::errTaskTitleRequired, NativeLocalization::currentLanguage()); }
QString kTaskURLInvalidText() { return WorkspaceCopy::t(L::errWebURL, NativeLocalization::currentLanguage()); }
QString kReadLaterURLRequiredText() { return WorkspaceCopy::t(L::errReadLaterURLNeeded, NativeLocalization::currentLanguage()); }
QString kItemGoneText() { return WorkspaceCopy::t(L::errItemGone, NativeLocalization::currentLanguage()); }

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
    // Everything is passed as a parameter and nothing captured, so the values live in the
    // coroutine frame once `task` is gone. A QCoro task starts at once: for an empty title the
    // error is already set when createTask returns.
    task(QPointer<NativeAppState>(this), title, urlString, notes, priority, remindAt);
}

// Started and left running like createTask, but here the link is required and the title may be
// empty.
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
        setErrorMessage(kTaskTitleRequiredText());
        co_return false;
    }
    // A blank link means a task without one, while text that webURL cannot turn into a URL stops
    // the creation. So "  " goes on with no url, and only a link that was really typed can be
    // refused.
    std::optional<QUrl> url;
    if (!TextUtil::trimmed(urlString).isEmpty()) {
        url = webURL(urlString);
        if (!url) {
            setErrorMessage(kTaskURLInvalidText());
            co_return false;
        }
    }
    co_return co_await createDeferredAsync(DeferredItemType::task, trimmedTitle, url, notes, priority, remindAt);
}

QCoro::Task<bool> NativeAppState::createReadLaterAsync(QString title, QString urlString, std::optional<QString> notes,
                                                       TaskPriority priority, std::optional<QDateTime> remindAt)
{
    // The title is passed on as typed, neither trimmed nor checked, because the link is what makes
    // this kind of item valid.
    const std::optional<QUrl> url = webURL(urlString);
    if (!url) {
        setErrorMessage(kReadLaterURLRequiredText());
        co_return false;
    }
    co_return co_await createDeferredAsync(DeferredItemType::readLater, title, url, notes, priority, remindAt);
}

// The common end of both creations. The list changes only with the row the backend returned, so a
// failed request leaves nothing to undo.
QCoro::Task<bool> NativeAppState::createDeferredAsync(DeferredItemType type, QString title, std::optional<QUrl> url,
                                                      std::optional<QString> notes, TaskPriority priority,
                                                      std::optional<QDateTime> remindAt)
{
    DeferredCall call = [type, title, url, notes, priority, remindAt](NativeSupabaseClient &client) {
        return client.createDeferred(type, title, url, notes, priority, remindAt);
    };
    const std::optional<DeferredItem> stored = co_await sendDeferredCall(std::move(call));
    // A value means that the store was alive and the sign-in unchanged when the reply came, so the
    // members are used below without another check. Without one, any error to show has been
    // reported already.
    if (!stored)
        co_return false;

    QList<DeferredItem> items = m_items;
    // The new row goes first: with A and B listed, storing C gives C, A, B.
    items.prepend(*stored);
    setItems(items);
    // Takes no list of its own, so it has to follow setItems for the snapshot to hold the new row.
    persistDeferredCache();
    setErrorMessage(std::nullopt);
    // Comes last because the store may go away during this wait; nothing after it touches a
    // member.
    co_await syncLocalNotifications();
    co_return true;
}

// Sends one create or update and gives back the backend's row. The nullopt result covers both a
// reply that came too late, which stays silent, and a failure, which is reported here; callers
// just stop.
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

// Checks the input by kind, sends the edit and then swaps the listed row for the one that comes
// back. Until the reply the list shows the old values.
QCoro::Task<bool> NativeAppState::updateDeferredAsync(DeferredItem item, QString title, QString urlString,
                                                      std::optional<QString> notes, TaskPriority priority,
                                                      std::optional<QDateTime> remindAt,
                                                      std::optional<DeferredStatus> status)
{
    const bool isTask = item.itemType == DeferredItemType::task;
    if (isTask && TextUtil::trimmed(title).isEmpty()) {
        setErrorMessage(kTaskTitleRequiredText());
        co_return false;
    }
    // Keeps "no link" apart from "unusable link", which both leave url empty. With a blank link a
    // task passes and is sent without a url, while a read-later item is refused; with unusable
    // text both are refused, each with its own message.
    const bool linkGiven = !TextUtil::trimmed(urlString).isEmpty();
    const std::optional<QUrl> url = linkGiven ? webURL(urlString) : std::nullopt;
    if (!isTask && !url) {
        setErrorMessage(kReadLaterURLRequiredText());
        co_return false;
    }
    if (isTask && linkGiven && !url) {
        setErrorMessage(kTaskURLInvalidText());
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
    // The search runs on a copy: the non-const begin() detaches it from m_items, so the store's
    // own list changes only through setItems.
    const auto entry = std::find_if(items.begin(), items.end(), [&](const DeferredItem &i) { return i.id == id; });
    if (entry == items.end()) {
        // The backend has accepted the edit at this point, yet the row is not put back into the
        // list and the caller gets false.
        setErrorMessage(kItemGoneText());
        co_return false;
    }
    *entry = *stored;
    setItems(items);
    persistDeferredCache();
    setErrorMessage(std::nullopt);
    co_await syncLocalNotifications();
    co_return true;
}
