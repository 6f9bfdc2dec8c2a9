#include "Library/LibraryMasonryView.h"

#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "Library/LibraryGridAccessible.h"
#include "Library/LibraryHover.h"
#include "Library/LibraryImages.h"
#include "Library/LibraryRules.h"
#include "Library/LibraryViewActions.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace {

constexpr qreal kHoverLift = 2;
constexpr qreal kHoverScale = 0.01;
// Cards measured per turn of the event loop once the first screens are shown: a
// card's text layout takes some 25 µs, so a slice stays a few milliseconds even
// on a busy machine and the interface keeps answering while a large library is
// measured behind it.
constexpr int kSliceCards = 120;

} // namespace

LibraryMasonryView::LibraryMasonryView(WorkspaceVM &vm, LibraryRecordsModel *records, LibraryViewActions *actions,
                                       QWidget *parent)
    // The factory is in place before the base class can announce the view: an interface made
    // without it would stand for the view for its whole life.
    : QAbstractItemView((LibraryGridAccessible::install(), parent)), m_vm(vm), m_records(records),
      m_actions(actions ? actions : new LibraryViewActions(vm, this)),
      m_thumbnails(new LibraryImages(nullptr, false, this)), m_siteIcons(new LibraryImages(nullptr, true, this)),
      m_hover(new LibraryHoverAnimator(this)), m_menu(nullptr),
      m_waterfall(LibraryRules::gridSpacing, LibraryRules::gridMinimumColumnWidth, LibraryRules::gridMinimumColumns,
                  LibraryRules::gridMaximumColumns),
      m_pointer(this, records, m_actions, m_hover, [this](const QPointF &point) { return rowAt(point); },
                [this](int row) { return cardRect(row).toAlignedRect(); })
{
    setUpLibraryView(this, vm, m_hover);
    setModel(records);
    connect(&vm, &WorkspaceVM::selectedIdChanged, this, [this] { LibraryGridAccessible::selectionChanged(this); });

    m_menu = new QuorrelContextMenu(viewport());
    // Installed after the menu's own filter, so it runs first and sets the items of the card under the pointer.
    viewport()->installEventFilter(this);

    connect(records, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (first <= m_rowHeights.size())
            m_rowHeights.insert(first, last - first + 1, qQNaN());
        scheduleLayout();
    });
    connect(records, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (last < m_rowHeights.size())
            m_rowHeights.remove(first, last - first + 1);
        scheduleLayout();
    });
    connect(records, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                if (start == end && start < m_rowHeights.size() && row <= m_rowHeights.size())
                    m_rowHeights.move(start, row > start ? row - 1 : row);
                else
                    forgetRowHeights();
                scheduleLayout();
            });
    connect(records, &QAbstractItemModel::layoutChanged, this, [this] {
        forgetRowHeights();
        scheduleLayout();
    });
    connect(records, &QAbstractItemModel::modelReset, this, [this] {
        m_heights.clear();
        forgetRowHeights();
        scheduleLayout();
    });
    connect(records, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { forget(from.row(), to.row()); });
    connect(m_thumbnails, &LibraryImages::arrived, this, &LibraryMasonryView::imageArrived);
    connect(m_siteIcons, &LibraryImages::arrived, this, [this](const QUrl &url) { repaintCardsShowing(url, true); });
    scheduleLayout();
}

LibraryMasonryView::~LibraryMasonryView() = default;

void LibraryMasonryView::setScrolls(bool scrolls)
{
    if (m_scrolls == scrolls)
        return;
    m_scrolls = scrolls;
    if (scrolls) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    verticalScrollBar()->setValue(0);
    relayout();
}

void LibraryMasonryView::setContentMargins(const QMargins &margins)
{
    setViewportMargins(margins);
    // The window's first layout passes change width and margins several times in one
    // turn; measuring every card once, before the next paint, is enough.
    scheduleLayout();
}

LibraryCardPainter::Context LibraryMasonryView::context() const
{
    LibraryCardPainter::Context c;
    c.dark = Theme::shared().isDark();
    c.language = NativeLocalization::currentLanguage();
    WorkspaceVM *vm = &m_vm;
    c.relativeTime = [vm](const QDateTime &date) { return vm->relativeTime(date); };
    c.thumbnails = m_thumbnails;
    c.siteIcons = m_siteIcons;
    return c;
}

