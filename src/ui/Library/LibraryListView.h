/*
 * Declares a list view that either scrolls or grows to the height of all its rows, and whose
 * accessors give the row delegate what it needs to paint.
 */
#pragma once

#include "Library/LibraryRecordsModel.h"
#include "Library/LibraryViewActions.h"

#include <QListView>

class LibraryHoverAnimator;
class LibraryImages;
class LibraryViewActions;
class QuorrelContextMenu;
class WorkspaceVM;

// The library's narrow form: one painted row per record (type tile and title),
// with the cards' click, drag and right-click menu.
class LibraryListView : public QListView {
    Q_OBJECT
public:
    // `vm` and `records` are used for as long as the view lives and are not owned by it. With
    // `actions` null the view creates its own.
    LibraryListView(WorkspaceVM &vm, LibraryRecordsModel *records, LibraryViewActions *actions = nullptr,
                    QWidget *parent = nullptr);

    // False fixes the height to all rows, for a page that does the scrolling; true gives the
    // height back to the layout.
    void setScrolls(bool scrolls);
    bool scrolls() const { return m_scrolls; }
    void setContentMargins(const QMargins &margins);

    LibraryImages *thumbnails() const { return m_thumbnails; }
    LibraryImages *siteIcons() const { return m_siteIcons; }
    LibraryHoverAnimator *hover() const { return m_hover; }
    QuorrelContextMenu *contextMenu() const { return m_menu; }
    LibraryViewActions *actions() const { return m_actions; }
    WorkspaceVM &vm() const { return m_vm; }
    LibraryRecordsModel *records() const { return m_records; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Return opens the row the keyboard is on; the menu key opens its menu.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitHeight();

    WorkspaceVM &m_vm;
    LibraryRecordsModel *m_records;
    LibraryViewActions *m_actions;
    LibraryImages *m_thumbnails;
    LibraryImages *m_siteIcons;
    LibraryHoverAnimator *m_hover;
    // Created in the constructor body, before the event filter that uses it is installed.
    QuorrelContextMenu *m_menu = nullptr;
    QMargins m_margins;
    // Built from m_actions and m_hover, so it must stay declared after them.
    LibraryRowPointer m_pointer;
    bool m_scrolls = true;
};
