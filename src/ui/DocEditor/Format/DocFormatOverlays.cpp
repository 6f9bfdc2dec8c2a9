/*
 * Connects three floating widgets, the menu list, the format bar and the assistant card, to one
 * editor. Each overlay listens to editor signals and to its parent's size, and its refresh() reads
 * the editor's present state anew, then shows, moves or hides the widget. Clicks go the other way,
 * as calls on the editor. The menu and bar overlays belong to their widgets, while the assistant
 * overlay belongs to the overlay parent and makes and deletes its panel as the session opens and
 * closes.
 */
#include "DocFormatOverlays.h"

#include "DocEditor/Assistant/DocAgentPanel.h"
#include "DocEditor/Assistant/DocEditorAgent.h"
#include "DocEditor/DocDocEditor.h"
#include "DocEditor/DocEditorHooks.h"
#include "DocEditor/Menus/DocMenuList.h"
#include "DocFormatCommands.h"
#include "DocFormatToolbar.h"
#include "DocFormatViewBridge.h"

#include <QEvent>
#include <QTextEdit>
#include <QTimer>

void installDocFormatOverlays()
{
    // Nothing is built here: a hook makes a new overlay each time it is called, and installing
    // twice only replaces the functions.
    DocEditorHooks &hooks = docEditorHooks();
    // Each overlay object lives as long as the widget it returns.
    hooks.menuList = [](DocDocEditor &editor, QWidget *parent) -> QWidget * {
        auto *overlay = new DocMenuOverlay(editor, parent);
        return overlay->list();
    };
    hooks.formatToolbar = [](DocDocEditor &editor, QWidget *parent) -> QWidget * {
        auto *overlay = new DocToolbarOverlay(editor, parent);
        return overlay->toolbar();
    };
    hooks.agentPanel = [](DocDocEditor &editor, QWidget *parent) -> QWidget * {
        // The panel is made afresh each time it opens (its typing starts empty);
        // this hidden anchor is what the hook hands back and owns the overlay.
        auto *anchor = new QWidget(parent);
        anchor->hide();
        new DocAgentOverlay(editor, parent);
        return anchor;
    };
}

// MARK: - Menu

DocMenuOverlay::DocMenuOverlay(DocDocEditor &editor, QWidget *overlayParent)
    : QObject(overlayParent), m_editor(editor), m_parent(overlayParent)
{
    m_list = new DocMenuList(overlayParent);
    m_list->hide();
    m_list->setEmptyText(WorkspaceCopy::t(L::mentionMenuEmpty, NativeLocalization::currentLanguage()));
    // Moves ownership from the overlay parent to the list, so deleting the list deletes this
    // object and its connections.
    setParent(m_list);
    connect(m_list, &DocMenuList::hovered, &editor, [this](int i) { m_editor.setMenuSelected(i); });
    connect(m_list, &DocMenuList::picked, &editor, [this](int i) {
        const auto &menu = m_editor.menu();
        // The index comes from what the list last showed, so it is checked against the menu as it
        // is now.
        if (!menu || i < 0 || i >= menu->entries.size())
            return;
        // The action closes the menu and so destroys the entry: run a copy.
        const std::function<void()> action = menu->entries.at(i).action;
        if (action)
            action();
    });
    connect(&editor, &DocDocEditor::menuChanged, this, &DocMenuOverlay::refresh);
    connect(&editor, &DocDocEditor::rowFramesChanged, this, &DocMenuOverlay::refresh);
    overlayParent->installEventFilter(this);
    refresh();
}

bool DocMenuOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Placement depends on the parent's size, so a resize needs a new one. The event is only
    // observed and goes on to the parent.
    if (watched == m_parent && event->type() == QEvent::Resize)
        refresh();
    return false;
}

