// The table grid and the keyboard: the window's Edit commands, grid keys and the
// in-cell text editor that typing opens.
#include "TableGridView.h"
#include "TableGridViewParts.h"

#include "TableCellEditor.h"
#include "TableGridRules.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

#include <cmath>

using namespace TableGridViewParts;

// The grid's share of the window's Edit commands: the history whenever the grid
// has the focus, the clipboard on a selected cell outside an edit.
static bool claimedByGrid(EditCommand command)
{
    // Cut and select all are turned down here, so both edit command methods return false for them
    // and event() does not hold back their shortcuts.
    switch (command) {
    case EditCommand::undo:
    case EditCommand::redo:
    case EditCommand::copy:
    case EditCommand::paste:
    case EditCommand::pasteAsPlainText:
    case EditCommand::deleteSelection: return true;
    case EditCommand::cut:
    case EditCommand::selectAll: return false;
    }
    return false;
}

// History commands need only a writable grid and a non-empty past or future, so they stay
// available while a cell is being edited. All others need a selected cell with neither a text edit
// nor a date cell open.
bool TableGridView::canPerformEditCommand(EditCommand command) const
{
    if (!claimedByGrid(command))
        return false;
    if (command == EditCommand::undo || command == EditCommand::redo)
        return !m_readOnly && !(command == EditCommand::undo ? m_session.past() : m_session.future()).isEmpty();
    if (m_editingKey || m_dateCell || !m_selected)
        return false;
    // A selection is held by ids and can outlive its row or column; an index of -1 must not reach
    // m_displays below.
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    if (r < 0 || c < 0)
        return false;
    switch (command) {
    // Copy works on a read-only grid too. It goes by the displayed text, so a cell that displays
    // nothing has nothing to copy.
    case EditCommand::copy: return !m_displays[c].text(cellValue(r, c)).isEmpty();
    case EditCommand::deleteSelection: return !m_readOnly && fieldType(c) != u"formula";
    // Only the two paste commands get this far, since claimedByGrid has already turned the others
    // away.
    default: {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return !m_readOnly && mime && (mime->hasUrls() || mime->hasText() || mime->hasHtml());
    }
    }
}

bool TableGridView::performEditCommand(EditCommand command)
{
    // A claimed command that cannot run now still returns true and so counts as handled.
    // handleGridKey asks canPerformEditCommand first, so there the same case returns false and the
    // key passes on.
    if (!canPerformEditCommand(command))
        return claimedByGrid(command);
    if (command == EditCommand::undo || command == EditCommand::redo) {
        command == EditCommand::redo ? m_session.redo() : m_session.undo();
        if (onChange)
            onChange();
        return true;
    }
    // canPerformEditCommand has just found this cell shown, so m_selected is set and both indexes
    // are valid.
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    switch (command) {
    case EditCommand::copy: QGuiApplication::clipboard()->setText(m_displays[c].text(cellValue(r, c))); return true;
    case EditCommand::deleteSelection: clearCell(m_selected->recordId, m_selected->fieldId); return true;
    default: break;
    }
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    // Files win over text: the first importable one ends the paste, and any further files on the
    // clipboard are passed over.
    for (const QUrl &url : mime->urls()) {
        if (TableCellEditor::isImportableFile(url)) {
            if (onImportFile)
                onImportFile(url);
            return true;
        }
    }
    const QString source = QuorTableDoc::pasteSource(mime->text(), mime->hasHtml() ? mime->html() : QString());
    if (!source.isEmpty())
        paste(source, m_selected->recordId, m_selected->fieldId);
    return true;
}

bool TableGridView::event(QEvent *event)
{
    // The grid's command keys reach it before the window's Edit actions.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto command = EditCommands::commandFor(static_cast<QKeyEvent *>(event));
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, which
        // then reaches handleGridKey, instead of firing a shortcut. Delete is not claimed at this
        // point.
        if (command && claimedByGrid(*command) && *command != EditCommand::deleteSelection) {
            event->accept();
            return true;
        }
        // Escape clears a selected cell before it closes anything around the grid.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && m_selected && !m_editingKey
            && !m_dateCell) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Returns true when the key was used. The order matters: Edit commands come first because they
