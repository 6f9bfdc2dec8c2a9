// Changes to an existing library item: title, text, address, user tags, image
// note and metadata. Nothing changes locally before the backend has answered.

#include "NativeAppState.h"

#include "Support/TextUtil.h"

#include <algorithm>
#include <functional>

namespace {

QString kNoteTextLimitText() { return WorkspaceCopy::t(L::errNoteTextLimit, NativeLocalization::currentLanguage()); }
constexpr qsizetype kTitleLimit = NativeAppState::libraryTitleLimit;
constexpr qsizetype kNoteTextLimit = NativeAppState::stickerTextLimit;

// The row and then its tags, as one unit: a retry after a lost session sends both
// again, which changes nothing that the first run did not.
QCoro::Task<NativeLibraryItem> sendEdit(NativeSupabaseClient &client, NativeLibraryItem item, QString title,
                                        std::optional<QString> bodyText, std::optional<QUrl> sourceURL,
                                        std::optional<QMap<QString, QString>> metadata,
                                        std::optional<QStringList> userTags)
{
    NativeLibraryItem updated = co_await client.updateLibraryItem(item, title, bodyText, sourceURL, metadata);
    if (userTags)
        co_await client.setLibraryItemUserTags(item.id, *userTags);
    co_return updated;
}

// A row as the REST interface returns it carries neither the item's tags nor the
// signed addresses of its stored files; the replaced copy keeps them, so an edit
// does not blank an image or strip the tags until the next load.
void keepUnreturnedFields(NativeLibraryItem &updated, const NativeLibraryItem &previous, bool tagsGiven)
{
    if (!tagsGiven)
        updated.userTags = previous.userTags;
    if (!updated.fullImageURL)
        updated.fullImageURL = previous.fullImageURL;
    if (!updated.assetURL)
        updated.assetURL = previous.assetURL;
    // An image's picture is always the signed one; other kinds keep their row's own preview.
    if (previous.imageURL && (updated.kind == u"image" || !updated.imageURL))
        updated.imageURL = previous.imageURL;
}

// Puts the edited row in place of its listed copy: the row it replaced, none when the
// list does not hold it.
std::optional<qsizetype> replaceListedItem(QList<NativeLibraryItem> &items, NativeLibraryItem &updated, bool tagsGiven)
{
    const auto found = std::find_if(items.cbegin(), items.cend(),
                                    [&](const NativeLibraryItem &i) { return i.id == updated.id; });
    if (found == items.cend())
        return std::nullopt;
    const qsizetype at = found - items.cbegin();
    keepUnreturnedFields(updated, items.at(at), tagsGiven);
    items[at] = updated;
    return at;
}

} // namespace

QMap<QString, QString> NativeAppState::updatedImageMetadata(const NativeLibraryItem &item,
                                                            const std::optional<QString> &imageNote)
{
    QMap<QString, QString> metadata = item.metadata.toMap();
    const QString note = TextUtil::trimmed(imageNote.value_or(QString()));
    if (note.isEmpty())
        metadata.remove(QStringLiteral("user_note"));
    else
        metadata.insert(QStringLiteral("user_note"), note);
    return metadata;
}

QCoro::Task<bool> NativeAppState::updateLibraryItem(NativeLibraryItem item, QString title,
                                                    std::optional<QString> bodyText,
                                                    std::optional<QString> sourceURLString,
                                                    std::optional<QStringList> userTags,
                                                    std::optional<QString> imageNote)
{
    QCoro::Task<ItemWrite> write = writeLibraryItem(std::move(item), std::move(title), std::move(bodyText),
                                                    std::move(sourceURLString), std::move(userTags),
                                                    std::move(imageNote));
    co_return co_await std::move(write) == ItemWrite::saved;
}

QCoro::Task<NativeAppState::ItemWrite> NativeAppState::writeLibraryItem(NativeLibraryItem item, QString title,
                                                                        std::optional<QString> bodyText,
                                                                        std::optional<QString> sourceURLString,
                                                                        std::optional<QStringList> userTags,
                                                                        std::optional<QString> imageNote)
{
    const QString trimmedTitle = TextUtil::trimmed(title);
    const std::optional<QString> trimmedBody =
        bodyText ? std::optional<QString>(TextUtil::trimmed(*bodyText)) : std::nullopt;

    std::optional<QUrl> sourceURL;
    if (item.kind == u"link") {
        sourceURL = sourceURLString ? webURL(*sourceURLString) : std::nullopt;
        if (!sourceURL) {
            setErrorMessage(webURLErrorText());
            co_return ItemWrite::refused;
        }
    }
    if (item.kind == u"sticker"
        && (!trimmedBody || trimmedBody->isEmpty() || TextUtil::graphemeCount(*trimmedBody) > kNoteTextLimit)) {
        setErrorMessage(kNoteTextLimitText());
        co_return ItemWrite::refused;
    }
    const QString sentTitle = TextUtil::graphemeLeft(trimmedTitle, kTitleLimit);
    // An image note given (even an empty one) rewrites the image's metadata; otherwise it is left alone.
    const std::optional<QMap<QString, QString>> metadata =
        item.kind == u"image" && imageNote ? std::optional(updatedImageMetadata(item, imageNote)) : std::nullopt;

    LibraryRowCall call = [item, sentTitle, trimmedBody, sourceURL, metadata, userTags](NativeSupabaseClient &client) {
        return sendEdit(client, item, sentTitle, trimmedBody, sourceURL, metadata, userTags);
    };
    ItemReply reply = co_await sendItemCall(std::move(call));
    if (!reply.item)
        co_return reply.outcome;

    NativeLibraryItem &updated = *reply.item;
    if (userTags)
        updated.userTags = normalizedUserTags(*userTags);
    const ListVersions before = m_listVersions;
    QList<NativeLibraryItem> items = m_libraryItems;
    // An item the lists do not hold is not added by an edit.
    if (const std::optional<qsizetype> at = replaceListedItem(items, updated, userTags.has_value())) {
        const NativeLibraryItem replaced = m_libraryItems.at(*at);
        setLibraryItems(items, ListChangeSpan{*at, *at + 1, *at + 1});
        redecorateFoldersFor(updated, replaced, before);
    }
    persistLibraryCache();
    enqueueLibraryProcessing(updated.id);
    setErrorMessage(std::nullopt);
    co_return ItemWrite::saved;
}

QCoro::Task<bool> NativeAppState::updateLibraryMetadata(NativeLibraryItem item,
                                                        QMap<QString, std::optional<QString>> patch)
{
    // Merged into the metadata of the item as the caller holds it, not the store's copy.
    QMap<QString, QString> metadata = item.metadata.toMap();
    for (auto it = patch.cbegin(); it != patch.cend(); ++it) {
        if (it.value())
            metadata.insert(it.key(), *it.value());
        else
            metadata.remove(it.key());
    }

    LibraryRowCall call = [item, metadata](NativeSupabaseClient &client) {
        return client.updateLibraryItemMetadata(item, metadata);
    };
    std::optional<NativeLibraryItem> reply = (co_await sendItemCall(std::move(call))).item;
    if (!reply)
        co_return false;

    NativeLibraryItem &updated = *reply;
    QList<NativeLibraryItem> items = m_libraryItems;
    if (replaceListedItem(items, updated, false))
        setLibraryItems(items);
    setErrorMessage(std::nullopt);
    co_return true;
}
