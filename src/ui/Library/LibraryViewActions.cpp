#include "Library/LibraryViewActions.h"

#include "Library/LibraryDragItem.h"
#include "Library/LibraryRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QDrag>
#include <QPointer>

LibraryViewActions::LibraryViewActions(WorkspaceVM &vm, QObject *parent) : QObject(parent), m_vm(vm) {}

void LibraryViewActions::open(const WorkspaceRecord &record)
{
    m_vm.open(record, false);
}

QList<QuorrelMenuItem> LibraryViewActions::menuItems(const WorkspaceRecord &record, bool showsEdit)
{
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
