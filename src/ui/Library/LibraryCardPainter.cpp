/*
 * Measures and paints library records as cards and as list rows with QPainter. Each record is
 * first sorted by its face: web and image cards have their own height and paint functions, while
 * the other faces are gathered into a Tile that one pair of functions measures and paints. A
 * height function and its paint function repeat the same sums of padding, gaps and wrapped text,
 * so a change to one must be made in the other. Cards must be painted at the width they were
 * measured at. Text goes through two static caches shared by all calls and not locked, so calls
 * must stay on one thread.
 */
#include "Library/LibraryCardPainter.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/Shadow.h"
#include "Library/LibraryImages.h"
#include "Library/LibraryRules.h"
#include "Platform/NativeThumbnailImageLoader.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceRules.h"

#include <QCache>
#include <QStaticText>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace LibraryCardPainter {

using namespace WorkspaceRules;

namespace {

using LibraryRules::Face;

constexpr qreal kTypeIcon = 18;
constexpr qreal kRowGapInCard = 8;
constexpr qreal kWebGap = 12;
constexpr qreal kSiteIcon = 16;
constexpr qreal kBandRadius = 12;
// Width divided by height: a band 240 wide is 240 / (4/3) = 180 high.
constexpr qreal kBandAspect = 4.0 / 3.0;

QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// Lines of `text` wrapped at `width`, at most `maxLines` (0: no limit); the last
// kept line is cut at its tail when text remains.
struct Wrapped {
    QStringList lines;
    // Set even when there are no lines; height() is then still 0.
    qreal lineHeight = 0;
    qreal height() const { return lines.size() * lineHeight; }
};

Wrapped layOut(const QString &text, const QFont &font, qreal width, int maxLines);

// Cards are drawn again on every scroll frame; their lines are laid out once.
Wrapped wrap(const QString &text, const QFont &font, qreal width, int maxLines = 0)
{
    static QCache<QString, Wrapped> cache(4096);
    // The width is keyed in 1/64 pixel steps, so tiny floating-point differences share an entry.
    // The text comes last because it can hold the separator itself. Anything new that changes the
    // layout must join this key, or stale lines come back.
    const QString key = QString::number(qRound(width * 64)) + QLatin1Char('|') + QString::number(maxLines)
        + QLatin1Char('|') + font.key() + QLatin1Char('|') + text;
    if (const Wrapped *hit = cache.object(key))
        return *hit;
    const Wrapped out = layOut(text, font, width, maxLines);
    // The cache owns the new copy and may drop it on a later insert, so callers get their lines by
    // value and hold no pointer into it.
    cache.insert(key, new Wrapped(out));
    return out;
}

Wrapped layOut(const QString &text, const QFont &font, qreal width, int maxLines)
{
    Wrapped out;
    const QFontMetricsF fm(font);
    out.lineHeight = fm.lineSpacing();
    // Empty text or a width without room gives no lines but keeps the line height, so callers can
    // add height() without a check.
    if (text.isEmpty() || width <= 0)
        return out;
    QString flat = text;
    // QTextLayout breaks at a line separator inside one paragraph. The swap is one character for
    // one, so positions in the layout still match positions in the string.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    // A word wider than the line is broken inside; other breaks fall at word boundaries.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the text that is left, not just its wrapped part, so the
        // cut mark shows only when that text does not fit. With maxLines 2 the first pass stores a
        // wrapped line and the second ends here; with maxLines 1 the first pass does.
        if (maxLines > 0 && out.lines.size() == maxLines - 1) {
            // The kept line is a single one, so breaks still ahead become spaces.
            const QString rest = flat.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
            out.lines << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // A line the wrap ended at a space keeps that space, which the wrap does not count
        // against the width but the drawing's cut would: the line would lose its last word.
        QString text = flat.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        text.truncate(end);
        out.lines << std::move(text);
    }
    layout.endLayout();
    return out;
}

// One line, cut at its tail to the width of `rect` and centred in its height. Its glyphs
// are placed once and kept: cards are drawn again on every scroll frame.
void drawLine(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
              bool centred = false)
{
    // Colour is not part of the key: the glyphs are drawn with the painter's pen, so one entry
    // serves light and dark alike.
    static QCache<QString, QStaticText> cache(4096);
    const QString key = QString::number(qRound(rect.width() * 64)) + QLatin1Char('|') + font.key()
        + QLatin1Char('|') + text;
    QStaticText *line = cache.object(key);
    if (!line) {
        line = new QStaticText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
        // Without this, Qt could take text that looks like markup for rich text.
        line->setTextFormat(Qt::PlainText);
        line->prepare(QTransform(), font);
        // The cache takes ownership. The pointer stays good for the rest of this call because
        // nothing else is inserted before the draw; it must not be kept longer.
        cache.insert(key, line);
    }
    const QSizeF size = line->size();
    const qreal x = centred ? rect.left() + (rect.width() - size.width()) / 2 : rect.left();
    p.setFont(font);
    p.setPen(color);
    p.drawStaticText(QPointF(x, rect.top() + (rect.height() - size.height()) / 2), *line);
}

// Lines go down from topLeft, one lineHeight each. `width` must be the width given to wrap(),
// since drawLine cuts again at it: a smaller one would elide lines that already fitted.
void drawWrapped(QPainter &p, const Wrapped &w, const QFont &font, const QPointF &topLeft, qreal width,
                 const QColor &color)
{
    qreal y = topLeft.y();
    for (const QString &line : w.lines) {
        drawLine(p, QRectF(topLeft.x(), y, width, w.lineHeight), line, font, color);
        y += w.lineHeight;
    }
}

QString t(L key, const Context &c)
{
    return WorkspaceCopy::t(key, c.language);
}

// Text made only of spaces counts as absent, so it takes up no line and no gap on the card.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

QColor hsb(qreal hueDegrees, qreal s, qreal b, qreal alpha = 1)
{
    // Qt wants the hue as a fraction of the circle, so 90 degrees becomes 0.25; hues must lie
    // within 0 to 360.
    return QColor::fromHsvF(float(hueDegrees / 360.0), float(s), float(b), float(alpha));
}

// The pieces of a text tile (note, document, canvas, doc, table), laid out at a width.
struct Tile {
    AppIcon icon = AppIcon::FileText;
    QColor iconColor;
    QString typeText;
    QColor typeColor;
    // Extra space between the letters of the type label, in pixels.
    qreal tracking = 0.4;
    QString title;
    QColor titleColor;
    // When unset, both the second text block and the gap above it are left out.
    std::optional<QString> secondary;
    QFont secondaryFont;
    QColor secondaryColor;
    // Passed to wrap() as its line limit, where 0 would mean no limit.
    int secondaryLines = 1;
};

// Sets values shared by the faces first, then lets each case override them. cardHeight and
// paintCard both build their tile here, so the measured text is the painted text.
Tile tileOf(const WorkspaceRecord &record, Face face, const Context &c)
{
    Tile tile;
    tile.title = displayTitle(record, c.language);
    tile.titleColor = DS::ink().resolve(c.dark);
    tile.secondaryFont = DS::cardMeta();
    tile.secondaryColor = DS::secondary().resolve(c.dark);
    // Needs library data, an update time and a formatter in the context; if one is missing the
    // tile has no second block.
    const auto relative = [&]() -> std::optional<QString> {
        if (record.library && record.library->updatedAt && c.relativeTime)
            return c.relativeTime(*record.library->updatedAt);
        return std::nullopt;
    };
    const auto kindVisual = [&](const QString &kind) {
        const LibraryTypeVisual::Style style = LibraryTypeVisual::kind(kind);
        tile.icon = style.icon;
        // A kind without a tint of its own gets the secondary text colour.
        tile.iconColor = style.tint.value_or(DS::secondary()).resolve(c.dark);
        tile.typeText = libraryTypeLabel(kind, c.language);
        tile.typeColor = DS::secondary().resolve(c.dark);
    };
    switch (face) {
    case Face::note: {
        // paintCard takes the background hue from the same call with the same id, so ink and
        // ground match.
        const qreal hue = libraryNoteHue(record.id());
        const QColor typeInk = hsb(hue, 0.68, 0.67);
        // In dark mode the title and body turn pale (saturation 0.2, brightness 0.89), while the
        // icon and type label keep the deeper ink in both modes.
        const QColor ink = c.dark ? hsb(hue, 0.2, 0.89) : typeInk;
        tile.icon = AppIcon::Sticker;
        tile.iconColor = typeInk;
        tile.typeText = libraryTypeLabel(QStringLiteral("sticker"), c.language);
        tile.typeColor = typeInk;
        tile.tracking = 0.48;
        tile.titleColor = ink;
        tile.secondary = record.library ? trimmedOrNone(record.library->bodyText) : std::nullopt;
        tile.secondaryFont = DS::font(13);
        tile.secondaryColor = ink;
        tile.secondaryColor.setAlphaF(0.8f);
        tile.secondaryLines = 2;
        break;
    }
    case Face::document: {
        // This default stands when the record has no library data or its metadata lacks the key; a
        // key that is present replaces it.
        std::optional<QString> type = QStringLiteral("document");
        if (record.library && record.library->metadata.contains(QStringLiteral("document_type")))
            type = record.library->metadata.value(QStringLiteral("document_type"));
        const LibraryTypeVisual::Style style = LibraryTypeVisual::document(type);
        tile.icon = style.icon;
        tile.iconColor = style.tint.value_or(DS::secondary()).resolve(c.dark);
        tile.typeText = style.badge.value_or(QStringLiteral("DOC"));
        tile.typeColor = tile.iconColor;
        tile.secondary = LibraryDocumentType::fileSize(record.library ? record.library->metadata
                                                                      : TextMap());
        break;
    }
    case Face::canvas:
        kindVisual(QStringLiteral("canvas"));
        tile.secondary = relative();
        break;
    case Face::doc:
        kindVisual(QStringLiteral("doc"));
        tile.secondary = relative();
        break;
    case Face::table:
        kindVisual(QStringLiteral("table"));
        tile.secondary = relative();
        break;
    // These two faces are measured and painted by their own functions, so cardHeight and paintCard
    // do not bring them here.
    case Face::web:
    case Face::image:
        break;
    }
    return tile;
}

qreal typeRowHeight()
{
    // The row fits the taller of icon and label. paintTile centres both in it, so a large font
    // grows the row instead of overlapping the title.
    return qMax(kTypeIcon, QFontMetricsF(DS::cardMeta()).height());
}

// Adds up what paintTile will draw: padding, type row, gap, the full title without a line limit,
// then a gap and the second block if there is one, and padding again.
qreal tileHeight(const Tile &tile, qreal width)
{
    const qreal inner = width - 2 * cardPadding;
    qreal h = cardPadding + typeRowHeight() + kRowGapInCard + wrap(tile.title, DS::cardTitleMain(), inner).height();
    if (tile.secondary)
        h += kRowGapInCard + wrap(*tile.secondary, tile.secondaryFont, inner, tile.secondaryLines).height();
    return h + cardPadding;
}

void paintTile(QPainter &p, const QRectF &rect, const Tile &tile)
{
    const qreal inner = rect.width() - 2 * cardPadding;
    const qreal x = rect.left() + cardPadding;
    qreal y = rect.top() + cardPadding;
    const qreal rowH = typeRowHeight();
    IconRenderer::paint(p, QRectF(x, y + (rowH - kTypeIcon) / 2, kTypeIcon, kTypeIcon), tile.icon, kTypeIcon,
                        tile.iconColor);
    const qreal textX = x + kTypeIcon + 8;
    // The label starts 18 + 8 = 26 pixels in, so an inner width of 100 leaves it 74; a very narrow
    // card gives 0 rather than a negative width.
    const qreal typeW = qMax<qreal>(0, x + inner - textX);
    drawLine(p, QRectF(textX, y, typeW, rowH), tile.typeText, tracked(DS::cardMeta(), tile.tracking), tile.typeColor);
    y += rowH + kRowGapInCard;
    const Wrapped title = wrap(tile.title, DS::cardTitleMain(), inner);
    drawWrapped(p, title, DS::cardTitleMain(), {x, y}, inner, tile.titleColor);
    y += title.height();
    if (tile.secondary) {
        y += kRowGapInCard;
        const Wrapped second = wrap(*tile.secondary, tile.secondaryFont, inner, tile.secondaryLines);
        drawWrapped(p, second, tile.secondaryFont, {x, y}, inner, tile.secondaryColor);
    }
}

qreal sourceLineHeight()
{
    return qMax(kSiteIcon, QFontMetricsF(DS::metaMedium()).height());
}

// Folds a missing address and one QUrl cannot parse into the same empty result.
std::optional<QUrl> parsedUrl(const WorkspaceRecord &record)
{
    const auto url = record.url();
    if (!url)
        return std::nullopt;
    const QUrl parsed(*url);
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

// Places the icon at the left and the badge at the right, then gives the label what remains. The
// badge has to come before the label because it moves the label's right edge.
void paintSourceLine(QPainter &p, const QRectF &r, const WorkspaceRecord &record, const Context &c)
{
    const QRectF iconRect(r.left(), r.top() + (r.height() - kSiteIcon) / 2, kSiteIcon, kSiteIcon);
    QPainterPath shape;
    shape.addRoundedRect(iconRect, 4, 4);
    // The rounded clip is for the icon alone; the restore below lifts it before the badge and
    // label are drawn.
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    p.fillRect(iconRect, DS::surfaceMuted().resolve(c.dark));
    QImage icon;
    if (const auto address = BookmarkSourceLine::iconAddress(parsedUrl(record), std::nullopt); address && c.siteIcons)
        icon = c.siteIcons->request(*address).image;
    if (!icon.isNull()) {
        // Scales the icon until it covers the square: a 32 by 16 image keeps that size, is
        // centred, and the clip cuts 8 pixels from each side.
        const QSizeF s = QSizeF(icon.size()).scaled(iconRect.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(iconRect.center() - QPointF(s.width() / 2, s.height() / 2), s), icon);
    } else {
        IconRenderer::paint(p, iconRect, AppIcon::Globe, 12, DS::tertiary().resolve(c.dark));
    }
    p.restore();

    qreal right = r.right();
    if (record.searchBestMatch) {
        const QString badge = t(L::bestMatch, c);
        const QFont badgeFont = DS::font(11);
        const QFontMetricsF bm(badgeFont);
        // Leaves 8 pixels on each side of the text: a text 60 wide gets a badge of 76, and the
        // label then ends 8 pixels before it.
        const qreal bw = bm.horizontalAdvance(badge) + 16;
        const qreal bh = bm.height() + 6;
        const QRectF badgeRect(right - bw, r.top() + (r.height() - bh) / 2, bw, bh);
        QColor fill = DS::success().resolve(c.dark);
        fill.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(badgeRect, bh / 2, bh / 2);
        drawLine(p, badgeRect, badge, badgeFont, DS::success().resolve(c.dark), true);
        right = badgeRect.left() - 8;
    }
    const qreal textLeft = r.left() + kSiteIcon + 8;
    const QRectF textRect(textLeft, r.top(), qMax<qreal>(0, right - textLeft), r.height());
    drawLine(p, textRect, sourceLabel(record.source(), record.domain()), DS::metaMedium(), DS::secondary().resolve(c.dark));
}

// Aspect-fills `target` with `image` (site icons).
void drawFilled(QPainter &p, const QRectF &target, const QImage &image)
{
    // The scaled image may reach past `target` on one axis and nothing is clipped here, so the
    // caller must have set a clip.
    const QSizeF s = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(target.center() - QPointF(s.width() / 2, s.height() / 2), s), image);
}

// Draws a remote picture into `r` from pixels made for exactly that size, so that
// scrolling copies pixels instead of scaling them on every frame.
bool drawFitted(QPainter &p, const QRectF &r, const QUrl &url, bool fill, qreal radius, const Context &c)
{
    // False means nothing was drawn, and the caller has to paint something in its place.
    if (!c.thumbnails)
        return false;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (r.size() * dpr).toSize();
    // Size and radius are asked for in device pixels: 200 by 150 with radius 12 at ratio 2 becomes
    // 400 by 300 with radius 24. Setting the ratio on the image afterwards brings it back to 200
    // by 150 when drawn.
    QImage image = c.thumbnails->fitted(url, pixels, fill, radius * dpr);
    if (image.isNull())
        return false;
    image.setDevicePixelRatio(dpr);
    // At a whole-pixel position and its own size the picture is copied, never resampled.
    const QTransform &t = p.worldTransform();
    // The mapped corner is rounded, then the painter's offset is taken off again because the
    // painter will add it. With an offset of 0.3 and a left edge of 10.5, 10.8 rounds to 11 and
    // 10.7 is passed on. A scaled or rotated painter cannot use this and draws into the rectangle.
    if (t.type() <= QTransform::TxTranslate) {
        const QPointF device = t.map(r.topLeft());
        p.drawImage(QPointF(qRound(device.x()), qRound(device.y())) - QPointF(t.dx(), t.dy()), image);
    } else {
        p.drawImage(r, image);
    }
    return true;
}

void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QBrush &brush)
{
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, brush);
}

