#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "Texts/AppCopy.h"
#include "Texts/AppIcon.h"
#include "Workspace/WorkspaceTypes.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The rules of the detail panel that need no window: what a typed text opens on a
// blank tab, what a folded tab shows as its icon, how a tab's chip is titled.
namespace DetailRules {

// ---- Tab strip ----

// "New tab" for a blank tab whatever it stores, else the title, else "Untitled".
QString chipTitle(const DetailTab &tab, NativeAppLanguage language);

// ---- Blank tab ----

// A typed web address: one word, http or https (https when no scheme is typed),
// a host with a dot inside. Anything else is a search.
std::optional<QUrl> blankTabURL(const QString &text);

struct BlankTabEntry {
    enum class Kind { create, link, record };
    Kind kind = Kind::create;
    AddItemType type = AddItemType::doc; // create
    QUrl url;                            // link
    std::optional<WorkspaceRecord> record;

    QString id() const;
    friend bool operator==(const BlankTabEntry &a, const BlankTabEntry &b) { return a.id() == b.id(); }
};

// What a blank tab offers to create, in order.
const QList<AddItemType> &blankTabCreates();
// Saved items a query lists at most.
constexpr int blankTabRecordLimit = 8;

// The list under the field: the typed address, up to eight saved items whose
// title, domain or address contains the query (read-later, to-do, library, in
// list order), then the kinds to create whose label contains it. An empty query
// lists only the kinds to create.
QList<BlankTabEntry> blankTabEntries(const QString &query, const QList<WorkspaceRecord> &later,
                                     const QList<WorkspaceRecord> &todo, const QList<WorkspaceRecord> &library,
                                     NativeAppLanguage language);

struct EntryLook {
    QString title;
    std::optional<QString> subtitle;
    AppIcon icon = AppIcon::Globe;
    std::optional<ThemedColor> tint; // none: DS.secondary
};
EntryLook blankTabEntryLook(const BlankTabEntry &entry, NativeAppLanguage language);

// The highlight after a step of the arrow keys: wraps at both ends.
int movedHighlight(int highlight, int step, int count);
// The highlight as used: clamped to the last entry, 0 for an empty list.
int clampedHighlight(int highlight, int count);

// ---- Collapsed rail ----

// The tab's record among read-later, to-do, library and trash records (in that
// order), by its record id, else its own id.
std::optional<WorkspaceRecord> railTabRecord(const DetailTab &tab, const QList<WorkspaceRecord> &later,
                                             const QList<WorkspaceRecord> &todo,
                                             const QList<WorkspaceRecord> &library,
                                             const QList<WorkspaceRecord> &trash);

struct RailTabVisual {
    enum class Kind { favicon, glyph };
    Kind kind = Kind::glyph;
    std::optional<QUrl> pageURL;     // favicon
    std::optional<QUrl> preferred;   // favicon: the read-later or to-do item's own icon
    AppIcon icon = AppIcon::Plus;    // glyph
    std::optional<ThemedColor> tint; // glyph; none: DS.secondary
};
RailTabVisual railTabVisual(const DetailTab &tab, const std::optional<WorkspaceRecord> &record);

// ---- Document preview ----

// The type word the preview goes by: the record's document type, "document"
// without one. Compared exactly: "PDF" is not a PDF the preview downloads.
QString previewType(const WorkspaceRecord &record);

// The name of the copy handed to another application: the stored file name cut
// to its last path part, with ".<type>" added unless it already ends so (in any
// case); "document.<type>" when there is no usable name.
QString previewCopyName(const std::optional<QString> &storedName, const QString &type);

} // namespace DetailRules
