#pragma once

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QTableView;

// Reading comma-separated text for the read-only preview.
class QFont;

namespace CsvPreview {

using Rows = QList<QStringList>;

// One pass: quotes open and close anywhere in a field ("" inside quotes is one
// quote), CR, LF and CR LF end a row outside quotes, rows without any non-empty
// cell are dropped. Cells are not trimmed.
Rows parse(QStringView text);
// The same on a worker thread, for files too big to read on the main thread.
QCoro::Task<Rows> parseInBackground(QString text);
// Spreadsheet letters of a zero-based column: 0 → A, 26 → AA; empty for a negative index.
QString columnLabel(int index);
// What a cell shows in `width`: one line, cut at the tail; a text with line breaks shows its
// first line and the ellipsis.
QString cellLine(const QString &text, const QFont &font, qreal width);

} // namespace CsvPreview

// The rows of a parsed file as a table: at most `maxRows` rows and `maxColumns`
// columns, as wide as the widest row of the whole file (shorter rows read empty).
class CsvTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int maxRows = 10000;
    // One very wide row must not make a grid of that many columns.
    static constexpr int maxColumns = 1000;

    explicit CsvTableModel(QObject *parent = nullptr);

    void setRows(CsvPreview::Rows rows);
    const CsvPreview::Rows &rows() const { return m_rows; }
    // Of the whole file, not only of what is shown.
    qsizetype totalRows() const { return m_rows.size(); }
    qsizetype totalColumns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CsvPreview::Rows m_rows;
    qsizetype m_columns = 0;
};

// The spreadsheet-like grid of a CSV file: lettered columns, numbered rows, the
// header pinned, and a notice under it when rows or columns were cut.
class SpreadsheetPreviewTable : public QWidget {
    Q_OBJECT
public:
    // `rowLimitTemplate` holds "{rows}" and "{total}".
    SpreadsheetPreviewTable(QString rowLimitTemplate, int columnWidth = 150, QWidget *parent = nullptr);

    void setRows(CsvPreview::Rows rows);
    // Parses off the main thread and shows the rows when they are ready; a newer
    // call wins over one still parsing.
    void loadText(QString text);

    // The notice for a table of `totalRows` rows: none up to the limit.
    static std::optional<QString> rowNotice(const QString &rowLimitTemplate, qsizetype totalRows,
                                            const QLocale &locale = QLocale());
    static std::optional<QString> columnNotice(qsizetype totalColumns, const QLocale &locale = QLocale());

    CsvTableModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    // The notice as shown; empty when none.
    QString notice() const;

signals:
    void rowsReady();

private:
    QString m_template;
    CsvTableModel *m_model;
    QTableView *m_view;
    QLabel *m_notice;
    quint64 m_generation = 0;
};
