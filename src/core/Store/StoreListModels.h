#pragma once

#include "Backend/NativeModels.h"
#include "Support/RowListModel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <utility>

class NativeAppState;

// The identity and short title of each row kind the store publishes.
struct LibraryItemRows {
    static QUuid key(const NativeLibraryItem &item) { return item.id; }
    static QString title(const NativeLibraryItem &item) { return item.displayTitle(); }
};
struct FolderRows {
    static QUuid key(const FavoriteFolder &folder) { return folder.id; }
    static QString title(const FavoriteFolder &folder) { return folder.name; }
};
// A link is the pair it joins; it has no title of its own, so it shows its id.
struct FolderItemRows {
    static std::pair<QUuid, QUuid> key(const NativeFolderItem &link) { return {link.folderID, link.favoriteID}; }
    static QString title(const NativeFolderItem &link) { return link.id(); }
};
struct DeferredItemRows {
    static QUuid key(const DeferredItem &item) { return item.id; }
    static QString title(const DeferredItem &item) { return item.displayTitle(); }
};
// Trash gathers rows of two tables, library items and read-later/to-do items,
// whose ids are not guaranteed apart: the kind is part of the identity.
struct TrashEntryRows {
    static std::pair<int, QUuid> key(const NativeTrashEntry &entry) { return {int(entry.kind), entry.id}; }
    static QString title(const NativeTrashEntry &entry) { return entry.displayTitle(); }
};

using LibraryItemsModel = RowListModel<NativeLibraryItem, LibraryItemRows>;
using FoldersModel = RowListModel<FavoriteFolder, FolderRows>;
using FolderItemsModel = RowListModel<NativeFolderItem, FolderItemRows>;
using DeferredItemsModel = RowListModel<DeferredItem, DeferredItemRows>;
using TrashEntriesModel = RowListModel<NativeTrashEntry, TrashEntryRows>;

// One row-level model per list of the store, each following its list: a view
// binds to a model here instead of reading the store's list, and its rows change
// in place when the store publishes a new list. Main thread, like the store.
// The models belong to this object; they stop following when the store goes.
class StoreListModels : public QObject {
    Q_OBJECT
public:
    explicit StoreListModels(NativeAppState *store, QObject *parent = nullptr);

    LibraryItemsModel *libraryItems() { return &m_libraryItems; }
    FoldersModel *folders() { return &m_folders; }
    FolderItemsModel *folderItems() { return &m_folderItems; }
    // Read-later and to-do items together, as the store keeps them.
    DeferredItemsModel *deferredItems() { return &m_deferredItems; }
    TrashEntriesModel *trashEntries() { return &m_trashEntries; }

private:
    QPointer<NativeAppState> m_store;
    LibraryItemsModel m_libraryItems;
    FoldersModel m_folders;
    FolderItemsModel m_folderItems;
    DeferredItemsModel m_deferredItems;
    TrashEntriesModel m_trashEntries;
};