// ---- Layout ----

void LibraryMasonryView::scheduleLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    // Many row changes in one pass of the event loop are laid out once.
    QMetaObject::invokeMethod(this, [this] { if (m_layoutPending) relayout(false); }, Qt::QueuedConnection);
}

void LibraryMasonryView::layoutNow()
{
    if (m_layoutPending || m_estimated)
        relayout();
}

void LibraryMasonryView::forget(int first, int last)
{
    for (int row = qMax(0, first); row <= last && row < m_records->rowCount(); ++row) {
        m_heights.remove(m_records->record(row).id());
        if (row < m_rowHeights.size())
            m_rowHeights[row] = qQNaN();
    }
    scheduleLayout();
}

void LibraryMasonryView::forgetRowHeights()
{
    m_rowHeights.fill(qQNaN());
}

void LibraryMasonryView::imageArrived(const QUrl &url)
{
    const QSet<QUuid> users = m_imageUsers.take(m_thumbnails->keyOf(url));
    for (const QUuid &id : users)
        m_heights.remove(id);
    if (!users.isEmpty()) {
        // Heights change: the layout repaints the whole view.
        forgetRowHeights();
        scheduleLayout();
        viewport()->update();
        return;
    }
    repaintCardsShowing(url, false);
}

void LibraryMasonryView::repaintCardsShowing(const QUrl &url, bool siteIcon)
{
    // A picture usually arrives for one card entering the view: repainting only the cards that
    // draw it keeps a scroll frame from being painted twice.
    LibraryImages *images = siteIcon ? m_siteIcons : m_thumbnails;
    const QString key = images->keyOf(url);
    const qreal top = verticalOffset();
    for (int row : rowsBetween(top, top + viewport()->height())) {
        const LibraryCardPainter::Pictures pictures = LibraryCardPainter::cardPictures(m_records->record(row));
        const std::optional<QUrl> &drawn = siteIcon ? pictures.siteIcon : pictures.thumbnail;
        if (drawn && (*drawn == url || images->keyOf(*drawn) == key))
            viewport()->update(paintedRect(row));
    }
}

qreal LibraryMasonryView::measuredHeight(int row, qreal colW, const LibraryCardPainter::Context &c)
{
    const WorkspaceRecord &record = m_records->record(row);
    const QUuid id = record.id();
    auto it = m_heights.constFind(id);
    if (it != m_heights.constEnd())
        return *it;
    const qreal h = LibraryCardPainter::cardHeight(record, colW, c);
    m_heights.insert(id, h);
    if (row < m_rowHeights.size())
        m_rowHeights[row] = h;
    if (const auto url = record.previewImageURL()) {
        // Measured before its picture's answer: the answer may change the height.
        const LibraryRules::Face face = LibraryRules::face(record);
        if (face == LibraryRules::Face::image || face == LibraryRules::Face::web) {
            const LibraryImages::State state = m_thumbnails->peek(*url).state;
            if (state == LibraryImages::State::none || state == LibraryImages::State::loading)
                m_imageUsers[m_thumbnails->keyOf(*url)].insert(id);
        }
    }
    return h;
}

