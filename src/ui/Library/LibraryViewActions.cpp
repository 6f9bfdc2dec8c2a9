/*
 * Turns mouse and keyboard input on a library card into opening it, showing its menu or dragging
 * it. LibraryRowPointer remembers the row under a left press; later moves start a drag or update
 * the hover, and a release on the same row opens the record. Opening, editing and trashing go
 * straight to the workspace view model, while moving to a folder and the image actions leave as
 * signals.
 */
#include "Library/LibraryViewActions.h"

#include "DesignSystem/Theme.h"
#include "Library/LibraryDragItem.h"
#include "Library/LibraryHover.h"
#include "Library/LibraryRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

LibraryViewActions::LibraryViewActions(WorkspaceVM &vm, QObject *parent) : QObject(parent), m_vm(vm) {}

void LibraryViewActions::open(const WorkspaceRecord &record)
{
    m_vm.open(record, false);
}

QList<QuorrelMenuItem> LibraryViewActions::menuItems(const WorkspaceRecord &record, bool showsEdit)
{
    // Becomes null once this object is destroyed, so a menu item triggered later does nothing.
    QPointer<LibraryViewActions> self(this);
    // The menu outlives no view, but an item's action may run after the list changed:
    // it acts on the record it was built for.
    LibraryRules::MenuActions actions;
    actions.downloadImage = [self, record] {
        if (self)
            emit self->imageDownloadRequested(record);
    };
    actions.copyImage = [self, record] {
        if (self)
            emit self->imageCopyRequested(record);
    };
    actions.edit = [self, record] {
        if (self)
            self->m_vm.edit(record);
    };
    actions.move = [self, record] {
        if (self)
            emit self->moveToFolderRequested(record);
    };
    actions.trash = [self, record] {
        if (self)
            self->m_vm.trash(record);
    };
    return LibraryRules::menuItems(record, showsEdit, NativeLocalization::currentLanguage(), actions);
}

void LibraryViewActions::openMenuFromKeyboard(QuorrelContextMenu *menu, const WorkspaceRecord &record, bool showsEdit,
                                              const QRect &card)
{
    menu->setItems(menuItems(record, showsEdit));
    menu->openOver(card);
}

// Keypad Enter carries KeypadModifier, so that one is let past the modifier test; Ctrl+Return is
// left to the caller. The key counts as handled even with no current card.
bool LibraryViewActions::openFromKey(QKeyEvent *event, const QModelIndex &current, const LibraryRecordsModel &records)
{
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || (event->modifiers() & ~Qt::KeypadModifier))
        return false;
    if (current.isValid() && current.row() < records.rowCount())
        open(records.record(current.row()));
    event->accept();
    return true;
}

void LibraryViewActions::drag(const WorkspaceRecord &record, QWidget *source, const QPixmap &image,
                              const QPoint &hotSpot)
{
    auto *drag = new QDrag(source);
    drag->setMimeData(LibraryDragItem::fromRecord(record).toMimeData());
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(hotSpot);
    }
    // Drop targets decide what a drop means (a folder row moves, an editor links).
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

void setUpLibraryView(QAbstractItemView *view, WorkspaceVM &vm, LibraryHoverAnimator *hover)
{
    view->setFrameShape(QFrame::NoFrame);
    // The selected card follows the view model's selected id and section, not Qt's selection,
    // hence the repaints connected below.
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalScrollBar()->setSingleStep(24);
    // Without tracking, moves arrive only while a button is down and hover would not follow the
    // pointer.
    view->setMouseTracking(true);
    QWidget *viewport = view->viewport();
    viewport->setMouseTracking(true);
    viewport->setAutoFillBackground(false);
    view->setAutoFillBackground(false);
    QObject::connect(hover, &LibraryHoverAnimator::changed, viewport, qOverload<>(&QWidget::update));
    QObject::connect(&vm, &WorkspaceVM::selectedIdChanged, viewport, qOverload<>(&QWidget::update));
    QObject::connect(&vm, &WorkspaceVM::sectionChanged, viewport, qOverload<>(&QWidget::update));
    QObject::connect(&Theme::shared(), &Theme::changed, viewport, qOverload<>(&QWidget::update));
}

LibraryRowPointer::LibraryRowPointer(QAbstractItemView *view, LibraryRecordsModel *records, LibraryViewActions *actions,
                                     LibraryHoverAnimator *hover, std::function<int(const QPointF &)> rowAt,
                                     std::function<QRect(int)> face)
    : m_view(view), m_records(records), m_actions(actions), m_hover(hover), m_rowAt(std::move(rowAt)),
      m_face(std::move(face))
{
}

void LibraryRowPointer::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Negative when the press hits no card, which keeps move and release from acting on it.
    m_pressRow = m_rowAt(event->position());
    m_pressPos = event->position().toPoint();
}

void LibraryRowPointer::move(QMouseEvent *event)
{
    // Distance is the sum of both axes: with a start distance of 10, 6 across and 4 down begins a
    // drag. Below that, the move still updates the hover.
    if (m_pressRow >= 0 && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = m_pressRow;
        // Cleared before the drag, which runs its own event loop until the drop; a release
        // arriving afterwards then opens nothing.
        m_pressRow = -1;
        if (row < m_records->rowCount()) {
            const QRect rect = m_face(row);
            // The hot spot is the press point within the card: pressed at (130, 90) on a card at
            // (100, 60), it is (30, 30).
            m_actions->drag(m_records->record(row), m_view, m_view->viewport()->grab(rect), m_pressPos - rect.topLeft());
        }
        return;
    }
    hover(m_rowAt(event->position()));
}

void LibraryRowPointer::release(QMouseEvent *event)
{
    const int row = m_pressRow;
    m_pressRow = -1;
    if (event->button() == Qt::LeftButton && row >= 0 && row < m_records->rowCount() && m_rowAt(event->position()) == row)
        m_actions->open(m_records->record(row));
}

// Hover is kept by record id rather than row, so it stays with its card when rows shift. A
// negative row clears it; any other must be a current row of the model.
void LibraryRowPointer::hover(int row)
{
    m_hover->setHovered(row < 0 ? std::nullopt : std::optional(m_records->record(row).id()));
}
