/*
 * Converts the backend client's request bodies to JSON, and its reply rows in both directions. A
 * caller fills a struct and calls `toJson`, which chains one writer call per key and ends with
 * `object()`; `fromJson` takes a reader and fills the struct by key. The date style is handed
 * through from the caller, so one choice covers the whole body. The policy picked for a key
 * decides whether an unset field keeps, clears or replaces what is stored, so changing it changes
 * the request's meaning. No state is shared between the records.
 */
#include "NativeSupabaseRecords.h"

#include "Support/TextUtil.h"

// ---- Folders ----

QJsonObject FavoriteFolderCreate::toJson(JsonDateStyle style) const
{
    // A folder without a parent or emoji is sent without those keys, unlike the patch below, which
    // writes them as null.
    return JsonWriter(style)
        .value(u"user_id", userID)
        .value(u"name", name)
        .optional(u"parent_id", parentID)
        .value(u"color_key", colorKey)
        .value(u"hue", hue)
        .value(u"sort_order", sortOrder)
        .value(u"is_default", isDefault)
        .optional(u"emoji", emoji)
        .object();
}

QJsonObject FavoriteFolderPatch::toJson(JsonDateStyle style) const
{
    // The caller must fill in the whole state, even for a plain rename: leaving `parentID` unset
    // sends null and so takes the folder out of its parent.
    return JsonWriter(style)
        .value(u"name", name)
        .value(u"hue", hue)
        .nullable(u"parent_id", parentID)
        .nullable(u"emoji", emoji)
        .object();
}

QJsonObject FavoriteFolderPatchWithoutParent::toJson(JsonDateStyle style) const
{
    // The parent key is missing altogether. Even a null would name a column that such a backend
    // may not have.
    return JsonWriter(style).value(u"name", name).value(u"hue", hue).nullable(u"emoji", emoji).object();
}

QJsonObject SortOrderPatch::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"sort_order", sortOrder).object();
}

DeferredSortOrder DeferredSortOrder::fromJson(const JsonReader &r)
{
    // The key is required, so a row without it is an error and does not pass for position 0.
    return {r.required<qint64>(u"sort_order")};
}

QJsonObject DeferredSortOrder::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"sort_order", sortOrder).object();
}

QJsonObject DeleteFavoriteFolderRPC::toJson(JsonDateStyle style) const
{
    // Supabase matches the arguments of a database function by name, so the "p_" keys here and
    // below must equal the parameter names exactly.
    return JsonWriter(style).value(u"p_folder_id", folderID).object();
}

QJsonObject MovePayload::toJson(JsonDateStyle style) const
{
    // One folder for the whole list: items bound for different folders need separate bodies.
    return JsonWriter(style).value(u"p_item_ids", itemIDs).value(u"p_folder_id", folderID).object();
}

QJsonObject FolderLinkCreate::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"folder_id", folderID).value(u"item_id", itemID).value(u"sort_order", sortOrder).object();
}

// ---- Read-later and to-do ----

QJsonObject DeferredItemCreate::toJson(JsonDateStyle style) const
{
    // Type, status, priority and position are written even when the caller leaves them alone: a
    // read-later item, pending, of normal priority, at position 0.
    return JsonWriter(style)
        .value(u"user_id", userID)
        .optional(u"url", url)
        .optional(u"title", title)
        .value(u"item_type", itemType)
        .value(u"status", status)
        .value(u"priority", priority)
        .optional(u"notes", notes)
        .optional(u"remind_at", remindAt)
        .value(u"sort_order", sortOrder)
        .object();
}

QJsonObject DeferredItemPatch::toJson(JsonDateStyle style) const
{
    // This body can set a time but not clear one, since an unset time is simply left out. Emptying
    // `completed_at` takes the content patch below. With nothing set the body is an empty object.
    return JsonWriter(style)
        .optional(u"status", status)
        .optional(u"completed_at", completedAt)
        .optional(u"deleted_at", deletedAt)
        .object();
}

QJsonObject DeferredItemContentPatch::toJson(JsonDateStyle style) const
{
    // Title, source, status and the image addresses can be replaced here but not set to null.
    // Priority has no "unchanged" state: it is written each time, so the caller must copy in the
    // current one or normal priority overwrites it.
    return JsonWriter(style)
        .patch(u"url", url)
        .optional(u"title", title)
        .patch(u"notes", notes)
        .optional(u"source", source)
        .value(u"priority", priority)
        .optional(u"status", status)
        .optional(u"favicon_url", faviconURL)
        .optional(u"image_url", imageURL)
        .patch(u"remind_at", remindAt)
        .patch(u"completed_at", completedAt)
        .object();
}

QJsonObject RPCDeferredID::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"p_deferred_item_id", deferredItemID).object();
}

