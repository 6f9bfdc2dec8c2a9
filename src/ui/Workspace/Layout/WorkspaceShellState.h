#pragma once

// The signed-in window's layout state and column engine, without widgets.
//
// How the shell uses it:
// - Build one per window: `WorkspaceShellState(vm)` (it observes the view model
//   through a WorkspaceVMShellModel; tests pass a fake ShellLayoutModel).
// - Report the row's width on every resize with `setWindowWidth(W)`; lay the row
//   out from `layout(W)` whenever `layoutChanged()` fires. `layout` already moves
//   the columns part way during a transition (a frame arrives as another
//   `layoutChanged()`), so the shell never animates frames itself. One change can
//   fire it more than once: relayout in one later pass (updateGeometry, a posted
//   relayout), not inside the slot.
// - While `mainFrozenWidth()` / `detailFrozenWidth()` are set, lay the main
//   column's content (FrozenWidthContainer, pin leading) and the detail panel's
//   (pin trailing) out at that width; nullopt passes the normal width through.
// - Wire user actions to the transitions: the detail panel's expand toggle to
//   `setDetailExpanded(!expanded)`, its fold control to `setRightWindowCollapsed(true)`,
//   the rail card's restore to `setRightWindowCollapsed(false)`, the sidebar's
//   fold control (full-screen window only) to `toggleSidebar()`. Changes of the
//   view model's flags and selection made elsewhere are followed here.
// - ShellControls.h builds the two resize handles, the sidebar toggle button, the
//   window's shortcuts and the full-screen follower over this state.
// - The search dock focuses its field on `searchFocusRequested()` and reports
//   the field's focus through `setSearchFocused`; feed `railHovering` from the rail
//   card, `toolbarHeight` from the toolbar, and call `markChatLayerMounted()` when
//   the chat layer is first built.

#include "ShellLayout.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

class ShellLayoutModel;
class WorkspaceVM;

// The two motions of the row; `none` changes it at once.
// The motions of the row; `none` changes it at once. The tab fade (a detail tab
// opening or the last one closing) runs also with reduce motion on.
enum class ChromeAnimation { none, columnCurve, sidebarSpring, tabFade };

class WorkspaceShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString themeRawValue READ themeRawValue NOTIFY themeRawValueChanged)
    Q_PROPERTY(qreal sidebarWidthRaw READ sidebarWidthRaw NOTIFY sidebarWidthRawChanged)
    Q_PROPERTY(qreal detailWidthRaw READ detailWidthRaw NOTIFY detailWidthRawChanged)
    Q_PROPERTY(qreal detailWidthExpandedRaw READ detailWidthExpandedRaw NOTIFY detailWidthExpandedRawChanged)
    Q_PROPERTY(std::optional<qreal> liveDetailWidth READ liveDetailWidth NOTIFY liveDetailWidthChanged)
    Q_PROPERTY(std::optional<qreal> detailSessionWidth READ detailSessionWidth NOTIFY detailSessionWidthChanged)
    Q_PROPERTY(std::optional<qreal> liveSidebarWidth READ liveSidebarWidth NOTIFY liveSidebarWidthChanged)
    Q_PROPERTY(std::optional<qreal> mainFrozenWidth READ mainFrozenWidth NOTIFY mainFrozenWidthChanged)
    Q_PROPERTY(std::optional<qreal> detailFrozenWidth READ detailFrozenWidth NOTIFY detailFrozenWidthChanged)
    Q_PROPERTY(ChromeLayoutPace layoutPace READ layoutPace NOTIFY layoutPaceChanged)
    Q_PROPERTY(int chromeGeneration READ chromeGeneration NOTIFY chromeGenerationChanged)
    Q_PROPERTY(qreal shellWidth READ shellWidth NOTIFY shellWidthChanged)
    Q_PROPERTY(std::optional<bool> detailSidebarBeforeDrag READ detailSidebarBeforeDrag NOTIFY detailSidebarBeforeDragChanged)
    Q_PROPERTY(bool searchFocused READ searchFocused WRITE setSearchFocused NOTIFY searchFocusedChanged)
    Q_PROPERTY(bool sidebarCollapsed READ sidebarCollapsed NOTIFY sidebarCollapsedChanged)
    Q_PROPERTY(bool railHovering READ railHovering WRITE setRailHovering NOTIFY railHoveringChanged)
    Q_PROPERTY(std::optional<bool> sidebarCollapsedBeforeExpand READ sidebarCollapsedBeforeExpand NOTIFY sidebarCollapsedBeforeExpandChanged)
    Q_PROPERTY(bool isFullscreen READ isFullscreen WRITE setFullscreen NOTIFY isFullscreenChanged)
    Q_PROPERTY(qreal toolbarHeight READ toolbarHeight WRITE setToolbarHeight NOTIFY toolbarHeightChanged)
    Q_PROPERTY(bool chatLayerMounted READ chatLayerMounted NOTIFY chatLayerMountedChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    static constexpr auto sidebarWidthKey = "quorrel-app-sidebar-width";
    static constexpr auto detailWidthKey = "quorrel-app-detail-width";
    static constexpr auto detailWidthExpandedKey = "quorrel-app-detail-width-expanded";
    static constexpr int columnCurveMs = 480;
    static constexpr qreal sidebarSpringResponse = 0.38;
    static int durationMs(ChromeAnimation animation);
    // Eased progress of `animation` after `elapsedMs`, 0…1.
    static qreal progress(ChromeAnimation animation, qint64 elapsedMs);

    explicit WorkspaceShellState(WorkspaceVM &vm, QObject *parent = nullptr);
    explicit WorkspaceShellState(ShellLayoutModel &model, QObject *parent = nullptr);
    ~WorkspaceShellState() override;

    ShellLayoutModel &model() const { return *m_model; }

    const QString &themeRawValue() const { return m_themeRawValue; }
    qreal sidebarWidthRaw() const { return m_sidebarWidthRaw; }
    qreal detailWidthRaw() const { return m_detailWidthRaw; }
    qreal detailWidthExpandedRaw() const { return m_detailWidthExpandedRaw; }
    std::optional<qreal> liveDetailWidth() const { return m_liveDetailWidth; }
    std::optional<qreal> detailSessionWidth() const { return m_detailSessionWidth; }
    std::optional<qreal> liveSidebarWidth() const { return m_liveSidebarWidth; }
    std::optional<qreal> mainFrozenWidth() const { return m_mainFrozenWidth; }
    std::optional<qreal> detailFrozenWidth() const { return m_detailFrozenWidth; }
    ChromeLayoutPace layoutPace() const { return m_layoutPace; }
    int chromeGeneration() const { return m_chromeGeneration; }
    qreal shellWidth() const { return m_shellWidth; }
    std::optional<bool> detailSidebarBeforeDrag() const { return m_detailSidebarBeforeDrag; }
    bool searchFocused() const { return m_searchFocused; }
    // The search dock reports its field's focus here.
    void setSearchFocused(bool value);
    // Ctrl+F and the dock's expand action: the dock focuses its field on searchFocusRequested().
    void requestSearchFocus();
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    bool railHovering() const { return m_railHovering; }
    void setRailHovering(bool value);
    std::optional<bool> sidebarCollapsedBeforeExpand() const { return m_sidebarCollapsedBeforeExpand; }
    bool isFullscreen() const { return m_isFullscreen; }
    void setFullscreen(bool value);
    qreal toolbarHeight() const { return m_toolbarHeight; }
    void setToolbarHeight(qreal value);
    bool chatLayerMounted() const { return m_chatLayerMounted; }
    void markChatLayerMounted();
    bool reduceMotion() const { return m_reduceMotion; }

    // --- Layout ---
    ShellLayoutInputs inputs() const;
    WorkspaceChromeMetrics metrics(const LayoutRequest &request) const;
    // The settled row for a window width, with live drag and session widths.
    WorkspaceChromeMetrics targetLayout(qreal appWidth) const;
    // The row as shown now: part way to targetLayout while a transition runs.
    WorkspaceChromeMetrics layout(qreal appWidth) const;
    bool transitionRunning() const { return m_flight.has_value(); }
    // The row's width on every resize; the first call counts as the row being shown.
    void setWindowWidth(qreal width);
    // The width last given to setWindowWidth (0 before the row was shown).
    qreal appWidth() const { return m_appWidth; }

    // --- Transitions ---
    // Freezes content at the target widths, applies the change and releases the
    // freeze when the motion is logically complete (at once without motion).
    void beginChromeAnimation(ChromeAnimation animation, qreal main, std::optional<qreal> detail,
                              const std::function<void()> &apply);
    void releaseChromeAnimation(int generation);
    bool predictedSidebar(bool forExpanded) const;
    void setDetailExpanded(bool expanded);
    void setRightWindowCollapsed(bool collapsed);
    // The shell's answer to the view model's expanded flag changing (wired to the model).
    void handleDetailExpandedChange(bool expanded);
    void toggleSidebar();

    // --- Resize handles ---
    void sidebarDragChanged(qreal proposedWidth);
    void sidebarDragFinished(bool committed);
    void sidebarDragReset();
    // `appWidth`: the window width the detail handle was placed for.
    void detailDragChanged(qreal proposedWidth, qreal appWidth);
    void detailDragFinished(bool committed);
    void detailDragReset();

signals:
    void themeRawValueChanged();
    void sidebarWidthRawChanged();
    void detailWidthRawChanged();
    void detailWidthExpandedRawChanged();
    void liveDetailWidthChanged();
    void detailSessionWidthChanged();
    void liveSidebarWidthChanged();
    void mainFrozenWidthChanged();
    void detailFrozenWidthChanged();
    void layoutPaceChanged();
    void chromeGenerationChanged();
    void shellWidthChanged();
    void detailSidebarBeforeDragChanged();
    void searchFocusedChanged();
    void searchFocusRequested();
    void sidebarCollapsedChanged();
    void railHoveringChanged();
    void sidebarCollapsedBeforeExpandChanged();
    void isFullscreenChanged();
    void toolbarHeightChanged();
    void chatLayerMountedChanged();
    void reduceMotionChanged();
    // Anything the row's widths depend on changed, or a transition moved a frame.
    void layoutChanged();

private:
    struct Flight {
        ChromeAnimation animation = ChromeAnimation::none;
        qint64 startMs = 0;
        WorkspaceChromeMetrics from;
    };

    void wireModel();
    void readSettings();
    void writeSetting(const char *key, qreal value);

    template <class T>
    void assign(T &field, const T &value, void (WorkspaceShellState::*changed)(), bool affectsLayout);
    void setSidebarWidthRaw(qreal value);
    void setDetailWidthRaw(qreal value);
    void setDetailWidthExpandedRaw(qreal value);
    void setLiveDetailWidth(std::optional<qreal> value);
    void setDetailSessionWidth(std::optional<qreal> value);
    void setLiveSidebarWidth(std::optional<qreal> value);
    void setMainFrozenWidth(std::optional<qreal> value);
    void setDetailFrozenWidth(std::optional<qreal> value);
    void setLayoutPace(ChromeLayoutPace value);
    void setShellWidth(qreal value);
    void setDetailSidebarBeforeDrag(std::optional<bool> value);
    void setSidebarCollapsed(bool value);
    void setSidebarCollapsedBeforeExpand(std::optional<bool> value);
    void endDrag();

    LayoutRequest currentRequest(qreal appWidth) const;
    WorkspaceChromeMetrics shownAt(qreal appWidth, const WorkspaceChromeMetrics &target) const;
    // The row as shown just before the change being handled.
    WorkspaceChromeMetrics shownBeforeChange() const;
    void startFlight(ChromeAnimation animation, const WorkspaceChromeMetrics &from);
    void tickFlights(int token);
    void releaseLater(int generation, int ms);
    void onModelDetailExpanded();
    void onModelColumnFlag();
    void onModelSelection();
    void onSettledInputs();

    ShellLayoutModel *m_model = nullptr;
    QPointer<ShellLayoutModel> m_ownedModel;

    QString m_themeRawValue;
    qreal m_sidebarWidthRaw = ShellLayout::defaultSidebarWidth;
    qreal m_detailWidthRaw = 0;
    qreal m_detailWidthExpandedRaw = 0;
    std::optional<qreal> m_liveDetailWidth;
    std::optional<qreal> m_detailSessionWidth;
    std::optional<qreal> m_liveSidebarWidth;
    std::optional<qreal> m_mainFrozenWidth;
    std::optional<qreal> m_detailFrozenWidth;
    ChromeLayoutPace m_layoutPace = ChromeLayoutPace::idle;
    int m_chromeGeneration = 0;
    qreal m_shellWidth = 0;
    std::optional<bool> m_detailSidebarBeforeDrag;
    bool m_searchFocused = false;
    bool m_sidebarCollapsed = false;
    bool m_railHovering = false;
    std::optional<bool> m_sidebarCollapsedBeforeExpand;
    bool m_isFullscreen = false;
    qreal m_toolbarHeight = 0;
    bool m_chatLayerMounted = false;
    bool m_reduceMotion = false;

    // Not fields of the window's model: how the row is shown.
    bool m_shown = false;
    qreal m_appWidth = 0;
    std::optional<QUuid> m_selectedTabId;
    WorkspaceChromeMetrics m_settled;            // targetLayout(m_appWidth) as of the last change
    std::optional<WorkspaceChromeMetrics> m_from; // the row as shown when a model change arrived
    std::optional<Flight> m_flight;
    int m_flightToken = 0;
    int m_applyDepth = 0; // inside a transition's own change: the model's echo starts no motion
};
