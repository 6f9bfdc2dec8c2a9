// CSV and tab-separated files in, CSV out.
#include "QuorTableDisplay.h"
#include "QuorTableDoc.h"
#include "QuorTableFormula.h"
#include "QuorTableJsonBuild.h"
#include "QuorTableText.h"

#include <QLocale>
#include <QSet>
#include <QVarLengthArray>

#include <array>

namespace QuorTableDoc {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || u == u'\t';
    return c.category() == QChar::Separator_Space;
}

// QuorTableText::trimBlanks as a view: the import reads 100,000 cells and copies none to trim them.
// Always inlined: the import's body is past the size up to which the compiler inlines by itself.
[[gnu::always_inline]] inline QStringView trimmedView(QStringView text)
{
    // Most cells start and end with a printable ASCII character: nothing to trim.
    if (text.isEmpty())
        return text;
    const char16_t first = text.front().unicode(), last = text.back().unicode();
    if (first > u' ' && first < 0x80 && last > u' ' && last < 0x80)
        return text;
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.sliced(b, e - b);
}

bool allBlank(QStringView text)
{
    for (QChar c : text) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

bool allBlank(const QStringList &row)
{
    return std::all_of(row.begin(), row.end(), [](const QString &cell) { return allBlank(QStringView(cell)); });
}

bool isAscii(QStringView text)
{
    return QtPrivate::isAscii(text);
}

// The same as comparing the lowered text with a lower-case ASCII word, for the
// words the import compares with (see isCheckboxWord).
bool equalsFoldedAscii(QStringView text, QStringView lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != lowerWord[i].unicode())
            return false;
    }
    return true;
}

char16_t foldedAscii(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
}

// Every value of a column is tested until one is not a checkbox word, and every
// cell of a checkbox column read again: the words are told apart by length.
// Lowering can turn no character outside ASCII into one of their letters, so
// a letter matches only in ASCII, in either case.
bool isCheckboxWord(QStringView t)
{
    switch (t.size()) {
    case 1: {
        const char16_t c = foldedAscii(t[0]);
        return c == u'y' || c == u'n' || c == u'1' || c == u'0' || c == u'是' || c == u'否';
    }
    case 2:
        return equalsFoldedAscii(t, u"no");
    case 3:
        return equalsFoldedAscii(t, u"yes");
    case 4:
        return equalsFoldedAscii(t, u"true");
    case 5:
        return equalsFoldedAscii(t, u"false");
    }
    return false;
}

