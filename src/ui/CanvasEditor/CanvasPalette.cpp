/*
 * Turns the colour values stored on a canvas into colours to paint, for the light or the dark
 * appearance. Two token tables hold a light and a dark hex for each line and shape token, and a
 * third list gives the colours that have a place in the index order, tied to the shape table by
 * token. resolve() looks a value up in the token tables, while colorIndex() and colorForHue() find
 * an entry in the list. notePaint() joins both: it finds the entry of a background, then resolves
 * that entry's shape token for the appearance asked for.
 */
#include "CanvasPalette.h"

#include "DesignSystem/GeneratedColors.h"

#include <cmath>

namespace CanvasPalette {

const QList<QPair<QString, Swatch>> &lineTokens()
{
    // Built on the first call and kept until the program ends, so the returned reference and
    // pointers into the table stay valid.
    static const QList<QPair<QString, Swatch>> table{
        {QStringLiteral("--affine-palette-line-black"), {QStringLiteral("#1E1E1E"), QStringLiteral("#E6E6E6")}},
        {QStringLiteral("--affine-palette-line-white"), {QStringLiteral("#FFFFFF"), QStringLiteral("#1E1E1E")}},
        {QStringLiteral("--affine-palette-line-grey"), {QStringLiteral("#939393"), QStringLiteral("#8A8A8A")}},
        {QStringLiteral("--affine-palette-line-yellow"), {QStringLiteral("#F9B950"), QStringLiteral("#F9B950")}},
        {QStringLiteral("--affine-palette-line-orange"), {QStringLiteral("#FB9A47"), QStringLiteral("#FB9A47")}},
        {QStringLiteral("--affine-palette-line-blue"), {QStringLiteral("#4E9DF9"), QStringLiteral("#4E9DF9")}},
        {QStringLiteral("--affine-palette-line-green"), {QStringLiteral("#3DDC97"), QStringLiteral("#3DDC97")}},
        {QStringLiteral("--affine-palette-line-red"), {QStringLiteral("#F16359"), QStringLiteral("#F16359")}},
        {QStringLiteral("--affine-palette-line-purple"), {QStringLiteral("#A982FF"), QStringLiteral("#A982FF")}},
    };
    return table;
}

const QList<QPair<QString, Swatch>> &shapeTokens()
{
    static const QList<QPair<QString, Swatch>> table{
        {QStringLiteral("--affine-palette-shape-white"), {QStringLiteral("#FFFFFF"), QStringLiteral("#2C2C2C")}},
        {QStringLiteral("--affine-palette-shape-yellow"), {QStringLiteral("#FFF5AB"), QStringLiteral("#66531F")}},
        {QStringLiteral("--affine-palette-shape-orange"), {QStringLiteral("#FFD5A4"), QStringLiteral("#6E451B")}},
        {QStringLiteral("--affine-palette-shape-blue"), {QStringLiteral("#C8E5FF"), QStringLiteral("#1F3F5E")}},
        {QStringLiteral("--affine-palette-shape-green"), {QStringLiteral("#C7F5CC"), QStringLiteral("#20542E")}},
        {QStringLiteral("--affine-palette-shape-red"), {QStringLiteral("#FFCAC0"), QStringLiteral("#70302C")}},
        {QStringLiteral("--affine-palette-shape-purple"), {QStringLiteral("#E6D8FF"), QStringLiteral("#47336B")}},
    };
    return table;
}

// The position in this list is the number colorIndex() returns, so reordering entries changes what
// an index means. Each shape token with a hue must also be in shapeTokens(), or resolve() falls
// back to a neutral colour.
const QList<CanvasColor> &canvasColors()
{
    static const QList<CanvasColor> colors{
        {QStringLiteral("#FFF5AB"), QStringLiteral("--affine-palette-shape-yellow"), 51, L::canvasColorYellow},
        {QStringLiteral("#FFD5A4"), QStringLiteral("--affine-palette-shape-orange"), 31, L::canvasColorOrange},
        {QStringLiteral("#FFCAC0"), QStringLiteral("--affine-palette-shape-red"), 8, L::canvasColorRed},
        {QStringLiteral("#C7F5CC"), QStringLiteral("--affine-palette-shape-green"), 124, L::canvasColorGreen},
        {QStringLiteral("#C8E5FF"), QStringLiteral("--affine-palette-shape-blue"), 208, L::canvasColorBlue},
        {QStringLiteral("#E6D8FF"), QStringLiteral("--affine-palette-shape-purple"), 266, L::canvasColorPurple},
        {QString::fromUtf16(kTransparent), QString::fromUtf16(kTransparent), std::nullopt, L::canvasColorNone},
    };
    return colors;
}

namespace {
const Swatch *swatchOf(const QList<QPair<QString, Swatch>> &table, const QString &token)
{
    // Bound by reference because the address of the entry's swatch is returned; a copy would be
    // gone after the loop.
    for (const auto &entry : table)
        if (entry.first == token) return &entry.second;
    return nullptr;
}
} // namespace

QColor resolve(const QString &value, bool dark)
{
    if (value == kTransparent || value == u"transparent") return QColor(Qt::transparent);
    if (const Swatch *s = swatchOf(lineTokens(), value)) return colorFromHex(dark ? s->dark : s->light);
    if (const Swatch *s = swatchOf(shapeTokens(), value)) return colorFromHex(dark ? s->dark : s->light);
    // A plain hex looks the same in both appearances; only tokens switch with dark.
    if (value.startsWith(u'#')) return colorFromHex(value);
    return colorFromHex(dark ? u"#8A8A8A" : u"#1E1E1E");
}

int colorIndex(const QString &value)
{
    if (value.isEmpty()) return -1;
    QString key = value.toLower();
    // Notes made before the current yellow was chosen store this one.
    if (key == u"#fff7ad") key = QStringLiteral("#fff5ab");
    else if (key == u"transparent") key = QString::fromUtf16(kTransparent);
    const QList<CanvasColor> &colors = canvasColors();
    // Either spelling finds the entry: "#C8E5FF" and "--affine-palette-shape-blue" both give 4.
    // Line tokens and custom hex values give -1.
    for (qsizetype i = 0; i < colors.size(); ++i)
        if (colors.at(i).hex.toLower() == key || colors.at(i).shape == key) return int(i);
    return -1;
}

CanvasColor colorForHue(double hue)
{
    const QList<CanvasColor> &colors = canvasColors();
    const CanvasColor *best = &colors.first();
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const CanvasColor &color : colors) {
        if (!color.hue) continue;
        // Shortest way round the colour circle, 0 to 180. Hue 350 against red at 8: 342 + 540 =
        // 882, which leaves 162, and minus 180 is 18 degrees apart, not 342. Adding 540 keeps the
        // outer fmod positive when the difference is negative.
        const double distance = std::abs(std::fmod(std::fmod(hue - *color.hue, 360.0) + 540.0, 360.0) - 180.0);
        // On a tie the earlier entry wins: hue 41 is 10 from both yellow and orange and gives
        // yellow.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &color;
        }
    }
    return *best;
}

