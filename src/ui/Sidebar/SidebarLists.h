#pragma once

#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/ProductDropdown.h"
#include "Support/RowListModel.h"
#include "Workspace/WorkspaceTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class AppIconView;
class QLineEdit;
class WorkspaceVM;

// The "more" button of a hovered sidebar row: a 24 × 24 trigger of a dropdown
// holding the row's menu.
class TreeMoreButton : public ProductDropdown {
    Q_OBJECT
public:
    TreeMoreButton(const QList<QuorrelMenuItem> &items, L help, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

private:
    AppIconView *m_icon;
};

struct FolderTreeRowKeys {
    static QUuid key(const FolderTreeRow &row) { return row.folder.id; }
    // The name the row shows: the default folder's reads in the current language, for screen readers too.
    static QString title(const FolderTreeRow &row) { return row.folder.displayName(); }
};
using FolderTreeModel = RowListModel<FolderTreeRow, FolderTreeRowKeys>;

struct ChatThreadKeys {
    static QString key(const QJsonObject &row);
    static QString title(const QJsonObject &row);
};
using ChatHistoryModel = RowListModel<QJsonObject, ChatThreadKeys>;

// What a sidebar list shares: hover tracking, the more button on the hovered
// row, the right-click menu of the row under the pointer, a press that becomes a
// click or a drag, and its height under the sidebar's cap.
class SidebarListView : public QListView {
    Q_OBJECT
public:
    explicit SidebarListView(WorkspaceVM &vm, QWidget *parent = nullptr);

    static constexpr int rowHeight = 30; // 29 drawn, 1 apart
    // With the last row's 1 px gap, 4 clear below the last row.
    static constexpr int bottomInset = 3;

    WorkspaceVM &vm() const { return m_vm; }
    int hoveredRow() const { return m_hovered; }
    // The height the sidebar has: the list takes its content height up to its share of it.
    void setViewportHeight(qreal height);
    int contentHeight() const;
    TreeMoreButton *moreButton() const { return m_more; }
    QuorrelContextMenu *contextMenu() const { return m_menu; }
    // The row's menu entries (rename, delete).
    virtual QList<QuorrelMenuItem> menuItems(int row) = 0;
    // Drags the row as a pointer drag past the start distance does; returns when the drag ends.
    virtual void startRowDrag(int row) = 0;

signals:
    void contentHeightChanged();

protected:
    virtual void rowClicked(int row, QPoint pos) = 0;
    virtual bool moreButtonShown(int row) const { return row == m_hovered; }

    void setHovered(int row);
    void refreshMoreButton();
    void updateHeight();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Return, Enter and Space on the current row do what a click on it does.
    void keyPressEvent(QKeyEvent *event) override;
    // The menu key opens the current row's menu, as a right press on it does.
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The current row wears the focus ring while the list has the keyboard.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    // Scrolls the list to its start or end when a drag is over its first or last row.
    void edgeScroll(int row);

private:
    WorkspaceVM &m_vm;
    int m_hovered = -1;
    int m_moreRow = -1;
    QPointer<TreeMoreButton> m_more;
    QuorrelContextMenu *m_menu;
    std::optional<QPoint> m_pressPos;
    int m_pressRow = -1;
    qreal m_viewportHeight = 0;
};

// The folder tree of the sidebar: one row per folder with its guide lines,
// marker, name and count; a click shows the folder, a drag reorders siblings,
// a dropped library item moves into the folder.
class FolderTreeView : public SidebarListView {
    Q_OBJECT
public:
    explicit FolderTreeView(WorkspaceVM &vm, QWidget *parent = nullptr);

    // The folder whose row is being dragged; cleared when the drag ends, wherever it ends.
    static std::optional<QUuid> folderDragActive;

    FolderTreeModel *treeModel() const { return m_model; }
    const std::optional<QUuid> &dropTargetId() const { return m_dropTarget; }
    std::optional<QUuid> reorderTargetId() const { return m_reorderTarget; }
    bool reorderBefore(const QUuid &folder) const { return m_reorderBefore.value(folder, true); }
    bool isActive(const FavoriteFolder &folder) const;
    QList<QuorrelMenuItem> menuItems(int row) override;
    void startRowDrag(int row) override;
    // Asks before deleting; nothing when another modal window is open.
    void confirmDeleteFolder(const FavoriteFolder &folder);
    QPointer<class DangerConfirmSheet> deleteAlert() const { return m_alert; }

signals:
    void folderEditRequested(const QUuid &folderId);

protected:
    void rowClicked(int row, QPoint pos) override;
    // A name cut at the row's width is the row's tooltip.
    bool viewportEvent(QEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class FolderRowDelegate;
    void reload();
    // Selects the row of the folder the Library shows, for screen readers; none elsewhere.
    void selectActive();
    void setDropTarget(const std::optional<QUuid> &id, int row);
    void setReorderTarget(const std::optional<QUuid> &id, int row);

    FolderTreeModel *m_model;
    std::optional<QUuid> m_dropTarget;
    std::optional<QUuid> m_reorderTarget;
    QHash<QUuid, bool> m_reorderBefore;
    QPointer<class DangerConfirmSheet> m_alert;
};

// The chat history under the Chat entry: one row per thread, identified by its
// id, so a reload that reorders the threads leaves a rename with its thread.
class ChatHistoryView : public SidebarListView {
    Q_OBJECT
public:
    explicit ChatHistoryView(WorkspaceVM &vm, QWidget *parent = nullptr);

    // The thread whose row is being dragged; cleared when the drag ends, wherever it ends.
    static std::optional<QString> chatDragActive;

    ChatHistoryModel *historyModel() const { return m_model; }
    QList<QuorrelMenuItem> menuItems(int row) override;
    void startRowDrag(int row) override;
    bool isActive(const QJsonObject &row) const;
    // The rename in progress: the thread as it was when the rename began.
    const std::optional<QJsonObject> &renaming() const { return m_renaming; }
    QLineEdit *renameField() const;
    void beginRename(const QJsonObject &row);
    void commitRename();
    void cancelRename();
    std::optional<QString> reorderTargetId() const { return m_reorderTarget; }
    bool reorderBefore(const QString &thread) const { return m_reorderBefore.value(thread, true); }
    // The pin's square in a row's rectangle.
    static QRect pinRect(const QRect &row);

protected:
    void rowClicked(int row, QPoint pos) override;
    bool moreButtonShown(int row) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reload();
    void placeRenameField();
    int rowOfThread(const QString &id) const;

    ChatHistoryModel *m_model;
    std::optional<QJsonObject> m_renaming;
    QLineEdit *m_field = nullptr; // made at the first rename
    std::optional<QString> m_reorderTarget;
    QHash<QString, bool> m_reorderBefore;
};

// The confirmation of a chat deletion. It follows vm.chatDeleteTarget, which a
// history row sets with the thread captured when Delete was chosen, so it acts
// on that thread whatever the history holds by the time the user answers; the
// field is cleared when the alert closes. The shell keeps one for the window.
class ChatDeleteAlert : public QObject {
    Q_OBJECT
public:
    ChatDeleteAlert(WorkspaceVM &vm, QWidget *window);
    QPointer<class DangerConfirmSheet> alert() const { return m_alert; }

private:
    void present();
    WorkspaceVM &m_vm;
    QPointer<QWidget> m_window;
    QPointer<class DangerConfirmSheet> m_alert;
};
