/*
 * Draws the pieces that library cards are built from: a rounded container with a shadow, a
 * cropping media band, a remote thumbnail, a source line with a site icon, and a tinted drawing.
 * The widgets are separate and can be nested through their content slots. The two that load images
 * number their requests, so a late answer for a replaced address is ignored. Themed colours are
 * resolved while painting, so a repaint is enough to follow a scheme change; the card's shadow has
 * to be synced explicitly.
 */
#include "Cards.h"

#include "AppIconView.h"
#include "KitButton.h"
#include "RemoteImageSource.h"
#include "RoundedClipEffect.h"
#include "Shadow.h"
#include "Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>
#include <memory>

// ---- WorkspaceCard ----

WorkspaceCard::WorkspaceCard(QWidget *content, qreal cornerRadius, bool showsShadow, qreal contentPadding,
                             QWidget *parent)
    : QWidget(parent), m_radius(cornerRadius), m_showsShadow(showsShadow)
{
    // The layout must exist before setContentPadding() and setContent(), which both use it
    // unchecked.
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    setContentPadding(contentPadding);
    setBackground(DS::surface());
    setGraphicsEffect(new RoundedClipEffect(cornerRadius, this));
    setContent(content);
}

void WorkspaceCard::setContent(QWidget *content)
{
    // The same widget must not go through the replacement below, which would delete it while it is
    // still in use.
    if (m_content == content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        // The card owns its content. Deletion waits for the event loop, so content may be replaced
        // from one of its own signal handlers.
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void WorkspaceCard::setCornerRadius(qreal radius)
{
    m_radius = radius;
    // There is no effect while clipping is off; the stored radius is then used when clipping is
    // turned on again.
    if (auto *clip = qobject_cast<RoundedClipEffect *>(graphicsEffect()))
        clip->setCornerRadius(radius);
    syncShadow();
    update();
}

void WorkspaceCard::setShowsShadow(bool shows)
{
    m_showsShadow = shows;
    syncShadow();
}

void WorkspaceCard::setContentPadding(qreal padding)
{
    const int p = qRound(padding);
    layout()->setContentsMargins(p, p, p, p);
}

void WorkspaceCard::setClipsContent(bool clips)
{
    // The presence of the effect is the only record of whether clipping is on.
    if (clips == (graphicsEffect() != nullptr))
        return;
    // The widget owns its effect: setting another, or null, deletes the previous one.
    setGraphicsEffect(clips ? new RoundedClipEffect(m_radius, this) : nullptr);
}

void WorkspaceCard::setBackground(const ThemedColor &color)
{
    // The colour is captured by value and resolved at each paint, so it follows the scheme without
    // being set again.
    setBackgroundBrush([color](const QRectF &, bool dark) { return QBrush(color.resolve(dark)); });
}

void WorkspaceCard::setBackgroundBrush(std::function<QBrush(const QRectF &, bool)> brush)
{
    m_brush = std::move(brush);
    update();
}

ShadowToken WorkspaceCard::shadow() const
{
    return DS::workspaceCardShadow(Theme::shared().isDark(), m_showsShadow);
}

void WorkspaceCard::syncShadow()
{
    if (!m_showsShadow) {
        // The underlay is kept and given an empty token, ready for the shadow to be switched on
        // again.
        if (m_underlay)
            m_underlay->setToken({});
        return;
    }
    // The underlay waits until the card has a parent. A card built without one gets its shadow
    // later, when a parent change or a show event calls this again.
    if (!m_underlay && parentWidget())
        m_underlay = new ShadowUnderlay(this);
    if (m_underlay) {
        m_underlay->setCornerRadius(m_radius);
        m_underlay->setToken(shadow());
    }
}

void WorkspaceCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, m_radius, m_radius);
    // Without a brush function the default QBrush fills nothing. The function receives the card's
    // rectangle, so a gradient can span it.
    p.fillPath(shape, m_brush ? m_brush(r, Theme::shared().isDark()) : QBrush());
}

void WorkspaceCard::changeEvent(QEvent *event)
{
    // The theme's palette change: the shadow is stronger in the dark scheme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        syncShadow();
    QWidget::changeEvent(event);
}

void WorkspaceCard::showEvent(QShowEvent *event)
{
    syncShadow();
    QWidget::showEvent(event);
}

// ---- LibraryMediaBand ----

LibraryMediaBand::LibraryMediaBand(qreal aspect, QWidget *content, QWidget *parent)
    : QWidget(parent), m_aspect(aspect)
{
    // Not Fixed vertically: a layout would hold the band to its hint's height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setContent(content);
}

