// How the table grid paints itself: the frozen and scrolling panes, cells, headers,
// the hover chrome and the drag ghosts. Apart from the grid's state so a frame reads on its own.
#include "TableGridView.h"
#include "TableGridViewParts.h"

#include "TableGridRules.h"
#include "TableImageCache.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/Theme.h"
#include "Tables/QuorTableSession.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>

using namespace TableGridViewParts;

namespace {

// Resolves a themed colour at the moment of painting, so each frame takes the theme's present
// value.
QColor col(const ThemedColor &c)
{
    return c.current();
}

} // namespace

// Draws a one-pixel rounded outline in pieces: four clipped corners and plain fills for the
// straight runs. Where the pieces might not match a single stroke, it falls back to drawing the
// whole rounded rectangle.
void TableGridViewParts::paintRoundedOutline(QPainter &p, const QRectF &box, double radius)
{
    // A one-pixel pen is centred on its line, so the half-pixel inset makes it cover whole pixels:
    // a box from 0 to 100 is stroked from 0.5 to 99.5.
    const QRectF line = box.adjusted(0.5, 0.5, -0.5, -0.5);
    // Past this distance from a corner the outline is a straight run one pixel wide.
    const double reach = std::ceil(radius) + 4;
    const QTransform &t = p.transform();
    const QPen pen = p.pen();
    auto whole = [](double v) { return v == std::floor(v); };
    // The fills equal the stroke only on whole device pixels, with a solid one-pixel pen, no
    // brush, full opacity and ordinary blending. The box must also have room for separate corners:
    // radius 12 gives a reach of 16, so each side needs at least 64.
    if (!whole(box.left()) || !whole(box.top()) || !whole(box.width()) || !whole(box.height()) || t.type() > QTransform::TxTranslate || !whole(t.dx()) || !whole(t.dy())
        || pen.style() != Qt::SolidLine || pen.widthF() != 1 || pen.brush().style() != Qt::SolidPattern
        || !pen.color().isValid() || p.brush().style() != Qt::NoBrush
        || p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver
        || !p.testRenderHint(QPainter::Antialiasing) || box.width() < 4 * reach || box.height() < 4 * reach) {
        p.drawRoundedRect(line, radius, radius);
        return;
    }
    // Each corner is stroked from a small outline that shares the corner, inside the corner's box.
    const double l = box.left(), t0 = box.top(), r = box.right(), b = box.bottom();
    const QRectF corners[] = {QRectF(l, t0, reach, reach), QRectF(r - reach, t0, reach, reach),
                              QRectF(l, b - reach, reach, reach), QRectF(r - reach, b - reach, reach, reach)};
    // For a reach of 16 this is 31, and with the pen's width the small outline spans 32 pixels.
    // Its other corners start at pixel 20, beyond the 16-pixel clip, so only the shared corner and
    // straight stubs show.
    const QSizeF small(2 * reach - 1, 2 * reach - 1);
    const QRectF outlines[] = {QRectF(line.topLeft(), small), QRectF(QPointF(line.right() - small.width(), line.top()), small),
                               QRectF(QPointF(line.left(), line.bottom() - small.height()), small),
                               QRectF(QPointF(line.right() - small.width(), line.bottom() - small.height()), small)};
    for (int i = 0; i < 4; ++i) {
        p.save();
        // The clips keep each corner out of the straight runs, as a translucent colour would come
        // out darker wherever two pieces overlapped.
        p.setClipRect(corners[i], Qt::IntersectClip);
        p.drawRoundedRect(outlines[i], radius, radius);
        p.restore();
    }
    const QColor color = pen.color();
    p.fillRect(QRectF(l + reach, t0, box.width() - 2 * reach, 1), color);
    p.fillRect(QRectF(l + reach, b - 1, box.width() - 2 * reach, 1), color);
    // A translucent fill blends row by row, and past about a hundred rows the painter hands
    // the rows to worker threads, whose hand-off costs far more than a 1-pixel column: the
    // sides go in runs below that.
    constexpr double kRun = 64;
    // The last run takes what is left. With a height of 200 and a reach of 16, the side from 16 to
    // 184 is filled in runs of 64, 64 and 40.
    for (double y = t0 + reach; y < b - reach; y += kRun) {
        const double h = std::min(kRun, b - reach - y);
        p.fillRect(QRectF(l, y, 1, h), color);
        p.fillRect(QRectF(r - 1, y, 1, h), color);
    }
}

