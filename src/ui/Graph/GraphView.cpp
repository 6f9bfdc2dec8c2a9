#include "Graph/GraphView.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Graph/GraphTokens.h"
#include "Store/NativeAppState.h"
#include "Support/Clock.h"
#include "Workspace/WorkspaceVM.h"

#include <QCoroTask>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
constexpr double idleRedrawMs = 2000;
constexpr double hitRadius = 8;
constexpr double zoomStep = 1.12;

QCoro::Task<void> loadConnections(QPointer<GraphView> self, NativeAppState *store, quint64 generation,
                                  std::function<void(quint64, QList<CanvasConnection>)> apply)
{
    QList<CanvasConnection> list;
    try {
        auto task = store->loadCanvasConnections();
        list = co_await std::move(task);
    } catch (...) {
        co_return; // the screen keeps the graph it has; a failed reload must not empty it
    }
    // A view that went away, or a newer load started meanwhile, takes nothing from this one.
    if (!self || self->loadGeneration() != generation) co_return;
    apply(generation, std::move(list));
}
} // namespace

GraphView::GraphView(WorkspaceVM &vm, int topInset, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_topInset(topInset)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &GraphView::tick);
    // Library changes arrive in bursts (an import, a sync); one reload answers them all.
    m_reloadMerge.setSingleShot(true);
    m_reloadMerge.setInterval(300);
    connect(&m_reloadMerge, &QTimer::timeout, this, &GraphView::reload);
    NativeAppState &store = vm.appState();
    connect(&store, &NativeAppState::libraryItemsChanged, &m_reloadMerge, qOverload<>(&QTimer::start));
    connect(&store, &NativeAppState::trashEntriesChanged, this, &GraphView::rebuild);
    m_dark = Theme::shared().isDark();
    connect(&Theme::shared(), &Theme::changed, this, [this] { setDark(Theme::shared().isDark()); });
    m_lastInteractionMs = Clock::shared().monotonicMs();
    reload();
}

GraphView::~GraphView() = default;

void GraphView::setTopInset(int inset)
{
    if (inset == m_topInset) return;
    m_topInset = inset;
    refit();
    update();
}

void GraphView::reload()
{
    m_reloadMerge.stop();
    const quint64 generation = ++m_generation;
    QPointer<GraphView> self(this);
    loadConnections(self, &m_vm.appState(), generation,
                    [self](quint64 g, QList<CanvasConnection> list) {
                        if (self) self->applyConnections(g, std::move(list));
                    });
}

void GraphView::applyConnections(quint64 generation, QList<CanvasConnection> connections)
{
    if (generation != m_generation) return;
    m_connections = std::move(connections);
    rebuild();
    emit connectionsLoaded();
}

void GraphView::rebuild()
{
    QSet<QUuid> trashed;
    for (const NativeTrashEntry &e : m_vm.appState().trashEntries()) trashed.insert(e.id);
    install(buildGraphModel(m_vm.appState().libraryItems(), trashed, m_connections, m_filters));
}

void GraphView::install(GraphModel model)
{
    m_model = std::move(model);
    m_layout = std::make_unique<GraphForceLayout>(m_model);
    m_hoverNode.reset();
    m_hoverEdge.reset();
    m_selectedNode.reset();
    m_selectedEdge.reset();
    m_dragNode.reset();
    m_arcCache.clear();
    m_arcCacheScale = -1;
    refit();
    interacted();
}

void GraphView::refit()
{
    if (!m_layout) return;
    const double h = std::max(0, height() - m_topInset);
    m_view = GraphViewport::fitView(m_model, *m_layout, width(), h);
    m_view.y += m_topInset;
}

bool GraphView::mayTick() const
{
    if (!m_layout || !isVisible()) return false;
    const QWidget *w = window();
    return !(w && (w->windowState() & Qt::WindowMinimized));
}

void GraphView::wake()
{
    if (!mayTick()) {
        m_timer.stop();
        return;
    }
    if (!m_timer.isActive()) {
        m_lastTickMs.reset();
        m_timer.start();
    }
    update();
}

void GraphView::interacted()
{
    m_lastInteractionMs = Clock::shared().monotonicMs();
    wake();
}

