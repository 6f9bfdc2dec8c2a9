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

QList<NativeFolderItem> NativeAppState::sortedFolderItems(QList<NativeFolderItem> links,
                                                          const QHash<QUuid, const NativeLibraryItem *> &favoriteByID)
{
    // None stands for the earliest date there is: links without any date sort first.
    const auto dateOf = [&](const NativeFolderItem &link) -> std::optional<QDateTime> {
        if (const auto *item = favoriteByID.value(link.favoriteID))
            return item->createdAt;
        return link.createdAt;
    };
    std::stable_sort(links.begin(), links.end(), [&](const NativeFolderItem &a, const NativeFolderItem &b) {
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        const auto da = dateOf(a);
        const auto db = dateOf(b);
        if (da != db)
            return !da || (db && *da < *db);
        return uuidText(a.favoriteID).compare(uuidText(b.favoriteID)) < 0;
    });
    return links;
}

QList<FavoriteFolder> NativeAppState::decorateFolders(const QList<FavoriteFolder> &folders,
                                                      const QList<NativeFolderItem> &folderItems,
                                                      const QList<NativeLibraryItem> &libraryItems)
{
    // A repeated id (a damaged snapshot) keeps its first row.
    QHash<QUuid, const NativeLibraryItem *> byID;
    byID.reserve(libraryItems.size());
    for (const NativeLibraryItem &item : libraryItems)
        if (!byID.contains(item.id))
            byID.insert(item.id, &item);
    // Links grouped once per call rather than scanned per folder.
    QHash<QUuid, QList<NativeFolderItem>> byFolder;
    for (const NativeFolderItem &link : folderItems)
        byFolder[link.folderID].append(link);

    QList<FavoriteFolder> out;
    out.reserve(folders.size());
    for (const FavoriteFolder &folder : folders) {
        FavoriteFolder decorated = folder;
        const QList<NativeFolderItem> links = byFolder.value(folder.id);
        qint64 count = 0;
        for (const NativeFolderItem &link : links)
            if (byID.contains(link.favoriteID))
                ++count;
        decorated.itemCount = count;
        decorated.previewImageURLs.clear();
        if (!links.isEmpty()) {
            const QList<NativeFolderItem> ordered = sortedFolderItems(links, byID);
            for (qsizetype i = 0; i < ordered.size() && i < 3; ++i) {
                const NativeLibraryItem *item = byID.value(ordered[i].favoriteID);
                decorated.previewImageURLs.append(item ? item->imageURL : std::nullopt);
            }
        }
        decorated.emoji = normalizedFolderEmoji(folder.emoji);
        out.append(std::move(decorated));
    }
    return out;
}
