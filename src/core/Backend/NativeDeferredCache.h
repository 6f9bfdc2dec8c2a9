/*
 * Declares the on-device copy of a user's deferred items, together with the date it was taken.
 * Snapshot carries the data and its JSON form, while the static methods file it under a per-user
 * key, so users never share an entry.
 */
#pragma once

#include "NativeModels.h"
#include "Platform/SnapshotStore.h"

#include <QUuid>
#include <optional>

// The per-user snapshot of read-later and to-do items; same rules as the library's.
class NativeDeferredCache {
public:
    NativeDeferredCache() = delete;

    struct Snapshot {
        QDateTime cachedAt;
        QList<DeferredItem> items;

        static Snapshot fromJson(const JsonReader &r);
        QJsonObject toJson(JsonDateStyle style) const;
        static std::optional<QByteArray> encode(const Snapshot &snapshot, qsizetype maxBytes);
    };

    // Applies to reading as well as writing: a stored value above it is not parsed.
    static constexpr qsizetype maxBytes = SnapshotStore::maxSnapshotBytes;
    static QString key(const QUuid &userID); // "quorrel.deferredCache.v1." + lower-case id

    static std::optional<Snapshot> read(const QUuid &userID, SnapshotStore &store);
    static std::optional<Snapshot> read(const QUuid &userID);
    // False when the encoded items pass maxBytes or the store does not take them.
    static bool write(const QUuid &userID, const QList<DeferredItem> &items, SnapshotStore &store);
    static void write(const QUuid &userID, const QList<DeferredItem> &items);
    static bool write(const QUuid &userID, const Snapshot &snapshot, SnapshotStore &store);
    static void remove(const QUuid &userID, SnapshotStore &store);
};
