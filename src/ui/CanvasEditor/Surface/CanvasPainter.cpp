/*
 * Paints one frame of the canvas from a CanvasPaintState, together with the size, icon and tint
 * helpers it needs. render prepares the painter and the body cache, then runs a Pass from back to
 * front: background, frame fills, connectors, the remaining items, tool overlays, selection and
 * link handles. A Pass converts world positions to view points itself, so lengths in world units
 * are multiplied by z, while handles keep a fixed size on screen. Shape and note bodies go through
 * images kept between frames; render must set the cache's zoom and frame budget around the pass
 * for that to work.
 */
#include "CanvasPainter.h"

#include "CanvasEditor/CanvasPalette.h"
#include "Canvas/CanvasCardLayout.h"
#include "CanvasRaster.h"
#include "CanvasText.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Shadow.h"
#include "Texts/AppCopy.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

const CanvasBodyCache::Entry *CanvasBodyCache::insert(const QString &id, std::unique_ptr<Entry> entry)
{
    // Read before release() hands the entry over, since the cache may delete an entry that it
    // refuses. On success the pointer returned belongs to the cache and should be used before
    // another insert can push it out.
    const qsizetype cost = entry->image.sizeInBytes();
    if (!m_entries.insert(id, entry.release(), cost))
        return nullptr;
    return m_entries.object(id);
}

namespace CanvasPainter {

namespace {

// Strength of the accent for the box around a connector's target, and for the preview curve once
// it has a target.
constexpr double kAccentAlpha = 0.5;
const QColor kAccent = colorFromHex(u"#F9B950");

QColor token(const ThemedColor &color, bool dark) { return color.resolve(dark); }

// Multiplies the colour's own alpha instead of replacing it, so an already translucent colour
// stays lighter: 0.5 with 0.35 gives 0.175.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// Keeps the radius within half the shorter side: a 100 by 20 rect asked for 16 gets 10. Sides
// count by absolute value, so a rect with negative width works, and a negative radius becomes 0.
double cappedRadius(const QRectF &r, double radius)
{
    return std::max(0.0, std::min(radius, std::min(std::abs(r.width()), std::abs(r.height())) / 2));
}

QPainterPath roundedPath(const QRectF &r, double radius)
{
    QPainterPath path;
    const double rr = cappedRadius(r, radius);
    path.addRoundedRect(r, rr, rr);
    return path;
}

// Carries what the layers share during one paint. It holds references to the painter, state, scene
// and viewport, so it must not outlive them. body() creates a second one that aims at an image.
// Both are filled by position, so the order of the fields matters.
struct Pass {
    QPainter &p;
    const CanvasPaintState &s;
    const CanvasScene &scene;
    const CanvasViewport &v;
    double z;
    bool dark;
    // Where painting can be seen: the view, or all of a body painted into an image.
    std::optional<QRectF> reach = std::nullopt;
    // The interface language, read from the settings once a paint rather than once a card.
    std::optional<NativeAppLanguage> language = std::nullopt;

    QString copyText(L key)
    {
        if (!language)
            language = NativeLocalization::currentLanguage();
        return WorkspaceCopy::t(key, *language);
    }

    // A body painted into an image must be complete, including what lies outside the view now,
    // because the same image is used again after a pan has brought other parts into sight.
    QRectF seen() const { return reach ? *reach : QRectF(QPointF(0, 0), v.size); }

    QPointF view(CanvasPoint w) const { return v.toView(toQPoint(w)); }
    QPointF view(QPointF w) const { return v.toView(w); }

    // The text is laid out in world units and scaled by z when drawn, so zooming doesn't move its
    // line breaks. Callers pass a width of 0 for single lines, and view coordinates for the
    // position.
    void drawText(const QString &text, const CanvasText::Style &style, double worldWidth, QPointF viewTopLeft,
                  const QColor &color)
    {
        const CanvasText::Block &block = CanvasText::block(text, style, worldWidth);
        p.setPen(color);
        CanvasText::draw(p, block, viewTopLeft, z);
    }

    // ---- Background ----
    void background()
    {
        const QRectF bounds(QPointF(0, 0), v.size);
        p.fillRect(bounds, token(GeneratedColors::pageGray(), dark));
        // Dots stand 32 world units apart and are left out when that is less than 10 view points:
        // at zoom 0.3 the spacing is 9.6 and none are drawn. This also bounds how many dots a
        // frame can need.
        const double spacing = 32 * z;
        if (spacing < 10)
            return;
        const QPointF origin = v.toView({0, 0});
        // The remainder moves the grid with the canvas without looping from the world's origin. It
        // keeps the origin's sign: with a spacing of 32, an origin of 50 starts at 18 and one of
        // -50 starts at -18, just outside the view, with the next dot at 14.
        const double x0 = std::fmod(origin.x(), spacing), y0 = std::fmod(origin.y(), spacing);
        QList<QRectF> dots;
        for (double x = x0; x < bounds.width(); x += spacing)
            for (double y = y0; y < bounds.height(); y += spacing)
                dots.append(QRectF(x - 0.75, y - 0.75, 1.5, 1.5));
        p.save();
        p.setPen(Qt::NoPen);
        // Fainter below half zoom, where the dots crowd together.
        p.setBrush(withAlpha(token(GeneratedColors::borderSubtle(), dark), z < 0.5 ? 0.18 : 0.35));
        p.drawRects(dots.constData(), int(dots.size()));
        p.restore();
    }

