/*
 * Turns comma-separated text into rows of strings and shows them in a read-only grid with lettered
 * columns and numbered rows. Text given to loadText is parsed on a worker thread, and its rows
 * come back through setRows, which fills the model, rebuilds the notice about cut rows and columns
 * and then emits rowsReady. The model keeps the whole parse but reports a capped size to the view,
 * while the notice is worked out from the full totals. A generation counter raised by both loading
 * calls lets the latest one win over a parse still running.
 */
#include "CsvPreview.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QCoroFuture>
#include <algorithm>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace CsvPreview {

// Walks the text once, with `quoted` deciding whether commas and line breaks are separators or
// content. For a,"b,""c""" the first comma ends the field a, the quoted comma is kept, each
// doubled quote adds one quote, and the last quote closes: the cells are a and b,"c". A quote that
// is not closed takes the rest of the text, line breaks included, into one cell.
Rows parse(QStringView text)
{
    Rows rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Ends the field along with the row, since the last cell has no comma after it. The blank test
    // also drops a line such as ,, whose cells are all empty.
    auto endRow = [&] {
        row.append(field);
        field.clear();
        const bool blank = std::all_of(row.cbegin(), row.cend(), [](const QString &c) { return c.isEmpty(); });
        if (!blank)
            rows.append(row);
        row.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            // The pair counts as one quote only inside quotes; outside them "" opens and closes at
            // once and leaves the field empty.
            if (quoted && i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                field.append(c);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
        } else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
            // CR LF ends one row only.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRow();
        } else {
            field.append(c);
        }
    }
    // The last row needs no line break after it. When there was one, or the text is empty, this
    // row is a single empty cell and is dropped.
    endRow();
    return rows;
}

// The text is taken by value and moved into the callable, so the view that parse reads stays valid
// for as long as the worker runs, whatever the caller does with its own string.
QCoro::Task<Rows> parseInBackground(QString text)
{
    // Named, not built inside the co_await: GCC 12 destroys such temporaries twice.
    auto parseText = [text = std::move(text)] { return parse(text); };
    QFuture<Rows> parsing = QtConcurrent::run(parseText);
    co_return co_await parsing;
}

QString cellLine(const QString &text, const QFont &font, qreal width)
{
    // The Unicode line and paragraph separators count as line breaks too, besides CR and LF.
    static const QRegularExpression lineEnd(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    const qsizetype cut = text.indexOf(lineEnd);
    const QFontMetricsF metrics(font);
    if (cut < 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    const QString first = text.left(cut) + QChar(0x2026);
    // A first line that fits keeps the ellipsis as the sign that more follows: "ab", a break and
    // "cd" show as "ab…". One too wide is elided again, its own ellipsis going with the tail that
    // is cut.
    return metrics.horizontalAdvance(first) <= width ? first : metrics.elidedText(first, Qt::ElideRight, width);
}

// Builds the letters from the right in a base 26 without a zero digit, hence the minus one at each
// step. 701 gives Z, then 701 / 26 - 1 = 25 gives another Z: ZZ. 702 gives A, then 26, again A,
// then 0, a last A: AAA.
QString columnLabel(int index)
{
    if (index < 0)
        return QString();
    QString label;
    qint64 n = index;
    while (true) {
        label.prepend(QChar(u'A' + int(n % 26)));
        if (n <= 25)
            break;
        n = n / 26 - 1;
    }
    return label;
}

} // namespace CsvPreview

// ---- Model ----

CsvTableModel::CsvTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// The widest row is measured once here, so the column count costs nothing later. Rows and width
// change inside one reset, so a view cannot pair the new rows with the old width.
void CsvTableModel::setRows(CsvPreview::Rows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_columns = 0;
    for (const QStringList &row : std::as_const(m_rows))
        m_columns = std::max(m_columns, row.size());
    endResetModel();
}

// A table has no child rows, so a valid parent gets 0. The limit is applied before the cast, which
// keeps a huge count from overflowing int.
int CsvTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::min<qsizetype>(m_rows.size(), maxRows));
}

int CsvTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::min<qsizetype>(m_columns, maxColumns));
}

QVariant CsvTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // The row is read without a check of its own: indexes must lie within rowCount. Columns are
    // checked, because rows may be shorter than the widest one.
    const QStringList &row = m_rows.at(index.row());
    const QString cell = index.column() < row.size() ? row.at(index.column()) : QString();
    // An empty cell gets no tip, where the markup below would give an empty paragraph. The
    // pre-wrap style keeps the line breaks that the cell itself cuts off.
    if (role == Qt::ToolTipRole && cell.isEmpty())
        return {};
    // Cells are the file's text: a tip must never read it as markup.
    return role == Qt::ToolTipRole
        ? QVariant(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(cell.toHtmlEscaped()))
        : QVariant(cell);
}

QVariant CsvTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Columns are lettered from A and rows numbered from 1, so section 0 reads A or 1.
    return orientation == Qt::Horizontal ? QVariant(CsvPreview::columnLabel(section)) : QVariant(section + 1);
}

// ---- View ----

namespace {

// Shared by the rows, the column header and the corner cell, which must agree for the grid lines
// to meet.
constexpr int kRowHeight = 24;
constexpr int kNumberWidth = 44;

// Draws a half-pixel line a quarter pixel inside the cell, so that the whole stroke falls within
// it and is not clipped. The theme colour keeps a quarter of its own opacity.
void drawCellBorder(QPainter *p, const QRectF &r)
{
    QColor grid = DS::tertiary().current();
    grid.setAlphaF(grid.alphaF() * 0.25f);
    p->setPen(QPen(grid, 0.5));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.adjusted(0.25, 0.25, -0.25, -0.25));
}

// Data cells: one line, cut at the tail, 8 px in, thin shared grid lines.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints without the base class, so no style background, hover or focus mark appears. The text
    // is cut to the padded width, the same one it is drawn in.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        const QRectF r = option.rect;
        const QFont font = DS::font(12);
        const QRectF textRect = r.adjusted(8, 0, -8, 0);
        p->setFont(font);
        p->setPen(DS::ink().current());
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    CsvPreview::cellLine(index.data(Qt::DisplayRole).toString(), font, textRect.width()));
        drawCellBorder(p, r);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(150, kRowHeight); }

};

// Letters over the columns and numbers beside the rows, on the muted and raised fills.
class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

protected:
    void paintSection(QPainter *p, const QRect &rect, int section) const override
    {
        p->save();
        const bool columns = orientation() == Qt::Horizontal;
        p->fillRect(rect, (columns ? DS::surfaceMuted() : DS::surfaceRaised()).current());
        p->setFont(columns ? DS::font(10, GeneratedFontWeights::semibold) : DS::font(10));
        p->setPen((columns ? DS::secondary() : DS::tertiary()).current());
        p->drawText(rect, Qt::AlignCenter, model()->headerData(section, orientation()).toString());
        drawCellBorder(p, rect);
        p->restore();
    }
};

// The empty corner over the row numbers.
class CornerCell : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), DS::surfaceMuted().current());
        drawCellBorder(&p, rect());
    }
};

} // namespace

