/*
 * Works out nesting, allowed moves and sibling order from a flat folder list. Depth and ancestry
 * are found by walking up a map of parent links, height by walking down a map of children.
 * canMoveFolder() joins the two: the new parent's depth plus the moved subtree's height must stay
 * within maxDepth. reorderedFolders() sorts positions in the list instead of folders, so it can
 * write the new orders into a full copy.
 */
#include "FolderTree.h"

#include "Support/Json.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

// Parent links by folder id, first row of an id winning, built once per walk.
QHash<QUuid, std::optional<QUuid>> parentByID(const QList<FavoriteFolder> &folders)
{
    QHash<QUuid, std::optional<QUuid>> parents;
    parents.reserve(folders.size());
    for (const FavoriteFolder &folder : folders)
        if (!parents.contains(folder.id))
            parents.insert(folder.id, folder.parentID);
    return parents;
}

} // namespace

QList<FavoriteFolder> FolderTree::childFolders(const QList<FavoriteFolder> &folders, const std::optional<QUuid> &parentID)
{
    QList<FavoriteFolder> children;
    for (const FavoriteFolder &folder : folders)
        if (folder.parentID == parentID)
            children.append(folder);
    std::stable_sort(children.begin(), children.end(),
                     [](const FavoriteFolder &a, const FavoriteFolder &b) { return a.sortOrder < b.sortOrder; });
    return children;
}

int FolderTree::folderDepth(const QList<FavoriteFolder> &folders, const QUuid &folderID)
{
    const auto parents = parentByID(folders);
    const auto own = parents.constFind(folderID);
    if (own == parents.constEnd())
        return 1;
    // With A at the root, B in A and C in B, asking for C starts at 1, counts B for 2 and A for 3,
    // then stops because A has no parent.
    int level = 1;
    QSet<QUuid> visited;
    std::optional<QUuid> parent = *own;
    while (parent && !visited.contains(*parent)) {
        visited.insert(*parent);
        ++level;
        // A parent id without a row has been counted by now; the lookup gives none and the walk
        // ends.
        parent = parents.value(*parent, std::nullopt);
    }
    return level;
}

bool FolderTree::isFolderDescendant(const QList<FavoriteFolder> &folders, const QUuid &folderID, const QUuid &ancestorID)
{
    const auto parents = parentByID(folders);
    QSet<QUuid> visited;
    std::optional<QUuid> current = folderID;
    while (current) {
        if (visited.contains(*current))
            return false;
        // Tested before stepping up, so a folder counts as its own descendant. canMoveFolder()
        // relies on this to refuse a folder dropped into itself.
        if (*current == ancestorID)
            return true;
        visited.insert(*current);
        current = parents.value(*current, std::nullopt);
    }
    return false;
}

int FolderTree::subtreeHeight(const QList<FavoriteFolder> &folders, const QUuid &folderID)
{
    QHash<QUuid, QList<QUuid>> childrenByParent;
    for (const FavoriteFolder &folder : folders)
        if (folder.parentID)
            childrenByParent[*folder.parentID].append(folder.id);

    // Level by level; a folder met before (a loop in the links) is not counted again.
    QSet<QUuid> seen{folderID};
    QList<QUuid> level{folderID};
    int height = 1;
    for (;;) {
        QList<QUuid> next;
        for (const QUuid &id : std::as_const(level))
            for (const QUuid &child : childrenByParent.value(id))
                if (!seen.contains(child)) {
                    seen.insert(child);
                    next.append(child);
                }
        if (next.isEmpty())
            return height;
        ++height;
        level = std::move(next);
    }
}

bool FolderTree::canMoveFolder(const QList<FavoriteFolder> &folders, const FavoriteFolder &folder,
                               const std::optional<QUuid> &newParentID)
{
    // The root is accepted before the other checks, for the default folder as well.
    if (!newParentID)
        return true;
    // The default folder stays at the root.
    if (folder.isDefault)
        return false;
    const bool parentExists = std::any_of(folders.begin(), folders.end(),
                                          [&](const FavoriteFolder &f) { return f.id == *newParentID; });
    // Needed because folderDepth() answers 1 for an unknown id, which would let a missing parent
    // pass as a root folder.
    if (!parentExists)
        return false;
    if (isFolderDescendant(folders, *newParentID, folder.id))
        return false;
    // A parent at level 2 takes a subtree of height 2, since 2 + 2 = 4; one of height 3 would
    // reach level 5 and is refused.
    return folderDepth(folders, *newParentID) + subtreeHeight(folders, folder.id) <= maxDepth;
}

bool FolderTree::canCreateFolder(const QList<FavoriteFolder> &folders, const std::optional<QUuid> &parentID)
{
    // A parent at level 3 may get a child, which then sits at level 4; a parent at level 4 may
    // not.
    return !parentID || folderDepth(folders, *parentID) < maxDepth;
}

std::optional<QList<FavoriteFolder>> FolderTree::reorderedFolders(const QList<FavoriteFolder> &folders,
                                                                  const std::optional<QUuid> &parentID,
                                                                  const QUuid &moving, const QUuid &target,
                                                                  std::optional<bool> before)
{
    // Places in `folders` of the siblings, in their current order.
    QList<qsizetype> siblings;
    for (qsizetype i = 0; i < folders.size(); ++i)
        if (folders.at(i).parentID == parentID)
            siblings.append(i);
    // Equal stored orders get a definite order from the id text, the same on every machine.
    std::stable_sort(siblings.begin(), siblings.end(), [&](qsizetype a, qsizetype b) {
        const FavoriteFolder &fa = folders.at(a);
        const FavoriteFolder &fb = folders.at(b);
        if (fa.sortOrder != fb.sortOrder)
            return fa.sortOrder < fb.sortOrder;
        return uuidText(fa.id).compare(uuidText(fb.id)) < 0;
    });

    const auto positionOf = [&](const QUuid &id) -> qsizetype {
        for (qsizetype p = 0; p < siblings.size(); ++p)
            if (folders.at(siblings.at(p)).id == id)
                return p;
        return -1;
    };
    const qsizetype from = positionOf(moving);
    const qsizetype to = positionOf(target);
    if (from < 0 || to < 0 || from == to)
        return std::nullopt;

    const qsizetype movingPlace = siblings.takeAt(from);
    const bool movesDown = from < to;
    // With no side given, a folder going down lands after the target and one going up lands before
    // it, which in both cases is the index the target had.
    const bool after = before ? !*before : movesDown;
    // Taking the folder out moves a target below it up by one. In A, B, C, D, dropping A on C has
    // from 0 and to 2: with no side given the index is 2 - 1 + 1 = 2, for B, C, A, D. With
    // `before` true it is 1, for B, A, C, D.
    qsizetype insertAt = to - (movesDown ? 1 : 0) + (after ? 1 : 0);
    insertAt = std::min(insertAt, siblings.size());
    siblings.insert(insertAt, movingPlace);

    QList<FavoriteFolder> out = folders;
    // Renumbering from the index removes gaps and ties among the siblings; folders under other
    // parents keep their values.
    for (qsizetype order = 0; order < siblings.size(); ++order) {
        FavoriteFolder &folder = out[siblings.at(order)];
        folder.sortOrder = order;
        folder.emoji = normalizedFolderEmoji(folder.emoji);
    }
    return out;
}
