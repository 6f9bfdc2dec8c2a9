// Images and document files added to the library. The client checks, shrinks and
// stores the bytes and creates the item; the store tags and files it.

#include "NativeAppState.h"

#include <functional>

namespace {

// A function and not a constant, so that each failure reads the message in the language current at
// that moment.
QString kFolderRequiredText() { return WorkspaceCopy::t(L::errFolderRequired, NativeLocalization::currentLanguage()); }

} // namespace

QCoro::Task<bool> NativeAppState::addLibraryImage(QByteArray data, QString mimeType, QString title,
                                                  QSet<QUuid> folderIDs, std::optional<QString> imageNote,
                                                  QStringList userTags, NativeSupabaseClient::UploadProgress onProgress)
{
    // The lambda holds its own copies, because the call may be run a second time after a lost
    // session. The user tags are not among them: they go beside the call and are applied once the
    // item exists.
    LibraryRowCall call = [data, mimeType, title, folderIDs, imageNote, onProgress](NativeSupabaseClient &client) {
        return client.addLibraryImage(data, mimeType, title, folderIDs, imageNote, std::nullopt, onProgress);
    };
    co_return co_await addLibraryUpload(std::move(call), folderIDs, userTags);
}

QCoro::Task<bool> NativeAppState::addLibraryDocument(QByteArray data, QString mimeType, QString fileName, QString title,
                                                     QSet<QUuid> folderIDs, QStringList userTags,
                                                     NativeSupabaseClient::UploadProgress onProgress)
{
    LibraryRowCall call = [data, mimeType, fileName, title, folderIDs, onProgress](NativeSupabaseClient &client) {
        return client.addLibraryDocument(data, mimeType, fileName, title, folderIDs, onProgress);
    };
    co_return co_await addLibraryUpload(std::move(call), folderIDs, userTags);
}

QCoro::Task<bool> NativeAppState::addLibraryUpload(LibraryRowCall call, QSet<QUuid> folderIDs, QStringList userTags)
{
    // Checked before anything is sent: without a folder the caller gets false and a message, and
    // no bytes leave.
    if (folderIDs.isEmpty()) {
        setErrorMessage(kFolderRequiredText());
        co_return false;
    }
    // Read before the first co_await, so that both values describe the sign-in that started the
    // upload, even if another one has replaced it by the time the reply arrives.
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    // Only the upload is repeated after a lost session; the tags follow separately.
    const std::optional<NativeLibraryItem> created = (co_await sendItemCall(std::move(call))).item;
    if (!created)
        co_return false;
    QCoro::Task<std::optional<NativeLibraryItem>> finish =
        finishCreatedItem(*created, folderIDs, userTags, userID, epoch);
    // True needs both steps. False can therefore also follow an upload that did create its item,
    // when finishing it gave nothing back.
    co_return (co_await std::move(finish)).has_value();
}
