#pragma once

#include <optional>

#include "DesignSystem/KitButton.h"
#include "Texts/AppCopy.h"
#include "Texts/AppIcon.h"
#include "Workspace/WorkspaceTypes.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AppUpdater;
class ChatHistoryView;
class FolderTreeView;
class QScrollArea;
class QVBoxLayout;
class SidebarFooter;
class SidebarNavScrollHints;
class WorkspaceVM;

// One entry of the sidebar's navigation column: icon, label and an optional
// count; the icon alone, with the label as tooltip, in the collapsed form.
class SidebarNavEntry : public KitButton {
    Q_OBJECT
public:
    SidebarNavEntry(AppIcon icon, L label, QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setCount(std::optional<int> count);
    void setCollapsed(bool collapsed);
    QString label() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintRing(class QPainter &p) const;

    AppIcon m_icon;
    L m_label;
    bool m_active = false;
    bool m_collapsed = false;
    std::optional<int> m_count;
};

// The Later or To-do entry: hovering it shows its panel at once, leaving it
// lets the panel close after the hover model's delay.
class SidebarDeferredEntry : public SidebarNavEntry {
    Q_OBJECT
public:
    SidebarDeferredEntry(WorkspaceVM &vm, WorkspaceSection kind, QWidget *parent = nullptr);
    WorkspaceSection kind() const { return m_kind; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WorkspaceVM &m_vm;
    WorkspaceSection m_kind;
    // Where the last click on the entry let go, until the pointer leaves it.
    std::optional<QPointF> m_clickedAt;
};

// The fold button of the head: the sidebar icon, mirrored while expanded.
class SidebarFoldButton : public KitButton {
    Q_OBJECT
public:
    explicit SidebarFoldButton(QWidget *parent = nullptr);
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_expanded = true;
};

// The left column of the signed-in window: head, navigation column (Later and
// To-do, Daily Digest, Library, folder tree, Graph, Chat, chat history, Trash)
// and footer. The shell decides its width and passes the height it has.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(WorkspaceVM &vm, bool collapsed, bool foldable, qreal viewportHeight, QWidget *parent = nullptr);

    void setCollapsed(bool collapsed);
    bool collapsed() const { return m_collapsed; }
    // Whether the head shows a fold button (the shell's fold action exists).
    void setFoldable(bool foldable);
    // The height the shell gives the sidebar; it caps the two inner lists.
    void setViewportHeight(qreal height);
    void setUpdater(AppUpdater *updater);

    SidebarNavEntry *entry(L label) const;
    QList<SidebarNavEntry *> entries() const { return m_entries; }
    FolderTreeView *folderTree() const { return m_folders; }
    ChatHistoryView *chatHistory() const { return m_chats; }
    SidebarFooter *footer() const { return m_footer; }
    SidebarFoldButton *foldButton() const { return m_fold; }
    QWidget *head() const { return m_head; }
    QWidget *brand() const { return m_brand; }
    QScrollArea *navArea() const { return m_area; }

signals:
    // The fold button was pressed; the shell folds or unfolds the sidebar.
    void foldRequested();
    // Rename was chosen on a folder row (vm.folderEditor is set too).
    void folderEditRequested(const QUuid &folderId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshEntries();
    void refreshLists();
    void layoutHead();

    WorkspaceVM &m_vm;
    bool m_collapsed;
    bool m_foldable;
    qreal m_viewportHeight;
    QWidget *m_head;
    QWidget *m_brand;
    SidebarFoldButton *m_fold;
    QScrollArea *m_area;
    QPointer<SidebarNavScrollHints> m_hints;
    QList<SidebarNavEntry *> m_entries;
    SidebarNavEntry *m_chatEntry = nullptr;
    // Made in this order: the folder tree is the first to read the library, which at
    // start may wait for the offline snapshot's reader; what reads nothing of it is
    // made while that read goes on.
    ChatHistoryView *m_chats;
    SidebarFooter *m_footer;
    FolderTreeView *m_folders;
};
