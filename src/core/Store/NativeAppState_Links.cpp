// Links and web pages saved into library folders, and what follows the creation
// of any saved item: its user tags, its place in the lists, its processing.

#include "NativeAppState.h"

#include "Support/TextUtil.h"

#include <functional>

namespace {

QString kFolderRequiredText() { return WorkspaceCopy::t(L::errFolderRequired, NativeLocalization::currentLanguage()); }
QString kFavoriteURLText() { return WorkspaceCopy::t(L::errFavoriteURL, NativeLocalization::currentLanguage()); }
QString kDeferredWithoutURLText() { return WorkspaceCopy::t(L::errTaskURLRequiredForFavorite, NativeLocalization::currentLanguage()); }

} // namespace

void NativeAppState::reportItemFailure(const std::exception_ptr &error, quint64 epoch)
{
    // A sign-in that has ended by now is not the one that asked.
    if (epoch != m_signInEpoch)
        return;
    reportFailure(error);
}

QCoro::Task<NativeAppState::ItemReply> NativeAppState::sendItemCall(LibraryRowCall call)
{
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    QPointer<NativeAppState> self(this);
    // A spent session was refreshed and the call sent once more inside this.
    const CallOutcome<NativeLibraryItem> sent = co_await attemptWithSessionRetry<NativeLibraryItem>(std::move(call));
    if (!self)
        co_return ItemReply{};
    if (sent.error) {
        reportItemFailure(sent.error, epoch);
        const OperationError error = OperationError::from(sent.error);
        // A cancelled call was not answered: nothing says that sending it again would be refused.
        const bool refused = !error.isRetryable() && !error.isCancellation();
        co_return ItemReply{std::nullopt, refused ? ItemWrite::refused : ItemWrite::failed};
    }
    // Saved for a sign-in that has ended: its lists are gone.
    if (!isSameSignIn(userID, epoch))
        co_return ItemReply{};
    co_return ItemReply{sent.value, ItemWrite::saved};
}

QCoro::Task<bool> NativeAppState::saveLibraryLink(QString title, QString urlString, QString note,
                                                  QSet<QUuid> folderIDs)
{
    if (folderIDs.isEmpty()) {
        setErrorMessage(kFolderRequiredText());
        co_return false;
    }
    const std::optional<QUrl> url = webURL(urlString);
    if (!url) {
        setErrorMessage(webURLErrorText());
        co_return false;
    }
    // Callers pass one folder; a link lives in one folder only.
    const QUuid folderID = *folderIDs.cbegin();
    LibraryRowCall call =
        [title, address = url->toString(QUrl::FullyEncoded), note, folderID](NativeSupabaseClient &client) {
            return client.addLibraryLink(title, address, note, folderID);
        };
    const std::optional<NativeLibraryItem> saved = (co_await sendItemCall(std::move(call))).item;
    if (!saved)
        co_return false;
    insertLibraryItem(*saved, folderID);
    enqueueLibraryProcessing(saved->id);
    setErrorMessage(std::nullopt);
    co_return true;
}

QCoro::Task<bool> NativeAppState::addFavorite(DeferredItem item, QSet<QUuid> folderIDs)
{
    if (!item.url) {
        setErrorMessage(kDeferredWithoutURLText());
        co_return false;
    }
    // The item's own address as stored, whatever its scheme; only typed text is checked.
    QCoro::Task<std::optional<NativeLibraryItem>> save =
        saveFavorite(item.url, item.title, item.source, item.imageURL, folderIDs, std::nullopt);
    const std::optional<NativeLibraryItem> saved = co_await std::move(save);
    co_return saved.has_value();
}

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::saveFavorite(QString urlString, QString title,
                                                                           QSet<QUuid> folderIDs)
{
    const std::optional<QUrl> url = webURL(urlString);
    if (!url) {
        setErrorMessage(webURLErrorText());
        co_return std::nullopt;
    }
    // An empty tag list: the saved entry keeps no tags it may have had before.
    QCoro::Task<std::optional<NativeLibraryItem>> save =
        saveFavorite(url, TextUtil::trimmed(title), std::nullopt, std::nullopt, folderIDs, QStringList());
    co_return co_await std::move(save);
}

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::saveFavorite(std::optional<QUrl> url,
                                                                           std::optional<QString> title,
                                                                           std::optional<QString> source,
                                                                           std::optional<QUrl> imageURL,
                                                                           QSet<QUuid> folderIDs,
                                                                           std::optional<QStringList> userTags)
{
    if (!url) {
        setErrorMessage(kFavoriteURLText());
        co_return std::nullopt;
    }
    if (folderIDs.isEmpty()) {
        setErrorMessage(kFolderRequiredText());
        co_return std::nullopt;
    }
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    LibraryRowCall call = [address = *url, title, source, imageURL, folderIDs](NativeSupabaseClient &client) {
        return client.addFavorite(address, title, source, imageURL, folderIDs);
    };
    const std::optional<NativeLibraryItem> saved = (co_await sendItemCall(std::move(call))).item;
    if (!saved)
        co_return std::nullopt;
    QCoro::Task<std::optional<NativeLibraryItem>> finish =
        finishCreatedItem(*saved, folderIDs, userTags, userID, epoch);
    co_return co_await std::move(finish);
}

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::finishCreatedItem(NativeLibraryItem item,
                                                                                QSet<QUuid> folderIDs,
                                                                                std::optional<QStringList> userTags,
                                                                                std::optional<QUuid> userID,
                                                                                quint64 epoch)
{
    // Created for a sign-in that has ended: its lists are gone.
    if (!isSameSignIn(userID, epoch))
        co_return std::nullopt;
    QPointer<NativeAppState> self(this);

    std::exception_ptr tagFailure;
    if (userTags) {
        std::function<QCoro::Task<void>(NativeSupabaseClient &)> call =
            [id = item.id, tags = *userTags](NativeSupabaseClient &client) {
                return client.setLibraryItemUserTags(id, tags);
            };
        // A session retry of its own: a lost session here repeats the tag call,
        // never the creation before it.
        const CallOutcome<void> tagged = co_await attemptWithSessionRetry<void>(std::move(call));
        tagFailure = tagged.error;
        if (!tagFailure)
            item.userTags = normalizedUserTags(*userTags);
        if (!self || !isSameSignIn(userID, epoch))
            co_return std::nullopt;
    }

    // The item exists on the backend whatever became of its tags: it goes into
    // the lists, and a failed tag call is a warning, not a failed save.
    mergeSavedLibraryItem(item, folderIDs);
    if (!tagFailure)
        setErrorMessage(std::nullopt);
    else if (!isCancellation(tagFailure))
        setErrorMessage(tagsNotSavedText());
    co_return item;
}
