#pragma once

#include "Backend/NativeModels.h"

#include <QList>
#include <QUuid>
#include <optional>

// What canvas code reads of the user's library: the store's live library items. The store hands
// its list over through this, and tests hand over a fixture list.
class CanvasLibrary {
public:
    virtual ~CanvasLibrary() = default;
    // The first library item with the id, in the store's order.
    virtual const NativeLibraryItem *libraryItem(const QUuid &id) const = 0;

    // The title a card of this item shows, for the canvas's search text; nothing when the id is
    // not a UUID or the item is not in the library.
    std::optional<QString> itemTitle(const QString &itemID) const;

    // An item id as cards store it: a UUID in the standard 36-character text form, any case.
    static std::optional<QUuid> parseItemID(const QString &text);
};

class CanvasLibraryList : public CanvasLibrary {
public:
    explicit CanvasLibraryList(QList<NativeLibraryItem> items = {}) : items(std::move(items)) {}
    const NativeLibraryItem *libraryItem(const QUuid &id) const override;

    QList<NativeLibraryItem> items;
};