void DocMenuOverlay::refresh()
{
    const auto &menu = m_editor.menu();
    if (!menu || !m_parent) {
        m_list->hide();
        m_shownIds.clear();
        return;
    }
    const DocDocEditor::MenuPlacement place = m_editor.menuPlacement(m_parent->width(), m_parent->height());
    // Width and height limit are set before the entries, so the list is filled within the bounds
    // it will be shown in.
    m_list->setListWidth(place.width);
    m_list->setMaxHeight(place.heightLimit);
    QStringList ids;
    for (const DocMenuEntry &e : menu->entries)
        ids.append(e.id);
    // The entries are handed over again only when their ids or the query differ or the list is not
    // on screen. Moving the selection from entry 0 to 1 leaves both alike and takes the cheaper
    // branch below.
    if (ids != m_shownIds || menu->query != m_shownQuery || !m_list->isVisible()) {
        m_shownIds = ids;
        m_shownQuery = menu->query;
        m_list->setEntries(menu->entries, menu->selected);
    } else {
        m_list->setSelectedIndex(menu->selected);
    }
    m_list->move(place.origin.toPoint());
    m_list->show();
    m_list->raise();
}

// MARK: - Toolbar

DocToolbarOverlay::DocToolbarOverlay(DocDocEditor &editor, QWidget *overlayParent)
    : QObject(overlayParent), m_editor(editor), m_parent(overlayParent)
{
    m_bar = new DocFormatToolbar(overlayParent);
    m_bar->hide();
    // As with the menu, the overlay now lives and dies with its bar.
    setParent(m_bar);
    // The common path of all format buttons: change the selection that the last refresh stored,
    // then refresh so the bar shows the new format. With no stored selection nothing is applied.
    const auto withSelection = [this](auto transform) {
        if (m_selection)
            DocFormatCommands::apply(m_editor, *m_selection, transform);
        refresh();
    };
    connect(m_bar, &DocFormatToolbar::traitToggled, this, [withSelection](DocFormatTrait trait) { withSelection(DocInlineFormat::toggle(trait)); });
    connect(m_bar, &DocFormatToolbar::colorChosen, this,
            [withSelection](std::optional<QString> key, bool background) { withSelection(DocInlineFormat::setColor(key, background)); });
    connect(m_bar, &DocFormatToolbar::linkSaved, this, [withSelection](const QString &link) { withSelection(DocInlineFormat::setLink(link)); });
    connect(m_bar, &DocFormatToolbar::askAI, this, [this] {
        if (m_selection)
            m_editor.openAgentPanel(*m_selection);
    });
    connect(m_bar, &DocFormatToolbar::popoverOpenChanged, this, [this](bool open) { m_editor.setFormatPopoverOpen(open); });
    // Clearing the request when the link editor closes keeps a later refresh from seeing it as
    // still wanted.
    connect(m_bar, &DocFormatToolbar::linkEditorClosed, this, [this] { m_editor.setFormatLinkRequested(std::nullopt); });
    connect(m_bar, &DocFormatToolbar::focusBackRequested, this, [this] {
        // Only when the selection is still the one the popover worked on.
        if (!m_selection || m_editor.formatSelection() != m_selection)
            return;
        if (DocBlockTextHandle *view = m_editor.docTextViews().view(m_selection->blockID))
            view->textWidget()->setFocus(Qt::PopupFocusReason);
    });
    // Each of these can move the selected text, change its format or make the bar unwanted, and
    // refresh() sorts out which.
    for (auto signal : {&DocDocEditor::formatSelectionChanged, &DocDocEditor::rowFramesChanged, &DocDocEditor::menuChanged,
                        &DocDocEditor::blockDragChanged, &DocDocEditor::renderRevisionChanged, &DocDocEditor::blocksChanged})
        connect(&editor, signal, this, &DocToolbarOverlay::refresh);
    connect(&editor, &DocDocEditor::blockChanged, this, &DocToolbarOverlay::refresh);
    connect(&editor, &DocDocEditor::formatLinkRequestedChanged, this, [this] {
        // Forgetting the block already served lets a new request for the same block open the link
        // editor again.
        m_openedLinkFor.reset();
        refresh();
    });
    overlayParent->installEventFilter(this);
    refresh();
}

