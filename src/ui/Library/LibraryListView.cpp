#include "Library/LibraryListView.h"

#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/Theme.h"
#include "Library/LibraryCardPainter.h"
#include "Library/LibraryHover.h"
#include "Library/LibraryImages.h"
#include "Library/LibraryRules.h"
#include "Library/LibraryViewActions.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

constexpr qreal kRowLift = 1;

class LibraryRowDelegate : public QStyledItemDelegate {
public:
    explicit LibraryRowDelegate(LibraryListView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(1, int(LibraryCardPainter::rowHeight + LibraryCardPainter::rowGap));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const WorkspaceRecord &record = m_view->records()->record(index.row());
        LibraryCardPainter::Context c;
        c.dark = Theme::shared().isDark();
        c.language = NativeLocalization::currentLanguage();
        c.thumbnails = m_view->thumbnails();
        c.siteIcons = m_view->siteIcons();
        const QRectF row(option.rect.left(), option.rect.top(), option.rect.width(), LibraryCardPainter::rowHeight);
        const WorkspaceVM &vm = m_view->vm();
        const bool selected =
            LibraryRules::isSelected(record, vm.selectedId(), vm.section() == WorkspaceSection::library);
        LibraryCardPainter::paintRow(*painter, row, record, c, kRowLift * m_view->hover()->progress(record.id()),
                                     selected);
    }

private:
    LibraryListView *m_view;
};

} // namespace

LibraryListView::LibraryListView(WorkspaceVM &vm, LibraryRecordsModel *records, LibraryViewActions *actions,
                                 QWidget *parent)
    : QListView(parent), m_vm(vm), m_records(records), m_actions(actions ? actions : new LibraryViewActions(vm, this)),
      m_thumbnails(new LibraryImages(nullptr, false, this)), m_siteIcons(new LibraryImages(nullptr, true, this)),
      m_hover(new LibraryHoverAnimator(this))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setItemDelegate(new LibraryRowDelegate(this));
    setModel(records);
    setContentMargins({});

    m_menu = new QuorrelContextMenu(viewport());
    viewport()->installEventFilter(this);

    for (LibraryImages *images : {m_thumbnails, m_siteIcons})
        connect(images, &LibraryImages::arrived, viewport(), qOverload<>(&QWidget::update));
    connect(m_hover, &LibraryHoverAnimator::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&vm, &WorkspaceVM::selectedIdChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&vm, &WorkspaceVM::sectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&Theme::shared(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    connect(records, &QAbstractItemModel::rowsInserted, this, &LibraryListView::fitHeight);
    connect(records, &QAbstractItemModel::rowsRemoved, this, &LibraryListView::fitHeight);
    connect(records, &QAbstractItemModel::modelReset, this, &LibraryListView::fitHeight);
}

void LibraryListView::setContentMargins(const QMargins &margins)
{
    m_margins = margins;
    // One pixel above the first row, so its resting shadow is not cut.
    setViewportMargins(margins + QMargins(0, 1, 0, 0));
    fitHeight();
}

void LibraryListView::setScrolls(bool scrolls)
{
    m_scrolls = scrolls;
    if (scrolls) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    fitHeight();
}

void LibraryListView::fitHeight()
{
    if (m_scrolls)
        return;
    const int rows = m_records->rowCount();
    const int content = rows * int(LibraryCardPainter::rowHeight + LibraryCardPainter::rowGap);
    setFixedHeight(content + m_margins.top() + 1 + m_margins.bottom());
}

void LibraryListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressRow = indexAt(event->position().toPoint()).row();
    m_pressPos = event->position().toPoint();
}

void LibraryListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressRow >= 0 && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = m_pressRow;
        m_pressRow = -1;
        if (row < m_records->rowCount()) {
            QRect rect = visualRect(m_records->index(row));
            rect.setHeight(int(LibraryCardPainter::rowHeight));
            m_actions->drag(m_records->record(row), this, viewport()->grab(rect), m_pressPos - rect.topLeft());
        }
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    m_hover->setHovered(index.isValid() ? std::optional(m_records->record(index.row()).id()) : std::nullopt);
}

void LibraryListView::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = m_pressRow;
    m_pressRow = -1;
    if (event->button() == Qt::LeftButton && row >= 0 && row < m_records->rowCount()
        && indexAt(event->position().toPoint()).row() == row)
        m_actions->open(m_records->record(row));
}

void LibraryListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

bool LibraryListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        m_hover->setHovered(std::nullopt);
    return QListView::viewportEvent(event);
}

bool LibraryListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (index.isValid())
            m_menu->setItems(m_actions->menuItems(m_records->record(index.row()), true));
        else
            m_menu->setItems({});
    }
    return QListView::eventFilter(watched, event);
}
