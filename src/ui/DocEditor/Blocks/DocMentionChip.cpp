/*
 * Measures and paints the mention pills that sit in block text as single object characters. The
 * text layout asks DocMentionChipHandler for a size and later for the drawing; both times the
 * handler looks up the current look by the item id stored in the character's format. Sizing and
 * painting cut the title with the same pillTitle and font, so the space reserved matches what is
 * drawn. resolvedMedia supplies a picture from the cache and requests a load when there is none.
 */
#include "DocMentionChip.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DocEditor/Menus/MentionMediaCenter.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "Support/TextUtil.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <cmath>

QFont DocMentionChip::titleFont()
{
    return DS::font(12, GeneratedPlatformFontWeights::semibold);
}

DocMentionChip::Measure DocMentionChip::fontMeasure(const QFont &font)
{
    // The metrics are captured by value, so the measurer stays valid after the font passed in is
    // gone.
    return [metrics = QFontMetricsF(font)](const QString &text) { return metrics.horizontalAdvance(text); };
}

QString DocMentionChip::pillTitle(const QString &title, const Measure &measure)
{
    if (measure(title) <= kMaxTitleWidth) return title;
    QStringList clusters = TextUtil::graphemes(title);
    QString cut = title;
    // At least one grapheme stays, however wide it is.
    while (clusters.size() > 1 && cut.size() >= 2 && measure(cut) > kMaxTitleWidth) {
        clusters.removeLast();
        cut = clusters.join(QString());
    }
    // The ellipsis is added after the fit, so the result can be a little wider than the title
    // limit; the width cap and the clip when painting hold it in.
    return cut + QChar(0x2026);
}

// A title measuring 100.3 gives 101 + 26 + 8 = 135. An empty title still takes 34, enough for the
// media spot and its padding.
qreal DocMentionChip::width(const QString &title, const Measure &measure)
{
    const QString drawn = title.isEmpty() ? title : pillTitle(title, measure);
    const qreal w = drawn.isEmpty() ? 0 : std::ceil(measure(drawn));
    return std::min(w + kLead + kTrail, kMaxWidth);
}

AppIcon DocMentionChip::iconFor(AppIcon icon, const std::optional<QString> &documentType)
{
    // Without a document type the given icon stands; with one, an unlisted type gets the plain
    // document icon, whatever icon was passed.
    if (!documentType) return icon;
    const QString t = documentType->toLower();
    if (t == u"pdf") return AppIcon::FilePdf;
    if (t == u"docx") return AppIcon::FileDoc;
    if (t == u"xlsx") return AppIcon::FileXls;
    if (t == u"csv") return AppIcon::FileCsv;
    if (t == u"md" || t == u"markdown") return AppIcon::FileMd;
    return AppIcon::Document;
}

QImage DocMentionChip::resolvedMedia(const std::optional<QUrl> &imageURL, const QString &faviconHost,
                                     MentionMediaCenter &center)
{
    const QList<QUrl> candidates = faviconHost.isEmpty() ? QList<QUrl>{} : MentionMediaCenter::faviconCandidates(faviconHost);
    if (imageURL) {
        if (const auto image = center.firstCached({*imageURL})) return *image;
    }
    if (const auto image = center.firstCached(candidates)) return *image;
    // Reached only when nothing is cached. The favicons go along with the preview request; without
    // a preview address they are requested by themselves.
    if (imageURL) center.request(*imageURL, candidates);
    else center.requestChain(candidates);
    return {};
}

namespace {

void drawAspectFill(QPainter &p, const QImage &image, const QRectF &rect)
{
    if (image.width() <= 0 || image.height() <= 0) return;
    // The larger ratio covers the whole rectangle and lets the rest overflow: a 32 x 16 image in a
    // 16 x 16 spot keeps scale 1 and sticks out by 8 on each side. The caller must therefore set a
    // clip first.
    const qreal scale = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    QRectF target(QPointF(), size);
    target.moveCenter(rect.center());
    p.drawImage(target, image);
}

} // namespace

