#pragma once

#include "CanvasViewport.h"
#include "Canvas/AffineConnector.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// The render model with what every paint and mouse move asks of it worked out once per model change:
// the rects by id, connector anchors and routes, the world box of every item and a uniform grid over
// those boxes, so that culling and hit tests touch only the items near a point.
class CanvasScene {
public:
    enum class Corner { nw, ne, sw, se };

    struct LinkHandle {
        QString side;
        QPointF dir;
        QPointF base;
        QPointF center;
    };

    struct ConnectorGeometry {
        AffineConnector::Anchor from;
        AffineConnector::Anchor to;
        QList<CanvasPoint> path; // world points as drawn and hit
    };

    // World units; a point is hit within 6 view points of a connector, 12 of a magnet target.
    static constexpr double kConnectorTolerance = 6;
    static constexpr double kMagnetMargin = 12;
    static constexpr double kTitleStrip = 26;
    static constexpr double kResizeHandle = 8;
    static constexpr double kLinkHandleOffset = 13;
    static constexpr double kLinkHandleRadius = 14;
    static constexpr double kCellSize = 512;

    void rebuild(const CanvasRenderModel &model);
    const CanvasRenderModel &model() const { return m_model; }
    int count() const { return int(m_model.items.size()); }
    const CanvasItem &item(int index) const { return m_model.items[index]; }

    // Index of the first item with the id, or -1.
    int indexOf(const QString &id) const { return m_indexByID.value(id, -1); }
    const CanvasItem *find(const QString &id) const;
    // Notes, frames, cards, shapes and texts their rect; a stroke the box of its points; connectors none.
    std::optional<CanvasRect> rectOf(const QString &id) const;
    // The box an item occupies: a stroke's point box grown by 8, a connector the box of its route.
    std::optional<QRectF> itemRect(int index) const;
    const ConnectorGeometry *connector(int index) const;
    // Anchors of a connector that is not (or not yet) in the scene.
    ConnectorGeometry connectorGeometry(const CanvasConnector &connector) const;

    // Every item under the point, topmost first (indices).
    QList<int> hitElements(QPointF world, double zoom) const;
    // The item a click selects: an item lying wholly inside a frame wins over the frame.
    int selectionHit(const QList<int> &hits) const;
    int titleStripFrame(QPointF world) const;
    // The topmost rect item whose rect grown by 12 / zoom holds the point, other than `excluding`.
    int magnetTarget(QPointF world, double zoom, const QString &excluding) const;
    // Items whose box meets the rect, in drawing order (culling, marquee).
    QList<int> intersecting(const QRectF &world) const;
    // The frame fills and the connectors are drawn before everything else; their indices, in order.
    const QList<int> &frames() const { return m_frames; }
    const QList<int> &connectors() const { return m_connectorIndices; }

    static bool nearPolyline(QPointF p, const QList<CanvasPoint> &points, double tolerance);
    static std::array<LinkHandle, 4> linkHandles(const QRectF &rect, double zoom);
    static int linkHandleIndex(QPointF world, const QRectF &rect, double zoom);
    // Where a connector's label sits: halfway along its route by length.
    static QPointF routeMidpoint(const QList<CanvasPoint> &points);
    // The side of a rect an anchor point lies on.
    static QString sideName(const CanvasRect &rect, CanvasPoint anchor);

private:
    std::optional<CanvasRect> rawRect(const CanvasItem &item) const;
    void insertIntoGrid(int index, const QRectF &box);
    template <typename F> void forCells(const QRectF &box, F &&visit) const;
    QList<int> candidates(const QRectF &world) const;

    CanvasRenderModel m_model;
    QHash<QString, int> m_indexByID;
    std::vector<std::optional<QRectF>> m_boxes;     // itemRect per item
    std::vector<std::optional<QRectF>> m_hitBoxes;  // box a hit can reach (strokes with their width)
    std::vector<std::optional<ConnectorGeometry>> m_connectorGeometry;
    QList<int> m_frames;
    QList<int> m_connectorIndices;
    QHash<quint64, std::vector<int>> m_grid;
    std::vector<int> m_oversize; // boxes covering too many cells to be filed cell by cell
    mutable std::vector<quint32> m_stamp;
    mutable quint32 m_stampValue = 0;
};
