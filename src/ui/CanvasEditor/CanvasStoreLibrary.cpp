/*
 * Answers lookups by id from two indexes built over the store's lists: a hash of list positions
 * and a set of trashed ids. The constructor fills both, and the store's change signals rebuild
 * them.
 */
#include "CanvasStoreLibrary.h"

#include "Store/NativeAppState.h"

CanvasStoreLibrary::CanvasStoreLibrary(NativeAppState &store, QObject *parent) : QObject(parent), m_store(store)
{
    rebuildItems();
    rebuildTrash();
    // Rebuilt before changed() goes out, so that listeners already look up the new positions.
    connect(&store, &NativeAppState::libraryItemsChanged, this, [this] {
        rebuildItems();
        emit changed();
    });
    connect(&store, &NativeAppState::trashEntriesChanged, this, &CanvasStoreLibrary::rebuildTrash);
}

const NativeLibraryItem *CanvasStoreLibrary::libraryItem(const QUuid &id) const
{
    const auto found = m_items.constFind(id);
    if (found == m_items.cend()) return nullptr;
    const QList<NativeLibraryItem> &items = m_store.libraryItems();
    // The index is rebuilt on every published change; a stale position is never read.
    return found.value() < items.size() ? &items.at(found.value()) : nullptr;
}

bool CanvasStoreLibrary::isTrashed(const QUuid &id) const
{
    return m_trash.contains(id);
}

void CanvasStoreLibrary::rebuildItems()
{
    m_items.clear();
    const QList<NativeLibraryItem> &items = m_store.libraryItems();
    m_items.reserve(items.size());
    // Walking backwards lets earlier positions overwrite later ones: for ids A, B, A, the hash
    // ends with A at 0.
    for (qsizetype i = items.size() - 1; i >= 0; --i) m_items.insert(items.at(i).id, i); // the first one wins
}

void CanvasStoreLibrary::rebuildTrash()
{
    m_trash.clear();
    for (const NativeTrashEntry &entry : m_store.trashEntries()) m_trash.insert(entry.id);
}
