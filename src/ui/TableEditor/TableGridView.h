#pragma once

#include "TableGridLayout.h"
#include "TableGridTextCache.h"
#include "DesignSystem/DropdownPanel.h"
#include "Tables/QuorTableDisplay.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/EditCommands.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

class QuorTableSession;
class QuorTableShownRecords;
class TableCellEditor;
class TableImageCache;
class WorkspaceVM;
enum class TableColumnSection;

// A cell by ids: record first, as in the cell identity "recordId:fieldId".
struct TableCellRef {
    QString recordId;
    QString fieldId;
    QString key() const { return recordId + u':' + fieldId; }
    friend bool operator==(const TableCellRef &, const TableCellRef &) = default;
};

// The spreadsheet of one open table, painted in one widget: up to 2,000 rows
// by 50 columns, so only the visible rows and columns are drawn, found by
// binary search over the running sums of the row heights and column widths.
// One in-cell text editor lives at a time. Formula values and the row order
// come from the last finished formula run; stored cells from the document.
class TableGridView : public QAbstractScrollArea, public EditCommandTarget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 48;
    static constexpr int kGutterLeft = 32;
    static constexpr int kGutterTop = 24;
    // Room right of the grid for the outer half of a row's delete chip, which is centred on the
    // grid's right end: the chip then lies on the last column's padding, over none of its text.
    static constexpr int kGutterRight = 13;

    TableGridView(WorkspaceVM *vm, QuorTableSession &session, QWidget *parent = nullptr);
    ~TableGridView() override;

    // As tall as the header and the rows (a short table is a short grid), with its gutters.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QuorTableSession &session() const { return m_session; }

    // The window's Edit commands on the grid: the table's history, and copy, paste
    // and clear of the selected cell.
    bool canPerformEditCommand(EditCommand command) const override;
    bool performEditCommand(EditCommand command) override;

    // ---- Hooks from the screen ----
    std::function<void()> onChange;
    std::function<void(const QString &recordId, const QString &fieldId)> onImportImage;
    std::function<void(const QUrl &file)> onImportFile;
    // Select and multi-select cells: `initial` is a typed character, else empty.
    std::function<void(const QString &recordId, const QString &fieldId, const QString &initial)> onEditChoices;
    // A header click or the session's request to name a new field.
    // Draws a choice of a select cell; the grid draws a plain chip without it. `texts`
    // holds the grid's shaped chip texts, in the chip font.
    std::function<void(QPainter &painter, const QRectF &rect, const QuorTableChoice &choice, TableGridTextCache &texts)>
        choiceChipPainter;
    // Column menu sections built elsewhere (choices, filter, formula, number format).
    std::function<QWidget *(const QString &fieldId, TableColumnSection section)> columnSectionFactory;
    void openColumnMenu(const QString &fieldId, TableColumnSection section, bool nameSelected = false);
    // A popup anchored to a cell (or, with an empty record id, to a header cell).
    DropdownPanel *openPopup(const QString &recordId, const QString &fieldId, QWidget *content,
                             DropdownPanel::Options options);
    // Edits are refused while the screen is read-only (a conflict, a failed load).
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    // ---- State shared with the other grid parts ----
    std::optional<TableCellRef> selectedCell() const { return m_selected; }
    std::optional<QString> editingCellKey() const { return m_editingKey; }
    int frozenColumns() const { return m_frozenColumns; }
    int frozenRows() const { return m_frozenRows; }
    void setFrozenColumns(int count);
    void setFrozenRows(int count);
    QPoint scrollOffset() const;

    // ---- Layout ----
    const TableGridLayout &layout() const { return m_layout; }
    // The records shown, in order, with their formula values (the last finished run).
    const QList<QJsonObject> &shownRecords() const;
    const QList<QJsonObject> &visibleFields() const { return m_fields; }
    // In viewport coordinates; empty when not shown or scrolled out.
    QRect cellRect(const QString &recordId, const QString &fieldId) const;
    QRect headerRect(const QString &fieldId) const;
    // Where the grid ends for a table with few rows: the header plus the rows.
    int contentHeight() const;

    // ---- Selection and keyboard ----
    void selectCell(const QString &recordId, const QString &fieldId, bool edit, bool reveal,
                    const std::optional<QString> &initial = std::nullopt);
    void moveSelection(int rows, int columns);
    void toggleDate(const QString &recordId, const QString &fieldId);
    void paste(const QString &text, const QString &recordId, const QString &fieldId);
    bool handleGridKey(QKeyEvent *event);
    void clearSelection();

    // ---- Moves (by index among the shown records / visible fields) ----
    void moveRow(int index, int target);
    void moveColumn(int index, int target);

    // ---- Cell edits (through the session, then onChange) ----
    void clearCell(const QString &recordId, const QString &fieldId);
    void toggleCheckbox(const QString &recordId, const QString &fieldId);

    // The cell editor's text edit (numbers keep the last valid value).
    void applyTextEdit(const TableCellRef &cell, const QString &text);

