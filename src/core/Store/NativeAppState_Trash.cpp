#include "NativeAppState.h"

#include "Support/Clock.h"

#include <QHash>
#include <algorithm>

QList<NativeTrashEntry> NativeAppState::makeTrashEntries(const QList<DeferredItem> &items,
                                                         const QList<NativeLibraryItem> &libraryItems)
{
    QList<NativeTrashEntry> entries;
    entries.reserve(items.size() + libraryItems.size());
    for (const DeferredItem &item : items) {
        if (!item.deletedAt)
            continue;
        entries.append(NativeTrashEntry::of(item, *item.deletedAt));
    }
    const QDateTime now = Clock::shared().now();
    for (const NativeLibraryItem &item : libraryItems) {
        NativeTrashEntry entry = NativeTrashEntry::of(item, item.deletedAt.value_or(now));
        const QString documentType = item.metadata.value(QStringLiteral("document_type"));
        if (!documentType.isEmpty())
            entry.documentType = documentType;
        entries.append(std::move(entry));
    }
    return entries;
}

void NativeAppState::applyTrashSnapshot(const QList<NativeTrashEntry> &entries, bool favorites)
{
    setTrashEntries(withTrashSnapshot(m_trashEntries, entries, favorites));
}

QList<NativeTrashEntry> NativeAppState::withTrashSnapshot(const QList<NativeTrashEntry> &current,
                                                         const QList<NativeTrashEntry> &entries, bool favorites) const
{
    const auto onReplacedSide = [favorites](const NativeTrashEntry &entry) {
        return (entry.kind == NativeTrashKind::favorite) == favorites;
    };
    QList<NativeTrashEntry> next;
    next.reserve(current.size() + entries.size());
    // An entry whose deletion is in flight stays as it was made, once.
    for (const NativeTrashEntry &entry : current)
        if (!onReplacedSide(entry) || m_pendingDeletions.contains(entry.id))
            next.append(entry);
    for (const NativeTrashEntry &entry : entries)
        if (!m_pendingDeletions.contains(entry.id))
            next.append(entry);
    return next;
}

namespace {

// A link with what orders it in its folder, read once per link rather than once per comparison.
struct KeyedLink {
    qint64 sortOrder;
    std::optional<QDateTime> date; // none stands for the earliest date there is
    const NativeFolderItem *link;
};

QList<KeyedLink> keyedLinks(const QList<NativeFolderItem> &links,
                            const QHash<QUuid, const NativeLibraryItem *> &favoriteByID)
{
    QList<KeyedLink> keys;
    keys.reserve(links.size());
    for (const NativeFolderItem &link : links) {
        const auto *item = favoriteByID.value(link.favoriteID);
        keys.append({link.sortOrder, item ? item->createdAt : link.createdAt, &link});
    }
    return keys;
}

bool linkBefore(const KeyedLink &a, const KeyedLink &b)
{
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    if (a.date != b.date)
        return !a.date || (b.date && *a.date < *b.date);
    return uuidText(a.link->favoriteID).compare(uuidText(b.link->favoriteID)) < 0;
}

QList<NativeFolderItem> linksOf(const QList<KeyedLink> &keys)
{
    QList<NativeFolderItem> out;
    out.reserve(keys.size());
    for (const KeyedLink &k : keys)
        out.append(*k.link);
    return out;
}

// The first `count` links in the folder's order, as sortedFolderItems puts them, picked in one
// pass: a folder may hold the whole library. A link goes after every kept one it does not come
// before, so equal links keep their order as the stable sort does.
QList<NativeFolderItem> firstFolderItems(const QList<const NativeFolderItem *> &links,
                                         const QHash<QUuid, const NativeLibraryItem *> &favoriteByID, qsizetype count)
{
    QList<KeyedLink> kept;
    kept.reserve(count + 1);
    for (const NativeFolderItem *link : links) {
        if (count == 0)
            break;
        const auto *item = favoriteByID.value(link->favoriteID);
        const KeyedLink key{link->sortOrder, item ? item->createdAt : link->createdAt, link};
        if (kept.size() == count && !linkBefore(key, kept.last()))
            continue;
        kept.insert(std::upper_bound(kept.begin(), kept.end(), key, linkBefore), key);
        if (kept.size() > count)
            kept.removeLast();
    }
    return linksOf(kept);
}

} // namespace

QList<NativeFolderItem> NativeAppState::sortedFolderItems(QList<NativeFolderItem> links,
                                                          const QHash<QUuid, const NativeLibraryItem *> &favoriteByID)
{
    QList<KeyedLink> keys = keyedLinks(links, favoriteByID);
    std::stable_sort(keys.begin(), keys.end(), linkBefore);
    return linksOf(keys);
}

QList<FavoriteFolder> NativeAppState::decorateFolders(const QList<FavoriteFolder> &folders,
                                                      const QList<NativeFolderItem> &folderItems,
                                                      const QList<NativeLibraryItem> &libraryItems)
{
    // A repeated id (a damaged snapshot) keeps its first row: inserted last to first, the first
    // one written stays. One hash operation per item: at start this runs on the whole library
    // before the window can read it.
    QHash<QUuid, const NativeLibraryItem *> byID;
    byID.reserve(libraryItems.size());
    for (auto item = libraryItems.crbegin(); item != libraryItems.crend(); ++item)
        byID.insert(item->id, &*item);
    // Links grouped once per call rather than scanned per folder, by where they are (a folder
    // may hold the whole library), and only those of the folders decorated. A folder listed
    // twice (a damaged snapshot) reads the same group.
    QHash<QUuid, qsizetype> groupOf;
    groupOf.reserve(folders.size());
    for (const FavoriteFolder &folder : folders)
        if (!groupOf.contains(folder.id))
            groupOf.insert(folder.id, groupOf.size());
    QList<QList<const NativeFolderItem *>> groups(groupOf.size());
    for (const NativeFolderItem &link : folderItems)
        if (const auto group = groupOf.constFind(link.folderID); group != groupOf.cend())
            groups[*group].append(&link);

    QList<FavoriteFolder> out;
    out.reserve(folders.size());
    for (const FavoriteFolder &folder : folders) {
        FavoriteFolder decorated = folder;
        const QList<const NativeFolderItem *> &links = groups.at(groupOf.value(folder.id));
        qint64 count = 0;
        for (const NativeFolderItem *link : links)
            if (byID.contains(link->favoriteID))
                ++count;
        decorated.itemCount = count;
        decorated.previewImageURLs.clear();
        if (!links.isEmpty()) {
            const QList<NativeFolderItem> ordered = firstFolderItems(links, byID, 3);
            for (qsizetype i = 0; i < ordered.size(); ++i) {
                const NativeLibraryItem *item = byID.value(ordered[i].favoriteID);
                decorated.previewImageURLs.append(item ? item->imageURL : std::nullopt);
            }
        }
        decorated.emoji = normalizedFolderEmoji(folder.emoji);
        out.append(std::move(decorated));
    }
    return out;
}
