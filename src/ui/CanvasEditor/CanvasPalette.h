#pragma once

#include "Texts/AppCopy.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

// The canvas's colour tables. Documents store colours as palette tokens, hex texts or
// "transparent"; these turn them into drawable colours for either appearance, and hold the short
// list of note colours the note bar offers.
namespace CanvasPalette {

struct Swatch {
    QString light;
    QString dark;
};

struct CanvasColor {
    QString hex;   // what a note's background stores
    QString shape; // what a frame's background or a shape's fill stores
    std::optional<double> hue;
    L name = L::canvasColorYellow;
    QString id() const { return hex; }
    friend bool operator==(const CanvasColor &, const CanvasColor &) = default;
};

// A note's fill: flat (top only) or a gradient from top to bottom, and the text on it.
struct NotePaint {
    std::optional<double> hue;
    std::optional<QColor> top;
    std::optional<QColor> bottom;
    QColor text;
};

inline constexpr auto kTransparent = u"--affine-palette-transparent";

// Connector and brush tokens, and the fills of shapes, frames and notes, in table order.
const QList<QPair<QString, Swatch>> &lineTokens();
const QList<QPair<QString, Swatch>> &shapeTokens();
// The note colours in the order the note bar shows them; the last is "no fill".
const QList<CanvasColor> &canvasColors();

QColor resolve(const QString &value, bool dark);
// Index into canvasColors(), or -1; the earlier default note colour counts as yellow.
int colorIndex(const QString &value);
// The listed colour nearest to a hue in degrees, the earlier one on a tie.
CanvasColor colorForHue(double hue);
NotePaint notePaint(const QString &background, bool dark);

} // namespace CanvasPalette
