#pragma once

#include "Canvas/CanvasLibrary.h"

#include <QHash>
#include <QObject>
#include <QSet>

class NativeAppState;

// The store's library and trash as canvas code reads them: indexed by id, rebuilt when the store
// publishes a new list, so that the card drawing's several lookups per card stay constant time.
class CanvasStoreLibrary : public QObject, public CanvasLibrary {
    Q_OBJECT
public:
    explicit CanvasStoreLibrary(NativeAppState &store, QObject *parent = nullptr);
    const NativeLibraryItem *libraryItem(const QUuid &id) const override;
    bool isTrashed(const QUuid &id) const;

signals:
    // The library list changed: card heights and titles may differ.
    void changed();

private:
    void rebuildItems();
    void rebuildTrash();

    NativeAppState &m_store;
    QHash<QUuid, qsizetype> m_items; // first position of each id in the store's list
    QSet<QUuid> m_trash;
};
