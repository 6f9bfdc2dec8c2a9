// Block operations of the editor: splitting, joining, nesting, paste, drag and
// drop, callouts, hints and the image address.
#include "DocDocEditor.h"

#include "DocEditor/Blocks/DocImageSource.h"

#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocInlineRange.h"
#include "DocEditorCopy.h"
#include "Texts/NativeLocalization.h"

#include <QUrl>

using T = DocBlockModel::BlockType;

namespace {

// Freezes a block into the shared const form the list holds. An edit copies a block, changes the
// copy and puts a new pointer in the list, so undo snapshots that share the old block stay as they
// were.
DocBlockRef shared(DocBlockModel value)
{
    return std::make_shared<const DocBlockModel>(std::move(value));
}

DocBlockModel newBlock(T type, int depth, const DocInlineRuns &runs = {})
{
    DocBlockModel b(type, runs);
    b.depth = depth;
    return b;
}

// Text joined to one of these types would drop out of sight, so pasteMarkdown asks here before it
// adds the tail to the last pasted block.
bool showsNoRuns(T type)
{
    return type == T::codeBlock || type == T::image || type == T::divider || type == T::table;
}

QString currentText(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

} // namespace

// The caret is requested through a pending edit, not set on the view, because a block inserted a
// moment ago may have no view yet. Call it after replaceBlocks, when the id is already in the
// list.
void DocDocEditor::caretTo(const QUuid &id, bool selectEnd, std::optional<qsizetype> caret)
{
    setActiveBlockId(id);
    DocPendingEdit edit;
    edit.blockId = id;
    edit.selectEnd = selectEnd;
    edit.caret = caret;
    setPendingEdit(edit);
}

// ---- Return, Backspace, Tab ----

void DocDocEditor::enterSplit(const QUuid &id, const DocInlineRuns &head, const DocInlineRuns &tail)
{
    setDocSelection(std::nullopt);
    const int i = indexOfBlock(id);
    if (i < 0) return;
    const DocBlockModel current = *m_blocks[i];
    DocBlockList list = m_blocks;

    // A table has no runs to divide: head and tail are left unused and an empty paragraph at the
    // table's depth follows it.
    if (current.type == T::table) {
        const DocBlockModel follower = newBlock(T::paragraph, current.depth);
        list.insert(i + 1, shared(follower));
        replaceBlocks(std::move(list));
        caretTo(follower.id, true);
        scheduleSave(false, false, true);
        return;
    }
    const bool empty = current.inline_.isEmpty();
    // Return in an empty list item, quote or heading ends the formatting instead of adding another
    // such block. Id and depth stay, so a nested item becomes a nested paragraph, which the next
    // Return moves outward.
    if (empty && (current.isList() || current.type == T::quote || current.type == T::heading)) {
        DocBlockModel value = current;
        value.type = T::paragraph;
        value.level = 1;
        value.isToggleable = false;
        setBlockAt(i, std::move(value));
        scheduleSave(false, false, true);
        return;
    }
    if (empty && current.type == T::paragraph && current.depth >= 1) {
        const int d = current.depth;
        // Counts the rest of the group the paragraph is leaving. Lowered in place it would take
        // those blocks as its own children, so it moves behind them: depths 1 (this one), 1, 2, 0
        // give n = 2 and end as 1, 2, 0 (this one), 0.
        int n = 0;
        while (i + 1 + n < list.size() && list[i + 1 + n]->depth >= d) ++n;
        DocBlockModel value = current;
        value.depth = d - 1;
        if (n == 0) {
            setBlockAt(i, std::move(value));
        } else {
            list.removeAt(i);
            // The removal shifted the group up by one, so i + n is the place just past its last
            // block.
            list.insert(i + n, shared(std::move(value)));
            replaceBlocks(std::move(list));
        }
        scheduleSave(false, false, true);
        return;
    }
    DocBlockModel kept = current;
    kept.inline_ = head;
    // A heading is followed by plain text; other types repeat, so a list goes on with another
    // item. Only type, depth and the tail are handed over, and the follower's other fields start
    // at their defaults.
    T nextType = current.type == T::heading ? T::paragraph : current.type;
    // Under a foldable block the tail becomes its first child: from depth 1 the follower gets
    // depth 2.
    DocBlockModel follower = newBlock(nextType, current.isFoldable() ? current.depth + 1 : current.depth, tail);
    list[i] = shared(std::move(kept));
    list.insert(i + 1, shared(follower));
    replaceBlocks(std::move(list));
    caretTo(follower.id, true);
    scheduleSave(false, false, true);
}

// Moves the caret out of a code block into the nearest block below that takes text, and makes a
// paragraph when there is none.
void DocDocEditor::exitCodeBlock(const QUuid &id, bool stripTrailing)
{
    const int i = indexOfBlock(id);
    if (i < 0) return;
    DocBlockList list = m_blocks;
    const DocBlockModel &code = *list[i];
    // Only a full pair of line breaks at the end is removed, so "a" with two breaks is stored as
    // "a", while a single break stays part of the code.
    if (stripTrailing && code.code.endsWith(u"\n\n"_qs)) {
        DocBlockModel value = code;
        value.code.chop(2);
        list[i] = shared(std::move(value));
    }
    std::optional<QUuid> target;
    for (int j = i + 1; j < list.size(); ++j) {
        const T type = list[j]->type;
        // These types take no caret and are passed over: with an image and a divider between the
        // code and a paragraph, the caret lands in the paragraph. Another code block does count as
        // a target.
        if (type != T::image && type != T::divider && type != T::table) {
            target = list[j]->id;
            break;
        }
    }
    if (!target) {
        // The paragraph goes directly under the code block, ahead of any images, dividers or
        // tables that the search passed over.
        const DocBlockModel paragraph = newBlock(T::paragraph, list[i]->depth);
        list.insert(i + 1, shared(paragraph));
        target = paragraph.id;
    }
    replaceBlocks(std::move(list));
    caretTo(*target, false);
    scheduleSave(false, false, true);
}

// Each press takes off one layer: first depth, then type, and only a paragraph at depth 0 acts on
// the block above. A bullet at depth 2 needs two presses to reach depth 0, a third to become a
// paragraph and a fourth to join the text above.
void DocDocEditor::backspaceAtStart(const QUuid &id)
{
    setDocSelection(std::nullopt);
    const int i = indexOfBlock(id);
    if (i < 0) return;
    DocBlockModel value = *m_blocks[i];
    if (value.type == T::codeBlock) {
        // A code block that holds code ignores the key; an empty one moves outward first and turns
        // into a paragraph at depth 0.
        if (!value.code.isEmpty()) return;
        if (value.depth >= 1) {
            --value.depth;
        } else {
            value.code.clear();
            value.type = T::paragraph;
            value.level = 1;
        }
        setBlockAt(i, std::move(value));
        scheduleSave(false, false, true);
        return;
    }
    if (value.type == T::table) return;
    if (value.depth >= 1) {
        --value.depth;
        setBlockAt(i, std::move(value));
        scheduleSave(false, false, true);
        return;
    }
    if (value.type != T::paragraph) {
        value.type = T::paragraph;
        value.level = 1;
        setBlockAt(i, std::move(value));
        scheduleSave(false, false, true);
        return;
    }
    if (i == 0) return;
    const DocBlockModel &above = *m_blocks[i - 1];
    DocBlockList list = m_blocks;
    // There is no text to join here, so the key removes the image or divider and the paragraph
    // keeps its id and text.
    if (above.type == T::image || above.type == T::divider) {
        list.removeAt(i - 1);
        replaceBlocks(std::move(list));
        scheduleSave(false, false, true);
        return;
    }
    // A code block or a table shows no runs to join into; the paragraph's text
    // would be lost, so the key does nothing there.
    if (above.type == T::codeBlock || above.type == T::table) return;
    // Measured before the texts are joined, since afterwards the meeting point is lost. With "ab"
    // above "cd" the caret lands between b and c.
    const qsizetype seam = docStorageUnitCount(above.inline_);
    DocBlockModel joined = above;
    joined.inline_ += value.inline_;
    // Copied out because joined is moved from below, and above refers to a block of the list that
    // replaceBlocks exchanges. The joined block keeps the upper block's id, type and depth.
    const QUuid aboveId = joined.id;
    list[i - 1] = shared(std::move(joined));
    list.removeAt(i);
    replaceBlocks(std::move(list));
    caretTo(aboveId, false, seam);
    scheduleSave(false, false, true);
}

// Changes the depth of this one block; the blocks nested below it keep theirs.
void DocDocEditor::indentBlock(const QUuid &id, int delta)
{
    const int i = indexOfBlock(id);
    if (i < 0) return;
    DocBlockModel value = *m_blocks[i];
    const int s = value.depth + delta;
    // The raw sum may fall below zero and is held at 0. At depth 0 with delta -1, s is -1 and n is
    // 0, equal to the present depth, so nothing is changed or saved.
    const int n = std::max(0, s);
    if (n == value.depth) return;
    // A result of 0 needs no parent and skips this check. A deeper one needs a list item, a
    // toggleable heading or a quote directly above.
    if (s > 0) {
        if (i == 0) return;
        const DocBlockModel &above = *m_blocks[i - 1];
        const bool nests = above.isList() || (above.type == T::heading && above.isToggleable) || above.type == T::quote;
        if (!nests) return;
    }
    value.depth = n;
    setBlockAt(i, std::move(value));
    scheduleSave(false, false, true);
}

void DocDocEditor::appendParagraphAtEnd()
{
    if (!m_blocks.isEmpty()) {
        const DocBlockModel &last = *m_blocks.last();
        // An empty last paragraph is used again, so repeated calls do not pile up blank rows. The
        // document does not change here, so no save is scheduled.
        if (last.type == T::paragraph && last.inline_.isEmpty()) {
            setActiveBlockId(last.id);
            DocPendingEdit edit;
            edit.blockId = last.id;
            edit.focusOnly = true;
            setPendingEdit(edit);
            return;
        }
    }
    const DocBlockModel paragraph = newBlock(T::paragraph, 0);
    DocBlockList list = m_blocks;
    list.append(shared(paragraph));
    replaceBlocks(std::move(list));
    caretTo(paragraph.id, false);
    scheduleSave(false, false, true);
}

void DocDocEditor::enterFirstBlock()
{
    // Before the load is ready the list need not be the document yet, and the fallback at the end
    // would add a paragraph to it and schedule a save.
    if (m_loadState != DocLoadState::ready) return;
    for (const DocBlockRef &b : m_blocks) {
        if (b->type == T::image || b->type == T::divider || b->type == T::table) continue;
        setActiveBlockId(b->id);
        DocPendingEdit edit;
        edit.blockId = b->id;
        edit.focusOnly = true;
        edit.caret = 0;
        setPendingEdit(edit);
        return;
    }
    // No block shows text to type in: one is made at the end, as a click under the blocks does.
    appendParagraphAtEnd();
}

// ---- Paste ----

void DocDocEditor::pasteTable(const QUuid &id, const QList<DocTableRow> &rows, const DocInlineRuns &head,
                              const DocInlineRuns &tail)
{
    // head and tail are the block's runs on either side of the paste; the table goes between them.
    const int i = indexOfBlock(id);
    if (i < 0) return;
    DocBlockList list = m_blocks;
    DocBlockModel target = *list[i];
    int followAt;
    // An empty paragraph turns into the table itself and keeps its id. In the other case a target
    // at index 3 keeps the head, the table goes to 4 and the tail to 5.
    if (target.type == T::paragraph && head.isEmpty() && tail.isEmpty()) {
        target.type = T::table;
        target.inline_.clear();
        target.rows = rows;
        list[i] = shared(target);
        followAt = i + 1;
    } else {
        target.inline_ = head;
        // Passed as a copy, not moved, because the target's depth is still read below.
        list[i] = shared(target);
        DocBlockModel table = newBlock(T::table, target.depth);
        table.rows = rows;
        list.insert(i + 1, shared(std::move(table)));
        followAt = i + 2;
    }
    // Added even when the tail is empty, so there is a text block for the caret after the table.
    const DocBlockModel follower = newBlock(T::paragraph, target.depth, tail);
    list.insert(followAt, shared(follower));
    replaceBlocks(std::move(list));
    caretTo(follower.id, true);
    scheduleSave(false, false, true);
}

// Puts the pasted blocks at the target: what stood before the caret stays in the target, what
// stood after it ends up behind the last pasted text.
void DocDocEditor::pasteMarkdown(const QList<NativeDocBlock> &stored, const DocInlineRuns &head,
                                 const DocInlineRuns &tail, const QUuid &at)
{
    const int i = indexOfBlock(at);
    if (i < 0) return;
    QList<DocBlockModel> pasted = DocBlockModel::fromStored(stored);
    // With nothing to insert the document stays untouched, and no save is scheduled.
    if (pasted.isEmpty()) return;
    DocBlockList list = m_blocks;
    DocBlockModel target = *list[i];
    const int f = pasted.first().depth;
    const int t = target.depth;
    // Shifts the paste so its first block takes the target's depth and none ends up shallower.
    // With f = 1 and t = 2, depths 1, 2, 0 become 2, 3, 2.
    for (DocBlockModel &b : pasted) b.depth = std::max(0, b.depth - f) + t;
    if (!tail.isEmpty()) {
        if (showsNoRuns(pasted.last().type))
            pasted.append(newBlock(T::paragraph, t, tail));
        else
            pasted.last().inline_ += tail;
    }
    const bool replaceTarget = target.type == T::paragraph && target.inline_.isEmpty();
    // Read before the loop below moves the blocks away. When the tail got a paragraph of its own,
    // this is that paragraph's id.
    const QUuid lastId = pasted.last().id;
    int insertAt;
    if (replaceTarget) {
        list.removeAt(i);
        insertAt = i;
    } else {
        // The text before the caret stays where it was typed, exactly once.
        target.inline_ = head;
        list[i] = shared(std::move(target));
        insertAt = i + 1;
    }
    for (DocBlockModel &b : pasted) list.insert(insertAt++, shared(std::move(b)));
    replaceBlocks(std::move(list));
    caretTo(lastId, true);
    scheduleSave(false, false, true);
}

// ---- Drag and drop ----

std::optional<QList<DocBlockModel>> DocBlockDrag::moving(const QList<DocBlockModel> &blocks, const QUuid &dragId,
                                                         const QUuid &targetId, DocDropEdge edge)
{
    // Works out the new order without touching the editor. No result means there is nothing to
    // move: a drop on itself, an unknown id or a target inside the dragged run.
    if (dragId == targetId || blocks.isEmpty()) return std::nullopt;
    qsizetype o = -1, j = -1;
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        if (o < 0 && blocks[k].id == dragId) o = k;
        if (j < 0 && blocks[k].id == targetId) j = k;
    }
    if (o < 0 || j < 0) return std::nullopt;
    // The deeper blocks directly below travel with the dragged one. With depths 0, 1, 2, 0 and the
    // first dragged, e stops at 3 and three blocks move.
    qsizetype e = o + 1;
    while (e < blocks.size() && blocks[e].depth > blocks[o].depth) ++e;
    // A block cannot land among its own children. The search below also relies on this check: a
    // target inside the run would be missing from rest and the loop would pass the end.
    if (j >= o && j < e) return std::nullopt;
    QList<DocBlockModel> run = blocks.mid(o, e - o);
    QList<DocBlockModel> rest = blocks;
    rest.remove(o, e - o);
    // The target is looked up again because taking out a run above it shifts its index.
    qsizetype k = 0;
    while (rest[k].id != targetId) ++k;
    const qsizetype insertAt = edge == DocDropEdge::before ? k : k + 1;
    for (qsizetype m = 0; m < run.size(); ++m) rest.insert(insertAt + m, run[m]);
    return rest;
}

