#pragma once

#include "DesignSystem/Layouts.h"
#include "Library/LibraryCardPainter.h"
#include "Library/LibraryRecordsModel.h"
#include "Library/LibraryViewActions.h"

#include <QAbstractItemView>
#include <QHash>
#include <QPointer>

class LibraryHoverAnimator;
class LibraryImages;
class LibraryViewActions;
class QuorrelContextMenu;
class WorkspaceVM;

// The library's grid of cards: columns of equal width, each card placed in the
// column that is shortest at that moment. Cards are painted, not widgets; heights
// are measured once per width and record and kept until either changes, and only
// the cards on screen are painted, found by a search in each column.
class LibraryMasonryView : public QAbstractItemView {
    Q_OBJECT
public:
    // `actions` null: the view makes its own (a view used on its own).
    LibraryMasonryView(WorkspaceVM &vm, LibraryRecordsModel *records, LibraryViewActions *actions = nullptr,
                       QWidget *parent = nullptr);
    ~LibraryMasonryView() override;

    // Off: the view does not scroll and is exactly as tall as its cards (search results).
    void setScrolls(bool scrolls);
    bool scrolls() const { return m_scrolls; }
    // Space kept around the cards inside the view (the content column's paddings).
    void setContentMargins(const QMargins &margins);

    int columnCount() const { return m_columns; }
    qreal columnWidth() const { return m_columnWidth; }
    qreal contentHeight() const { return m_contentHeight; }
    // A card's rectangle in viewport coordinates; empty for a row out of range.
    QRectF cardRect(int row) const;
    // Some cards past the first screens still stand at an estimated height.
    bool hasEstimates() const { return m_estimated; }
    // Rows whose cards intersect the visible part, in no particular order.
    QList<int> visibleRows() const;

    LibraryImages *thumbnails() const { return m_thumbnails; }
    LibraryImages *siteIcons() const { return m_siteIcons; }
    QuorrelContextMenu *contextMenu() const { return m_menu; }
    LibraryHoverAnimator *hover() const { return m_hover; }
    LibraryViewActions *actions() const { return m_actions; }
    // Lays out now what is waiting (tests, benchmarks).
    void layoutNow();

    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QSize sizeHint() const override;

protected:
    // The arrows move along a column (up, down) or to the nearest card of the next column
    // (left, right); Home and End go to the first and last card.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    // Return opens the card the keyboard is on; the menu key opens its menu.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowAt(const QPointF &viewportPoint) const;
    // Rows whose cards reach into content rows `top`…`bottom`, column by column.
    QList<int> rowsBetween(qreal top, qreal bottom) const;
    // Where a card is drawn in the viewport, lifted and scaled by its hover progress, and
    // the part of the viewport its face and shadow touch.
    QTransform liftOf(const QRectF &rect, qreal lift) const;
    QRect paintedRect(int row) const;
    LibraryCardPainter::Context context() const;
    void scheduleLayout();
    // `exact`: every card measured now; otherwise the cards past the first screens
    // take an estimate and are measured in slices on later turns of the event loop.
    void relayout(bool exact = true);
    void measureSlice();
    void queueSlice();
    qreal measuredHeight(int row, qreal columnWidth, const LibraryCardPainter::Context &c);
    void forget(int first, int last);
    void forgetRowHeights();
    void imageArrived(const QUrl &url);
    // Repaints the cards on screen that draw `url`: as their thumbnail, or (`siteIcon`) as their site icon.
    void repaintCardsShowing(const QUrl &url, bool siteIcon);

    WorkspaceVM &m_vm;
    LibraryRecordsModel *m_records;
    LibraryViewActions *m_actions;
    LibraryImages *m_thumbnails;
    LibraryImages *m_siteIcons;
    LibraryHoverAnimator *m_hover;
    QuorrelContextMenu *m_menu;
    GreedyWaterfallLayout m_waterfall;

    bool m_scrolls = true;
    bool m_layoutPending = false;
    qreal m_layoutWidth = -1;
    int m_columns = 1;
    qreal m_columnWidth = 0;
    qreal m_contentHeight = 0;
    QList<QRectF> m_rects;                 // content coordinates, by row
    QList<QList<int>> m_rowsByColumn;      // each column's rows, top to bottom
    QHash<QUuid, qreal> m_heights;         // at m_columnWidth
    // The same heights by row, kept in step with the model's row changes, so a layout of
    // a large library reads an array instead of looking each card up; NaN where the
    // row's height is to be found in m_heights (or measured).
    QList<qreal> m_rowHeights;
    bool m_estimated = false;              // the layout holds estimates for cards not yet measured
    bool m_sliceQueued = false;
    int m_sliceFrom = 0; // the row the next slice starts from
    int m_firstScreens = 0;             // the cards of the first two screens (at least ~80 high each)
    bool m_firstScreensPending = false; // some of them stand at an estimate
    qreal m_measuredBottom = 0;         // the layout measured every card starting above this
    // Image cards waiting for a picture's size, by the picture's key: one answer serves every
    // address of the same picture.
    QHash<QString, QSet<QUuid>> m_imageUsers;

    LibraryRowPointer m_pointer;
};
