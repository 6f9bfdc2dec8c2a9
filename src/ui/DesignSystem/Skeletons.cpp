/*
 * Turns a width into placeholder bars and paints them with a moving highlight. A layout function
 * yields bar rectangles and a total height; SkeletonShape calls the same function for its size and
 * for its painting, so the two agree. The highlight's position follows from the wall clock alone,
 * so ShimmerClock only requests repaints and holds no animation state. Widgets join that clock on
 * show and leave it on hide, and its timer stops once none are left.
 */
#include "Skeletons.h"

#include "DS.h"
#include "Layouts.h"
#include "Motion.h"
#include "Theme.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

namespace SkeletonShimmer {

// The band starts wholly left of the bar and ends wholly right of it, so the restart of a sweep is
// not seen. For width 100 the band is 62 wide and x runs from -62 at phase 0 to 100 at phase 1.
Band band(qreal seconds, qreal width)
{
    // The second fmod folds negative times into the period as well: -0.4 s becomes 1.0 s.
    const qreal phase = Motion::easeInOut(std::fmod(std::fmod(seconds, 1.4) + 1.4, 1.4) / 1.4);
    const qreal w = qMax<qreal>(1, width);
    const qreal b = 0.62 * w;
    return {(w + b) * phase - b, b};
}

qreal now()
{
    // 1400000 ms is exactly 1000 sweeps of 1.4 s, so the wrap back to zero falls between two
    // sweeps and causes no jump. Keep it a multiple of the period used in band().
    return double(QDateTime::currentMSecsSinceEpoch() % 1400000) / 1000.0;
}

} // namespace SkeletonShimmer

namespace {

// One 30 fps tick for every visible skeleton.
class ShimmerClock : public QObject {
public:
    static ShimmerClock &shared()
    {
        // Never deleted, so a widget hidden late in shutdown can still call remove().
        static ShimmerClock *clock = new ShimmerClock;
        return *clock;
    }
    void add(QWidget *w)
    {
        // With reduce motion on, bars are painted without the band and need no ticks.
        if (Theme::shared().reduceMotion())
            return;
        m_widgets.append(w);
        if (!m_timer.isActive())
            m_timer.start();
    }
    void remove(QWidget *w)
    {
        // Drops all entries of the widget, so one that was added twice does not keep the timer
        // running.
        m_widgets.removeAll(w);
        if (m_widgets.isEmpty())
            m_timer.stop();
    }

private:
    ShimmerClock()
    {
        m_timer.setInterval(33);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A skeleton deleted while shown gets no hide event: its entry goes here.
            m_widgets.removeAll(nullptr);
            // update() only schedules a paint, so no paint handler runs inside this loop.
            for (const QPointer<QWidget> &w : std::as_const(m_widgets))
                w->update();
            if (m_widgets.isEmpty())
                m_timer.stop();
        });
    }
    QTimer m_timer;
    QList<QPointer<QWidget>> m_widgets;
};

// Narrow widths can make a computed bar width negative; it becomes 0 here, and paintBar then skips
// the empty rectangle.
SkeletonBarRect bar(qreal x, qreal y, qreal w, qreal h, qreal r = 8)
{
    return {QRectF(x, y, qMax<qreal>(0, w), h), r};
}

} // namespace