void DocDocEditor::completeDrop(const QUuid &dragId, const QUuid &target, DocDropEdge edge)
{
    setDocSelection(std::nullopt);
    // A refused move ends before setBlocks, so it causes neither a change nor a save.
    const auto moved = DocBlockDrag::moving(blocks(), dragId, target, edge);
    if (!moved) return;
    setBlocks(*moved);
    scheduleSave(false, false, true);
}

void DocDocEditor::updateBlockDrag(const QUuid &id, const QPointF &location)
{
    DocBlockDragState drag;
    drag.id = id;
    drag.location = location;
    // The row under the pointer, by the frames the list reported; its upper
    // half drops before it, its lower half after it. The dragged row itself is
    // no target: its drop line would promise a move that never happens.
    const QSet<QUuid> &hidden = hiddenBlocks();
    for (const DocBlockRef &b : m_blocks) {
        if (b->id == id || hidden.contains(b->id)) continue;
        const auto it = m_rowFrames.constFind(b->id);
        if (it == m_rowFrames.constEnd()) continue;
        // The right and bottom edges are excluded, so a point on the border of two touching rows
        // belongs to one of them: with rows 0 to 20 and 20 to 40, y = 20 hits the second.
        if (location.x() >= it->left() && location.x() < it->right() && location.y() >= it->top()
            && location.y() < it->bottom()) {
            drag.target = b->id;
            // For a row from 20 to 60 the center is 40, so y = 39 drops before it and y = 40 after
            // it.
            drag.edge = location.y() < it->center().y() ? DocDropEdge::before : DocDropEdge::after;
            break;
        }
    }
    // Stored without a target too, so the drag keeps following the pointer and an earlier target
    // is cleared once the pointer leaves the rows.
    setBlockDrag(drag);
}

