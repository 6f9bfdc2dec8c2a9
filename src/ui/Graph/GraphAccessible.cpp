/*
 * Presents the painted dots of a graph as accessible items beside the view's real child widgets.
 * GraphInterface numbers the widgets first and the nodes after them, making a NodeInterface when
 * one is asked for. A node keeps only its index and works out its place from the layout and the
 * view's transform at each query, so panning and zooming need no notice. Replacing the model does:
 * modelChanged has to drop the kept nodes.
 */
#include "Graph/GraphAccessible.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "Graph/GraphLayout.h"
#include "Graph/GraphPanels.h"
#include "Graph/GraphView.h"

#include <QAccessibleWidget>
#include <cmath>

namespace {

// As near to a dot as a click must come to hit it.
constexpr int reach = 8;

class NodeInterface : public PressablePartInterface<GraphView> {
public:
    NodeInterface(GraphView *view, int node) : PressablePartInterface(view), m_node(node) {}

    bool isValid() const override
    {
        // A node needs both a layout and an entry in the model; centre dereferences the layout
        // unchecked, so rect and state test this first.
        return m_owner && m_owner->layout() && size_t(m_node) < m_owner->model().nodes.size();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const GraphNode &node = m_owner->model().nodes[size_t(m_node)];
        if (t == QAccessible::Name)
            return node.title;
        if (t == QAccessible::Description)
            return graphKindLabel(node.kind, NativeLocalization::currentLanguage());
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QPoint c = centre();
        // A square of 16 by 16 pixels whatever the size the dot is drawn at: a centre at (100, 50)
        // gives a corner at (92, 42).
        return QRect(m_owner->mapToGlobal(c - QPoint(reach, reach)), QSize(2 * reach, 2 * reach));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selected = m_owner->selectedNode() == m_node;
        // The centre alone decides: a dot with only its rim inside the view is reported as
        // offscreen.
        if (!m_owner->rect().contains(centre()))
            s.offscreen = true;
        return s;
    }

    void press() override { m_owner->selectNode(m_node); }

    int node() const { return m_node; }

private:
    QPoint centre() const
    {
        // Layout positions are scaled, then shifted: x 10 at scale 2 with a shift of 40 lands at
        // 60 in the view.
        const GraphViewport::Transform &v = m_owner->transform();
        const GraphForceLayout &layout = *m_owner->layout();
        return QPointF(v.x + layout.x[size_t(m_node)] * v.scale, v.y + layout.y[size_t(m_node)] * v.scale).toPoint();
    }

    int m_node;
};

class GraphInterface : public QAccessibleWidget {
public:
    explicit GraphInterface(GraphView *view) : QAccessibleWidget(view, QAccessible::Canvas) {}

    GraphView *view() const { return static_cast<GraphView *>(widget()); }

    int childCount() const override { return QAccessibleWidget::childCount() + nodeCount(); }

    QAccessibleInterface *child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        // With 3 widgets and 5 nodes, index 3 is node 0, index 7 is node 4 and index 8 gives null.
        return index - widgets < nodeCount() ? node(index - widgets) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The kept nodes are looked up first, since the base class knows only widgets. A node past
        // the present count, or any node while the graph is not ready, gives -1.
        if (const auto key = m_nodes.keyOf(child))
            return *key < nodeCount() ? QAccessibleWidget::childCount() + *key : -1;
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The panels and the card lie over the dots.
        if (QAccessibleInterface *w = QAccessibleWidget::childAt(x, y))
            return w;
        // The nodes are compared in view coordinates, while the caller's point is on the screen.
        const QPoint p = view()->mapFromGlobal(QPoint(x, y));
        const GraphForceLayout *layout = view()->layout();
        if (!layout)
            return nullptr;
        const GraphViewport::Transform &v = view()->transform();
        int best = -1;
        double nearest = reach;
        for (int i = 0; i < nodeCount(); ++i) {
            const double d = std::hypot(v.x + layout->x[size_t(i)] * v.scale - p.x(),
                                        v.y + layout->y[size_t(i)] * v.scale - p.y());
            // The first hit may lie exactly 8 pixels away; after that only a strictly nearer dot
            // replaces it, so a tie goes to the lower index. Distances 8, 5 and 5 choose the
            // second dot.
            if (d <= nearest && (best < 0 || d < nearest)) {
                nearest = d;
                best = i;
            }
        }
        return best < 0 ? nullptr : node(best);
    }

    // A kept node knows nothing but its index, so without this, node 4 of the old model would
    // quietly come to stand for item 4 of the new one.
    void forgetNodes() { m_nodes.clear(); }

private:
    // Dots show only with the graph itself, not behind the loading, empty or error message.
    int nodeCount() const
    {
        // child, indexOfChild and childAt all go by this count, so outside the ready state the
        // nodes disappear from each of them together.
        return view()->loadState() == GraphView::LoadState::Ready && view()->layout()
                   ? int(view()->model().nodes.size())
                   : 0;
    }
    QAccessibleInterface *node(int i) const
    {
        return m_nodes.part(i, [&] { return new NodeInterface(view(), i); });
    }

    // Mutable because the const queries above create nodes as they are asked for.
    mutable PaintedParts<int> m_nodes;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // The class name decides the cast below, so it has to match the name of the view's class
    // exactly.
    if (className == QLatin1String("GraphView") && object && object->isWidgetType())
        return new GraphInterface(static_cast<GraphView *>(object));
    return nullptr;
}

} // namespace

namespace GraphAccessible {

void install() { installAccessibleFactoryOnce(factory); }

void modelChanged(GraphView *view)
{
    paintedPartsReplaced(view, &GraphInterface::forgetNodes);
}

} // namespace GraphAccessible