    // ---- Kept bodies ----
    // Paints an item's body through the cache when it may: `reach` is how far past the item's rect the
    // body paints. The image is painted with the device transform the frame has, moved by whole device
    // pixels, so each of its pixels is what painting in place over nothing gives; put down with
    // source-over it gives the frame what painting in place gives.
    template <class Paint>
    void body(const CanvasItem &item, const CanvasRect &rect, double reach, Paint &&paint)
    {
        CanvasBodyCache *cache = s.bodies;
        // In view points, like everything the paint callback draws. A body that paints past this
        // area would be cut off in its image, so the caller's reach must cover strokes.
        const QRectF area = v.screenRect(rect).adjusted(-reach, -reach, reach, reach);
        const QTransform device = p.deviceTransform();
        const double ratio = device.m11();
        // Just an even, positive scale with a whole-pixel offset qualifies. Under rotation, uneven
        // scaling or a fractional offset, the image's pixels would not line up with the frame's.
        // The whole offset also lets the phase below ignore dx and dy.
        const bool plain = device.type() <= QTransform::TxScale && ratio > 0 && device.m22() == ratio
                        && device.dx() == std::floor(device.dx()) && device.dy() == std::floor(device.dy());
        // Paints in place without a cache, in the first frame at a new zoom, under an unsuitable
        // transform, for a body out of view, and for one whose image would have too many pixels.
        if (!cache || cache->lastZoom != z || !plain
            || !QRectF(QPointF(0, 0), v.size).intersects(area)
            || area.width() * area.height() * ratio * ratio > CanvasBodyCache::kMaxPixels) {
            paint(*this);
            return;
        }
        const QString id = item.id();
        const QPointF corner = area.topLeft() * ratio;
        // Splits the corner into a whole pixel and a fraction: 103.25 gives 103 and 0.25. floor,
        // unlike a cast, keeps the fraction from 0 up to 1 for negative positions too: -3.5 gives
        // -4 and 0.5.
        const QPoint whole(int(std::floor(corner.x())), int(std::floor(corner.y())));
        const QPointF phase = corner - QPointF(whole);
        const CanvasBodyCache::Entry *kept = cache->find(id);
        // An image fits one zoom, pixel ratio, appearance, fraction and item value. A pan by whole
        // device pixels changes none of these and reuses it, while a changed item no longer equals
        // the kept copy and is painted anew.
        if (!kept || kept->zoom != z || kept->ratio != ratio || kept->dark != dark || kept->phase != phase
            || !(kept->item == item)) {
            // Painting a body into its image costs more than painting it in place: a frame keeps a few,
            // so the first frames after a zoom stay as quick as those during it.
            if (cache->builtThisFrame >= CanvasBodyCache::kBuildAreaPerFrame) {
                paint(*this);
                return;
            }
            // Charged after the check above, so the last body built in a frame may go over the
            // budget; the next one is then painted in place.
            cache->builtThisFrame += area.width() * area.height() + CanvasBodyCache::kBuildOverhead;
            auto entry = std::make_unique<CanvasBodyCache::Entry>();
            entry->item = item;
            entry->zoom = z;
            entry->ratio = ratio;
            entry->dark = dark;
            entry->phase = phase;
            entry->origin = QPoint(-1, -1); // a pixel of room for antialiasing past the reach
            // The 2 is one spare pixel on either side, matching the origin of -1. A fraction of
            // 0.25 and a width of 50 at ratio 2 give 101 + 2 = 103 pixels.
            const QSize size(int(std::ceil(phase.x() + area.width() * ratio)) + 2,
                             int(std::ceil(phase.y() + area.height() * ratio)) + 2);
            entry->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
            entry->image.fill(Qt::transparent);
            {
                // The inner painter lives in its own block so that it has finished before the
                // image is given its pixel ratio and moved into the cache.
                QPainter inner(&entry->image);
                inner.setRenderHints(p.renderHints());
                // View point q lands at q * ratio - whole - origin, the frame's own phase.
                inner.translate(-whole.x() - entry->origin.x(), -whole.y() - entry->origin.y());
                // Qt applies the later transform to a point first, so points are scaled and then
                // shifted. With ratio 2, whole 103 and origin -1, the shift is -102: view point
                // 51.625 becomes 103.25 and lands at 1.25, the fraction after the spare pixel.
                inner.scale(ratio, ratio);
                Pass pass{inner, s, scene, v, z, dark, area};
                paint(pass);
            }
            // Set after painting, because a painter opened on an image with a ratio would scale by
            // it once more. From here it makes drawImage put one image pixel on one device pixel.
            entry->image.setDevicePixelRatio(ratio);
            kept = cache->insert(id, std::move(entry));
            // The cache refused the entry and it is gone, so the body is painted a second time,
            // directly into the frame.
            if (!kept) {
                paint(*this);
                return;
            }
        }
        // The image's first pixel is the frame's device pixel whole + origin, one image pixel to one.
        p.drawImage(QPointF(whole + kept->origin) / ratio, kept->image);
    }

    // ---- Items ----
    void frameFill(const CanvasFrame &frame)
    {
        if (frame.background == CanvasPalette::kTransparent || frame.background == u"transparent")
            return;
        const QRectF r = v.screenRect(frame.rect);
        p.setPen(Qt::NoPen);
        p.setBrush(CanvasPalette::resolve(frame.background, dark));
        p.drawPath(roundedPath(r, 16 * z));
    }

    // Separate from the fill because connectors are painted between the two: they cross over a
    // frame's background but lie under its border and title.
    void frameBorder(const CanvasFrame &frame)
    {
        const QRectF r = v.screenRect(frame.rect);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(token(GeneratedColors::borderSubtle(), dark), z));
        p.drawPath(roundedPath(r, 16 * z));
        // The title sits 22 world units above the frame, outside its rect; the margin in render
        // keeps it from vanishing when just the title is in view. While the frame is edited the
        // title is left out, so it doesn't show twice.
        if (!frame.title.isEmpty() && s.editingID != frame.id)
            drawText(frame.title, {14, QFont::DemiBold, false}, 0, QPointF(r.left() + 4 * z, r.top() - 22 * z),
                     token(GeneratedColors::textPrimary(), dark));
    }

