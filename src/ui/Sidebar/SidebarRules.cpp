/*
 * Decides what the sidebar does with drops, renames, sizes and record texts, without touching a
 * widget. A dragged row travels as prefixed text; the drop functions parse that text, check it
 * against the drag in progress and the row under the pointer, and return a move or nothing. Chat
 * rows are raw JSON, read through the small thread accessors so that a missing or mistyped field
 * has one meaning everywhere. The functions keep no state between calls: the active drag and the
 * clock time come in as arguments.
 */
#include "SidebarRules.h"

#include "DesignSystem/LinkGate.h"
#include "Library/LibraryDragItem.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QMimeData>
#include <algorithm>

namespace SidebarRules {

namespace {

// The prefixes keep the kinds of drag apart: a chat text fails the folder check, and a prefixed
// folder text has 43 characters, so strictUuid refuses it as a library item.
const QString folderPrefix = QStringLiteral("folder:");
const QString chatPrefix = QStringLiteral("chat:");

// A canonical UUID text only: 36 characters, either letter case, no braces.
std::optional<QUuid> strictUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // Malformed text parses to the null UUID, so the all-zero UUID is refused along with it.
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

// The cap is 40% of the viewport, at most 320: a viewport of 600 allows 240, one of 1000 allows
// 320. A shorter list keeps its measured height.
std::optional<qreal> innerListHeight(std::optional<qreal> measured, qreal viewportHeight)
{
    if (!measured)
        return std::nullopt;
    return std::min(*measured, std::min(0.4 * viewportHeight, 320.0));
}

QString folderDragText(const QUuid &id)
{
    return folderPrefix + id.toString(QUuid::WithoutBraces).toUpper();
}

// The moved folder is read from the text; folderDragActive only shows that a folder drag is under
// way and rules out a drop on its own row. The last field is true above dropBeforeLimit and false
// at or below it.
std::optional<FolderReorder> folderDrop(const std::optional<QUuid> &folderDragActive, const QUuid &rowFolder,
                                        const QStringList &texts, qreal y)
{
    if (!folderDragActive || *folderDragActive == rowFolder)
        return std::nullopt;
    if (texts.isEmpty() || !texts.first().startsWith(folderPrefix))
        return std::nullopt;
    const std::optional<QUuid> moving = strictUuid(QStringView(texts.first()).mid(folderPrefix.size()));
    if (!moving || *moving == rowFolder)
        return std::nullopt;
    return FolderReorder{*moving, rowFolder, y < dropBeforeLimit};
}

std::optional<QUuid> droppedLibraryItem(const QMimeData *mime)
{
    if (!mime)
        return std::nullopt;
    // Once the library format is present it alone decides: a broken item ends here and does not
    // fall back to the plain text.
    if (mime->hasFormat(QString::fromLatin1(LibraryDragItem::mimeType))) {
        const std::optional<LibraryDragItem> item = LibraryDragItem::fromMimeData(mime);
        if (!item)
            return std::nullopt;
        return strictUuid(item->id);
    }
    if (mime->hasText())
        return strictUuid(mime->text().trimmed());
    return std::nullopt;
}

QString threadID(const QJsonObject &row)
{
    const QJsonValue id = row.value(QStringLiteral("id"));
    return id.isString() ? id.toString() : QString();
}

bool threadPinned(const QJsonObject &row)
{
    // A missing or null pinned_at counts as not pinned.
    return row.value(QStringLiteral("pinned_at")).isString();
}

std::optional<QString> threadTitle(const QJsonObject &row)
{
    const QJsonValue title = row.value(QStringLiteral("title"));
    if (!title.isString())
        return std::nullopt;
    return title.toString();
}

QString chatDragText(const QString &threadID)
{
    return chatPrefix + threadID;
}

// A drop on the dragged thread's own row gives no reorder but still sets the flag, unlike the
// default result for a foreign text or a pinned row.
ChatDrop chatDrop(const std::optional<QString> &chatDragActive, const QJsonObject &row, const QStringList &texts,
                  qreal y)
{
    if (!chatDragActive || texts.isEmpty())
        return {};
    const QString &text = texts.first();
    if (!text.startsWith(chatPrefix) || threadPinned(row))
        return {};
    const QString moving = text.mid(chatPrefix.size());
    const QString target = threadID(row);
    if (moving == target)
        return {std::nullopt, true};
    return {ChatReorder{moving, target, y < dropBeforeLimit}, true};
}

bool chatDropTargets(const std::optional<QString> &chatDragActive, const QJsonObject &row)
{
    return chatDragActive && !threadPinned(row) && *chatDragActive != threadID(row);
}

std::optional<QString> renameToSend(const QString &draft, const QJsonObject &capturedRow)
{
    const QString trimmed = draft.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The stored title is compared untrimmed, so a draft left at " Plan " is still sent as "Plan".
    if (const std::optional<QString> current = threadTitle(capturedRow); current && *current == trimmed)
        return std::nullopt;
    return trimmed;
}

// There are k + 1 buttons, stacked above the pill when collapsed and right-aligned beside it
// otherwise. With width 240, size 36 and no update, step is 44: the expanded pill is 152 wide and
// the buttons start at 160 and 204; collapsed, they sit at y 0 and 44, the pill at 88, and the
// height is 128.
FooterGeometry footerGeometry(qreal width, qreal size, bool collapsed, bool updateAvailable)
{
    const qreal s = size;
    const int k = updateAvailable ? 2 : 1;
    const qreal step = s + 8;
    FooterGeometry g;
    g.height = collapsed ? (k + 1) * step + 40 : 40;
    if (collapsed) {
        g.pill = QRectF(0, (k + 1) * step, width, 40);
        const qreal x = std::max<qreal>(0, (width - s) / 2);
        for (int i = 0; i <= k; ++i)
            g.buttons.append(QPointF(x, i * step));
    } else {
        g.pill = QRectF(0, 0, std::max<qreal>(0, width - s - k * step - 8), 40);
        for (int i = 0; i <= k; ++i)
            g.buttons.append(QPointF(width - s - step * (k - i), 2));
    }
    return g;
}

bool isDone(const WorkspaceRecord &record)
{
    return record.deferred && record.deferred->status == DeferredStatus::completed;
}

bool showsPriorityDot(const WorkspaceRecord &record, const QDateTime &now)
{
    if (!record.deferred)
        return false;
    if (record.deferred->priority == TaskPriority::high)
        return true;
    const std::optional<QDateTime> &remind = record.deferred->remindAt;
    // An overdue reminder gives a negative difference, so it shows the dot too.
    return remind && now.secsTo(*remind) <= 86400;
}

std::optional<QString> trimmedNotes(const WorkspaceRecord &record)
{
    const std::optional<QString> note = record.note();
    if (!note)
        return std::nullopt;
    const QString trimmed = note->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Joins notes and address, then shortens the result. Both shortened forms return before the link
// is set, so only a complete remark carries one.
Remark remarkText(const std::optional<QString> &notes, const std::optional<QString> &url)
{
    const QString n = notes.value_or(QString());
    const QString u = url.value_or(QString());
    QString text = n;
    if (!n.isEmpty() && !u.isEmpty())
        text += QStringLiteral(" \u00B7 ");
    text += u;
    Remark remark;
    // The remark is one line: a note written on several lines is cut at its first
    // break, like a long one, and what follows (the address too) is left out.
    const auto breaks = [](QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); };
    const qsizetype brokenAt = std::find_if(text.cbegin(), text.cend(), breaks) - text.cbegin();
    if (brokenAt < text.size()) {
        const QString line = text.left(brokenAt);
        remark.text = (TextUtil::graphemeCount(line) > remarkLimit ? TextUtil::graphemeLeft(line, remarkLimit) : line)
                      + QChar(0x2026);
        return remark;
    }
    // Counting graphemes keeps an emoji or accented letter whole at the cut; the ellipsis comes on
    // top of the limit.
    if (TextUtil::graphemeCount(text) > remarkLimit) {
        remark.text = TextUtil::graphemeLeft(text, remarkLimit) + QChar(0x2026);
        return remark;
    }
    remark.text = text;
    if (u.isEmpty())
        return remark;
    // Only a web address becomes a link: a stored "javascript:" or "file:" stays text.
    const QUrl parsed = LinkGate::webAddress(u);
    // The link range is in QString units: after notes of 4 units and the 3-unit separator, the
    // address starts at 7.
    const qsizetype at = text.indexOf(u);
    if (!parsed.isValid() || at < 0)
        return remark;
    remark.link = parsed;
    remark.linkStart = at;
    remark.linkLength = u.size();
    return remark;
}

std::optional<QString> laterMetaLine(const WorkspaceRecord &record, const QLocale &locale)
{
    if (!record.deferred)
        return std::nullopt;
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    QStringList parts;
    // The date is taken after conversion to local time, so an expiry near midnight shows the
    // user's own day.
    if (const std::optional<QDateTime> &expires = record.deferred->expiresAt)
        parts << WorkspaceCopy::t(L::expires, language) + QLatin1Char(' ')
                     + locale.toString(expires->toLocalTime().date(), QLocale::ShortFormat);
    if (isDone(record))
        parts << WorkspaceCopy::t(L::read, language);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace SidebarRules