void LibraryMasonryView::relayout(bool exact)
{
    // A hidden form (the list is showing) is laid out when it is shown, at its real width.
    if (!isVisible()) {
        m_layoutPending = true;
        return;
    }
    m_layoutPending = false;
    const qreal width = viewport()->width();
    const int count = m_records->rowCount();
    const int columns = m_waterfall.columnCount(width);
    const qreal columnWidth = m_waterfall.columnWidth(columns, width);
    if (columnWidth != m_columnWidth) {
        m_heights.clear();
        forgetRowHeights();
    }
    // Rows changed in a way the signals did not carry one by one: their heights are looked up again.
    if (m_rowHeights.size() != count)
        m_rowHeights = QList<qreal>(count, qQNaN());
    m_layoutWidth = width;
    m_columns = columns;
    m_columnWidth = columnWidth;

    const LibraryCardPainter::Context c = context();
    // Measuring a card lays out its text: thousands of them would hold the first frame.
    // The cards that reach into the view are measured now, and those above it, whose heights
    // place them (a card is placed at the top of the shortest column, so once one starts below
    // the view every later one does); the rest stand at the mean height so far until their
    // slice is measured. A grid that does not scroll itself shows as much of it as its page's
    // scroll area does: there the cards of its first screens (a card is at least ~80 high).
    const int firstScreens = columns * (qCeil(2.0 * qMax(viewport()->height(), 400) / 80.0) + 1);
    const qreal shownBottom = exact || !m_scrolls ? 0 : verticalOffset() + qMax(viewport()->height(), 400);
    qreal measuredSum = 0;
    int measuredCount = 0;
    m_estimated = false;
    m_firstScreensPending = false;
    m_firstScreens = firstScreens;
    m_measuredBottom = exact || !m_scrolls ? qInf() : shownBottom;
    // One look-up per card: a layout of a large library is mostly these.
    const auto heightOf = [&](int row, qreal colW, qreal top) {
        if (const qreal kept = m_rowHeights.at(row); !qIsNaN(kept)) {
            measuredSum += kept;
            ++measuredCount;
            return kept;
        }
        const auto known = m_heights.constFind(m_records->record(row).id());
        const bool now = exact || (m_scrolls ? top < shownBottom : row < firstScreens);
        if (known != m_heights.cend() || now) {
            const qreal h = known != m_heights.cend() ? *known : measuredHeight(row, colW, c);
            m_rowHeights[row] = h;
            measuredSum += h;
            ++measuredCount;
            return h;
        }
        m_estimated = true;
        if (row < firstScreens)
            m_firstScreensPending = true;
        return measuredCount > 0 ? measuredSum / measuredCount : qreal(160);
    };
    const GreedyWaterfallLayout::Measure measure = m_waterfall.measureAt(width, heightOf, count);
    m_rects.resize(measure.placements.size());
    m_rowsByColumn = QList<QList<int>>(columns);
    for (QList<int> &rows : m_rowsByColumn)
        rows.reserve(measure.placements.size() / qMax(columns, 1) + 1);
    for (int row = 0; row < measure.placements.size(); ++row) {
        const GreedyWaterfallLayout::Placement &p = measure.placements.at(row);
        m_rects[row] = QRectF(p.column * (columnWidth + LibraryRules::gridSpacing), p.y, columnWidth, p.height);
        m_rowsByColumn[p.column].append(row);
    }
    m_contentHeight = measure.height;

    if (!m_scrolls) {
        const QMargins m = viewportMargins();
        setFixedHeight(qCeil(m_contentHeight) + m.top() + m.bottom());
    }
    updateGeometries();
    viewport()->update();
    // A window the display server has not shown yet: queued now, the slices would run
    // in the turns it waits and hold its first frame, so they start from that frame.
    const QWindow *shown = window()->windowHandle();
    if (shown && shown->isExposed())
        queueSlice();
}

void LibraryMasonryView::queueSlice()
{
    if (m_estimated && !m_sliceQueued) {
        m_sliceQueued = true;
        QMetaObject::invokeMethod(this, &LibraryMasonryView::measureSlice, Qt::QueuedConnection);
    }
}

// Measures the next cards that hold an estimate; once none is left, lays out again.
void LibraryMasonryView::measureSlice()
{
    m_sliceQueued = false;
    if (!m_estimated || m_layoutPending)
        return;
    const LibraryCardPainter::Context c = context();
    int measured = 0;
    const int count = m_records->rowCount();
    // From where the last slice stopped, round to it: the cards before it are measured
    // (one forgotten since is met on the way round), so a slice does not walk the
    // whole library to find its cards.
    // A row whose height is kept is measured (its id is among the heights): asked first, it
    // spares the walk reading every record's item, which lie all over memory.
    const bool byRow = m_rowHeights.size() == count;
    int row = m_sliceFrom < count ? m_sliceFrom : 0;
    for (int seen = 0; seen < count && measured < kSliceCards; ++seen, row = row + 1 < count ? row + 1 : 0) {
        if (byRow && !qIsNaN(m_rowHeights.at(row)))
            continue;
        if (const auto known = m_heights.constFind(m_records->record(row).id()); known != m_heights.cend()) {
            if (byRow)
                m_rowHeights[row] = *known;
            continue;
        }
        measuredHeight(row, m_columnWidth, c);
        ++measured;
    }
    m_sliceFrom = row;
    if (measured < kSliceCards) {
        relayout(false);
        return;
    }
    // The cards of the first screens below the view (the first slice measures them) take their
    // places at once, not after the whole library: a scroll soon after the start finds them laid out.
    if (m_firstScreensPending && byRow &&
        std::none_of(m_rowHeights.cbegin(), m_rowHeights.cbegin() + qMin(m_firstScreens, count),
                     [](qreal h) { return qIsNaN(h); })) {
        relayout(false);
        return;
    }
    m_sliceQueued = true;
    QMetaObject::invokeMethod(this, &LibraryMasonryView::measureSlice, Qt::QueuedConnection);
}

