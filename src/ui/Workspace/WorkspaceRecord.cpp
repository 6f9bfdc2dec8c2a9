/*
 * Turns read-later items, library items and trash entries into one record shape and derives the
 * values that views read from it. Each factory fills one payload and sets `kind` to match; the
 * accessors then look for a payload that is present rather than at `kind`, apart from
 * `documentType()`, which tests both. Absent data comes back as an empty optional, or as an empty
 * string from `domain()`. The two raw value functions at the end translate a kind to its text and
 * back.
 */
#include "WorkspaceRecord.h"

namespace {

// An absent address and one without a host both give an empty string, so callers need one
// `isEmpty()` test for the two cases.
QString hostOf(const std::optional<QUrl> &url)
{
    return url ? url->host() : QString();
}

} // namespace

WorkspaceRecord WorkspaceRecord::ofDeferred(const DeferredItem &item)
{
    WorkspaceRecord r;
    // A deferred item is a to-do just when its type is `task`; other types land in the read-later
    // list.
    r.kind = item.itemType == DeferredItemType::task ? Kind::todo : Kind::later;
    r.deferred = item;
    return r;
}

WorkspaceRecord WorkspaceRecord::ofLibrary(const NativeLibraryItem &item, QSet<QUuid> folderIds)
{
    WorkspaceRecord r;
    r.kind = Kind::library;
    r.library = item;
    r.folderIds = std::move(folderIds);
    return r;
}

WorkspaceRecord WorkspaceRecord::ofLibrary(std::shared_ptr<const NativeLibraryItem> item, QSet<QUuid> folderIds)
{
    // This overload shares the caller's item instead of copying it, and needs a non-null pointer.
    // The assert checks that in debug builds only.
    Q_ASSERT(item);
    WorkspaceRecord r;
    r.kind = Kind::library;
    r.library = SharedPayload<NativeLibraryItem>(std::move(item));
    r.folderIds = std::move(folderIds);
    return r;
}

WorkspaceRecord WorkspaceRecord::ofTrash(const NativeTrashEntry &entry)
{
    WorkspaceRecord r;
    r.kind = Kind::trash;
    r.trash = entry;
    return r;
}

QUuid WorkspaceRecord::id() const
{
    if (deferred)
        return deferred->id;
    if (library)
        return library->id;
    if (trash)
        return trash->id;
    return QUuid::createUuid();
}

std::optional<QString> WorkspaceRecord::title() const
{
    if (deferred)
        return deferred->displayTitle();
    if (library) {
        const QString t = library->displayTitle();
        // An empty library title is reported as absent, so a caller can tell it from real text and
        // put its own wording there.
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    }
    if (trash)
        return trash->displayTitle();
    return std::nullopt;
}

std::optional<QString> WorkspaceRecord::url() const
{
    if (deferred)
        return deferred->url ? std::optional<QString>(deferred->url->toString(QUrl::FullyEncoded)) : std::nullopt;
    // The placeholder address marks an item without a real link, so it must not reach a view as
    // something to open. Trash entries get the same test below.
    if (library)
        return library->url == NativeLibraryItem::placeholderURL() ? std::nullopt
                                                                   : std::optional<QString>(library->url.toString(QUrl::FullyEncoded));
    if (trash)
        return trash->url && *trash->url != NativeLibraryItem::placeholderURL()
                   ? std::optional<QString>(trash->url->toString(QUrl::FullyEncoded))
                   : std::nullopt;
    return std::nullopt;
}

QString WorkspaceRecord::domain() const
{
    if (deferred) {
        // A deferred host is taken as it is, while library and trash hosts are also compared with
        // the placeholder's host and dropped when they match it.
        const QString h = hostOf(deferred->url);
        if (!h.isEmpty())
            return h;
    }
    if (library) {
        const QString h = library->url.host();
        if (!h.isEmpty() && h != NativeLibraryItem::placeholderURL().host())
            return h;
    }
    if (trash) {
        const QString h = hostOf(trash->url);
        if (!h.isEmpty() && h != NativeLibraryItem::placeholderURL().host())
            return h;
    }
    return {};
}

std::optional<QString> WorkspaceRecord::documentType() const
{
    // `libraryKind()` answers "link" when there is no library item, so getting past this test also
    // proves that `library` is set for the read below.
    if (kind != Kind::library || libraryKind() != QLatin1String("document"))
        return std::nullopt;
    const QString stored = library->metadata.value(QStringLiteral("document_type"));
    // A missing key and an empty stored value both end up as "document".
    return stored.isEmpty() ? QStringLiteral("document") : stored;
}

std::optional<QUrl> WorkspaceRecord::fullPreviewImageURL() const
{
    // A library item without a full-size image falls back to its ordinary one, so the result is
    // empty only when it has neither.
    if (library)
        return library->fullImageURL ? library->fullImageURL : library->imageURL;
    if (deferred)
        return deferred->imageURL;
    return std::nullopt;
}

std::optional<QUrl> WorkspaceRecord::previewImageURL() const
{
    if (deferred && deferred->imageURL)
        return deferred->imageURL;
    if (library)
        return library->imageURL;
    return std::nullopt;
}

std::optional<QString> WorkspaceRecord::source() const
{
    if (deferred && deferred->source)
        return deferred->source;
    if (library && library->source)
        return library->source;
    if (trash)
        return trash->source;
    return std::nullopt;
}

std::optional<QString> WorkspaceRecord::note() const
{
    if (deferred && deferred->notes)
        return deferred->notes;
    if (library) {
        const auto userNote = library->metadata.constFind(QStringLiteral("user_note"));
        // The test is for the key, not for its content: with `user_note` set to "" and `note` set
        // to "abc", the result is "". An emptied user note therefore hides the other one.
        if (userNote != library->metadata.cend())
            return *userNote;
        const auto note = library->metadata.constFind(QStringLiteral("note"));
        if (note != library->metadata.cend())
            return *note;
    }
    return std::nullopt;
}

std::optional<QDateTime> WorkspaceRecord::createdAt() const
{
    if (deferred)
        return deferred->createdAt;
    if (library)
        return library->createdAt;
    // Trash entries report no creation time. `createdKey()` in the workspace rules reads that as
    // the distant past.
    return std::nullopt;
}

bool operator==(const WorkspaceRecord &a, const WorkspaceRecord &b)
{
    // The payloads first: copies of one record share them, so the rows a change left
    // alone are told equal by their pointers. Equal payloads hold equal ids; only a
    // record without one reads its id (a new one on every read).
    return a.kind == b.kind && a.library == b.library && a.deferred == b.deferred && a.trash == b.trash
        && a.folderIds == b.folderIds && (a.library || a.deferred || a.trash || a.id() == b.id());
}

QString rawValue(WorkspaceRecord::Kind kind)
{
    switch (kind) {
    case WorkspaceRecord::Kind::later: return QStringLiteral("later");
    case WorkspaceRecord::Kind::todo: return QStringLiteral("todo");
    case WorkspaceRecord::Kind::library: return QStringLiteral("library");
    case WorkspaceRecord::Kind::trash: return QStringLiteral("trash");
    }
    return {};
}

std::optional<WorkspaceRecord::Kind> workspaceRecordKindFromRawValue(QStringView raw)
{
    // Compares against `rawValue()` so that each spelling lives in one place. A new kind must be
    // added to this list as well, or its text will not be read back. The match is case-sensitive.
    for (auto k : {WorkspaceRecord::Kind::later, WorkspaceRecord::Kind::todo, WorkspaceRecord::Kind::library,
                   WorkspaceRecord::Kind::trash})
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}
