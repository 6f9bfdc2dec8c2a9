/*
 * Lays out, paints and scrolls a list of menu entries, and turns mouse input into hover and pick
 * signals. Changes of content or size go through relayout, which rebuilds the row rectangles in
 * content coordinates and resizes the widget. Painting, hit testing and scrolling to the highlight
 * all read those rectangles and apply the same scroll offset. The mouse handlers only emit
 * signals; the highlight moves when setEntries or setSelectedIndex is called.
 */
#include "DocMenuList.h"
#include "DocMenuListAccessible.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace {
constexpr qreal pad = 6;
constexpr qreal rowPadH = 8;
constexpr qreal rowPadV = 6;
constexpr qreal radius = 12;

QColor tintColor(const DocMenuEntry &e, bool dark)
{
    if (e.isCreate || e.tint == DocMenuEntry::Tint::ink)
        return DS::ink().resolve(dark);
    return DS::secondary().resolve(dark);
}

// The 14 point icon sets the floor: with a smaller font a row is still 6 * 2 + 14 = 26 high.
qreal rowHeight()
{
    return rowPadV * 2 + std::max<qreal>(QFontMetricsF(DS::font(13, GeneratedFontWeights::medium)).height(), 14);
}

QFont titleFont() { return DS::font(13, GeneratedFontWeights::medium); }
QFont subFont() { return DS::font(11); }

// The room a row's description has beside its title: half the row at least, and all that the
// title leaves.
qreal subtextRoom(const DocMenuEntry &e, qreal innerWidth)
{
    // Beside the title go the icon (14), the gap after it (8) and the gap before the description
    // (8). With 292 points inside the row, a title 100 wide leaves 292 - 130 = 162; one 200 wide
    // would leave 62, so the half, 146, counts instead.
    const qreal titleRoom = QFontMetricsF(titleFont()).horizontalAdvance(e.title) + 14 + 8 + 8;
    return std::max(innerWidth * 0.5, innerWidth - titleRoom);
}

// A description too long to sit beside its title goes on a line of its own under it.
bool subtextBelow(const DocMenuEntry &e, qreal innerWidth)
{
    // relayout and paintEvent both ask this and must pass the same inner width, or a row's height
    // would not match what is drawn in it.
    return !e.subtext.isEmpty() && QFontMetricsF(subFont()).horizontalAdvance(e.subtext) + 1 > subtextRoom(e, innerWidth);
}
} // namespace

DocMenuList::DocMenuList(QWidget *parent) : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and hovering would not be
    // noticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A click on the list leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    DocMenuListAccessible::install();
    if (parent) {
        m_shadow = new ShadowUnderlay(this);
        m_shadow->setToken(DS::shadowEmphasized());
        m_shadow->setCornerRadius(radius);
    }
}

// The rows must be laid out before scrollToSelected, which reads their rectangles and the new
// content height. A slot that answers hovered(0) directly with setSelectedIndex has changed the
// highlight by the time the scroll is worked out.
void DocMenuList::setEntries(const QList<DocMenuEntry> &entries, int selectedIndex)
{
    m_entries = entries;
    m_selected = selectedIndex;
    m_scroll = 0;
    relayout();
    // A list shown without a valid highlight highlights its first row.
    if (!m_entries.isEmpty() && (m_selected < 0 || m_selected >= m_entries.size()) && isVisible())
        emit hovered(0);
    scrollToSelected();
    update();
    DocMenuListAccessible::entriesChanged(this);
}

void DocMenuList::setSelectedIndex(int index)
{
    // Setting the same row again neither scrolls, repaints nor announces it to screen readers.
    if (index == m_selected)
        return;
    m_selected = index;
    scrollToSelected();
    update();
    DocMenuListAccessible::selectionChanged(this);
}

void DocMenuList::setEmptyText(const QString &text)
{
    m_emptyText = text;
    relayout();
    update();
}

void DocMenuList::setListWidth(qreal width)
{
    m_width = std::max<qreal>(width, 0);
    relayout();
}

void DocMenuList::setMaxHeight(qreal height)
{
    m_maxHeight = std::max<qreal>(height, 0);
    relayout();
}