// Returns a shorter rounded path that clips the given band exactly as the whole box would, so a
// tall grid does not cost a tall path.
QPainterPath TableGridViewParts::roundedClipFor(const QRectF &box, double radius, const QRectF &band)
{
    // An edge more than twice the radius beyond the band is moved to that distance: its
    // corners then lie wholly outside the band, and the band meets only the same sides
    // and the same corners within reach as the whole outline's.
    const double reach = 2 * radius;
    // With radius 12, a box from 0 to 2000 and a band from 500 to 540, the path runs only from 476
    // to 564. A band starting at 10 keeps the box's own top, since 10 - 24 lies above it.
    const double top = band.top() - reach > box.top() ? band.top() - reach : box.top();
    const double bottom = band.bottom() + reach < box.bottom() ? band.bottom() + reach : box.bottom();
    QPainterPath path;
    path.addRoundedRect(QRectF(box.left(), top, box.width(), bottom - top), radius, radius);
    return path;
}

// ---- Painting ----------------------------------------------------------------

void TableGridView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(viewport()->rect(), col(DS::surface()));
    // From here on, the origin is the grid's top left corner. The gutters lie outside the grid's
    // rectangle, the left and top ones at negative coordinates.
    p.translate(kGutterLeft, kGutterTop);
    const QSizeF size = gridSize();
    const QRectF grid(QPointF(0, 0), size);
    QPainterPath clip;
    clip.addRoundedRect(grid, 12, 12);

    const int n = int(m_fields.size()), m = int(m_rows.size());
    // The frozen counts may exceed what the table holds, so they are capped: three frozen columns
    // in a table of two count as two.
    const int fc = std::min(m_frozenColumns, n), fr = std::min(m_frozenRows, m);
    const double sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    const double fRight = frozenRight(), cover = rowCoverBottom();
    // The fonts are read once a frame: a cell sets the kept ones, whose texts are shaped once.
    m_captionText.setFont(DS::caption());
    m_chipText.setFont(DS::cardMeta());
    m_headerText.setFont(DS::sectionLabel());

    // Only the rows and columns the update asks for (an edit updates its own rows):
    // what lies outside it would be clipped away after all the work of drawing it.
    const QRectF dirty = QRectF(event->rect()).translated(-kGutterLeft, -kGutterTop);
    // These values make the column loops empty when every column is frozen.
    int cFirst = fc, cLast = -1;
    if (n > fc) {
        // The visible position is held to the scrolling pane and then shifted by the scroll offset
        // into layout coordinates. With frozen columns ending at 200, an update from 150 and a
        // scroll of 300, the lookup is at 500.
        cFirst = std::max(fc, m_layout.columnAt(std::max(fRight, dirty.left()) + sx));
        cLast = m_layout.columnAt(std::min(size.width(), dirty.right()) + sx);
    }
    // Rows by each rectangle of the update, not its bounds: a row that grows asks for itself
    // and the grid's bottom edge, not for every row between them.
    QList<std::pair<int, int>> rowSpans;
    if (m > fr) {
        for (const QRect &r : event->region()) {
            const QRectF part = QRectF(r).translated(-kGutterLeft, -kGutterTop);
            // Parts wholly under the header and frozen rows, or below the grid, touch no scrolling
            // row.
            if (part.bottom() < cover || part.top() > size.height())
                continue;
            // Row offsets in the layout start below the header, so its height comes off before the
            // scroll is added.
            const int first = std::max(fr, m_layout.rowAt(std::max(cover, part.top()) - kHeader + sy));
            const int last = m_layout.rowAt(std::min(size.height(), part.bottom()) - kHeader + sy);
            if (last >= first)
                rowSpans.append({first, last});
        }
        // Sorted spans that overlap or touch are joined, so a row is not painted twice in this
        // pass: 2-5, 4-7 and 8-9 become 2-9.
        std::sort(rowSpans.begin(), rowSpans.end());
        QList<std::pair<int, int>> merged;
        for (const auto &span : std::as_const(rowSpans)) {
            if (!merged.isEmpty() && span.first <= merged.last().second + 1)
                merged.last().second = std::max(merged.last().second, span.second);
            else
                merged.append(span);
        }
        rowSpans = std::move(merged);
    }

    p.save();
    // A rectangle clips at little cost, the rounded outline at a great deal more
    // (every later clip and fill runs against its spans): the outline clips only
    // what is painted within a corner's reach of the top or the bottom.
    p.setClipRect(grid);
    constexpr double kCorner = 12;
    // Measured on both ends of the band: in a grid 400 high, only bands reaching above 12 or below
    // 388 need the costly rounded clip.
    auto nearCorner = [&](double top, double bottom) { return top < kCorner || bottom > size.height() - kCorner; };
    // Depth order: rows that scroll, their frozen cells, frozen rows, header, corner.
    auto paintRows = [&](int from, int to, double clipTop) {
        for (int r = from; r <= to; ++r) {
            const QRectF band(0, visibleRowTop(r), size.width(), m_layout.heights()[r]);
            p.save();
            // A row scrolled partly behind the header or frozen rows is cut at clipTop. Frozen
            // rows pass the header's height instead, as only the header lies above them.
            p.setClipRect(QRectF(0, clipTop, size.width(), size.height() - clipTop), Qt::IntersectClip);
            // The top is raised to clipTop first, so the hidden part of a row does not bring in
            // the rounded clip.
            if (nearCorner(std::max(band.top(), clipTop), band.bottom()))
                p.setClipPath(roundedClipFor(grid, 12, band), Qt::IntersectClip);
            paintRowBand(p, r, band);
            p.save();
            // Scrolling cells may slide left beyond the frozen edge; this clip stops them there,
            // and is lifted again before the frozen cells are drawn.
            p.setClipRect(QRectF(fRight, 0, size.width() - fRight, size.height()), Qt::IntersectClip);
            for (int c = cFirst; c <= cLast; ++c)
                paintCell(p, r, c, gridCellRect(r, c), false);
            p.restore();
            for (int c = 0; c < fc; ++c)
                paintCell(p, r, c, gridCellRect(r, c), true);
            // Drawn after the cells so that their backgrounds do not cover it. The last row has
            // none, as the grid's outline closes it.
            if (r + 1 < m) {
                p.fillRect(QRectF(0, band.bottom() - 1, size.width(), 1), col(DS::line()));
            }
            if (r + 1 == fr)
                p.fillRect(QRectF(0, band.bottom() - 2, size.width(), 2), col(DS::lineStrong()));
            p.restore();
        }
    };
    // The scrolling rows come first and the frozen ones after, following the depth order above.
    for (const auto &[first, last] : std::as_const(rowSpans))
        paintRows(first, last, cover);
    // Frozen rows are painted in every frame whatever the update asks for; pixels outside the
    // update are clipped away.
    if (fr > 0)
        paintRows(0, fr - 1, kHeader);

    p.setClipPath(clip, Qt::IntersectClip); // the header holds the top corners
    if (dirty.top() < kHeader) {
        p.fillRect(QRectF(0, 0, size.width(), kHeader), col(DS::surfaceMuted()));
        p.save();
        p.setClipRect(QRectF(fRight, 0, size.width() - fRight, kHeader), Qt::IntersectClip);
        for (int c = cFirst; c <= cLast; ++c)
            paintHeaderCell(p, c, gridHeaderRect(c), false);
        p.restore();
        for (int c = 0; c < fc; ++c)
            paintHeaderCell(p, c, gridHeaderRect(c), true);
        p.fillRect(QRectF(0, kHeader - 1, size.width(), 1), col(DS::line()));
    }
    // Still inside the grid's clip, so a dragged row or column is cut at the rounded outline.
    paintGhosts(p);
    p.restore();

    p.setPen(QPen(col(DS::line()), 1));
    p.setBrush(Qt::NoBrush);
    // The outline goes on after the clip is lifted, over the cells' edges. The chrome follows it
    // for the same reason: its grips and buttons reach into the gutters.
    paintRoundedOutline(p, grid, 12);
    paintChrome(p);
}