NotePaint notePaint(const QString &background, bool dark)
{
    const int index = colorIndex(background);
    // The transparent entry has an index but no hue, so it takes the neutral path at the end.
    if (index >= 0 && canvasColors().at(index).hue) {
        const double h = *canvasColors().at(index).hue;
        // fromHsvF takes the hue as a fraction of the circle: 51 becomes about 0.142.
        const double hf = h / 360.0;
        NotePaint paint;
        paint.hue = h;
        if (dark) {
            // The light text of the dark appearance needs a dark fill: the colour's dark shape
            // swatch, a little deeper at the bottom, as the light wash is below.
            const QColor fill = resolve(canvasColors().at(index).shape, true);
            paint.top = fill;
            paint.bottom = fill.darker(108);
            paint.text = QColor::fromHsvF(hf, 0.1011236, 0.89);
        } else {
            // The light appearance's page is itself near white: a note shows its colour, the light
            // shape swatch, with dark text of its own hue.
            const QColor fill = resolve(canvasColors().at(index).shape, false);
            paint.top = fill;
            paint.bottom = fill.darker(104);
            paint.text = QColor::fromHsvF(hf, 0.55, 0.3);
        }
        return paint;
    }
    // Without a hue the background is painted as resolved, with neutral text; hue and bottom are
    // left as NotePaint initialises them.
    NotePaint paint;
    paint.top = resolve(background, dark);
    paint.text = colorFromHex(dark ? u"#E6E6E6" : u"#1E1E1E");
    return paint;
}

} // namespace CanvasPalette
