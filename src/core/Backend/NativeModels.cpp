/*
 * Turns JSON rows into the app's value types and back, and works out the names and emoji shown for
 * them. The decoders differ in strictness: a library item needs only its id and fills gaps from
 * alternative keys, while deferred items, profiles and usage records require their core fields.
 * The displayTitle methods try the trimmed title first and then fall back to a name by kind or to
 * the address; a trash entry borrows the library item's rule through a temporary item. Fallback
 * names are looked up in the current language on each call, so they are not part of the stored
 * data.
 */
#include "NativeModels.h"

#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <algorithm>

namespace {

// A URL taken from a metadata entry: anything that does not parse counts as absent.
std::optional<QUrl> lenientURL(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> entry(const TextMap &map, QStringView key)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

} // namespace

// ---- NativeLibraryItem ----

const QUrl &NativeLibraryItem::placeholderURL()
{
    // The .invalid top-level domain is reserved and never resolves, so this address cannot collide
    // with a real page. Code that shows or opens an address has to compare with it first, as
    // displayTitle does.
    static const QUrl url(QStringLiteral("https://no-url.quorrel.invalid/"));
    return url;
}

// Only id is read as required. The order of the steps matters further down: metadata must be
// filled before source and imageURL, which fall back to its entries.
NativeLibraryItem NativeLibraryItem::fromJson(const JsonReader &r)
{
    NativeLibraryItem item;
    item.id = r.required<QUuid>(u"id");
    // Read leniently: a note keeps whatever source text it was given, and one row
    // whose address does not parse must not fail the whole library's load.
    item.url = r.lenient<QUrl>(u"source_url", QUrl());
    // The order is source_url, then url, then the placeholder. The field therefore never stays
    // empty after decoding, and since toJson writes it as source_url, a placeholder row reads back
    // as a placeholder row.
    if (item.url.isEmpty())
        item.url = r.lenient<QUrl>(u"url", QUrl());
    if (item.url.isEmpty())
        item.url = placeholderURL();
    item.kind = r.defaulted<QString>(u"kind", QStringLiteral("link"));
    item.title = r.optional<QString>(u"title");

    // Free-form metadata keeps only the entries that read as text (see
    // NativeJSONValue::stringValue), read in place: a later repeated key replaces
    // an earlier one, also when it has no text.
    if (const JsonValueRef metadata = r.value(u"metadata"); metadata.isObject()) {
        // Room for 16 entries without a heap allocation; larger metadata still fits, at the cost
        // of one.
        QVarLengthArray<TextMap::Written, 16> written;
        // Members arrive in the order they were written, repeated keys included. For {"a": 3, "b":
        // true, "c": [1]} the list gets the number's text for a, "true" for b and no text for c.
        metadata.forEachMemberAsWritten([&written](const QString &key, const JsonValueRef &value) {
            switch (value.type()) {
            case JsonValueRef::Type::String: written.append({key, value.toString()}); break;
            case JsonValueRef::Type::Number: written.append({key, JsonNumber::toText(value.toDouble())}); break;
            case JsonValueRef::Type::Bool:
                written.append({key, value.toBool() ? QStringLiteral("true") : QStringLiteral("false")});
                break;
            // Null, arrays and objects are recorded without text instead of being skipped. If they
            // were skipped, {"a": "x", "a": null} would keep "x", although the later member
            // replaces it.
            default: written.append({key, std::nullopt}); break;
            }
        });
        item.metadata = TextMap::fromWritten(written);
    }

    // The first of source, source_domain and the legacy_source metadata entry that is present
    // wins. toJson writes the result as source, so a row that has been through the cache no longer
    // depends on the fallbacks.
    item.source = r.optional<QString>(u"source");
    if (!item.source)
        item.source = r.optional<QString>(u"source_domain");
    if (!item.source)
        item.source = entry(item.metadata, u"legacy_source");

    // The row's own image_url comes first, then preview_url and image_url from the metadata.
    // Metadata text that is empty or does not parse counts as absent, so a bad preview_url still
    // lets the metadata's image_url be tried.
    item.imageURL = r.optional<QUrl>(u"image_url");
    if (!item.imageURL)
        item.imageURL = lenientURL(entry(item.metadata, u"preview_url"));
    if (!item.imageURL)
        item.imageURL = lenientURL(entry(item.metadata, u"image_url"));

    item.bodyText = r.optional<QString>(u"body_text");
    item.processingStatus = r.defaulted<QString>(u"processing_status", QStringLiteral("pending"));
    item.userTags = r.lenient<QStringList>(u"user_tags", {});
    // The clock is read only for a row without its date: value_or would read it for every row.
    if (auto createdAt = r.optional<QDateTime>(u"created_at"))
        item.createdAt = *std::move(createdAt);
    else
        item.createdAt = Clock::shared().now();
    item.deletedAt = r.optional<QDateTime>(u"deleted_at");
    item.updatedAt = r.optional<QDateTime>(u"updated_at");
    item.confidence = r.optional<double>(u"confidence");
    item.isBestMatch = r.defaulted<bool>(u"is_best_match", false);
    return item;
}

QJsonObject NativeLibraryItem::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .value(u"source_url", url)
        .value(u"kind", kind)
        .optional(u"title", title)
        .optional(u"source", source)
        .optional(u"image_url", imageURL)
        .optional(u"body_text", bodyText)
        .value(u"metadata", metadata)
        .value(u"processing_status", processingStatus)
        .value(u"user_tags", userTags)
        .value(u"created_at", createdAt)
        .optional(u"deleted_at", deletedAt)
        .optional(u"updated_at", updatedAt)
        .optional(u"confidence", confidence)
        .value(u"is_best_match", isBestMatch)
        .object();
}

