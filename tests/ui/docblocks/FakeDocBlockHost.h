/*
 * Implements the interface a block row talks to with plain containers, so rows can be driven
 * without a real editor. Getters hand back what the public fields hold, while operations change
 * those fields, append a short name to calls, raise saves, or do nothing. Writing a block, setting
 * a height, folding and picking a callout colour emit changed(); focus, blur, selection and
 * pending edit changes are silent. A test that sets a field directly therefore emits changed()
 * itself or calls the row's sync().
 */
#pragma once

#include "DocEditor/Blocks/DocBlockHost.h"
#include "DocEditor/Blocks/DocMentionPreview.h"
#include "DocEditor/Blocks/DocBlockRowLayout.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

// The editor as a block row sees it: plain state the test sets, and every
// operation recorded by name.
class FakeDocBlockHost : public DocBlockHost {
public:
    QList<DocBlockModel> list;
    // A missing key means no height has been reported, which height() passes on as nullopt rather
    // than as 0.
    QHash<QUuid, qreal> heights;
    std::optional<QUuid> active;
    std::optional<QUuid> menuBlock;
    // No method here raises this or the next two counters; they stay at 0 until a test changes
    // them.
    int revision = 0;
    int media = 0;
    int mentions = 0;
    std::optional<DocDocSelection> selection;
    std::optional<DocPendingEdit> pending;
    std::optional<std::pair<QUuid, DocDropEdge>> drop;
    QSet<QUuid> collapsed;
    // Not owned. RowsFixture points it at its window, so drag locations are expected in that
    // window's coordinates.
    QWidget *space = nullptr;
    QStringList calls;
    // Raised by scheduleSave() and also directly by setCalloutBackground(), so one counter covers
    // both ways of saving.
    int saves = 0;
    QList<QPointF> dragLocations;

