/*
 * Shows one image block and moves it through its phases: setImage classifies the address, starts a
 * load and lets setPhase switch the buttons, the height and the repaint together. Height comes
 * first: heightFor derives it from the phase, the row width and any stored or dragged width, and
 * pictureRect works back from that height to the drawn rectangle. Painting, hover and the zoom
 * click share that rectangle, so they agree on where the picture is. The resize handle is a
 * separate widget that only reports pointer movement; the static width helpers turn such a
 * movement into a width, and setDragWidth applies it live.
 */
#include "DocImageBlockView.h"

#include "DocImageSource.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>

namespace {

constexpr int kPlaceholderHeight = 72;
constexpr int kLoadingHeight = 140;
constexpr int kFailedHeight = 80;
constexpr int kButtonSpacing = 10;

// The placeholder's buttons draw themselves in the kit's muted tones.
class ChooseButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(box, DS::surfaceMuted().current());
        const QColor ink = DS::tertiary().current();
        QFont f = font();
        f.setPixelSize(13);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        // Centres icon, gap and text as one group. With text 76 wide in a button 200 wide the
        // group is 100, so the icon starts at 50 and the text at 74.
        const qreal start = (width() - (16 + 8 + textWidth)) / 2.0;
        IconRenderer::paint(p, QRectF(start, (height() - 16) / 2.0, 16, 16), AppIcon::Image, 16, ink);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(start + 24, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

class LinkButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(12);
        f.setUnderline(true);
        p.setFont(f);
        p.setPen(DS::tertiary().current());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

DocImageBlockView::DocImageBlockView(QWidget *parent)
    : QWidget(parent)
    , m_choose(new ChooseButton(copy(L::addImage), this))
    , m_byUrl(new LinkButton(copy(L::docImageLink), this))
{
    // Without tracking, move events would arrive only while a button is held, and the pointing
    // hand would not appear on hover.
    setMouseTracking(true);
    for (QPushButton *b : {m_choose, m_byUrl}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        // A click on either button leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
    }
    // resizeEvent reads this width back to share the row between the two buttons, so it has to be
    // fixed here.
    m_byUrl->setFixedWidth(QFontMetrics(DS::font(12)).horizontalAdvance(m_byUrl->text()) + 8);
    connect(m_choose, &QPushButton::clicked, this, &DocImageBlockView::chooseFileRequested);
    connect(m_byUrl, &QPushButton::clicked, this, &DocImageBlockView::urlRequested);
}

void DocImageBlockView::setImage(const QString &url, std::optional<double> previewWidth)
{
    // Compared before the field is overwritten, otherwise a change could not be noticed.
    const bool widthChanged = previewWidth != m_previewWidth;
    m_previewWidth = previewWidth;
    // m_started lets the first call through even when its address is empty and so equals the
    // initial m_url. A later call with the same address keeps the picture, and a new stored width
    // costs only a relayout and a repaint.
    if (m_started && url == m_url) {
        if (widthChanged) {
            emit heightChanged();
            update();
        }
        return;
    }
    m_started = true;
    m_url = url;
    m_picture = QImage();
    // Each new address takes a new number, which makes the callbacks of earlier loads stale. It is
    // raised for an empty address too, so a late picture cannot replace the placeholder.
    const int token = ++m_loadToken;
    if (DocImageSource::classify(url) == DocImageSource::Kind::Empty) {
        setPhase(Phase::Placeholder);
        return;
    }
    // Has to come before the load: a refused address calls back inside load(), and setting Loading
    // afterwards would overwrite its Failed phase.
    setPhase(Phase::Loading);
    DocImageSource::load(url, this, [this, token](const QImage &image) {
        if (token != m_loadToken) return;  // the address changed meanwhile
        m_picture = image;
        setPhase(image.isNull() ? Phase::Failed : Phase::Loaded);
    });
}

// The single place where the phase changes. The phase is stored first because listeners to
// heightChanged may ask heightFor, which depends on it.
void DocImageBlockView::setPhase(Phase phase)
{
    m_phase = phase;
    m_choose->setVisible(phase == Phase::Placeholder);
    m_byUrl->setVisible(phase == Phase::Placeholder);
    setCursor(Qt::ArrowCursor);
    // Lays the buttons out again without a real resize. Passing null works only because
    // resizeEvent never reads its argument.
    resizeEvent(nullptr);
    emit heightChanged();
    update();
}

int DocImageBlockView::heightFor(int width) const
{
    switch (m_phase) {
    case Phase::Placeholder: return kPlaceholderHeight;
    case Phase::Loading: return kLoadingHeight;
    case Phase::Failed: return kFailedHeight;
    case Phase::Loaded: break;
    }
    if (m_picture.isNull() || m_picture.width() <= 0) return kFailedHeight;
    qreal w = width;
    // A stored or dragged width can only narrow the picture, never push it past the row. An 800 x
    // 600 picture in a row of 640 is 480 high; with a stored width of 400 it is 300 high.
    if (const auto limit = DocImageSource::displayWidth(m_previewWidth, m_dragWidth)) w = std::min(w, *limit);
    // Rounded up and held at 1 or more, so a row of width 0 still gives a usable height, which
    // pictureRect relies on.
    return std::max(1, int(std::ceil(w * m_picture.height() / m_picture.width())));
}

// Empty unless a picture is loaded, which also turns off hover and zoom in the other phases. For
// the 800 x 600 picture stored at 400 in a row of 640, the height 300 gives back width 400, and
// the left edge is at 120.
QRect DocImageBlockView::pictureRect() const
{
    if (m_phase != Phase::Loaded || m_picture.isNull()) return {};
    const int h = heightFor(width());
    const int w = std::min(width(), int(std::round(qreal(h) * m_picture.width() / m_picture.height())));
    // A picture narrower than the row stands in its middle.
    return QRect((width() - w) / 2, 0, w, h);
}

qreal DocImageBlockView::resizeStartWidth(std::optional<double> previewWidth, qreal naturalWidth)
{
    // No drag width is passed, so only a positive, finite stored width counts as the start.
    if (const auto stored = DocImageSource::displayWidth(previewWidth, std::nullopt)) return *stored;
    return naturalWidth;
}

// The minimum wins over the bound. From 300, a move of -200 gives 160 and a move of 500 under a
// bound of 640 gives 640; with a bound of 100 the result is still 160.
qreal DocImageBlockView::clampedDragWidth(qreal startWidth, qreal translation, qreal upperBound)
{
    const qreal wanted = std::max(minResizeWidth, startWidth + translation);
    return std::min(wanted, std::max(upperBound, minResizeWidth));
}

// The height follows the width, so each real change asks for a new layout. Passing nullopt ends
// the live width and the stored one applies again.
void DocImageBlockView::setDragWidth(std::optional<qreal> width)
{
    if (m_dragWidth == width) return;
    m_dragWidth = width;
    emit heightChanged();
    update();
}

void DocImageBlockView::resizeEvent(QResizeEvent *)
{
    const int linkWidth = m_byUrl->width();
    // The link keeps its width at the right and this button takes the rest less the gap: 400 wide
    // with a link of 90 leaves 300. The floor of 0 covers rows narrower than the link.
    m_choose->setGeometry(0, 0, std::max(0, width() - linkWidth - kButtonSpacing), kPlaceholderHeight);
    m_byUrl->setGeometry(width() - linkWidth, 0, linkWidth, kPlaceholderHeight);
}

void DocImageBlockView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (m_phase) {
    case Phase::Placeholder:
        // The two child buttons paint themselves, so nothing is drawn beneath them.
        return;
    case Phase::Loading: {
        QPainterPath box;
        box.addRoundedRect(QRectF(0, 0, width(), kLoadingHeight), 12, 12);
        p.fillPath(box, DS::surfaceMuted().current());
        return;
    }
    case Phase::Failed:
        IconRenderer::paint(p, QRectF(0, 0, width(), kFailedHeight), AppIcon::Image, 20, DS::tertiary().current());
        return;
    case Phase::Loaded: {
        const QRect r = pictureRect();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(r), 12, 12);
        p.setClipPath(clip);
        p.drawImage(r, m_picture);
        return;
    }
    }
}

