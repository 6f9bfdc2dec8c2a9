#pragma once

#include "Workspace/Layout/ShellLayout.h"
#include "Sidebar/DeferredPanel.h"
#include "Workspace/WorkspaceTypes.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class WorkspaceVM;
class WorkspaceShellState;
class MainColumn;
class WindowButtons;
class MainMenuButton;
class SidebarView;
class DeferredPanelObserver;
class DeferredPanelView;
class FoldedRailCard;
class PanelResizeHandle;
class SidebarToggleButton;
class ShellShortcuts;
class ToastOverlay;
class QDialog;
class QGraphicsOpacityEffect;

// The signed-in window: sidebar | main column | hairline, detail panel and folded
// rail, with the Later/Todo panel floating over the row, the toast, the sheets,
// the window's shortcuts and its reactions to activation and full screen. The
// widths come from the shell state's column engine; the shell places widgets.
class WorkspaceShell : public QWidget {
    Q_OBJECT
signals:
    void thirdPartyAiConsentRequested();

public:
    explicit WorkspaceShell(WorkspaceVM &vm, QWidget *parent = nullptr);
    ~WorkspaceShell() override;

    // Reads the font database and loads the faces the shell's first frame draws, as the
    // shell does when it is made: for a window that waits for the workspace to come (the
    // offline snapshot being read), so that this is done meanwhile.
    static void loadFirstFrameFaces();

    WorkspaceVM &vm() const { return m_vm; }
    WorkspaceShellState &state() const { return *m_state; }
    MainColumn *mainColumn() const { return m_main; }
    SidebarView *sidebar() const { return m_sidebar; }
    QWidget *detailPanel() const { return m_detail; }
    FoldedRailCard *railCard() const { return m_rail; }
    DeferredPanelView *deferredPanel() const { return m_deferredPanel; }
    ShellShortcuts *shortcuts() const;
    // Shows the library sheets as the view model asks for them.
    class LibrarySheetPresenter *sheets() const;
    // Shows the image info sheet and the lightbox.
    class ImageSurfacesPresenter *imageSurfaces() const;
    bool isFullscreen() const;
    qreal shellWidth() const;
    // The row as last laid out.
    const WorkspaceChromeMetrics &metrics() const { return m_metrics; }

    // How long activations are gathered into one reload, and how long the app must
    // have been away for its return to count (dialogs and the file portal flicker it).
    static constexpr int activationDebounceMs = 500;
    static constexpr int activationAwayMs = 1000;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Tab and Shift+Tab go through the row's regions in the order they are read, whatever
    // order their widgets were made in: the window's buttons, the sidebar, its footer, the
    // Later/To-do panel, the toolbar, the page, the search dock, the detail panel.
    bool focusNextPrevChild(bool next) override;

private:
    QList<QWidget *> tabRegions() const;
    // The Tab stops of the row in the order Tab visits them.
    QList<QWidget *> tabStops() const;
    // Ctrl+Tab: the keyboard leaves the scrolled group it is in (a document, the sidebar)
    // for the next control outside it, or the previous one.
    void leaveGroup(bool next);
    void scheduleLayout();
    void layoutRow();
    void restack();
    void applicationStateChanged(Qt::ApplicationState state);
    void activated();
    void updateDeferredPanel(std::optional<WorkspaceSection> kind);
    // The panel's way in and out: a fade while it slides from 32 points to the left.
    void moveDeferredPanel(DeferredPanelView *panel, bool entering, int ms);
    void placeDeferredPanel(DeferredPanelView *panel);
    void updateDetail();

    WorkspaceVM &m_vm;
    WorkspaceShellState *m_state;
    QWidget *m_sidebarColumn;
    SidebarView *m_sidebar;
    PanelResizeHandle *m_sidebarHandle;
    MainColumn *m_main;
    QWidget *m_detail;
    class FrozenWidthContainer *m_detailFrame;
    PanelResizeHandle *m_detailHandle;
    FoldedRailCard *m_rail;
    DeferredPanelObserver *m_deferredObserver;
    QPointer<DeferredPanelView> m_deferredPanel;
    int m_deferredPanelX = 0; // where the panel rests, for one on its way in or out
    SidebarToggleButton *m_toggle;
    // The frameless window's own buttons, a group for each side of the window.
    WindowButtons *m_windowButtonsLeft = nullptr;
    WindowButtons *m_windowButtonsRight = nullptr;
    MainMenuButton *m_menuButton = nullptr;
    ToastOverlay *m_toast = nullptr;
    QPointer<ShellShortcuts> m_shortcuts;
    // What the shell puts on its window; it goes with the shell.
    QList<QPointer<QObject>> m_onWindow;
    QPointer<class LibrarySheetPresenter> m_sheets;
    QPointer<class ImageSurfacesPresenter> m_images;
    QPointer<QWidget> m_watchedWindow;
    WorkspaceChromeMetrics m_metrics;
    bool m_layoutPending = false;
    bool m_paintNoticeQueued = false; // a paint of this frame already told the view model
    qint64 m_inactiveSinceMs = -1;
    quint64 m_activationGeneration = 0;
};
