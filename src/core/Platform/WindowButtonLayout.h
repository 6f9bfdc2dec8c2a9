#pragma once

#include <QList>
#include <QStringView>

// Where the desktop puts a window's close, minimize and maximize buttons, read from its
// "button-layout" setting: the buttons before the colon stand at the window's left, those
// after it at its right, each side in the order written ("appmenu:minimize,maximize,close").
struct WindowButtonLayout {
    enum class Button { close, minimize, maximize };

    QList<Button> left;
    QList<Button> right;

    bool operator==(const WindowButtonLayout &) const = default;

    // Entries that are no window button (appmenu, icon, menu, spacer) are skipped, and a
    // button written twice stands where it is first written. A value with no button
    // at all is kept as the desktop's choice; nothing to read gives the fallback.
    static WindowButtonLayout parse(QStringView setting);
    // What a desktop that does not say gets: a close button alone at the right.
    static WindowButtonLayout fallback();
};
