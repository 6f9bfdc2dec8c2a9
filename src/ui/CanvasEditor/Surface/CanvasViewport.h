#pragma once

#include "Canvas/CanvasRender.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

inline QPointF toQPoint(CanvasPoint p) { return {p.x, p.y}; }
inline CanvasPoint toCanvasPoint(QPointF p) { return {p.x(), p.y()}; }
inline QRectF toQRect(const CanvasRect &r) { return {r.x, r.y, r.width, r.height}; }
inline CanvasRect toCanvasRect(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Which part of the infinite plane the surface shows: the world point at the middle of the view and
// the view points per world unit. World and view both grow downwards.
struct CanvasViewport {
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 4.0;
    // Margin in view points kept around fitted content on its tighter axis.
    static constexpr double kFitMargin = 80;

    QPointF center;
    double zoom = 1;
    QSizeF size;

    static double clampZoom(double zoom);

    QPointF mid() const { return {size.width() / 2, size.height() / 2}; }
    QPointF toView(QPointF world) const { return (world - center) * zoom + mid(); }
    QPointF toWorld(QPointF view) const { return (view - mid()) / zoom + center; }
    // Both corners mapped, normalised.
    QRectF screenRect(const QRectF &world) const;
    QRectF screenRect(const CanvasRect &world) const { return screenRect(toQRect(world)); }
    QRectF visibleWorld() const;

    // The zoom clamped; the world point under `anchorView` stays under it.
    void setZoom(double zoom, QPointF anchorView);
    // Frames the rect with kFitMargin on each side of its tighter axis (a side of 0 counts as 1).
    void fitBounds(const QRectF &world);
    void pan(QPointF viewDelta) { center -= viewDelta / zoom; }

    // The toolbar's figure: zoom × 100, halves away from zero.
    int percent() const;
};

// Wheel zoom for devices that send many small angle deltas (touchpads, smooth wheels): one zoom step
// per 120 units accumulated, in either direction.
class CanvasWheelZoom {
public:
    static constexpr int kStepAngle = 120;
    static constexpr double kStepFactor = 1.1;

    // Adds a vertical angle delta; gives the zoom factor to apply now (1 when no whole step was reached).
    double take(int angleDeltaY);
    void reset() { m_accumulated = 0; }

private:
    int m_accumulated = 0;
};