namespace SkeletonPainter {

void paintBar(QPainter &painter, const SkeletonBarRect &bar, qreal seconds, bool shimmer, bool dark)
{
    const QRectF r = bar.rect;
    if (r.isEmpty())
        return;
    // Keeps the clip and render hint set below from reaching the caller's next bar.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Caps the radius at half the shorter side, so an oversized one gives a capsule or circle: 999
    // on a 24 by 24 bar becomes 12.
    const qreal radius = qMin(bar.radius, qMin(r.width(), r.height()) / 2);
    shape.addRoundedRect(r, radius, radius);
    painter.fillPath(shape, DS::surfaceMuted().resolve(dark));
    if (shimmer) {
        const SkeletonShimmer::Band b = SkeletonShimmer::band(seconds, r.width());
        QColor glow = DS::surface().resolve(dark);
        glow.setAlphaF(0.7f);
        // The same colour at alpha 0, so only the opacity changes from the band's edges to its
        // middle.
        QColor clear = glow;
        clear.setAlpha(0);
        const QRectF bandRect(r.left() + b.x, r.top(), b.width, qMax<qreal>(1, r.height()));
        QLinearGradient g(bandRect.topLeft(), bandRect.topRight());
        g.setColorAt(0, clear);
        g.setColorAt(0.5, glow);
        g.setColorAt(1, clear);
        // The band begins and ends outside the bar; the clip holds it within the rounded shape.
        painter.setClipPath(shape);
        painter.fillRect(bandRect, g);
    }
    painter.restore();
}

} // namespace SkeletonPainter

namespace SkeletonLayouts {

// Stacks rows from the top and takes the height from the last one. A "doc" card has rows at 16 (18
// high), 46 (14) and 72 (12), which end at 84, so its height is 100.
SkeletonShapeLayout libraryCard(const QString &kind, qreal width)
{
    SkeletonShapeLayout l;
    l.backgroundRadius = 16;
    const qreal x = 16;
    const qreal inner = qMax<qreal>(0, width - 32);
    qreal y = 16;
    bool first = true;
    // Reserves a row of height h and returns its top, with a gap of 12 before all but the first.
    // Each call moves y on, so call it once per row and keep the result when two bars share that
    // row.
    const auto next = [&](qreal h) {
        const qreal top = first ? y : y + 12;
        first = false;
        y = top + h;
        return top;
    };
    if (kind == u"link") {
        // Width 280 leaves 248 inside the padding, so the picture is 186 high.
        const qreal h = qMax<qreal>(1, inner / (4.0 / 3.0));
        l.bars.append(bar(x, next(h), inner, h, 12));
    } else if (kind == u"image") {
        l.bars.append(bar(x, next(240), inner, 240, 12));
    }
    if (kind == u"link") {
        const qreal top = next(16);
        l.bars.append(bar(x, top, 16, 16));
        l.bars.append(bar(x + 16 + 6, top + 2, inner * 0.46, 12));
    }
    if (kind == u"doc" || kind == u"sticker") {
        const qreal top = next(18);
        l.bars.append(bar(x, top, 18, 18));
        l.bars.append(bar(x + 18 + 8, top + 4, 56, 10));
    }
    l.bars.append(bar(x, next(14), inner * 0.88, 14));
    if (kind == u"doc")
        l.bars.append(bar(x, next(12), inner * 0.46, 12));
    if (kind == u"sticker") {
        l.bars.append(bar(x, next(12), inner * 0.46, 12));
        l.bars.append(bar(x, next(12), inner * 0.32, 12));
    }
    l.height = y + 16;
    return l;
}

// The height does not depend on the width: 60, with the text block from 15 to 45 and the centre
// line at 30. At width 400 the text spans 88 to 324 and the two action squares 336 to 388.
SkeletonShapeLayout todoRow(qreal width)
{
    SkeletonShapeLayout l;
    l.backgroundRadius = 22;
    const qreal left = 12 + 40, right = width - 12;
    const qreal contentH = 30; // the two text rows: 14 + 4 + 12
    l.height = qMax<qreal>(60, contentH + 24);
    const qreal top = (l.height - contentH) / 2;
    const qreal mid = top + contentH / 2;
    // The huge radius is cut to 12 by paintBar, which makes a circle.
    l.bars.append(bar(left, mid - 12, 24, 24, 999));
    const qreal textX = left + 24 + 12;
    // 52 is two squares of 24 with 4 between them.
    const qreal actionsX = right - 52;
    const qreal textW = qMax<qreal>(0, actionsX - 12 - textX);
    l.bars.append(bar(textX, top, textW * 0.55, 14));
    l.bars.append(bar(textX + textW - 64, top + 2, 64, 10));
    l.bars.append(bar(textX, top + 18, textW * 0.38, 12));
    l.bars.append(bar(actionsX, mid - 12, 24, 24));
    l.bars.append(bar(actionsX + 28, mid - 12, 24, 24));
    return l;
}

SkeletonShapeLayout digestRow(bool stacked, qreal width)
{
    SkeletonShapeLayout l;
    l.backgroundRadius = 16;
    const qreal x = 16;
    const qreal inner = qMax<qreal>(0, width - 32);
    qreal y = 16;
    // The three lines take 60 in all (the last starts at 46 and is 14 high); the stacked branch
    // advances y by that amount.
    const auto textBars = [&](qreal tx, qreal ty, qreal tw) {
        l.bars.append(bar(tx, ty, tw * 0.88, 16));
        l.bars.append(bar(tx, ty + 24, tw, 14));
        l.bars.append(bar(tx, ty + 46, tw * 0.64, 14));
    };
    if (stacked) {
        l.bars.append(bar(x, y, inner, 84, 12));
        y += 84 + 12;
        textBars(x, y, inner);
        y += 60;
    } else {
        const qreal textW = qMax<qreal>(0, inner - 16 - 112);
        textBars(x, y, textW);
        l.bars.append(bar(x + textW + 16, y, 112, 84, 12));
        // The picture, 84 high, is taller than the 60 of text and sets the row's height. The item
        // comes to 144 here and to 216 when stacked.
        y += 84;
    }
    y += 12;
    l.bars.append(bar(x, y, 16, 16));
    l.bars.append(bar(x + 24, y + 2, inner * 0.46, 12));
    l.bars.append(bar(x + inner - 52, y, 24, 16));
    l.bars.append(bar(x + inner - 24, y, 24, 16));
    l.height = y + 16 + 16;
    return l;
}

QString masonryKind(int index)
{
    static const char16_t *kinds[] = {u"link", u"doc", u"link", u"image", u"sticker",
                                      u"link", u"doc", u"link", u"image", u"link"};
    // Wraps negative indexes too: -2 gives entry 8, "image". The tens must match the length of the
    // table.
    return QString::fromUtf16(kinds[((index % 10) + 10) % 10]);
}

} // namespace SkeletonLayouts

