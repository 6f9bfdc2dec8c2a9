#pragma once

#include "Workspace/WorkspaceRecord.h"

#include "Texts/NativeLocalization.h"

#include <QList>
#include <QString>
#include <optional>

struct FavoriteFolder;


// The rules of the record pane and the sticker editor that need no window.
namespace RecordRules {

// What fills a record tab, by the record's kind and its item's kind (compared exactly).
enum class Content { doc, table, canvas, sticker, documentPreview, viewer };
Content contentFor(const WorkspaceRecord &record);

// The metadata grid's three values.
QString typeLabel(const WorkspaceRecord &record, NativeAppLanguage language);
QString folderLabel(const WorkspaceRecord &record, const QList<FavoriteFolder> &folders, NativeAppLanguage language);
QString statusLabel(const WorkspaceRecord &record, NativeAppLanguage language);

// The viewer's note: the library item's "user_note", else a read-later or to-do
// item's notes; none when empty.
std::optional<QString> noteText(const WorkspaceRecord &record);

// The link card's tab title: the record's title, else the address's host, else empty.
QString linkTabTitle(const WorkspaceRecord &record, const QUrl &url);

// An edit of a bounded field: `after` as typed, unless it holds more than
// `limit` user-perceived characters and more than `before` did; then only as
// much of the inserted text as fits is kept. Text already over the limit (from
// another client or an import) is never cut. `caret` receives the UTF-16 offset
// just after what was kept of the insertion.
QString boundedEdit(const QString &before, const QString &after, qsizetype limit, qsizetype *caret = nullptr);

} // namespace RecordRules