namespace {

// What an item without a title is called, in the interface's language.
QString untitled(L key)
{
    // The language is read at the time of the call, so a fallback name follows a change of
    // language.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

} // namespace

// The order of the tests decides the name. A title of blanks counts as none. Stickers, images,
// documents and docs are named by kind even when they have an address; the other kinds use their
// address and get a name by kind only when there is none. The result can be empty only where a
// source text is, as with a doc without text, so callers must be ready for that.
QString NativeLibraryItem::displayTitle() const
{
    if (title) {
        const QString trimmed = TextUtil::trimmed(*title);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (kind == u"sticker")
        return untitled(L::untitledSticker);
    if (kind == u"image")
        return untitled(L::untitledImage);
    if (kind == u"document")
        return entry(metadata, u"file_name").value_or(untitled(L::untitledDocument));
    // A doc takes its name from its own text. Without any non-blank line this returns an empty
    // string, which NativeTrashEntry::displayTitle replaces with a name of its own.
    if (kind == u"doc")
        return firstDocLine(bodyText.value_or(QString()));
    // The placeholder address stands for none: it is nobody's name.
    if (url == placeholderURL() || url.isEmpty()) {
        if (kind == u"table")
            return untitled(L::untitledTable);
        if (kind == u"canvas")
            return untitled(L::untitledCanvas);
        if (kind == u"note")
            return untitled(L::untitledNote);
        return untitled(L::untitledPage);
    }
    if (!url.host().isEmpty())
        return url.host();
    // Reached by addresses that have no host, such as a mailto: one; these are shown whole.
    return url.toString(QUrl::FullyEncoded);
}

// Skips blank lines and trims the one it finds: "\n  \nPlan \nmore" gives "Plan". Text with no
// such line, empty text included, gives a null string.
QString NativeLibraryItem::firstDocLine(const QString &text)
{
    for (const auto line : QStringView(text).split(u'\n')) {
        const QString trimmed = TextUtil::trimmed(line.toString());
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

// ---- FavoriteFolder ----

QString FavoriteFolder::displayName() const
{
    // Only the default folder is translated, and only while its stored name equals the standard
    // name in one of the app's languages. A default folder the user has renamed matches none of
    // them and keeps its name.
    if (!isDefault)
        return name;
    for (const NativeAppLanguage &language : NativeAppLanguage::allCases())
        if (name == WorkspaceCopy::t(L::defaultFolderName, language))
            return WorkspaceCopy::t(L::defaultFolderName, NativeLocalization::currentLanguage());
    return name;
}

FavoriteFolder FavoriteFolder::fromJson(const JsonReader &r)
{
    FavoriteFolder f;
    f.id = r.required<QUuid>(u"id");
    f.name = r.required<QString>(u"name");
    // Normalized on the way in, so a decoded folder holds at most one character here, and blank
    // text becomes no emoji.
    f.emoji = normalizedFolderEmoji(r.optional<QString>(u"emoji"));
    f.parentID = r.optional<QUuid>(u"parent_id");
    f.hue = r.defaulted<double>(u"hue", 38.0);
    f.sortOrder = r.defaulted<qint64>(u"sort_order", 0);
    f.isDefault = r.defaulted<bool>(u"is_default", false);
    f.itemCount = r.defaulted<qint64>(u"item_count", 0);
    // The elements are optional themselves, so a list can hold a gap in place of an image without
    // losing the positions of the others.
    f.previewImageURLs = r.defaulted<QList<std::optional<QUrl>>>(u"preview_image_urls", {});
    return f;
}

QJsonObject FavoriteFolder::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .value(u"name", name)
        .optional(u"emoji", emoji)
        .optional(u"parent_id", parentID)
        .value(u"hue", hue)
        .value(u"sort_order", sortOrder)
        .value(u"is_default", isDefault)
        .value(u"item_count", itemCount)
        .value(u"preview_image_urls", previewImageURLs)
        .object();
}

// Equal folders must hash alike, so equality has to cover at least id and name. Folders that
// differ only in other fields, such as itemCount, land in the same bucket and are told apart by
// the comparison.
size_t qHash(const FavoriteFolder &folder, size_t seed)
{
    return qHashMulti(seed, folder.id, folder.name);
}

// Sorts a copy by the ids' text form, so the same ids in another order give the same list.
// Duplicates are kept. The text is built anew for each comparison, which suits short lists.
QList<QUuid> sortedFolderIDs(const QList<QUuid> &ids)
{
    QList<QUuid> out = ids;
    std::sort(out.begin(), out.end(), [](const QUuid &a, const QUuid &b) { return uuidText(a) < uuidText(b); });
    return out;
}

// ---- NativeFolderItem ----

QString NativeFolderItem::id() const
{
    // A link has no id of its own; the pair of folder and item identifies it, so the same item in
    // two folders gives two different ids.
    return uuidText(folderID) + u'-' + uuidText(favoriteID);
}

NativeFolderItem NativeFolderItem::fromJson(const JsonReader &r)
{
    NativeFolderItem f;
    f.folderID = r.required<QUuid>(u"folder_id");
    f.favoriteID = r.required<QUuid>(u"item_id");
    f.sortOrder = r.required<qint64>(u"sort_order");
    return f;
}

QJsonObject NativeFolderItem::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"folder_id", folderID)
        .value(u"item_id", favoriteID)
        .value(u"sort_order", sortOrder)
        .optional(u"created_at", createdAt)
        .object();
}

// ---- NativeTrashEntry ----

NativeTrashEntry NativeTrashEntry::of(const NativeLibraryItem &item, const QDateTime &deletedAt)
{
    // Body text and metadata are not carried over, so a trashed doc or document cannot be named by
    // its first line or file name. The date comes from the parameter, not from item.deletedAt, and
    // expiresAt stays unset.
    NativeTrashEntry entry;
    entry.id = item.id;
    entry.kind = NativeTrashKind::favorite;
    entry.url = item.url;
    entry.title = item.title;
    entry.source = item.source;
    entry.imageURL = item.imageURL;
    entry.deletedAt = deletedAt;
    // kind is favorite for library rows of any sort; this field keeps which sort it was, and
    // displayTitle relies on it.
    entry.libraryKind = item.kind;
    return entry;
}

NativeTrashEntry NativeTrashEntry::of(const DeferredItem &item, const QDateTime &deletedAt)
{
    NativeTrashEntry entry;
    entry.id = item.id;
    // Anything that is not a task becomes readLater. libraryKind stays unset, which keeps
    // displayTitle out of its library branch.
    entry.kind = item.itemType == DeferredItemType::task ? NativeTrashKind::task : NativeTrashKind::readLater;
    entry.url = item.url;
    entry.title = item.title;
    entry.source = item.source;
    entry.imageURL = item.imageURL;
    entry.deletedAt = deletedAt;
    entry.expiresAt = item.expiresAt;
    return entry;
}

QString NativeTrashEntry::displayTitle() const
{
    if (title) {
        const QString trimmed = TextUtil::trimmed(*title);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (kind == NativeTrashKind::task)
        return untitled(L::untitledTodo);
    // A library row keeps in the trash the name it had in the library: a sticker, an image or a
    // row without an address (the placeholder stands for none) is named by its kind.
    const bool noAddress = !url || *url == NativeLibraryItem::placeholderURL();
    // An untitled image is named by kind even with an address, while a link with an address skips
    // this block and is shown by its full URL at the end.
    if (libraryKind && (noAddress || *libraryKind == u"sticker" || *libraryKind == u"image" ||
                        *libraryKind == u"document")) {
        // A temporary item with just kind and address lets the library's own naming rule decide.
        // For a doc it has no body text, so the name comes back empty and the test below supplies
        // docUntitled.
        NativeLibraryItem item;
        item.kind = *libraryKind;
        item.url = url.value_or(NativeLibraryItem::placeholderURL());
        const QString name = item.displayTitle();
        if (!name.isEmpty())
            return name;
        if (*libraryKind == u"doc")
            return untitled(L::docUntitled);
    }
    // Has to stay ahead of the last line, which dereferences url: noAddress is also true when url
    // is unset.
    if (noAddress)
        return untitled(L::untitledPage);
    return url->toString(QUrl::FullyEncoded);
}

// ---- Folder emoji ----

std::optional<QString> normalizedFolderEmoji(const std::optional<QString> &text)
{
    // Trims the text and keeps its first grapheme, so an emoji joined from several code points
    // stays whole. Missing or blank text gives nullopt. Nothing here tests that the character is
    // an emoji: "Work" becomes "W".
    const QString trimmed = TextUtil::trimmed(text.value_or(QString()));
    if (trimmed.isEmpty())
        return std::nullopt;
    QString first = TextUtil::graphemeLeft(trimmed, 1);
    // Qt's segmenter can end a cluster between the two halves of a surrogate pair
    // (a regional indicator before a spacing mark); half a character must never be stored.
    if (!first.isEmpty() && first.back().isHighSurrogate() && first.size() < trimmed.size())
        first = trimmed.left(first.size() + 1);
    return first;
}

// Looks only at the first grapheme and answers false whenever it cannot be sure the emoji font is
// there: without text, without a GUI application or when the font is not installed.
bool canRenderFolderEmoji(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return false;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false; // no font machinery without a GUI application
    static const QString family = QStringLiteral("Noto Color Emoji");
    QFont font(family);
    font.setPointSizeF(17);
    // Qt substitutes another family when the requested one is missing, so a valid raw font proves
    // nothing until its family name is compared.
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName() != family)
        return false;
    // Like asking which font best draws the text: the emoji font must be the one
    // for its first character, joiners and presentation selectors aside.
    const QString first = TextUtil::graphemeLeft(*text, 1);
    // Whole code points are needed because emoji mostly lie outside the 16-bit range, where a
    // QChar is only half a surrogate pair.
    const QList<uint> codePoints = first.toUcs4();
    bool sawDrawable = false;
    for (const uint cp : codePoints) {
        // The zero-width joiner, variation selectors and tag characters shape a sequence but draw
        // nothing themselves, so a missing glyph for them must not count. For U+2764 U+FE0F only
        // U+2764 is looked up.
        const bool invisible = cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0020 && cp <= 0xE007F);
        if (invisible)
            continue;
        if (!raw.supportsCharacter(cp))
            return false;
        sawDrawable = true;
    }
    // Text made up solely of such invisible characters passes the loop without a failure, yet
    // shows nothing, so it gives false.
    return sawDrawable;
}