// Moves the event filter from the text widget watched before, and its parent, to the new pair. The
// same widget again is a no-op, which matters because every successful refresh comes through here.
void DocToolbarOverlay::watchView(QWidget *view)
{
    if (m_watched == view)
        return;
    if (m_watched) {
        m_watched->removeEventFilter(this);
        if (m_watched->parentWidget())
            m_watched->parentWidget()->removeEventFilter(this);
    }
    m_watched = view;
    // Scrolling moves the row (and so the text): follow it.
    if (view) {
        view->installEventFilter(this);
        if (view->parentWidget())
            view->parentWidget()->installEventFilter(this);
    }
}

bool DocToolbarOverlay::eventFilter(QObject *, QEvent *event)
{
    // Put off to the next turn of the event loop, so the geometry is read after the running layout
    // pass. The timer is bound to this object and lapses if the overlay is deleted first.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        QTimer::singleShot(0, this, &DocToolbarOverlay::refresh);
    return false;
}

void DocToolbarOverlay::refresh()
{
    // The stored selection goes with the bar, so a signal arriving late finds nothing to act on.
    const auto hide = [this] {
        m_bar->hide();
        m_selection.reset();
    };
    const auto &selection = m_editor.formatSelection();
    if (!selection || m_editor.menu() || m_editor.blockDrag() || !m_parent)
        return hide();
    const auto format = DocFormatCommands::selectionFormat(m_editor, *selection);
    if (!format)
        return hide();
    // A block without a known row frame gives a null rectangle, and there is no place to put the
    // bar.
    const QRectF row = m_editor.rowFrames().value(selection->anchorBlockID);
    if (row.isNull())
        return hide();
    DocBlockTextHandle *view = m_editor.docTextViews().view(selection->anchorBlockID);
    auto *edit = view ? qobject_cast<QTextEdit *>(view->textWidget()) : nullptr;
    // Coordinates are mapped between the text and the overlay parent, so both have to be in one
    // window and the text on screen.
    if (!edit || edit->window() != m_parent->window() || !edit->isVisible())
        return hide();
    watchView(edit);
    m_selection = selection;
    // The format is set before the link editor may open below, because openLink() fills its field
    // from it.
    m_bar->setFormat(*format);
    const DocFormatRange range{selection->anchorRange.location, selection->anchorRange.length};
    const QRectF line = DocFormatViewBridge::lineRect(*edit, range, *m_parent);
    // place() hides the bar when the line is out of view, which is why visibility is tested again
    // before the link editor is opened.
    m_bar->place(line, m_parent->size(), DocFormatViewBridge::rangeBottom(*edit, range, *m_parent));
    // Command-K opens the link editor, also when the bar was not shown before.
    const auto &request = m_editor.formatLinkRequested();
    // One request opens the editor once. Without m_openedLinkFor each refresh while the request
    // stands would open it again and overwrite what is being typed.
    if (request && m_bar->isVisible() && m_openedLinkFor != request) {
        m_openedLinkFor = request;
        m_bar->openLink();
    }
}

// MARK: - Assistant

DocAgentOverlay::DocAgentOverlay(DocDocEditor &editor, QWidget *overlayParent)
    : QObject(overlayParent), m_editor(editor), m_parent(overlayParent)
{
    connect(&editor, &DocDocEditor::agentChanged, this, &DocAgentOverlay::refresh);
    connect(&editor, &DocDocEditor::rowFramesChanged, this, &DocAgentOverlay::refresh);
    connect(&editor, &DocDocEditor::blocksChanged, this, &DocAgentOverlay::refresh);
    overlayParent->installEventFilter(this);
    refresh();
}

bool DocAgentOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The card grows when the result is ready (the keep row): placed again for its new height.
    if ((watched == m_parent || (m_panel && watched == m_panel)) && event->type() == QEvent::Resize)
        refresh();
    return false;
}

