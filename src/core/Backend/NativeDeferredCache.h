#pragma once

#include "NativeModels.h"

#include <QUuid>
#include <optional>

class SnapshotStore;

// The per-user snapshot of read-later and to-do items; same rules as the library's.
class NativeDeferredCache {
public:
    NativeDeferredCache() = delete;

    struct Snapshot {
        QDateTime cachedAt;
        QList<DeferredItem> items;

        static Snapshot fromJson(const JsonReader &r);
        QJsonObject toJson(JsonDateStyle style) const;
    };

    static constexpr qsizetype maxBytes = 2'500'000;
    static QString key(const QUuid &userID); // "quorrel.deferredCache.v1." + lower-case id

    static std::optional<Snapshot> read(const QUuid &userID, SnapshotStore &store);
    static std::optional<Snapshot> read(const QUuid &userID);
    static void write(const QUuid &userID, const QList<DeferredItem> &items, SnapshotStore &store);
    static void write(const QUuid &userID, const QList<DeferredItem> &items);
    static void remove(const QUuid &userID, SnapshotStore &store);
};
