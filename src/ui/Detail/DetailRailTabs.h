#pragma once

#include "DetailRules.h"
#include "DetailTabClose.h"

#include <QImage>
#include <QList>
#include <QScrollArea>
#include <QUuid>
#include <functional>

class WorkspaceVM;
class WorkspaceShellState;
class DetailRailTab;
class QVBoxLayout;

// The open tabs while the detail panel is folded, as a column inside the folded
// rail card: icons only, or icon and title across the card while it is widened.
// A click selects the tab and restores the panel.
class DetailRailTabs : public QScrollArea {
    Q_OBJECT
public:
    // Follows the shell's rail hover for the wide form; restoring unfolds the panel.
    DetailRailTabs(WorkspaceVM &vm, WorkspaceShellState &state, QWidget *parent = nullptr);
    DetailRailTabs(WorkspaceVM &vm, bool expanded, std::function<void()> onRestore, QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool expanded() const { return m_expanded; }
    const QList<DetailRailTab *> &tabs() const { return m_tabs; }
    DetailRailTab *tab(const QUuid &id) const;

private:
    void sync();

    WorkspaceVM &m_vm;
    bool m_expanded;
    std::function<void()> m_onRestore;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QList<DetailRailTab *> m_tabs;
};

// One tab of the rail.
class DetailRailTab : public QWidget {
    Q_OBJECT
public:
    DetailRailTab(WorkspaceVM &vm, const DetailTab &tab, std::function<void()> onRestore, QWidget *parent = nullptr);

    void setTab(const DetailTab &tab);
    void setActive(bool active);
    // A tab just added takes the rail's form at once; a tab already shown fades its title.
    void setExpanded(bool expanded, bool animated = true);
    const DetailTab &tab() const { return m_tab; }
    bool hovering() const { return m_hovering; }
    // Where the three fades stand, 0 to 1: the hover fill, the close button and the title.
    qreal hoverAmount() const { return m_hoverAmount; }
    qreal closeOpacity() const;
    qreal titleOpacity() const { return m_titleOpacity; }
    static constexpr int fadeMs = 150;
    const DetailRules::RailTabVisual &visual() const { return m_visual; }
    // The favicon as drawn; null while loading, failed or without an address.
    const QImage &favicon() const { return m_favicon; }
    class KitButton *mainButton() const;
    class KitButton *closeButton() const { return m_close; }
    // Re-reads the tab's record (the workspace's lists changed).
    void refreshRecord();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void loadFavicon();
    void applyCloseOpacity(qreal opacity);

    WorkspaceVM &m_vm;
    DetailTab m_tab;
    std::function<void()> m_onRestore;
    bool m_active = false;
    bool m_expanded = false;
    bool m_hovering = false;
    qreal m_hoverAmount = 0;
    qreal m_titleOpacity = 0;
    class MotionTween *m_hoverMotion;
    class MotionTween *m_closeMotion;
    class MotionTween *m_titleMotion;
    DetailRules::RailTabVisual m_visual;
    std::optional<QUrl> m_faviconAddress;
    QImage m_favicon;
    quint64 m_faviconGeneration = 0;
    class RailMainButton *m_main;
    DetailTabClose *m_close;
};