// ---- SkeletonBar ----

SkeletonBar::SkeletonBar(std::optional<qreal> width, qreal height, std::optional<qreal> aspect, qreal radius,
                         QWidget *parent)
    : QWidget(parent), m_width(width), m_height(height), m_aspect(aspect), m_radius(radius)
{
    // With an aspect the height must stay free to follow the width, so the vertical policy is
    // Preferred and no fixed height is set below.
    QSizePolicy policy(m_width ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                       m_aspect ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(m_aspect.has_value());
    setSizePolicy(policy);
    if (m_width)
        setFixedWidth(qRound(*m_width));
    if (!m_aspect)
        setFixedHeight(qRound(m_height));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int SkeletonBar::heightForWidth(int width) const
{
    // An aspect of zero or less cannot be divided by, so the plain height serves instead.
    // Otherwise width 300 at aspect 1.5 gives 200.
    if (!m_aspect || *m_aspect <= 0)
        return qRound(m_height);
    return qRound(qMax<qreal>(1, width / *m_aspect));
}

QSize SkeletonBar::sizeHint() const
{
    const int w = m_width ? qRound(*m_width) : 100;
    return {w, m_aspect ? heightForWidth(w) : qRound(m_height)};
}

void SkeletonBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    SkeletonPainter::paintBar(p, {QRectF(rect()), m_radius}, SkeletonShimmer::now(), !Theme::shared().reduceMotion(),
                              Theme::shared().isDark());
}

void SkeletonBar::showEvent(QShowEvent *) { ShimmerClock::shared().add(this); }
void SkeletonBar::hideEvent(QHideEvent *) { ShimmerClock::shared().remove(this); }

// ---- SkeletonShape ----

SkeletonShape::SkeletonShape(std::function<SkeletonShapeLayout(qreal)> layout, QWidget *parent)
    : QWidget(parent), m_layout(std::move(layout))
{
    // Preferred, not Fixed: a layout would hold the shape to its hint's height.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int SkeletonShape::heightForWidth(int width) const
{
    // Rounded up, so a fractional layout height is not cut off at the bottom.
    return qCeil(m_layout(width).height);
}

QSize SkeletonShape::sizeHint() const
{
    const int w = qMax(width(), 280);
    return {w, heightForWidth(w)};
}

void SkeletonShape::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    const bool shimmer = !Theme::shared().reduceMotion();
    const qreal t = SkeletonShimmer::now();
    // Recomputed on every paint, about 30 times a second while shimmering, so the layout function
    // must stay cheap. One time value serves all bars of the shape.
    const SkeletonShapeLayout l = m_layout(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), l.backgroundRadius, l.backgroundRadius);
    p.fillPath(background, DS::surface().resolve(dark));
    for (const SkeletonBarRect &b : l.bars)
        SkeletonPainter::paintBar(p, b, t, shimmer, dark);
}

