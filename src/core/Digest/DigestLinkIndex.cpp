/*
 * Maps link text to library items through a hash filled by rebuild and read by find; both go
 * through key(), so a change to that form applies to stored and searched links alike.
 */
#include "DigestLinkIndex.h"

#include "Support/TextUtil.h"

#include <QUrl>

QString DigestLinkIndex::key(const QString &link)
{
    const QString trimmed = TextUtil::trimmed(link);
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return trimmed;
    return url.toString(QUrl::FullyEncoded);
}

void DigestLinkIndex::rebuild(const QList<NativeLibraryItem> &items)
{
    m_items.clear();
    m_items.reserve(items.size());
    for (const NativeLibraryItem &item : items) {
        if (item.url.isEmpty() || item.url == NativeLibraryItem::placeholderURL())
            continue;
        const QString k = key(item.url.toString(QUrl::FullyEncoded));
        // A plain insert would replace the item already stored under this key, so the contains
        // test is what keeps the first one.
        if (!k.isEmpty() && !m_items.contains(k))
            m_items.insert(k, item);
    }
}

std::optional<NativeLibraryItem> DigestLinkIndex::find(const QString &link) const
{
    const QString k = key(link);
    if (k.isEmpty())
        return std::nullopt;
    const auto it = m_items.constFind(k);
    if (it == m_items.constEnd())
        return std::nullopt;
    return *it;
}
