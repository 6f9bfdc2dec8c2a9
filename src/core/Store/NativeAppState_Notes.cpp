// Notes (library items of kind "sticker") created into one folder. Their text
// is checked when it is edited, not here: a new note may well be empty.

#include "NativeAppState.h"

#include <functional>

QCoro::Task<std::optional<NativeLibraryItem>> NativeAppState::createLibrarySticker(QUuid folderID,
                                                                                   std::optional<QString> title,
                                                                                   std::optional<QString> bodyText,
                                                                                   std::optional<QString> sourceURL)
{
    LibraryStickerCreate body;
    body.folderIDs = {folderID};
    body.title = title;
    body.bodyText = bodyText;
    // Sent as given: the browser hands in the page's own address.
    body.sourceURL = sourceURL;

    LibraryRowCall call = [body](NativeSupabaseClient &client) { return client.createLibrarySticker(body); };
    const std::optional<NativeLibraryItem> created = (co_await sendItemCall(std::move(call))).item;
    if (!created)
        co_return std::nullopt;
    insertLibraryItem(*created, folderID);
    setErrorMessage(std::nullopt);
    co_return created;
}
