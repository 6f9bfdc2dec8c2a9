#pragma once

#include "NativeModels.h"

#include <QUuid>
#include <optional>

class SnapshotStore;

// The per-user snapshot of folders, library items and folder links, shown at start
// before the backend answers. One file per user, at most 2,500,000 bytes of JSON.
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
    };

    static constexpr qsizetype maxBytes = 2'500'000;
    static QString key(const QUuid &userID); // "quorrel.libraryCache.v1." + lower-case id

    static std::optional<Snapshot> read(const QUuid &userID, SnapshotStore &store);
    static std::optional<Snapshot> read(const QUuid &userID);
    static void write(const QUuid &userID, const QList<FavoriteFolder> &folders,
                      const QList<NativeLibraryItem> &favorites, const QList<NativeFolderItem> &folderItems,
                      SnapshotStore &store);
    static void write(const QUuid &userID, const QList<FavoriteFolder> &folders,
                      const QList<NativeLibraryItem> &favorites, const QList<NativeFolderItem> &folderItems);
    static void remove(const QUuid &userID, SnapshotStore &store);
};
