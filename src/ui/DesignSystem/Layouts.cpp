/*
 * Arranges widgets in a masonry grid, holds a child at a frozen width while its container resizes,
 * builds the card for a folded panel and draws folder tree guides; the four parts share no state.
 * In the masonry layout, height queries and the geometry pass go through one cached measurement,
 * which invalidate() drops when items change. The frozen layout places its child from a width and
 * a pin, and the container sets the pin first because setting the width lays out at once. The card
 * creates its shadow once it has a parent, and the tree guides are computed as segments before
 * they are stroked.
 */
#include "Layouts.h"

#include "AppIconView.h"
#include "DS.h"
#include "KitButton.h"
#include "Shadow.h"
#include "Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidgetItem>
#include <cmath>

// ---- GreedyWaterfallLayout ----

GreedyWaterfallLayout::GreedyWaterfallLayout(qreal spacing, qreal minimumColumnWidth, int minimumColumns,
                                             int maximumColumns, QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_minimumColumnWidth(minimumColumnWidth),
      m_minimumColumns(minimumColumns), m_maximumColumns(maximumColumns)
{
    setContentsMargins(0, 0, 0, 0);
}

GreedyWaterfallLayout::~GreedyWaterfallLayout()
{
    qDeleteAll(m_items);
}

int GreedyWaterfallLayout::columnCount(qreal width) const
{
    // n columns need n * minimum + (n - 1) * spacing, so adding one spacing to the width lets a
    // plain division count them. With minimum 200, spacing 10 and width 640, 650 / 210 gives 3
    // columns, and columnWidth() then makes each (640 - 20) / 3, about 206.7.
    const qreal step = m_minimumColumnWidth + m_spacing;
    if (!std::isfinite(width) || m_minimumColumnWidth <= 0 || !std::isfinite(step) || step <= 0)
        return 1;
    const qreal raw = (width + m_spacing) / step;
    if (!std::isfinite(raw) || raw <= 0)
        return qMax(1, m_minimumColumns);
    // The lower bound wins when the bounds cross; zero columns could hold nothing.
    return qMax(1, qMax(m_minimumColumns, qMin(m_maximumColumns, int(std::floor(raw)))));
}

qreal GreedyWaterfallLayout::columnWidth(int columns, qreal width) const
{
    return qMax<qreal>(0, (width - qMax(0, columns - 1) * m_spacing) / qMax(1, columns));
}

GreedyWaterfallLayout::Measure GreedyWaterfallLayout::measure(
    qreal width, const std::function<qreal(int, qreal)> &heightOf, int count) const
{
    return measureAt(width, [&heightOf](int index, qreal columnWidth, qreal) { return heightOf(index, columnWidth); },
                     count);
}

GreedyWaterfallLayout::Measure GreedyWaterfallLayout::measureAt(
    qreal width, const std::function<qreal(int, qreal, qreal)> &heightAt, int count) const
{
    Measure m;
    if (count == 0 || width <= 0)
        return m;
    ++m_measureCount;
    const int n = columnCount(width);
    const qreal colW = columnWidth(n, width);
    // A plain array and room for every placement up front: a library lays out tens of thousands.
    std::vector<qreal> heights(size_t(n), 0);
    m.placements.reserve(count);
    for (int i = 0; i < count; ++i) {
        int target = 0;
        for (int c = 1; c < n; ++c) {
            if (heights[size_t(c)] < heights[size_t(target)])
                target = c;
        }
        const qreal h = qMax<qreal>(0, heightAt(i, colW, heights[size_t(target)]));
        m.placements.append({target, heights[size_t(target)], h});
        // The running height includes the gap below the item, so it is also the top of the next
        // one. With two columns, spacing 10 and heights 100, 50 and 30, the first two items start
        // at 0, the columns reach 110 and 60, and the third goes to column 1 at y 60.
        heights[size_t(target)] += h + m_spacing;
    }
    // Each used column ends with one gap too many, which is taken off here; qMax keeps the result
    // from going negative when the spacing exceeds the content.
    m.height = qMax<qreal>(0, *std::max_element(heights.cbegin(), heights.cend()) - m_spacing);
    return m;
}

// Skips items that report themselves empty, such as hidden widgets, so they leave no hole.
// Placements are indexed by this filtered list, not by m_items, so measuring and placing must both
// use it.
QList<QLayoutItem *> GreedyWaterfallLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

const GreedyWaterfallLayout::Cache &GreedyWaterfallLayout::cached(qreal width) const
{
    const QList<QLayoutItem *> items = visibleItems();
    // Within a point of the last width the earlier placements still hold; the
    // grid may then be up to a point narrower or wider than its bounds.
    const bool valid = m_cache.width > 0 && m_cache.placements.size() == items.size()
        && m_cache.columnCount == columnCount(width) && std::abs(m_cache.width - width) < 1;
    if (valid)
        return m_cache;
    const Measure m = measure(
        width,
        [&items](int i, qreal colW) {
            QLayoutItem *item = items[i];
            return qreal(item->hasHeightForWidth() ? item->heightForWidth(qRound(colW)) : item->sizeHint().height());
        },
        int(items.size()));
    // A width of zero or less yields no placements and is stored as it is; the check above
    // requires a positive width, so such an entry is never reused.
    m_cache = {width, columnCount(width), m.placements, m.height};
    return m_cache;
}

void GreedyWaterfallLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *GreedyWaterfallLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *GreedyWaterfallLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Ownership passes to the caller with the returned item; the destructor deletes just those
    // still in the list.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int GreedyWaterfallLayout::count() const
{
    return int(m_items.size());
}

void GreedyWaterfallLayout::invalidate()
{
    // The cache check compares width and counts but not the items' own size hints, so a child that
    // changes height is measured again only because the cache is cleared here.
    m_cache = Cache{};
    QLayout::invalidate();
}

QSize GreedyWaterfallLayout::sizeHint() const
{
    // No width proposed: the widest ideal width of the items.
    int width = 0;
    for (QLayoutItem *item : visibleItems())
        width = qMax(width, item->sizeHint().width());
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

QSize GreedyWaterfallLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

int GreedyWaterfallLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const qreal inner = width - m.left() - m.right();
    // Rounded up so that a fractional content height is not cut off by the last pixel.
    return qCeil(cached(inner).height) + m.top() + m.bottom();
}

void GreedyWaterfallLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect bounds = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem *> items = visibleItems();
    if (items.isEmpty())
        return;
    const Cache &c = cached(bounds.width());
    // The cached width may differ from the bounds by less than a point. Columns are placed with
    // the cached one, because the item heights were asked at the column width that follows from
    // it.
    const qreal width = c.width > 0 ? c.width : bounds.width();
    const int n = columnCount(width);
    const qreal colW = columnWidth(n, width);
    const qreal step = colW + m_spacing;
    for (int i = 0; i < items.size() && i < c.placements.size(); ++i) {
        const Placement &p = c.placements[i];
        items[i]->setGeometry(QRectF(bounds.x() + p.column * step, bounds.y() + p.y, colW, p.height).toRect());
    }
}

