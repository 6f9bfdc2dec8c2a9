/*
 * Answers repeated text measures and text drawing from hash tables, so that shaping runs only for
 * a text and box not yet held. Drawing first sorts out what the painter must handle itself, then
 * fetches or builds the shaped lines and places them by the alignment flags. Elided texts and
 * advances belong to the font given to the cache, while shaped lines belong to the font,
 * resolution and direction of the painter last drawn with. The two groups are therefore emptied
 * separately.
 */
#include "TableGridTextCache.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

// One text laid out for one box as the painter lays it out: the lines at their
// whole-pixel positions, and the block's natural size for its alignment.
struct TableGridTextCache::Shaped {
    QTextLayout layout;
    double width = 0;
    double height = 0;
    // A right-aligned line of a right-to-left paragraph is placed by a measure
    // only the painter takes: such a text is drawn by the painter.
    bool painterDraws = false;
    explicit Shaped(const QString &text, const QFont &font) : layout(text, font) {}
};

TableGridTextCache::TableGridTextCache(const QFont &font) : m_font(font), m_metrics(font) {}

TableGridTextCache::~TableGridTextCache() = default;

// Leaves the shaped layouts alone: draw() compares them with the painter's font and drops them
// itself.
void TableGridTextCache::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_metrics = QFontMetricsF(font);
    m_elided.clear();
    m_advances.clear();
}

QString TableGridTextCache::elided(const QString &text, Qt::TextElideMode mode, double width)
{
    // The width is compared exactly, so 120.0 and 120.5 are two entries for one text.
    ElideKey key{text, mode, width};
    const auto it = m_elided.constFind(key);
    if (it != m_elided.cend())
        return *it;
    if (m_elided.size() >= kMaxEntries)
        m_elided.clear();
    QString out = m_metrics.elidedText(text, mode, width);
    m_elided.insert(std::move(key), out);
    return out;
}

double TableGridTextCache::advance(const QString &text)
{
    const auto it = m_advances.constFind(text);
    if (it != m_advances.cend())
        return *it;
    if (m_advances.size() >= kMaxEntries)
        m_advances.clear();
    const double w = m_metrics.horizontalAdvance(text);
    m_advances.insert(text, w);
    return w;
}

namespace {

// Flags whose handling lives only in the painter's own text drawing. (The
// baseline alignment shares its bit with the single line flag, and the painter
// reads the bit as the latter.)
constexpr int kPainterOnlyFlags = Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextExpandTabs
    | Qt::TextJustificationForced | Qt::TextForceLeftToRight | Qt::TextForceRightToLeft | Qt::TextDontPrint
    | Qt::TextLongestVariant | Qt::AlignJustify | Qt::AlignAbsolute;

} // namespace

