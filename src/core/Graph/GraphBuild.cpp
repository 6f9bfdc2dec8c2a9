/*
 * Turns library items and stored connections into a GraphModel whose edges name their ends by node
 * index. buildGraphModel filters the connections first, counts degrees from those that remain,
 * creates the nodes, and adds edges last because they need the final node positions. The raw-text
 * conversions decide which kinds are recognised, and connectionStrength gives the value that is
 * both tested against the threshold and stored as the edge weight.
 */
#include "Graph/GraphBuild.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {
// These tables are indexed by the enum's numeric value and the conversions are plain casts, so
// their order must match the enumerators in the header.
const std::array<const char *, 7> nodeRaw{"doc", "link", "sticker", "image", "document", "canvas", "table"};
const std::array<const char *, 5> edgeRaw{"mention", "manual", "featured", "semantic", "ai_typed"};
const std::array<double, 5> edgeDefaults{0.8, 1.0, 0.5, 0.5, 0.5};
} // namespace

std::optional<GraphNodeKind> graphNodeKindFromRaw(const QString &raw)
{
    for (size_t i = 0; i < nodeRaw.size(); ++i)
        if (raw == QLatin1String(nodeRaw[i])) return GraphNodeKind(i);
    return std::nullopt;
}

std::optional<GraphEdgeKind> graphEdgeKindFromRaw(const QString &raw)
{
    for (size_t i = 0; i < edgeRaw.size(); ++i)
        if (raw == QLatin1String(edgeRaw[i])) return GraphEdgeKind(i);
    return std::nullopt;
}

QString rawValue(GraphNodeKind kind) { return QString::fromLatin1(nodeRaw[size_t(kind)]); }
QString rawValue(GraphEdgeKind kind) { return QString::fromLatin1(edgeRaw[size_t(kind)]); }
double defaultStrength(GraphEdgeKind kind) { return edgeDefaults[size_t(kind)]; }

GraphFilterState GraphFilterState::strongOnlyPreset()
{
    GraphFilterState f;
    f.minStrength = 0.8;
    return f;
}

double GraphNode::radiusForDegree(int degree)
{
    // Degree 0 gives 3.0, degree 16 gives (2 + 1) * 1.5 = 4.5, and from degree 64 on the cap holds
    // the radius at 6.0.
    return std::min(4.0, 2.0 + 0.25 * std::sqrt(double(std::max(0, degree)))) * 1.5;
}

double connectionStrength(const CanvasConnection &c, GraphEdgeKind kind)
{
    // An infinite weight falls back to the default instead of being capped, while 0 counts as a
    // real weight.
    if (c.weight && std::isfinite(*c.weight) && *c.weight >= 0) return std::min(*c.weight, 1.0);
    return defaultStrength(kind);
}

GraphModel buildGraphModel(const QList<NativeLibraryItem> &items, const QSet<QUuid> &trashedIds,
                           const QList<CanvasConnection> &connections, const GraphFilterState &filters)
{
    QHash<QUuid, int> index; // item id -> position in items; the first occurrence wins
    index.reserve(items.size());
    for (int i = 0; i < items.size(); ++i)
        if (!index.contains(items[i].id)) index.insert(items[i].id, i);

    struct Kept {
        const CanvasConnection *c;
        GraphEdgeKind kind;
        double strength;
    };
    std::vector<Kept> kept;
    for (const CanvasConnection &c : connections) {
        const auto kind = graphEdgeKindFromRaw(c.kind);
        if (!kind || !filters.showsEdge(*kind)) continue;
        // Later lookups use index.value(), which yields 0 for an unknown id and would silently
        // pick the first item, so both ends must be known here.
        if (!index.contains(c.sourceItemId) || !index.contains(c.targetItemId)) continue;
        if (trashedIds.contains(c.sourceItemId) || trashedIds.contains(c.targetItemId)) continue;
        const double strength = connectionStrength(c, *kind);
        // Equality passes: under strongOnlyPreset a mention without a weight (0.8) stays, a
        // semantic one (0.5) goes.
        if (filters.minStrength > strength) continue;
        kept.push_back({&c, *kind, strength});
    }

    // Degrees counted in order of first appearance, so the placement (which
    // follows node order) is the same picture on every rebuild.
    QHash<QUuid, int> degree;
    QList<QUuid> order;
    auto count = [&](const QUuid &id) {
        auto it = degree.find(id);
        if (it == degree.end()) {
            degree.insert(id, 1);
            order.append(id);
        } else {
            ++*it;
        }
    };
    for (const Kept &k : kept) {
        // Degrees are counted before node kinds are filtered, so a link to a hidden neighbour
        // still enlarges a node. A connection from an item to itself counts twice.
        count(k.c->sourceItemId);
        count(k.c->targetItemId);
    }

    GraphModel model;
    QHash<QUuid, int> nodeOf;
    auto addNode = [&](const NativeLibraryItem &item, int deg) {
        const auto kind = graphNodeKindFromRaw(item.kind);
        if (!kind || !filters.showsNode(*kind)) return;
        GraphNode n;
        n.id = item.id;
        n.item = item;
        n.kind = *kind;
        n.degree = deg;
        n.title = item.title && !item.title->isEmpty() ? *item.title : rawValue(*kind);
        n.radius = GraphNode::radiusForDegree(deg);
        nodeOf.insert(item.id, int(model.nodes.size()));
        model.nodes.push_back(std::move(n));
    };
    for (const QUuid &id : order) addNode(items[index.value(id)], degree.value(id));
    if (filters.showOrphans) {
        for (const NativeLibraryItem &item : items) {
            // Skips nodes already placed and repeats of an orphan's id.
            if (nodeOf.contains(item.id)) continue;
            addNode(items[index.value(item.id)], 0);
        }
    }

    for (const Kept &k : kept) {
        const auto s = nodeOf.constFind(k.c->sourceItemId);
        const auto t = nodeOf.constFind(k.c->targetItemId);
        // An end is absent when its node kind is unknown or switched off.
        if (s == nodeOf.cend() || t == nodeOf.cend()) continue;
        model.edges.push_back({*k.c, k.kind, k.strength, *s, *t});
    }
    return model;
}