    void connector(int index, const CanvasConnector &c)
    {
        // The route comes from the scene, not from the connector itself. At least two points are
        // needed, since the arrowhead takes its direction from the one before the last.
        const CanvasScene::ConnectorGeometry *g = scene.connector(index);
        if (!g || g->path.size() < 2)
            return;
        const QColor stroke = CanvasPalette::resolve(c.stroke, dark);
        QPen pen(stroke, c.strokeWidth * z, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The point from which the line arrives at its tip, which gives the arrowhead its angle:
        // the second control point of a curve, as a Bézier ends along that line, or the last
        // corner but one of a polyline.
        QPointF before;
        if (c.mode == 2) {
            const AffineConnector::Bezier b = AffineConnector::bezier(g->from, g->to);
            QPainterPath path;
            path.moveTo(view(b.start));
            path.cubicTo(view(b.control1), view(b.control2), view(b.end));
            before = view(b.control2);
            p.drawPath(path);
        } else {
            QPolygonF line;
            line.reserve(g->path.size());
            for (const CanvasPoint &point : g->path)
                line.append(view(point));
            before = line[line.size() - 2];
            CanvasRaster::strokePolyline(p, line, v.size);
        }
        const QPointF tip = view(g->path.last());
        // The two rear corners lie 8 world units back from the tip, turned 0.45 radians to either
        // side. For a line running right to (100, 50) at zoom 1 they are at about (92.8, 53.5) and
        // (92.8, 46.5).
        const double a = std::atan2(tip.y() - before.y(), tip.x() - before.x());
        const double head = 8 * z;
        QPolygonF triangle{tip, tip - head * QPointF(std::cos(a - 0.45), std::sin(a - 0.45)),
                           tip - head * QPointF(std::cos(a + 0.45), std::sin(a + 0.45))};
        p.setPen(Qt::NoPen);
        p.setBrush(stroke);
        p.drawPolygon(triangle, Qt::WindingFill);
        // The label's box is filled with the canvas background colour, so the line seems to break
        // around the text. While the label is edited the box is left out too.
        if (!c.text.isEmpty() && s.editingID != c.id) {
            const CanvasText::Style style{12, QFont::Medium, false};
            const CanvasText::Block &block = CanvasText::block(c.text, style, 0);
            const QPointF center = view(connectorLabelCenter(*g));
            // The block is measured in world units, so its size is scaled before it is centred on
            // the label's point.
            const QSizeF size = block.size * z;
            const QRectF box = QRectF(center - QPointF(size.width() / 2, size.height() / 2), size)
                                   .adjusted(-6 * z, -6 * z, 6 * z, 6 * z);
            p.setBrush(token(GeneratedColors::pageGray(), dark));
            p.drawPath(roundedPath(box, 4 * z));
            p.setPen(token(GeneratedColors::textPrimary(), dark));
            CanvasText::draw(p, block, center - QPointF(size.width() / 2, size.height() / 2), z);
        }
    }

    // Kept apart from noteText so that render can cache the fill while the text is drawn directly.
    // It must depend on nothing but the note, the zoom and the appearance, because the cache
    // doesn't notice other state. Without a top colour nothing is painted.
    void noteBody(const CanvasNote &note)
    {
        const QRectF r = v.screenRect(note.rect);
        const CanvasPalette::NotePaint paint = CanvasPalette::notePaint(note.background, dark);
        if (paint.top) {
            p.setPen(Qt::NoPen);
            if (paint.bottom) {
                QLinearGradient fill(r.topLeft(), r.bottomRight());
                fill.setColorAt(0, *paint.top);
                fill.setColorAt(1, *paint.bottom);
                fill.setSpread(QGradient::PadSpread);
                p.setBrush(fill);
                // Passes the part that can be seen, so a large gradient need not be filled beyond
                // it; inside a cached image that part is the whole body.
                CanvasRaster::fillInRowBands(p, roundedPath(r, 16 * z), seen(), cappedRadius(r, 16 * z));
            } else {
                p.setBrush(*paint.top);
                p.drawPath(roundedPath(r, 16 * z));
            }
        }
    }

    // Paints the title and then the paragraphs downwards, with y in view points. Which parts are
    // left out depends on the editor, which is why this text stays outside the cached body.
    void noteText(const CanvasNote &note)
    {
        const bool editing = s.editingID == note.id;
        const bool editingTitle = editing && s.editorMode == QStringLiteral("noteTitle");
        // While the note is edited, any editor mode other than the title's counts as editing the
        // body.
        const bool editingBody = editing && !editingTitle;
        const QRectF r = v.screenRect(note.rect);
        const double pad = 14 * z;
        const CanvasPalette::NotePaint paint = CanvasPalette::notePaint(note.background, dark);
        double y = r.top() + pad;
        if (!note.title.isEmpty() && !editingTitle) {
            const CanvasText::Style titleStyle{16, QFont::DemiBold, false};
            // The 28 is the 14 inset on both sides, in world units because the text is measured
            // before scaling; pad is the same inset in view points.
            const QString line = CanvasText::ellipsisLine(note.title, titleStyle, note.rect.width - 28);
            drawText(line, titleStyle, 0, QPointF(r.left() + pad, y), paint.text);
            y += 26 * z;
        }
        // Leaves after the title, so the title stays in sight while the body is edited.
        if (editingBody)
            return;
        const CanvasText::Style style{note.fontSize, note.bold ? QFont::Bold : QFont::Normal, note.italic};
        // Keeps the column at least 1 wide, since a note narrower than its insets would give a
        // negative one.
        const double column = std::max(1.0, note.rect.width - 28);
        p.setPen(paint.text);
        for (const QString &paragraph : note.paragraphs) {
            const CanvasText::Block &block = CanvasText::block(paragraph, style, column);
            const QPointF at(r.left() + pad, y);
            CanvasText::draw(p, block, at, z);
            if (note.underline)
                CanvasText::drawUnderlines(p, block, at, z, std::max(note.fontSize / 14, 1.0), column);
            y += std::ceil(block.size.height() * z);
            // Checked after drawing, so a paragraph that starts inside the note is painted whole
            // even if it runs past the bottom; the ones after it are skipped.
            if (y > r.bottom() - pad)
                break;
        }
    }

    // The stroke is centred on the rect's edge, so half of it lies outside. That is why render
    // gives body() a reach of half the stroke width plus 1.
    void shape(const CanvasShape &shape)
    {
        const QRectF r = v.screenRect(shape.rect);
        // The cap of 24 is in world units and repeated in selection(); change both together or the
        // outline will not follow the corners.
        const double radius = std::min(shape.radius, 24.0) * z;
        p.setBrush(shape.filled ? QBrush(CanvasPalette::resolve(shape.fillColor, dark)) : QBrush(Qt::NoBrush));
        p.setPen(QPen(CanvasPalette::resolve(shape.strokeColor, dark), shape.strokeWidth * z));
        p.drawPath(roundedPath(r, radius));
    }

    void text(const CanvasTextElement &t)
    {
        // The editor shows this text while it is open, so painting it as well would double it.
        if (s.editingID == t.id)
            return;
        const QRectF r = v.screenRect(t.rect);
        const CanvasText::Style style{t.fontSize, t.bold ? QFont::Bold : QFont::Normal, t.italic};
        const double width = std::max(t.rect.width, 24.0);
        const CanvasText::Block &block = CanvasText::block(t.text, style, width);
        p.setPen(CanvasPalette::resolve(t.color, dark));
        CanvasText::draw(p, block, r.topLeft(), z);
        if (t.underline)
            CanvasText::drawUnderlines(p, block, r.topLeft(), z, std::max(t.fontSize / 20, 1.0 / z), t.rect.width);
    }

    void brush(const CanvasBrush &b)
    {
        // One point makes no line, so such a brush paints nothing.
        if (b.points.size() < 2)
            return;
        QPolygonF line;
        line.reserve(b.points.size());
        for (const CanvasPoint &pt : b.points)
            line.append(view(pt));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(CanvasPalette::resolve(b.color, dark), b.lineWidth * z, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPolyline(line);
    }

    // ---- Cards ----
    void card(const CanvasItemCardBlock &card)
    {
        // Asked for at every paint by item id, so a card shows its item's current data. Without a
        // lookup function the default info is used.
        const CanvasCardInfo info = s.cardInfo ? s.cardInfo(card.itemID) : CanvasCardInfo{};
        const bool unavailable = info.unavailable();
        // An unknown item gets an empty kind, so every comparison with a kind below fails and the
        // card is reduced to its surface and the common text rows.
        const QString kind = info.known ? info.kind : QString();
        const QRectF r = v.screenRect(card.rect);
        const double pad = 16 * z;
        const double x = r.left() + pad;
        // Two widths inside the 16 insets: w in view points for placing, worldW in world units for
        // cutting text. A card 280 wide at zoom 0.5 has w = 140 - 16 = 124 and worldW = 248.
        const double w = r.width() - 32 * z;
        const double worldW = card.rect.width - 32;
        const QColor border = token(GeneratedColors::borderSubtle(), dark);

        if (!unavailable && kind == u"sticker") {
            // The hue is in degrees, while fromHsvF takes 0 to 1: 120 becomes a third.
            const double h = info.hue / 360;
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, QColor::fromHsvF(h, 0.30, 0.96));
            fill.setColorAt(1, QColor::fromHsvF(h, 0.20, 0.92));
            p.setBrush(fill);
        } else {
            p.setBrush(token(unavailable ? GeneratedColors::surfaceMuted() : GeneratedColors::surface(), dark));
        }
        // This border keeps a width of 1 at any zoom, unlike a frame's, which scales.
        p.setPen(QPen(border, 1));
        p.drawPath(roundedPath(r, 16 * z));

        const QColor iconTint = unavailable ? token(GeneratedColors::textTertiary(), dark) : cardIconTint(info, dark);
        double y = r.top() + pad;
        if (kind == u"link" || kind == u"image") {
            // An image tile runs from the card's corner without an inset; a link tile is inset by
            // 16 and so 32 narrower.
            const double m = kind == u"image" ? 280 : 248;
            const std::optional<QUrl> url = unavailable ? std::nullopt : info.mediaURL;
            const double th = tileHeight(m, url ? CanvasTileAspects::tileAspect(url) : std::nullopt);
            const QRectF tile = kind == u"image" ? QRectF(r.left(), r.top(), m * z, th * z)
                                                 : QRectF(r.left() + pad, r.top() + pad, m * z, th * z);
            const double radius = (kind == u"image" ? 16 : 12) * z;
            // Stays null without a URL, without an image source, or when the source has no picture
            // to give. A muted tile with the kind's icon is then painted instead.
            const QImage image = url && s.tileImage ? s.tileImage(*url) : QImage();
            if (!image.isNull()) {
                // The save and restore keep the rounded clip and smooth scaling to this picture.
                // IntersectClip adds to the view's clip that render set, where replacing it would
                // let the tile paint outside the view.
                p.save();
                p.setClipPath(roundedPath(tile, radius), Qt::IntersectClip);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                const QRectF target = info.imageOnly ? imageContainRect(image.size(), tile)
                                                     : imageCoverRect(image.size(), tile);
                p.drawImage(target, image);
                p.restore();
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(token(GeneratedColors::surfaceMuted(), dark));
                p.drawPath(roundedPath(tile, radius));
                IconRenderer::paint(p, tile, kindIcon(kind, info.documentType), 0.3 * tile.width(), iconTint);
            }
            // The text rows continue from below the tile, whichever way it was painted.
            y = tile.bottom() + pad;
            // A card that is just a picture has no text rows, but an unavailable one goes on so
            // that its notice is shown.
            if (info.imageOnly && !unavailable)
                return;
        }

        const QColor secondary = token(GeneratedColors::textSecondary(), dark);
        const CanvasText::Style meta{11, QFont::Normal, false};
        const CanvasText::Style metaStrong{11, QFont::DemiBold, false};
        if (kind == u"link") {
            QString header = copyText(L::mentionUnavailable);
            if (!unavailable) {
                QStringList parts;
                // Empty parts are dropped before joining, so no separator is left hanging when a
                // link has just a source or just a domain.
                for (const QString &part : {info.source, info.domain})
                    if (!part.isEmpty())
                        parts.append(part);
                header = parts.join(QStringLiteral(" · "));
            }
            double textX = x;
            if (!unavailable && info.favicon && s.tileImage) {
                const QImage icon = s.tileImage(*info.favicon);
                // The text moves right by 18, the icon's 14 plus a gap of 4, when there is an icon
                // to draw; otherwise it starts at the edge.
                if (!icon.isNull()) {
                    p.drawImage(QRectF(x, y, 14 * z, 14 * z), icon);
                    textX = x + 18 * z;
                }
            }
            // Converts the room left back to world units for measuring: with 248 units inside the
            // insets and an icon, 248 - 18 = 230 remain.
            const double lineW = std::max(1.0, (w - (textX - x)) / z);
            drawText(CanvasText::ellipsisLine(header, meta, lineW), meta, 0, QPointF(textX, y), secondary);
            y += 22 * z;
        } else if (kind == u"doc" || kind == u"canvas" || kind == u"table") {
            IconRenderer::paint(p, QRectF(x, y, 18 * z, 18 * z), kindIcon(kind, std::nullopt), 18 * z, iconTint);
            const L key = kind == u"doc" ? L::addDoc : kind == u"canvas" ? L::addCanvas : L::addTable;
            // The text starts 24 units in, past the 18 wide icon and a gap of 6, so the same 24 is
            // taken off the width it may fill.
            drawText(CanvasText::ellipsisLine(copyText(key), metaStrong, std::max(1.0, worldW - 24)), metaStrong, 0,
                     QPointF(x + 24 * z, y), secondary);
            y += 26 * z;
        } else if (kind == u"document") {
            IconRenderer::paint(p, QRectF(x, y, 18 * z, 18 * z), kindIcon(kind, info.documentType), 18 * z, iconTint);
            const QString label = LibraryTypeVisual::normalize(info.documentType).toUpper();
            drawText(CanvasText::ellipsisLine(label, metaStrong, std::max(1.0, worldW - 24)), metaStrong, 0,
                     QPointF(x + 24 * z, y), iconTint);
            y += 26 * z;
        }

        // An image whose title is empty or is itself a web address shows no title row.
        const bool skipTitle = kind == u"image" && (info.title.isEmpty() || info.title.startsWith(u"http"));
        if (!skipTitle) {
            const QString title = info.known ? info.title : copyText(L::mentionUnavailable);
            const CanvasText::Style titleStyle{16, QFont::DemiBold, false};
            const QColor color = token(unavailable ? GeneratedColors::textTertiary() : GeneratedColors::textPrimary(), dark);
            // At most two lines, and y moves for the lines really drawn, so the body moves up
            // under a short title.
            for (const QString &line : CanvasText::cardLines(title, titleStyle, std::max(1.0, worldW), 2)) {
                drawText(line, titleStyle, 0, QPointF(x, y), color);
                y += 20 * z;
            }
        }

        // The settings of the text below the title: font size, distance between lines, greatest
        // number of lines and colour. The kind picks the values, and one loop below draws them
        // all.
        struct BodyRow {
            double size = 12;
            double advance = 16;
            int max = 1;
            QColor color;
        };
        BodyRow row{12, 16, 1, secondary};
        QString body;
        if (kind == u"sticker") {
            row = {13, 19, 10, dark ? QColor(245, 245, 247, int(0.84 * 255)) : QColor(17, 17, 17, int(0.84 * 255))};
            body = info.body;
        } else if (kind == u"image") {
            row = {12, 16, 4, secondary};
            body = info.userNote;
        } else if (kind == u"doc" || kind == u"canvas" || kind == u"table") {
            body = info.updated;
        }
        // Comes after the choice by kind so that it replaces any text picked there.
        if (unavailable)
            body = copyText(L::trashTitle);
        if (body.isEmpty())
            return;
        y += 8 * z;
        const CanvasText::Style style{row.size, QFont::Normal, false};
        for (const QString &line : CanvasText::cardLines(body, style, std::max(1.0, worldW), row.max)) {
            // Checked before drawing, unlike in noteText: the first line that would reach into the
            // bottom inset ends the card.
            if (y + row.size * z > r.bottom() - pad)
                return;
            drawText(line, style, 0, QPointF(x, y), row.color);
            y += row.advance * z;
        }
    }

    // ---- Overlays ----
    void connectAnchors(const QRectF &world, QPointF cursor)
    {
        const auto anchors = AffineConnector::anchors(toCanvasRect(world));
        double best = 1e300;
        // The first pass finds the smallest distance and the second highlights anchors at exactly
        // that distance, so two equally near ones both light up. Distances are in world units, but
        // the dots keep their size on screen.
        for (const auto &a : anchors)
            best = std::min(best, std::hypot(a.point.x - cursor.x(), a.point.y - cursor.y()));
        for (const auto &a : anchors) {
            const bool nearest = std::hypot(a.point.x - cursor.x(), a.point.y - cursor.y()) == best;
            const double radius = nearest ? 5.5 : 4;
            p.setBrush(nearest ? kAccent : QColor(Qt::white));
            p.setPen(QPen(kAccent, 1.5));
            p.drawEllipse(view(a.point), radius, radius);
        }
    }

    // Draws a curve whatever mode the connector has, and paler once the end has found a target.
    void previewCurve(const AffineConnector::Anchor &from, const AffineConnector::Anchor &to, bool targeted)
    {
        const AffineConnector::Bezier b = AffineConnector::bezier(from, to);
        QPainterPath path;
        path.moveTo(view(b.start));
        path.cubicTo(view(b.control1), view(b.control2), view(b.end));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(kAccent, targeted ? kAccentAlpha : 1), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }

    // The target under a dragged connector end: its nearest anchor, highlighted; else the free point.
    AffineConnector::Anchor dragEnd(QPointF point, const QString &excluding, bool *targeted)
    {
        // A new connector excludes its source so that it can't end where it starts; reconnecting
        // passes an empty id.
        const int target = scene.magnetTarget(point, z, excluding);
        const auto box = target >= 0 ? scene.itemRect(target) : std::nullopt;
        *targeted = bool(box);
        // A free end has no side, just the cursor's point; the caller learns which case it got
        // through targeted.
        if (!box)
            return {toCanvasPoint(point), std::nullopt};
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(kAccent, kAccentAlpha), 2));
        p.drawRect(v.screenRect(box->adjusted(-4, -4, 4, 4)));
        connectAnchors(*box, point);
        return AffineConnector::nearestAnchor(toCanvasRect(*box), toCanvasPoint(point));
    }