// ---- DeferredItem ----

DeferredItem DeferredItem::fromJson(const JsonReader &r)
{
    DeferredItem d;
    d.id = r.required<QUuid>(u"id");
    // Without an address this stays unset; no placeholder is used as in the library, so
    // displayTitle tests the optional itself.
    d.url = r.optional<QUrl>(u"url");
    d.title = r.optional<QString>(u"title");
    d.source = r.optional<QString>(u"source");
    d.faviconURL = r.optional<QUrl>(u"favicon_url");
    d.imageURL = r.optional<QUrl>(u"image_url");
    d.itemType = r.required<DeferredItemType>(u"item_type");
    d.status = r.required<DeferredStatus>(u"status");
    d.priority = r.required<TaskPriority>(u"priority");
    d.notes = r.optional<QString>(u"notes");
    d.remindAt = r.optional<QDateTime>(u"remind_at");
    d.sortOrder = r.required<qint64>(u"sort_order");
    d.createdAt = r.required<QDateTime>(u"created_at");
    d.updatedAt = r.required<QDateTime>(u"updated_at");
    d.completedAt = r.optional<QDateTime>(u"completed_at");
    d.expiresAt = r.optional<QDateTime>(u"expires_at");
    d.deletedAt = r.optional<QDateTime>(u"deleted_at");
    return d;
}

