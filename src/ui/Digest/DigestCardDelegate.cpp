// Card geometry and painting: the card's face, picture, texts, site icon and two
// buttons, with pictures and icons fetched as the cards come into view.
#include "DigestCardDelegate.h"

#include "DesignSystem/KitButton.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Shadow.h"
#include "DigestLogic.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>

namespace {
// Every vertical and horizontal measure below comes from these constants, and both sizeHint and
// paint go through digestCardGeometry, so changing a value here moves the drawn pieces and the row
// height together.
constexpr int kPad = 16;
constexpr int kSideInset = 12;  // room for the card's shadow inside its item
constexpr int kTopInset = 6;
constexpr int kGapBelow = 22;   // the shadow and the gap to the next card
constexpr int kThumbWidth = 112;
constexpr int kThumbHeight = 84;
constexpr int kButton = 28;
constexpr int kFavicon = 18;

// Measuring and painting take their fonts from these three helpers; a font changed at only one of
// the two places would make the heights disagree with the drawn text.
QFont titleFont() { return DS::font(20, GeneratedFontWeights::semibold); }
QFont summaryFont() { return DS::font(14); }
QFont sourceFont() { return DS::font(11); }

// The geometry and request() share this test, so a card reserves picture space only for an address
// that may also be loaded.
bool usableImage(const QString &url) { return !url.isEmpty() && DigestLogic::webLink(url).has_value(); }

// The full wrapped height, but at most three lines: with a line spacing of 24, a five-line title
// of 120 is cut to 72. paint() clips the surplus lines away.
int titleHeight(const QString &text, int width)
{
    const QFontMetrics fm(titleFont());
    const int full = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
    return std::min(full, fm.lineSpacing() * 3);
}

// The height of the wrapped text plus the 2 pixels that paint() adds between lines.
int summaryHeight(const QString &text, int width)
{
    if (text.isEmpty())
        return 0;
    const QFontMetrics fm(summaryFont());
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text);
    // The line count is recovered from the height, rounded to the nearest line: a height of 51 at
    // a spacing of 17 gives (51 + 8) / 17 = 3 lines, so 2 * 2 pixels are added and the result is
    // 55.
    const int lines = std::max(1, (r.height() + fm.lineSpacing() / 2) / fm.lineSpacing());
    return r.height() + 2 * (lines - 1);
}

} // namespace