// ---- Library items ----

QJsonObject LibraryItemUpdate::toJson(JsonDateStyle style) const
{
    // Unset fields are left out, so a change of title alone sends only "title". Metadata travels
    // as one value: the body cannot mark single entries as kept or removed, so the caller should
    // supply the full map.
    return JsonWriter(style)
        .optional(u"title", title)
        .optional(u"body_text", bodyText)
        .optional(u"source_url", sourceURL)
        .optional(u"canonical_url", canonicalURL)
        .optional(u"source_domain", sourceDomain)
        .optional(u"metadata", metadata)
        .object();
}

QJsonObject RPCFavoriteID::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"p_item_id", itemID).object();
}

QJsonObject LibraryLinkCreate::toJson(JsonDateStyle style) const
{
    // The address, metadata and folder list are written even when empty; only title and text may
    // be missing.
    return JsonWriter(style)
        .value(u"p_kind", kind)
        .optional(u"p_title", title)
        .optional(u"p_body_text", bodyText)
        .value(u"p_source_url", sourceURL)
        .value(u"p_metadata", metadata)
        .value(u"p_folder_ids", folderIDs)
        .object();
}

QJsonObject LibraryDocCreate::toJson(JsonDateStyle style) const
{
    // The user id is plain text here, so its spelling, letter case included, is whatever the
    // caller supplied.
    return JsonWriter(style)
        .value(u"user_id", userID)
        .value(u"kind", kind)
        .value(u"processing_status", processingStatus)
        .value(u"body_text", bodyText)
        .object();
}

QJsonObject LibraryDocRename::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"title", title).object();
}

QJsonObject NativeLibraryUserTagCreate::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"item_id", itemID).value(u"tag", tag).object();
}

NativeLibraryUserTag NativeLibraryUserTag::fromJson(const JsonReader &r)
{
    NativeLibraryUserTag t;
    // Both keys are required: a tag without its item, or the reverse, is an error.
    t.itemID = r.required<QUuid>(u"item_id");
    t.tag = r.required<QString>(u"tag");
    return t;
}

QJsonObject NativeLibraryUserTag::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"item_id", itemID).value(u"tag", tag).object();
}

LibraryAIJob LibraryAIJob::fromJson(const JsonReader &r)
{
    // Only the item id is taken from the row; other columns in the reply are not kept.
    return {r.required<QUuid>(u"item_id")};
}

QJsonObject LibraryAIJob::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"item_id", itemID).object();
}

QJsonObject ProcessLibraryItemRequest::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"item_id", itemID).object();
}

FavoriteWithFoldersCreate FavoriteWithFoldersCreate::webPage(const QUrl &pageURL, const std::optional<QString> &title,
                                                             const std::optional<QString> &source,
                                                             const std::optional<QUrl> &previewURL,
                                                             const QList<QUuid> &folderIDs)
{
    FavoriteWithFoldersCreate body;
    // Full encoding gives percent escapes, so a space in the path goes out as %20. `kind` keeps
    // its default "link", and `bodyText` stays unset and is left out.
    body.sourceURL = pageURL.toString(QUrl::FullyEncoded);
    body.title = title;
    // The map holds plain strings and has no way to say "absent", hence the empty text for an
    // unknown source or preview.
    body.metadata.insert(QStringLiteral("legacy_source"), source.value_or(QString()));
    body.metadata.insert(QStringLiteral("preview_url"), previewURL ? previewURL->toString(QUrl::FullyEncoded) : QString());
    // Sorting makes the body independent of the order in which the folders were picked.
    body.folderIDs = sortedFolderIDs(folderIDs);
    return body;
}

QJsonObject FavoriteWithFoldersCreate::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"p_kind", kind)
        .value(u"p_source_url", sourceURL)
        .optional(u"p_title", title)
        .optional(u"p_body_text", bodyText)
        .value(u"p_metadata", metadata)
        .value(u"p_folder_ids", folderIDs)
        .object();
}

QJsonObject LibraryStickerCreate::toJson(JsonDateStyle style) const
{
    // Unlike the saved page above, a sticker may lack a source address, and it sends no metadata.
    return JsonWriter(style)
        .value(u"p_kind", kind)
        .value(u"p_folder_ids", folderIDs)
        .optional(u"p_title", title)
        .optional(u"p_body_text", bodyText)
        .optional(u"p_source_url", sourceURL)
        .object();
}

QJsonObject LibrarySearchFunctionRequest::toJson(JsonDateStyle style) const
{
    // An unset folder or kind is left out, so the request carries no such filter. The next body
    // asks the same with "p_" keys; a new search field belongs in both.
    return JsonWriter(style)
        .value(u"query", query)
        .optional(u"folder_id", folderID)
        .optional(u"kind", kind)
        .value(u"limit", limit)
        .value(u"offset", offset)
        .object();
}

