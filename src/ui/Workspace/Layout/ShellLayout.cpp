/*
 * Computes the widths of the window row from plain inputs and holds no state, so a caller can ask
 * about flags that are not set yet. layoutMetrics settles the detail width first, then sees what
 * is left for the sidebar, and gives the main column the remainder. The main column's floor limits
 * the detail but the sidebar does not, so a wide detail can push the sidebar out of the row.
 * interpolate blends two results for one animation frame, and steppedFrozenWidth thins out width
 * changes during a drag.
 */
#include "ShellLayout.h"

#include <algorithm>

namespace ShellLayout {
DetailBounds detailBounds(bool expanded)
{
    return expanded ? DetailBounds{720, 1680} : DetailBounds{560, 1140};
}
} // namespace ShellLayout

using namespace ShellLayout;

namespace {
qreal clampUp(qreal value, qreal lower, qreal upper)
{
    // Raise first, then cut: where the upper bound is below the lower, the upper wins.
    return std::min(std::max(value, lower), upper);
}
} // namespace

WorkspaceChromeMetrics layoutMetrics(const ShellLayoutInputs &in, const LayoutRequest &req)
{
    const qreal W = req.appWidth;
    const bool sidebarCollapsed = req.sidebarCollapsed.value_or(in.sidebarCollapsed);
    const bool expanded = req.detailExpanded.value_or(in.detailExpanded);
    const bool rightCollapsed = req.rightCollapsed.value_or(in.rightWindowCollapsed);
    const bool detailFullscreen = req.detailFullscreen.value_or(in.detailFullscreen);

    const std::optional<qreal> liveDetail = req.ignoreLive ? std::nullopt : in.liveDetailWidth;
    const std::optional<qreal> liveSidebar = req.ignoreLive ? std::nullopt : in.liveSidebarWidth;
    const std::optional<qreal> session = req.useSession ? in.detailSessionWidth : std::nullopt;

    const bool detailOpen = in.detailOpen;
    const bool detailShown = detailOpen && !rightCollapsed;

    const DetailBounds bounds = detailBounds(expanded);
    const qreal storedRaw = expanded ? in.detailWidthExpandedRaw : in.detailWidthRaw;
    std::optional<qreal> stored;
    if (storedRaw > 0) {
        // A width stored in the library may exceed the mode's upper bound; the room cap cuts it there.
        const qreal upper = in.inLibrary ? std::max(storedRaw, bounds.lower) : bounds.upper;
        stored = clampUp(storedRaw, bounds.lower, upper);
    }

    const qreal R = in.isFullscreen ? collapsedSidebarWidth : 0;
    const qreal P = liveSidebar.value_or(in.sidebarWidthRaw);
    const qreal S = sidebarCollapsed ? R : std::min(P, maxSidebarWidth);
    const qreal room = std::max<qreal>(0, W - S - 1);
    // M is the widest detail that leaves the main column its 360, while room is all that lies
    // beside the sidebar and hairline.
    const qreal M = std::max<qreal>(0, W - S - mainColumnFloor);
    const qreal ratio = expanded ? 0.8 : 0.6;

    qreal preferred;
    if (in.inLibrary) {
        // At W 1440 with a 232 sidebar, not expanded: room is 1207, M is 848 and d is 724.2. The
        // main column would get 482.8, so the detail gains a fifth of that, 96.56, and becomes
        // 820.76.
        const qreal d = clampUp(room * ratio, bounds.lower, bounds.upper);
        const qreal dPrime = M > d ? d : M;
        const qreal slack = room - dPrime;
        if (slack < narrowMainWidth) {
            // A main column that would be narrow anyway gives a fifth of its width to the detail.
            const qreal bonus = std::min(0.2 * std::max<qreal>(0, slack), std::max<qreal>(0, M - dPrime));
            preferred = dPrime + bonus;
        } else {
            preferred = dPrime;
        }
    } else {
        preferred = clampUp(W * ratio, bounds.lower, bounds.upper);
    }
    if (stored)
        preferred = std::min(M, *stored);

    qreal largest = std::max<qreal>(0, room - mainColumnFloor);
    if (!in.inLibrary)
        largest = std::min<qreal>(largest, 1680);

    // A live drag width wins over the session width, and that over the computed one;
    // expandToMaximum overrides all three.
    qreal chosen = liveDetail ? *liveDetail : session ? *session : preferred;
    if (req.expandToMaximum)
        chosen = largest;

    const qreal hairline = detailOpen && !detailFullscreen ? 1 : 0;
    const qreal windowLimit = std::max<qreal>(0, W - R - mainColumnFloor) - (in.isFullscreen ? hairline : 0);

    WorkspaceChromeMetrics m;
    m.preferredWidth = preferred;
    m.hairlineWidth = hairline;
    m.detailWidth = std::min(windowLimit, chosen);

    const qreal rightOccupancy = !detailOpen ? 0 : rightCollapsed ? foldedRailWidth : detailFullscreen ? 0 : m.detailWidth;
    // A is what remains for the sidebar once the main column has its 360. With W 1200 and a detail
    // of 700 it is 140, below 200, so outside window full screen the sidebar gets no width in the
    // row.
    const qreal A = detailOpen ? W - rightOccupancy - mainColumnFloor : W;
    const bool rowNarrow = detailShown && A < minSidebarWidth;

    // In a window that is not full screen, a narrow row gives a frame width of 0 without setting
    // this flag; toggleSidebar() tells the two cases apart by it.
    m.sidebarIsCollapsed = sidebarCollapsed || detailFullscreen || (in.isFullscreen && rowNarrow);
    m.shownSidebarWidth = std::min(P, std::max(minSidebarWidth, A));
    if (detailFullscreen)
        m.sidebarFrameWidth = collapsedSidebarWidth;
    else if (m.sidebarIsCollapsed)
        m.sidebarFrameWidth = R;
    else if (rowNarrow)
        m.sidebarFrameWidth = 0;
    else
        m.sidebarFrameWidth = m.shownSidebarWidth;

    m.detailFlowWidth = detailOpen && !rightCollapsed && !detailFullscreen ? m.detailWidth : 0;
    m.railWidth = detailOpen && rightCollapsed ? foldedRailWidth : 0;
    // An unfolded full-screen panel adds no flow width, so the main column keeps W - 72, the same
    // span the panel covers.
    m.mainWidth = std::max<qreal>(0, W - m.sidebarFrameWidth - hairline - m.detailFlowWidth - m.railWidth);

    if (!detailOpen || rightCollapsed)
        m.detailVisibleWidth = 0;
    else if (detailFullscreen)
        m.detailVisibleWidth = std::max<qreal>(0, W - m.sidebarFrameWidth);
    else
        m.detailVisibleWidth = m.detailWidth;

    // Outside full screen a collapsed sidebar leaves the row, yet its toggle and
    // the window buttons still take the leading 72.
    const qreal T = !in.isFullscreen && !rowNarrow && sidebarCollapsed ? collapsedSidebarWidth : m.sidebarFrameWidth;
    m.narrowContent = detailShown && W - T - rightOccupancy < narrowMainWidth;
    return m;
}

