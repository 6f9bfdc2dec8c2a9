// Pointer, wheel, gesture and key input on the graph's canvas, with the hit test that
// finds the dot or arc under the pointer; apart from the screen's set-up and painting.
#include "Graph/GraphView.h"

#include "Graph/GraphPanels.h"
#include "Texts/NativeLocalization.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// In view points. hitTest divides it by the scale, so a dot or arc is as easy to hit at every
// zoom.
constexpr double hitRadius = 8;
// A factor, not an increment: a notch in and a notch out multiply to 1 and cancel, unless zoomAt's
// limits cut one short.
constexpr double zoomStep = 1.12;
} // namespace

// The pointer is taken into layout units and compared there with the dots, then with the arcs. At
// scale 2 the reach of 8 becomes 4 layout units. A dot within reach wins even if an arc is nearer,
// so node and edge are never both set.
GraphView::Hit GraphView::hitTest(QPointF q) const
{
    Hit hit;
    if (!m_layout) return hit;
    const double s = m_view.scale;
    const QPointF p((q.x() - m_view.x) / s, (q.y() - m_view.y) / s);
    const double threshold = hitRadius / s;
    double best = threshold;
    for (size_t i = 0; i < m_model.nodes.size(); ++i) {
        const double d = std::hypot(m_layout->x[i] - p.x(), m_layout->y[i] - p.y());
        // The second clause lets in a dot at exactly the threshold. After that only a strictly
        // nearer dot replaces it, so of equally near dots the lowest index wins.
        if (d < best || (d <= threshold && !hit.node && d == best)) {
            best = d;
            hit.node = int(i);
        }
    }
    if (hit.node) return hit;
    // Called for its side effect of filling m_arcCache. The cache is in layout units, so panning
    // leaves it usable.
    if (m_arcCache.size() != m_model.edges.size() || m_arcCacheScale != s) buildFrame();
    best = threshold;
    for (size_t e = 0; e < m_arcCache.size(); ++e) {
        const auto &line = m_arcCache[e];
        for (size_t k = 1; k < line.size(); ++k) {
            const QPointF o = line[k - 1], d = line[k] - o;
            const double len2 = d.x() * d.x() + d.y() * d.y();
            // How far along the segment the nearest point lies, held to its two ends. From (0,0)
            // to (10,0), a pointer at (12,3) gives 1.2, clamped to 1, so the distance is taken
            // from the end. A segment of no length uses its start.
            const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - o, d) / len2, 0.0, 1.0) : 0.0;
            const QPointF c = o + d * t;
            const double dist = std::hypot(p.x() - c.x(), p.y() - c.y());
            if (dist < best) {
                best = dist;
                hit.edge = int(e);
            }
        }
    }
    return hit;
}

void GraphView::mousePressEvent(QMouseEvent *e)
{
    const Hit hit = hitTest(e->position());
    m_dragNode = hit.node;
    m_panning = !hit.node;
    m_moved = false;
    m_lastScreen = e->position();
    // The pin lasts until mouseReleaseEvent clears it.
    if (hit.node && m_layout) m_layout->pinned[size_t(*hit.node)] = 1;
    interacted();
}