// Shows the picture if there is one, else a muted box. The fallback icon is added only after a
// failed load, so a picture still on its way shows as a plain box.
void paintThumbnail(QPainter &p, const QRectF &r, const QUrl &url, AppIcon fallback, qreal radius, const Context &c)
{
    if (drawFitted(p, r, url, true, radius, c))
        return;
    fillRounded(p, r, radius, DS::surfaceMuted().resolve(c.dark));
    if (c.thumbnails && c.thumbnails->peek(url).state == LibraryImages::State::failed)
        IconRenderer::paint(p, r, fallback, 22, DS::tertiary().resolve(c.dark));
}

// The result depends on the load state: once the preview has failed, the band and its gap drop out
// and the card gets shorter, so a height measured earlier no longer holds.
qreal webHeight(const WorkspaceRecord &record, qreal width, const Context &c)
{
    const qreal inner = width - 2 * cardPadding;
    qreal h = cardPadding;
    if (webShowsPreview(record, c))
        h += inner / kBandAspect + kWebGap;
    h += sourceLineHeight() + kWebGap;
    h += wrap(displayTitle(record, c.language), DS::cardTitleMain(), inner).height();
    return h + cardPadding;
}

void paintWeb(QPainter &p, const QRectF &rect, const WorkspaceRecord &record, const Context &c)
{
    const qreal inner = rect.width() - 2 * cardPadding;
    const qreal x = rect.left() + cardPadding;
    qreal y = rect.top() + cardPadding;
    if (webShowsPreview(record, c)) {
        const QRectF band(x, y, inner, inner / kBandAspect);
        // The address is dereferenced without a check here, relying on webShowsPreview to turn
        // down a missing one.
        paintThumbnail(p, band, *record.previewImageURL(), AppIcon::Link, kBandRadius, c);
        y += band.height() + kWebGap;
    }
    paintSourceLine(p, QRectF(x, y, inner, sourceLineHeight()), record, c);
    y += sourceLineHeight() + kWebGap;
    const Wrapped title = wrap(displayTitle(record, c.language), DS::cardTitleMain(), inner);
    drawWrapped(p, title, DS::cardTitleMain(), {x, y}, inner, DS::ink().resolve(c.dark));
}

