/*
 * Derives from a workspace record the content kind, the labels, the note and the tab title, and
 * limits the length of an edited text. The functions keep no state and work from their arguments
 * alone. `boundedEdit` counts length in graphemes but cuts and reports the caret in UTF-16
 * offsets, so `boundaryAtOrBefore` keeps its first cut from splitting a character.
 */
#include "RecordRules.h"

#include "Backend/NativeModels.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <QTextBoundaryFinder>

namespace RecordRules {

Content contentFor(const WorkspaceRecord &record)
{
    if (record.kind != WorkspaceRecord::Kind::library)
        return Content::viewer;
    const QString kind = record.libraryKind();
    if (kind == u"doc")
        return Content::doc;
    if (kind == u"table")
        return Content::table;
    if (kind == u"canvas")
        return Content::canvas;
    if (kind == u"sticker")
        return Content::sticker;
    if (kind == u"document")
        return Content::documentPreview;
    // A library kind not listed above falls back to the viewer, as records outside the library do.
    return Content::viewer;
}

QString typeLabel(const WorkspaceRecord &record, NativeAppLanguage language)
{
    switch (record.kind) {
    case WorkspaceRecord::Kind::later:
        return WorkspaceCopy::t(L::later, language);
    case WorkspaceRecord::Kind::todo:
        return WorkspaceCopy::t(L::todo, language);
    case WorkspaceRecord::Kind::library:
        return record.libraryKind();
    case WorkspaceRecord::Kind::trash:
        return WorkspaceCopy::t(L::trash, language);
    }
    return {};
}

QString folderLabel(const WorkspaceRecord &record, const QList<FavoriteFolder> &folders, NativeAppLanguage language)
{
    // The order of `folders` decides, not that of the record's ids: a record in several folders
    // gets the first match in that list. With no match it is labelled as all items.
    if (record.kind == WorkspaceRecord::Kind::library)
        for (const FavoriteFolder &folder : folders)
            if (record.folderIds.contains(folder.id))
                return folder.displayName();
    return WorkspaceCopy::t(L::allItems, language);
}

QString statusLabel(const WorkspaceRecord &record, NativeAppLanguage language)
{
    // Processing state comes first, so a library entry still pending or failed shows that even if
    // its deferred part is completed.
    if (record.library) {
        const QString &status = record.library->processingStatus;
        if (status == u"processing" || status == u"pending")
            return WorkspaceCopy::t(L::processing, language);
        if (status == u"failed")
            return WorkspaceCopy::t(L::failed, language);
    }
    if (record.deferred && record.deferred->status == DeferredStatus::completed)
        return WorkspaceCopy::t(L::completed, language);
    return WorkspaceCopy::t(L::ready, language);
}

std::optional<QString> noteText(const WorkspaceRecord &record)
{
    if (record.library) {
        // The library note wins over the deferred one; an empty note counts as missing and falls
        // through.
        const QString note = record.library->metadata.value(QStringLiteral("user_note"));
        if (!note.isEmpty())
            return note;
    }
    if (record.deferred && record.deferred->notes && !record.deferred->notes->isEmpty())
        return *record.deferred->notes;
    return std::nullopt;
}

QString linkTabTitle(const WorkspaceRecord &record, const QUrl &url)
{
    if (const auto title = record.title())
        return *title;
    return url.host();
}

namespace {

// Moves a UTF-16 offset back to the grapheme boundary at or before it.
qsizetype boundaryAtOrBefore(const QString &text, qsizetype offset)
{
    if (offset <= 0 || offset >= text.size())
        return std::clamp<qsizetype>(offset, 0, text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    if (finder.isAtBoundary())
        return offset;
    // `toPreviousBoundary` returns -1 when there is none, which the lower bound turns into 0.
    return std::max<qsizetype>(0, finder.toPreviousBoundary());
}

} // namespace

// Keeps what surrounds the edit and shortens only the inserted piece. With limit 5, "abcd" edited
// to "abXYZcd" shares "ab" and "cd", leaving room for one grapheme: the result is "abXcd" with the
// caret at 3. `caret` may be null.
QString boundedEdit(const QString &before, const QString &after, qsizetype limit, qsizetype *caret)
{
    const qsizetype afterCount = TextUtil::graphemeCount(after);
    // Where the edit happened: what the two texts share at their start and end.
    qsizetype prefix = 0;
    const qsizetype shortest = std::min(before.size(), after.size());
    while (prefix < shortest && before[prefix] == after[prefix])
        ++prefix;
    // Two different emoji can share their first UTF-16 unit, so the raw prefix may end inside a
    // character. This must precede the suffix count, which depends on the prefix.
    prefix = boundaryAtOrBefore(after, prefix);
    qsizetype suffix = 0;
    // The bound stops the suffix from overlapping the prefix. For "aa" becoming "aaa" the prefix
    // takes 2, the suffix 0, and the last "a" counts as inserted.
    while (suffix < shortest - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const qsizetype suffixStart = after.size() - suffix;
    const qsizetype insertedEnd = std::max(prefix, suffixStart);
    if (caret)
        *caret = insertedEnd;
    // A text already over the limit may still be edited as long as it doesn't grow, so deleting
    // from it works.
    if (afterCount <= limit || afterCount <= TextUtil::graphemeCount(before))
        return after;

    const QString head = after.left(prefix);
    const QString tail = after.mid(insertedEnd);
    const QString inserted = after.mid(prefix, insertedEnd - prefix);
    // Zero or negative when the kept parts already fill the limit; nothing of the insertion
    // survives then.
    const qsizetype room = limit - TextUtil::graphemeCount(head + tail);
    const QString kept = room > 0 ? TextUtil::graphemeLeft(inserted, room) : QString();
    QString result = head + kept + tail;
    // Joining pieces can change where graphemes begin and end, so the result is counted again. If
    // it exceeds both the limit and the old length, the whole edit is refused.
    if (TextUtil::graphemeCount(result) > std::max(limit, TextUtil::graphemeCount(before))) {
        if (caret)
            *caret = std::min(prefix, before.size());
        return before;
    }
    if (caret)
        *caret = prefix + kept.size();
    return result;
}

} // namespace RecordRules
