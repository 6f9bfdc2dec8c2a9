// The two resize handles: widths live in the shell while dragged and reach the
// stored settings only when a drag ends normally.

#include "WorkspaceShellState.h"

#include "ShellLayoutModel.h"

#include <algorithm>

using namespace ShellLayout;

// Common end of both handles' drags. Callers settle the stored and live widths first, so the last
// signal lays the row out from final values; the idle pace makes the next move count as the start
// of a new drag.
void WorkspaceShellState::endDrag()
{
    setLayoutPace(ChromeLayoutPace::idle);
    setMainFrozenWidth(std::nullopt);
    setDetailFrozenWidth(std::nullopt);
    emit layoutChanged();
}

void WorkspaceShellState::sidebarDragChanged(qreal proposedWidth)
{
    LayoutRequest request = currentRequest(m_shellWidth);
    if (m_layoutPace != ChromeLayoutPace::dragging) {
        // Only the first move measures the row without live widths, so the freeze starts from the
        // main column's width before the drag.
        request.ignoreLive = true;
        const WorkspaceChromeMetrics start = metrics(request);
        if (start.mainWidth > 1)
            setMainFrozenWidth(start.mainWidth);
        setLayoutPace(ChromeLayoutPace::dragging);
    }
    setLiveSidebarWidth(std::clamp(proposedWidth, minSidebarWidth, maxSidebarWidth));
    // Live widths count again from here: the freeze steps after the column as dragged, not as it
    // was at the start.
    request.ignoreLive = false;
    setMainFrozenWidth(steppedFrozenWidth(m_mainFrozenWidth, metrics(request).mainWidth, mainFreezeStep));
}

void WorkspaceShellState::sidebarDragFinished(bool committed)
{
    // The stored width is set before the live one is cleared, so the row does not fall back to the
    // old width in between. A cancelled drag skips the store.
    if (committed && m_liveSidebarWidth)
        setSidebarWidthRaw(*m_liveSidebarWidth);
    setLiveSidebarWidth(std::nullopt);
    endDrag();
}

void WorkspaceShellState::sidebarDragReset()
{
    // Stored even when unchanged, so a reset always leaves the default on disk.
    setSidebarWidthRaw(defaultSidebarWidth);
    setLiveSidebarWidth(std::nullopt);
    endDrag();
}

void WorkspaceShellState::detailDragChanged(qreal w, qreal W)
{
    setShellWidth(W);
    LayoutRequest request = currentRequest(W);
    if (m_layoutPace != ChromeLayoutPace::dragging) {
        request.ignoreLive = true;
        const WorkspaceChromeMetrics start = metrics(request);
        if (start.mainWidth > 1)
            setMainFrozenWidth(start.mainWidth);
        if (start.detailWidth > 1)
            setDetailFrozenWidth(start.detailWidth);
        setLayoutPace(ChromeLayoutPace::dragging);
    }
    // Taken on the first move only. A later move may already have folded the sidebar, and a
    // cancelled drag must return to the state before that.
    if (!m_detailSidebarBeforeDrag)
        setDetailSidebarBeforeDrag(m_sidebarCollapsed);

    const qreal fullscreenRail = m_isFullscreen ? collapsedSidebarWidth : 0;
    const qreal fullscreenStep = m_isFullscreen ? 1 : 0;
    qreal reserve = m_sidebarCollapsed ? fullscreenRail
                                       : std::min(maxSidebarWidth, m_liveSidebarWidth.value_or(m_sidebarWidthRaw));
    // Dragging past the room beside the sidebar folds the sidebar out of the way at once.
    if (!m_sidebarCollapsed && w > W - reserve - mainColumnFloor - fullscreenStep) {
        setSidebarCollapsed(true);
        reserve = fullscreenRail;
    }
    // Held at 0 or above, since a narrow window can leave less than the main column's floor.
    const qreal roomCap = std::max<qreal>(0, W - reserve - mainColumnFloor - fullscreenStep);

    // `expanded` is read once, so one move switches the mode at most once. Expanding also needs
    // room beyond the normal mode's upper bound.
    if (!m_model->inLibrary()) {
        const bool expanded = m_model->detailExpanded();
        if (!expanded && roomCap > detailBounds(false).upper && w > detailBounds(false).upper)
            m_model->setDetailExpanded(true);
        else if (expanded && w < detailBounds(true).lower)
            m_model->setDetailExpanded(false);
    }

    // Read again because the switch above may have changed the mode, and the bounds must belong to
    // the mode now in force.
    const bool expanded = m_model->detailExpanded();
    const qreal lower = detailBounds(expanded).lower;
    const qreal upper = m_model->inLibrary() ? roomCap : std::min(roomCap, detailBounds(expanded).upper);
    // The lower bound yields to the room: with a lower bound of 400 and an upper of 300, the width
    // becomes 300.
    setLiveDetailWidth(std::min(upper, std::max(w, std::min(lower, upper))));

    request.ignoreLive = false;
    const WorkspaceChromeMetrics now = metrics(request);
    setMainFrozenWidth(steppedFrozenWidth(m_mainFrozenWidth, now.mainWidth, mainFreezeStep));
    setDetailFrozenWidth(steppedFrozenWidth(m_detailFrozenWidth, now.detailWidth, detailFreezeStep));
}

void WorkspaceShellState::detailDragFinished(bool committed)
{
    if (committed && m_liveDetailWidth) {
        if (m_model->detailExpanded())
            setDetailWidthExpandedRaw(*m_liveDetailWidth);
        else
            setDetailWidthRaw(*m_liveDetailWidth);
        setDetailSessionWidth(m_liveDetailWidth);
    } else if (m_detailSidebarBeforeDrag) {
        // A cancelled drag gives back the sidebar it folded; a mode switch it made stays.
        setSidebarCollapsed(*m_detailSidebarBeforeDrag);
    }
    setLiveDetailWidth(std::nullopt);
    setDetailSidebarBeforeDrag(std::nullopt);
    endDrag();
}

// Zeroes the stored width of the current mode only; the other mode keeps its own.
void WorkspaceShellState::detailDragReset()
{
    if (m_model->detailExpanded())
        setDetailWidthExpandedRaw(0);
    else
        setDetailWidthRaw(0);
    setDetailSessionWidth(std::nullopt);
    setLiveDetailWidth(std::nullopt);
    endDrag();
}
