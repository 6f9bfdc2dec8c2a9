/*
 * Measures, wraps and paints canvas text. Callers pass and receive world units, while fonts and
 * layouts inside are kScale times larger, so results are divided by kScale on the way out.
 * Measuring goes through metricsFor; finished layouts and finished line lists sit in two separate
 * bounded caches. These caches are function statics without a lock, so calls belong on one thread.
 */
#include "CanvasText.h"

#include "DesignSystem/DS.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace CanvasText {

namespace {

// Counts entries, not bytes, because both caches insert at cost 1. Each cache has this limit to
// itself.
constexpr int kMaxBlocks = 6000;

} // namespace

// -0 and 0 compare equal, so they hash alike.
static double hashable(double value) { return value == 0 ? 0.0 : value; }

// Stands outside the unnamed namespace so that argument-dependent lookup finds it for Style, both
// from QHash and from qHashMulti below.
static size_t qHash(const Style &style, size_t seed = 0)
{
    return qHashMulti(seed, hashable(style.size), int(style.weight), style.italic);
}

namespace {

// What a cached layout or measurement depends on. Keys are compared field by field: texts are asked for on
// every paint, and formatting a string key for each cost more than the lookup itself.
struct LayoutKey {
    Style style;
    double width = 0;
    int lines = 0;    // card lines: at most this many
    bool cut = false; // one line cut with an ellipsis
    QString text;
    friend bool operator==(const LayoutKey &, const LayoutKey &) = default;
};

size_t qHash(const LayoutKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.style, hashable(key.width), key.lines, key.cut, key.text);
}

struct Metrics {
    QFont font;
    std::unique_ptr<QFontMetricsF> metrics;
};

// Entries are never evicted, and clearCache() leaves them alone. The metrics live on the heap, so
// the returned reference stays valid when the hash grows and moves its entries.
const QFontMetricsF &metricsFor(const Style &style)
{
    static QHash<Style, std::shared_ptr<Metrics>> cache;
    auto it = cache.find(style);
    if (it == cache.end()) {
        auto entry = std::make_shared<Metrics>();
        entry->font = layoutFont(style);
        entry->metrics = std::make_unique<QFontMetricsF>(entry->font);
        it = cache.insert(style, entry);
    }
    return *it.value()->metrics;
}

QCache<LayoutKey, Block> &blocks()
{
    static QCache<LayoutKey, Block> cache(kMaxBlocks);
    return cache;
}