QJsonObject LibrarySearchRPCRequest::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"p_query", query)
        .optional(u"p_folder_id", folderID)
        .optional(u"p_kind", kind)
        .value(u"p_limit", limit)
        .value(u"p_offset", offset)
        .object();
}

LibrarySearchFunctionResponse LibrarySearchFunctionResponse::fromJson(const JsonReader &r)
{
    // A reply without "results" is an error, which keeps a malformed reply apart from a search
    // that found nothing.
    return {r.required<QList<NativeLibraryItem>>(u"results")};
}

QJsonObject LibrarySearchFunctionResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"results", results).object();
}

// ---- Trash ----

QJsonObject FavoriteDeletedPatch::toJson(JsonDateStyle style) const
{
    // Null must be written here. If the key were left out, a restore would send an empty object
    // and `deleted_at` would keep its time.
    return JsonWriter(style).nullable(u"deleted_at", deletedAt).object();
}

// ---- Storage ----

NativeLibraryAsset NativeLibraryAsset::fromJson(const JsonReader &r)
{
    NativeLibraryAsset a;
    a.itemID = r.required<QUuid>(u"item_id");
    a.storagePath = r.required<QString>(u"storage_path");
    a.assetRole = r.required<QString>(u"asset_role");
    a.sortOrder = r.required<qint64>(u"sort_order");
    // These three may be missing. An unset size stays distinct from a size of 0 bytes.
    a.mimeType = r.optional<QString>(u"mime_type");
    a.byteSize = r.optional<qint64>(u"byte_size");
    a.checksum = r.optional<QString>(u"checksum");
    return a;
}

QJsonObject NativeLibraryAsset::toJson(JsonDateStyle style) const
{
    // Unset fields are left out again, so a row that was read and written back does not gain keys.
    return JsonWriter(style)
        .value(u"item_id", itemID)
        .value(u"storage_path", storagePath)
        .value(u"asset_role", assetRole)
        .value(u"sort_order", sortOrder)
        .optional(u"mime_type", mimeType)
        .optional(u"byte_size", byteSize)
        .optional(u"checksum", checksum)
        .object();
}

NativeStoragePath NativeStoragePath::fromJson(const JsonReader &r)
{
    return {r.required<QString>(u"storage_path")};
}

QJsonObject NativeStoragePath::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"storage_path", storagePath).object();
}

QJsonObject StorageSignedURLRequest::toJson(JsonDateStyle style) const
{
    // The storage service spells this key in camel case, unlike the column names elsewhere. It
    // counts in seconds, so the default 3600 is one hour.
    return JsonWriter(style).value(u"expiresIn", expiresIn).object();
}

StorageSignedURLResponse StorageSignedURLResponse::fromJson(const JsonReader &r)
{
    // Both spellings are read, so a wrongly typed value under either fails.
    const auto upper = r.optional<QString>(u"signedURL");
    const auto lower = r.optional<QString>(u"signedUrl");
    // Presence decides, not content: an empty "signedURL" still wins over a filled "signedUrl".
    // Callers have to check for empty text, because a reply with neither key does not fail.
    return {upper ? *upper : lower.value_or(QString())};
}

QJsonObject StorageSignedURLResponse::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"signedURL", signedURL).object();
}

// ---- Profile, settings and consents ----

QJsonObject ProfileCreate::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"id", id).value(u"display_name", displayName).value(u"provider", provider).object();
}

QJsonObject ConsentParams::toJson(JsonDateStyle style) const
{
    // A refusal is sent as an explicit false, never as a missing key.
    return JsonWriter(style)
        .value(u"p_consent_key", consentKey)
        .value(u"p_consent_version", consentVersion)
        .value(u"p_granted", granted)
        .object();
}

ConsentRow ConsentRow::fromJson(const JsonReader &r)
{
    ConsentRow row;
    // Both keys are required, so a row without "granted" is an error and is not read as a refusal.
    row.consentVersion = r.required<QString>(u"consent_version");
    row.granted = r.required<bool>(u"granted");
    return row;
}

QJsonObject ConsentRow::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"consent_version", consentVersion).value(u"granted", granted).object();
}

MarketingConsentRow MarketingConsentRow::fromJson(const JsonReader &r)
{
    return {r.required<bool>(u"granted")};
}

QJsonObject MarketingConsentRow::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"granted", granted).object();
}

QJsonObject ReadLaterSettingsRPC::toJson(JsonDateStyle style) const
{
    // The day counts are sent even when the reminder is off, so the caller must pass the values to
    // keep, not leave them at 0.
    return JsonWriter(style)
        .value(u"p_user_id", userID)
        .value(u"p_expiration_days", expirationDays)
        .value(u"p_reminder_enabled", reminderEnabled)
        .value(u"p_reminder_days", reminderDays)
        .object();
}