void SkeletonShape::showEvent(QShowEvent *) { ShimmerClock::shared().add(this); }
void SkeletonShape::hideEvent(QHideEvent *) { ShimmerClock::shared().remove(this); }

// The layout holds its own copy of the kind, because the base is built before m_kind.
SkeletonLibraryCard::SkeletonLibraryCard(const QString &kind, QWidget *parent)
    : SkeletonShape([kind](qreal w) { return SkeletonLayouts::libraryCard(kind, w); }, parent), m_kind(kind)
{
}

SkeletonTodoRow::SkeletonTodoRow(QWidget *parent)
    : SkeletonShape([](qreal w) { return SkeletonLayouts::todoRow(w); }, parent)
{
}

// The function reads m_stacked at each call, so setStacked needs no new function. The base is
// constructed before m_stacked is set, so its constructor may store the function but must not call
// it.
SkeletonDigestRow::SkeletonDigestRow(bool stacked, QWidget *parent)
    : SkeletonShape([this](qreal w) { return SkeletonLayouts::digestRow(m_stacked, w); }, parent), m_stacked(stacked)
{
}

void SkeletonDigestRow::setStacked(bool stacked)
{
    if (stacked == m_stacked)
        return;
    m_stacked = stacked;
    // The height for the same width differs between the two forms, so the parent layout has to ask
    // again; update() repaints even if the size stays the same.
    updateGeometry();
    update();
}

// ---- Lists ----

LibraryMasonrySkeleton::LibraryMasonrySkeleton(int count, bool, QWidget *parent)
    : QWidget(parent), m_layout(new GreedyWaterfallLayout(12, 280, 1, 5, this))
{
    for (int i = 0; i < count; ++i)
        m_layout->addWidget(new SkeletonLibraryCard(SkeletonLayouts::masonryKind(i), this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Mouse events pass through this widget and its children to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<SkeletonLibraryCard *> LibraryMasonrySkeleton::cards() const
{
    QList<SkeletonLibraryCard *> list;
    for (int i = 0; i < m_layout->count(); ++i) {
        // The cast gives null for an item without a widget or with another kind of widget, and
        // such items are left out.
        if (auto *card = qobject_cast<SkeletonLibraryCard *>(m_layout->itemAt(i)->widget()))
            list.append(card);
    }
    return list;
}

TodoListSkeleton::TodoListSkeleton(int count, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (int i = 0; i < count; ++i)
        layout->addWidget(new SkeletonTodoRow(this));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

DigestListSkeleton::DigestListSkeleton(int count, bool stacked, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (int i = 0; i < count; ++i)
        layout->addWidget(new SkeletonDigestRow(stacked, this));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DigestListSkeleton::setStacked(bool stacked)
{
    // The rows are direct children of this widget. Switching them in place keeps them registered
    // with the clock.
    for (SkeletonDigestRow *row : findChildren<SkeletonDigestRow *>(Qt::FindDirectChildrenOnly))
        row->setStacked(stacked);
}