qreal LibraryMediaBand::effectiveAspect(qreal aspect)
{
    // Zero, negative, infinite and NaN aspects are treated as square, so the divisions by the
    // result stay defined.
    return (aspect > 0 && std::isfinite(aspect)) ? aspect : 1.0;
}

qreal LibraryMediaBand::contentHeight(qreal width, qreal aspect)
{
    // A width of 320 at aspect 1.6 gives 200. The lower limit of 1 keeps the content from
    // collapsing while the band has no width yet.
    return qMax<qreal>(width / effectiveAspect(aspect), 1);
}

void LibraryMediaBand::setAspect(qreal aspect)
{
    m_aspect = aspect;
    updateGeometry();
}

void LibraryMediaBand::setContent(QWidget *content)
{
    // The band owns its content; setting the same widget again keeps it.
    if (m_content && m_content != content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        // A child added to a parent already on screen stays hidden until it is shown.
        content->show();
        content->setGeometry(0, 0, width(), qCeil(contentHeight(width(), m_aspect)));
    }
}

int LibraryMediaBand::heightForWidth(int width) const
{
    return qRound(width / effectiveAspect(m_aspect));
}

QSize LibraryMediaBand::sizeHint() const
{
    // The band takes the width it is given; the hint only has to be modest.
    constexpr int w = 160;
    return {w, heightForWidth(w)};
}

void LibraryMediaBand::resizeEvent(QResizeEvent *)
{
    if (m_content) {
        // Centred vertically; the band's own rectangle cuts what lies outside.
        const qreal h = contentHeight(width(), m_aspect);
        // Content 200 high in a band of 160 is placed at y = −20, so 20 pixels are cut above and
        // below. In a taller band the offset is positive and leaves room on both sides.
        m_content->setGeometry(0, qRound((height() - h) / 2), width(), qCeil(h));
    }
}

// ---- ThumbnailImage ----

ThumbnailImage::ThumbnailImage(AppIcon fallbackIcon, QWidget *parent) : QWidget(parent), m_fallback(fallbackIcon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ThumbnailImage::setUrl(const QUrl &url)
{
    m_url = url;
    // A hidden thumbnail loads nothing yet; its show event does so with the address stored here.
    if (isVisible())
        load();
}

void ThumbnailImage::setFallbackIcon(AppIcon icon)
{
    m_fallback = icon;
    update();
}

void ThumbnailImage::setSource(RemoteImageSource *source)
{
    // Starts no request: the new source is used from the next load() on.
    m_source = source;
}

RemoteImageSource *ThumbnailImage::source() const
{
    return m_source ? m_source : RemoteImageSource::thumbnails();
}

void ThumbnailImage::showEvent(QShowEvent *event)
{
    load();
    QWidget::showEvent(event);
}

void ThumbnailImage::load()
{
    RemoteImageSource *src = source();
    const QString key = src ? src->requestKey(m_url) : QString();
    // Showing the widget again with the same request key does nothing, unless the last attempt
    // failed; then it is tried again.
    if (key == m_key && m_state != State::Failure)
        return;
    m_key = key;
    // Raised even when no request follows, so answers still under way for an earlier address no
    // longer match.
    const quint64 generation = ++m_generation;
    // Without a source or a key there is nothing to wait for, so the fallback appears at once.
    if (key.isEmpty() || !src) {
        m_image = {};
        setState(State::Failure);
        return;
    }
    // The callback may run inside load() or long after it. The flag is shared because the callback
    // can outlive this call.
    auto answered = std::make_shared<bool>(false);
    // The longer side in device pixels: 160 by 90 at ratio 2 asks for 320.
    const int maxPixel = qCeil(qMax(width(), height()) * devicePixelRatioF());
    src->load(m_url, maxPixel, this, [this, generation, answered](const QImage &image) {
        *answered = true;
        // A later address replaced this request: its answer is no longer wanted.
        if (generation != m_generation)
            return;
        m_image = image;
        setState(image.isNull() ? State::Failure : State::Success);
    });
    // Only an unanswered request shows as loading. Without the test, an answer given inside load()
    // would be overwritten by an empty image.
    if (!*answered) {
        m_image = {};
        setState(State::Loading);
    }
}

void ThumbnailImage::setState(State state)
{
    // Repaints even when the state stays the same, since one successful image may have replaced
    // another.
    update();
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
    // Only a failure is reported through this signal; success is seen through stateChanged.
    if (state == State::Failure)
        emit availabilityChanged(false);
}

void ThumbnailImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool dark = Theme::shared().isDark();
    if (m_state == State::Success && !m_image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is stretched to the whole widget, so its proportions are right only when the
        // widget has the same shape.
        p.drawImage(QRectF(rect()), m_image);
        return;
    }
    p.fillRect(rect(), DS::surfaceMuted().resolve(dark));
    // While loading, the plain surface is shown without the icon.
    if (m_state == State::Success || m_state == State::Failure)
        IconRenderer::paint(p, QRectF(rect()), m_fallback, 22, DS::tertiary().resolve(dark));
}

