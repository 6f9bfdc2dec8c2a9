#pragma once

#include <QtGlobal>
#include <optional>

// The widths of the window's row (sidebar | main column | hairline | detail
// panel or its folded rail), as a pure function of the window width and the
// shell's state. The body calls it on every layout pass; transitions and drags
// call it with hypothetical flags to learn where a change will end.

// What the layout reads: the shell's widths and flags and the view model's.
struct ShellLayoutInputs {
    qreal sidebarWidthRaw = 232;
    qreal detailWidthRaw = 0;         // 0: none stored, computed instead
    qreal detailWidthExpandedRaw = 0; // the same for the expanded mode
    std::optional<qreal> liveSidebarWidth;
    std::optional<qreal> liveDetailWidth;
    std::optional<qreal> detailSessionWidth;
    bool sidebarCollapsed = false;
    bool isFullscreen = false;
    bool detailExpanded = false;
    bool rightWindowCollapsed = false;
    bool detailFullscreen = false;
    bool inLibrary = true;
    bool detailOpen = false; // a detail tab is selected

    friend bool operator==(const ShellLayoutInputs &, const ShellLayoutInputs &) = default;
};

// One question to the layout: a window width, flags that replace the current
// ones (nullopt keeps them), and which widths may take part.
struct LayoutRequest {
    qreal appWidth = 0;
    std::optional<bool> sidebarCollapsed;
    std::optional<bool> detailExpanded;
    std::optional<bool> rightCollapsed;
    std::optional<bool> detailFullscreen;
    bool useSession = true;
    bool expandToMaximum = false;
    bool ignoreLive = false;
};

struct WorkspaceChromeMetrics {
    qreal preferredWidth = 0;     // detail width proposed when no drag or session width holds
    qreal detailWidth = 0;        // width the detail panel's content is laid out at
    bool sidebarIsCollapsed = false;
    qreal shownSidebarWidth = 0;  // width the expanded sidebar's content is laid out at
    qreal sidebarFrameWidth = 0;  // width the sidebar takes in the row; 0 = out of the row
    bool narrowContent = false;   // a detail is shown and the main column has less than 604
    qreal mainWidth = 0;
    qreal detailVisibleWidth = 0;
    qreal hairlineWidth = 0;
    qreal detailFlowWidth = 0;    // width the detail panel takes in the row
    qreal railWidth = 0;          // the folded panel's rail

    friend bool operator==(const WorkspaceChromeMetrics &, const WorkspaceChromeMetrics &) = default;
};

// Whether the column widths are settled, follow a drag, or are being animated.
enum class ChromeLayoutPace { idle, dragging, animating };

namespace ShellLayout {
inline constexpr qreal defaultSidebarWidth = 232;
inline constexpr qreal minSidebarWidth = 200;
inline constexpr qreal maxSidebarWidth = 360;
inline constexpr qreal collapsedSidebarWidth = 72; // the sidebar's rail, and the full-screen rail
inline constexpr qreal mainColumnFloor = 360;      // the detail never takes the main column's last 360
inline constexpr qreal narrowMainWidth = 604;
inline constexpr qreal foldedRailWidth = 48;
inline constexpr qreal resizeHitWidth = 8;
inline constexpr qreal mainFreezeStep = 32;
inline constexpr qreal detailFreezeStep = 16;

struct DetailBounds {
    qreal lower;
    qreal upper;
};
DetailBounds detailBounds(bool expanded);
} // namespace ShellLayout

WorkspaceChromeMetrics layoutMetrics(const ShellLayoutInputs &inputs, const LayoutRequest &request);

// While a drag moves the columns, content is laid out again only once the
// width has moved by `step` since the last freeze, not on every pointer event.
std::optional<qreal> steppedFrozenWidth(std::optional<qreal> frozen, qreal value, qreal step);

// The row part way from `from` to `to`: widths move, flags take their end value.
WorkspaceChromeMetrics interpolate(const WorkspaceChromeMetrics &from, const WorkspaceChromeMetrics &to, qreal progress);
