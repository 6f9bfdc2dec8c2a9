#pragma once

#include <optional>

class QKeyEvent;
class QWidget;

// The window's Edit commands and the editors that carry them out. One rule for
// the whole app (docs/UI.md, "Keys"): an editor claims the keys of the commands
// it handles in ShortcutOverride, so they reach it before any window shortcut;
// the window's Edit actions (chosen in a menu, or a key no editor claimed) go to
// the editor that holds the focus, and are enabled as that editor says.
enum class EditCommand { undo, redo, cut, copy, paste, pasteAsPlainText, deleteSelection, selectAll };

// An editor's commands. A widget that takes the window's Edit commands derives
// from this as well as from QWidget; the focus widget or its nearest such ancestor
// receives them.
class EditCommandTarget {
public:
    virtual ~EditCommandTarget() = default;
    virtual bool canPerformEditCommand(EditCommand command) const = 0;
    // True when the command was carried out (or refused on purpose, such as undo with nothing to undo).
    virtual bool performEditCommand(EditCommand command) = 0;
};

namespace EditCommands {

// The command a key press names on this desktop: the standard keys, plus Ctrl+Y for redo.
std::optional<EditCommand> commandFor(const QKeyEvent *event);

// The editor that takes commands for this focus widget: itself when it is a
// target; none when it is a plain text field (a caption or search box inside an
// editor edits its own text); else its nearest ancestor that is a target.
EditCommandTarget *targetFor(QWidget *focus);

// What the window's actions do with the focus widget: an editor's own command, else
// the standard text fields' (line, text and plain-text edits). Nothing elsewhere.
bool canPerform(QWidget *focus, EditCommand command);
bool perform(QWidget *focus, EditCommand command);
// The standard text fields' part alone, for an editor that hands a command on to one.
bool canPerformInTextField(QWidget *focus, EditCommand command);
bool performInTextField(QWidget *focus, EditCommand command);

} // namespace EditCommands