void DocDocEditor::finishBlockDrag(const QUuid &id, const QPointF &location)
{
    // Tests the release point once more, so the drop goes where the pointer ended, and m_blockDrag
    // holds a value for the next line.
    updateBlockDrag(id, location);
    const DocBlockDragState drag = *m_blockDrag;
    if (drag.target && drag.edge) {
        // The dragged block may have no text view, as an image; the focus call then goes to the
        // target's view.
        if (DocBlockTextHandle *view = m_docTextViews.view(id))
            view->focusAt(std::nullopt);
        else if (DocBlockTextHandle *targetView = m_docTextViews.view(*drag.target))
            targetView->focusAt(std::nullopt);
        completeDrop(id, *drag.target, *drag.edge);
    }
    setBlockDrag(std::nullopt);
}

// ---- Images ----

bool DocDocEditor::isAcceptableImageURL(const QString &url)
{
    if (url.trimmed().isEmpty()) return true; // clears the address
    // The image block loads only these; refusing the rest here too keeps a
    // typed file: or script address out of the document in the first place.
    const auto kind = DocImageSource::classify(url);
    return kind == DocImageSource::Kind::Remote || kind == DocImageSource::Kind::Inline;
}

// False means the prompt stays open or there was none; true means it was closed.
bool DocDocEditor::saveImagePrompt()
{
    if (!m_imagePromptFor) return false;
    QString url = m_imageURLDraft;
    // Only spaces and tabs are cut off, so a line break survives to the check below. A draft of
    // just a line break counts as empty in isAcceptableImageURL, and only the separate test for it
    // refuses the draft.
    qsizetype from = 0, to = url.size();
    while (from < to && (url[from] == u' ' || url[from] == u'\t')) ++from;
    while (to > from && (url[to - 1] == u' ' || url[to - 1] == u'\t')) --to;
    url = url.mid(from, to - from);
    // Only web and inline image addresses: anything else would be loaded or
    // opened from an image block later.
    if (!isAcceptableImageURL(url) || url.contains(u'\n')) {
        emit notice(docEditorText(DocEditorCopyKey::imageURLRefused));
        return false;
    }
    const int i = indexOfBlock(*m_imagePromptFor);
    // If the block was deleted while the prompt was open, the address is dropped and the prompt
    // still closes.
    if (i >= 0) {
        DocBlockModel value = *m_blocks[i];
        value.imageURL = url;
        setBlockAt(i, std::move(value));
        scheduleSave(false, false, true);
    }
    setImagePromptFor(std::nullopt);
    return true;
}

