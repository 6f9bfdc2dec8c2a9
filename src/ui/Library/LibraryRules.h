#pragma once

#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/GeneratedColors.h"
#include "Texts/AppIcon.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"

#include <QColor>
#include <QUrl>
#include <functional>
#include <optional>

// The decisions of the library grid and list that need no window.
namespace LibraryRules {

// ---- Grid or list ----

// Two 280 px columns and their gap; a list needs a little more room before it
// turns back into a grid, so a width near the edge does not flip the form.
inline constexpr qreal gridThreshold = 572;
inline constexpr qreal listThreshold = 580;

struct FormChange {
    bool isList = true;
    bool animated = false;
};
// The form after measuring `width`, or none when the current one stays.
std::optional<FormChange> nextForm(std::optional<bool> isList, qreal width, bool reduceMotion);

// ---- Grid placement ----
inline constexpr qreal gridSpacing = 12;
inline constexpr qreal gridMinimumColumnWidth = 280;
inline constexpr int gridMinimumColumns = 1;
inline constexpr int gridMaximumColumns = 5;

// ---- Cards ----

enum class Face { web, image, note, document, doc, canvas, table };
// By the library kind, compared exactly ("Image" is a web card).
Face face(const WorkspaceRecord &record);
// Whether the card's menu offers "Edit".
bool cardShowsEdit(Face face);

// Selected only in the library section.
bool isSelected(const WorkspaceRecord &record, const std::optional<QUuid> &selectedId, bool inLibrarySection);

// ---- List rows ----

struct TypeStyle {
    AppIcon icon = AppIcon::Document;
    ThemedColor accent;
};
TypeStyle listTypeStyle(const WorkspaceRecord &record);
bool rowIsWeb(const WorkspaceRecord &record);
bool rowPreviewIsRemote(const WorkspaceRecord &record);
std::optional<QUrl> rowFaviconURL(const WorkspaceRecord &record);
AppIcon rowTypeIcon(const WorkspaceRecord &record);
// None where the row draws a neutral tile (links, read-later items, untinted kinds).
std::optional<ThemedColor> rowTypeAccent(const WorkspaceRecord &record);
// 64-bit FNV-1a over the id's upper-case text, modulo 360: stable across runs,
// unlike qHash, so a sticker keeps its colour after a restart.
int stickerHue(const QUuid &id);

// ---- Context menu ----

struct MenuActions {
    std::function<void()> downloadImage;
    std::function<void()> copyImage;
    std::function<void()> edit;
    std::function<void()> move;
    std::function<void()> trash;
};
// In fixed order: Download image, Copy image (images), Edit (when shown), Move
// (library records), Move to Trash.
QList<QuorrelMenuItem> menuItems(const WorkspaceRecord &record, bool showsEdit, NativeAppLanguage language,
                                 const MenuActions &actions);

} // namespace LibraryRules
