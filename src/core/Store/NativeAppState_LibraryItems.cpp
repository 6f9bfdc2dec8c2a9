// How created library items enter the store's lists, and the checks that every
// creating operation shares.

#include "NativeAppState.h"

#include "Support/TextUtil.h"

#include <QSet>
#include <algorithm>

std::optional<QUrl> NativeAppState::webURL(const QString &text)
{
    const QString trimmed = TextUtil::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Compared in lower case only: the address itself keeps the scheme as typed.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

namespace {

// The item's row put in place, or a new first row: the rows it changed, and the item it
// replaced.
struct Placed {
    ListChangeSpan span;
    std::optional<NativeLibraryItem> replaced;
};

Placed replaceOrPrepend(QList<NativeLibraryItem> &items, const NativeLibraryItem &item)
{
    const auto same = std::find_if(items.cbegin(), items.cend(), [&](const NativeLibraryItem &i) { return i.id == item.id; });
    if (same != items.cend()) {
        const qsizetype at = same - items.cbegin();
        Placed placed{ListChangeSpan{at, at + 1, at + 1}, items.at(at)};
        items[at] = item;
        return placed;
    }
    items.prepend(item);
    return Placed{ListChangeSpan{0, 0, 1}, std::nullopt};
}

// A local membership stands until the next load brings the backend's own record.
bool addMembership(QList<NativeFolderItem> &links, const QUuid &folderID, const QUuid &itemID)
{
    const bool linked = std::any_of(links.begin(), links.end(), [&](const NativeFolderItem &l) {
        return l.folderID == folderID && l.favoriteID == itemID;
    });
    if (linked)
        return false;
    NativeFolderItem link;
    link.folderID = folderID;
    link.favoriteID = itemID;
    link.sortOrder = 0;
    links.append(link);
    return true;
}

} // namespace

void NativeAppState::redecorateFolders()
{
    setFolders(decorateFolders(m_folders, m_folderItems, m_libraryItems));
    m_decoratedFrom = m_listVersions;
}

void NativeAppState::redecorateFoldersFor(const NativeLibraryItem &item, const std::optional<NativeLibraryItem> &replaced,
                                          const ListVersions &before)
{
    // The folders read an item only through a link to it: whether it is there, its
    // creation date (the previews' order) and its picture. An item no link names, or
    // one whose date and picture stay, leaves every folder as it was, provided the
    // folders were decorated from the lists as they stood before this change and the
    // links have not changed since.
    const bool fromBefore = m_decoratedFrom == before && m_listVersions.folders == before.folders
        && m_listVersions.links == before.links;
    if (fromBefore) {
        const bool sameFace = replaced && replaced->createdAt == item.createdAt && replaced->imageURL == item.imageURL;
        const bool linked = std::any_of(m_folderItems.cbegin(), m_folderItems.cend(),
                                        [&](const NativeFolderItem &l) { return l.favoriteID == item.id; });
        if (sameFace || !linked) {
            m_decoratedFrom = m_listVersions;
            return;
        }
    }
    redecorateFolders();
}

void NativeAppState::insertLibraryItem(const NativeLibraryItem &item, const std::optional<QUuid> &folderID)
{
    const ListVersions before = m_listVersions;
    QList<NativeLibraryItem> items = m_libraryItems;
    const Placed placed = replaceOrPrepend(items, item);
    setLibraryItems(items, placed.span);
    if (folderID) {
        QList<NativeFolderItem> links = m_folderItems;
        if (addMembership(links, *folderID, item.id))
            setFolderItems(links);
    }
    redecorateFoldersFor(item, placed.replaced, before);
    persistLibraryCache();
}

void NativeAppState::mergeSavedLibraryItem(const NativeLibraryItem &item, const QSet<QUuid> &folderIDs)
{
    const ListVersions before = m_listVersions;
    QList<NativeLibraryItem> items = m_libraryItems;
    const Placed placed = replaceOrPrepend(items, item);
    setLibraryItems(items, placed.span);
    QList<NativeTrashEntry> trash = m_trashEntries;
    const auto removed = std::remove_if(trash.begin(), trash.end(), [&](const NativeTrashEntry &e) {
        return e.kind == NativeTrashKind::favorite && e.id == item.id;
    });
    if (removed != trash.end()) {
        trash.erase(removed, trash.end());
        setTrashEntries(trash);
    }
    QList<NativeFolderItem> links = m_folderItems;
    bool changed = false;
    for (const QUuid &folderID : folderIDs)
        changed = addMembership(links, folderID, item.id) || changed;
    if (changed)
        setFolderItems(links);
    redecorateFoldersFor(item, placed.replaced, before);
    persistLibraryCache();
    enqueueLibraryProcessing(item.id);
}

void NativeAppState::enqueueLibraryProcessing(QUuid itemID)
{
    // Not kept and not coalesced: every call asks once; nobody waits for it and a
    // failure is dropped. Once the backend has answered, the item's row is read again:
    // a view showing the item (a document's "Processing" line) learns its new state now
    // rather than with the next full load, which may be far off.
    auto task = [](QPointer<NativeAppState> self, QUuid id) -> QCoro::Task<void> {
        if (!self)
            co_return;
        try {
            std::function<QCoro::Task<void>(NativeSupabaseClient &)> call = [id](NativeSupabaseClient &client) {
                return client.processLibraryItem(id);
            };
            co_await self->withSessionRetry<void>(std::move(call));
        } catch (...) {
            co_return;
        }
        if (self)
            co_await self->reloadLibraryRow(id);
    };
    task(QPointer<NativeAppState>(this), itemID);
}
