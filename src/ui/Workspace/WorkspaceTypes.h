#pragma once

#include "Texts/AppCopy.h"
#include "Texts/AppIcon.h"
#include "WorkspaceRecord.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// Where the main column is. `later` and `todo` are never shown there: navigating
// to them pins their drop-down panel over the library.
enum class WorkspaceSection { later, todo, library, graph, digest, trash, settings };
QString rawValue(WorkspaceSection section);
std::optional<WorkspaceSection> workspaceSectionFromRawValue(QStringView raw);
const QList<WorkspaceSection> &allWorkspaceSections();
inline size_t qHash(WorkspaceSection s, size_t seed = 0) noexcept { return ::qHash(int(s), seed); }

// What can be created, in the order menus list it.
enum class AddItemType { later, todo, doc, canvas, table, link, sticker, image, document, folder };
QString rawValue(AddItemType type);
std::optional<AddItemType> addItemTypeFromRawValue(QStringView raw);
const QList<AddItemType> &allAddItemTypes();
L addItemLabelKey(AddItemType type);
// The icon beside it in the add menu and on a blank tab's entries.
AppIcon addItemIcon(AddItemType type);
// The add menu of a section: empty where nothing is created.
QList<AddItemType> addItemOptions(WorkspaceSection section);

// One tab of the detail panel. A record tab's id is its record's id; browser and
// blank tabs get a fresh one.
struct DetailTab {
    QUuid id;
    QString title;
    std::optional<QUrl> browserURL;
    std::optional<QUuid> recordID;
    bool isBlank = false;
    QString blankQuery;
    // A table that is not among the loaded library records, kept so the tab can show it.
    std::optional<WorkspaceRecord> remoteTable;

    friend bool operator==(const DetailTab &, const DetailTab &) = default;
};

// The backend half of a search; local hits are always there.
enum class SearchState { idle, loading, ready, error };

struct FilterOption {
    QString value;
    QString label;
    friend bool operator==(const FilterOption &, const FilterOption &) = default;
};

struct FolderTreeRow {
    FavoriteFolder folder;
    int depth = 0;
    bool isFirst = false;
    bool isLast = false;
    QList<int> ancestorLines; // the guide-line columns that pass through this row
    friend bool operator==(const FolderTreeRow &, const FolderTreeRow &) = default;
};

// A one-shot request to the settings screen, consumed by it.
enum class SettingsNavRequest { profile, account, root };

struct FolderEditorTarget {
    FavoriteFolder folder;
    QString initialName;
    std::optional<QString> initialEmoji;
    double initialHue = 0;
    friend bool operator==(const FolderEditorTarget &, const FolderEditorTarget &) = default;
};

// One hit of the workspace search, before and after ranking.
struct SmartSearchResult {
    QString scope; // "later", "todo" or "library"
    WorkspaceRecord record;
    double serverConfidence = 0;
    bool serverBestMatch = false;
    std::optional<double> lexicalConfidence;
    double confidence = 0;
    int index = 0;
    bool isBestMatch = false;

    QString id() const;
    friend bool operator==(const SmartSearchResult &, const SmartSearchResult &) = default;
};