// Stacks the rows from the top margin down, then sizes the widget to them, up to the maximum
// height. Row indexes and entry indexes differ as soon as there is a section header.
void DocMenuList::relayout()
{
    m_rows.clear();
    qreal y = pad;
    const qreal rh = rowHeight();
    const QFontMetricsF headerMetrics(DS::font(10, GeneratedFontWeights::semibold));
    if (m_entries.isEmpty()) {
        // One line of text with 12 points above and below; paintEvent takes the same amounts off
        // again to place the empty text.
        y += 12 * 2 + QFontMetricsF(DS::font(12)).height();
    }
    for (int i = 0; i < m_entries.size(); ++i) {
        const QString &group = m_entries.at(i).group;
        // A header opens each run of equal group names, so entries of one group must be adjacent
        // to share it: groups A, A, B, none, B give headers before entries 0, 2 and 4.
        if (!group.isEmpty() && (i == 0 || m_entries.at(i - 1).group != group)) {
            const qreal top = i == 0 ? 2 : 6;
            const qreal h = top + headerMetrics.height() + 3;
            m_rows.append({-1, QRectF(pad, y, m_width - 2 * pad, h), group});
            y += h;
        }
        // The width is the row's inside as paintEvent computes it: a list 320 wide gives 320 - 12
        // - 16 = 292.
        const qreal h = subtextBelow(m_entries.at(i), m_width - 2 * pad - 2 * rowPadH)
                            ? rh + QFontMetricsF(subFont()).height()
                            : rh;
        m_rows.append({i, QRectF(pad, y, m_width - 2 * pad, h), {}});
        y += h;
    }
    y += pad;
    m_contentHeight = y;
    // Content 400 high under a maximum of 288 gives a widget 288 high and 112 points of scrolling.
    const QSize size(qRound(m_width), qRound(std::min(m_contentHeight, m_maxHeight)));
    if (this->size() != size)
        resize(size);
    // This comes after the resize because maxScroll reads the widget's height. Shorter content
    // pulls the old offset back into range.
    setScroll(m_scroll);
}

// Searches by entry, since headers shift the rows; an index past the last entry gives an empty
// rectangle.
QRectF DocMenuList::rowRect(int index) const
{
    for (const Row &r : m_rows)
        if (r.entry == index)
            return r.rect;
    return {};
}

qreal DocMenuList::maxScroll() const
{
    return std::max<qreal>(0, m_contentHeight - height());
}

void DocMenuList::setScroll(qreal offset)
{
    const qreal clamped = std::clamp<qreal>(offset, 0, maxScroll());
    if (clamped == m_scroll)
        return;
    m_scroll = clamped;
    update();
}