void DocImageBlockView::mouseMoveEvent(QMouseEvent *event)
{
    const bool over = pictureRect().contains(event->position().toPoint());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void DocImageBlockView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && pictureRect().contains(event->position().toPoint())) {
        emit zoomRequested(m_url);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

DocImageResizeHandle::DocImageResizeHandle(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::SizeHorCursor);
    setFixedSize(barWidth + 2 * hitMargin, barHeight + 2 * hitMargin);
}

// The bar's right edge lies outset past the picture, then the hit margin is added around it. For a
// picture at 120, 0 sized 400 x 300 the bar starts at 523, 137 and the handle is 19 x 42 at 515,
// 129.
QRect DocImageResizeHandle::placeFor(const QRect &picture)
{
    const int barLeft = picture.x() + picture.width() + outset - barWidth;
    const int barTop = picture.y() + (picture.height() - barHeight) / 2;
    return QRect(barLeft - hitMargin, barTop - hitMargin, barWidth + 2 * hitMargin, barHeight + 2 * hitMargin);
}

void DocImageResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    const QRectF r(hitMargin, hitMargin, barWidth, barHeight);
    bar.addRoundedRect(r, barWidth / 2.0, barWidth / 2.0);
    p.fillPath(bar, DS::tertiary().current());
}

void DocImageResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Measured in the parent's coordinates: the handle itself moves with the edge.
    m_pressX = mapToParent(event->position()).x();
    m_dragging = false;
    event->accept();
}

void DocImageResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    // m_pressX is set only between a left press and its release, so it doubles as the mark of a
    // held handle.
    if (!m_pressX) return QWidget::mouseMoveEvent(event);
    const qreal translation = mapToParent(event->position()).x() - *m_pressX;
    // The 1 px threshold applies only until the drag has begun. After that even a return to 0 is
    // reported, so the width can go back to where it started.
    if (!m_dragging && std::abs(translation) < 1) return;
    m_dragging = true;
    emit resizeMoved(translation);
}

void DocImageResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressX || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const qreal translation = mapToParent(event->position()).x() - *m_pressX;
    // Kept aside because the state is cleared before the signal, so a listener already sees
    // isDragging() as false. A plain click emits neither signal.
    const bool dragged = m_dragging;
    m_pressX.reset();
    m_dragging = false;
    if (dragged) emit resizeFinished(translation);
}