// ---- FrozenWidthLayout ----

FrozenWidthLayout::FrozenWidthLayout(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

FrozenWidthLayout::~FrozenWidthLayout()
{
    qDeleteAll(m_items);
}

void FrozenWidthLayout::setFrozenWidth(std::optional<qreal> width)
{
    m_width = width;
    invalidate();
    // Places the child immediately instead of waiting for the next layout pass, using the pin that
    // is already set.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
}

void FrozenWidthLayout::setPin(FrozenPin pin)
{
    m_pin = pin;
    invalidate();
}

// Without a width the child takes the full bounds. With bounds from 0 to 100 and a width of 250, a
// leading pin gives x 0 and a trailing pin gives 100 - 250 = -150, so the right edges meet and the
// overflow lies on the left.
QRectF FrozenWidthLayout::childRect(const QRectF &bounds, std::optional<qreal> width, FrozenPin pin)
{
    const qreal w = width.value_or(bounds.width());
    const qreal x = pin == FrozenPin::Trailing ? bounds.right() - w : bounds.left();
    return {x, bounds.top(), w, bounds.height()};
}

void FrozenWidthLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FrozenWidthLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *FrozenWidthLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FrozenWidthLayout::count() const
{
    return int(m_items.size());
}

QSize FrozenWidthLayout::sizeHint() const
{
    if (m_items.isEmpty())
        return {0, 0};
    QSize s = m_items.first()->sizeHint();
    if (m_width)
        s.setWidth(qRound(*m_width));
    return s;
}

QSize FrozenWidthLayout::minimumSize() const
{
    // The container accepts whatever it is offered; only the child is held.
    return {0, 0};
}

void FrozenWidthLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (m_items.isEmpty())
        return;
    // Further items are ignored: there is one child. A widget is placed directly:
    // the item would keep it inside the container's rectangle.
    const QRect r = childRect(QRectF(rect), m_width, m_pin).toRect();
    if (QWidget *w = m_items.first()->widget())
        w->setGeometry(r);
    else
        m_items.first()->setGeometry(r);
}

FrozenWidthContainer::FrozenWidthContainer(QWidget *child, QWidget *parent)
    : QWidget(parent), m_layout(new FrozenWidthLayout(this))
{
    if (child)
        m_layout->addWidget(child);
}

void FrozenWidthContainer::freeze(std::optional<qreal> width, FrozenPin pin)
{
    // The pin has to come first: setPin() just invalidates, while setFrozenWidth() lays out at
    // once and would otherwise place the child by the old pin.
    m_layout->setPin(pin);
    m_layout->setFrozenWidth(width);
}

