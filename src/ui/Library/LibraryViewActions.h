#pragma once

#include "DesignSystem/ContextMenu.h"
#include "Library/LibraryRecordsModel.h"
#include "Workspace/WorkspaceRecord.h"

#include <QObject>
#include <QPixmap>
#include <functional>

class LibraryHoverAnimator;
class QAbstractItemView;
class QKeyEvent;
class QMouseEvent;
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
    // The menu of `record` opened from the keyboard, over its card (`card`, in the menu's
    // target's coordinates), where a right press on it would open it.
    void openMenuFromKeyboard(QuorrelContextMenu *menu, const WorkspaceRecord &record, bool showsEdit,
                              const QRect &card);
    // Return or Enter without a modifier opens the card the keyboard is on (`current` of
    // `records`, when there is one); true when the key was that one and is taken.
    bool openFromKey(QKeyEvent *event, const QModelIndex &current, const LibraryRecordsModel &records);
    // Runs the drag of `record` from `source` (returns when it ends).
    void drag(const WorkspaceRecord &record, QWidget *source, const QPixmap &image, const QPoint &hotSpot);

signals:
    void imageDownloadRequested(const WorkspaceRecord &record);
    void imageCopyRequested(const WorkspaceRecord &record);
    void moveToFolderRequested(const WorkspaceRecord &record);

private:
    WorkspaceVM &m_vm;
};

// The grid's and the list's common set-up: no frame, selection or scroll bars (the
// window's overlay thumb shows the position; a bar would take width from the
// cards), per-pixel scrolling, the pointer tracked, a transparent viewport repainted
// when the hover, the selection, the section or the theme changes.
void setUpLibraryView(QAbstractItemView *view, WorkspaceVM &vm, LibraryHoverAnimator *hover);

// The pointer over the rows of the grid or the list: a left press becomes a drag
// once the pointer moves past the drag distance, or an open when it is released
// over the same row; a plain move hovers the row under the pointer.
class LibraryRowPointer {
public:
    // `rowAt`: the row under a viewport point, -1 for none. `face`: a row's card in
    // viewport coordinates, the picture the drag carries.
    LibraryRowPointer(QAbstractItemView *view, LibraryRecordsModel *records, LibraryViewActions *actions,
                      LibraryHoverAnimator *hover, std::function<int(const QPointF &)> rowAt,
                      std::function<QRect(int)> face);

    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);
    // The row under `point` hovered; -1: none.
    void hover(int row);

private:
    QAbstractItemView *m_view;
    LibraryRecordsModel *m_records;
    LibraryViewActions *m_actions;
    LibraryHoverAnimator *m_hover;
    std::function<int(const QPointF &)> m_rowAt;
    std::function<QRect(int)> m_face;
    int m_pressRow = -1;
    QPoint m_pressPos;
};
