/*
 * Shows the library's records as one column of painted rows. The delegate draws each row from the
 * view's records, theme, hover and image state; a picture that arrives later only causes a
 * repaint, because row heights do not depend on pictures. When the view does not scroll itself,
 * its height is fixed to its rows and follows inserts, removals and resets. Mouse events go to the
 * pointer helper instead of QListView, while keys and menus go through the view actions.
 */
#include "Library/LibraryListView.h"

#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Theme.h"
#include "Library/LibraryCardPainter.h"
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
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

constexpr qreal kRowLift = 1;

class LibraryRowDelegate : public QStyledItemDelegate {
public:
    explicit LibraryRowDelegate(LibraryListView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The gap is part of the item, below the painted row. The width of 1 is nominal:
        // QListView's default list mode stretches rows to the viewport.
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
        // The highlight follows the workspace's selected id, not this view's own selection model.
        const bool selected =
            LibraryRules::isSelected(record, vm.selectedId(), vm.section() == WorkspaceSection::library);
        LibraryCardPainter::paintRow(*painter, row, record, c, kRowLift * m_view->hover()->progress(record.id()),
                                     selected);
        // Drawn after the row so the ring lies on top; the antialiasing hint is restored so it
        // does not carry over to the next row.
        if (option.state & QStyle::State_HasFocus) {
            QPainterPath shape;
            shape.addRoundedRect(row, LibraryCardPainter::rowRadius, LibraryCardPainter::rowRadius);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            paintKitFocusRing(*painter, shape);
            painter->restore();
        }
    }

private:
    LibraryListView *m_view;
};

} // namespace

LibraryListView::LibraryListView(WorkspaceVM &vm, LibraryRecordsModel *records, LibraryViewActions *actions,
                                 QWidget *parent)
    : QListView(parent), m_vm(vm), m_records(records), m_actions(actions ? actions : new LibraryViewActions(vm, this)),
      m_thumbnails(new LibraryImages(nullptr, false, this)), m_siteIcons(new LibraryImages(nullptr, true, this)),
      m_hover(new LibraryHoverAnimator(this)),
      m_pointer(this, records, m_actions, m_hover, [this](const QPointF &point) { return indexAt(point.toPoint()).row(); },
                [this](int row) {
                    QRect rect = visualRect(m_records->index(row));
                    rect.setHeight(int(LibraryCardPainter::rowHeight));
                    return rect;
                })
{
    setUpLibraryView(this, vm, m_hover);
    // QListView may then measure one row and use that size for all, which holds because sizeHint()
    // ignores its index.
    setUniformItemSizes(true);
    setItemDelegate(new LibraryRowDelegate(this));
    setModel(records);
    // Even with empty margins this puts the extra top pixel in place; fitHeight() returns at once
    // here, since m_scrolls starts true.
    setContentMargins({});

    m_menu = new QuorrelContextMenu(viewport());
    // Qt runs the filter installed last first, so the items are set before the menu's own filter
    // sees the press.
    viewport()->installEventFilter(this);

    for (LibraryImages *images : {m_thumbnails, m_siteIcons})
        connect(images, &LibraryImages::arrived, viewport(), qOverload<>(&QWidget::update));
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
        // Lifts the limits setFixedHeight() left behind, or the view would stay at its last fitted
        // height.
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
    // The same truncated sum as in sizeHint(), so the total matches the rows. If row and gap came
    // to 50, three rows with margins of 4 above and below would give 150 + 4 + 1 + 4 = 159.
    const int content = rows * int(LibraryCardPainter::rowHeight + LibraryCardPainter::rowGap);
    setFixedHeight(content + m_margins.top() + 1 + m_margins.bottom());
}

void LibraryListView::mousePressEvent(QMouseEvent *event)
{
    m_pointer.press(event);
}

void LibraryListView::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer.move(event);
}

void LibraryListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_pointer.release(event);
}

void LibraryListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a quick pair as a double click instead of a press; without this
    // it would be lost.
    m_pointer.press(event);
}

void LibraryListView::keyPressEvent(QKeyEvent *event)
{
    if (!m_actions->openFromKey(event, currentIndex(), *m_records))
        QListView::keyPressEvent(event);
}

void LibraryListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A right press opens its menu on the viewport; this is the menu key's.
    const QModelIndex current = currentIndex();
    if (event->reason() != QContextMenuEvent::Keyboard || !current.isValid()) {
        event->ignore();
        return;
    }
    QRect row = visualRect(current);
    row.setHeight(int(LibraryCardPainter::rowHeight));
    m_actions->openMenuFromKeyboard(m_menu, m_records->record(current.row()), true, row);
    event->accept();
}

bool LibraryListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        m_pointer.hover(-1);
    return QListView::viewportEvent(event);
}

bool LibraryListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        // A press on no row empties the menu, so it does not keep the items of a row pressed
        // earlier.
        if (index.isValid())
            m_menu->setItems(m_actions->menuItems(m_records->record(index.row()), true));
        else
            m_menu->setItems({});
    }
    return QListView::eventFilter(watched, event);
}