// ---- Callouts and hints ----

L DocDocEditor::calloutColorCopy(const QString &key)
{
    static const QHash<QString, L> keys{
        {u"gray"_qs, L::docColorGray},     {u"brown"_qs, L::docColorBrown}, {u"red"_qs, L::docColorRed},
        {u"orange"_qs, L::docColorOrange}, {u"yellow"_qs, L::docColorYellow}, {u"green"_qs, L::docColorGreen},
        {u"blue"_qs, L::docColorBlue},     {u"purple"_qs, L::docColorPurple}, {u"pink"_qs, L::docColorPink},
    };
    // "default" itself is not in the table and gets its label here, as does any unknown name.
    return keys.value(key, L::docColorDefault);
}

QList<DocCalloutColorEntry> DocDocEditor::calloutColorEntries(const QUuid &id) const
{
    // A callout without a stored color counts as "default". A stored color that is not among the
    // keys leaves every entry unmarked.
    QString present = u"default"_qs;
    if (const DocBlockModel *b = block(id); b && !b->backgroundColor.isEmpty()) present = b->backgroundColor;
    QList<DocCalloutColorEntry> entries;
    for (const QString &key : calloutColorKeys())
        entries.append({key, currentText(calloutColorCopy(key)), key == present});
    return entries;
}

