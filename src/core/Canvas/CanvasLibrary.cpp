/*
 * Turns a card's stored item id into a title: the text is parsed to a UUID, then looked up, and
 * failure at either step gives no title.
 */
#include "CanvasLibrary.h"

std::optional<QUuid> CanvasLibrary::parseItemID(const QString &text)
{
    // Refuses the braced form, 38 characters long, which fromString would accept.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (!id.isNull()) return id;
    // QUuid reads the all-zero UUID and garbage alike as null.
    if (text == QLatin1String("00000000-0000-0000-0000-000000000000")) return QUuid();
    return std::nullopt;
}

std::optional<QString> CanvasLibrary::itemTitle(const QString &itemID) const
{
    const std::optional<QUuid> id = parseItemID(itemID);
    const NativeLibraryItem *item = id ? libraryItem(*id) : nullptr;
    return item ? std::optional<QString>(item->displayTitle()) : std::nullopt;
}

const NativeLibraryItem *CanvasLibraryList::libraryItem(const QUuid &id) const
{
    for (const NativeLibraryItem &item : items) {
        // The pointer aims into the list's own storage, so changing items can leave it dangling.
        if (item.id == id) return &item;
    }
    return nullptr;
}