void GraphView::tick()
{
    if (!mayTick()) {
        m_timer.stop();
        return;
    }
    const qint64 now = Clock::shared().monotonicMs();
    const bool attention = m_pointerInside || m_dragNode || m_panning || m_selectedNode || m_selectedEdge
                           || Theme::shared().reduceMotion();
    const double target = attention ? 0.0 : 1.0;
    const double dt = m_lastTickMs ? std::min(0.1, (now - *m_lastTickMs) / 1000.0) : 0.0;
    m_lastTickMs = now;
    if (dt > 0) {
        const double maxStep = dt / 0.8;
        m_spin += std::clamp(target - m_spin, -maxStep, maxStep);
        if (m_spin > 0.002) m_layout->rotate(dt * 0.12 * m_spin);
    }
    m_layout->step();
    const bool idle = m_layout->settled() && now - m_lastInteractionMs >= idleRedrawMs && m_spin <= 0.002;
    if (idle) {
        // Nothing moves and nobody is looking: stop until the next input.
        m_timer.stop();
        return;
    }
    update();
}

QString GraphView::labelText(const QString &title)
{
    if (title.size() < 29) return title;
    return title.left(27) + QChar(0x2026);
}

void GraphView::setQuery(const QString &query)
{
    if (query == m_query) return;
    m_query = query;
    interacted();
}

void GraphView::setDark(bool dark)
{
    if (dark == m_dark) return;
    m_dark = dark;
    update();
}

