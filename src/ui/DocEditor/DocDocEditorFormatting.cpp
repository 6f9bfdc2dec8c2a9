// Inline formatting, the menus' entries, mentions and the writing assistant's
// hooks of the editor.
#include "DocDocEditor.h"

#include "Assistant/DocEditorAgent.h"
#include "Format/DocFormatCommands.h"
#include "Menus/DocMentionSupport.h"
#include "Menus/MentionMediaCenter.h"
#include "Workspace/WorkspaceVM.h"

#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {

// The directory lives as a direct child of the editor, made on first use and found again by its
// type, so no member holds it. The const cast lets const readers such as mentionDisplay create it
// on demand. An editor without a workspace gets null, and each caller has its own answer for that.
DocMentionDirectory *directoryOf(const DocDocEditor &editor)
{
    auto &e = const_cast<DocDocEditor &>(editor);
    if (!e.vm())
        return nullptr;
    auto *directory = e.findChild<DocMentionDirectory *>(QString(), Qt::FindDirectChildrenOnly);
    if (!directory)
        directory = new DocMentionDirectory(*e.vm(), e.docId(), &e);
    // setDocument can put another document in the same editor while the directory stays, so the id
    // is refreshed on every lookup.
    directory->setDocumentId(e.docId());
    return directory;
}

} // namespace

// ---- Inline formatting ----

std::optional<DocFormatSelection> DocFormatCommands::makeSelection(const DocDocEditor &editor, const QUuid &blockID,
                                                                   DocBlockTextHandle *view)
{
    // No selection is offered while a menu is open or the view still has marked text.
    if (editor.menu() || !view || view->hasMarkedText())
        return std::nullopt;
    const DocTextRange selected = view->selectedRange();
    qsizetype textLength = 0;
    // QTextDocument counts a closing paragraph separator even when it is empty: "ab" has a
    // character count of 3, so the length is 2. Without a QTextEdit the length comes from the
    // block's stored runs.
    if (auto *edit = qobject_cast<QTextEdit *>(view->textWidget()))
        textLength = std::max(0, edit->document()->characterCount() - 1);
    else if (const DocBlockModel *block = editor.block(blockID))
        textLength = DocInlineFormat::unitCount(block->inline_);
    std::optional<std::pair<DocFormatPoint, DocFormatPoint>> cross;
    if (const auto &s = editor.docSelection())
        cross = std::pair{DocFormatPoint{s->low.index, s->low.offset}, DocFormatPoint{s->high.index, s->high.offset}};
    // Runs on every selection change: without a cross-block selection only the
    // view's own block counts, so the document is not copied for it.
    QList<DocBlockModel> blocks;
    if (cross)
        blocks = editor.blocks();
    else if (const DocBlockModel *block = editor.block(blockID))
        blocks.append(*block);
    const auto ranges = DocInlineFormat::makeSelection(blocks, blockID, {selected.location, selected.length}, textLength, cross);
    if (!ranges)
        return std::nullopt;
    return DocFormatSelection::fromRanges(*ranges);
}

// The scan stops once it has found as many blocks as there are ranges: with blocks 3 and 4
// selected it ends after index 4, however long the document is. A range whose block is gone makes
// it run to the end.
std::optional<DocRunFormat> DocFormatCommands::selectionFormat(const DocDocEditor &editor, const DocFormatSelection &selection)
{
    // Only the selected blocks, in document order: no copy of the whole document.
    const DocFormatRanges ranges = selection.toRanges();
    QList<DocBlockModel> selected;
    for (int i = 0, n = editor.blockCount(); i < n && selected.size() < ranges.ranges.size(); ++i)
        if (ranges.ranges.contains(editor.blockAt(i).id))
            selected.append(editor.blockAt(i));
    return DocInlineFormat::selectionFormat(selected, ranges);
}

// The transform works on a copy of the blocks. When it answers false the copy is dropped, and the
// document, its history and its save state stay as they were. Otherwise the new blocks go in
// before the save is scheduled, as a recorded step that is neither immediate nor typing.
bool DocFormatCommands::apply(DocDocEditor &editor, const DocFormatSelection &selection, const DocInlineFormat::Transform &transform)
{
    QList<DocBlockModel> blocks = editor.blocks();
    if (!DocInlineFormat::apply(blocks, selection.toRanges(), transform))
        return false;
    editor.setBlocks(blocks);
    editor.bumpRenderRevision();
    editor.scheduleSave(false, false, true);
    return true;
}

// The result says whether the key was used up. An open menu, an unknown key, or the link key with
// nothing selected gives false, so the caller can handle the key otherwise.
bool DocDocEditor::formatShortcut(const QString &key, const QUuid &blockID, DocBlockTextHandle *view)
{
    if (m_menu)
        return false;
    const auto action = DocInlineFormat::shortcutAction(key);
    if (!action)
        return false;
    const auto selection = DocFormatCommands::makeSelection(*this, blockID, view);
    if (!selection)
        return !action->link; // a trait key with nothing selected is still ours
    setFormatSelection(selection);
    // A link needs an address first, so this only raises a request. The new id makes each request
    // differ from the last, even for the same selection. Traits are toggled at once.
    if (action->link)
        setFormatLinkRequested(QUuid::createUuid());
    else
        DocFormatCommands::apply(*this, *selection, DocInlineFormat::toggle(*action->trait));
    return true;
}

