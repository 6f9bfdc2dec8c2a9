// The slash and mention menus' commands.
#include "DocDocEditor.h"

#include "DocEditorText.h"
#include "DocSaveCenter.h"
#include "Documents/Helpers/DocInlineRange.h"

using T = DocBlockModel::BlockType;

void DocDocEditor::closeMenu()
{
    if (!m_menu) return;
    m_menu.reset();
    emit menuChanged();
}

void DocDocEditor::setMenuSelected(int index)
{
    if (!m_menu || m_menu->selected == index) return;
    m_menu->selected = index;
    emit menuChanged();
}

void DocDocEditor::openTrigger(const QUuid &id, QChar trigger, const QString &query, const DocTextRange &range)
{
    QList<DocMenuEntry> entries = entriesFor(trigger, query, id);
    if (m_menu && m_menu->trigger == trigger && m_menu->blockId == id) {
        m_menu->query = query;
        m_menu->range = range;
        m_menu->entries = std::move(entries);
        m_menu->selected = 0;
    } else {
        m_menu = DocMenuState{trigger, query, range, id, std::move(entries), 0};
    }
    emit menuChanged();
}

std::function<void()> DocDocEditor::closeMenuHandler(const QUuid &id)
{
    return [self = QPointer<DocDocEditor>(this), id] {
        if (self && self->m_menu && self->m_menu->blockId == id) self->closeMenu();
    };
}

bool DocDocEditor::menuKey(DocMenuKey key)
{
    if (!m_menu) return false;
    const int last = std::max(0, int(m_menu->entries.size()) - 1);
    switch (key) {
    case DocMenuKey::down:
        setMenuSelected(std::min(m_menu->selected + 1, last));
        return true;
    case DocMenuKey::up:
        setMenuSelected(std::max(m_menu->selected - 1, 0));
        return true;
    case DocMenuKey::enter: {
        const int selected = m_menu->selected;
        if (selected >= 0 && selected < m_menu->entries.size()) {
            // The action may close the menu and so destroy the entry: run a copy.
            const std::function<void()> action = m_menu->entries[selected].action;
            if (action) action();
            return true;
        }
        closeMenu();
        return false;
    }
    case DocMenuKey::escape:
        closeMenu();
        return true;
    }
    return false;
}

DocDocEditor::MenuPlacement DocDocEditor::menuPlacement(qreal W, qreal H, qreal scrollY) const
{
    MenuPlacement placement;
    placement.heightLimit = std::clamp<qreal>(H - 16, 0, 288);
    placement.width = std::clamp<qreal>(W - 16, 0, 320);
    QRectF r;
    if (m_menu) r = m_rowFrames.value(m_menu->blockId).translated(0, -scrollY);
    qreal y = r.bottom() + 8;
    if (y + placement.heightLimit > H - 8) y = r.top() - placement.heightLimit - 8;
    qreal x = r.left() + 20;
    x = std::min(x, W - placement.width - 8);
    y = std::min(y, H - placement.heightLimit - 8);
    placement.origin = QPointF(std::max<qreal>(x, 8), std::max<qreal>(y, 8));
    return placement;
}

void DocDocEditor::slashInsert(DocBlockModel::BlockType type, int level)
{
    if (!m_menu) return;
    const int i = indexOfBlock(m_menu->blockId);
    if (i < 0) return;
    DocBlockModel current = *m_blocks[i];
    current.inline_ = DocDocModel::removing(m_menu->range.location, m_menu->range.length, current.inline_);
    DocPendingEdit replacement;
    replacement.blockId = current.id;
    replacement.replacement = current.inline_;
    const int clampedLevel = std::clamp(level, 1, 4);
    DocBlockList list = m_blocks;
    std::optional<DocPendingEdit> edit = replacement;
    if (type == T::codeBlock || type == T::image || current.hasText()) {
        DocBlockModel inserted(type, {});
        inserted.depth = current.depth;
        if (type == T::table) inserted.rows = DocBlockModel::defaultTableRows();
        if (type == T::heading) {
            inserted.level = clampedLevel;
            inserted.isToggleable = true;
        }
        const QUuid insertedId = inserted.id;
        list[i] = std::make_shared<const DocBlockModel>(current);
        list.insert(i + 1, std::make_shared<const DocBlockModel>(std::move(inserted)));
        replaceBlocks(std::move(list));
        if (type == T::image) {
            setImageURLDraft(QString());
            setImagePromptFor(insertedId);
        }
        setActiveBlockId(insertedId);
        // The keys go on in the new table's first cell; the text above only loses the command.
        if (type == T::table) edit->leavesFocus = true;
    } else {
        current.type = type;
        if (type == T::table) {
            current.rows = DocBlockModel::defaultTableRows();
            edit.reset(); // a table has no text view to edit
        }
        if (type == T::heading) {
            current.level = clampedLevel;
            current.isToggleable = true;
        }
        setBlockAt(i, std::move(current));
    }
    closeMenu();
    setPendingEdit(edit);
    scheduleSave(false, false, true);
}

