/*
 * Translates shortcuts written with Command, Option, Shift and Control, and numeric key codes,
 * into Qt's values. qtModifiers() holds the modifier rules; shortcut() adds a key to its result
 * and sequence() wraps that, so a change to the rules reaches all three. qtKey() is a separate
 * table lookup with no state besides the table.
 */
#include "KeyMap.h"

#include <QHash>

namespace KeyMap {

Qt::KeyboardModifiers qtModifiers(Modifiers m)
{
    Qt::KeyboardModifiers q;
    if (m & Command)
        q |= Qt::ControlModifier;
    if (m & Option)
        q |= Qt::AltModifier;
    if (m & Shift)
        q |= Qt::ShiftModifier;
    // Control alone gives Ctrl+Shift. Command+Control gives Ctrl+Alt, and Command+Option+Control
    // gives Ctrl+Alt+Meta, since both earlier choices are then taken.
    if (m & Control) {
        // Ctrl+Shift is free unless Command or Shift is already part of the shortcut;
        // then Alt, unless Option is too.
        if (!(m & Command) && !(m & Shift))
            q |= Qt::ControlModifier | Qt::ShiftModifier;
        else if (!(m & Option))
            q |= Qt::AltModifier;
        else
            q |= Qt::MetaModifier;
    }
    return q;
}

QKeyCombination shortcut(Modifiers modifiers, Qt::Key key)
{
    return QKeyCombination(qtModifiers(modifiers), key);
}

QKeySequence sequence(Modifiers modifiers, Qt::Key key)
{
    return QKeySequence(shortcut(modifiers, key));
}

Qt::Key qtKey(int keyCode)
{
    // Built once, on the first call. Return (36) and the keypad's Enter (76) stay distinct, as do
    // 51, which becomes Backspace, and 117, which becomes Delete; handlers that treat a pair alike
    // must test both keys.
    static const QHash<int, Qt::Key> table = {
        {0, Qt::Key_A},   {1, Qt::Key_S},   {2, Qt::Key_D},    {3, Qt::Key_F},    {4, Qt::Key_H},
        {5, Qt::Key_G},   {6, Qt::Key_Z},   {7, Qt::Key_X},    {8, Qt::Key_C},    {9, Qt::Key_V},
        {11, Qt::Key_B},  {12, Qt::Key_Q},  {13, Qt::Key_W},   {14, Qt::Key_E},   {15, Qt::Key_R},
        {16, Qt::Key_Y},  {17, Qt::Key_T},  {18, Qt::Key_1},   {19, Qt::Key_2},   {20, Qt::Key_3},
        {21, Qt::Key_4},  {22, Qt::Key_6},  {23, Qt::Key_5},   {24, Qt::Key_Equal}, {25, Qt::Key_9},
        {26, Qt::Key_7},  {27, Qt::Key_Minus}, {28, Qt::Key_8}, {29, Qt::Key_0},  {30, Qt::Key_BracketRight},
        {31, Qt::Key_O},  {32, Qt::Key_U},  {33, Qt::Key_BracketLeft}, {34, Qt::Key_I}, {35, Qt::Key_P},
        {36, Qt::Key_Return}, {37, Qt::Key_L}, {38, Qt::Key_J}, {39, Qt::Key_Apostrophe}, {40, Qt::Key_K},
        {41, Qt::Key_Semicolon}, {42, Qt::Key_Backslash}, {43, Qt::Key_Comma}, {44, Qt::Key_Slash},
        {45, Qt::Key_N},  {46, Qt::Key_M},  {47, Qt::Key_Period}, {48, Qt::Key_Tab}, {49, Qt::Key_Space},
        {50, Qt::Key_QuoteLeft}, {51, Qt::Key_Backspace}, {53, Qt::Key_Escape}, {76, Qt::Key_Enter},
        {115, Qt::Key_Home}, {116, Qt::Key_PageUp}, {117, Qt::Key_Delete}, {119, Qt::Key_End},
        {121, Qt::Key_PageDown}, {123, Qt::Key_Left}, {124, Qt::Key_Right}, {125, Qt::Key_Down},
        {126, Qt::Key_Up},
    };
    // Codes in the table's gaps, such as 10 or 52, take the default given here.
    return table.value(keyCode, Qt::Key_unknown);
}

} // namespace KeyMap