qreal imageHeight(const WorkspaceRecord &record, qreal width, const Context &c)
{
    const auto url = record.previewImageURL();
    // Until the picture is ready and its size known, the card has a fixed height, which changes
    // when the load finishes.
    if (!url || !c.thumbnails)
        return imagePlaceholderHeight;
    const LibraryImages::Look look = c.thumbnails->peek(*url);
    if (look.state != LibraryImages::State::ready || look.size.isEmpty())
        return imagePlaceholderHeight;
    // The picture spans the full card width without padding: 1200 by 800 gives 1.5, so a card 300
    // wide is 200 high. The floor of 1 below keeps extremely wide pictures from vanishing.
    const qreal aspect = qreal(look.size.width()) / qMax(1, look.size.height());
    return qMax<qreal>(1, width / aspect);
}

void paintUnavailable(QPainter &p, const QRectF &r, const Context &c)
{
    fillRounded(p, r, cardRadius, DS::surfaceMuted().resolve(c.dark));
    IconRenderer::paint(p, r, AppIcon::Image, 28, DS::tertiary().resolve(c.dark));
}

void paintImage(QPainter &p, const QRectF &rect, const WorkspaceRecord &record, const Context &c)
{
    const auto url = record.previewImageURL();
    // No address or a failed load shows the icon box; a load still pending, or no loader at all,
    // shows the plain box. Title and note are drawn over any of these.
    if (!url) {
        paintUnavailable(p, rect, c);
    } else if (!drawFitted(p, rect, *url, false, cardRadius, c)) {
        if (c.thumbnails && c.thumbnails->peek(*url).state == LibraryImages::State::failed)
            paintUnavailable(p, rect, c);
        else
            fillRounded(p, rect, cardRadius, DS::surfaceMuted().resolve(c.dark));
    }

    // The item's own title: the fallback name an untitled image gets elsewhere would
    // put a shade over every untitled picture.
    const std::optional<QString> title = trimmedOrNone(record.library ? record.library->title : record.title());
    const std::optional<QString> note = trimmedOrNone(record.note());
    if (!title && !note)
        return;
    // Darkens towards the bottom, where the white text sits: clear down to 18% of the height, then
    // up to an alpha of 209 of 255 at the lower edge.
    QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
    shade.setColorAt(0.18, Qt::transparent);
    shade.setColorAt(0.38, QColor(0, 0, 0, qRound(0.03 * 255)));
    shade.setColorAt(0.52, QColor(0, 0, 0, qRound(0.10 * 255)));
    shade.setColorAt(0.66, QColor(0, 0, 0, qRound(0.24 * 255)));
    shade.setColorAt(0.82, QColor(0, 0, 0, qRound(0.48 * 255)));
    shade.setColorAt(1.0, QColor(0, 0, 0, qRound(0.82 * 255)));
    fillRounded(p, rect, cardRadius, shade);

    const qreal inner = rect.width() - 2 * cardPadding;
    const QFont noteFont = DS::font(12);
    const Wrapped titleLines = title ? wrap(*title, DS::cardTitleMain(), inner) : Wrapped{};
    const Wrapped noteLines = note ? wrap(*note, noteFont, inner, 3) : Wrapped{};
    // Works upwards from the bottom edge to find where the text starts, then draws downwards. With
    // a title 20 high and a note 30 high, y starts 20 + 8 + 30 = 58 above the padding and the note
    // follows 28 below it. An absent part is an empty Wrapped of height 0.
    qreal y = rect.bottom() - cardPadding - noteLines.height();
    if (title && note)
        y -= kRowGapInCard;
    y -= titleLines.height();
    const qreal x = rect.left() + cardPadding;
    if (title) {
        drawWrapped(p, titleLines, DS::cardTitleMain(), {x, y}, inner, Qt::white);
        y += titleLines.height() + (note ? kRowGapInCard : 0);
    }
    if (note)
        drawWrapped(p, noteLines, noteFont, {x, y}, inner, Qt::white);
}

} // namespace