void DocMentionChip::paint(QPainter &p, const QRectF &frame, const Look &look, bool dark)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = DS::surfaceMuted().resolve(dark);
    const QColor titleInk = dark ? QColor::fromRgbF(0.961f, 0.961f, 0.969f) : QColor::fromRgbF(0.067f, 0.067f, 0.067f);
    const QColor tertiary = dark ? QColor::fromRgbF(0.557f, 0.557f, 0.576f) : QColor::fromRgbF(0.627f, 0.627f, 0.627f);

    QPainterPath pill;
    const qreal radius = frame.height() / 2;
    // The half-pixel inset keeps the 1 px dashed outline inside the frame instead of straddling
    // its edge.
    pill.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(pill, fill);
    if (look.unavailable) {
        QPen pen(dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.08f), 1);
        pen.setDashPattern({3, 3});
        p.setPen(pen);
        p.drawPath(pill);
    }

    // Media spot.
    const QRectF spot(frame.left() + 4, frame.center().y() - 8, 16, 16);
    QPainterPath circle;
    circle.addEllipse(spot);
    // A note hue takes precedence over the type colour for the disc. Without either, or for an
    // unavailable item with no hue, the disc has the pill's own fill and does not stand out.
    if (!look.noteHue) {
        if (!look.unavailable && look.typeColor) {
            // An opaque base goes under the 14% tint, so the pill's muted fill does not mix into
            // the colour.
            p.fillPath(circle, DS::surface().resolve(dark));
            QColor tint = *look.typeColor;
            tint.setAlphaF(0.14f);
            p.fillPath(circle, tint);
        } else {
            p.fillPath(circle, fill);
        }
    } else {
        // Brings any finite hue into the 0 to 1 range that fromHsvF needs. The second fmod handles
        // negatives: -30 becomes 330, about 0.917, and 400 becomes 40, about 0.111.
        const float h = float(std::fmod(std::fmod(*look.noteHue, 360.0) + 360.0, 360.0) / 360.0);
        QLinearGradient g(spot.topLeft(), spot.bottomLeft());
        g.setColorAt(0, dark ? QColor::fromHsvF(h, 0.28f, 0.32f) : QColor::fromHsvF(h, 0.30f, 0.96f));
        g.setColorAt(1, dark ? QColor::fromHsvF(h, 0.24f, 0.25f) : QColor::fromHsvF(h, 0.20f, 0.92f));
        p.fillPath(circle, g);
    }
    if (!look.image.isNull()) {
        p.save();
        // Its own save and restore keeps this round clip away from the title drawn later.
        p.setClipPath(circle);
        drawAspectFill(p, look.image, spot);
        p.restore();
    } else {
        const AppIcon icon = look.unavailable ? AppIcon::Trash : look.icon;
        const QColor tint = look.unavailable ? tertiary : look.typeColor.value_or(tertiary);
        p.save();
        p.setClipPath(circle);
        IconRenderer::paint(p, QRectF(spot.center().x() - 5.5, spot.center().y() - 5.5, 11, 11), icon, 11, tint);
        p.restore();
    }

    // Title, cut at the text rectangle's edge.
    const QFont font = titleFont();
    const QString title = pillTitle(look.title, fontMeasure(font));
    const qreal x = frame.left() + kLead;
    // Held at 0 or more, because a frame narrower than the lead and trail would give a negative
    // width.
    const QRectF textRect(x, frame.top(), std::max<qreal>(0, frame.right() - kTrail - x), frame.height());
    p.setFont(font);
    p.setPen(look.unavailable ? tertiary : titleInk);
    // Intersecting keeps a clip already set on the painter in force, so the title cannot spill
    // outside the region being painted.
    p.setClipRect(textRect, Qt::IntersectClip);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    p.restore();
}

DocMentionChipHandler::DocMentionChipHandler(QObject *parent) : QObject(parent) {}

void DocMentionChipHandler::install(QTextDocument *document)
{
    // The registration belongs to the current layout object and to one object type; characters of
    // other types do not reach this handler.
    document->documentLayout()->registerHandler(DocBlockTypography::MentionObjectType, this);
}

std::optional<DocMentionChip::Look> DocMentionChipHandler::lookFor(const QTextFormat &format) const
{
    // With no lookup set, chips count as unknown instead of calling an empty function, which would
    // throw.
    if (!m_lookFor) return std::nullopt;
    return m_lookFor(format.stringProperty(DocBlockTypography::MentionItemIdProperty));
}

QSizeF DocMentionChipHandler::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const auto look = lookFor(format);
    // An item without a look is measured with an empty title and still reserves 34 px, while
    // drawObject paints nothing there. The text needs a new layout once the look becomes
    // available, as the width changes with the title.
    const QString title = look ? look->title : QString();
    return {DocMentionChip::width(title, DocMentionChip::fontMeasure(DocMentionChip::titleFont())),
            DocMentionChip::kHeight};
}

void DocMentionChipHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                       const QTextFormat &format)
{
    const auto look = lookFor(format);
    if (!look) return;
    DocMentionChip::paint(*painter, rect, *look, m_dark);
}
