#pragma once

#include "NativeModels.h"
#include "Platform/SnapshotStore.h"

#include <QUuid>
#include <optional>

// The per-user snapshot of folders, library items and folder links, shown at start
// before the backend answers. One file per user, at most `maxBytes` of JSON.
class NativeLibraryCache {
public:
    NativeLibraryCache() = delete;

    struct Snapshot {
        QDateTime cachedAt;
        QList<FavoriteFolder> folders;
        QList<NativeLibraryItem> favorites; // all library items, not only favourites
        QList<NativeFolderItem> folderItems;

        static Snapshot fromJson(const JsonReader &r);
        QJsonObject toJson(JsonDateStyle style) const;
        // The bytes `Json::encode` gives, or nothing when they would pass `maxBytes`
        // (then they are not encoded past it).
        static std::optional<QByteArray> encode(const Snapshot &snapshot, qsizetype maxBytes);
    };

    static constexpr qsizetype maxBytes = SnapshotStore::maxSnapshotBytes;
    static QString key(const QUuid &userID); // "quorrel.libraryCache.v1." + lower-case id

    static std::optional<Snapshot> read(const QUuid &userID, SnapshotStore &store);
    static std::optional<Snapshot> read(const QUuid &userID);
    // Whether it was stored (not when over the bound: the earlier snapshot stays).
    static bool write(const QUuid &userID, const QList<FavoriteFolder> &folders,
                      const QList<NativeLibraryItem> &favorites, const QList<NativeFolderItem> &folderItems,
                      SnapshotStore &store);
    static void write(const QUuid &userID, const QList<FavoriteFolder> &folders,
                      const QList<NativeLibraryItem> &favorites, const QList<NativeFolderItem> &folderItems);
    // A snapshot made elsewhere (its date taken there): for a worker that writes it.
    static bool write(const QUuid &userID, const Snapshot &snapshot, SnapshotStore &store);
    static void remove(const QUuid &userID, SnapshotStore &store);
};
