#pragma once

// The header that floats over the top of the main column. The shell creates one
// per window with the view model, lays it over the content column, keeps the
// four layout inputs current through the setters, and reads its height
// (HeightReporter) as the content's top inset. It keeps no state of its own:
// it shows the view model and calls into it. The digest's tab strip belongs to
// the digest screen; the shell hands it over with setDigestTabs().

#include "DesignSystem/ViewUtilities.h"
#include "Texts/AppIcon.h"
#include "Workspace/WorkspaceTypes.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <optional>

class WorkspaceVM;
class WorkspaceHeaderRow;
class HeaderGlassBackground;
class HeaderIconSquare;
class ProductDropdown;
class PartText;
class QHBoxLayout;
class QVBoxLayout;

class WorkspaceToolbar : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceToolbar(WorkspaceVM &vm, QWidget *parent = nullptr);

    void setSidebarCollapsed(bool collapsed);
    void setNarrow(bool narrow);
    void setWindowFullscreen(bool fullscreen);
    void setWindowWidth(qreal width);
    // The digest's tab strip; the toolbar shows it (stretched) while the digest
    // tabs are due and hides it otherwise. The toolbar takes it over.
    void setDigestTabs(QWidget *tabs);
    // The graph shows its empty state: a search lists nothing there, so the title stays the graph's.
    void setGraphEmpty(bool empty);

    // ---- The rules, free of widgets ----
    // How wide the header's content may grow; none spans the column.
    static std::optional<qreal> headerColumnWidth(WorkspaceSection section, bool searchShowing, qreal windowWidth);
    // The page title: search results, else the active folder, else the section.
    static QString title(WorkspaceSection section, bool searchShowing, const std::optional<FavoriteFolder> &folder,
                         NativeAppLanguage language);
    // "<count> results" inside a folder while no search shows; empty otherwise.
    static QString intro(bool searchShowing, bool inFolder, int count, NativeAppLanguage language);
    static bool digestTabsShown(WorkspaceSection section, bool subscribed, bool managing, bool searchShowing);
    // More than one filter, or any sort.
    static bool hasFilterSortMenu(WorkspaceSection section, NativeAppLanguage language);
    // Chat mode and settings leave only a blank strip: 20 high, none in full screen.
    static bool showsOnlyStrip(WorkspaceSection section, bool chatMode);
    static qreal stripHeight(bool fullscreen) { return fullscreen ? 0 : 20; }
    static qreal headerTopInset(bool fullscreen, bool sidebarCollapsed);
    // Room left above the header for the window buttons while the sidebar is away.
    static qreal leadingClearance(bool fullscreen, bool sidebarCollapsed);
    static AppIcon addItemIcon(AddItemType type);

    // ---- What tests and the shell's tour look at ----
    QString shownTitle() const;
    QString shownIntro() const;   // empty while the count line is hidden
    bool showsActions() const;    // the actions area is on screen (it may be empty)
    HeaderIconSquare *graphFilterButton() const { return m_graphFilter; }
    ProductDropdown *filterMenu() const { return m_filterMenu; }
    ProductDropdown *addMenu() const { return m_addMenu; }
    HeaderIconSquare *addButton() const { return m_addButton; }
    WorkspaceHeaderRow *headerRow() const { return m_headerRow; }

signals:
    // The quick-add sheet for a kind was asked for; vm.composer already names it.
    void addItemRequested(AddItemType type);

protected:
    // The header moves the window (it has no title bar) and a double click maximizes it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildActions();
    void refresh();
    void refreshChoices();
    void choose(AddItemType type);
    void animateHeight(int from);

    WorkspaceVM &m_vm;
    bool m_sidebarCollapsed = false;
    bool m_narrow = false;
    bool m_fullscreen = false;
    bool m_graphEmpty = false;
    qreal m_windowWidth = 1440;

    WindowDragGesture m_gesture;
    HeaderGlassBackground *m_glass = nullptr;
    QVBoxLayout *m_outer = nullptr;
    QWidget *m_leadingClearance = nullptr;
    QWidget *m_topInset = nullptr;
    WorkspaceHeaderRow *m_headerRow = nullptr;
    QWidget *m_rowContent = nullptr;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_titleColumn = nullptr;
    PartText *m_emoji = nullptr;
    PartText *m_title = nullptr;
    PartText *m_intro = nullptr;
    QWidget *m_actions = nullptr;
    QPointer<QWidget> m_digestTabs;
    HeaderIconSquare *m_graphFilter = nullptr;
    ProductDropdown *m_filterMenu = nullptr;
    ProductDropdown *m_addMenu = nullptr;
    HeaderIconSquare *m_addButton = nullptr;
    std::optional<WorkspaceSection> m_actionsSection;
    bool m_onlyStrip = false;
    class QVariantAnimation *m_heightAnimation = nullptr;
};