void TableGridView::paintRowBand(QPainter &p, int row, const QRectF &band)
{
    // Hover is held by record id, not by index, so it stays with its record when rows change
    // places.
    const bool hovered = m_hoveredRowId && *m_hoveredRowId == recordIdAt(row);
    p.fillRect(band, col(hovered ? DS::hover() : DS::surface()));
}

void TableGridView::paintHeaderCell(QPainter &p, int c, const QRectF &rect, bool frozenColumn)
{
    // Only a frozen header fills its own background. A scrolling one, or a dragged ghost, relies
    // on the fill its caller laid down.
    if (frozenColumn)
        p.fillRect(rect, col(DS::surfaceMuted()));
    const QString &fid = m_fieldIds[c];
    // One test covers both reasons, so a column that is both filtered and selected gets a single
    // tint and not a doubled one.
    if (m_filteredFieldIds.contains(fid) || (m_selected && m_selected->fieldId == fid))
        p.fillRect(rect, col(DS::action().withAlpha(0.06)));
    p.setFont(m_headerText.font());
    p.setPen(col(DS::secondary()));
    const QJsonValue name = m_fields[c].value(u"name");
    QRectF text = rect.adjusted(kPadX, 0, -kPadX, 0);
    // The arrow takes the last 12 pixels of the text area, and the name ends 4 before it. With the
    // text's right edge at 100, the mark spans 88 to 100 and the name is elided at 84.
    if (!m_sortFieldId.isEmpty() && fid == m_sortFieldId) {
        constexpr double kMark = 12;
        const QRectF mark(text.right() - kMark, rect.center().y() - kMark / 2, kMark, kMark);
        IconRenderer::paint(p, mark, m_sortDescending ? AppIcon::ArrowDown : AppIcon::ArrowUp, kMark, col(DS::secondary()));
        text.setRight(mark.left() - 4);
    }
    m_headerText.draw(p, text, Qt::AlignVCenter | Qt::AlignLeft,
                      m_headerText.elided(name.isString() ? name.toString() : QString(), Qt::ElideRight, text.width()));
    p.fillRect(QRectF(rect.right() - 1, rect.top(), 1, rect.height()), col(DS::line()));
    if (frozenColumn && c + 1 == m_frozenColumns)
        p.fillRect(QRectF(rect.right() - 2, rect.top(), 2, rect.height()), col(DS::lineStrong()));
}