QJsonObject LibraryAISettingsRPC::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"p_enabled", enabled).object();
}

QJsonObject ProfileChange::toJson(JsonDateStyle style) const
{
    // Only the fields that are set go out: a new picture alone sends just "avatar_url".
    return JsonWriter(style).optional(u"display_name", displayName).optional(u"avatar_url", avatarURL).object();
}

QJsonObject AuthUserChange::toJson(JsonDateStyle style) const
{
    // The inner object is already built, so it goes in as it is. It gets the same date style as
    // the outer body.
    return JsonWriter(style).raw(u"data", data.toJson(style)).object();
}

// ---- Canvases and connections ----

CanvasSnapshotSave CanvasSnapshotSave::make(const QUuid &canvasID, const QString &snapshot, const QString &plainText,
                                            qint64 revision)
{
    // The limit counts user-perceived characters, not `QChar` units: a flag emoji takes four units
    // but counts as one, and is not cut in half. The snapshot itself is not shortened. The values
    // are matched to the fields by position, and two neighbours are both strings, so reordering
    // the fields would swap them without a compile error.
    return {canvasID, snapshot, TextUtil::graphemeLeft(plainText, 100000), revision};
}

QJsonObject CanvasSnapshotSave::toJson(JsonDateStyle style) const
{
    // `revision` goes out as the expected revision, so it should be the one the caller's copy is
    // based on, not the next number.
    return JsonWriter(style)
        .value(u"p_canvas_id", canvasID)
        .value(u"p_snapshot", snapshot)
        .value(u"p_content_text", contentText)
        .value(u"p_expected_revision", revision)
        .object();
}

CanvasSnapshotRow CanvasSnapshotRow::fromJson(const JsonReader &r)
{
    CanvasSnapshotRow row;
    // A canvas may have no snapshot, but its revision is required, since a later save has to name
    // it.
    row.snapshot = r.optional<QString>(u"snapshot");
    row.snapshotRevision = r.required<qint64>(u"snapshot_revision");
    return row;
}

QJsonObject CanvasSnapshotRow::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).optional(u"snapshot", snapshot).value(u"snapshot_revision", snapshotRevision).object();
}

QJsonObject CanvasCreateRow::toJson(JsonDateStyle style) const
{
    // The id is part of the request, so the caller chooses it before the row exists.
    return JsonWriter(style).value(u"id", id).value(u"user_id", userID).value(u"title", title).object();
}

QJsonObject CanvasLibraryItemCreate::toJson(JsonDateStyle style) const
{
    // Title, text and metadata are written even when empty; `kind` and the status default to
    // "canvas" and "ready".
    return JsonWriter(style)
        .value(u"id", id)
        .value(u"user_id", userID)
        .value(u"kind", kind)
        .value(u"title", title)
        .value(u"body_text", bodyText)
        .value(u"processing_status", processingStatus)
        .value(u"metadata", metadata)
        .object();
}

QJsonObject CanvasRename::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"title", title).object();
}

GraphSyncRow GraphSyncRow::fromJson(const JsonReader &r)
{
    GraphSyncRow row;
    row.id = r.required<QUuid>(u"id");
    row.source_item_id = r.required<QUuid>(u"source_item_id");
    row.target_item_id = r.required<QUuid>(u"target_item_id");
    row.kind = r.required<QString>(u"kind");
    // Evidence may be missing and is kept as a general JSON value, so its shape is not checked
    // here.
    row.evidence = r.optional<NativeJSONValue>(u"evidence");
    return row;
}

QJsonObject GraphSyncRow::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"id", id)
        .value(u"source_item_id", source_item_id)
        .value(u"target_item_id", target_item_id)
        .value(u"kind", kind)
        .optional(u"evidence", evidence)
        .object();
}

QJsonObject GraphConnectionCreate::toJson(JsonDateStyle style) const
{
    // The ids are strings here, not `QUuid`, so they go out as the caller spelled them. Evidence
    // is a flat map of text, and is written even when empty.
    return JsonWriter(style)
        .value(u"user_id", userID)
        .value(u"source_item_id", sourceItemID)
        .value(u"target_item_id", targetItemID)
        .value(u"kind", kind)
        .value(u"evidence", evidence)
        .object();
}

QJsonObject GraphConnectionAdopt::toJson(JsonDateStyle style) const
{
    // Only the evidence is sent; the two ends and the kind are not part of the body. As a JSON
    // object it can hold nested values, which the map used on creation cannot.
    return JsonWriter(style).value(u"evidence", evidence).object();
}


