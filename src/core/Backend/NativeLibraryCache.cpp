/*
 * Keeps one user's folders, library items and folder links as a single JSON snapshot in a
 * SnapshotStore. The three lists are written and read together, so links and the records they
 * point to come from the same moment. Writing goes through Snapshot::encode, which stops at the
 * byte bound; reading goes through Snapshot::fromJson, and a decode error there reaches the caller
 * as no snapshot.
 */
#include "NativeLibraryCache.h"

#include "NativeCacheIO.h"
#include "Platform/SnapshotStore.h"
#include "Support/Clock.h"
#include "Support/JsonRanges.h"


// ---- Library ----

NativeLibraryCache::Snapshot NativeLibraryCache::Snapshot::fromJson(const JsonReader &r)
{
    Snapshot s;
    s.cachedAt = r.required<QDateTime>(u"cachedAt");
    s.folders = r.required<QList<FavoriteFolder>>(u"folders");
    // A large library's records take most of the start-up read: read on several threads.
    s.favorites = r.required<JsonRangedList<NativeLibraryItem>>(u"favorites").list;
    s.folderItems = r.required<JsonRangedList<NativeFolderItem>>(u"folderItems").list;
    return s;
}

// The call order here does not matter, because QJsonObject sorts its keys; encode has to do that
// sorting by hand.
QJsonObject NativeLibraryCache::Snapshot::toJson(JsonDateStyle style) const
{
    return JsonWriter(style)
        .value(u"cachedAt", cachedAt)
        .value(u"folders", folders)
        .value(u"favorites", favorites)
        .value(u"folderItems", folderItems)
        .object();
}

// The calls must follow ascending key order, not the order of the fields. "folderItems" comes
// before "folders" because they first differ at the seventh character, where the capital I (0x49)
// sorts below the small s (0x73).
std::optional<QByteArray> NativeLibraryCache::Snapshot::encode(const Snapshot &s, qsizetype maxBytes)
{
    constexpr JsonDateStyle style = JsonDateStyle::ReferenceSeconds;
    return NativeCacheIO::BoundedWriter(maxBytes)
        .value(QLatin1StringView("cachedAt"), s.cachedAt, style)
        .list(QLatin1StringView("favorites"), s.favorites, style)
        .list(QLatin1StringView("folderItems"), s.folderItems, style)
        .list(QLatin1StringView("folders"), s.folders, style)
        .finish();
}

QString NativeLibraryCache::key(const QUuid &userID)
{
    return QStringLiteral("quorrel.libraryCache.v1.") + uuidText(userID, UuidCase::Lower);
}

std::optional<NativeLibraryCache::Snapshot> NativeLibraryCache::read(const QUuid &userID, SnapshotStore &store)
{
    return NativeCacheIO::readSnapshot<Snapshot>(key(userID), store, maxBytes);
}

std::optional<NativeLibraryCache::Snapshot> NativeLibraryCache::read(const QUuid &userID)
{
    return read(userID, SnapshotStore::shared());
}

bool NativeLibraryCache::write(const QUuid &userID, const QList<FavoriteFolder> &folders,
                               const QList<NativeLibraryItem> &favorites, const QList<NativeFolderItem> &folderItems,
                               SnapshotStore &store)
{
    // The braces fill Snapshot by position, so the order must follow its fields: date, folders,
    // favorites, folder links.
    return NativeCacheIO::writeSnapshot(key(userID), Snapshot{Clock::shared().now(), folders, favorites, folderItems}, store, maxBytes);
}

void NativeLibraryCache::write(const QUuid &userID, const QList<FavoriteFolder> &folders,
                               const QList<NativeLibraryItem> &favorites, const QList<NativeFolderItem> &folderItems)
{
    write(userID, folders, favorites, folderItems, SnapshotStore::shared());
}

// Leaves cachedAt as the caller set it, so the date tells when the data was gathered, not when it
// was written.
bool NativeLibraryCache::write(const QUuid &userID, const Snapshot &snapshot, SnapshotStore &store)
{
    return NativeCacheIO::writeSnapshot(key(userID), snapshot, store, maxBytes);
}

void NativeLibraryCache::remove(const QUuid &userID, SnapshotStore &store)
{
    store.remove(key(userID));
}