// Paints one cell into whatever rectangle it is given, which lets paintGhosts reuse it for dragged
// cells. The background comes first, then the content by field type inside a clip, then the
// borders and the selection.
void TableGridView::paintCell(QPainter &p, int row, int c, const QRectF &rect, bool frozenColumn)
{
    const QString &fid = m_fieldIds[c];
    const QString &rid = m_rowIds[row];
    const QString &type = m_fieldTypes[c];
    const QJsonValue value = cellValue(row, c);
    const bool selected = m_selected && m_selected->recordId == rid && m_selected->fieldId == fid;
    // The key joins record and field id with a colon. While it matches, the text branches below
    // paint nothing, so the cell's text does not show behind its editor.
    const bool editing = m_editingKey && *m_editingKey == rid + u':' + fid;
    // Uses the same two colours as paintRowBand, so the hover runs unbroken across frozen and
    // scrolling cells.
    if (frozenColumn) {
        const bool hovered = m_hoveredRowId && *m_hoveredRowId == rid;
        p.fillRect(rect, col(hovered ? DS::hover() : DS::surface()));
    }
    if ((m_selected && m_selected->fieldId == fid) || m_filteredFieldIds.contains(fid))
        p.fillRect(rect, col(DS::action().withAlpha(0.06)));

    p.save();
    // Keeps long text, chips and pictures from spilling into the neighbouring cells.
    p.setClipRect(rect, Qt::IntersectClip);
    const QRectF content = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    p.setFont(m_captionText.font());
    if (type == u"checkbox") {
        const bool on = QuorTableDoc::truth(value);
        const QRectF box = checkboxRect(rect);
        p.setPen(QPen(col(on ? DS::ink() : DS::tertiary()), 1));
        p.setBrush(col(on ? DS::ink() : DS::surface()));
        // The box is drawn round, inset by half a pixel so the one-pixel pen falls on whole
        // pixels.
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        if (on)
            IconRenderer::paint(p, box, AppIcon::Check, 8, col(DS::surface()), QFont::Bold);
    } else if (type == u"image") {
        const QJsonObject image = value.toObject();
        // The value counts as an image once it is an object with a src. The thumbnail can still be
        // null then: no picture is drawn, but the replace and remove texts already appear.
        const bool has = value.isObject() && image.contains(u"src");
        const QImage thumb = has ? m_images->thumbnail(image.value(u"src").toString()) : QImage();
        const ImageButtons b = imageButtons(rect, thumb, has);
        if (!thumb.isNull()) {
            QPainterPath path;
            path.addRoundedRect(b.picture, 8, 8);
            p.save();
            // The image itself is rectangular; the path clip gives it rounded corners.
            p.setClipPath(path, Qt::IntersectClip);
            p.drawImage(b.picture, thumb);
            p.restore();
        }
        if (!m_readOnly) {
            p.setFont(m_chipText.font());
            p.setPen(col(DS::link()));
            m_chipText.draw(p, b.add, Qt::AlignLeft | Qt::AlignVCenter, has ? copy(L::replaceFile) : copy(L::tableImageAdd));
            if (has) {
                p.setPen(col(DS::danger()));
                m_chipText.draw(p, b.remove, Qt::AlignLeft | Qt::AlignVCenter, copy(L::tableImageRemove));
            }
        }
    } else if (type == u"select" || type == u"multiSelect") {
        const QList<QuorTableChoice> &all = m_fieldChoices[c];
        QStringList ids;
        // A cell may hold one id as a string or several as a list; both are read whichever of the
        // two types the field has. Any other value leaves the list empty and leads to the
        // placeholder.
        if (value.isString())
            ids = {value.toString()};
        else if (const auto list = QuorTableDoc::stringList(value))
            ids = *list;
        // The chips of the cell's choices, 4 apart, wrapping onto new lines within the cell and
        // centred as a block; without choices the placeholder.
        constexpr double chipHeight = 22, gap = 4;
        QList<std::pair<const QuorTableChoice *, QRectF>> chips;
        double x = 0, y = 0;
        for (const QString &id : ids) {
            auto it = std::find_if(all.begin(), all.end(), [&](const QuorTableChoice &ch) { return ch.id == id; });
            // Ids that match none of the field's choices are skipped. If that leaves no chip at
            // all, the placeholder shows.
            if (it == all.end())
                continue;
            const double w = std::ceil(m_chipText.advance(it->name)) + 16;
            // The x > 0 test keeps a chip wider than the cell on its own line instead of leaving
            // an empty one above it. In a width of 100, chips of 60, 50 and 30 land at 0,0, then
            // 0,26 and 54,26.
            if (x > 0 && x + w > content.width()) {
                x = 0;
                y += chipHeight + gap;
            }
            // The pointer refers into the field's own choice list, which must stay unchanged until
            // the chips are drawn below.
            chips.append({&*it, QRectF(x, y, w, chipHeight)});
            x += w + gap;
        }
        if (chips.isEmpty()) {
            p.setPen(col(DS::tertiary()));
            m_captionText.draw(p, content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                               copy(L::tableSelectPlaceholder));
        } else {
            const double height = y + chipHeight;
            // A block that fits is centred: two lines are 48 high, so a content height of 60
            // leaves 6 above. A taller block starts at the top, so its first chips stay visible.
            const QPointF origin(content.left(), height < content.height() ? content.center().y() - height / 2 : content.top());
            p.save();
            p.setClipRect(rect, Qt::IntersectClip);
            p.setFont(m_chipText.font());
            for (const auto &[choice, frame] : chips) {
                const QRectF chip = frame.translated(origin);
                // Chips are stored line by line from the top, so once one starts below the cell,
                // the rest do too.
                if (chip.top() > rect.bottom())
                    break;
                // A painter set from outside draws the chip in place of the plain one below, and
                // gets the shared text cache with it.
                if (choiceChipPainter)
                    choiceChipPainter(p, chip, *choice, m_chipText);
                else {
                    p.setPen(Qt::NoPen);
                    p.setBrush(col(DS::surfaceMuted()));
                    // A radius of 11 is half the chip's height of 22, which gives fully round
                    // ends.
                    p.drawRoundedRect(chip, 11, 11);
                    p.setPen(col(DS::ink()));
                    m_chipText.draw(p, chip, Qt::AlignCenter, choice->name);
                }
            }
            p.restore();
        }
    } else if (isTextLike(type) && !editing) {
        QString s = m_displays[c].text(value);
        const bool link = type == u"url" || type == u"phone" || type == u"email";
        p.setPen(col(link ? DS::link() : DS::ink()));
        if (type == u"number") {
            // Formatting follows the field's numberFormat, and a number too long for its cell
            // loses characters on the left, keeping its last digits in line at the right edge.
            s = TableGridRules::formattedNumber(s, m_fields[c].value(u"numberFormat").toObject());
            m_captionText.draw(p, content, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                               m_captionText.elided(s, Qt::ElideLeft, content.width()));
        } else {
            // Whole pixels wide, as the cell's editor is: the two then break lines at the same places.
            QRectF textRect(content.topLeft(), QSizeF(std::floor(content.width()), content.height()));
            // The open-link icon takes 28 pixels from the right of the text, so lines wrap before
            // they reach it.
            if (showsOpenLink(type, s)) {
                textRect.setRight(textRect.right() - 28);
                IconRenderer::paint(p, openLinkRect(rect), AppIcon::ArrowUpRight, 12, col(DS::link()));
            }
            // Lines break between words, as in the cell's editor and the row height.
            m_captionText.draw(p, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, s);
        }
    } else if (!editing) {
        // Dates, formula results and types this grid does not edit.
        const QString s = m_displays[c].text(value);
        // Dates use the ordinary ink; formula results and other types that reach this branch are
        // set in the secondary colour.
        p.setPen(col(type == u"date" ? DS::ink() : DS::secondary()));
        m_captionText.draw(p, content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           m_captionText.elided(s, Qt::ElideRight, content.width()));
    }
    p.restore();

    // The clip is gone by now, and the border lies over the content at the cell's last pixel
    // column.
    p.fillRect(QRectF(rect.right() - 1, rect.top(), 1, rect.height()), col(DS::line()));
    if (frozenColumn && c + 1 == m_frozenColumns)
        p.fillRect(QRectF(rect.right() - 2, rect.top(), 2, rect.height()), col(DS::lineStrong()));
    if (selected) {
        p.setPen(QPen(col(DS::action()), 2));
        // A pen of 2 on a line inset by 1 stays wholly inside the cell, so neighbours painted
        // later do not cover the selection.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 8, 8);
    }
}