    int blockCount() const override { return int(list.size()); }
    // The index must lie between 0 and blockCount() - 1. The reference points into list, so it
    // must not be kept across changes to list.
    const DocBlockModel &blockAt(int index) const override { return list[index]; }
    // Linear search by id. The -1 for an unknown id is what writeBlock(), calloutColorEntries()
    // and setCalloutBackground() test before they index into list.
    int indexOf(const QUuid &id) const override
    {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].id == id) return int(i);
        return -1;
    }
    std::optional<qreal> height(const QUuid &id) const override
    {
        return heights.contains(id) ? std::optional<qreal>(heights.value(id)) : std::nullopt;
    }
    std::optional<QUuid> activeBlockId() const override { return active; }
    std::optional<QUuid> menuBlockId() const override { return menuBlock; }
    int renderRevision() const override { return revision; }
    int mediaVersion() const override { return media; }
    int mentionRevision() const override { return mentions; }
    std::optional<DocDocSelection> docSelection() const override { return selection; }
    std::optional<DocPendingEdit> pendingEdit() const override { return pending; }
    std::optional<std::pair<QUuid, DocDropEdge>> dropTarget() const override { return drop; }
    bool isCollapsed(const QUuid &id) const override { return collapsed.contains(id); }
    // Needs an empty block that is either the active one or, by singleEmptyDoc, the sole block.
    // With no active block the optional compares unequal to any id, so only singleEmptyDoc can
    // bring the hint.
    QString hintText(const DocBlockModel &block, bool singleEmptyDoc) const override
    {
        return block.inline_.isEmpty() && (singleEmptyDoc || active == block.id) ? QStringLiteral("Type '/' for commands")
                                                                                 : QString();
    }
    // Gives a look for any id, so the optional is always filled; only the id "gone" is marked
    // unavailable.
    std::optional<DocMentionChip::Look> chipLook(const QString &itemId) const override
    {
        DocMentionChip::Look look;
        look.title = QStringLiteral("Item ") + itemId;
        look.unavailable = itemId == u"gone";
        return look;
    }
    std::optional<DocMentionPreviewContent> previewContent(const QString &itemId) const override
    {
        return DocMentionPreviewContent{itemId, AppIcon::Notebook, QStringLiteral("Item"), QStringLiteral("text"), {}, false};
    }
    // Ten entries in a fixed order, the key serving for both strings. The last value is true for
    // the key the block stores now; a stored colour outside the ten leaves all of them false.
    QList<DocCalloutColorEntry> calloutColorEntries(const QUuid &id) const override
    {
        QList<DocCalloutColorEntry> out;
        const int i = indexOf(id);
        const QString current = i >= 0 ? list[i].backgroundColor : QString();
        for (const char *key : {"default", "gray", "brown", "red", "orange", "yellow", "green", "blue", "purple", "pink"})
            out.append({QString::fromLatin1(key), QString::fromLatin1(key), current == QLatin1String(key)});
        return out;
    }
    QWidget *dragSpace() const override { return space; }

    // Replaces the block of the same id in place. An unknown id leaves the list as it is, yet
    // changed() goes out in both cases.
    void writeBlock(const DocBlockModel &block) override
    {
        const int i = indexOf(block.id);
        if (i >= 0) list[i] = block;
        emit changed();
    }
    void setHeight(const QUuid &id, qreal h) override
    {
        heights[id] = h;
        emit changed();
    }
    void focusBlock(const QUuid &id) override { active = id; }
    // Clears the focus only while this block still holds it: after focusBlock(b), a late
    // blurBlock(a) leaves b active.
    void blurBlock(const QUuid &id) override
    {
        if (active == id) active.reset();
    }
    void clearSelections() override { selection.reset(); }
    // Matched by token, not by block, so a late report about an older edit cannot clear a newer
    // one.
    void pendingEditDone(const QUuid &token) override
    {
        if (pending && pending->token == token) pending.reset();
    }
    void registerTextView(const QUuid &, DocBlockTextView *) override { calls << QStringLiteral("register"); }
    void unregisterTextView(const QUuid &, DocBlockTextView *) override { calls << QStringLiteral("unregister"); }
    void historyAction(bool redo) override { calls << (redo ? QStringLiteral("redo") : QStringLiteral("undo")); }
    void scheduleSave(bool) override { ++saves; }
    void queueFormatSelection(const QUuid &, DocBlockTextView *) override {}
    bool formatShortcut(const QString &, const QUuid &, DocBlockTextView *) override { return false; }
    void openMention(const QString &id) override { calls << QStringLiteral("open ") + id; }
    void enterSplit(const QUuid &, const DocInlineRuns &, const DocInlineRuns &) override { calls << QStringLiteral("split"); }
    void exitCodeBlock(const QUuid &, bool) override { calls << QStringLiteral("exitCode"); }
    void backspaceAtStart(const QUuid &) override { calls << QStringLiteral("backspace"); }
    void finishDocSelection(const QUuid &, int, QPoint) override {}
    bool copyCrossBlockSelection() override { return false; }
    void selectAllDoc() override { calls << QStringLiteral("selectAll"); }
    bool replaceCrossBlockSelection() override
    {
        calls << QStringLiteral("replaceSelection");
        selection.reset();
        return true;
    }
    void indentBlock(const QUuid &, int delta) override { calls << QStringLiteral("indent %1").arg(delta); }
    void pasteTable(const QUuid &, const QList<DocTableRow> &, const DocInlineRuns &, const DocInlineRuns &) override {}
    std::optional<QString> imageDataUrl(const QImage &) override { return std::nullopt; }
    void insertImageBlock(const QString &, const QUuid &) override {}
    void pasteMarkdown(const QList<NativeDocBlock> &, const DocInlineRuns &, const DocInlineRuns &, const QUuid &) override {}
    // Trigger and query are run together, so '@' with "ab" is recorded as "trigger @ab". The two
    // numbers are not recorded.
    void openTrigger(const QUuid &, QChar trigger, const QString &query, int, int) override
    {
        calls << QStringLiteral("trigger ") + trigger + query;
    }
    void closeMenu(const QUuid &) override {}
    bool menuKey(DocMenuKey) override { return false; }
    void toggleHeading(const QUuid &id) override
    {
        // remove() tells whether the id was present, so one call both unfolds a folded block and
        // shows that an open one has to be added.
        if (!collapsed.remove(id)) collapsed.insert(id);
        emit changed();
    }
    void setCalloutBackground(const QUuid &id, const QString &key) override
    {
        const int i = indexOf(id);
        // Unlike writeBlock(), an unknown id ends here, before the save is counted and the signal
        // sent.
        if (i < 0) return;
        list[i].backgroundColor = key;
        ++saves;
        emit changed();
    }
    void cycleCalloutEmoji(const QUuid &) override { calls << QStringLiteral("cycleEmoji"); }
    // Kept in order of arrival, so a test can count the moves as well as compare their places.
    void updateBlockDrag(const QUuid &, QPointF location) override { dragLocations << location; }
    void finishBlockDrag(const QUuid &, QPointF) override { calls << QStringLiteral("finishDrag"); }
    void dropOnBlock(const QMimeData *, const QUuid &) override { calls << QStringLiteral("drop"); }
};