// ---- FoldedRailCard ----

namespace {
class RestoreButton : public KitButton {
public:
    explicit RestoreButton(QWidget *parent) : KitButton(parent) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The sidebar icon, mirrored: the panel unfolds from the other side.
        p.translate(width(), 0);
        // Together with the shift above this maps x to width - x, so the mirrored icon stays
        // inside the button; scaling alone would draw it left of the widget.
        p.scale(-1, 1);
        IconRenderer::paint(p, QRectF(rect()), AppIcon::SidebarSimple, 18, DS::secondary().current());
        p.resetTransform();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        paintFocusRing(p, shape);
    }
};
} // namespace

FoldedRailCard::FoldedRailCard(bool expanded, QWidget *parent) : QWidget(parent), m_expanded(expanded)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 0, 8, 0);
    m_layout->setSpacing(4);
    m_restore = new RestoreButton(this);
    m_layout->addWidget(m_restore, 0, Qt::AlignLeft);
    m_layout->addStretch(1);
    connect(m_restore, &QAbstractButton::clicked, this, &FoldedRailCard::restoreRequested);
    setAttribute(Qt::WA_Hover);
    setFixedWidth(widthFor(expanded));
}

void FoldedRailCard::setExpanded(bool expanded)
{
    m_expanded = expanded;
    setFixedWidth(widthFor(expanded));
}

void FoldedRailCard::setRailTabs(QWidget *tabs)
{
    if (m_tabs == tabs)
        return;
    if (m_tabs) {
        m_layout->removeWidget(m_tabs);
        // Replaced tabs are destroyed here, though not before control returns to the event loop,
        // so a caller must not keep using them.
        m_tabs->deleteLater();
    } else {
        delete m_layout->takeAt(m_layout->count() - 1); // the stretch
    }
    m_tabs = tabs;
    if (tabs)
        m_layout->addWidget(tabs, 1);
    else
        m_layout->addStretch(1);
}

void FoldedRailCard::setExpandText(const QString &text)
{
    m_restore->setToolTip(text);
    m_restore->setAccessibleName(text);
}

void FoldedRailCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::surface().current());
}

void FoldedRailCard::enterEvent(QEnterEvent *)
{
    emit hoverChanged(true);
}

void FoldedRailCard::leaveEvent(QEvent *)
{
    emit hoverChanged(false);
}

// Creates the underlay on the first call that finds a parent and afterwards just refreshes its
// token for the light or dark theme. It runs on show as well as on palette and parent changes, so
// a card built without a parent still gets its shadow.
void FoldedRailCard::syncShadow()
{
    if (!m_underlay && parentWidget())
        m_underlay = new ShadowUnderlay(this);
    if (m_underlay)
        m_underlay->setToken(DS::workspaceCardShadow(Theme::shared().isDark()));
}

void FoldedRailCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        syncShadow();
    QWidget::changeEvent(event);
}

void FoldedRailCard::showEvent(QShowEvent *event)
{
    syncShadow();
    QWidget::showEvent(event);
}

// ---- FolderTreeLines ----

namespace FolderTreeLines {

// Levels are 14 apart, starting at x 20. For depth 2 and h 28 the row's own vertical line is at x
// 34 and its branch runs from 34 to 48 at y 14. Depth 0 gets no connector, just the ancestor lines
// passing through.
QList<QLineF> segments(const Guide &guide, qreal h)
{
    QList<QLineF> lines;
    for (int level : guide.ancestorLines) {
        const qreal x = 20 + 14 * level;
        lines.append(QLineF(x, 0, x, h + 1));
    }
    if (guide.depth >= 1) {
        const qreal x = 20 + 14 * (guide.depth - 1);
        const qreal top = guide.isFirst ? -h / 2 : 0;
        // The last child's line stops at the branch and forms an elbow; otherwise it runs one unit
        // into the next row so that the two rows' lines join without a gap.
        const qreal bottom = guide.isLast ? h / 2 : h + 1;
        lines.append(QLineF(x, top, x, bottom));
        lines.append(QLineF(x, h / 2, x + 14, h / 2));
    }
    return lines;
}

void paint(QPainter &painter, const Guide &guide, const QRectF &rowRect)
{
    // The painter belongs to the caller, so its pen and translation are put back at the end.
    painter.save();
    QPen pen(DS::lineStrong().current(), 1);
    // Flat caps end a line exactly at its endpoints; square caps would lengthen it by half the pen
    // width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.translate(rowRect.topLeft());
    // Half-pixel offset so 1 px lines fall on whole pixels.
    painter.translate(0.5, 0);
    for (const QLineF &line : segments(guide, rowRect.height()))
        painter.drawLine(line);
    painter.restore();
}

} // namespace FolderTreeLines