// An empty rectangle means no grip. During a row drag the grip stays with the dragged row, during
// a column drag there is none, and otherwise it follows the hovered row.
QRectF TableGridView::rowGripRect() const
{
    int i = -1;
    if (m_drag.kind == Drag::Kind::row)
        i = m_drag.from;
    else if (m_drag.kind != Drag::Kind::column && m_hoveredRowId)
        i = rowIndexOf(*m_hoveredRowId);
    if (i < 0 || i >= m_rows.size())
        return {};
    const double t = visibleRowTop(i);
    const double c = t + 0.5 * m_layout.heights()[i];
    const double vh = gridSize().height();
    // A row whose top has slid under the header or frozen rows gets no grip, nor does one whose
    // middle lies below the grid.
    if (t < rowCoverBottom() || c > vh)
        return {};
    // Centred on the row in the left gutter and kept a pixel inside the grid's height: in a grid
    // 400 high, a middle at 395 would start the grip at 381, so it is held at 371 and ends at 399.
    return QRectF(-24, std::min(vh - 29, std::max(1.0, c - 14)), 20, 28);
}

// The counterpart of rowGripRect for columns, placed above the header. Here only the column's
// middle has to be in view, so a partly hidden column can still have a grip.
QRectF TableGridView::columnGripRect() const
{
    int i = -1;
    if (m_drag.kind == Drag::Kind::column)
        i = m_drag.from;
    else if (m_drag.kind != Drag::Kind::row && m_hoveredColumn)
        i = *m_hoveredColumn;
    if (i < 0 || i >= m_fields.size())
        return {};
    const double vw = gridSize().width();
    const double c = visibleColumnEdge(i + 1) - 0.5 * m_layout.widths()[i];
    if (c < 0 || c > vw)
        return {};
    // A middle at 5 would start the 20-pixel grip at -5, so it is held at 1; on the right it ends
    // a pixel before the grid does.
    return QRectF(std::min(vw - 21, std::max(1.0, c - 10)), -24, 20, 20);
}