void DocDocEditor::insertMention(const QString &itemId)
{
    if (!m_menu) return;
    DocPendingEdit edit;
    edit.blockId = m_menu->blockId;
    edit.deleteRange = m_menu->range;
    const QUuid uuid(itemId);
    edit.insertMention = uuid.isNull() ? itemId : uuid.toString(QUuid::WithoutBraces).toUpper();
    closeMenu();
    setPendingEdit(edit);
}

void DocDocEditor::createDocAndMention(const QString &title)
{
    if (!m_menu) return;
    const QUuid blockId = m_menu->blockId;
    const DocTextRange range = m_menu->range;
    closeMenu();
    runCreateDocAndMention(title, blockId, range);
}

QCoro::Task<void> DocDocEditor::runCreateDocAndMention(QString title, QUuid blockId, DocTextRange range)
{
    QPointer<DocDocEditor> self(this);
    const quint64 generation = m_loadGeneration;
    // What stood in the block when the entry was chosen: "@" and the query.
    QString expected;
    if (const DocBlockModel *b = block(blockId))
        expected = DocEditorText::slice(b->inline_, range.location, range.end(), nullptr);
    const std::optional<QUuid> created = co_await m_saves.backend().createDoc(title);
    // The editor closed or shows another document now.
    if (!self || generation != m_loadGeneration || !created) co_return;
    DocPendingEdit edit;
    edit.insertMention = created->toString(QUuid::WithoutBraces).toUpper();
    const DocBlockModel *b = block(blockId);
    // Typing went on while the document was made: replace the trigger only
    // where it still stands; otherwise the mention goes in at the caret.
    if (b && !expected.isEmpty()
        && DocEditorText::slice(b->inline_, range.location, range.end(), nullptr) == expected) {
        edit.blockId = blockId;
        edit.deleteRange = range;
    } else if (b) {
        edit.blockId = blockId;
        const DocBlockTextHandle *view = m_docTextViews.view(blockId);
        const qsizetype caret = view ? view->selectedRange().location : docStorageUnitCount(b->inline_);
        edit.deleteRange = {caret, 0};
    } else if (m_activeBlockId && block(*m_activeBlockId)) {
        edit.blockId = *m_activeBlockId;
        const DocBlockTextHandle *view = m_docTextViews.view(edit.blockId);
        const qsizetype caret =
            view ? view->selectedRange().location : docStorageUnitCount(block(edit.blockId)->inline_);
        edit.deleteRange = {caret, 0};
    } else {
        co_return;
    }
    setPendingEdit(edit);
}

void DocDocEditor::openAgentPanel(const QUuid &blockId)
{
    if (m_menu) {
        const int i = indexOfBlock(m_menu->blockId);
        if (i >= 0) {
            DocBlockModel value = *m_blocks[i];
            value.inline_ = DocDocModel::removing(m_menu->range.location, m_menu->range.length, value.inline_);
            setBlockAt(i, std::move(value));
        }
        closeMenu();
        // The block shows its text without the typed command through a new
        // render, not an edit of its view: an edit would take the keyboard back
        // into the block, and the instruction belongs in the panel's field.
        bumpRenderRevision();
        // No edit of the view means no typing save either: the command typed (and
        // perhaps saved already) leaves the stored document here, as a slash insert's does.
        if (i >= 0)
            scheduleSave(false, false, true);
    }
    agentClosePanel();
    setActiveBlockId(std::nullopt);
    m_agent.anchorBlockId = blockId;
    m_agent.selection.clear();
    emit agentChanged();
}
