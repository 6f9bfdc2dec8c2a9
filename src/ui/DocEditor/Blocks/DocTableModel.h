#pragma once

#include "Documents/DocDocEditorModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One cell of a document table.
struct DocTableCellID {
    int row = 0;
    int col = 0;
    friend bool operator==(const DocTableCellID &, const DocTableCellID &) = default;
};

// The rules of a document table that need no widget: sizes, navigation, and
// the operations on whole rows and columns. Every write stores the whole
// normalized grid, so the first edit of a block without rows stores its
// default grid.
namespace DocTableLayout {

constexpr qreal kMinColumn = 128;
constexpr qreal kMinRow = 24;
// Row handles on the leading side, the add-column button on the trailing side.
constexpr qreal kHandleGutter = 32;
constexpr qreal kTrailingGutter = 24;
constexpr qreal kHandleStrip = 24;
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 8;

int rowCount(const DocBlockModel &block);
int columnCount(const DocBlockModel &block);

// The width of every column: a stored width that is positive and finite, else
// the automatic share of what is left beside the gutters (at least 128).
QList<qreal> widths(const DocBlockModel &block, qreal available);
// The stored height of row r as a minimum, when it has one.
std::optional<double> storedHeight(const DocBlockModel &block, int row);
// A row is as tall as its tallest cell (plus the cell padding) and never less
// than its stored minimum.
qreal rowHeight(const QList<qreal> &cellTextHeights, std::optional<double> minimum);

} // namespace DocTableLayout

namespace DocTableOps {

// Where a navigation command leads from a cell, and whether a row is
// appended first; none: nothing happens.
struct Step {
    DocTableCellID cell;
    bool appendRow = false;
    friend bool operator==(const Step &, const Step &) = default;
};
std::optional<Step> navigate(const QString &command, int row, int col, int rows, int columns);

// Clamps a focused cell into a grid that shrank; none when nothing can be focused.
std::optional<DocTableCellID> clampFocus(std::optional<DocTableCellID> focused, int rows, int columns);

// Writes one cell; false (nothing written) outside the grid.
bool setCell(DocBlockModel &block, int row, int col, const DocInlineRuns &runs);
DocInlineRuns cell(const DocBlockModel &block, int row, int col);

void appendAxis(DocBlockModel &block, bool row);
// False when nothing changed (last row or column, or index outside).
bool deleteAxis(DocBlockModel &block, bool row, int index);
// Moves the row or column at `source` before `boundary` (0 … count); stored
// sizes travel with it. False when the order would not change or an index is outside.
bool moveAxis(DocBlockModel &block, bool row, int source, int boundary);

// A column edge dragged by dx from the widths at the drag's start: every
// column gets an explicit width; none when the recorded widths no longer fit.
std::optional<QList<std::optional<double>>> resizedWidths(const QList<qreal> &recorded, int col, qreal dx,
                                                           int columns);
// A row edge dragged by dy from the height at the drag's start.
QList<std::optional<double>> resizedHeights(const QList<std::optional<double>> &stored, int row, qreal startHeight,
                                            qreal dy, int rows);

// The drop boundary of a position within a row (vertical) or column (horizontal).
int dropBoundary(int index, qreal position, qreal extent);

} // namespace DocTableOps

// What a drag of a row or column carries: "<TABLE-UUID>:row|col:<index>".
namespace DocTableAxis {
extern const char *const mimeType;
QByteArray payload(const QUuid &tableId, bool row, int index);
// The index when the payload names this table and this axis; none otherwise.
std::optional<int> parse(const QByteArray &bytes, const QUuid &tableId, bool row);
} // namespace DocTableAxis