void LibraryMasonryView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    if (!m_scrolls) {
        bar->setRange(0, 0);
    } else {
        bar->setPageStep(viewport()->height());
        bar->setRange(0, qMax(0, qCeil(m_contentHeight) - viewport()->height()));
    }
    QAbstractItemView::updateGeometries();
}

void LibraryMasonryView::showEvent(QShowEvent *event)
{
    QAbstractItemView::showEvent(event);
    if (m_layoutPending || viewport()->width() != m_layoutWidth) {
        m_layoutPending = false;
        scheduleLayout();
    }
}

void LibraryMasonryView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // Taller than when the cards reaching into it were measured: those that now show are.
    if (viewport()->width() != m_layoutWidth || (m_estimated && verticalOffset() + viewport()->height() > m_measuredBottom))
        scheduleLayout();
    else
        updateGeometries();
}

QSize LibraryMasonryView::sizeHint() const
{
    const QMargins m = viewportMargins();
    return QSize(LibraryRules::gridThreshold + m.left() + m.right(), qCeil(m_contentHeight) + m.top() + m.bottom());
}

int LibraryMasonryView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void LibraryMasonryView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// ---- Geometry queries ----

QRectF LibraryMasonryView::cardRect(int row) const
{
    if (row < 0 || row >= m_rects.size())
        return {};
    return m_rects.at(row).translated(0, -verticalOffset());
}

QList<int> LibraryMasonryView::visibleRows() const
{
    const qreal top = verticalOffset();
    return rowsBetween(top, top + viewport()->height());
}

QList<int> LibraryMasonryView::rowsBetween(qreal top, qreal bottom) const
{
    QList<int> rows;
    for (const QList<int> &column : m_rowsByColumn) {
        // A column's cards run top to bottom: skip to the first one reaching the top edge.
        auto it = std::partition_point(column.cbegin(), column.cend(),
                                       [&](int row) { return m_rects.at(row).bottom() < top; });
        for (; it != column.cend() && m_rects.at(*it).top() <= bottom; ++it)
            if (*it < m_records->rowCount())
                rows.append(*it);
    }
    return rows;
}

int LibraryMasonryView::rowAt(const QPointF &viewportPoint) const
{
    if (m_rowsByColumn.isEmpty() || m_columnWidth <= 0)
        return -1;
    const qreal step = m_columnWidth + LibraryRules::gridSpacing;
    const int column = int(std::floor(viewportPoint.x() / step));
    if (column < 0 || column >= m_rowsByColumn.size() || viewportPoint.x() - column * step > m_columnWidth)
        return -1;
    const qreal y = viewportPoint.y() + verticalOffset();
    const QList<int> &rows = m_rowsByColumn.at(column);
    auto it = std::partition_point(rows.cbegin(), rows.cend(), [&](int row) { return m_rects.at(row).bottom() < y; });
    if (it == rows.cend() || m_rects.at(*it).top() > y || *it >= m_records->rowCount())
        return -1;
    return *it;
}

QModelIndex LibraryMasonryView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point);
    return row < 0 ? QModelIndex() : m_records->index(row);
}

QRect LibraryMasonryView::visualRect(const QModelIndex &index) const
{
    return index.isValid() ? cardRect(index.row()).toAlignedRect() : QRect();
}

void LibraryMasonryView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || !m_scrolls || index.row() >= m_rects.size())
        return;
    const QRectF r = m_rects.at(index.row());
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    if (hint == PositionAtTop || (hint == EnsureVisible && r.top() < bar->value()))
        bar->setValue(qFloor(r.top()));
    else if (hint == PositionAtBottom || (hint == EnsureVisible && r.bottom() > bar->value() + height))
        bar->setValue(qCeil(r.bottom()) - height);
    else if (hint == PositionAtCenter)
        bar->setValue(qRound(r.center().y() - height / 2.0));
}