SpreadsheetPreviewTable::SpreadsheetPreviewTable(QString rowLimitTemplate, int columnWidth, QWidget *parent)
    : QWidget(parent), m_template(std::move(rowLimitTemplate)), m_model(new CsvTableModel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_view = new QTableView(this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new CellDelegate(m_view));
    m_view->setHorizontalHeader(new GridHeader(Qt::Horizontal, m_view));
    m_view->setVerticalHeader(new GridHeader(Qt::Vertical, m_view));
    // CornerCell covers this button, and a click there must not act as "select all".
    m_view->setCornerButtonEnabled(false);
    // The delegate and the headers draw their own cell borders; the view's grid would double them.
    m_view->setShowGrid(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setWordWrap(false);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed sections are not measured against their contents, which matters with up to 10,000
    // rows, and cannot be dragged to another size.
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setDefaultSectionSize(columnWidth);
    m_view->horizontalHeader()->setFixedHeight(kRowHeight);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_view->verticalHeader()->setFixedWidth(kNumberWidth);
    // A child of the view outside any layout, created after both headers so that it lies on top of
    // them where they meet.
    auto *corner = new CornerCell(m_view);
    corner->setGeometry(0, 0, kNumberWidth, kRowHeight);
    layout->addWidget(m_view, 1);

    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(DS::font(11));
    m_notice->setContentsMargins(16, 8, 16, 8);
    m_notice->setAutoFillBackground(true);
    // A palette holds plain colours, so the label has to be filled again on each theme change.
    // With `this` as context the connection ends with the table.
    auto paintNotice = [this] {
        QPalette p = m_notice->palette();
        p.setColor(QPalette::Window, DS::surfaceRaised().current());
        p.setColor(QPalette::WindowText, DS::secondary().current());
        m_notice->setPalette(p);
    };
    paintNotice();
    connect(&Theme::shared(), &Theme::changed, this, paintNotice);
    m_notice->hide();
    layout->addWidget(m_notice);
}

// At 10,000 rows there is no notice; at 10,001 the template is filled with both numbers, grouped
// as the locale does.
std::optional<QString> SpreadsheetPreviewTable::rowNotice(const QString &rowLimitTemplate, qsizetype totalRows,
                                                          const QLocale &locale)
{
    if (totalRows <= CsvTableModel::maxRows)
        return std::nullopt;
    QString text = rowLimitTemplate;
    text.replace(QLatin1String("{rows}"), locale.toString(CsvTableModel::maxRows));
    text.replace(QLatin1String("{total}"), locale.toString(qint64(totalRows)));
    return text;
}

// Works like rowNotice, from 1,001 columns on, but takes its template from the app's copy in the
// current language.
std::optional<QString> SpreadsheetPreviewTable::columnNotice(qsizetype totalColumns, const QLocale &locale)
{
    if (totalColumns <= CsvTableModel::maxColumns)
        return std::nullopt;
    QString text = WorkspaceCopy::t(L::previewColumnLimit, NativeLocalization::currentLanguage());
    text.replace(QLatin1String("{columns}"), locale.toString(CsvTableModel::maxColumns));
    text.replace(QLatin1String("{total}"), locale.toString(qint64(totalColumns)));
    return text;
}

// Asks isHidden rather than isVisible, so the notice is reported even while the table itself is
// not on screen.
QString SpreadsheetPreviewTable::notice() const
{
    return m_notice->isHidden() ? QString() : m_notice->text();
}

void SpreadsheetPreviewTable::setRows(CsvPreview::Rows rows)
{
    ++m_generation; // a parse still running is no longer wanted
    m_model->setRows(std::move(rows));
    QStringList parts;
    // The totals come from the model, since `rows` has been moved away by now.
    if (auto rowsCut = rowNotice(m_template, m_model->totalRows()))
        parts.append(*rowsCut);
    if (auto columnsCut = columnNotice(m_model->totalColumns()))
        parts.append(*columnsCut);
    m_notice->setText(parts.join(QLatin1Char(' ')));
    m_notice->setVisible(!parts.isEmpty());
    // Emitted last, so that a listener finds both the rows and the notice in place.
    emit rowsReady();
}

void SpreadsheetPreviewTable::loadText(QString text)
{
    const quint64 generation = ++m_generation;
    // The coroutine outlives this lambda object, so everything it needs comes in as parameters,
    // which are kept in its frame; captures would dangle after the first wait. A parse that was
    // overtaken still runs to its end, and its rows are dropped.
    auto run = [](QPointer<SpreadsheetPreviewTable> self, quint64 generation, QString text) -> QCoro::Task<void> {
        auto parse = CsvPreview::parseInBackground(std::move(text));
        CsvPreview::Rows rows = co_await std::move(parse);
        // Gone, or a newer text took its place.
        if (!self || self->m_generation != generation)
            co_return;
        self->setRows(std::move(rows));
    };
    run(QPointer<SpreadsheetPreviewTable>(this), generation, std::move(text));
}
