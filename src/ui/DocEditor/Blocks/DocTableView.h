#pragma once

#include "DocMentionChip.h"
#include "DocTableCellEditor.h"
#include "DocTableModel.h"

#include <unordered_map>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class DocTableCellTextView;
class DocTableGrid;
class DocTableAxisHandle;
class QAbstractButton;
class QTextDocument;
struct DocMentionPreviewContent;

// A table block shown and edited in place: a grid inside a horizontal scroll
// area, a grip beside every row and above every column, add buttons, resize
// strips on the column and row edges, and one live cell editor laid over the
// focused cell. The other cells are painted from text layouts cached per cell
// by (runs, width), so a keystroke lays out the edited cell again and sums its
// row; a text view per cell would put hundreds of editors into one document.
//
// The view changes its block only through `write` (the binding), then calls
// `onSave` (a structural change or the end of a resize drag), `onTyping` (a
// cell's text changed) or, when the user moves to another cell, `onFocusChange`.
class DocTableView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const DocBlockModel &)> write;
        std::function<void()> onSave;
        std::function<void()> onTyping;
        std::function<void()> onFocusChange;
        std::function<void(bool redo)> historyAction;
        std::function<std::optional<DocMentionChip::Look>(const QString &itemId)> chipLook;
        std::function<std::optional<DocMentionPreviewContent>(const QString &itemId)> previewContent;
        std::function<void(const QString &itemId)> onOpenMention;
        // A cell of this table took (the id) or left (none) the keyboard.
        std::function<void(std::optional<QUuid> tableId)> onKeyboard;
    };

    explicit DocTableView(QWidget *parent = nullptr);
    ~DocTableView() override;

    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }
    // The block's newest value; `renderRevision` moves when the document was
    // replaced from outside (undo), so the live cell takes the stored text.
    void setBlock(const DocBlockModel &block, int renderRevision = 0, int mentionRevision = 0);
    const DocBlockModel &block() const { return m_block; }

    // Lays the columns out again for the view's width when that changed. A table made while
    // its row was still hidden can be given its width without a resize event reaching it,
    // so the row calls this after placing it; the resize event calls it too.
    void followWidth();

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

    // State and geometry (grid coordinates).
    std::optional<DocTableCellID> focused() const { return m_focused; }
    const QList<qreal> &columnWidths() const { return m_widths; }
    const QList<qreal> &rowHeights() const { return m_heights; }
    QRectF cellRect(int row, int col) const;
    QRectF columnResizeStrip(int col) const;
    QRectF rowResizeStrip(int row) const;
    DocTableGrid *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    DocTableCellTextView *cellEditor() const { return m_editor; }
    DocTableAxisHandle *handle(bool row, int index) const;
    QAbstractButton *addButton(bool row) const;
    std::optional<int> rowDrop() const { return m_rowDrop; }
    std::optional<int> colDrop() const { return m_colDrop; }
    bool tableHovered() const { return m_hovered; }
    // How many cell texts were laid out since the view was made.
    int cellLayoutCount() const { return m_layoutCount; }

    // What the cells, handles and buttons do.
    void focusCell(int row, int col, std::optional<int> caret = std::nullopt);
    void navigate(const QString &command, int row, int col);
    void appendAxis(bool row);
    void deleteAxis(bool row, int index);
    void moveAxis(bool row, int source, int boundary);
    // Applies an axis payload dropped on a row (true) or column target.
    bool dropAxis(bool row, const QByteArray &payload, int boundary);

signals:
    void heightChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend class DocTableGrid;
    friend class DocTableAxisHandle;

    struct CellText {
        DocInlineRuns runs;
        qreal width = -1;
        qreal height = 0;
        std::unique_ptr<QTextDocument> document;
    };

    void writeBlock(bool structural);
    void relayout();
    void relayoutRow(int row);
    void placeChildren();
    void syncHandles();
    void syncEditor(bool force);
    void cellFocusedByUser(int row, int col);
    const CellText *cachedCell(int row, int col) const;
    qreal measure(int row, int col);
    int gridHeight() const;
    qreal gridWidth() const;
    void setHovered(bool hovered);
    void setDrop(bool row, std::optional<int> boundary);
    QString text(bool add, bool row) const;

    Callbacks m_callbacks;
    DocBlockModel m_block;
    QList<DocTableRow> m_rows; // normalized
    int m_rowCount = 0;
    int m_colCount = 0;
    qreal m_availableWidth = 0;
    QList<qreal> m_widths;
    QList<qreal> m_heights;
    QList<qreal> m_tops;
    std::unordered_map<quint64, CellText> m_cells;
    int m_layoutCount = 0;
    bool m_dark = false;
    int m_mentionRevision = 0;
    int m_hostRevision = 0;
    int m_localRevision = 0;

    std::optional<DocTableCellID> m_focused;
    std::optional<DocTableCellID> m_editorCell;
    bool m_hovered = false;
    std::optional<int> m_rowDrop;
    std::optional<int> m_colDrop;

    QScrollArea *m_scroll = nullptr;
    DocTableGrid *m_grid = nullptr;
    QPointer<DocTableCellTextView> m_editor;
    class DocMentionChipHandler *m_chips = nullptr;
    QList<DocTableAxisHandle *> m_rowHandles;
    QList<DocTableAxisHandle *> m_colHandles;
    QAbstractButton *m_addRow = nullptr;
    QAbstractButton *m_addColumn = nullptr;
    class ScrollRowArrows *m_arrows = nullptr;
};

// The painted grid inside the table's scroll area: cells, lines, the focus
// ring, drop bars, and the pointer on cells, resize strips and drop targets.
class DocTableGrid : public QWidget {
    Q_OBJECT
public:
    explicit DocTableGrid(DocTableView *table);
    DocTableView *table() const { return m_table; }

    // The cell under a point of the grid, when any.
    std::optional<DocTableCellID> cellAt(const QPointF &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Target {
        bool row = true;
        int index = 0;
        int boundary = 0;
    };
    std::optional<Target> targetAt(const QPointF &point) const;
    std::optional<QString> mentionAt(int row, int col, const QPointF &point) const;

    DocTableView *m_table;
    std::optional<int> m_resizeColumn;
    QList<qreal> m_resizeWidths;
    std::optional<int> m_resizeRow;
    qreal m_resizeStartHeight = 0;
    QPointF m_pressAt;
    bool m_cursorPushed = false;
};