// Works from top to bottom: picture, title, summary, then the footer row with the source line and
// buttons. The order matters, since each piece starts where the one before ended. QRect's right()
// and bottom() are the last pixel inside, hence the +1 and -1 terms.
DigestCardGeometry digestCardGeometry(const DigestCardRow &row, int width, bool stacked)
{
    DigestCardGeometry g;
    // The height stays 0 until the footer is placed; setBottom() near the end fills it in.
    g.card = QRect(kSideInset, kTopInset, std::max(120, width - 2 * kSideInset), 0);
    const QRect inner(g.card.left() + kPad, g.card.top() + kPad, g.card.width() - 2 * kPad, 0);
    const bool image = usableImage(row.imageUrl);
    int y = inner.top();
    int textWidth = inner.width();
    if (image && stacked) {
        // A 16:9 picture across the inner width, held between 80 and 280. At an item width of 400
        // the inner width is 400 - 24 - 32 = 344, giving a height of 193; an inner width of 600
        // would give 337 and is held to 280.
        const int h = std::clamp(inner.width() * 9 / 16, 80, 280);
        g.image = QRect(inner.left(), y, inner.width(), h);
        y += h + 12;
    } else if (image) {
        // Beside the text, the picture is aligned to the right edge and y is not advanced, so
        // title and picture share their top. With an inner width of 344 the text gets 344 - 112 -
        // 32 = 200, leaving a gap of 32.
        g.image = QRect(inner.right() - kThumbWidth + 1, y, kThumbWidth, kThumbHeight);
        textWidth = std::max(40, inner.width() - kThumbWidth - 32);
    }
    g.title = QRect(inner.left(), y, textWidth, titleHeight(row.title, textWidth));
    int textBottom = g.title.bottom() + 1;
    if (!row.summary.isEmpty()) {
        g.summary = QRect(inner.left(), textBottom + 8, textWidth, summaryHeight(row.summary, textWidth));
        textBottom = g.summary.bottom() + 1;
    }
    // With the picture at the side, the footer goes below whichever reaches lower. A text 50 high
    // beside the 84 high picture puts it 84 + 12 below the inner top. Stacked, the text already
    // lies under the picture.
    const int contentBottom = (image && !stacked) ? std::max(textBottom, g.image.bottom() + 1) : textBottom;
    const int footer = contentBottom + 12;
    g.favorite = QRect(inner.right() - kButton + 1, footer, kButton, kButton);
    g.later = g.favorite.translated(-(kButton + 4), 0);
    // A link that does not parse shows no source line at all.
    if (!row.link.isEmpty() && QUrl(row.link, QUrl::StrictMode).isValid()) {
        const QFontMetrics fm(sourceFont());
        // What is left between the icon and the later button, with 8 pixels kept free on either
        // side. At an item width of 400 the later button starts at 312, so the room is 312 - 8 -
        // 54 = 250; on a very narrow card it stops at 0.
        const int room = std::max(0, g.later.left() - 8 - (inner.left() + kFavicon + 8));
        g.favicon = QRect(inner.left(), footer + (kButton - kFavicon) / 2, kFavicon, kFavicon);
        // The rectangle is only as wide as the text needs, so the empty space up to the buttons is
        // not part of the source line's hit area.
        g.sourceText = QRect(g.favicon.right() + 1 + 8, footer, std::min(room, fm.horizontalAdvance(row.source) + 1), kButton);
        g.source = g.favicon.united(g.sourceText);
    }
    g.card.setBottom(footer + kButton + kPad - 1);
    g.height = g.card.bottom() + 1 + kGapBelow;
    return g;
}

// The view is also the QObject parent and deletes the delegate with it, which is why m_view can be
// a plain pointer.
DigestCardDelegate::DigestCardDelegate(QListView *view, bool stacked)
    : QStyledItemDelegate(view), m_view(view), m_stacked(stacked)
{
}

void DigestCardDelegate::setHover(int row, Part part, bool pressed)
{
    if (row == m_hoverRow && part == m_hoverPart && pressed == m_pressed)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    m_hoverPart = part;
    m_pressed = pressed;
    auto *model = m_view->model();
    // The row left behind must lose its look and the new one gain it, so both are repainted. A row
    // of -1 means none, and a remembered row may since have gone from the model; the range check
    // skips both.
    for (int r : {old, row})
        if (model && r >= 0 && r < model->rowCount())
            m_view->viewport()->update(m_view->visualRect(model->index(r, 0)));
}

// Follows the same steps as setHover(), but the ring appears only while the view has focus, which
// paint() checks.
void DigestCardDelegate::setKeyPart(int row, Part part)
{
    if (row == m_keyRow && part == m_keyPart)
        return;
    const int old = m_keyRow;
    m_keyRow = row;
    m_keyPart = part;
    auto *model = m_view->model();
    for (int r : {old, row})
        if (model && r >= 0 && r < model->rowCount())
            m_view->viewport()->update(m_view->visualRect(model->index(r, 0)));
}

// Called from paint() whenever a picture is absent, so it must be cheap to repeat: an address that
// is in flight or already answered returns at once. The caches are mutable because painting is
// const.
void DigestCardDelegate::request(const QString &url) const
{
    RemoteImageSource *source = RemoteImageSource::thumbnails();
    if (!source || m_pending.contains(url) || m_images.contains(url) || !usableImage(url))
        return;
    m_pending.insert(url);
    QPointer<QListView> view(m_view);
    QPointer<const DigestCardDelegate> self(this);
    // The answer may come after the view or the delegate is gone, hence the guarded pointers. The
    // whole viewport is repainted, not one row, since several cards may share the address and rows
    // may have moved.
    source->load(QUrl(url), 600, m_view, [self, view, url](const QImage &image) {
        if (!self || !view)
            return;
        self->m_pending.remove(url);
        self->m_images.insert(url, image); // a failure stays clear and is not asked again
        view->viewport()->update();
    });
}