void DocAgentOverlay::refresh()
{
    DocAgentSession &session = DocEditorAgent::of(m_editor).session();
    if (!session.isOpen() || !m_parent) {
        // The test on the panel makes the keyboard return happen once for each closing, not on
        // each refresh while the session is closed.
        if (m_panel)
            returnKeyboard();
        delete m_panel;
        return;
    }
    if (!m_panel) {
        // The callbacks below hold the editor weakly, so a call that comes after it has gone does
        // nothing or gives an empty list.
        QPointer<DocDocEditor> editor(&m_editor);
        m_panel = new DocAgentPanel(session, [editor] { return editor ? editor->mentionRecords() : QList<DocMentionRecord>{}; }, m_parent,
                                    m_editor.unsavedWork());
        connect(m_panel, &DocAgentPanel::outsideAiConsentWanted, this, [editor] {
            if (editor)
                DocEditorAgent::of(*editor).askOutsideAiConsent();
        });
        m_panel->installEventFilter(this);
        m_panel->show();
        // Only a shown field can take the keyboard: what is typed next is the instruction.
        m_panel->focusField();
    }
    // The panel follows the generated blocks while the result streams in, and
    // stands clear of all of them: what was written is read before it is kept.
    std::optional<QUuid> target;
    QRectF written;
    if (const auto &slot = session.slot()) {
        // With the first block at 4, a count of 3 and six blocks in all, the union covers 4 and 5
        // only. When the first block is not found, the loop does not run and the rectangle stays
        // empty.
        target = slot->firstId;
        const int first = m_editor.indexOfBlock(slot->firstId);
        for (int i = std::max(first, 0); first >= 0 && i < std::min(first + slot->count, m_editor.blockCount()); ++i)
            written |= m_editor.rowFrames().value(m_editor.blockAt(i).id);
    } else if (session.anchorBlockId()) {
        target = session.anchorBlockId();
    } else if (m_editor.blockCount() > 0) {
        target = m_editor.blockAt(0).id;
    }
    // Where the keyboard goes when the card closes: the end of what was written, else the block it was asked at.
    m_anchor = session.anchorBlockId();
    // Worked out on each refresh while the session is open, since returnKeyboard() runs once it
    // has closed. A first block at 4 with a count of 3 ends at 6.
    m_resultEnd.reset();
    if (const auto &slot = session.slot()) {
        const int last = m_editor.indexOfBlock(slot->firstId) + slot->count - 1;
        if (slot->count > 0 && last >= 0 && last < m_editor.blockCount())
            m_resultEnd = m_editor.blockAt(last).id;
    }
    const QRectF row = target ? m_editor.rowFrames().value(*target) : QRectF();
    QRect place = DocAgentPanel::placement(m_parent->size(), row);
    // The width comes first because the card's height can depend on it; the second placement then
    // uses that height to keep clear of the written blocks.
    m_panel->setPanelWidth(place.width());
    if (!written.isEmpty()) place = DocAgentPanel::placement(m_parent->size(), written, m_panel->height());
    m_panel->move(place.topLeft());
    m_panel->raise();
}

void DocAgentOverlay::returnKeyboard()
{
    // The card held the keyboard (or hid the field that did): what the user types next goes on in the
    // document, at the end of a kept result or where the assistant was asked. A card opened anew
    // meanwhile keeps the keyboard.
    const std::optional<QUuid> resultEnd = m_resultEnd;
    // Both targets are copied and cleared now, so the delayed call works on this closing even if a
    // new session sets them again.
    const std::optional<QUuid> anchor = m_anchor;
    m_resultEnd.reset();
    m_anchor.reset();
    QTimer::singleShot(0, this, [this, resultEnd, anchor] {
        if (DocEditorAgent::of(m_editor).session().isOpen())
            return;
        std::optional<QUuid> target;
        // Either block may have been removed meanwhile, so each is looked up again; if neither is
        // left, the focus stays where it is.
        if (resultEnd && m_editor.indexOfBlock(*resultEnd) >= 0)
            target = resultEnd;
        else if (anchor && m_editor.indexOfBlock(*anchor) >= 0)
            target = anchor;
        if (!target)
            return;
        DocPendingEdit edit;
        edit.blockId = *target;
        edit.focusOnly = true;
        // The caret goes behind the last unit: in a block of 12 units it is 12.
        edit.caret = docStorageUnitCount(m_editor.blockAt(m_editor.indexOfBlock(*target)).inline_);
        m_editor.setActiveBlockId(*target);
        m_editor.setPendingEdit(edit);
    });
}