    // The drag is a variant, so one branch at most applies. Moving and resizing have no branch and
    // draw nothing here.
    void toolOverlays()
    {
        const QColor action = token(GeneratedColors::action(), dark);
        if (const auto *m = std::get_if<CanvasDrag::Marquee>(&s.drag)) {
            const QRectF r = v.screenRect(CanvasDrag::spanned(m->start, m->current));
            p.setBrush(withAlpha(action, 0.08));
            p.setPen(QPen(action, 1));
            p.drawRect(r);
        } else if (const auto *c = std::get_if<CanvasDrag::Create>(&s.drag)) {
            QPen pen(action, 1.5);
            // Qt counts dashes in pen widths, so dividing by the width of 1.5 gives dashes of 4
            // and gaps of 3 on screen.
            pen.setDashPattern({4 / 1.5, 3 / 1.5});
            p.setBrush(Qt::NoBrush);
            p.setPen(pen);
            p.drawRect(v.screenRect(CanvasDrag::spanned(c->start, c->current)));
        } else if (const auto *f = std::get_if<CanvasDrag::Freehand>(&s.drag)) {
            if (f->points.size() >= 2) {
                QPolygonF line;
                for (const QPointF &pt : f->points)
                    line.append(view(pt));
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(CanvasPalette::resolve(QStringLiteral("--affine-palette-line-black"), dark), 4 * z,
                              Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(line);
            }
        } else if (const auto *c = std::get_if<CanvasDrag::Connect>(&s.drag)) {
            const auto source = scene.rectOf(c->fromID);
            if (!source)
                return;
            // A drag begun at a given side stays fixed there. Otherwise the start is the source's
            // anchor nearest the cursor, so it moves around the source as the cursor does.
            std::optional<AffineConnector::Anchor> from;
            if (c->fromSide)
                from = AffineConnector::anchor(*c->fromSide, *source);
            if (!from)
                from = AffineConnector::nearestAnchor(*source, toCanvasPoint(c->current));
            bool targeted = false;
            const AffineConnector::Anchor to = dragEnd(c->current, c->fromID, &targeted);
            previewCurve(*from, to, targeted);
        } else if (const auto *r = std::get_if<CanvasDrag::Reconnect>(&s.drag)) {
            const int index = scene.indexOf(r->connectorID);
            const CanvasScene::ConnectorGeometry *g = index >= 0 ? scene.connector(index) : nullptr;
            if (!g)
                return;
            // The end named by the drag is the one that moves: dragging "source" keeps the
            // geometry's to end in place.
            const AffineConnector::Anchor fixed = r->which == u"source" ? g->to : g->from;
            bool targeted = false;
            const AffineConnector::Anchor moved = dragEnd(r->current, QString(), &targeted);
            previewCurve(fixed, moved, targeted);
        }
    }

    void selection()
    {
        if (s.selected.isEmpty())
            return;
        const QColor action = token(GeneratedColors::action(), dark);
        // Corner squares are for a single selected item; several items get outlines alone.
        const bool single = s.selected.size() == 1;
        for (const QString &id : s.selected) {
            const int index = scene.indexOf(id);
            if (index < 0)
                continue;
            const CanvasItem &item = scene.item(index);
            const auto box = scene.itemRect(index);
            if (!box)
                continue;
            // These defaults stand for connectors and brushes: a square outline without corner
            // squares. Cards get rounded corners but no squares either.
            double radius = 0;
            bool corners = false;
            if (item.as<CanvasConnector>()) {
                if (s.vmEditingID == id)
                    continue;
            } else if (item.as<CanvasNote>() || item.as<CanvasFrame>()) {
                radius = 16;
                corners = true;
            } else if (item.as<CanvasItemCardBlock>()) {
                radius = 16;
            } else if (const auto *shape = item.as<CanvasShape>()) {
                radius = std::min(shape->radius, 24.0);
                corners = true;
            } else if (item.as<CanvasTextElement>()) {
                radius = 4;
                corners = true;
            }
            const QRectF r = v.screenRect(*box);
            // Set again for every item because the corner squares below change both brush and pen.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(action, 1.5));
            p.drawPath(roundedPath(r, radius * z));
            if (single && corners && s.vmEditingID != id) {
                for (const QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
                    // The size of 8 is in view points, so the squares don't grow or shrink with
                    // the zoom.
                    const QRectF square(c.x() - 4, c.y() - 4, 8, 8);
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::white);
                    p.drawEllipse(square);
                    p.setBrush(Qt::NoBrush);
                    p.setPen(QPen(action, 1.5));
                    p.drawRect(square);
                }
            }
        }
    }

