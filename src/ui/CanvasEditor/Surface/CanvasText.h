#pragma once

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <memory>

class QPainter;

// Canvas text in world units. Fonts are unhinted so that their advances scale linearly with size:
// a text is laid out once per (text, font, width) and drawn through the painter's scale at every zoom.
// Layouts use fonts kScale times the world size, so fractional sizes keep their steps.
namespace CanvasText {

constexpr double kScale = 4;

struct Style {
    double size = 14; // world units
    QFont::Weight weight = QFont::Normal;
    bool italic = false;
    friend bool operator==(const Style &, const Style &) = default;
};

// The interface's sans-serif at kScale × size, unhinted.
QFont layoutFont(const Style &style);
// The same at the given pixel size (widgets that draw in view points).
QFont viewFont(double pixelSize, QFont::Weight weight, bool italic = false);

// Width of a text on one line, world units.
double width(const QString &text, const Style &style);
double lineHeight(const Style &style);

// A text laid out in a column (wrapping anywhere, as notes do); width ≤ 0 lays one unbroken line.
struct Block {
    QTextLayout layout;
    QSizeF size;                 // world units
    QList<double> lineWidths;    // natural width of each line, world units
    QList<double> baselines;     // each line's baseline from the block's top, world units
};

// The cached layout (bounded; evicts the least recently used).
const Block &block(const QString &text, const Style &style, double width);

// Draws a laid-out block with its top-left at `viewTopLeft`, scaled by `zoom`, in the painter's pen.
void draw(QPainter &painter, const Block &block, QPointF viewTopLeft, double zoom);
// The same, underlining every line just under its baseline with a stroke of `lineWidth` world units.
void drawUnderlines(QPainter &painter, const Block &block, QPointF viewTopLeft, double zoom, double lineWidth,
                    double maxWidth);

// Lines of a card text: line feeds read as spaces, wrapped at the last space that fits (inside a
// word when none does), at most `max` lines, "…" after the last when text is left over; never empty.
QStringList cardLines(const QString &text, const Style &style, double width, int max);
// One line cut with "…" until it fits (at least one character stays).
QString ellipsisLine(const QString &text, const Style &style, double maxWidth);

void clearCache();
int cachedCount();

} // namespace CanvasText