QModelIndex LibraryMasonryView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    if (m_layoutPending)
        relayout(false);
    const int count = int(std::min<qsizetype>(m_records->rowCount(), m_rects.size()));
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // The first key on the grid (or the keyboard coming to it) lands on its first card.
    if (!current.isValid() || current.row() >= count)
        return m_records->index(0);
    const int row = current.row();
    int column = -1;
    qsizetype place = -1;
    for (int c = 0; c < m_rowsByColumn.size() && column < 0; ++c) {
        place = m_rowsByColumn.at(c).indexOf(row);
        if (place >= 0)
            column = c;
    }
    // The card of column `c` nearest to the height `y`, in content coordinates.
    const auto nearestIn = [&](int c, qreal y) {
        int best = row;
        qreal distance = std::numeric_limits<qreal>::max();
        for (int candidate : m_rowsByColumn.at(c)) {
            const QRectF r = m_rects.at(candidate);
            const qreal d = r.top() <= y && y <= r.bottom() ? 0 : std::min(std::abs(r.top() - y), std::abs(r.bottom() - y));
            if (d < distance) {
                distance = d;
                best = candidate;
            }
        }
        return best;
    };
    const QRectF here = m_rects.at(row);
    int to = row;
    switch (action) {
    case MoveNext:
        to = std::min(row + 1, count - 1);
        break;
    case MovePrevious:
        to = std::max(row - 1, 0);
        break;
    case MoveHome:
        to = 0;
        break;
    case MoveEnd:
        to = count - 1;
        break;
    case MoveUp:
    case MoveDown:
        if (column >= 0) {
            const QList<int> &rows = m_rowsByColumn.at(column);
            const qsizetype next = place + (action == MoveDown ? 1 : -1);
            if (next >= 0 && next < rows.size())
                to = rows.at(next);
        }
        break;
    case MoveLeft:
    case MoveRight:
        if (column >= 0) {
            const int next = column + (action == MoveRight ? 1 : -1);
            if (next >= 0 && next < m_rowsByColumn.size() && !m_rowsByColumn.at(next).isEmpty())
                to = nearestIn(next, here.center().y());
        }
        break;
    case MovePageUp:
    case MovePageDown:
        if (column >= 0)
            to = nearestIn(column, here.center().y() + (action == MovePageDown ? 1 : -1) * viewport()->height());
        break;
    }
    return m_records->index(to);
}

void LibraryMasonryView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The ring may reach a lifted card's outline beyond its rectangle.
    for (const QModelIndex &index : {previous, current})
        if (index.isValid() && index.row() < m_rects.size())
            viewport()->update(paintedRect(index.row()));
    LibraryGridAccessible::currentChanged(this);
}

void LibraryMasonryView::focusInEvent(QFocusEvent *event)
{
    QAbstractItemView::focusInEvent(event);
    LibraryGridAccessible::currentChanged(this);
}

void LibraryMasonryView::keyPressEvent(QKeyEvent *event)
{
    if (!m_actions->openFromKey(event, currentIndex(), *m_records))
        QAbstractItemView::keyPressEvent(event);
}

void LibraryMasonryView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right press opens its menu on the viewport; this is the menu key's.
    const QModelIndex current = currentIndex();
    if (event->reason() != QContextMenuEvent::Keyboard || !current.isValid() || current.row() >= m_rects.size()) {
        event->ignore();
        return;
    }
    const WorkspaceRecord &record = m_records->record(current.row());
    m_actions->openMenuFromKeyboard(m_menu, record, LibraryRules::cardShowsEdit(LibraryRules::face(record)),
                                    visualRect(current));
    event->accept();
}

// ---- Painting ----

namespace {

ShadowToken liftShadow(qreal lift, bool dark)
{
    ShadowToken shadow;
    shadow.color = QColor(0, 0, 0, qRound((dark ? 0.28 : 0.06) * lift * 255));
    shadow.radius = 9;
    shadow.y = 5;
    return shadow;
}

} // namespace

