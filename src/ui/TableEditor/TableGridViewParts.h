// Helpers shared by the files that make up TableGridView: paddings, the copy lookup and
// the places of a cell's buttons, which painting and the pointer must agree on.
#pragma once

#include <QPainterPath>

#include "TableGridView.h"
#include "Texts/AppCopy.h"

#include <QColor>
#include <QPainter>
#include <QImage>
#include <QRectF>
#include <QString>

namespace TableGridViewParts {

constexpr double kHeader = TableGridView::kHeaderHeight;
constexpr double kPadX = 12;
constexpr double kPadY = 8;

using ::copy;
bool isTextLike(const QString &type);
QRectF checkboxRect(const QRectF &cell);

struct ImageButtons {
    QRectF picture;
    QRectF add;
    QRectF remove;
};

ImageButtons imageButtons(const QRectF &cell, const QImage &thumb, bool hasImage);
QRectF openLinkRect(const QRectF &cell);
bool showsOpenLink(const QString &type, const QString &text);
QString newFieldName();

// Paints what `painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius)`
// paints with the painter's 1-pixel pen and no brush, for a box on whole pixels. Stroked
// whole, the outline runs the rasterizer down the grid's full height on every frame (and
// past a few dozen spans through the painter's worker threads); here only the corners are
// stroked and the straight runs between them, which the pen covers fully, are filled.
void paintRoundedOutline(QPainter &painter, const QRectF &box, double radius);
// The rounded outline of `box` as a clip for `band`, a strip across it: within the band it
// cuts what the whole outline cuts, but its path spans only the band and one corner's
// reach beyond it, so a row is not clipped against the grid's whole height.
QPainterPath roundedClipFor(const QRectF &box, double radius, const QRectF &band);

} // namespace TableGridViewParts