GraphFrame GraphView::buildFrame() const
{
    GraphFrame frame;
    if (!m_layout) return frame;
    const GraphTokens tokens = GraphTokens::forAppearance(m_dark);
    const auto &L = *m_layout;
    const double s = m_view.scale;
    auto toView = [&](QPointF p) { return QPointF(m_view.x + p.x() * s, m_view.y + p.y() * s); };
    auto withAlpha = [](QColor c, double a) {
        c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
        return c;
    };

    // Hover wins over selection for the node in focus; for edges the selection wins.
    const std::optional<int> focus = m_hoverNode ? m_hoverNode : m_selectedNode;
    std::vector<char> neighbourhood(m_model.nodes.size(), 0);
    if (focus) neighbourhood[size_t(*focus)] = 1;
    const std::optional<int> active = m_selectedEdge ? m_selectedEdge : m_hoverEdge;
    // Depth-scaled dot radius in view points; the focus and search matches are drawn at 8.
    auto baseRadius = [&](size_t i) { return (L.depth[i] * 0.45 + 0.7) * m_model.nodes[i].radius; };

    if (m_arcCacheScale != s || m_arcCache.size() != m_model.edges.size()) m_arcCache.resize(m_model.edges.size());
    m_arcCacheScale = s;
    for (size_t i = 0; i < m_model.edges.size(); ++i) {
        const GraphEdge &e = m_model.edges[i];
        const auto a = size_t(e.source), b = size_t(e.target);
        GraphSurfaceArc::points({L.x[a], L.y[a], L.z[a]}, {L.x[b], L.y[b], L.z[b]}, s, m_arcCache[i]);
        const bool isActive = active && *active == int(i);
        bool lit = isActive;
        double factor = 1;
        if (focus) {
            lit = lit || e.source == *focus || e.target == *focus;
            factor = lit ? 1 : 0.12;
        } else if (!lit) {
            factor = (m_selectedEdge || m_hoverEdge) ? 0.12 : 0.28;
        }
        if (lit) neighbourhood[a] = neighbourhood[b] = 1;
        const double alpha = (e.weight * 0.65 + 0.25) * factor;
        QColor kindColor = tokens.secondary;
        if (lit) {
            switch (e.kind) {
            case GraphEdgeKind::Mention: kindColor = tokens.edgeMention; break;
            case GraphEdgeKind::Manual: kindColor = tokens.edgeManual; break;
            case GraphEdgeKind::Featured: kindColor = tokens.edgeFeatured; break;
            case GraphEdgeKind::Semantic: kindColor = tokens.edgeSemantic; break;
            case GraphEdgeKind::AiTyped: kindColor = tokens.edgeAiTyped; break;
            }
        }
        GraphFrame::Arc arc;
        arc.points.reserve(m_arcCache[i].size());
        for (const QPointF &p : m_arcCache[i]) arc.points.push_back(toView(p));
        arc.color = withAlpha(kindColor, alpha);
        arc.width = e.weight * 1.5 + 1 + (isActive ? 0.6 : 0);
        arc.highlighted = lit;
        if (lit && e.kind == GraphEdgeKind::Mention) {
            // The head points at the target and stops 4 points short of its dot.
            const double r = (focus && *focus == e.target) ? 8 : baseRadius(b);
            if (const auto tip = GraphSurfaceArc::arrow(arc.points, r + 4)) {
                constexpr double size = 4, spread = 0.42;
                arc.head << tip->tip
                         << tip->tip - size * QPointF(std::cos(tip->angle - spread), std::sin(tip->angle - spread))
                         << tip->tip - size * QPointF(std::cos(tip->angle + spread), std::sin(tip->angle + spread));
            }
        }
        frame.arcs.push_back(std::move(arc));
    }

    const QString needle = m_query.trimmed().toLower();
    auto matches = [&](size_t i) { return !needle.isEmpty() && m_model.nodes[i].title.toLower().contains(needle); };
    const bool anyNeighbourhood = std::any_of(neighbourhood.begin(), neighbourhood.end(), [](char c) { return c; });

    // Back of the sphere first so the front covers it; the focus goes on top of all.
    std::vector<int> order(m_model.nodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return L.depth[size_t(a)] < L.depth[size_t(b)]; });
    if (focus) {
        order.erase(std::find(order.begin(), order.end(), *focus));
        order.push_back(*focus);
    }
    for (int i : order) {
        const auto u = size_t(i);
        const bool match = matches(u);
        const bool near = neighbourhood[u];
        const bool dimmed = anyNeighbourhood && !near && !match;
        const QColor own = GraphTokens::dotColor(m_model.nodes[u].id).resolve(m_dark);
        GraphFrame::Dot dot;
        dot.node = i;
        dot.center = toView({L.x[u], L.y[u]});
        if ((focus && *focus == i) || match) {
            dot.radius = 8;
            dot.color = own;
        } else {
            dot.radius = baseRadius(u);
            const double alpha = near ? 1 : dimmed ? 0.12 : L.depth[u] * 0.75 + 0.25;
            dot.color = withAlpha(near ? own : tokens.ink, alpha);
        }
        frame.dots.push_back(dot);
    }

    // Labels: the focus first, then front to back; a label that would overlap one
    // already placed is left out, and so are all past the limit.
    std::vector<int> candidates;
    for (size_t i = 0; i < m_model.nodes.size(); ++i)
        if ((focus && *focus == int(i)) || neighbourhood[i] || matches(i)) candidates.push_back(int(i));
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        const bool fa = focus && *focus == a, fb = focus && *focus == b;
        if (fa != fb) return fa;
        return L.depth[size_t(a)] > L.depth[size_t(b)];
    });
    const QFontMetricsF metrics(labelFont());
    for (int i : candidates) {
        if (frame.labels.size() >= size_t(maxLabels)) break;
        const auto u = size_t(i);
        const bool isFocus = focus && *focus == i;
        const QString text = labelText(m_model.nodes[u].title);
        const double r = (isFocus || matches(u)) ? 8 : baseRadius(u);
        const double w = metrics.horizontalAdvance(text);
        const QPointF c = toView({L.x[u], L.y[u]});
        const QRectF rect(c.x() - w / 2, c.y() + r + 4, w, 1.5 * 11);
        if (!isFocus && std::any_of(frame.labels.begin(), frame.labels.end(),
                                    [&](const GraphFrame::Label &l) { return l.rect.intersects(rect); }))
            continue;
        frame.labels.push_back({rect, text, i});
    }
    return frame;
}

QFont GraphView::labelFont()
{
    return DS::font(11);
}

void GraphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::pageBackground().resolve(m_dark));
    p.setRenderHint(QPainter::Antialiasing);
    const GraphFrame frame = buildFrame();
    for (const auto &arc : frame.arcs) {
        p.setPen(QPen(arc.color, arc.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(arc.points.data(), int(arc.points.size()));
        if (!arc.head.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(arc.color);
            p.drawPolygon(arc.head, Qt::WindingFill);
        }
    }
    p.setPen(Qt::NoPen);
    for (const auto &dot : frame.dots) {
        p.setBrush(dot.color);
        p.drawEllipse(dot.center, dot.radius, dot.radius);
    }
    p.setFont(labelFont());
    p.setPen(GraphTokens::forAppearance(m_dark).ink);
    const QFontMetricsF metrics(labelFont());
    for (const auto &label : frame.labels) // plain text, never markup
        p.drawText(label.rect.topLeft() + QPointF(0, metrics.ascent()), label.text);
}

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
        if (d < best || (d <= threshold && !hit.node && d == best)) {
            best = d;
            hit.node = int(i);
        }
    }
    if (hit.node) return hit;
    if (m_arcCache.size() != m_model.edges.size() || m_arcCacheScale != s) buildFrame();
    best = threshold;
    for (size_t e = 0; e < m_arcCache.size(); ++e) {
        const auto &line = m_arcCache[e];
        for (size_t k = 1; k < line.size(); ++k) {
            const QPointF o = line[k - 1], d = line[k] - o;
            const double len2 = d.x() * d.x() + d.y() * d.y();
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
            m_layout->drag(*m_dragNode, d.x() / m_view.scale, d.y() / m_view.scale);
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
        if (hit.node) {
            setToolTip(m_model.nodes[size_t(*hit.node)].title.toHtmlEscaped());
        } else if (hit.edge) {
            const GraphEdge &edge = m_model.edges[size_t(*hit.edge)];
            QString text = rawValue(edge.kind) + QStringLiteral(" · %1%").arg(qRound(edge.weight * 100));
            if (edge.connection.explanation && !edge.connection.explanation->isEmpty())
                text += QStringLiteral(" — ") + *edge.connection.explanation;
            setToolTip(text.toHtmlEscaped());
        } else {
            setToolTip({});
        }
    }
    interacted();
}

void GraphView::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_dragNode) {
        if (m_layout) m_layout->pinned[size_t(*m_dragNode)] = 0;
        if (!m_moved && !m_doubleClick) {
            m_selectedNode = m_dragNode;
            m_selectedEdge.reset();
        }
    } else if (!m_moved && !m_doubleClick) {
        const Hit hit = hitTest(e->position());
        m_selectedNode = hit.node;
        m_selectedEdge = hit.node ? std::nullopt : hit.edge;
    }
    m_dragNode.reset();
    m_panning = false;
    m_moved = false;
    m_doubleClick = false;
    interacted();
}

void GraphView::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A double click opens the item and closes the card; the release that may
    // follow selects nothing.
    m_doubleClick = true;
    const Hit hit = hitTest(e->position());
    if (!hit.node) return;
    m_selectedNode.reset();
    m_selectedEdge.reset();
    emit openNodeRequested(m_model.nodes[size_t(*hit.node)].id);
    interacted();
}

void GraphView::leaveEvent(QEvent *)
{
    m_pointerInside = false;
    m_hoverNode.reset();
    m_hoverEdge.reset();
    interacted();
}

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
        while (std::abs(m_wheelAngle) >= 120) {
            zoomAt(e->position(), m_wheelAngle > 0 ? zoomStep : 1 / zoomStep);
            m_wheelAngle -= m_wheelAngle > 0 ? 120 : -120;
        }
    } else {
        const QPointF d = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 8.0 * 2.0;
        m_view.x += d.x();
        m_view.y += d.y();
        interacted();
    }
    e->accept();
}

void GraphView::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && (m_selectedNode || m_selectedEdge)) {
        m_selectedNode.reset();
        m_selectedEdge.reset();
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
            zoomAt(g->position(), 1 + g->value());
            return true;
        }
    }
    return QWidget::event(e);
}

bool GraphView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_watchedWindow && e->type() == QEvent::WindowStateChange) wake();
    return QWidget::eventFilter(watched, e);
}

void GraphView::resizeEvent(QResizeEvent *)
{
    refit();
    interacted();
}

void GraphView::showEvent(QShowEvent *)
{
    if (window() != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    wake();
}

void GraphView::hideEvent(QHideEvent *) { m_timer.stop(); }