void DocDocEditor::setCalloutBackground(const QUuid &id, const QString &colorName)
{
    const int i = indexOfBlock(id);
    if (i < 0) return;
    DocBlockModel value = *m_blocks[i];
    value.backgroundColor = colorName;
    setBlockAt(i, std::move(value));
    scheduleSave(false, false, true);
}

// One call moves both the emoji and the background on by one, each in its own list.
void DocDocEditor::cycleCalloutEmoji(const QUuid &id)
{
    const int i = indexOfBlock(id);
    if (i < 0) return;
    DocBlockModel value = *m_blocks[i];
    const auto next = [](const QStringList &cycle, const QString &current) {
        // The last entry wraps to the first: in a list of three, index 2 gives (2 + 1) % 3 = 0. A
        // value not in the list also starts over at the first.
        const qsizetype k = cycle.indexOf(current);
        return k < 0 ? cycle.first() : cycle[(k + 1) % cycle.size()];
    };
    value.emoji = next(DocBlockModel::calloutEmojis(), value.emoji.isEmpty() ? u"💡"_qs : value.emoji);
    value.backgroundColor =
        next(calloutColorKeys(), value.backgroundColor.isEmpty() ? u"default"_qs : value.backgroundColor);
    setBlockAt(i, std::move(value));
    scheduleSave(false, false, true);
}

QString DocDocEditor::hintText(const DocBlockModel &b, bool singleEmptyDoc) const
{
    if (b.type == T::codeBlock || b.type == T::image || !b.inline_.isEmpty()) return {};
    // The hint shows in the active block only, unless the caller says the document is a single
    // empty block, which shows it without focus too.
    if (m_activeBlockId != b.id && !singleEmptyDoc) return {};
    switch (b.type) {
    case T::paragraph:
    case T::quote:
    case T::callout:
        return currentText(L::docPlaceholder);
    case T::heading:
        return currentText(L::hintHeading);
    case T::bulletListItem:
    case T::numberedListItem:
    case T::checkListItem:
    case T::toggleListItem:
        return currentText(L::hintList);
    default:
        return {};
    }
}
