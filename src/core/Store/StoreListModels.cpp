#include "Store/StoreListModels.h"

#include "Store/NativeAppState.h"

StoreListModels::StoreListModels(NativeAppState *store, QObject *parent)
    : QObject(parent), m_store(store), m_libraryItems(this), m_folders(this), m_folderItems(this),
      m_deferredItems(this), m_trashEntries(this)
{
    // Each list is read when its signal says it changed, and once now: a model
    // made after the first load starts with what the store already holds.
    const auto follow = [this, store](auto signal, auto &model, auto getter) {
        const auto update = [this, &model, getter] {
            if (m_store)
                model.apply((m_store.data()->*getter)());
        };
        connect(store, signal, this, update);
        update();
    };
    follow(&NativeAppState::libraryItemsChanged, m_libraryItems, &NativeAppState::libraryItems);
    follow(&NativeAppState::foldersChanged, m_folders, &NativeAppState::folders);
    follow(&NativeAppState::folderItemsChanged, m_folderItems, &NativeAppState::folderItems);
    follow(&NativeAppState::itemsChanged, m_deferredItems, &NativeAppState::items);
    follow(&NativeAppState::trashEntriesChanged, m_trashEntries, &NativeAppState::trashEntries);
}
