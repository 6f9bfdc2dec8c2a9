#pragma once

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class DocBlockRowView;
class DocDocEditor;
class QScrollArea;
struct DocBlockModel;

// The block rows of a document, laid out top to bottom under a header (title
// and meta row). Rows exist only for the blocks in the visible range plus a
// margin; the others take their last measured or an estimated height, so a
// document of thousands of blocks opens with a screenful of rows.
class DocBlockListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int makeMargin = 600;     // rows are made this far beyond the viewport
    static constexpr int keepMargin = 1800;    // and deleted beyond this
    static constexpr int tapAreaHeight = 90;
    static constexpr int bottomPadding = 96;

    DocBlockListView(DocDocEditor &editor, QWidget *header, QScrollArea *scroll, QWidget *parent = nullptr);
    ~DocBlockListView() override;

    // Block index → top in this widget; heights measured or estimated.
    int blockTop(int index) const;
    int blockHeight(int index) const;
    int liveRowCount() const { return int(m_rows.size()); }
    DocBlockRowView *rowFor(const QUuid &id) const;
    const QHash<QUuid, DocBlockRowView *> &rows() const { return m_rows; }
    // Scrolls the block into view and makes its row now.
    void reveal(const QUuid &id);
    // Height of a block without a row, from its content and the width.
    static int estimatedHeight(const DocBlockModel &block, int width);

signals:
    // The frames of the live rows moved (in this widget's coordinates).
    void rowFramesMoved();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void blockChanged(const QUuid &id);
    void relayout();
    void syncRows();
    void placeRows();
    void scheduleLayout();
    int headerHeight() const;
    int rowHeight(int index) const;
    DocBlockRowView *makeRow(int index);

    DocDocEditor &m_editor;
    QPointer<QWidget> m_header;
    QScrollArea *m_scroll;
    QHash<QUuid, DocBlockRowView *> m_rows;
    QHash<QUuid, const DocBlockModel *> m_shown; // the block value each row last got
    QHash<QUuid, bool> m_hiddenSent;             // and whether a folded heading hid it then
    std::vector<int> m_tops;                     // size = blocks + 1
    std::vector<int> m_heights;                  // per block, valid unless m_allDirty
    bool m_allDirty = true;                      // the list or the width changed
    QSet<QUuid> m_dirty;                         // blocks whose height must be measured again
    int m_laidOutWidth = -1;
    QHash<QUuid, int> m_measured;                // heights of rows that existed, at m_measuredWidth
    int m_measuredWidth = 0;
    bool m_layoutQueued = false;
    bool m_inLayout = false;
};