void DocDocEditor::queueFormatSelection(const QUuid &blockID, DocBlockTextHandle *view)
{
    if (!view)
        return;
    // Read when it runs, after the event that moved the selection has finished.
    QPointer<QWidget> widget = view->textWidget();
    // The editor is the timer's context, so the call is dropped if the editor goes first. The
    // closure holds the guarded widget and the block id, not the raw handle, which may be gone by
    // then.
    QTimer::singleShot(0, this, [this, blockID, widget] {
        if (!widget)
            return;
        // The block may have been given another view in the meantime; a selection read through the
        // old one would no longer match the screen.
        DocBlockTextHandle *live = m_docTextViews.view(blockID);
        if (!live || live->textWidget() != widget.data())
            return;
        // A window remembers its focus widget while another window is active, so the selection
        // survives when focus moves to a separate window, but not when it moves to another widget
        // of the same window.
        if (!widget->hasFocus() && widget->window()->focusWidget() != widget.data())
            return;
        setFormatSelection(DocFormatCommands::makeSelection(*this, blockID, live));
    });
}

// ---- Menus ----

QList<DocMenuEntry> DocDocEditor::entriesFor(QChar trigger, const QString &query, const QUuid &blockId)
{
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    // The closures below are kept in the menu entries, so they hold the editor weakly and do
    // nothing once it is gone.
    QPointer<DocDocEditor> self(this);
    if (trigger == u'/') {
        const auto entries = DocSlashMenu::entries(
            language,
            [self](DocBlockModel::BlockType type, int level) {
                const QPointer<DocDocEditor> editor = self;
                if (editor)
                    editor->slashInsert(type, level);
            },
            [self, blockId] {
                // Opening closes the menu that holds this closure: keep what it needs.
                const QPointer<DocDocEditor> editor = self;
                const QUuid id = blockId;
                if (editor)
                    editor->openAgentPanel(id);
            });
        // The slash entries are built in full and filtered here, whereas the mention menu takes
        // the query as it builds its list.
        return DocSlashMenu::filter(entries, query);
    }
    return DocMentionMenu::entries(
        language, query, mentionRecords(), WorkspaceCopy::t(L::mentionCreateDoc, language), WorkspaceCopy::t(L::docUntitled, language),
        [self](const QString &title) {
            // As with the assistant entry, the editor and the title are copied to locals, since
            // the call may destroy the closure and the string it was given.
            const QPointer<DocDocEditor> editor = self;
            const QString copy = title;
            if (editor)
                editor->createDocAndMention(copy);
        },
        [self](const QUuid &id) {
            const QPointer<DocDocEditor> editor = self;
            // QUuid writes lower-case hex, so the id is raised to upper case to give the mention
            // its brace-free, upper-case form.
            if (editor)
                editor->insertMention(id.toString(QUuid::WithoutBraces).toUpper());
        });
}

// ---- Mentions ----

QList<DocMentionRecord> DocDocEditor::mentionRecords() const
{
    if (DocMentionDirectory *directory = directoryOf(*this))
        return directory->mentionRecords();
    return {};
}

MentionDisplay DocDocEditor::mentionDisplay(const QString &itemId) const
{
    if (DocMentionDirectory *directory = directoryOf(*this))
        return directory->display(itemId);
    // Without a workspace no item can be looked up, so the mention shows as unavailable.
    return DocMentionSupport::removed(WorkspaceCopy::t(L::mentionUnavailable, NativeLocalization::currentLanguage()), AppIcon::Sticker);
}

void DocDocEditor::openMention(const QString &itemId)
{
    if (DocMentionDirectory *directory = directoryOf(*this))
        directory->open(itemId);
}

void DocDocEditor::prefetchMentionMedia(const QList<DocBlockModel> &blocks)
{
    // The media center is asked for only once a directory exists, so an editor without a workspace
    // never reaches for it.
    if (DocMentionDirectory *directory = directoryOf(*this))
        directory->prefetch(blocks, mediaCenter());
}

// ---- Writing assistant ----

void DocDocEditor::agentReset()
{
    DocEditorAgent::of(*this).session().reset();
}

void DocDocEditor::agentClosePanel()
{
    DocEditorAgent::of(*this).session().closePanel();
}

// The assistant gets one unbroken span, from the first selected block to the last, including
// blocks between them that have no range: ranges in blocks 2 and 5 send blocks 2 to 5. The panel
// opens at the last one. Nothing happens while an answer is streaming or when no selected id is in
// the document.
void DocDocEditor::openAgentPanel(const DocFormatSelection &selection)
{
    if (isStreaming())
        return;
    int first = -1, last = -1;
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (!selection.ranges.contains(m_blocks[i]->id))
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    if (first < 0)
        return;
    QList<DocBlockModel> chosen;
    for (int i = first; i <= last; ++i)
        chosen.append(*m_blocks[i]);
    DocEditorAgent::of(*this).session().open(m_blocks[last]->id, chosen);
    // The selections are cleared last because the argument may be a reference to the editor's own
    // format selection, which must stay intact until the span has been read.
    setDocSelection(std::nullopt);
    setFormatSelection(std::nullopt);
    setActiveBlockId(std::nullopt);
}