signals:
    void selectionChanged();
    void editingChanged();
    void frozenChanged();
    void scrolled();
    void shownRecordsChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TableGridPainter;
    
    friend class TableGridTestAccess;

    struct Drag {
        enum class Kind { none, row, column, resizeRow, resizeColumn } kind = Kind::none;
        int from = -1;
        QPoint press;
        QPoint pointer;
        bool active = false;
        double startSize = 0;
        QString targetId;
    };

    void documentChanged();
    // The shown fields, their displays and the view's filter and sort marks.
    void readFields(const QJsonObject &doc);
    void relayout();
    // After a relayout in which one row changed its height and nothing else moved but the
    // rows below it: moves their pixels by as much and asks for that row and the grid's
    // bottom edge alone; false (nothing done) when the move would not show the same.
    bool moveRowsBelow(const QList<int> &changedRows, const QList<double> &offsetsBefore);
    void updateScrollBars();
    void commit(const std::optional<QString> &key, const std::function<void(QJsonObject &)> &edit);
    void beginEdit(const TableCellRef &cell, bool selectAll);
    void endEdit();
    void cancelEdit();
    void placeEditor();
    void reveal(const TableCellRef &cell);
    void openCellMenu(const TableCellRef &cell, const QPoint &globalPos);
    void openDatePanel(const TableCellRef &cell);
    void hoverAt(const QPoint &pos);
    struct Hit;
    Hit hitTest(const QPoint &pos) const;
    // The resize strips, insertion lines and "+" buttons of the hovered boundaries (grid coordinates).
    struct Boundaries {
        QRectF columnStrip, columnLine, columnButton;
        QRectF rowStrip, rowLine, rowButton;
        QRectF appendColumn, appendRow;
    };
    Boundaries boundaries() const;
    void updateBoundaryHover(const QPointF &gridPoint);
    void addRowAt(int boundary);
    void addFieldAt(int boundary);
    static QString insertionTip(bool column);
    void commitDrag();
    void rebuildRows();
    // Brings the rows of the records an edit changed up to date; false when the rows
    // must be built again whole (records added, removed or moved, fields changed, a run landed).
    bool followEditedRecords(bool runChanged);
    // The run's record at `shownIndex` as shown now: itself while its stored record is as the run
    // read it, else the stored record with the run's formula values. Gives the row and its cells.
    std::pair<QJsonObject, QJsonObject> rowNow(qsizetype shownIndex, const QJsonValue &stored,
                                               const QSet<QString> &formulaIds) const;
    QSet<QString> formulaFieldIds() const;
    void paintCell(QPainter &p, int row, int col, const QRectF &rect, bool frozenColumn);
    void paintHeaderCell(QPainter &p, int col, const QRectF &rect, bool frozenColumn);
    void paintRowBand(QPainter &p, int row, const QRectF &band);
    void paintChrome(QPainter &p);
    void paintGhosts(QPainter &p);
    QRectF gridCellRect(int row, int col) const;
    QRectF gridHeaderRect(int col) const;
    double visibleRowTop(int row) const;
    double visibleColumnEdge(int boundary) const;
    double rowCoverBottom() const;
    double frozenRight() const;
    QSizeF gridSize() const;
    QPointF toGrid(const QPoint &viewportPos) const;
    QRectF rowGripRect() const;
    QRectF columnGripRect() const;
    QRectF deleteChipRect() const;
    int rowIndexOf(const QString &recordId) const;
    int columnIndexOf(const QString &fieldId) const;
    QJsonValue cellValue(int row, int col) const;
    QString fieldType(int col) const;
    bool commitEdit(const std::optional<QString> &key, const std::function<void(QJsonObject &)> &edit);
    DropdownPanel *presentAnchored(const QRectF &gridRect, QWidget *content, DropdownPanel::Options options);
    // Closes every popup of the grid but `keep`.
    void closePopups(const QPointer<DropdownPanel> &keep = {});
    QString fieldIdAt(int col) const;
    QString recordIdAt(int row) const;

    WorkspaceVM *m_vm = nullptr;
    QuorTableSession &m_session;
    QuorTableShownRecords *m_shown = nullptr;
    TableImageCache *m_images = nullptr;
    TableGridLayout m_layout;
    QList<QJsonObject> m_fields;
    QStringList m_fieldIds;                       // of m_fields, read once per document change
    QList<QuorTableFieldDisplay> m_displays;
    QList<QList<QuorTableChoice>> m_fieldChoices;  // read once per document change, not per painted cell
    QStringList m_fieldTypes;
    QFontMetricsF m_captionMetrics{DS::caption()};
    // Elided texts and chip widths, measured once rather than on every frame.
    TableGridTextCache m_captionText{DS::caption()};
    TableGridTextCache m_chipText{DS::cardMeta()};
    TableGridTextCache m_headerText{DS::sectionLabel()};
    QList<QJsonObject> m_rows;                // shown records: stored cells now, formula values of the last run
    QList<QJsonObject> m_measuredRows;        // the stored record of each shown row, for its height
    QStringList m_rowIds;                     // of m_rows
    QList<QJsonObject> m_rowCells;            // the cells of m_rows
    // A document's records by id, carried from one version of the list to the next.
    struct RecordIndex {
        QJsonArray records;
        QStringList ids;                      // by position
        QHash<QString, qsizetype> last;       // the last position of each id
        QSet<QString> shared;                 // ids that name more than one record (or none)
        // Set by update: whether the ids stayed as they were, position by position, and
        // then the positions whose records changed.
        bool idsKept = false;
        QList<qsizetype> changed;
        void update(const QJsonArray &next);
    };
    RecordIndex m_nowIndex;                   // the session's document
    RecordIndex m_thenIndex;                  // the document the last run read
    QList<QJsonObject> m_shownIdsOf;          // the run whose ids and cells these are
    QStringList m_shownIds;
    QList<QJsonObject> m_shownCells;
    QHash<QString, int> m_rowIndexById;       // first shown row of each id
    QList<qsizetype> m_rowShown;              // each row's place among the run's records
    QJsonValue m_rowsFields;                  // the document's fields when the rows were built
    // The rows the last rebuild changed while keeping every row in its place (none when
    // rows came or went or moved): the next layout repaints only them if no size changed.
    std::optional<QList<int>> m_changedRows;
    bool m_fieldsReread = false; // the header and columns may read differently: paint it all
    QSet<QString> m_filteredFieldIds;
    bool m_fieldsRead = false;
    QJsonValue m_readFields;                  // the document's fields and views last read
    QJsonValue m_readViews;
    QString m_sortFieldId;                    // the view's sort, marked in its column's header
    bool m_sortDescending = false;
    QList<QPointer<DropdownPanel>> m_popups;
    QList<QPointer<QWidget>> m_anchors;
    QPointer<DropdownPanel> m_nameMenu; // the column menu opened on its name section
    bool m_hoveredGrid = false;
    bool m_leftGutterHovered = false;
    bool m_topGutterHovered = false;
    bool m_deleteChipHovered = false;
    bool m_chromeActive = false;
    bool m_readOnly = false;
    int m_hintHeight = -1;
    int m_frozenColumns = 0;
    int m_frozenRows = 0;
    std::optional<TableCellRef> m_selected;
    std::optional<QString> m_editingKey;
    bool m_typedEdit = false;
    QJsonValue m_originalValue;
    TableCellEditor *m_editor = nullptr;
    std::optional<TableCellRef> m_dateCell;
    QPointer<DropdownPanel> m_datePanel;
    std::optional<QString> m_hoveredRowId;
    std::optional<int> m_hoveredColumn;
    std::optional<int> m_insertColumn;
    std::optional<int> m_insertRow;
    QHash<QString, double> m_liveWidths;
    QHash<QString, double> m_liveHeights;
    Drag m_drag;
};
