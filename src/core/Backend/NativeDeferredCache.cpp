#include "NativeDeferredCache.h"

#include "NativeCacheIO.h"
#include "Platform/SnapshotStore.h"
#include "Support/Clock.h"

// ---- Read-later and to-do ----

NativeDeferredCache::Snapshot NativeDeferredCache::Snapshot::fromJson(const JsonReader &r)
{
    Snapshot s;
    s.cachedAt = r.required<QDateTime>(u"cachedAt");
    s.items = r.required<QList<DeferredItem>>(u"items");
    return s;
}

QJsonObject NativeDeferredCache::Snapshot::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"cachedAt", cachedAt).value(u"items", items).object();
}

QString NativeDeferredCache::key(const QUuid &userID)
{
    return QStringLiteral("quorrel.deferredCache.v1.") + uuidText(userID, UuidCase::Lower);
}

std::optional<NativeDeferredCache::Snapshot> NativeDeferredCache::read(const QUuid &userID, SnapshotStore &store)
{
    return NativeCacheIO::readSnapshot<Snapshot>(key(userID), store, maxBytes);
}

std::optional<NativeDeferredCache::Snapshot> NativeDeferredCache::read(const QUuid &userID)
{
    return read(userID, SnapshotStore::shared());
}

void NativeDeferredCache::write(const QUuid &userID, const QList<DeferredItem> &items, SnapshotStore &store)
{
    NativeCacheIO::writeSnapshot(key(userID), Snapshot{Clock::shared().now(), items}, store, maxBytes);
}

void NativeDeferredCache::write(const QUuid &userID, const QList<DeferredItem> &items)
{
    write(userID, items, SnapshotStore::shared());
}

void NativeDeferredCache::remove(const QUuid &userID, SnapshotStore &store)
{
    store.remove(key(userID));
}