// Asks for one candidate at a time and is driven by repaints: a failure advances the index and
// triggers a paint, which calls this again. If the first two of three candidates fail, the index
// goes 0, 1, 2; if the third fails too it reaches 3 and no more are asked.
void DigestCardDelegate::requestFavicon(const QString &domain) const
{
    RemoteImageSource *source = RemoteImageSource::siteIcons();
    Favicon &state = m_favicons[domain];
    const QList<QUrl> candidates = DigestLogic::faviconCandidates(domain);
    if (!source || state.pending || !state.image.isNull() || state.index >= candidates.size())
        return;
    state.pending = true;
    QPointer<QListView> view(m_view);
    QPointer<const DigestCardDelegate> self(this);
    source->load(candidates[state.index], kFavicon * 3, m_view, [self, view, domain](const QImage &image) {
        if (!self || !view)
            return;
        // Looked up again by domain, because a reference kept from the request could be left
        // dangling when the hash grows.
        Favicon &s = self->m_favicons[domain];
        // Without this reset the pending check would block the next candidate.
        s.pending = false;
        if (image.isNull())
            ++s.index; // the next candidate is asked on the next paint
        else
            s.image = image;
        view->viewport()->update();
    });
}

void DigestCardDelegate::paintFavicon(QPainter *p, const QRect &rect, const QString &domain) const
{
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 4, 4);
    // The muted backdrop is drawn first, so it serves as the placeholder while an icon is still
    // loading.
    p->fillPath(clip, DS::surfaceMuted().current());
    const Favicon state = m_favicons.value(domain);
    if (!state.image.isNull()) {
        p->save();
        p->setClipPath(clip);
        p->drawImage(QRectF(rect), state.image);
        p->restore();
        return;
    }
    // All candidates failed, or the domain has none: the globe is final and nothing further is
    // requested.
    if (state.index >= DigestLogic::faviconCandidates(domain).size()) {
        IconRenderer::paint(*p, QRectF(rect), AppIcon::Globe, 14, DS::secondary().current());
        return;
    }
    requestFavicon(domain);
}

// The height must come from the same geometry and the same m_stacked value as in paint(), or the
// pieces would not fit their row.
QSize DigestCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Before the view has laid out its items the option may carry no width; the viewport's width
    // stands in for it.
    const int width = std::max(200, option.rect.width() > 0 ? option.rect.width() : m_view->viewport()->width());
    const auto *model = qobject_cast<const DigestCardModel *>(index.model());
    if (!model || index.row() >= model->rows().size())
        return {width, 0};
    return {width, digestCardGeometry(model->rows().at(index.row()), width, m_stacked).height};
}

void DigestCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const DigestCardModel *>(index.model());
    if (!model || index.row() >= model->rows().size())
        return;
    const DigestCardRow &row = model->rows().at(index.row());
    DigestCardGeometry g = digestCardGeometry(row, option.rect.width(), m_stacked);
    const QPoint at = option.rect.topLeft();
    const auto place = [&at](QRect &r) { r.translate(at); };
    // The geometry is relative to the item, while the painter works in viewport coordinates.
    // Moving an empty rectangle leaves it empty, so the isEmpty() tests below still hold.
    for (QRect *r : {&g.card, &g.image, &g.title, &g.summary, &g.source, &g.favicon, &g.sourceText, &g.later, &g.favorite})
        place(*r);
    // Any part under the pointer, Part::card included, lifts the whole card's shadow; the looks of
    // the single pieces also need their own part to match.
    const bool hovered = index.row() == m_hoverRow && m_hoverPart != Part::none;
    const auto partHovered = [&](Part part) { return hovered && m_hoverPart == part; };

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    ShadowPainter::paint(*p, QRectF(g.card), 16, hovered ? DS::shadowEmphasized() : DS::shadowCard());
    QPainterPath face;
    face.addRoundedRect(QRectF(g.card), 16, 16);
    p->fillPath(face, DS::surface().current());

    if (!g.image.isEmpty()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(g.image), 12, 12);
        const QImage image = m_images.value(row.imageUrl);
        if (!image.isNull()) {
            p->save();
            p->setClipPath(clip);
            // Scaled until it covers the rectangle, then cropped evenly around the centre. A 400 x
            // 200 picture for a 112 x 84 place becomes 168 x 84, and the source rectangle starts
            // at (168 - 112) / 2 = 28.
            const QImage scaled = image.scaled(g.image.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p->drawImage(g.image, scaled,
                         QRect((scaled.width() - g.image.width()) / 2, (scaled.height() - g.image.height()) / 2,
                               g.image.width(), g.image.height()));
            p->restore();
        } else {
            // Asking here, and not when the model fills, means that only cards actually painted
            // load their picture.
            request(row.imageUrl);
        }
    }

    QFont title = titleFont();
    title.setUnderline(partHovered(Part::title));
    p->setFont(title);
    p->setPen(DS::ink().current());
    // The clip must be undone before the summary is drawn, or it would be cut to the title's
    // rectangle. The text is laid out in a very tall box and the clip alone limits it to three
    // lines.
    p->save();
    p->setClipRect(g.title);
    p->drawText(QRect(g.title.left(), g.title.top(), g.title.width(), 100000), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft,
                row.title);
    p->restore();
    if (!g.summary.isEmpty()) {
        QTextLayout layout(row.summary, summaryFont());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(g.summary.width());
            line.setPosition(QPointF(0, y));
            // The extra 2 pixels are the ones summaryHeight() counts; change them in both places.
            y += line.height() + 2;
        }
        layout.endLayout();
        p->setPen(DS::secondary().current());
        layout.draw(p, g.summary.topLeft());
    }

    if (!g.source.isEmpty()) {
        paintFavicon(p, g.favicon, row.domain);
        p->setFont(sourceFont());
        p->setPen((partHovered(Part::source) ? DS::secondary() : DS::tertiary()).current());
        p->drawText(g.sourceText, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(sourceFont()).elidedText(row.source, Qt::ElideRight, g.sourceText.width()));
    }

    // A disabled button ignores the pointer. A done one keeps its done colour and gets no hover
    // backdrop, yet still fades while pressed. The opacity is put back to 1 so that the next
    // button and the focus ring are drawn in full.
    const auto button = [&](const QRect &rect, AppIcon icon, bool done, const ThemedColor &doneColor, bool disabled, Part part) {
        const bool over = partHovered(part) && !disabled;
        if (over && !done) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(rect), 4, 4);
            p->fillPath(bg, DS::hover().current());
        }
        const QColor color = done ? doneColor.current() : (over ? DS::ink() : DS::secondary()).current();
        p->setOpacity(over && m_pressed ? 0.6 : 1.0);
        IconRenderer::paint(*p, QRectF(rect), icon, 16, color, QFont::Normal, done);
        p->setOpacity(1.0);
    };
    const auto later = model->later(row.id);
    // Any state but laterNone disables the button, while only laterSaved draws it as done; a state
    // between the two shows the plain icon without hover looks. The favorite button is never
    // disabled.
    button(g.later, AppIcon::BookmarkSimple, later == DigestCardModel::laterSaved, DS::ink(),
           later != DigestCardModel::laterNone, Part::later);
    button(g.favorite, AppIcon::Star, index.data(DigestCardModel::FavoriteRole).toBool(), DS::favorite(), false,
           Part::favorite);
    if (m_view->hasFocus() && index.row() == m_keyRow) {
        // The title's ring is widened so it does not touch the letters. Parts other than these
        // three give an empty rectangle and so no ring.
        const QRect ringed = m_keyPart == Part::title ? g.title.adjusted(-4, -2, 4, 2)
                             : m_keyPart == Part::later ? g.later
                             : m_keyPart == Part::favorite ? g.favorite
                                                           : QRect();
        if (!ringed.isEmpty()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(ringed), 4, 4);
            paintKitFocusRing(*p, ring);
        }
    }
    p->restore();
}
