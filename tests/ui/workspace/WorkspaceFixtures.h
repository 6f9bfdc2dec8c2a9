/*
 * Builds rows of the store from small integers, so a test can name a folder or an item by number
 * and later compare its id with uuid(n). The row builders take ids from uuid() and times, where a
 * row has them, from at(), so one number gives the same id in whatever kind of row. link() ties
 * two rows by number alone and does not check that either exists.
 */
#pragma once

// Small builders of the store's rows for the workspace tests.

#include "Backend/NativeModels.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QDateTime>
#include <QUuid>

namespace Fixture {

// The workspace's text for `key` in the language the app shows now.
using ::copy;

inline QUuid uuid(int n)
{
    // Pads the number to twelve decimal digits: 7 ends in 000000000007, 42 in 000000000042.
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline QDateTime at(int secondsFromBase)
{
    return QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(secondsFromBase);
}

inline NativeLibraryItem libraryItem(int n, const QString &kind = QStringLiteral("link"), const QString &title = {},
                                     const QString &url = {}, int created = 0)
{
    NativeLibraryItem item;
    item.id = uuid(n);
    item.kind = kind;
    // A null title leaves the item's default in place; an empty but non-null one is set.
    if (!title.isNull())
        item.title = title;
    item.url = url.isEmpty() ? NativeLibraryItem::placeholderURL() : QUrl(url);
    item.createdAt = at(created);
    return item;
}

inline DeferredItem deferredItem(int n, DeferredItemType type, const QString &title = QStringLiteral("item"),
                                 int created = 0)
{
    DeferredItem item;
    item.id = uuid(n);
    item.itemType = type;
    item.title = title;
    item.createdAt = at(created);
    item.updatedAt = at(created);
    return item;
}

inline FavoriteFolder folder(int n, std::optional<int> parent = std::nullopt, const QString &name = {},
                             qint64 sortOrder = 0)
{
    FavoriteFolder f;
    f.id = uuid(n);
    f.name = name.isEmpty() ? QStringLiteral("f%1").arg(n) : name;
    if (parent)
        f.parentID = uuid(*parent);
    f.sortOrder = sortOrder;
    return f;
}

inline NativeFolderItem link(int folderN, int itemN)
{
    NativeFolderItem l;
    l.folderID = uuid(folderN);
    l.favoriteID = uuid(itemN);
    return l;
}

} // namespace Fixture
