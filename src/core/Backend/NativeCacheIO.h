#pragma once

#include "Platform/SnapshotStore.h"
#include "Support/Json.h"

#include <optional>

namespace NativeCacheIO {

// Snapshots are device records: dates as seconds since 2001. The size is tested
// before anything is stored or parsed, so an oversized value is never either.
template <class S>
inline std::optional<S> readSnapshot(const QString &key, SnapshotStore &store, qsizetype maxBytes)
{
    const auto bytes = store.readPadded(key, Json::readPadding, maxBytes);
    if (!bytes)
        return std::nullopt;
    try {
        return Json::decodePadded<S>(bytes->bytes(), JsonDateStyle::ReferenceSeconds);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

template <class S>
inline void writeSnapshot(const QString &key, const S &snapshot, SnapshotStore &store, qsizetype maxBytes)
{
    const QByteArray bytes = Json::encode(snapshot, JsonDateStyle::ReferenceSeconds);
    // Too big: keep the earlier snapshot rather than none.
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return;
    store.write(key, bytes);
}

} // namespace NativeCacheIO