// carry Ctrl or similar modifiers, which are refused further down, and the cell type is looked at
// only after the keys that work alike on all types.
bool TableGridView::handleGridKey(QKeyEvent *event)
{
    // Nothing to do (an empty cell to copy, no history): the key passes on.
    if (const auto command = EditCommands::commandFor(event); command && claimedByGrid(*command))
        return canPerformEditCommand(*command) && performEditCommand(*command);
    if (m_editingKey || m_dateCell || !m_selected)
        return false;
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    if (r < 0 || c < 0)
        return false;
    const QString type = fieldType(c);
    // Masking drops the keypad flag. Shift alone passes the next check, so a shifted letter can
    // still start an edit.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    // A copy, because the calls below take the ids by reference and must not depend on m_selected
    // staying as it is.
    const TableCellRef cell = *m_selected;
    switch (event->key()) {
    case Qt::Key_Left: moveSelection(0, -1); return true;
    case Qt::Key_Right: moveSelection(0, 1); return true;
    case Qt::Key_Down: moveSelection(1, 0); return true;
    case Qt::Key_Up: moveSelection(-1, 0); return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // A formula cell holds a computed value, so the key is used up without clearing anything.
        if (type != u"formula")
            clearCell(cell.recordId, cell.fieldId);
        return true;
    case Qt::Key_Escape:
        m_selected.reset();
        emit selectionChanged();
        viewport()->update();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        break;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (type == u"checkbox") {
        if (event->key() == Qt::Key_Space || enter) {
            toggleCheckbox(cell.recordId, cell.fieldId);
            return true;
        }
        return false;
    }
    // Enter is kept apart because its event can carry a carriage return as text, which must not
    // become the first character of an edit.
    const bool typed = !enter && TableGridRules::isTypedCharacter(event->text());
    if (type == u"date") {
        if (enter || typed) {
            // A typed character only toggles the date here; the character itself is dropped.
            toggleDate(cell.recordId, cell.fieldId);
            return true;
        }
        return false;
    }
    // Without the hook, or when read-only, the key falls through to selectCell like that of a text
    // cell.
    if ((type == u"select" || type == u"multiSelect") && (enter || typed) && onEditChoices && !m_readOnly) {
        onEditChoices(cell.recordId, cell.fieldId, typed ? event->text() : QString());
        return true;
    }
    if (enter) {
        selectCell(cell.recordId, cell.fieldId, true, false);
        // selectCell may leave the cell without an edit; the key counts as used only if one is now
        // open.
        return m_editingKey.has_value();
    }
    if (typed) {
        selectCell(cell.recordId, cell.fieldId, true, false, event->text());
        return m_editingKey.has_value();
    }
    return false;
}

void TableGridView::keyPressEvent(QKeyEvent *event)
{
    if (handleGridKey(event)) {
        event->accept();
        return;
    }
    event->ignore();
}

// ---- In-cell editor ------------------------------------------------------------

void TableGridView::beginEdit(const TableCellRef &cell, bool)
{
    // One editor is built on first use and kept for later edits. Its callbacks therefore read
    // m_selected when they run rather than capturing the cell of the first edit.
    if (!m_editor) {
        m_editor = new TableCellEditor(viewport());
        m_editor->onEdit = [this](const QString &text) {
            // Text is dropped unless the edited cell is still the selected one: with "r1:f2" being
            // edited and r1, f3 selected, nothing is written.
            if (m_editingKey && m_selected && *m_editingKey == m_selected->key())
                applyTextEdit(*m_selected, text);
        };
        m_editor->onNavigate = [this](bool backward, bool vertical) {
            // The edit ends before the selection moves, while m_selected still names the edited
            // cell.
            endEdit();
            if (vertical)
                moveSelection(backward ? -1 : 1, 0);
            else
                moveSelection(0, backward ? -1 : 1);
        };
        m_editor->onCancel = [this] { cancelEdit(); };
        m_editor->onBlur = [this] {
            // endEdit clears the key before it hides the editor, so a blur caused by the hiding
            // finds no edit and does not end it twice.
            if (m_editingKey)
                endEdit();
        };
        m_editor->onPasteRange = [this](const QString &text) {
            if (m_selected)
                paste(text, m_selected->recordId, m_selected->fieldId);
        };
        m_editor->onImportFile = [this](const QUrl &file) {
            if (onImportFile)
                onImportFile(file);
        };
        m_editor->onHistory = [this](bool redo) {
            if (m_readOnly)
                return;
            redo ? m_session.redo() : m_session.undo();
            if (onChange)
                onChange();
            if (m_selected && m_editor) {
                // The undo or redo may have removed the row or column, so both are looked up again
                // before the editor's text is refreshed.
                const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
                if (r >= 0 && c >= 0)
                    m_editor->setShownText(m_displays[c].text(cellValue(r, c)));
            }
        };
    }
    Q_UNUSED(cell);
    // placeEditor works from m_selected and m_editingKey, not from the cell passed in, so both
    // must be set before beginEdit is called.
    placeEditor();
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
}

void TableGridView::placeEditor()
{
    if (!m_editor || !m_editingKey || !m_selected)
        return;
    const int r = rowIndexOf(m_selected->recordId), c = columnIndexOf(m_selected->fieldId);
    if (r < 0 || c < 0)
        return;
    // The gutters shift grid coordinates to those of the viewport, the editor's parent.
    const QRectF rect = gridCellRect(r, c).translated(kGutterLeft, kGutterTop);
    // The cell's content box: the editor lays its text out where the cell draws it. A number
    // keeps to the box's right edge on one line; a text takes the whole-pixel width the cell
    // wraps its text in, so its lines break where the committed cell's do.
    const QRectF content = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    // toAlignedRect rounds outwards: a box from 10.4 to 90.6 becomes 10 to 91, 81 wide, while its
    // content is 80.2 wide. Text fields are cut back to 80.
    QRect box = content.toAlignedRect();
    if (m_fields[c].value(u"type").toString() != u"number")
        box.setWidth(int(std::floor(content.width())));
    m_editor->setGeometry(box);
}

// Nothing is written here, because onEdit has already applied the text while it was being typed.
void TableGridView::endEdit()
{
    const bool had = m_editingKey.has_value();
    m_editingKey.reset();
    if (m_editor && m_editor->isVisible()) {
        // Read before hiding, which takes the focus away. The grid takes focus back only if the
        // editor had it, so a widget the user has moved to keeps it.
        const bool focused = m_editor->hasFocus();
        m_editor->hide();
        if (focused)
            setFocus(Qt::OtherFocusReason);
    }
    if (had)
        emit editingChanged();
    viewport()->update();
}

void TableGridView::cancelEdit()
{
    if (!m_editingKey || !m_selected)
        return;
    // Both are copied before the commit, which changes the document and may touch the members they
    // come from.
    const TableCellRef cell = *m_selected;
    const QJsonValue original = m_originalValue;
    commit(cell.key(), [&](QJsonObject &doc) { QuorTableDoc::setCell(doc, cell.recordId, cell.fieldId, original); });
    endEdit();
    setFocus(Qt::OtherFocusReason);
}

void TableGridView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
}