QJsonObject DeferredItem::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .optional(u"url", url)
        .optional(u"title", title)
        .optional(u"source", source)
        .optional(u"favicon_url", faviconURL)
        .optional(u"image_url", imageURL)
        .value(u"item_type", itemType)
        .value(u"status", status)
        .value(u"priority", priority)
        .optional(u"notes", notes)
        .optional(u"remind_at", remindAt)
        .value(u"sort_order", sortOrder)
        .value(u"created_at", createdAt)
        .value(u"updated_at", updatedAt)
        .optional(u"completed_at", completedAt)
        .optional(u"expires_at", expiresAt)
        .optional(u"deleted_at", deletedAt)
        .object();
}

// A task without a title never shows its address, even if it has one. Other items show the host,
// or the whole URL when it has no host. The test for an unset url must come before the last line,
// which dereferences it.
QString DeferredItem::displayTitle() const
{
    if (title) {
        const QString trimmed = TextUtil::trimmed(*title);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (itemType == DeferredItemType::task)
        return untitled(L::untitledTodo);
    if (url && !url->host().isEmpty())
        return url->host();
    if (!url)
        return untitled(L::untitledPage);
    return url->toString(QUrl::FullyEncoded);
}

// ---- Profile and usage ----

UserProfile UserProfile::fromJson(const JsonReader &r)
{
    UserProfile p;
    p.id = r.required<QUuid>(u"id");
    p.displayName = r.optional<QString>(u"display_name");
    p.provider = r.optional<QString>(u"provider");
    p.avatarURL = r.optional<QUrl>(u"avatar_url");
    // The settings are required, not defaulted, so an incomplete row is not mistaken for a user
    // who chose zero days or switched a feature off.
    p.readLaterExpirationDays = r.required<qint64>(u"read_later_expiration_days");
    p.readLaterReminderEnabled = r.required<bool>(u"read_later_reminder_enabled");
    p.readLaterReminderDays = r.required<qint64>(u"read_later_reminder_days");
    p.aiProcessingEnabled = r.required<bool>(u"ai_processing_enabled");
    return p;
}

QJsonObject UserProfile::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .optional(u"display_name", displayName)
        .optional(u"provider", provider)
        .optional(u"avatar_url", avatarURL)
        .value(u"read_later_expiration_days", readLaterExpirationDays)
        .value(u"read_later_reminder_enabled", readLaterReminderEnabled)
        .value(u"read_later_reminder_days", readLaterReminderDays)
        .value(u"ai_processing_enabled", aiProcessingEnabled)
        .object();
}

