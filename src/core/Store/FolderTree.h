#pragma once

#include "Backend/NativeModels.h"

#include <QList>
#include <QUuid>
#include <optional>

// The rules of the nested folder tree, read from a folder list that holds the
// tree only in its parent links. Nothing here changes the list. A lookup by id
// takes the first folder with that id, and every walk stops at an id it has
// already met, so a loop in links stored by someone else still ends.
class FolderTree {
public:
    FolderTree() = delete;

    // The deepest level a folder may sit at; root folders are at level 1.
    static constexpr int maxDepth = 4;

    // The folders whose parent is `parentID` (none: the root folders), by sort
    // order; equal sort orders keep their order in the list.
    static QList<FavoriteFolder> childFolders(const QList<FavoriteFolder> &folders, const std::optional<QUuid> &parentID);
    // The level of the folder, at least 1. An unknown parent id still counts one level.
    static int folderDepth(const QList<FavoriteFolder> &folders, const QUuid &folderID);
    // True when the folder is the ancestor itself or lies anywhere below it.
    static bool isFolderDescendant(const QList<FavoriteFolder> &folders, const QUuid &folderID, const QUuid &ancestorID);
    // Levels of the folder and everything below it, the folder itself included.
    static int subtreeHeight(const QList<FavoriteFolder> &folders, const QUuid &folderID);
    // Whether the folder may move under `newParentID` (none: the root) without
    // leaving the tree invalid or deeper than four levels.
    static bool canMoveFolder(const QList<FavoriteFolder> &folders, const FavoriteFolder &folder,
                              const std::optional<QUuid> &newParentID);
    // Whether a new folder may be made under `parentID` (none: the root).
    static bool canCreateFolder(const QList<FavoriteFolder> &folders, const std::optional<QUuid> &parentID);

    // The list after `moving` was dropped on `target` among the children of
    // `parentID`: the siblings numbered 0, 1, 2... in their new order, each at
    // its old place in the list. None when the drop changes nothing (either
    // folder is not a sibling there, or both are the same). `before` absent:
    // the folder takes the target's place from whichever side it came.
    static std::optional<QList<FavoriteFolder>> reorderedFolders(const QList<FavoriteFolder> &folders,
                                                                 const std::optional<QUuid> &parentID,
                                                                 const QUuid &moving, const QUuid &target,
                                                                 std::optional<bool> before);
};
