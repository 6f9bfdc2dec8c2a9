#pragma once

#include "WorkspaceTypes.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>

// The pure rules behind the workspace's lists and labels: no store, no clock
// but the one passed in, so each is tested as a table.
namespace WorkspaceRules {

// ---- Section lists ----

using FolderIdsByItem = QHash<QUuid, QSet<QUuid>>;
FolderIdsByItem folderIdsByItem(const QList<NativeFolderItem> &links);

// The root and every descendant; a cycle in the parent links ends the walk, and a
// root no folder has is still in the answer.
QSet<QUuid> folderSubtreeIds(const QList<FavoriteFolder> &folders, const QUuid &root);

QString defaultFilter(WorkspaceSection section);
QString defaultSort(WorkspaceSection section);
QList<FilterOption> filterOptions(WorkspaceSection section, NativeAppLanguage language);
QList<FilterOption> sortOptions(WorkspaceSection section, NativeAppLanguage language);

bool passesFilter(WorkspaceSection section, const QString &filter, const WorkspaceRecord &record, const QDateTime &now);
// Whether `a` goes before `b` under `sort`; used with a stable sort.
bool sortsBefore(const QString &sort, const WorkspaceRecord &a, const WorkspaceRecord &b);

// The rows a section shows, from its unfiltered list. `folderScope`: the active
// folder's subtree in the library; none shows the whole library.
QList<WorkspaceRecord> sectionRecords(WorkspaceSection section, const QString &filter, const QString &sort,
                                      const QList<WorkspaceRecord> &records,
                                      const std::optional<QSet<QUuid>> &folderScope, const QDateTime &now);
// Where `record` goes in `sorted`, a library list in `sort` order, so that the list
// reads as sectionRecords would make it; none when a record already there sorts level
// with it (their order then follows the store's) or the sort is not the library's.
std::optional<qsizetype> librarySortedPlace(const QString &sort, const QList<WorkspaceRecord> &sorted,
                                            const WorkspaceRecord &record);

struct EmptyCopy {
    QString title;
    std::optional<QString> description;
    bool offersShowAll = false;
    friend bool operator==(const EmptyCopy &, const EmptyCopy &) = default;
};
// `hasRecords`: the section's unfiltered list is not empty.
EmptyCopy emptyCopy(WorkspaceSection section, const QString &filter, bool hasRecords, NativeAppLanguage language);

// ---- Folder tree ----

// The sidebar's rows, depth first, siblings by sort order then name; folders whose
// chain never reaches the top follow at depth 0. Depth stops at 4.
QList<FolderTreeRow> folderTreeRows(const QList<FavoriteFolder> &folders, const QLocale &locale = QLocale());
// Each folder's parent, for walking up the tree.
using FolderParents = QHash<QUuid, std::optional<QUuid>>;
FolderParents folderParents(const QList<FavoriteFolder> &folders);
// Adds to `reached` the folders an item held by `holders` counts for: each holder and
// its ancestors (a cycle ends the walk).
void addCountedFolders(const QSet<QUuid> &holders, const FolderParents &parents, QSet<QUuid> &reached);
// The folders with `itemCount` counting each item of the library once per folder whose
// subtree holds it (`links` say which folders hold it).
QList<FavoriteFolder> foldersWithDescendantCounts(const QList<FavoriteFolder> &folders,
                                                  const QList<NativeLibraryItem> &libraryItems,
                                                  const QList<NativeFolderItem> &links);

// ---- Labels ----

QString sourceLabel(const std::optional<QString> &source, const QString &host);
QString libraryTypeLabel(const QString &kind, NativeAppLanguage language);
QString compactTaskReminder(const std::optional<QDateTime> &date);
// A hue in whole degrees from an item id, the same everywhere the note is drawn.
double libraryNoteHue(const QUuid &id);
// How long ago a trash entry was deleted.
QString trashRelative(const QDateTime &date, const QDateTime &now, const QLocale &locale);
// When a trash entry expires.
QString trashDateTime(const QDateTime &date, const QDateTime &now, const QLocale &locale);

} // namespace WorkspaceRules