std::optional<qreal> steppedFrozenWidth(std::optional<qreal> frozen, qreal value, qreal step)
{
    // A width of 1 or less never becomes the frozen width. With step 32 and 600 frozen, 620 keeps
    // 600 and 632 replaces it.
    if (value <= 1)
        return frozen;
    if (!frozen || std::abs(value - *frozen) >= step)
        return value;
    return frozen;
}

WorkspaceChromeMetrics interpolate(const WorkspaceChromeMetrics &from, const WorkspaceChromeMetrics &to, qreal t)
{
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    // Copying `to` first gives the flags their end value; a width field added later jumps to its
    // end unless it is mixed below.
    WorkspaceChromeMetrics m = to;
    m.preferredWidth = mix(from.preferredWidth, to.preferredWidth);
    m.detailWidth = mix(from.detailWidth, to.detailWidth);
    m.shownSidebarWidth = mix(from.shownSidebarWidth, to.shownSidebarWidth);
    m.sidebarFrameWidth = mix(from.sidebarFrameWidth, to.sidebarFrameWidth);
    m.mainWidth = mix(from.mainWidth, to.mainWidth);
    m.detailVisibleWidth = mix(from.detailVisibleWidth, to.detailVisibleWidth);
    m.hairlineWidth = mix(from.hairlineWidth, to.hairlineWidth);
    m.detailFlowWidth = mix(from.detailFlowWidth, to.detailFlowWidth);
    m.railWidth = mix(from.railWidth, to.railWidth);
    return m;
}