    void linkHandles()
    {
        if (s.selected.size() != 1 || !s.editingID.isEmpty())
            return;
        // The handles stay during moving, resizing and reconnecting, and give way while a marquee,
        // a new item, a freehand line or a new connector is being drawn.
        const bool allowed = std::holds_alternative<CanvasDrag::None>(s.drag)
                          || std::holds_alternative<CanvasDrag::Move>(s.drag)
                          || std::holds_alternative<CanvasDrag::Resize>(s.drag)
                          || std::holds_alternative<CanvasDrag::Reconnect>(s.drag);
        if (!allowed)
            return;
        const QString id = *s.selected.cbegin();
        const int index = scene.indexOf(id);
        if (index < 0)
            return;
        const CanvasItem &item = scene.item(index);
        const QColor action = token(GeneratedColors::action(), dark);
        if (item.as<CanvasConnector>()) {
            const CanvasScene::ConnectorGeometry *g = scene.connector(index);
            if (!g)
                return;
            const auto *moving = std::get_if<CanvasDrag::Reconnect>(&s.drag);
            // Ten view points turned into world units, as the cursor is in world units: at zoom
            // 0.5 the reach is 20.
            const double reach = 10 / z;
            auto near = [&](CanvasPoint a) { return std::hypot(a.x - s.cursorWorld.x(), a.y - s.cursorWorld.y()) <= reach; };
            // The source is tested first, so it wins when the cursor is near both ends of a short
            // connector.
            const QString hovered = near(g->from.point) ? QStringLiteral("source")
                                  : near(g->to.point)   ? QStringLiteral("target")
                                                        : QString();
            for (const QString &end : {QStringLiteral("source"), QStringLiteral("target")}) {
                // The end being dragged gets no handle at its old place; toolOverlays shows where
                // it is now.
                if (moving && moving->connectorID == id && moving->which == end)
                    continue;
                const QPointF at = view(end == u"source" ? g->from.point : g->to.point);
                const double radius = hovered == end ? 6 : 4.5;
                p.setBrush(Qt::white);
                p.setPen(QPen(action, 1.5));
                p.drawEllipse(at, radius, radius);
            }
            return;
        }
        if (item.as<CanvasBrush>())
            return;
        const auto rect = scene.rectOf(id);
        if (!rect)
            return;
        const QRectF world = toQRect(*rect);
        const auto handles = CanvasScene::linkHandles(world, z);
        // Position and hover both come from CanvasScene with the same rect and zoom, and the
        // hovered index refers to the same order as the handles.
        const int hovered = CanvasScene::linkHandleIndex(s.cursorWorld, world, z);
        for (int i = 0; i < 4; ++i) {
            const bool hot = i == hovered;
            const QPointF at = view(handles[i].center);
            // In view points. CanvasNoteBar's gap above the selection counts on the larger radius
            // of 11, so a bigger handle needs a bigger gap there.
            const double radius = hot ? 11 : 9;
            p.setPen(Qt::NoPen);
            p.setBrush(token(hot ? GeneratedColors::textPrimary() : GeneratedColors::textSecondary(), dark));
            p.drawEllipse(at, radius, radius);
            const double size = hot ? 12 : 11;
            IconRenderer::paint(p, QRectF(at.x() - size / 2, at.y() - size / 2, size, size), AppIcon::Plus, size,
                               dark ? colorFromHex(u"#2e2e32") : QColor(Qt::white));
        }
    }
};

} // namespace

