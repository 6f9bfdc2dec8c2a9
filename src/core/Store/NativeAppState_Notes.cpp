// Notes (library items of kind "sticker") created into one folder. Their text
// is checked when it is edited, not here: a new note may well be empty.

#include "NativeAppState.h"

#include "Backend/NativeSupabaseRecords.h"

#include <functional>

namespace {

QCoro::Task<NativeLibraryItem> sendSticker(NativeSupabaseClient &client, LibraryStickerCreate body)
{
    const std::optional<NativeAuthSession> session = client.sessionStore().read();
    if (!session)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    const NativeRequestBody payload(body.toJson(JsonDateStyle::Iso8601));
    const NativeHeaders headers{{QStringLiteral("Prefer"), QStringLiteral("return=representation")}};
    const QList<NativeLibraryItem> rows = co_await client.request<QList<NativeLibraryItem>>(
        QStringLiteral("/rest/v1/rpc/save_library_item_to_folders"), "POST", payload, session->accessToken, headers, 15);
    if (rows.isEmpty())
        throw NativeSupabaseError(NativeSupabaseError::Kind::invalidResponse);
    co_return rows.first();
}

} // namespace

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

    LibraryRowCall call = [body](NativeSupabaseClient &client) { return sendSticker(client, body); };
    const std::optional<NativeLibraryItem> created = co_await sendItemCall(std::move(call));
    if (!created)
        co_return std::nullopt;
    insertLibraryItem(*created, folderID);
    setErrorMessage(std::nullopt);
    co_return created;
}