// A column's values repeat, and mostly differ from the first character on.
// Most are short: compared here, a call to memcmp cost more than the comparison,
// and so did a call to this (a value is compared with up to a dozen others).
[[gnu::always_inline]] inline bool sameText(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    if (n == 0)
        return true;
    if (a.front() != b.front() || a.back() != b.back())
        return false;
    if (n > 16)
        return memcmp(a.data(), b.data(), size_t(n) * 2) == 0;
    const char16_t *x = a.utf16(), *y = b.utf16();
    for (qsizetype i = 1; i + 1 < n; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}

// Texts viewed by value: while they are few (an imported select column has at
// most 12) one of 64 slots for each, told by a few of its characters, a hash
// past that. A scan of the few mispredicted its way to the one that matched,
// and an import looks up every cell of a select column.
template <class V>
class ViewMap {
public:
    const V *find(QStringView key) const
    {
        if (!m_hashed.isEmpty()) {
            const auto it = m_hashed.constFind(key);
            return it == m_hashed.cend() ? nullptr : &*it;
        }
        const quint8 slot = m_slots[slotOf(key)];
        if (slot == kEmpty)
            return nullptr;
        if (slot != kShared) // the only key in the slot: that one or none
            return sameText(m_fewKeys[slot], key) ? &m_fewValues[slot] : nullptr;
        for (qsizetype i = 0; i < m_fewKeys.size(); ++i) {
            if (sameText(m_fewKeys[i], key))
                return &m_fewValues[i];
        }
        return nullptr;
    }
    // False when the key is there already; its value stays.
    bool insert(QStringView key, const V &value)
    {
        if (find(key))
            return false;
        if (!m_hashed.isEmpty()) {
            m_hashed.insert(key, value);
        } else if (m_fewKeys.size() < kFew) {
            quint8 &slot = m_slots[slotOf(key)];
            slot = slot == kEmpty ? quint8(m_fewKeys.size()) : kShared;
            m_fewKeys.append(key);
            m_fewValues.append(value);
        } else {
            for (qsizetype i = 0; i < m_fewKeys.size(); ++i)
                m_hashed.insert(m_fewKeys[i], m_fewValues[i]);
            m_hashed.insert(key, value);
        }
        return true;
    }
    qsizetype size() const { return m_hashed.isEmpty() ? m_fewKeys.size() : m_hashed.size(); }
    // In the order they came while they are few.
    std::vector<QStringView> keys() const
    {
        std::vector<QStringView> out;
        if (m_hashed.isEmpty()) {
            out.assign(m_fewKeys.begin(), m_fewKeys.end());
        } else {
            for (auto it = m_hashed.cbegin(); it != m_hashed.cend(); ++it)
                out.push_back(it.key());
        }
        return out;
    }

private:
    static constexpr qsizetype kFew = 16;
    static constexpr quint8 kEmpty = 0xFF, kShared = 0xFE;
    static qsizetype slotOf(QStringView key)
    {
        if (key.isEmpty())
            return 0;
        const quint32 h = quint32(key.size()) * 0x9E3779B1u ^ quint32(key.front().unicode()) * 0x85EBCA77u
            ^ quint32(key.back().unicode()) * 0xC2B2AE3Du ^ quint32(key[key.size() / 2].unicode()) * 0x27D4EB2Fu;
        return qsizetype(h >> 26); // 0..63
    }
    std::array<quint8, 64> m_slots = filledSlots();
    static constexpr std::array<quint8, 64> filledSlots()
    {
        std::array<quint8, 64> all{};
        all.fill(kEmpty);
        return all;
    }
    QVarLengthArray<QStringView, kFew> m_fewKeys;
    QVarLengthArray<V, kFew> m_fewValues;
    QHash<QStringView, V> m_hashed;
};

// -?\d+(\.\d+)? where a whole part with a leading zero ("08123", an id or a postcode) is not a number.
bool isNumberText(QStringView t)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && t[i] == u'-')
        ++i;
    const qsizetype wholeStart = i;
    while (i < n && isAsciiDigit(t[i]))
        ++i;
    const qsizetype wholeDigits = i - wholeStart;
    if (wholeDigits == 0)
        return false;
    if (wholeDigits > 1 && t[wholeStart] == u'0')
        return false;
    if (i < n && t[i] == u'.') {
        ++i;
        const qsizetype fractionStart = i;
        while (i < n && isAsciiDigit(t[i]))
            ++i;
        if (i == fractionStart)
            return false;
    }
    return i == n;
}

// What readNumber reads from a text isNumberText takes, in one pass: no sign
// but a minus, no exponent and no other character can come. Up to 15 digits the
// digits as a whole number and a power of ten are both exact doubles, and one
// division rounds their quotient correctly, as readNumber reads them; past
// that readNumber itself. Every cell of a number column is one of these.
double numberOfNumberText(QStringView t)
{
    Q_ASSERT(isNumberText(t));
    const char16_t *p = t.utf16();
    const qsizetype n = t.size();
    const bool negative = p[0] == u'-';
    quint64 whole = 0;
    int digits = 0, fraction = 0;
    bool afterPoint = false;
    for (qsizetype k = negative ? 1 : 0; k < n; ++k) {
        const char16_t c = p[k];
        if (c == u'.') {
            afterPoint = true;
            continue;
        }
        whole = whole * 10 + (c - u'0');
        ++digits;
        fraction += afterPoint ? 1 : 0;
    }
    if (digits > 15)
        return readNumber(t).value_or(0.0);
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double value = double(whole) / kTens[fraction];
    return negative ? -value : value;
}

