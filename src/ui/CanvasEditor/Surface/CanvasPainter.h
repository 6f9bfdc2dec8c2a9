#pragma once

#include "CanvasDrag.h"
#include "CanvasScene.h"
#include "CanvasViewport.h"
#include "Texts/AppIcon.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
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