// The fallback is used only when there is no title at all; an empty title is returned as it is.
QString displayTitle(const WorkspaceRecord &record, NativeAppLanguage language)
{
    return record.title().value_or(WorkspaceCopy::t(L::docUntitled, language));
}

bool webShowsPreview(const WorkspaceRecord &record, const Context &context)
{
    const auto url = record.previewImageURL();
    if (!NativeThumbnailImageLoader::hasValidRemoteURL(url))
        return false;
    // Without a loader the preview still counts as shown, and paintThumbnail then draws an empty
    // box. Only a known failure removes the band.
    return !context.thumbnails || context.thumbnails->peek(*url).state != LibraryImages::State::failed;
}

// Gives the addresses the web and image painters look up, with the site icon derived exactly as in
// paintSourceLine. The other faces have no pictures and return an empty result.
Pictures cardPictures(const WorkspaceRecord &record)
{
    Pictures pictures;
    switch (LibraryRules::face(record)) {
    case Face::web:
        pictures.thumbnail = record.previewImageURL();
        pictures.siteIcon = BookmarkSourceLine::iconAddress(parsedUrl(record), std::nullopt);
        break;
    case Face::image: pictures.thumbnail = record.previewImageURL(); break;
    default: break;
    }
    return pictures;
}

// Pass the same width and an equivalent context as for paintCard. Painting is not clipped to the
// card, so text wrapped at another width could run past its edge.
qreal cardHeight(const WorkspaceRecord &record, qreal width, const Context &context)
{
    const Face face = LibraryRules::face(record);
    switch (face) {
    case Face::web: return webHeight(record, width, context);
    case Face::image: return imageHeight(record, width, context);
    default: return tileHeight(tileOf(record, face, context), width);
    }
}