// Grapheme boundaries of a text, 0 and its length included.
QList<qsizetype> boundaries(const QString &text)
{
    // The list holds one entry more than there are characters: "ab" gives 0, 1, 2, and an empty
    // text gives just 0. Callers therefore take size() - 1 as the character count.
    QList<qsizetype> out{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        out.append(finder.position());
    if (out.last() != text.size())
        out.append(text.size());
    return out;
}

QString trimmedSpaces(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QFont viewFont(double pixelSize, QFont::Weight weight, bool italic)
{
    QFont font = DS::font(pixelSize, weight);
    // setPixelSize takes whole numbers above 0, hence the rounding and the floor of 1. For layout
    // fonts this makes steps of a quarter world unit: 14.3 × 4 = 57.2 becomes 57, which is 14.25.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont layoutFont(const Style &style) { return viewFont(style.size * kScale, style.weight, style.italic); }

double width(const QString &text, const Style &style) { return metricsFor(style).horizontalAdvance(text) / kScale; }

double lineHeight(const Style &style) { return metricsFor(style).height() / kScale; }

// The cache owns the block. The reference holds until the entry is evicted or clearCache() runs,
// so use it before asking for further blocks rather than storing it.
const Block &block(const QString &text, const Style &style, double width)
{
    const LayoutKey key{style, width, 0, false, text};
    if (Block *hit = blocks().object(key))
        return *hit;
    auto *made = new Block;
    made->layout.setText(text);
    made->layout.setFont(layoutFont(style));
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    made->layout.setTextOption(option);
    // Keeps the shaped glyphs after endLayout(), so that repeated draws need not shape the text
    // again.
    made->layout.setCacheEnabled(true);
    made->layout.beginLayout();
    double y = 0, widest = 0;
    for (;;) {
        QTextLine line = made->layout.createLine();
        if (!line.isValid())
            break;
        if (width > 0)
            line.setLineWidth(width * kScale);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        made->lineWidths.append(line.naturalTextWidth() / kScale);
        made->baselines.append((line.y() + line.ascent()) / kScale);
    }
    made->layout.endLayout();
    // With no line made, the block still gets one line's height. The raw metrics are used instead
    // of lineHeight() because y is still in layout units and is divided by kScale next.
    if (made->lineWidths.isEmpty())
        y = metricsFor(style).height();
    made->size = QSizeF(widest / kScale, y / kScale);
    // The cache takes ownership here. The cost must stay within the limit: QCache deletes an
    // object that is too costly at once, and the lookup below would then find nothing.
    blocks().insert(key, made, 1);
    return *blocks().object(key);
}

void draw(QPainter &painter, const Block &block, QPointF viewTopLeft, double zoom)
{
    painter.save();
    painter.translate(viewTopLeft);
    // The layout is already kScale times too large, so that factor is taken out here. At zoom 2
    // the scale is 0.5, and a size 14 font laid out at 56 pixels appears at 28.
    painter.scale(zoom / kScale, zoom / kScale);
    block.layout.draw(&painter, QPointF(0, 0));
    painter.restore();
}

// Paints the strokes alone, directly in view points; the glyphs come from draw(). A maxWidth of 0
// or less leaves the line lengths uncapped.
void drawUnderlines(QPainter &painter, const Block &block, QPointF viewTopLeft, double zoom, double lineWidth,
                    double maxWidth)
{
    painter.save();
    QPen pen(painter.pen().color(), lineWidth * zoom);
    // The default square cap would lengthen the stroke by half its width at both ends, past the
    // text.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (qsizetype i = 0; i < block.lineWidths.size(); ++i) {
        const double length = maxWidth > 0 ? std::min(block.lineWidths[i], maxWidth) : block.lineWidths[i];
        if (length <= 0)
            continue;
        // The stroke's middle lies 1.5 widths under the baseline, so its upper edge is one width
        // below. With baseline 12, width 1 and zoom 2, the middle is 27 points below the top.
        const double y = viewTopLeft.y() + (block.baselines[i] + lineWidth * 1.5) * zoom;
        painter.drawLine(QPointF(viewTopLeft.x(), y), QPointF(viewTopLeft.x() + length * zoom, y));
    }
    painter.restore();
}

namespace {
QStringList wrapCardLines(const QString &text, const Style &style, double maxWidth, int max);
QString cutLine(const QString &text, const Style &style, double maxWidth);

// Card and title lines are asked for on every paint; their measuring is kept like the layouts.
QCache<LayoutKey, QStringList> &wrapped()
{
    static QCache<LayoutKey, QStringList> cache(kMaxBlocks);
    return cache;
}
} // namespace

QStringList cardLines(const QString &text, const Style &style, double maxWidth, int max)
{
    const LayoutKey key{style, maxWidth, max, false, text};
    if (const QStringList *hit = wrapped().object(key))
        return *hit;
    const QStringList lines = wrapCardLines(text, style, maxWidth, max);
    wrapped().insert(key, new QStringList(lines));
    return lines;
}

QString ellipsisLine(const QString &text, const Style &style, double maxWidth)
{
    // The cut flag keeps this key apart from a cardLines() key with the same text and a max of 0,
    // since both use one cache.
    const LayoutKey key{style, maxWidth, 0, true, text};
    if (const QStringList *hit = wrapped().object(key))
        return hit->value(0);
    const QString line = cutLine(text, style, maxWidth);
    wrapped().insert(key, new QStringList{line});
    return line;
}

namespace {

QStringList wrapCardLines(const QString &text, const Style &style, double maxWidth, int max)
{
    QString rest = text;
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList lines;
    // With max at 0 or less the loop is skipped, and text that is left over comes back as a lone
    // "…".
    while (!rest.isEmpty() && lines.size() < max) {
        if (width(rest, style) <= maxWidth) {
            lines.append(rest);
            rest.clear();
            break;
        }
        const QList<qsizetype> cuts = boundaries(rest);
        const qsizetype characters = cuts.size() - 1;
        if (characters < 2) {
            lines.append(rest);
            rest.clear();
            break;
        }
        // The longest prefix that fits; prefix widths grow with the prefix.
        qsizetype lo = 1, hi = characters - 1, fit = 0;
        // Binary search over character counts. The full text is left out because it was just
        // measured as too wide; fit stays 0 when not even the first character fits.
        while (lo <= hi) {
            const qsizetype midCount = (lo + hi) / 2;
            if (width(rest.left(cuts[midCount]), style) <= maxWidth) {
                fit = midCount;
                lo = midCount + 1;
            } else {
                hi = midCount - 1;
            }
        }
        if (fit == 0) {
            lines.append(rest);
            rest.clear();
            break;
        }
        const QString prefix = rest.left(cuts[fit]);
        // If "alpha b" is the longest fitting prefix of "alpha beta", the line becomes "alpha" and
        // "beta" carries over. A space at index 0 is ignored, since it would give an empty line.
        const qsizetype space = prefix.lastIndexOf(QLatin1Char(' '));
        const QString line = space > 0 ? prefix.left(space) : prefix;
        lines.append(line);
        rest = trimmedSpaces(rest.mid(line.size()));
    }
    if (lines.isEmpty())
        lines.append(QString());
    if (!rest.isEmpty() && !lines.last().endsWith(QStringLiteral("…")))
        lines.last().append(QStringLiteral("…"));
    return lines;
}

QString cutLine(const QString &text, const Style &style, double maxWidth)
{
    if (width(text, style) <= maxWidth)
        return text;
    const QList<qsizetype> cuts = boundaries(text);
    qsizetype count = cuts.size() - 1;
    const QString ellipsis = QStringLiteral("…");
    // Drops one character at a time, measuring with the ellipsis included. With six characters and
    // an ellipsis each 10 wide and room for 45, the widths run 70, 60, 50, 40, so three characters
    // stay.
    while (count > 1 && width(text.left(cuts[count]) + ellipsis, style) > maxWidth)
        --count;
    return text.left(cuts[std::max<qsizetype>(count, 1)]) + ellipsis;
}

} // namespace

// Frees the cached blocks, so references obtained from block() end here.
void clearCache()
{
    blocks().clear();
    wrapped().clear();
}
int cachedCount() { return int(blocks().count()); }

} // namespace CanvasText