bool isDateText(QStringView t)
{
    if (t.size() != 10)
        return false;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isAsciiDigit(t[i]))
            return false;
    }
    auto sep = [](QChar c) { return c == u'-' || c == u'/'; };
    return sep(t[4]) && sep(t[7]);
}

bool isLinkText(QStringView t)
{
    qsizetype rest = 0;
    if (t.startsWith(u"http://", Qt::CaseInsensitive))
        rest = 7;
    else if (t.startsWith(u"https://", Qt::CaseInsensitive))
        rest = 8;
    else
        return false;
    if (t.size() <= rest)
        return false;
    for (qsizetype i = rest; i < t.size(); ++i) {
        if (t[i].isSpace() || isLineBreak(t[i]))
            return false;
    }
    return true;
}

const QStringList &importPalette()
{
    static const QStringList colors{QStringLiteral("gray"), QStringLiteral("blue"), QStringLiteral("green"),
                                    QStringLiteral("orange"), QStringLiteral("purple"), QStringLiteral("red"),
                                    QStringLiteral("pink")};
    return colors;
}

QString csvCell(const QString &text)
{
    // A lone CR is quoted too: the reader splits rows at it.
    bool quote = false;
    for (QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return text;
    QString out = text;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace

namespace {

QChar delimiterOf(QStringView text)
{
    qsizetype start = 0;
    QStringView line;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        if (end > start) {
            line = text.sliced(start, end - start);
            break;
        }
        start = end + 1;
    }
    const qsizetype tabs = line.count(u'\t');
    const qsizetype commas = line.count(u',');
    return tabs > commas ? QChar(u'\t') : QChar(u',');
}

// The trimmed, non-empty texts of one column, viewed in the rows they come from.
using ColumnValues = std::vector<QStringView>;

// What a column's values leave possible, told one value at a time. The import
// tells each column its values as the file's cells are read, row by row, while
// they are still in the processor's caches: gathering a column's values to read
// them down the column jumped a whole row ahead in the text at every value, and
// the 100,000 views alone outgrew those caches.
class ColumnInference {
public:
    // A trimmed, non-empty value.
    void add(QStringView v)
    {
        ++m_count;
        // Each test stops for good at the first value that fails it.
        if (m_checkbox && !isCheckboxWord(v))
            m_checkbox = false;
        if (m_number && !isNumberText(v))
            m_number = false;
        if (m_date && !isDateText(v))
            m_date = false;
        if (m_link && !isLinkText(v))
            m_link = false;
        if (m_short && v.size() > 32 && QuorTableText::longerThan(v.toString(), 32))
            m_short = false;
        if (m_short && m_fewDistinct) {
            if (m_distinct.find(v))
                return;
            if (m_distinct.size() == kMaxDistinct)
                m_fewDistinct = false;
            else
                m_distinct.insert(v, true);
        }
    }

    QString type() const
    {
        if (m_count == 0)
            return QStringLiteral("text");
        if (m_checkbox)
            return QStringLiteral("checkbox");
        if (m_number)
            return QStringLiteral("number");
        if (m_date)
            return QStringLiteral("date");
        if (m_link)
            return QStringLiteral("url");
        if (isSelect())
            return QStringLiteral("select");
        return QStringLiteral("text");
    }

    // A select column's distinct values, in the order they first came.
    ColumnValues distinct() const { return m_distinct.keys(); }

private:
    // A column of more distinct values than this is text.
    static constexpr qsizetype kMaxDistinct = 12;

    bool isSelect() const { return m_short && m_fewDistinct && m_distinct.size() >= 2 && m_distinct.size() < m_count; }

    qsizetype m_count = 0;
    bool m_checkbox = true;
    bool m_number = true;
    bool m_date = true;
    bool m_link = true;
    bool m_short = true; // no value past 32 characters
    bool m_fewDistinct = true;
    ViewMap<bool> m_distinct; // in the order they came
};

QJsonArray choicesOf(const ColumnValues &values, const std::function<QString()> &makeId)
{
    QJsonArray out;
    ViewMap<bool> seen;
    for (QStringView v : values) {
        if (!seen.insert(v, true))
            continue;
        if (out.size() >= kMaxChoices)
            continue;
        out.append(QJsonObject{{QStringLiteral("id"), makeId()},
                               {QStringLiteral("name"), QuorTableText::cut(v.toString(), kMaxChoiceName)},
                               {QStringLiteral("color"), importPalette()[out.size() % importPalette().size()]}});
    }
    return out;
}

ColumnValues trimmedNonEmpty(const QStringList &texts)
{
    ColumnValues values;
    values.reserve(texts.size());
    for (const QString &t : texts) {
        const QStringView v = trimmedView(t);
        if (!v.isEmpty())
            values.push_back(v);
    }
    return values;
}

QStringView cutView(QStringView text, qsizetype count, QString &storage)
{
    if (text.size() <= count)
        return text;
    storage = QuorTableText::cut(text.toString(), count);
    return storage;
}

// How the cells of an imported column are stored; the same values as coerce() gives for the inferred type.
enum class ImportKind { Text, Number, Checkbox, Date, Url, Select };

ImportKind importKind(const QString &type)
{
    if (type == u"number")
        return ImportKind::Number;
    if (type == u"checkbox")
        return ImportKind::Checkbox;
    if (type == u"date")
        return ImportKind::Date;
    if (type == u"url")
        return ImportKind::Url;
    if (type == u"select")
        return ImportKind::Select;
    return ImportKind::Text;
}

// As isCheckboxWord tells the words apart.
bool checkboxTruth(QStringView text)
{
    switch (text.size()) {
    case 1: {
        const char16_t c = foldedAscii(text[0]);
        return c == u'y' || c == u'1' || c == u'是';
    }
    case 3:
        return equalsFoldedAscii(text, u"yes");
    case 4:
        return equalsFoldedAscii(text, u"true");
    }
    return false;
}

// One record: "cells" sorts before "id". Its id is made by makeId, or without
// one a fresh id written straight as bytes.
QuorTableJsonBuild record(QuorTableJsonBuild &&cells, const std::function<QString()> *makeId, QuorTableJsonBuild::Storage build)
{
    char ascii[kIdLength];
    QString id;
    if (makeId)
        id = (*makeId)();
    else
        newAsciiId(ascii);
    const qsizetype idBytes = makeId ? QuorTableJsonBuild::stringBytes(id) : QuorTableJsonBuild::stringBytes(kIdLength, true);
    QuorTableJsonBuild out(QuorTableJsonBuild::Kind::Object, build, 2,
                           QuorTableJsonBuild::stringBytes(5, true) + QuorTableJsonBuild::stringBytes(2, true) + idBytes);
    out.asciiKey("cells");
    out.child(std::move(cells));
    out.asciiKey("id");
    if (makeId)
        out.text(id);
    else
        out.asciiText(QByteArrayView(ascii, kIdLength));
    return out;
}

} // namespace

QChar importDelimiter(const QString &text)
{
    return delimiterOf(text);
}

namespace {

// The grammar of an imported file, once for both forms of its cells: a field is
// the runs of text between delimiters, a quoted field may hold delimiters and
// line breaks and writes a quote as two. The sink keeps the cells and drops
// blank rows wherever they stand.
template <class Sink>
void readFields(const QString &input, Sink &sink)
{
    QStringView text(input);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);
    const char16_t delim = delimiterOf(text).unicode();
    bool quoted = false;
    const QChar *data = text.data();
    const qsizetype n = text.size();
    qsizetype runStart = -1; // start of a plain run appended in one go
    auto flushRun = [&](qsizetype i) {
        if (runStart >= 0) {
            sink.appendRun(data + runStart, i - runStart);
            runStart = -1;
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (quoted) {
            if (c == u'"') {
                flushRun(i);
                if (i + 1 < n && data[i + 1] == u'"') {
                    sink.appendQuote();
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (runStart < 0) {
                runStart = i;
            }
            continue;
        }
        if (c == u'"' && sink.fieldIsEmpty() && runStart < 0) {
            quoted = true;
        } else if (c == delim) {
            flushRun(i);
            sink.endField();
        } else if (c == u'\n' || c == u'\r') {
            flushRun(i);
            sink.endField();
            sink.endRow();
            if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
                ++i;
        } else if (runStart < 0) {
            runStart = i;
        }
    }
    flushRun(n);
    sink.endField();
    sink.endRow();
}

struct RowsSink {
    Rows rows;
    QStringList row;
    QString field;

    void appendRun(const QChar *p, qsizetype n)
    {
        // Most fields are one run: allocated at their size, not grown into.
        if (field.isEmpty())
            field = QString(p, n);
        else
            field.append(p, n);
    }
    void appendQuote() { field.append(u'"'); }
    bool fieldIsEmpty() const { return field.isEmpty(); }
    void endField()
    {
        row.append(std::move(field));
        field = QString();
    }
    void endRow()
    {
        // The next row is likely as wide as this one.
        const qsizetype width = row.size();
        if (!allBlank(row))
            rows.append(std::move(row));
        row = QStringList();
        row.reserve(width);
    }
};

} // namespace

struct CsvCells::Columns {
    // One for each column of the first row, at most kMaxFields.
    std::vector<ColumnInference> inference;
};

// Writes the cells one after another into a text sized up front: a file's
// cells never hold more characters than the file (two quotes become one).
// The cells' ends are written the same way, into a list grown by doubling: an
// append per cell through QList cost a sixth of the import. Each data cell's
// value is told to its column as soon as it is written.
struct CsvCells::Sink {
    CsvCells &cells;
    Columns &columns;
    QChar *out = nullptr;
    qsizetype used = 0;
    qsizetype fieldStart = 0;
    qsizetype *cellEnd = nullptr;
    qsizetype cellCount = 0;
    qsizetype cellCapacity = 0;
    qsizetype column = 0; // of the field being read, in its row

    Sink(CsvCells &c, qsizetype capacity, Columns &columns) : cells(c), columns(columns)
    {
        c.m_text.resize(capacity);
        out = c.m_text.data();
    }
    void appendRun(const QChar *p, qsizetype n)
    {
        std::copy_n(p, n, out + used);
        used += n;
    }
    void appendQuote() { out[used++] = u'"'; }
    bool fieldIsEmpty() const { return used == fieldStart; }
    [[gnu::always_inline]] void endField()
    {
        // Only data rows count, and only the columns the first row names: until
        // the first row is kept there are none.
        if (column < qsizetype(columns.inference.size())) {
            if (const QStringView v = trimmedView(QStringView(out + fieldStart, used - fieldStart)); !v.isEmpty())
                columns.inference[column].add(v);
        }
        ++column;
        fieldStart = used;
        if (cellCount == cellCapacity) [[unlikely]] {
            cells.m_cellEnd.resize(std::max<qsizetype>(1024, cellCapacity * 2));
            cellEnd = cells.m_cellEnd.data();
            cellCapacity = cells.m_cellEnd.size();
        }
        cellEnd[cellCount++] = used;
    }
    void endRow()
    {
        column = 0;
        const qsizetype firstCell = cells.m_rowEnd.last();
        const qsizetype textStart = firstCell == 0 ? 0 : cellEnd[firstCell - 1];
        // A blank row's cells told its columns nothing: they all trim to nothing.
        if (allBlank(QStringView(out + textStart, used - textStart))) {
            used = textStart;
            cellCount = firstCell;
            fieldStart = textStart;
        } else {
            if (cells.m_rowEnd.size() == 1) // the first row: its width is the table's
                columns.inference.resize(std::clamp<qsizetype>(cellCount - firstCell, 1, kMaxFields));
            cells.m_rowEnd.append(cellCount);
        }
    }
    void finish()
    {
        cells.m_text.truncate(used);
        cells.m_cellEnd.resize(cellCount);
    }
};

CsvCells CsvCells::read(const QString &text)
{
    CsvCells cells;
    auto columns = std::make_shared<Columns>();
    Sink sink(cells, text.size(), *columns);
    readFields(text, sink);
    sink.finish();
    cells.m_columns = std::move(columns);
    return cells;
}

CsvCells CsvCells::of(const Rows &rows)
{
    qsizetype size = 0;
    for (const QStringList &row : rows) {
        for (const QString &cell : row)
            size += cell.size();
    }
    CsvCells cells;
    auto columns = std::make_shared<Columns>();
    Sink sink(cells, size, *columns);
    for (const QStringList &row : rows) {
        for (const QString &cell : row) {
            sink.appendRun(cell.constData(), cell.size());
            sink.endField();
        }
        sink.endRow();
    }
    sink.finish();
    cells.m_columns = std::move(columns);
    return cells;
}

Rows parseCSV(const QString &input)
{
    RowsSink sink;
    readFields(input, sink);
    return std::move(sink.rows);
}

QString infer(const QStringList &texts)
{
    ColumnInference column;
    for (QStringView v : trimmedNonEmpty(texts))
        column.add(v);
    return column.type();
}

QJsonArray choices(const QStringList &texts)
{
    return choicesOf(trimmedNonEmpty(texts), newId);
}

QJsonObject document(const Rows &rows)
{
    return document(CsvCells::of(rows));
}

QJsonObject document(const Rows &rows, QuorTableJsonBuild::Storage build, const std::function<QString()> &makeId)
{
    return document(CsvCells::of(rows), build, makeId);
}

namespace {

// Ids from makeId, or without one fresh ones (newId).
QJsonObject importDocument(const CsvCells &rows, QuorTableJsonBuild::Storage build, const std::function<QString()> *givenIds);

} // namespace

QJsonObject document(const CsvCells &cells)
{
    return importDocument(cells, QuorTableJsonBuild::fastest(), nullptr);
}

QJsonObject document(const CsvCells &rows, QuorTableJsonBuild::Storage build, const std::function<QString()> &makeId)
{
    return importDocument(rows, build, &makeId);
}

namespace {

QJsonObject importDocument(const CsvCells &rows, QuorTableJsonBuild::Storage build, const std::function<QString()> *givenIds)
{
    const std::function<QString()> fresh = newId;
    const std::function<QString()> &makeId = givenIds ? *givenIds : fresh; // one generator for every id, not a copy
    if (rows.rowCount() == 0)
        return empty(QStringLiteral("Name"));
    const qsizetype columns = std::clamp<qsizetype>(rows.width(0), 1, kMaxFields);

    // Every data row counts for the types and choices, not only the ones kept as
    // records: what they leave possible was gathered as the cells were read.
    // The records read the cells again in their order, as they lie in one text.
    const std::vector<ColumnInference> &inference = rows.columns().inference;
    Q_ASSERT(qsizetype(inference.size()) == columns);
    const qsizetype recordRows = std::min<qsizetype>(rows.rowCount() - 1, kMaxRecords);

    QList<QJsonObject> fieldObjects;
    QList<ImportKind> kinds;
    QSet<QString> takenLower;
    for (qsizetype i = 0; i < columns; ++i) {
        QString base = QuorTableText::cut(QuorTableText::trimBlanks(i < rows.width(0) ? rows.cell(0, i).toString() : QString()), kMaxFieldName);
        if (base.isEmpty())
            base = columnLabel(i);
        QString name = base;
        // The base gives way to the number: cutting the whole candidate would
        // repeat the taken name forever once the base is at the limit.
        for (int k = 2; takenLower.contains(name.toLower()); ++k) {
            const QString suffix = u' ' + QString::number(k);
            name = QuorTableText::cut(base, kMaxFieldName - suffix.size()) + suffix;
        }
        takenLower.insert(name.toLower());

        const QString type = inference[i].type();
        QJsonObject field{{QStringLiteral("id"), makeId()}, {QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
        if (type == u"select") // the choices of the distinct values are those of all values
            field.insert(QStringLiteral("options"), QJsonObject{{QStringLiteral("choices"), choicesOf(inference[i].distinct(), makeId)}});
        fieldObjects.append(field);
        kinds.append(importKind(type));
    }

    QList<QString> ids;
    // Select fields: the first choice of each name, its id also laid out for every record when ASCII.
    struct ChoiceId {
        QString id;
        std::optional<QuorTableJsonBuild::SharedAscii> ascii;
    };
    QList<ViewMap<ChoiceId>> choiceByName;
    QStringList choiceNames; // owns the texts the lookups view
    for (const QJsonObject &f : fieldObjects) {
        ids.append(f.value(u"id").toString());
        ViewMap<ChoiceId> byName;
        for (const QuorTableChoice &c : QuorTableDoc::choices(f)) {
            choiceNames.append(c.name);
            std::optional<QuorTableJsonBuild::SharedAscii> ascii;
            if (isAscii(c.id))
                ascii.emplace(c.id.toLatin1());
            byName.insert(choiceNames.last(), {c.id, std::move(ascii)});
        }
        choiceByName.append(byName);
    }

    // The cells' keys in the order a QJsonObject keeps them, which is the order
    // they are written in; ASCII keys (the generated ids) are copied as bytes.
    QJsonObject keyOrder;
    for (const QString &id : ids)
        keyOrder.insert(id, QJsonValue(QJsonValue::Null));
    // ASCII keys (the generated ids) laid out once for every record; none where an id is not ASCII.
    std::vector<std::optional<QuorTableJsonBuild::SharedAscii>> sharedIds(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (isAscii(ids.at(i)))
            sharedIds[i].emplace(ids.at(i).toLatin1());
    }
    // What each column writes, in that order, looked up once rather than for every cell.
    struct ColumnOut {
        qsizetype column;
        qsizetype slot;
        ImportKind kind;
        const QuorTableJsonBuild::SharedAscii *sharedKey;
        QStringView key;
        const ViewMap<ChoiceId> *choices;
    };
    std::vector<ColumnOut> outs;
    outs.reserve(columns);
    for (auto it = keyOrder.constBegin(); it != keyOrder.constEnd(); ++it) {
        const qsizetype i = ids.indexOf(it.key());
        outs.push_back({i, qsizetype(outs.size()), kinds.at(i), sharedIds[i] ? &*sharedIds[i] : nullptr, QStringView(ids.at(i)),
                        &choiceByName.at(i)});
    }

    // One record's cells, typed, then written in one go.
    using Member = QuorTableJsonBuild::Member;
    // Written by position: a record has at most one member per column.
    std::vector<Member> cells(columns);
    qsizetype cellCount = 0;
    // A row's trimmed cells, read in the file's order: in the keys' order the
    // reads would jump back and forth through the row's text.
    std::vector<QStringView> texts(columns);
    QStringList owned; // texts made for this record (cut, dates, mended UTF-16) that cells view
    QString storage;

    QuorTableJsonBuild recordList(QuorTableJsonBuild::Kind::Array, build, std::max<qsizetype>(recordRows, 1));
    for (qsizetype r = 0; r < recordRows; ++r) {
        cellCount = 0;
        owned.clear();
        const qsizetype width = std::min(rows.width(r + 1), columns);
        for (qsizetype i = 0; i < width; ++i)
            texts[i] = trimmedView(rows.cell(r + 1, i));
        std::fill(texts.begin() + width, texts.end(), QStringView());
        // The cell writers are inlined for the same reason as trimmedView.
        auto cell = [&](const ColumnOut &c) __attribute__((always_inline)) -> Member & {
            Member &m = cells[cellCount++];
            m = Member();
            m.sharedKey = c.sharedKey;
            m.key = c.key;
            m.slot = c.slot;
            return m;
        };
        auto textCell = [&](const ColumnOut &c, QStringView text) __attribute__((always_inline)) {
            const bool ascii = isAscii(text);
            // A lone surrogate has no UTF-8 form, so it becomes what sending the
            // document would make of it: stored and sent agree.
            if (!ascii && !text.isValidUtf16()) {
                owned.append(QString::fromUtf8(text.toUtf8()));
                text = owned.last();
            }
            Member &m = cell(c);
            m.text = text;
            m.textIsAscii = ascii;
        };
        // A text past its field's limit is kept cut, in a copy the cell views.
        auto cutTextCell = [&](const ColumnOut &c, QStringView text, qsizetype limit) __attribute__((always_inline)) {
            if (text.size() > limit) {
                owned.append(cutView(text, limit, storage).toString());
                text = owned.last();
            }
            textCell(c, text);
        };
        for (const ColumnOut &c : outs) {
            const QStringView t = texts[c.column];
            if (t.isEmpty())
                continue;
            switch (c.kind) {
            case ImportKind::Select:
                if (const ChoiceId *choice = c.choices->find(t)) { // no choice of that name: no cell
                    if (choice->ascii)
                        cell(c).sharedText = &*choice->ascii;
                    else
                        textCell(c, choice->id);
                }
                break;
            case ImportKind::Number: {
                Member &m = cell(c);
                m.type = Member::Type::Number;
                m.number = numberOfNumberText(t); // every value of the column passed isNumberText
                break;
            }
            case ImportKind::Checkbox: {
                Member &m = cell(c);
                m.type = Member::Type::Boolean;
                m.truth = checkboxTruth(t);
                break;
            }
            case ImportKind::Date:
                if (t.size() > 10 || std::find(t.begin(), t.end(), u'/') != t.end()) { // inline: a date cell is ten characters
                    QString date = cutView(t, 10, storage).toString();
                    date.replace(u'/', u'-');
                    owned.append(std::move(date));
                    textCell(c, owned.last());
                } else {
                    textCell(c, t);
                }
                break;
            case ImportKind::Url:
                cutTextCell(c, t, kMaxUrl);
                break;
            case ImportKind::Text:
                cutTextCell(c, t, kMaxText);
                break;
            }
        }
        QuorTableJsonBuild cellObject = QuorTableJsonBuild::object(build, cells.data(), cellCount, keyOrder);
        recordList.child(record(std::move(cellObject), givenIds, build));
    }
    if (recordRows == 0)
        recordList.child(record(QuorTableJsonBuild(QuorTableJsonBuild::Kind::Object, build), givenIds, build));

    QJsonObject doc = empty(fieldObjects.first().value(u"name").toString());
    doc.insert(QStringLiteral("fields"), toArray(fieldObjects));
    doc.insert(QStringLiteral("records"), recordList.takeArray());
    QJsonObject v = view(doc);
    QJsonArray order;
    for (const QString &id : ids)
        order.append(id);
    v.insert(QStringLiteral("fieldOrder"), order);
    v.insert(QStringLiteral("id"), makeId());
    replaceView(v, doc);
    return doc;
}

} // namespace

QString csv(const QJsonObject &doc)
{
    QList<QuorTableFieldDisplay> shown;
    QStringList header;
    for (const QJsonObject &f : visibleFields(doc)) {
        const QJsonValue name = f.value(u"name");
        header.append(csvCell(name.isString() ? name.toString() : QString()));
        shown.append(QuorTableFieldDisplay(f));
    }
    QString out = header.join(u',');
    for (const QJsonObject &record : QuorTableFormula::records(doc)) {
        const QJsonValue cellsValue = record.value(u"cells");
        const QJsonObject cells = cellsValue.isObject() ? cellsValue.toObject() : QJsonObject{};
        out += u'\n';
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (i > 0)
                out += u',';
            out += csvCell(shown[i].text(cells.value(shown[i].id())));
        }
    }
    return out;
}

} // namespace QuorTableDoc