QRectF TableGridView::deleteChipRect() const
{
    // No delete chip while anything is dragged, so it cannot get in the way of a drop.
    if (m_drag.kind != Drag::Kind::none || !m_hoveredRowId || m_readOnly)
        return {};
    const int i = rowIndexOf(*m_hoveredRowId);
    if (i < 0)
        return {};
    const QSizeF size = gridSize();
    const double t = visibleRowTop(i);
    const double c = t + 0.5 * m_layout.heights()[i];
    if (t < rowCoverBottom() || c > size.height())
        return {};
    // The table's right edge after scrolling. The chip is centred on it, but when the table runs
    // on beyond the view, it is held a pixel inside the right gutter's outer edge.
    const double right = m_layout.totalWidth() - horizontalScrollBar()->value();
    return QRectF(std::min(size.width() + kGutterRight - 25, std::max(1.0, right - 12)), std::min(size.height() - 25, std::max(1.0, c - 12)),
                  24, 24);
}

// Paints the controls over the finished grid: grips, the drop line, the add and insert buttons and
// the delete chip. Each gets its place from a geometry method.
void TableGridView::paintChrome(QPainter &p)
{
    const QSizeF size = gridSize();
    auto chip = [&](const QRectF &r, AppIcon icon, const ThemedColor &tint) {
        // The geometry methods answer with an empty rectangle when a control has no place, so this
        // test is what hides it.
        if (r.isEmpty())
            return;
        p.setPen(QPen(col(DS::lineStrong()), 1));
        p.setBrush(col(icon == AppIcon::Trash ? DS::surface() : DS::surfaceMuted()));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        IconRenderer::paint(p, r, icon, 12, col(tint));
    };
    // A running drag keeps the grips visible even when the chrome is no longer active.
    if ((m_chromeActive || m_drag.kind != Drag::Kind::none) && !m_readOnly) {
        chip(columnGripRect(), AppIcon::DotsSixVertical, DS::tertiary());
        chip(rowGripRect(), AppIcon::DotsSixVertical, DS::tertiary());
    }
    // The drop line of a running drag.
    if (m_drag.active && m_drag.kind == Drag::Kind::column) {
        // The pointer is in viewport coordinates, so the gutter comes off and the scroll is added
        // before the lookup among the column edges. The boundary found is then turned back into a
        // visible position for the line.
        const int b = TableGridRules::dragTarget(m_layout.columnEdges(), m_drag.pointer.x() - kGutterLeft + horizontalScrollBar()->value());
        const double e = visibleColumnEdge(b);
        p.fillRect(QRectF(e - 1, 0, 2, size.height()), col(DS::action()));
    } else if (m_drag.active && m_drag.kind == Drag::Kind::row) {
        // Rows also subtract the header, because their offsets start below it.
        const int b = TableGridRules::dragTarget(m_layout.rowOffsets(), m_drag.pointer.y() - kGutterTop + verticalScrollBar()->value() - kHeader);
        const double t = visibleRowTop(b);
        p.fillRect(QRectF(0, t - 1, size.width(), 2), col(DS::action()));
    }
    if (!m_readOnly) {
        const Boundaries b = boundaries();
        auto plus = [&](const QRectF &r, bool insertion) {
            if (r.isEmpty())
                return;
            // An insertion button sits on its coloured line; the wide pen in the surface colour
            // leaves a gap around it. The append buttons have no line and use a thin border.
            if (insertion) {
                p.setPen(QPen(col(DS::surface()), 4));
                p.setBrush(col(DS::action()));
            } else {
                p.setPen(QPen(col(DS::line()), 1));
                p.setBrush(col(DS::surface()));
            }
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            p.setFont(DS::bodySm());
            p.setPen(col(insertion ? DS::surface() : DS::secondary()));
            p.drawText(r, Qt::AlignCenter, QStringLiteral("+"));
        };
        auto tip = [&](const QString &text, QPointF at) {
            const QFontMetricsF fm(DS::cardMeta());
            // The tip is sized from its text, with 8 pixels of room at each side and 4 above and
            // below.
            const QRectF r(at, QSizeF(fm.horizontalAdvance(text) + 16, fm.height() + 8));
            p.setPen(Qt::NoPen);
            p.setBrush(col(DS::ink()));
            p.drawRoundedRect(r, 6, 6);
            p.setFont(DS::cardMeta());
            p.setPen(col(DS::surface()));
            p.drawText(r, Qt::AlignCenter, text);
        };
        plus(b.appendColumn, false);
        plus(b.appendRow, false);
        // The tip starts 4 pixels after the button but at most 90 before the grid's right edge: in
        // a grid 600 wide, a button ending at 590 puts it at 510.
        if (!b.columnLine.isEmpty()) {
            p.fillRect(b.columnLine, col(DS::action()));
            plus(b.columnButton, true);
            // Beside the button: the gutter above the grid is too low to hold it above.
            tip(insertionTip(true), QPointF(std::min(b.columnButton.right() + 4, size.width() - 90), -24));
        }
        if (!b.rowLine.isEmpty()) {
            p.fillRect(b.rowLine, col(DS::action()));
            plus(b.rowButton, true);
            tip(insertionTip(false), QPointF(4, b.rowLine.top() - 28));
        }
    }
    if (m_chromeActive && !m_readOnly)
        chip(deleteChipRect(), AppIcon::Trash, DS::danger());
}

