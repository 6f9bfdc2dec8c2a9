/*
 * Keeps one user's deferred items as a JSON snapshot in a SnapshotStore, filed under a key built
 * from the user's id. A write encodes the items under a byte bound and then stores them; a read
 * applies the same bound before it decodes through Snapshot::fromJson. The overloads without a
 * store argument pass SnapshotStore::shared() to the ones that take it.
 */
#include "NativeDeferredCache.h"

#include "NativeCacheIO.h"
#include "Platform/SnapshotStore.h"
#include "Support/Clock.h"
#include "Support/JsonRanges.h"

// ---- Read-later and to-do ----

NativeDeferredCache::Snapshot NativeDeferredCache::Snapshot::fromJson(const JsonReader &r)
{
    Snapshot s;
    s.cachedAt = r.required<QDateTime>(u"cachedAt");
    s.items = r.required<JsonRangedList<DeferredItem>>(u"items").list;
    return s;
}

QJsonObject NativeDeferredCache::Snapshot::toJson(JsonDateStyle style) const
{
    return JsonWriter(style).value(u"cachedAt", cachedAt).value(u"items", items).object();
}

// BoundedWriter emits members in call order, so the calls must stay sorted by key (cachedAt,
// items) to match the form Json::encode gives. A member added here must also go into toJson and
// fromJson.
std::optional<QByteArray> NativeDeferredCache::Snapshot::encode(const Snapshot &s, qsizetype maxBytes)
{
    constexpr JsonDateStyle style = JsonDateStyle::ReferenceSeconds;
    return NativeCacheIO::BoundedWriter(maxBytes)
        .value(QLatin1StringView("cachedAt"), s.cachedAt, style)
        .list(QLatin1StringView("items"), s.items, style)
        .finish();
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

bool NativeDeferredCache::write(const QUuid &userID, const QList<DeferredItem> &items, SnapshotStore &store)
{
    return NativeCacheIO::writeSnapshot(key(userID), Snapshot{Clock::shared().now(), items}, store, maxBytes);
}

// Drops the result: a caller that must know whether the items were stored uses the overload with a
// store.
void NativeDeferredCache::write(const QUuid &userID, const QList<DeferredItem> &items)
{
    write(userID, items, SnapshotStore::shared());
}

// Keeps the snapshot's own cachedAt instead of stamping the current time.
bool NativeDeferredCache::write(const QUuid &userID, const Snapshot &snapshot, SnapshotStore &store)
{
    return NativeCacheIO::writeSnapshot(key(userID), snapshot, store, maxBytes);
}

void NativeDeferredCache::remove(const QUuid &userID, SnapshotStore &store)
{
    store.remove(key(userID));
}