void render(QPainter &painter, const CanvasPaintState &state)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(QRectF(QPointF(0, 0), state.viewport.size));
    // Pass needs a scene to refer to even when the state has none; the item layers are then
    // skipped, leaving the background and the drop border.
    CanvasScene empty;
    const CanvasScene &scene = state.scene ? *state.scene : empty;
    Pass pass{painter, state, scene, state.viewport, state.viewport.zoom, state.dark};
    // Bodies are kept from the second frame at one zoom: while the zoom moves, keeping them would only
    // add an image draw to each.
    if (state.bodies) {
        // -1 equals no zoom, so body() bypasses the cache for this frame. Going from 1 to 1.5, the
        // first frame paints in place and records 1.5 at its end, and the second may start keeping
        // images.
        if (state.bodies->lastZoom != state.viewport.zoom)
            state.bodies->lastZoom = -1;
        state.bodies->builtThisFrame = 0;
    }
    pass.background();
    if (state.scene) {
        // Items reaching a little past the view (frame titles, arrowheads, wide strokes) still count.
        const double margin = 40 + 24 / state.viewport.zoom;
        // The margin is in world units: 40 plus what 24 view points amount to. At zoom 0.5 that is
        // 40 + 48 = 88.
        const QRectF visible = state.viewport.visibleWorld().adjusted(-margin, -margin, margin, margin);
        const QList<int> shown = scene.intersecting(visible);
        // All frame fills come first, so no frame's background can cover a connector or another
        // item.
        for (int index : shown)
            if (const auto *frame = scene.item(index).as<CanvasFrame>())
                pass.frameFill(*frame);
        // Connectors have a pass of their own, which puts them under every item in the loop after
        // it.
        for (int index : shown)
            if (const auto *connector = scene.item(index).as<CanvasConnector>())
                pass.connector(index, *connector);
        for (int index : shown) {
            const CanvasItem &item = scene.item(index);
            if (const auto *frame = item.as<CanvasFrame>())
                pass.frameBorder(*frame);
            else if (const auto *card = item.as<CanvasItemCardBlock>())
                pass.card(*card);
            else if (const auto *shape = item.as<CanvasShape>())
                pass.body(item, shape->rect, shape->strokeWidth * state.viewport.zoom / 2 + 1,
                          [shape](Pass &on) { on.shape(*shape); });
            else if (const auto *text = item.as<CanvasTextElement>())
                pass.text(*text);
            else if (const auto *brush = item.as<CanvasBrush>())
                pass.brush(*brush);
            else if (const auto *note = item.as<CanvasNote>()) {
                // The body's reach of 1 leaves room for antialiased edges, as a note has no
                // stroke. The text goes on top afterwards, whether the body came from the cache or
                // not.
                pass.body(item, note->rect, 1, [note](Pass &on) { on.noteBody(*note); });
                pass.noteText(*note);
            }
        }
        // These come after the items so that no item can hide a handle or a drag preview.
        pass.toolOverlays();
        pass.selection();
        pass.linkHandles();
    }
    // Must come after the pass: set earlier, it would let body() start building images in the very
    // frame in which the zoom changed.
    if (state.bodies)
        state.bodies->lastZoom = state.viewport.zoom;
    // Lifts any clip, the caller's included, until restore() brings the caller's back, so what is
    // drawn here must stay inside the view by itself. The border does so with an inset of 6.
    painter.setClipping(false);
    if (state.dropHighlighted) {
        QPen pen(colorFromHex(state.dark ? u"#4A4A4E" : u"#C9C9C5"), 1);
        pen.setDashPattern({4, 4});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(0, 0), state.viewport.size).adjusted(6, 6, -6, -6));
    }
    painter.restore();
}

