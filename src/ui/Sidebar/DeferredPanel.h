#pragma once

#include "Support/RowListModel.h"
#include "Workspace/WorkspaceRecord.h"
#include "Workspace/WorkspaceTypes.h"

#include <QHash>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <limits>

class QLabel;
class QVariantAnimation;
class QuorrelContextMenu;
class WorkspaceVM;

// Tells its owner which Later/Todo panel is active (the hovered kind, else the
// pinned one) each time that changes; the sidebar entries and the shell's
// panel host follow it.
class DeferredPanelObserver : public QObject {
    Q_OBJECT
public:
    explicit DeferredPanelObserver(WorkspaceVM &vm, QObject *parent = nullptr);
    std::optional<WorkspaceSection> activeKind() const { return m_kind; }

signals:
    void activeKindChanged(std::optional<WorkspaceSection> kind);

private:
    void refresh();
    WorkspaceVM &m_vm;
    std::optional<WorkspaceSection> m_kind;
};

struct WorkspaceRecordKeys {
    static QUuid key(const WorkspaceRecord &record) { return record.id(); }
    static QString title(const WorkspaceRecord &record) { return record.title().value_or(QString()); }
};
using DeferredRecordsModel = RowListModel<WorkspaceRecord, WorkspaceRecordKeys>;

// Where the parts of a card or row sit, for painting and for hit-testing alike.
struct LaterCardLayout {
    QRectF card;
    std::optional<QRectF> preview;
    QRectF source;
    QRectF title;
    QStringList titleLines;
    std::optional<QRectF> meta;
    std::optional<QString> metaText;
    qreal height = 0;
};
struct TodoRowLayout {
    QRectF card;
    QRectF checkbox;
    QRectF title;
    QString titleText;
    std::optional<QRectF> dot;
    std::optional<QRectF> reminder;
    std::optional<QRectF> remark;
    std::optional<QRectF> link; // the linked part of the remark
    qreal height = 0;
};

// The cards of the Later panel or the rows of the To-do panel: one painted list
// over the panel's records. The panel is 400 wide, so the Later waterfall is one
// column and a list is all it takes.
class DeferredRecordsView : public QListView {
    Q_OBJECT
public:
    DeferredRecordsView(WorkspaceVM &vm, WorkspaceSection kind, QWidget *parent = nullptr);

    static constexpr int gap = 12;

    WorkspaceSection kind() const { return m_kind; }
    DeferredRecordsModel *recordsModel() const { return m_model; }
    void setRecords(const QList<WorkspaceRecord> &records);
    // The list's full height with its insets; once the sum passes `atMost` the rows
    // after it are not measured (the panel is never taller than its cap).
    int contentHeight(int atMost = std::numeric_limits<int>::max()) const;
    // A row's height at `width` without the gap below it, kept per record until the
    // record, its picture's state or the width changes.
    int rowHeight(const WorkspaceRecord &record, qreal width) const;
    bool showsPreview(const WorkspaceRecord &record) const;
    LaterCardLayout laterLayout(const WorkspaceRecord &record, qreal width) const;
    TodoRowLayout todoLayout(const WorkspaceRecord &record, qreal width) const;
    QList<class QuorrelMenuItem> menuItems(const WorkspaceRecord &record) const;
    QImage preview(const QUrl &url) const { return m_images.value(url); }
    QImage siteIcon(const QUrl &url) const { return m_icons.value(url); }
    void requestPreview(const QUrl &url) const;
    void requestSiteIcon(const QUrl &url) const;
    int hoveredRow() const { return m_hovered; }
    // Acts as a click at `pos` in the viewport (tests use it as the mouse does).
    void clickAt(QPoint pos);

signals:
    void contentHeightChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The menu key opens the current entry's menu, as a right press on it does.
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayoutRows();

    WorkspaceVM &m_vm;
    WorkspaceSection m_kind;
    DeferredRecordsModel *m_model;
    class ScrollThumb *m_thumb;
    QuorrelContextMenu *m_menu;
    int m_hovered = -1;
    int m_pressRow = -1;
    mutable QHash<QUrl, QImage> m_images;
    mutable QSet<QUrl> m_failed;
    mutable QSet<QUrl> m_pending;
    mutable QHash<QUrl, QImage> m_icons;
    mutable QSet<QUrl> m_iconPending;
    // Row heights by record id: measuring a title takes a text layout, and the list
    // asks for every row's height on each layout. Kept per kind across the panel's
    // openings (it is built anew each time it opens, and measuring a thousand rows
    // again held the window at every opening), for the fonts and language they were
    // measured in.
    struct MeasuredRow {
        DeferredItem item;
        bool preview = false;
        qreal width = 0;
        int height = 0;
    };
    struct MeasuredRows {
        QString fonts;
        QHash<QUuid, MeasuredRow> rows;
    };
    static MeasuredRows &measuredRows(WorkspaceSection kind);
    // Forgets the heights when the fonts or the language they were measured in have changed.
    void checkMeasuredFonts();
    QHash<QUuid, MeasuredRow> &m_heights;
};

// The Later or To-do drop-down panel: title, filter and sort menu, add button,
// and the cards or rows of the active kind; skeletons while the items load and
// an empty state when nothing matches. 400 wide, as tall as its content up to
// `maxHeight`. The shell builds one per opening and places it.
class DeferredPanelView : public QWidget {
    Q_OBJECT
public:
    DeferredPanelView(WorkspaceVM &vm, WorkspaceSection kind, qreal maxHeight, QWidget *parent = nullptr);

    static constexpr int panelWidth = 400;

    void setMaxHeight(qreal height);
    // The height the panel grows to: its header and content, at most maxHeight.
    int targetHeight() const;
    WorkspaceSection kind() const { return m_kind; }
    DeferredRecordsView *list() const { return m_list; }
    QWidget *skeleton() const { return m_skeleton; }
    QWidget *emptyState() const { return m_empty; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *sectionTitle() const { return m_sectionTitle; }
    QLabel *sectionCount() const { return m_sectionCount; }
    class ProductDropdown *filterMenu() const { return m_filterMenu; }
    class QAbstractButton *addButton() const { return m_add; }
    class QAbstractButton *showAllButton() const { return m_showAll; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void rebuildFilterMenu();
    void refreshHeight();

    WorkspaceVM &m_vm;
    WorkspaceSection m_kind;
    qreal m_maxHeight;
    QWidget *m_head;
    class ProductDropdown *m_filterMenu = nullptr;
    QString m_filterMenuBuilt; // the language, filter and sort the menu's rows show
    class QAbstractButton *m_add = nullptr;
    QWidget *m_sectionRow;
    QLabel *m_sectionTitle;
    QLabel *m_sectionCount;
    DeferredRecordsView *m_list;
    QWidget *m_skeleton;
    QWidget *m_empty;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    class QAbstractButton *m_showAll;
    QVariantAnimation *m_heightAnimation;
    class ShadowUnderlay *m_shadow = nullptr;
    // No compositor: the glass has nothing to blend with, so the panel paints over an opaque base
    // and the page under it stays hidden. Asked again each time the panel shows.
    bool m_opaque = false;
};