void GraphView::mouseMoveEvent(QMouseEvent *e)
{
    const QPointF p = e->position();
    m_pointerInside = true;
    if (e->buttons() & Qt::LeftButton) {
        const QPointF d = p - m_lastScreen;
        if (m_dragNode && m_layout) {
            m_moved = true;
            // The pointer's step is in view points: 10 of them at scale 2 move the node 5 layout
            // units.
            m_layout->drag(*m_dragNode, d.x() / m_view.scale, d.y() / m_view.scale);
            // Raised to at least 0.5 but never lowered, so a livelier layout keeps its alpha.
            m_layout->alpha = std::max(m_layout->alpha, 0.5);
        } else if (m_panning) {
            m_moved = true;
            m_view.x += d.x();
            m_view.y += d.y();
        }
        m_lastScreen = p;
    } else {
        const Hit hit = hitTest(p);
        m_hoverNode = hit.node;
        m_hoverEdge = hit.edge;
        setCursor(hit.node ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        const NativeAppLanguage lang = NativeLocalization::currentLanguage();
        const QString dot = QStringLiteral(" · ");
        if (hit.node) {
            const GraphNode &node = m_model.nodes[size_t(*hit.node)];
            setTooltip(Tooltip{p.x() + 12, p.y() + 12, node.title + dot + graphKindLabel(node.kind, lang)});
        } else if (hit.edge) {
            const GraphEdge &edge = m_model.edges[size_t(*hit.edge)];
            QString text = graphKindLabel(edge.kind, lang) + dot + strengthPercent(edge);
            if (edge.connection.explanation && !edge.connection.explanation->isEmpty())
                text += QStringLiteral(" — ") + *edge.connection.explanation;
            setTooltip(Tooltip{p.x() + 12, p.y() + 12, text});
        } else {
            setTooltip(std::nullopt);
        }
    }
    interacted();
}

void GraphView::mouseReleaseEvent(QMouseEvent *e)
{
    // A click selects the node that was pressed without a second hit test, as the dot may have
    // moved since.
    if (m_dragNode) {
        if (m_layout) m_layout->pinned[size_t(*m_dragNode)] = 0;
        if (!m_moved && !m_doubleClick) {
            m_selectedNode = m_dragNode;
            m_selectedEdge.reset();
        }
    } else if (!m_moved && !m_doubleClick) {
        const Hit hit = hitTest(e->position());
        m_selectedNode = hit.node;
        // A click on empty canvas yields neither, which clears the selection.
        m_selectedEdge = hit.node ? std::nullopt : hit.edge;
    }
    m_dragNode.reset();
    m_panning = false;
    m_moved = false;
    m_doubleClick = false;
    syncSelection();
    interacted();
}

void GraphView::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A double click opens the item and closes the card; the release that may
    // follow selects nothing.
    m_doubleClick = true;
    const Hit hit = hitTest(e->position());
    if (!hit.node) return;
    // The first click's release has already selected this node, so that is undone here.
    m_selectedNode.reset();
    m_selectedEdge.reset();
    syncSelection();
    emit openNodeRequested(m_model.nodes[size_t(*hit.node)].id);
    interacted();
}

void GraphView::leaveEvent(QEvent *)
{
    m_pointerInside = false;
    setTooltip(std::nullopt);
    m_hoverNode.reset();
    m_hoverEdge.reset();
    interacted();
}

// Keeps the layout point under p in place. With scale 1, offset 0, p at 100 and factor 1.12, the
// offset becomes -12, and 100 * 1.12 - 12 is 100 again. The scale is clamped first, so at a limit
// the view stays still instead of sliding.
void GraphView::zoomAt(QPointF p, double factor)
{
    const double s = m_view.scale;
    const double next = std::clamp(s * factor, 0.1, 3.0);
    m_view.x = p.x() - next * (p.x() - m_view.x) / s;
    m_view.y = p.y() - next * (p.y() - m_view.y) / s;
    m_view.scale = next;
    interacted();
}

void GraphView::wheelEvent(QWheelEvent *e)
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        // One step per notch; high-resolution wheels send fractions that add up.
        m_wheelAngle += e->angleDelta().y();
        // An angle of 300 zooms twice and leaves 60 for the next event.
        while (std::abs(m_wheelAngle) >= 120) {
            zoomAt(e->position(), m_wheelAngle > 0 ? zoomStep : 1 / zoomStep);
            m_wheelAngle -= m_wheelAngle > 0 ? 120 : -120;
        }
    } else {
        // Without pixel deltas the angle, in eighths of a degree, pans 2 points per degree: a
        // notch of 120 gives 30.
        const QPointF d = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 8.0 * 2.0;
        m_view.x += d.x();
        m_view.y += d.y();
        interacted();
    }
    e->accept();
}

void GraphView::keyPressEvent(QKeyEvent *e)
{
    // Escape is used up only when there is a selection to clear; otherwise the base class gets it
    // and a parent may act on it.
    if (e->key() == Qt::Key_Escape && (m_selectedNode || m_selectedEdge)) {
        m_selectedNode.reset();
        m_selectedEdge.reset();
        syncSelection();
        interacted();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool GraphView::event(QEvent *e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a change in scale, so 0.05 means a factor of 1.05.
            zoomAt(g->position(), 1 + g->value());
            return true;
        }
    }
    return QWidget::event(e);
}

bool GraphView::eventFilter(QObject *watched, QEvent *e)
{
    // The event is only observed; the base filter's result lets the window handle it as usual.
    if (watched == m_watchedWindow && e->type() == QEvent::WindowStateChange) wake();
    return QWidget::eventFilter(watched, e);
}