QTransform LibraryMasonryView::liftOf(const QRectF &rect, qreal lift) const
{
    QTransform t;
    if (lift > 0) {
        const QPointF centre = rect.center();
        t.translate(0, -kHoverLift * lift);
        t.translate(centre.x(), centre.y());
        t.scale(1 + kHoverScale * lift, 1 + kHoverScale * lift);
        t.translate(-centre.x(), -centre.y());
    }
    return t;
}

QRect LibraryMasonryView::paintedRect(int row) const
{
    QRectF rect = cardRect(row);
    const qreal lift = m_hover->progress(m_records->record(row).id());
    if (lift > 0) {
        const qreal reach = ShadowPainter::extent(liftShadow(lift, false).radius);
        const QRectF shade = rect.adjusted(-reach, -reach, reach, reach).translated(0, liftShadow(lift, false).y);
        rect = liftOf(rect, lift).mapRect(rect.united(shade));
    }
    // A pixel more on each side: a picture is placed at the nearest whole pixel.
    return rect.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void LibraryMasonryView::paintEvent(QPaintEvent *event)
{
    // Rows changed since the last layout: the placements would name rows that moved or left.
    if (m_layoutPending)
        relayout(false);
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const LibraryCardPainter::Context c = context();
    const bool inLibrary = m_vm.section() == WorkspaceSection::library;
    const ThemedColor selectedFill = DS::cardSelected();
    const int focusedRow = hasFocus() && currentIndex().isValid() ? currentIndex().row() : -1;

    QList<int> rows = visibleRows();
    // Lifted cards last, so their shadow and scale sit over their neighbours.
    std::stable_partition(rows.begin(), rows.end(),
                          [&](int row) { return m_hover->progress(m_records->record(row).id()) <= 0; });
    const auto paintRows = [&](const QRect *part) {
        for (int row : rows) {
            if (part && !part->intersects(paintedRect(row)))
                continue;
            const WorkspaceRecord &record = m_records->record(row);
            const QRectF rect = cardRect(row);
            const qreal lift = m_hover->progress(record.id());
            p.save();
            if (lift > 0) {
                p.setTransform(liftOf(rect, lift), true);
                ShadowPainter::paint(p, rect, LibraryCardPainter::cardRadius, liftShadow(lift, c.dark));
            }
            LibraryCardPainter::paintCard(p, rect, record, c);
            QPainterPath shape;
            shape.addRoundedRect(rect, LibraryCardPainter::cardRadius, LibraryCardPainter::cardRadius);
            if (LibraryRules::isSelected(record, m_vm.selectedId(), inLibrary))
                p.fillPath(shape, selectedFill.resolve(c.dark));
            if (row == focusedRow)
                paintKitFocusRing(p, shape);
            p.restore();
        }
    };
    // Only the cards that reach into the part being painted (the cards a picture arrived for);
    // a lifted card reaches past its rectangle. A part made of several rectangles is painted one
    // rectangle at a time: under a clip of many rectangles the paint engine stretches pictures
    // and shadows by another path, whose pixels differ from a whole repaint's.
    const QRegion &dirty = event->region();
    if (dirty.rectCount() == 1 && dirty.boundingRect().contains(viewport()->rect())) {
        paintRows(nullptr);
    } else {
        for (const QRect &part : dirty) {
            p.save();
            p.setClipRect(part);
            paintRows(&part);
            p.restore();
        }
    }
    queueSlice();
}

// ---- Pointer ----

void LibraryMasonryView::mousePressEvent(QMouseEvent *event)
{
    m_pointer.press(event);
}

void LibraryMasonryView::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer.move(event);
}

void LibraryMasonryView::mouseReleaseEvent(QMouseEvent *event)
{
    m_pointer.release(event);
}

void LibraryMasonryView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is one more single click, as the cards have no double-click action.
    m_pointer.press(event);
}

bool LibraryMasonryView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        m_pointer.hover(-1);
    return QAbstractItemView::viewportEvent(event);
}

bool LibraryMasonryView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        const int row = rowAt(static_cast<QMouseEvent *>(event)->position());
        if (row < 0) {
            m_menu->setItems({});
        } else {
            const WorkspaceRecord &record = m_records->record(row);
            m_menu->setItems(m_actions->menuItems(record, LibraryRules::cardShowsEdit(LibraryRules::face(record))));
        }
    }
    return QAbstractItemView::eventFilter(watched, event);
}