AgentCreditUsage AgentCreditUsage::fromJson(const JsonReader &r)
{
    AgentCreditUsage u;
    u.creditLimit = r.required<qint64>(u"credit_limit");
    u.creditsUsed = r.required<qint64>(u"credits_used");
    u.creditsReserved = r.required<qint64>(u"credits_reserved");
    // Taken as sent, not worked out from the limit and the used and reserved credits, so the four
    // values can be shown only as the backend reports them.
    u.creditsRemaining = r.required<qint64>(u"credits_remaining");
    u.chatCredits = r.required<qint64>(u"chat_credits");
    u.webSearchCredits = r.required<qint64>(u"web_search_credits");
    u.libraryProcessingCredits = r.required<qint64>(u"library_processing_credits");
    // The window figures are optional so that a missing window stays distinct from a limit or
    // balance of zero.
    u.windowCreditLimit = r.optional<qint64>(u"window_credit_limit");
    u.windowCreditsUsed = r.optional<qint64>(u"window_credits_used");
    u.windowCreditsRemaining = r.optional<qint64>(u"window_credits_remaining");
    // Kept as text, unlike the dates of the other records, so JsonDateStyle does not change how it
    // is written.
    u.windowResetAt = r.optional<QString>(u"window_reset_at");
    u.questionEstimateCredits = r.optional<qint64>(u"question_estimate_credits");
    return u;
}