// ---- BookmarkSourceLine ----

namespace {
QUrl &faviconBase()
{
    static QUrl base(QStringLiteral("https://www.google.com"));
    return base;
}
constexpr qreal kSiteIcon = 16;
constexpr qreal kGap = 8;

QFont badgeFont()
{
    return DS::font(11, GeneratedFontWeights::regular);
}
} // namespace

BookmarkSourceLine::BookmarkSourceLine(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The base is shared by all source lines and is read when an address is built; icons already
// requested stay as they are.
void BookmarkSourceLine::setFaviconService(const QUrl &base) { faviconBase() = base; }
QUrl BookmarkSourceLine::faviconService() { return faviconBase(); }

std::optional<QUrl> BookmarkSourceLine::iconAddress(const std::optional<QUrl> &url,
                                                    const std::optional<QUrl> &faviconUrl)
{
    // An explicit icon address wins over one built from the page's host.
    if (faviconUrl && !faviconUrl->isEmpty())
        return *faviconUrl;
    if (url && !url->host().isEmpty()) {
        QUrl service = faviconBase();
        service.setPath(QStringLiteral("/s2/favicons"));
        // A host of example.org gives "domain=example.org&sz=32", twice the 16 units the icon is
        // drawn at.
        service.setQuery(QStringLiteral("domain=") + url->host() + QStringLiteral("&sz=32"));
        return service;
    }
    return std::nullopt;
}

void BookmarkSourceLine::setSource(RemoteImageSource *source)
{
    m_imageSource = source;
    // Reloads at once, because the icon held so far came from the former source.
    loadIcon();
}

void BookmarkSourceLine::set(const std::optional<QUrl> &url, const std::optional<QUrl> &faviconUrl,
                             const QString &source, const std::optional<QString> &badge)
{
    m_source = source;
    m_badge = badge;
    const auto address = iconAddress(url, faviconUrl);
    // Changing only the text or the badge keeps the icon, so it does not vanish and load again.
    if (address != m_iconUrl) {
        m_iconUrl = address;
        loadIcon();
    }
    updateGeometry();
    update();
}

void BookmarkSourceLine::loadIcon()
{
    m_icon = {};
    // Raised before the early return, so a pending answer cannot bring back an icon after its
    // address was removed.
    const quint64 generation = ++m_generation;
    RemoteImageSource *src = m_imageSource ? m_imageSource : RemoteImageSource::siteIcons();
    if (!m_iconUrl || !src)
        return;
    src->load(*m_iconUrl, 32, this, [this, generation](const QImage &image) {
        // Another address replaced this one meanwhile.
        if (generation != m_generation)
            return;
        m_icon = image;
        update();
    });
}

QSize BookmarkSourceLine::sizeHint() const
{
    const QFontMetricsF fm(DS::metaMedium());
    qreal w = kSiteIcon + kGap + fm.horizontalAdvance(m_source);
    qreal h = qMax(kSiteIcon, fm.height());
    if (m_badge) {
        const QFontMetricsF bm(badgeFont());
        // The same 16 and 6 of padding as in paintEvent(). Text of 100 with badge text of 30 gives
        // 16 + 8 + 100 + 8 + 30 + 16 = 178.
        w += kGap + bm.horizontalAdvance(*m_badge) + 16;
        h = qMax(h, bm.height() + 6);
    }
    return {qCeil(w), qCeil(h)};
}

QSize BookmarkSourceLine::minimumSizeHint() const
{
    // The line may shrink to its icon, since the text is elided when painted.
    return {qCeil(kSiteIcon), sizeHint().height()};
}

void BookmarkSourceLine::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();

    const QRectF iconRect(0, (h - kSiteIcon) / 2, kSiteIcon, kSiteIcon);
    QPainterPath iconShape;
    iconShape.addRoundedRect(iconRect, 4, 4);
    // The rounded clip applies to the icon alone; without the matching restore() the badge and
    // text would be cut to it.
    p.save();
    p.setClipPath(iconShape);
    p.fillRect(iconRect, DS::surfaceMuted().resolve(dark));
    if (!m_icon.isNull()) {
        // Aspect fill: the shorter side fills the square.
        const QSizeF s = QSizeF(m_icon.size()).scaled(iconRect.size(), Qt::KeepAspectRatioByExpanding);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // An icon of 64 by 32 is scaled to 32 by 16 and centred, and the clip removes 8 on each
        // side.
        p.drawImage(QRectF(iconRect.center() - QPointF(s.width() / 2, s.height() / 2), s), m_icon);
    } else {
        IconRenderer::paint(p, iconRect, AppIcon::Globe, 12, DS::tertiary().resolve(dark));
    }
    p.restore();

    // The badge takes its space from the right first, and the source text gets what remains.
    qreal right = width();
    if (m_badge) {
        const QFontMetricsF bm(badgeFont());
        const qreal bw = bm.horizontalAdvance(*m_badge) + 16;
        const qreal bh = bm.height() + 6;
        const QRectF badgeRect(right - bw, (h - bh) / 2, bw, bh);
        QColor fill = DS::success().resolve(dark);
        fill.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(badgeRect, bh / 2, bh / 2);
        p.setFont(badgeFont());
        p.setPen(DS::success().resolve(dark));
        p.drawText(badgeRect, Qt::AlignCenter, *m_badge);
        right = badgeRect.left() - kGap;
    }

    const qreal textLeft = kSiteIcon + kGap;
    const QFontMetricsF fm(DS::metaMedium());
    p.setFont(DS::metaMedium());
    p.setPen(DS::secondary().resolve(dark));
    // In a narrow line the badge may reach past the start of the text; the width then stops at
    // zero instead of going negative.
    const QRectF textRect(textLeft, 0, qMax<qreal>(0, right - textLeft), h);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(m_source, Qt::ElideRight, textRect.width()));
    // Where the line is a link that takes the keyboard (a sticker's source).
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()), 4, 4);
        paintKitFocusRing(p, ring);
    }
}

