#pragma once

#include "Workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QRectF>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

class QMimeData;

// The sidebar's and the Later/Todo panel's rules that need no window: drop
// decisions, list heights, footer geometry, the to-do row's texts. Each is
// tested as a table.
namespace SidebarRules {

// ---- Inner lists (folder tree, chat history) ----

// The height a list gets: none before it was measured, else its content height
// capped at 40 % of the viewport and at 320.
std::optional<qreal> innerListHeight(std::optional<qreal> measured, qreal viewportHeight);

// Rows above this line of a row take a drop before the row, the rest after it.
constexpr qreal dropBeforeLimit = 15;

// ---- Folder rows ----

// "folder:" and the id, upper case with hyphens.
QString folderDragText(const QUuid &id);

struct FolderReorder {
    QUuid moving;
    QUuid target;
    bool before = true;
    friend bool operator==(const FolderReorder &, const FolderReorder &) = default;
};
// A folder dropped on the row of `rowFolder` at `y` (from the row's top): the
// reorder it asks for, or none when the drop is refused.
std::optional<FolderReorder> folderDrop(const std::optional<QUuid> &folderDragActive, const QUuid &rowFolder,
                                        const QStringList &texts, qreal y);

// The library item a drop carries: the drag payload's id, else a plain text that
// is a bare UUID. Folder and chat payloads are no item.
std::optional<QUuid> droppedLibraryItem(const QMimeData *mime);

// ---- Chat history rows ----

QString threadID(const QJsonObject &row);
bool threadPinned(const QJsonObject &row);
std::optional<QString> threadTitle(const QJsonObject &row);
QString chatDragText(const QString &threadID);

struct ChatReorder {
    QString moving;
    QString target;
    bool before = true;
    friend bool operator==(const ChatReorder &, const ChatReorder &) = default;
};
struct ChatDrop {
    std::optional<ChatReorder> reorder; // accepted when set
    bool clearsDragActive = false;
};
ChatDrop chatDrop(const std::optional<QString> &chatDragActive, const QJsonObject &row, const QStringList &texts,
                  qreal y);
// Whether a pending thread drag may mark this row as its target.
bool chatDropTargets(const std::optional<QString> &chatDragActive, const QJsonObject &row);

// The title a rename sends, or none when nothing is to be sent (empty, or the
// thread's title as it was when the rename started).
std::optional<QString> renameToSend(const QString &draft, const QJsonObject &capturedRow);

// ---- Footer ----

struct FooterGeometry {
    qreal height = 0;
    QRectF pill;
    QList<QPointF> buttons; // settings, sync and, with an update, update
};
FooterGeometry footerGeometry(qreal width, qreal size, bool collapsed, bool updateAvailable);

// ---- Later cards and to-do rows ----

// A high priority, or a reminder at most a day ahead (past ones included).
bool showsPriorityDot(const WorkspaceRecord &record, const QDateTime &now);

struct Remark {
    QString text;
    std::optional<QUrl> link; // only a web address, found in the text
    qsizetype linkStart = -1;  // UTF-16 offsets into text
    qsizetype linkLength = 0;
    friend bool operator==(const Remark &, const Remark &) = default;
};
constexpr qsizetype remarkLimit = 40;
std::optional<QString> trimmedNotes(const WorkspaceRecord &record);
Remark remarkText(const std::optional<QString> &notes, const std::optional<QString> &url);

// The card's meta line: the expiry date and, when read, "Read"; none otherwise.
std::optional<QString> laterMetaLine(const WorkspaceRecord &record, const QLocale &locale);
bool isDone(const WorkspaceRecord &record);

} // namespace SidebarRules
