/*
 * Turns key presses into edit commands and carries them out on whatever has the focus. A command
 * goes first to the nearest EditCommandTarget at or above the focused widget, and only when there
 * is none to Qt's own text widgets. The query and the action choose their receiver by the same
 * route, so both speak of the same widget as long as the focus stays put. Nothing is stored
 * between calls, and the action does not repeat the query's checks: a caller asks canPerform
 * before perform.
 */
#include "EditCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace EditCommands {

// Returns nullopt for a key that is no edit command. It never yields pasteAsPlainText or
// deleteSelection, which have to come from another caller.
std::optional<EditCommand> commandFor(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Undo))
        return EditCommand::undo;
    if (event->matches(QKeySequence::Redo))
        return EditCommand::redo;
    // Reduced to the four real modifiers, so that a keypad flag cannot spoil the exact comparisons
    // below. These accept two redo chords whatever the platform's own binding is; Ctrl+Shift+Y
    // fails the first, since its modifiers are not Control alone.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_Y)
        return EditCommand::redo;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_Z)
        return EditCommand::redo;
    if (event->matches(QKeySequence::Cut))
        return EditCommand::cut;
    if (event->matches(QKeySequence::Copy))
        return EditCommand::copy;
    if (event->matches(QKeySequence::Paste))
        return EditCommand::paste;
    if (event->matches(QKeySequence::SelectAll))
        return EditCommand::selectAll;
    return std::nullopt;
}

static bool isTextField(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

EditCommandTarget *targetFor(QWidget *focus)
{
    // A text field inside an editor (a caption, a search box) edits its own text.
    if (focus && !dynamic_cast<EditCommandTarget *>(focus) && isTextField(focus))
        return nullptr;
    // Starts at the focused widget itself, so a text field that is also a target answers for
    // itself. The window is still tested before the walk stops, but its parent is not: a dialog
    // does not pass commands to its owner. A null focus gives null.
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (auto *target = dynamic_cast<EditCommandTarget *>(w))
            return target;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

namespace {

// A template because QTextEdit and QPlainTextEdit offer the same calls without a common base that
// declares them.
template <class Edit>
bool canInTextEdit(const Edit *edit, EditCommand command)
{
    const bool writable = !edit->isReadOnly();
    const bool selected = edit->textCursor().hasSelection();
    switch (command) {
    case EditCommand::undo: return writable && edit->document()->isUndoAvailable();
    case EditCommand::redo: return writable && edit->document()->isRedoAvailable();
    case EditCommand::cut:
    case EditCommand::deleteSelection: return writable && selected;
    case EditCommand::copy: return selected;
    case EditCommand::paste:
    case EditCommand::pasteAsPlainText: return writable && edit->canPaste();
    case EditCommand::selectAll: return !edit->document()->isEmpty();
    }
    return false;
}

template <class Edit>
void doInTextEdit(Edit *edit, EditCommand command)
{
    switch (command) {
    case EditCommand::undo: edit->undo(); break;
    case EditCommand::redo: edit->redo(); break;
    case EditCommand::cut: edit->cut(); break;
    case EditCommand::copy: edit->copy(); break;
    case EditCommand::paste: edit->paste(); break;
    case EditCommand::pasteAsPlainText: edit->insertPlainText(QGuiApplication::clipboard()->text()); break;
    // textCursor() returns a copy, yet removing through it edits the shared document, so the
    // editor shows the change. Without a selection nothing happens.
    case EditCommand::deleteSelection: edit->textCursor().removeSelectedText(); break;
    case EditCommand::selectAll: edit->selectAll(); break;
    }
}

} // namespace

// A target's answer is final: its false does not fall through to the text field check.
bool canPerform(QWidget *focus, EditCommand command)
{
    if (EditCommandTarget *target = targetFor(focus))
        return target->canPerformEditCommand(command);
    return canPerformInTextField(focus, command);
}

bool perform(QWidget *focus, EditCommand command)
{
    if (EditCommandTarget *target = targetFor(focus))
        return target->performEditCommand(command);
    return performInTextField(focus, command);
}

bool canPerformInTextField(QWidget *focus, EditCommand command)
{
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        const bool writable = !line->isReadOnly();
        switch (command) {
        case EditCommand::undo: return writable && line->isUndoAvailable();
        case EditCommand::redo: return writable && line->isRedoAvailable();
        case EditCommand::cut:
        case EditCommand::deleteSelection: return writable && line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        // A masked field keeps its text off the clipboard, so copying needs the normal echo mode,
        // as cutting does above.
        case EditCommand::copy: return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        case EditCommand::paste:
        // Judged by the clipboard's text: with only an image on it, a line edit has nothing to
        // paste.
        case EditCommand::pasteAsPlainText: return writable && !QGuiApplication::clipboard()->text().isEmpty();
        case EditCommand::selectAll: return !line->text().isEmpty();
        }
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus))
        return canInTextEdit(text, command);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
        return canInTextEdit(plain, command);
    return false;
}

// True means that a text widget received the command, not that its text changed: undo with an
// empty history still returns true. False means the focus is null or another kind of widget.
bool performInTextField(QWidget *focus, EditCommand command)
{
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        switch (command) {
        case EditCommand::undo: line->undo(); break;
        case EditCommand::redo: line->redo(); break;
        case EditCommand::cut: line->cut(); break;
        case EditCommand::copy: line->copy(); break;
        case EditCommand::paste: line->paste(); break;
        case EditCommand::pasteAsPlainText: line->insert(QGuiApplication::clipboard()->text()); break;
        // Relies on a selection being there: without one, del() removes the character right of the
        // cursor.
        case EditCommand::deleteSelection: line->del(); break;
        case EditCommand::selectAll: line->selectAll(); break;
        }
        return true;
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        doInTextEdit(text, command);
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        doInTextEdit(plain, command);
        return true;
    }
    return false;
}

} // namespace EditCommands