// ---- NoDataArtwork ----

NoDataArtwork::NoDataArtwork(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QSize NoDataArtwork::sizeHint() const
{
    // The margin is the same in both schemes, although only the dark one draws the disc, so
    // switching the theme does not move the layout.
    const int side = qCeil(m_size * 1.32);
    return {side, side};
}

void NoDataArtwork::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Shifts disc and drawing together, by 3.6 left and 1.8 up at size 100.
    const QPointF centre = QRectF(rect()).center() + QPointF(-0.036 * m_size, -0.018 * m_size);
    // Drawn before the SVG is checked, so the dark scheme shows the disc even when the drawing
    // cannot be loaded.
    if (dark) {
        const qreal r = 1.32 * m_size / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(DS::surfaceMuted().resolve(dark));
        p.drawEllipse(centre, r, r);
    }
    QSvgRenderer svg(QStringLiteral(":/icons/NoData.svg"));
    if (!svg.isValid())
        return;
    const qreal dpr = devicePixelRatioF();
    // Rasterized in device pixels to stay sharp: size 100 at ratio 2 gives 200.
    const int px = qCeil(m_size * dpr);
    QImage art(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tint below relies on the alpha outside the
    // drawing being zero.
    art.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the image is drawn itself.
        QPainter ap(&art);
        ap.setRenderHint(QPainter::Antialiasing);
        // Keeps the drawing's proportions: 400 by 300 in 200 pixels becomes 200 by 150, placed 25
        // from the top.
        const QSizeF fitted = QSizeF(svg.defaultSize()).scaled(QSizeF(px, px), Qt::KeepAspectRatio);
        svg.render(&ap, QRectF(QPointF((px - fitted.width()) / 2, (px - fitted.height()) / 2), fitted));
        ap.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // On the dark disc the drawing takes the opaque surface colour; in the light scheme it is
        // ink at 18 percent.
        QColor tint = dark ? DS::surface().resolve(true) : DS::ink().resolve(false);
        if (!dark)
            tint.setAlphaF(0.18f);
        ap.fillRect(art.rect(), tint);
    }
    art.setDevicePixelRatio(dpr);
    p.drawImage(QRectF(centre.x() - m_size / 2, centre.y() - m_size / 2, m_size, m_size), art);
}
