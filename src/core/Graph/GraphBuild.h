#pragma once

#include "Backend/NativeModels.h"
#include "Graph/GraphModel.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>
#include <vector>

enum class GraphNodeKind { Doc, Link, Sticker, Image, Document, Canvas, Table };
enum class GraphEdgeKind { Mention, Manual, Featured, Semantic, AiTyped };

inline constexpr std::array<GraphNodeKind, 7> allGraphNodeKinds{
    GraphNodeKind::Doc,      GraphNodeKind::Link,   GraphNodeKind::Sticker, GraphNodeKind::Image,
    GraphNodeKind::Document, GraphNodeKind::Canvas, GraphNodeKind::Table};
inline constexpr std::array<GraphEdgeKind, 5> allGraphEdgeKinds{
    GraphEdgeKind::Mention, GraphEdgeKind::Manual, GraphEdgeKind::Featured, GraphEdgeKind::Semantic,
    GraphEdgeKind::AiTyped};

std::optional<GraphNodeKind> graphNodeKindFromRaw(const QString &raw);
std::optional<GraphEdgeKind> graphEdgeKindFromRaw(const QString &raw);
QString rawValue(GraphNodeKind kind);
QString rawValue(GraphEdgeKind kind);
double defaultStrength(GraphEdgeKind kind);

struct GraphFilterState {
    // Indexed by the kind's position; a kind switched off is false.
    std::array<bool, 5> edgeKinds{true, true, true, true, true};
    std::array<bool, 7> nodeKinds{true, true, true, true, true, true, true};
    double minStrength = 0.35;
    bool showOrphans = false;

    bool showsEdge(GraphEdgeKind k) const { return edgeKinds[size_t(k)]; }
    bool showsNode(GraphNodeKind k) const { return nodeKinds[size_t(k)]; }
    static GraphFilterState strongOnlyPreset();
    // Plain double comparison, so a NaN threshold never equals anything.
    friend bool operator==(const GraphFilterState &, const GraphFilterState &) = default;
};

// The fixed part of a node. Its moving state (position, velocity, force, depth,
// pinned) lives in the layout's flat arrays under the same index, so the pair
// loop walks contiguous memory.
struct GraphNode {
    QUuid id;
    NativeLibraryItem item;
    GraphNodeKind kind = GraphNodeKind::Link;
    int degree = 0;
    QString title;
    double radius = 3.0;

    static double radiusForDegree(int degree);
};

// Ends are indices into GraphModel::nodes.
struct GraphEdge {
    CanvasConnection connection;
    GraphEdgeKind kind = GraphEdgeKind::Manual;
    double weight = 0.0;
    int source = -1;
    int target = -1;

    // Selection and hover find an edge again after a rebuild by its connection alone.
    friend bool operator==(const GraphEdge &a, const GraphEdge &b) { return a.connection.id == b.connection.id; }
};

struct GraphModel {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
};

// The strength a connection is filtered and drawn with: its weight when that is
// usable, capped at 1, else the default of its kind.
double connectionStrength(const CanvasConnection &c, GraphEdgeKind kind);

GraphModel buildGraphModel(const QList<NativeLibraryItem> &items, const QSet<QUuid> &trashedIds,
                           const QList<CanvasConnection> &connections, const GraphFilterState &filters);