void paintCard(QPainter &p, const QRectF &rect, const WorkspaceRecord &record, const Context &c)
{
    const Face face = LibraryRules::face(record);
    // No clip: a rounded clip per card costs a mask per frame; pictures come with their corners cut.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Notes get a tinted gradient and the rest a plain surface. Image cards get no ground, which
    // would otherwise show behind the picture's cut corners.
    if (face == Face::note)
        fillRounded(p, rect, cardRadius, NoteCardStyle::gradient(libraryNoteHue(record.id()) / 360.0, c.dark, rect));
    else if (face != Face::image)
        fillRounded(p, rect, cardRadius, DS::surface().resolve(c.dark));
    switch (face) {
    case Face::web: paintWeb(p, rect, record, c); break;
    case Face::image: paintImage(p, rect, record, c); break;
    default: paintTile(p, rect, tileOf(record, face, c)); break;
    }
    p.restore();
}

// `lift` is the hover progress from 0 to 1. It moves the row up by that many pixels and blends the
// two shadows; a selected row has the full raised shadow but moves only by `lift`.
void paintRow(QPainter &p, const QRectF &rect, const WorkspaceRecord &record, const Context &c, qreal lift,
              bool selected)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal raised = selected ? 1.0 : lift;
    const QRectF row = rect.translated(0, -lift);
    // Rest and raised shadows, blended by the hover progress.
    const auto shadow = [&](qreal opacity, qreal radius, qreal y) {
        ShadowToken token;
        token.color = QColor(0, 0, 0, qRound(opacity * 255));
        token.radius = radius;
        token.y = y;
        ShadowPainter::paint(p, row, rowRadius, token);
    };
    const qreal strong = c.dark ? 0.28 : 0.06;
    // The two shadows trade places: in light mode a lift of 0.25 gives the rest shadow 0.03 * 0.75
    // = 0.0225 and the raised one 0.06 * 0.25 = 0.015. At either end only one is painted.
    if (raised < 1)
        shadow(0.03 * (1 - raised), 5, 1);
    if (raised > 0)
        shadow(strong * raised, 9, 5);
    QPainterPath shape;
    shape.addRoundedRect(row, rowRadius, rowRadius);
    p.fillPath(shape, DS::surface().resolve(c.dark));

    // Type tile.
    const QRectF tile(row.left() + 4, row.top() + 4, 32, 32);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 8, 8);
    const std::optional<ThemedColor> accent = LibraryRules::rowTypeAccent(record);
    p.save();
    p.setClipPath(tileShape, Qt::IntersectClip);
    p.fillRect(tile, accent ? accent->withAlpha(0.14).resolve(c.dark) : DS::surfaceMuted().resolve(c.dark));
    const QColor iconColor = accent ? accent->resolve(c.dark) : DS::tertiary().resolve(c.dark);
    const auto preview = record.previewImageURL();
    bool drawn = false;
    if (LibraryRules::rowIsWeb(record)) {
        const QRectF fav(tile.center() - QPointF(8, 8), QSizeF(16, 16));
        QPainterPath favShape;
        favShape.addRoundedRect(fav, 4, 4);
        // Narrows the tile clip to the icon's rounded square, which drawFilled needs to trim
        // images that are not square.
        p.setClipPath(favShape, Qt::IntersectClip);
        QImage icon;
        if (const auto address = LibraryRules::rowFaviconURL(record); address && c.siteIcons)
            icon = c.siteIcons->request(*address).image;
        if (!icon.isNull()) {
            drawFilled(p, fav, icon);
        } else {
            p.fillRect(fav, DS::surfaceMuted().resolve(c.dark));
            IconRenderer::paint(p, fav, AppIcon::Globe, 16, DS::secondary().resolve(c.dark));
        }
        // Set with or without an icon, since the globe has already filled the place; a web row
        // does not go on to the type icon.
        drawn = true;
    } else if (LibraryRules::rowPreviewIsRemote(record) && preview && c.thumbnails
               && c.thumbnails->peek(*preview).state != LibraryImages::State::failed) {
        // A failed preview does not get this far and falls through to the type icon; one still
        // loading covers the tile with the muted box.
        paintThumbnail(p, tile, *preview, AppIcon::Link, 8, c);
        drawn = true;
    }
    if (!drawn)
        IconRenderer::paint(p, tile, LibraryRules::rowTypeIcon(record), 16, iconColor);
    // Lifts the tile clip and the icon clip together. The title lies outside both, so it would not
    // show if drawn before this.
    p.restore();

    const qreal textX = tile.right() + 12;
    // Text starts 4 + 32 + 12 = 48 pixels in and stops 4 before the right edge, so a row 300 wide
    // leaves 248 for the title.
    const QRectF textRect(textX, row.top(), qMax<qreal>(0, row.right() - 4 - textX), row.height());
    drawLine(p, textRect, displayTitle(record, c.language), DS::caption(), DS::ink().resolve(c.dark));
    p.restore();
}

} // namespace LibraryCardPainter
