#pragma once

#include "Workspace/WorkspaceTypes.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class WorkspaceVM;
class WorkspaceContent;
class WorkspaceShellState;
class WorkspaceToolbar;
class SearchDock;
class FrozenWidthContainer;
class QGraphicsOpacityEffect;
class QVariantAnimation;

// The middle of the signed-in window's row: the section's content, the toolbar
// floating over its top, the search dock over its bottom, and the agent chat layer
// that takes the column's place in chat mode. The column paints nothing itself.
class MainColumn : public QWidget {
    Q_OBJECT
public:
    MainColumn(WorkspaceVM &vm, WorkspaceShellState &state, QWidget *parent = nullptr);
    ~MainColumn() override;

    // No dock in the digest and the settings.
    static bool hasSearchDock(WorkspaceSection section);
    // The dock gives way to its round button when the column is narrow or the detail
    // panel is shown expanded.
    static bool searchDockCollapsed(bool narrowContent, bool detailExpanded, bool rightWindowCollapsed);

    void setAppWidth(int width);
    void setNarrowContent(bool narrow);
    void setSidebarCollapsed(bool collapsed);
    void setWindowFullscreen(bool fullscreen);
    // While set, the content and the chat are laid out at this width against the leading edge.
    void setFrozenWidth(std::optional<qreal> width);

    WorkspaceContent *content() const { return m_content; }
    WorkspaceToolbar *toolbar() const { return m_toolbar; }
    SearchDock *searchDock() const { return m_dock; }
    // Null until chat mode was first on.
    QWidget *chatLayer() const { return m_chat; }
    int toolbarHeight() const { return m_toolbarHeight; }
    bool narrowContent() const { return m_narrow; }
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    bool windowFullscreen() const { return m_fullscreen; }
    int appWidth() const { return m_appWidth; }

signals:
    void toolbarHeightChanged(int height);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutLayers();
    void updateDock();
    void chatModeChanged();
    void applyChatProgress(qreal progress);

    WorkspaceVM &m_vm;
    WorkspaceShellState &m_state;
    FrozenWidthContainer *m_contentFrame;
    WorkspaceContent *m_content;
    WorkspaceToolbar *m_toolbar = nullptr;
    SearchDock *m_dock = nullptr;
    QPointer<QWidget> m_chat;
    FrozenWidthContainer *m_chatFrame = nullptr;
    QGraphicsOpacityEffect *m_contentOpacity;
    QGraphicsOpacityEffect *m_dockOpacity;
    QGraphicsOpacityEffect *m_chatOpacity = nullptr;
    QPointer<QVariantAnimation> m_chatAnimation;
    qreal m_chatProgress = 0; // 0: content shown, 1: chat shown
    int m_appWidth = 0;
    int m_toolbarHeight = 0;
    bool m_narrow = false;
    bool m_dockOpenedForSearch = false; // the field opened over a collapsed dock
    bool m_sidebarCollapsed = false;
    bool m_fullscreen = false;
};