QJsonObject AgentCreditUsage::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"credit_limit", creditLimit)
        .value(u"credits_used", creditsUsed)
        .value(u"credits_reserved", creditsReserved)
        .value(u"credits_remaining", creditsRemaining)
        .value(u"chat_credits", chatCredits)
        .value(u"web_search_credits", webSearchCredits)
        .value(u"library_processing_credits", libraryProcessingCredits)
        .optional(u"window_credit_limit", windowCreditLimit)
        .optional(u"window_credits_used", windowCreditsUsed)
        .optional(u"window_credits_remaining", windowCreditsRemaining)
        .optional(u"window_reset_at", windowResetAt)
        .optional(u"question_estimate_credits", questionEstimateCredits)
        .object();
}

AICreditUsage AICreditUsage::fromJson(const JsonReader &r)
{
    return {r.required<qint64>(u"credits_used")};
}

QJsonObject AICreditUsage::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"credits_used", creditsUsed).object();
}

StorageUsage StorageUsage::fromJson(const JsonReader &r)
{
    StorageUsage s;
    // An absent limit stays distinct from a limit of zero bytes, and storageUnlimited can be true,
    // false or not given. Readers of these two have to handle the unset case, while the byte
    // counts below are required.
    s.storageLimitBytes = r.optional<qint64>(u"storage_limit_bytes");
    s.storageUnlimited = r.optional<bool>(u"storage_unlimited");
    s.storageUsedBytes = r.required<qint64>(u"storage_used_bytes");
    s.imageBytes = r.required<qint64>(u"image_bytes");
    s.documentBytes = r.required<qint64>(u"document_bytes");
    return s;
}

QJsonObject StorageUsage::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .optional(u"storage_limit_bytes", storageLimitBytes)
        .optional(u"storage_unlimited", storageUnlimited)
        .value(u"storage_used_bytes", storageUsedBytes)
        .value(u"image_bytes", imageBytes)
        .value(u"document_bytes", documentBytes)
        .object();
}