void drawRoundedRect(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                     const std::optional<QColor> &border, double lineWidth, bool shadow, double zoom)
{
    // Capped before the shadow is painted, so that shadow, fill and border share the same corners.
    const double r = cappedRadius(rect, radius);
    if (shadow) {
        // Whole-pixel blur and radius, so zooming reuses the kit's blurred images.
        ShadowToken token{QColor(0, 0, 0, int(0.1 * 255)), std::round(8 * zoom), 2};
        ShadowPainter::paint(painter, rect, std::round(r), token);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(roundedPath(rect, r));
    if (border) {
        // Drawn last and centred on the edge, so half the line covers the fill and half lies
        // outside the rect.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(*border, lineWidth));
        painter.drawPath(roundedPath(rect, r));
    }
}

// Fits the whole image inside the target, centred: 400 by 200 in 280 by 280 scales by 0.7 to 280
// by 140, with 70 free above and below. An image without a size gets the target itself, which
// avoids dividing by zero.
QRectF imageContainRect(QSizeF image, const QRectF &target)
{
    if (image.width() <= 0 || image.height() <= 0)
        return target;
    const double s = std::min(target.width() / image.width(), target.height() / image.height());
    const QSizeF size = image * s;
    return QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF imageCoverRect(QSizeF image, const QRectF &target)
{
    if (image.width() <= 0 || image.height() <= 0)
        return target;
    const double s = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF size = image * s;
    return QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// The document type matters for the kind "document" alone; an empty kind, as an unknown item has,
// gets the sticker icon.
AppIcon kindIcon(const QString &kind, const std::optional<QString> &documentType)
{
    if (kind.isEmpty())
        return AppIcon::Sticker;
    if (kind == u"document")
        return LibraryTypeVisual::document(documentType).icon;
    return LibraryTypeVisual::kind(kind).icon;
}

QColor cardIconTint(const CanvasCardInfo &info, bool dark)
{
    // Tested first, so an unavailable item looks muted whatever its kind.
    if (info.unavailable())
        return GeneratedColors::textTertiary().resolve(dark);
    // One dark tint for both appearances; a sticker's face is painted in the same light colours in
    // both, so a tint that followed the appearance could fade into it.
    if (info.kind == u"sticker" || info.kind == u"note")
        return colorFromHex(u"#1E1E1E");
    const LibraryTypeVisual::Style style =
        info.kind == u"document" ? LibraryTypeVisual::document(info.documentType) : LibraryTypeVisual::kind(info.kind);
    return style.tint ? style.tint->resolve(dark) : GeneratedColors::textSecondary().resolve(dark);
}

// Height for a tile m wide, where aspect is width over height. Without one, 4:3 is taken: 248
// gives 186. Very tall images count as 1:4, which also keeps zero and negative aspects out of the
// division. The result is held to 132 to 360, so an aspect of 3 at width 248 gives 132 instead of
// about 83.
double tileHeight(double m, std::optional<double> aspect)
{
    double h;
    if (!aspect)
        h = m / (4.0 / 3.0);
    else if (*aspect <= 0.25)
        h = 4 * m;
    else
        h = m / *aspect;
    return std::clamp(h, 132.0, 360.0);
}

// In world units, with the same font and the same 6 of padding on both sides as connector() uses.
// Text 50 wide gives 62 by 24, and text 10 wide is counted as 24 and gives 36 by 24.
QSizeF connectorLabelSize(const QString &text)
{
    const double w = CanvasText::width(text, {12, QFont::Medium, false});
    return {std::max(24.0, w) + 12, 24};
}

// A world position, which connector() converts to the view. Code that places something over the
// label should use this point too, so that both stay together.
QPointF connectorLabelCenter(const CanvasScene::ConnectorGeometry &geometry)
{
    return CanvasScene::routeMidpoint(geometry.path);
}

} // namespace CanvasPainter