// Needs current rows and widget size, so relayout has to come first. It jumps or animates to the
// offset, and does nothing when the row is already in view.
void DocMenuList::scrollToSelected()
{
    const QRectF r = rowRect(m_selected);
    if (r.isNull())
        return;
    // The least scrolling that shows the row.
    // A section header right above the row comes into view with it; the first row brings the top.
    qreal top = r.top();
    for (qsizetype i = 1; i < m_rows.size(); ++i)
        if (m_rows.at(i).entry == m_selected && m_rows.at(i - 1).entry < 0)
            top = m_rows.at(i - 1).rect.top();
    if (m_selected == 0)
        top = 0;
    // A row ending at 300 in a widget 288 high with offset 0 gives 300 - 288 + 6 = 18: the row and
    // the margin's width below it.
    qreal target = m_scroll;
    if (top < m_scroll)
        target = top;
    else if (r.bottom() > m_scroll + height())
        target = r.bottom() - height() + pad;
    target = std::clamp<qreal>(target, 0, maxScroll());
    if (target == m_scroll)
        return;
    // Otherwise the earlier animation would go on writing its own offsets between the steps of the
    // new one.
    if (m_animation)
        m_animation->stop();
    if (Theme::shared().reduceMotion() || !isVisible()) {
        setScroll(target);
        return;
    }
    // Starting from the present offset lets a new target take over midway without a jump. The
    // animation deletes itself once stopped, and the QPointer then reads null.
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(m_scroll);
    animation->setEndValue(target);
    animation->setDuration(120);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step goes through setScroll, so it stays in range even if the content shrinks during
    // the run.
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setScroll(v.toReal()); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Takes a point in widget coordinates: y 10 at offset 100 is tested as 110 in the content. Headers
// and the space above the first row give -1, while the side margins count as part of the row.
int DocMenuList::rowAt(const QPointF &point) const
{
    const QPointF p(point.x(), point.y() + m_scroll);
    for (const Row &r : m_rows)
        if (r.entry >= 0 && r.rect.adjusted(-pad, 0, pad, 0).contains(p))
            return r.entry;
    return -1;
}

QRectF DocMenuList::placement(const QSizeF &area, const QRectF &rowFrame)
{
    const qreal W = area.width(), H = area.height();
    const qreal height = std::clamp<qreal>(H - 16, 0, 288);
    const qreal width = std::clamp<qreal>(W - 16, 0, 320);
    qreal y = rowFrame.bottom() + 8;
    // In an area 600 high, a row from 376 to 400 would put the list at 408 to 696, past 592, so it
    // goes above, at 376 - 288 - 8 = 80.
    if (y + height > H - 8)
        y = rowFrame.top() - height - 8;
    qreal x = rowFrame.left() + 20;
    // The lower bound is applied last, so in an area too small for both margins the left and top
    // ones win.
    x = std::max<qreal>(std::min(x, W - width - 8), 8);
    y = std::max<qreal>(std::min(y, H - height - 8), 8);
    return QRectF(x, y, width, height);
}

void DocMenuList::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the one point border drawn along this frame fills whole pixels
    // instead of smearing over two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    p.fillPath(shape, DS::surface().resolve(dark));
    p.save();
    // Keeps highlights and partly scrolled rows inside the rounded corners.
    p.setClipPath(shape);
    // From here to the restore, drawing uses content coordinates, as the row rectangles do.
    p.translate(0, -m_scroll);
    if (m_entries.isEmpty()) {
        p.setFont(DS::font(12));
        p.setPen(DS::tertiary().resolve(dark));
        p.drawText(QRectF(pad + 10, pad + 12, width() - 2 * pad - 20, m_contentHeight - 2 * pad - 24),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_emptyText);
    }
    const QFont headerFont = [] {
        QFont f = DS::font(10, GeneratedFontWeights::semibold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        return f;
    }();
    const QFont titleFont = ::titleFont();
    const QFont subFont = ::subFont();
    for (const Row &row : m_rows) {
        if (row.rect.bottom() < m_scroll || row.rect.top() > m_scroll + height())
            continue;
        if (row.entry < 0) {
            // Takes off the 3 points relayout left under the header text.
            const QRectF r = row.rect.adjusted(4, 0, -4, -3);
            p.setFont(headerFont);
            p.setPen(DS::tertiary().resolve(dark));
            const QFontMetricsF fm(headerFont);
            const qreal textW = fm.horizontalAdvance(row.group) + 0.8 * row.group.size();
            const QRectF textRect(r.left(), r.bottom() - fm.height(), textW, fm.height());
            p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, row.group);
            const qreal lineX = textRect.right() + 8;
            // The rule fills what the group name leaves of the row; a name that reaches the end
            // gets none.
            if (lineX < r.right())
                p.fillRect(QRectF(lineX, textRect.center().y(), r.right() - lineX, 1), DS::line().resolve(dark));
            continue;
        }
        const DocMenuEntry &e = m_entries.at(row.entry);
        if (row.entry == m_selected) {
            QPainterPath hl;
            hl.addRoundedRect(row.rect, 8, 8);
            p.fillPath(hl, DS::actionMuted().resolve(dark));
        }
        const QRectF inner = row.rect.adjusted(rowPadH, rowPadV, -rowPadH, -rowPadV);
        const bool below = subtextBelow(e, inner.width());
        // The first line holds the icon and the title; a description too long for it takes the second.
        const QRectF line(inner.left(), inner.top(), inner.width(), below ? inner.height() - QFontMetricsF(subFont).height() : inner.height());
        IconRenderer::paint(p, QRectF(line.left(), line.center().y() - 7, 14, 14), e.icon, 14, tintColor(e, dark));
        qreal right = line.right();
        if (!e.subtext.isEmpty()) {
            const QFontMetricsF fm(subFont);
            p.setFont(subFont);
            p.setPen(DS::tertiary().resolve(dark));
            if (below) {
                // Starts under the title, past the icon and its gap (14 + 8 = 22).
                const QRectF subRect(line.left() + 14 + 8, line.bottom(), inner.width() - 22, fm.height());
                p.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(e.subtext, Qt::ElideRight, subRect.width()));
            } else {
                // On this branch subtextBelow has already found that the text plus 1 fits its
                // room, so w is the text's own width.
                const qreal w = std::min(fm.horizontalAdvance(e.subtext) + 1, subtextRoom(e, inner.width()));
                p.drawText(QRectF(right - w, line.top(), w, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                           fm.elidedText(e.subtext, Qt::ElideRight, w));
                // The title gets the rest: of 292 points, a description 80 wide takes 81 + 8, and
                // the title is left 203 - 22 = 181, elided if longer.
                right -= w + 8;
            }
        }
        const QRectF titleRect(line.left() + 14 + 8, line.top(), std::max<qreal>(0, right - line.left() - 22), line.height());
        p.setFont(titleFont);
        p.setPen(DS::ink().resolve(dark));
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(e.title, Qt::ElideRight, titleRect.width()));
    }
    // Ends both the clip and the scroll shift, so the border is drawn whole and stays in place
    // while the rows move.
    p.restore();
    p.setPen(QPen(DS::lineStrong().resolve(dark), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// Headers and gaps leave the highlight as it is, and moving within the highlighted row emits
// nothing.
void DocMenuList::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position());
    if (row >= 0 && row != m_selected)
        emit hovered(row);
}

// Reports the row under the pointer on entry, before any move event arrives.
void DocMenuList::enterEvent(QEnterEvent *event)
{
    const int row = rowAt(event->position());
    if (row >= 0 && row != m_selected)
        emit hovered(row);
}

void DocMenuList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position());
    if (row >= 0)
        emit picked(row);
    // A press on a header or margin picks nothing but still stops here rather than passing to the
    // parent widget.
    event->accept();
}

void DocMenuList::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch of 120 moves the rows 60 points; turning the wheel up lowers the offset.
    setScroll(m_scroll - event->angleDelta().y() / 2.0);
    // Accepted even at either end, so that what lies behind the list does not scroll instead.
    event->accept();
}

void DocMenuList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // setEntries asks for a first highlight only while the list is visible; entries set before
    // showing are caught up with here.
    if (!m_entries.isEmpty() && (m_selected < 0 || m_selected >= m_entries.size()))
        emit hovered(0);
}
