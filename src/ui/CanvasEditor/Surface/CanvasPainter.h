#pragma once

#include "CanvasDrag.h"
#include "CanvasScene.h"
#include "CanvasViewport.h"
#include "Texts/AppIcon.h"

#include <QCache>
#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

// What a card shows of its library item, read from the view model once per change of the model or
// the library.
struct CanvasCardInfo {
    bool known = false;   // the item is in the library
    bool trashed = false;
    QString kind;
    std::optional<QString> documentType;
    bool imageOnly = false;
    std::optional<QUrl> mediaURL;
    std::optional<QUrl> favicon;
    QString title;
    QString source;
    QString domain;
    QString body;
    QString userNote;
    QString updated;
    double hue = 0; // a sticker's hue in degrees

    bool unavailable() const { return !known || trashed; }
};

// Item bodies (a note's fill, a shape's fill and outline) painted once and kept as images while the zoom
// holds, so a pan or a repaint puts each one down in one image draw. An image holds the whole body, also
// where it runs out of the view, and is used again only for the same item, zoom, device pixel ratio,
// appearance and place within a device pixel; while the zoom changes from frame to frame the bodies are
// painted in place.
class CanvasBodyCache {
public:
    static constexpr qsizetype kMaxBytes = 32 << 20;
    // The most device pixels one kept body may have.
    static constexpr double kMaxPixels = 640.0 * 640.0;

    CanvasBodyCache() : m_entries(kMaxBytes) {}
    int count() const { return int(m_entries.count()); }
    void clear() { m_entries.clear(); }

    struct Entry {
        CanvasItem item;
        double zoom = 0;
        double ratio = 1;
        bool dark = false;
        QPointF phase; // where the body's top-left falls within a device pixel
        QPoint origin; // the image's top-left in device pixels, less the body's whole pixels
        QImage image;
    };
    const Entry *find(const QString &id) const { return m_entries.object(id); }
    // The entry as kept, or none when it is too large to keep.
    const Entry *insert(const QString &id, std::unique_ptr<Entry> entry);
    // The zoom bodies may be kept at this frame, and how much this frame has painted into images, in
    // square view points; the painter moves both. A frame builds about a dozen notes' worth of zoom 1:
    // an image costs its area and a fixed part, its painter, worth about kBuildOverhead, so zoomed out
    // a frame keeps many small bodies where it keeps a dozen large ones.
    static constexpr double kBuildOverhead = 1000;
    static constexpr double kBuildAreaPerFrame = 12 * 162.0 * 102.0;
    double lastZoom = 0;
    double builtThisFrame = 0;

private:
    QCache<QString, Entry> m_entries;
};

// Everything one paint reads; built by the surface, or by a bench without one.
struct CanvasPaintState {
    const CanvasScene *scene = nullptr; // none: the background only
    CanvasViewport viewport;
    bool dark = false;
    double devicePixelRatio = 1;
    QSet<QString> selected;
    QString editingID;                 // the surface's in-place edit
    std::optional<QString> editorMode; // "noteTitle", "frameTitle" or none
    QString vmEditingID;
    CanvasDrag::Kind drag = CanvasDrag::None{};
    QPointF cursorWorld;
    bool dropHighlighted = false;
    std::function<CanvasCardInfo(const QString &itemID)> cardInfo;
    // Images of cards; absent: every tile shows its placeholder.
    std::function<QImage(const QUrl &)> tileImage;
    // Kept item bodies; none: every body is painted in place.
    CanvasBodyCache *bodies = nullptr;
};

namespace CanvasPainter {

void render(QPainter &painter, const CanvasPaintState &state);

// Rounded rect in view points, the radius cut to half the shorter side; the shadow comes from the
// kit's pre-blurred images with its blur rounded to whole pixels.
void drawRoundedRect(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                     const std::optional<QColor> &border, double lineWidth, bool shadow, double zoom);

QRectF imageContainRect(QSizeF image, const QRectF &target);
QRectF imageCoverRect(QSizeF image, const QRectF &target);
AppIcon kindIcon(const QString &kind, const std::optional<QString> &documentType);
QColor cardIconTint(const CanvasCardInfo &info, bool dark);
// The media tile's height in world units for a base width and an image aspect.
double tileHeight(double baseWidth, std::optional<double> aspect);

// The label box of a connector in world units, and where it sits on the route.
QSizeF connectorLabelSize(const QString &text);
QPointF connectorLabelCenter(const CanvasScene::ConnectorGeometry &geometry);

} // namespace CanvasPainter
