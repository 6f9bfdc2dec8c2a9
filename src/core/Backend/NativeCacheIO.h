#pragma once

#include "Platform/SnapshotStore.h"
#include "Support/Json.h"

#include <optional>

namespace NativeCacheIO {

// A snapshot's JSON written member by member and each list element by element,
// in the form `Json::encode` gives the whole (compact, members in key order), and
// given up as soon as it would pass `maxBytes`: a snapshot too large to keep is
// never encoded whole only to be thrown away.
class BoundedWriter {
public:
    explicit BoundedWriter(qsizetype maxBytes) : m_maxBytes(maxBytes) { m_bytes.append('{'); }

    // Members in ascending key order, as Qt's object writes them; keys are plain ASCII.
    template <class T>
    BoundedWriter &value(QLatin1StringView key, const T &value, JsonDateStyle style)
    {
        if (m_over)
            return *this;
        QByteArray piece = memberStart(key);
        piece += Json::encode(value, style);
        append(piece, 1);
        return *this;
    }

    template <class T>
    BoundedWriter &list(QLatin1StringView key, const QList<T> &items, JsonDateStyle style)
    {
        if (m_over)
            return *this;
        append(memberStart(key) + '[', 2);
        for (qsizetype i = 0; i < items.size() && !m_over; ++i) {
            QByteArray piece = Json::encode(items[i], style);
            if (i)
                piece.prepend(',');
            append(piece, 2);
        }
        if (!m_over)
            m_bytes.append(']');
        return *this;
    }

    // The whole object, or nothing when it would have passed the bound.
    std::optional<QByteArray> finish()
    {
        if (m_over)
            return std::nullopt;
        m_bytes.append('}');
        return std::move(m_bytes);
    }

private:
    QByteArray memberStart(QLatin1StringView key) const
    {
        QByteArray start;
        if (m_members++)
            start += ',';
        start += '"';
        start += QByteArrayView(key.data(), key.size());
        start += "\":";
        return start;
    }
    // `closing`: the bytes that must still follow for the object to end here.
    void append(const QByteArray &piece, qsizetype closing)
    {
        if (m_bytes.size() + piece.size() + closing > m_maxBytes) {
            m_over = true;
            m_bytes = QByteArray();
            return;
        }
        m_bytes += piece;
    }

    qsizetype m_maxBytes;
    QByteArray m_bytes;
    mutable int m_members = 0;
    bool m_over = false;
};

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

// `S::encode(snapshot, maxBytes)` gives the bytes, or nothing past the bound.
// Too big: the earlier snapshot stays rather than none.
template <class S>
inline bool writeSnapshot(const QString &key, const S &snapshot, SnapshotStore &store, qsizetype maxBytes)
{
    const std::optional<QByteArray> bytes = S::encode(snapshot, maxBytes);
    if (!bytes || bytes->isEmpty())
        return false;
    return store.write(key, *bytes);
}

} // namespace NativeCacheIO
