#pragma once

#include "DesignSystem/ContextMenu.h"
#include "Workspace/WorkspaceRecord.h"

#include <QObject>
#include <QPixmap>

class WorkspaceVM;

// What a click, a drag and the right-click menu of a library card or row do, shared
// by the grid and the list. Actions that open something another part of the window
// owns (the folder picker, the image actions) leave as signals.
class LibraryViewActions : public QObject {
    Q_OBJECT
public:
    explicit LibraryViewActions(WorkspaceVM &vm, QObject *parent = nullptr);

    WorkspaceVM &vm() const { return m_vm; }
    void open(const WorkspaceRecord &record);
    QList<QuorrelMenuItem> menuItems(const WorkspaceRecord &record, bool showsEdit);
    // Runs the drag of `record` from `source` (returns when it ends).
    void drag(const WorkspaceRecord &record, QWidget *source, const QPixmap &image, const QPoint &hotSpot);

signals:
    void imageDownloadRequested(const WorkspaceRecord &record);
    void imageCopyRequested(const WorkspaceRecord &record);
    void moveToFolderRequested(const WorkspaceRecord &record);

private:
    WorkspaceVM &m_vm;
};
