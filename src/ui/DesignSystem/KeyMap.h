#pragma once

#include <QKeyCombination>
#include <QKeySequence>

// The one table that turns the shortcuts and key codes of the design (written
// for a keyboard with Command, Option and Control) into Qt's. Every screen
// takes its shortcuts from here; docs/UI.md lists the rules.
namespace KeyMap {

enum Modifier {
    Command = 0x1, // → Ctrl
    Option = 0x2,  // → Alt
    Shift = 0x4,   // → Shift
    Control = 0x8, // → Ctrl+Shift, or Alt where that is taken (Meta is the desktop's Super key)
};
Q_DECLARE_FLAGS(Modifiers, Modifier)

Qt::KeyboardModifiers qtModifiers(Modifiers modifiers);
// A shortcut of the design as a Qt key combination.
QKeyCombination shortcut(Modifiers modifiers, Qt::Key key);
QKeySequence sequence(Modifiers modifiers, Qt::Key key);

// A virtual key code of the design (53 Escape, 36 Return, 51 Delete…) as a Qt key;
// Qt::Key_unknown for a code outside the table.
Qt::Key qtKey(int keyCode);

} // namespace KeyMap

Q_DECLARE_OPERATORS_FOR_FLAGS(KeyMap::Modifiers)