// The key holds neither font, resolution nor direction, so draw() must empty both tables on a
// change of these before calling this. The box's height is in the key because clipping decides how
// many lines are laid out.
std::shared_ptr<const TableGridTextCache::Shaped> TableGridTextCache::shaped(const QFont &font, const QRectF &rect,
                                                                            int flags, const QString &text)
{
    LayoutKey key{text, flags, rect.width(), rect.height()};
    if (const auto it = m_layouts.constFind(key); it != m_layouts.cend())
        return *it;
    if (const auto it = m_oldLayouts.constFind(key); it != m_oldLayouts.cend()) {
        // The copy keeps the layout alive, as the erase drops the table's own reference and ends
        // the iterator.
        std::shared_ptr<const Shaped> kept = *it;
        m_oldLayouts.erase(it);
        m_layouts.insert(std::move(key), kept);
        return kept;
    }

    // The painter's own rules for a plain text: returns become blanks, breaks
    // line separators (blanks on a single line), tabs blanks.
    const bool singleLine = flags & Qt::TextSingleLine;
    QString shown = text;
    for (QChar &c : shown) {
        if (c == u'\r' || (singleLine && c == u'\n') || c == u'\t')
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    auto out = std::make_shared<Shaped>(shown, font);
    QTextLayout &layout = out->layout;
    QTextOption option = layout.textOption();
    option.setTextDirection(m_layoutDirection);
    option.setAlignment(Qt::AlignLeft); // alignment is applied per line when drawn
    if (flags & Qt::TextWrapAnywhere)
        option.setWrapMode(QTextOption::WrapAnywhere);
    else if (flags & Qt::TextWordWrap)
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Keeps the shaped glyphs after endLayout(); without it they would be made again at a later
    // draw.
    layout.setCacheEnabled(true);

    const bool wrap = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    const bool clip = !(flags & Qt::TextDontClip);
    // Without wrapping the line is wide enough that in practice only a line separator ends it.
    const double lineWidth = wrap ? std::max(0.0, rect.width()) : double(0x01000000);
    const double leading = QFontMetricsF(font).leading();
    double height = -leading;
    double width = 0;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height); // lines start on whole pixels
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        // Tested after the line is added, so a line that crosses the bottom edge is still kept and
        // counted in the height.
        if (clip && height >= rect.height())
            break; // the rest would be clipped away
    }
    layout.endLayout();
    out->width = width;
    out->height = height;
    out->painterDraws = (flags & Qt::AlignRight) && m_layoutDirection == Qt::LayoutDirectionAuto && shown.isRightToLeft();

    // A full table becomes the older generation and the previous older one is dropped, so a text
    // unused through a whole generation goes away.
    if (m_layouts.size() >= kMaxLayouts)
        m_oldLayouts = std::exchange(m_layouts, {});
    m_layouts.insert(std::move(key), out);
    return out;
}

void TableGridTextCache::draw(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    const QFont &font = painter.font();
    const Qt::LayoutDirection direction = painter.layoutDirection();
    if ((flags & kPainterOnlyFlags) || direction == Qt::RightToLeft || font.underline()
        || font.overline() || font.strikeOut() || text.contains(QChar(0x9c))) {
        painter.drawText(rect, flags, text);
        return;
    }
    const bool clip = !(flags & Qt::TextDontClip);
    if (rect.isEmpty() && clip)
        return;
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    // A font sized in points has other pixel sizes at another resolution, so the same text and box
    // would find lines of the wrong size.
    if (font != m_layoutFont || dpi != m_layoutDpi || direction != m_layoutDirection) {
        m_layoutFont = font;
        m_layoutDpi = dpi;
        m_layoutDirection = direction;
        m_layouts.clear();
        m_oldLayouts.clear();
    }
    const std::shared_ptr<const Shaped> s = shaped(font, rect, flags, text);
    if (s->painterDraws) {
        painter.drawText(rect, flags, text);
        return;
    }

    // Negative when the block is taller than the box: 30.5 centred in 20 gives -5.25, so it
    // overflows equally above and below.
    double top = 0;
    if (flags & Qt::AlignBottom)
        top = rect.height() - s->height;
    else if (flags & Qt::AlignVCenter)
        top = (rect.height() - s->height) / 2;
    double left = 0;
    if (flags & Qt::AlignRight)
        left = rect.width() - s->width;
    else if (flags & Qt::AlignHCenter)
        left = (rect.width() - s->width) / 2;
    const QRectF bounds(rect.x() + left, rect.y() + top, s->width, s->height);
    // The clip is touched only when the block sticks out of the box; intersecting keeps the
    // caller's own clip in force.
    const bool restore = clip && !rect.contains(bounds);
    if (restore) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < s->layout.lineCount(); ++i) {
        const QTextLine line = s->layout.lineAt(i);
        // Each line is aligned by its own advance: right-aligned in a box 100 wide, lines of 40
        // and 60 start at 60 and 40.
        double x = 0;
        if (flags & Qt::AlignRight)
            x = rect.width() - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter)
            x = (rect.width() - line.horizontalAdvance()) / 2;
        // The line adds its own y from the layout, so only the block's top is passed.
        line.draw(&painter, QPointF(rect.x() + x, rect.y() + top));
    }
    if (restore)
        painter.restore();
}