// Draws the dragged row or column a second time, moved by the pointer's way since the press. The
// dragged cells also stay painted in their old place.
void TableGridView::paintGhosts(QPainter &p)
{
    if (!m_drag.active)
        return;
    const QPoint t = m_drag.pointer - m_drag.press;
    p.save();
    // The painter's opacity applies to each fill and text below, so the grid shows through the
    // ghost.
    p.setOpacity(0.65);
    // The index is checked against the present rows before any layout lookup uses it.
    if (m_drag.kind == Drag::Kind::row && m_drag.from >= 0 && m_drag.from < m_rows.size()) {
        const int i = m_drag.from;
        const double h = m_layout.heights()[i];
        // The row's own visible place plus the drag offset. It spans the table's full width, not
        // just the visible part.
        const QRectF band(t.x() - horizontalScrollBar()->value(), m_layout.rowOffset(i) + kHeader + t.y() - verticalScrollBar()->value(),
                          m_layout.totalWidth(), h);
        p.fillRect(band, col(DS::surface()));
        // Every column is drawn in its layout position with the frozen flag off, so frozen columns
        // scroll with the ghost and get no strong edge.
        for (int c = 0; c < m_fields.size(); ++c)
            paintCell(p, i, c, QRectF(band.left() + m_layout.columnEdge(c), band.top(), m_layout.widths()[c], h), false);
        p.setPen(QPen(col(DS::action()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(band);
    } else if (m_drag.kind == Drag::Kind::column && m_drag.from >= 0 && m_drag.from < m_fields.size()) {
        const int c = m_drag.from;
        const double w = m_layout.widths()[c];
        const double x = m_layout.columnEdge(c) - horizontalScrollBar()->value() + t.x();
        // A table shorter than the view ends the ghost at its last row instead of at the grid's
        // bottom.
        const double height = std::min(gridSize().height(), m_layout.totalHeight() + kHeader);
        const QRectF column(x, t.y(), w, height);
        p.fillRect(column, col(DS::surface()));
        paintHeaderCell(p, c, QRectF(x, t.y(), w, kHeader), false);
        const double sy = verticalScrollBar()->value();
        for (int r = 0; r < m_rows.size(); ++r) {
            const QRectF cell(x, t.y() + kHeader + m_layout.rowOffset(r) - sy, w, m_layout.heights()[r]);
            // The loop walks all rows, so those out of view are skipped before the costly cell
            // painting.
            if (cell.bottom() < 0 || cell.top() > height)
                continue;
            paintCell(p, r, c, cell, false);
        }
        p.setPen(QPen(col(DS::action()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(column);
    }
    p.restore();
}
