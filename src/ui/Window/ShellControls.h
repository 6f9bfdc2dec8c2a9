#pragma once

// The shell's small controls over WorkspaceShellState: the two resize handles,
// the sidebar toggle button, the window's shortcuts and the full-screen follower.

#include "DesignSystem/KitIconButton.h"

#include <QObject>
#include <functional>

class PanelResizeHandle;
class QAction;
class QWidget;
class WorkspaceShellState;

namespace ShellControls {

// The handle on the sidebar's trailing edge (8 px hit area). The caller places
// it while the sidebar has a frame and is not collapsed.
PanelResizeHandle *createSidebarResizeHandle(WorkspaceShellState &state, QWidget *parent);
// The handle on the detail panel's leading edge. `appWidth` gives the window
// width the row was laid out for (default: the width last given to the state).
// The caller places it while the panel is neither folded nor full-screen.
PanelResizeHandle *createDetailResizeHandle(WorkspaceShellState &state, QWidget *parent,
                                            std::function<qreal()> appWidth = {});

// Keeps the state's full-screen flag on this window alone: other top-level
// windows (the lightbox, dialogs) going full screen do not count.
void followFullscreen(QWidget *window, WorkspaceShellState &state);

// Where the toggle button sits over the row's top leading corner, clear of the window buttons.
inline constexpr int toggleLeading = 80;
inline constexpr int toggleTop = 2;

} // namespace ShellControls

// The button that folds and unfolds the sidebar; hidden in a full-screen window,
// where the collapsed sidebar's own fold control takes its place.
class SidebarToggleButton : public KitIconButton {
    Q_OBJECT
public:
    explicit SidebarToggleButton(WorkspaceShellState &state, QWidget *parent = nullptr);
};

// The window's shortcuts as actions on the window, so they work wherever focus
// is inside it: Ctrl+F focuses the search, Ctrl+N opens the add menu, Ctrl+,
// the settings; Escape closes a Later/Todo panel and is enabled only while one
// is shown and no sheet is up, so an open sheet keeps its Escape. Ctrl+Tab and
// Ctrl+Shift+Tab take the keyboard out of the group it is in (a document, whose
// Tab indents, the sidebar), to the next or previous control of the window.
class ShellShortcuts : public QObject {
    Q_OBJECT
public:
    ShellShortcuts(QWidget *window, WorkspaceShellState &state);
    // The actions leave the window with the shortcuts: a later signed-in page adds its own.
    ~ShellShortcuts() override;

    QAction *find() const { return m_find; }
    QAction *add() const { return m_add; }
    QAction *settings() const { return m_settings; }
    QAction *escape() const { return m_escape; }
    QAction *nextGroup() const { return m_nextGroup; }
    QAction *previousGroup() const { return m_previousGroup; }

private:
    void updateEscape();

    WorkspaceShellState &m_state;
    QAction *m_find;
    QAction *m_add;
    QAction *m_settings;
    QAction *m_escape;
    QAction *m_nextGroup;
    QAction *m_previousGroup;
};
