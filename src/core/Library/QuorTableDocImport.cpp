// CSV and tab-separated files in, CSV out.
#include "Library/QuorTableDisplay.h"
#include "Library/QuorTableDoc.h"
#include "Library/QuorTableFormula.h"
#include "Library/QuorTableText.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <numeric>

namespace QuorTableDoc {

namespace {

// Wider than the row splitting in parseCSV, which ends a row only at LF or CR. It serves to find
// the first line in importDelimiter and to refuse links that contain a break.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A row without cells counts as blank too, since the loop then finds nothing to object to.
bool allBlank(const QStringList &row)
{
    for (const QString &cell : row) {
        if (!QuorTableText::trimBlanks(cell).isEmpty())
            return false;
    }
    return true;
}

bool isCheckboxWord(const QString &t)
{
    static const QSet<QString> words{QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("yes"),
                                     QStringLiteral("no"), QStringLiteral("y"), QStringLiteral("n"),
                                     QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("是"),
                                     QStringLiteral("否")};
    // The longest word, "false", has five letters, so the size test spares longer cells the
    // lower-casing and the lookup.
    return t.size() <= 5 && words.contains(t.toLower());
}

// -?\d+(\.\d+)? where a whole part with a leading zero ("08123", an id or a postcode) is not a number.
bool isNumberText(const QString &t)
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
    // The sign is not counted: "-0.5" has one whole digit and passes, "-08" has two with a zero in
    // front and fails.
    if (wholeDigits > 1 && t[wholeStart] == u'0')
        return false;
    if (i < n && t[i] == u'.') {
        ++i;
        const qsizetype fractionStart = i;
        while (i < n && isAsciiDigit(t[i]))
            ++i;
        // A point needs at least one digit after it, so "3." stays text.
        if (i == fractionStart)
            return false;
    }
    return i == n;
}

// Tests the shape only: four digits, a separator, two digits, a separator, two digits. The length
// check comes first because the positions below are read without further bounds checks.
bool isDateText(const QString &t)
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

bool isLinkText(const QString &t)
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

// The order matters: choices() takes the colour by position and starts over after the seventh, so
// the eighth choice is gray again.
const QStringList &importPalette()
{
    static const QStringList colors{QStringLiteral("gray"), QStringLiteral("blue"), QStringLiteral("green"),
                                    QStringLiteral("orange"), QStringLiteral("purple"), QStringLiteral("red"),
                                    QStringLiteral("pink")};
    return colors;
}

// Appends text as a quoted JSON string. Stretches that need no escape are copied in one piece:
// plainStart marks where the current stretch begins, and each escaped character ends it and starts
// the next one behind itself.
void appendJsonString(QString &out, const QString &text)
{
    out += u'"';
    qsizetype plainStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out.append(text.constData() + plainStart, i - plainStart);
        plainStart = i + 1;
        switch (c) {
        case u'"': out.append(QLatin1String("\\\"")); break;
        case u'\\': out.append(QLatin1String("\\\\")); break;
        case u'\n': out.append(QLatin1String("\\n")); break;
        case u'\r': out.append(QLatin1String("\\r")); break;
        case u'\t': out.append(QLatin1String("\\t")); break;
        default: out.append(QStringLiteral("\\u%1").arg(int(c), 4, 16, QChar(u'0')));
        }
    }
    out.append(text.constData() + plainStart, n - plainStart);
    out += u'"';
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
    // Inner quotes are doubled before the outer pair is added, so that parseCSV can undo it: a"b
    // becomes "a""b".
    QString out = text;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace

// Decides by the first line that is not empty. Tabs must outnumber commas, so a tie, a line with
// neither or an empty text gives the comma. Quotes are not considered, so a comma inside a quoted
// header counts as well.
QChar importDelimiter(const QString &text)
{
    qsizetype start = 0;
    QStringView line;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        if (end > start) {
            line = QStringView(text).mid(start, end - start);
            break;
        }
        // Steps over one break character. The LF of a CRLF pair then looks like another empty line
        // and is skipped the same way.
        start = end + 1;
    }
    const qsizetype tabs = line.count(u'\t');
    const qsizetype commas = line.count(u',');
    return tabs > commas ? QChar(u'\t') : QChar(u',');
}

// Reads the text in one pass with two states, inside and outside quotes. Plain characters are only
// marked by runStart and copied when something ends the run. Rows keep their own lengths, so a
// caller must not assume that each has as many cells as the header.
Rows parseCSV(const QString &input)
{
    QStringView text(input);
    // A byte order mark left in place would become part of the first header name, and would keep a
    // quote right after it from opening a quoted field.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    const QChar delimiter = importDelimiter(text.toString());
    const char16_t delim = delimiter.unicode();
    Rows rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const QChar *data = text.data();
    const qsizetype n = text.size();
    qsizetype runStart = -1; // start of a plain run appended in one go
    // Must run before field is stored or a quote is handled, otherwise the pending characters
    // would be lost or land in the wrong place.
    auto flushRun = [&](qsizetype i) {
        if (runStart >= 0) {
            field.append(data + runStart, i - runStart);
            runStart = -1;
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (quoted) {
            if (c == u'"') {
                flushRun(i);
                // Two quotes in a row inside a quoted field stand for one; the second is skipped
                // so that it does not close the field.
                if (i + 1 < n && data[i + 1] == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (runStart < 0) {
                runStart = i;
            }
            // Inside quotes, delimiters and line breaks are ordinary text and never reach the
            // tests below.
            continue;
        }
        // A quote opens a quoted field only as its first character. In 5" pipe the field already
        // has a run, so the quote stays as text.
        if (c == u'"' && field.isEmpty() && runStart < 0) {
            quoted = true;
        } else if (c == delim) {
            flushRun(i);
            row.append(field);
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            flushRun(i);
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
            // CRLF is one row end; without the skip, the LF would add an extra row holding one
            // empty field.
            if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
                ++i;
        } else if (runStart < 0) {
            runStart = i;
        }
    }
    // The last row may lack a line break, and a quote that was never closed also ends here with
    // the text it gathered.
    flushRun(n);
    row.append(field);
    // After a final line break the pending row is a single empty field, which is not a row of the
    // file.
    if (std::any_of(row.begin(), row.end(), [](const QString &f) { return !f.isEmpty(); }))
        rows.append(row);
    Rows out;
    out.reserve(rows.size());
    for (QStringList &r : rows) {
        if (!allBlank(r))
            out.append(std::move(r));
    }
    return out;
}

// Picks the type of a column from its non-blank cells; the first type that fits all of them wins.
// The order matters: a column of 1 and 0 is a checkbox although each cell is a number too. What
// fits nothing becomes a select if its values are short, few and repeated, and text otherwise.
QString infer(const QStringList &texts)
{
    QStringList values;
    for (const QString &t : texts) {
        const QString v = QuorTableText::trimBlanks(t);
        if (!v.isEmpty())
            values.append(v);
    }
    // Has to come before the tests, because all_of is true for an empty list and a blank column
    // would turn into checkboxes.
    if (values.isEmpty())
        return QStringLiteral("text");
    auto every = [&](auto test) { return std::all_of(values.begin(), values.end(), test); };
    if (every(isCheckboxWord))
        return QStringLiteral("checkbox");
    if (every(isNumberText))
        return QStringLiteral("number");
    if (every(isDateText))
        return QStringLiteral("date");
    if (every(isLinkText))
        return QStringLiteral("url");
    for (const QString &v : values) {
        if (QuorTableText::longerThan(v, 32))
            return QStringLiteral("text");
    }
    QSet<QString> distinct;
    for (const QString &v : values) {
        distinct.insert(v);
        if (distinct.size() > 12)
            return QStringLiteral("text");
    }
    // Needs two to twelve different values with at least one repeat: "a", "b", "a" gives a select,
    // while "a", "b" or "a", "a" stays text.
    if (distinct.size() >= 2 && distinct.size() < values.size())
        return QStringLiteral("select");
    return QStringLiteral("text");
}

// One choice for each distinct trimmed text, in order of first appearance and at most kMaxChoices.
// Texts are told apart by exact case, so "Open" and "open" are two choices.
QJsonArray choices(const QStringList &texts)
{
    QJsonArray out;
    QSet<QString> seen;
    for (const QString &t : texts) {
        const QString v = QuorTableText::trimBlanks(t);
        if (v.isEmpty() || seen.contains(v))
            continue;
        seen.insert(v);
        if (out.size() >= kMaxChoices)
            continue;
        out.append(QJsonObject{{QStringLiteral("id"), newId()},
                               {QStringLiteral("name"), QuorTableText::cut(v, kMaxChoiceName)},
                               {QStringLiteral("color"), importPalette()[out.size() % importPalette().size()]}});
    }
    return out;
}

// Builds a table from rows whose first non-blank one is the header. Fields come first, because
// each cell needs the id and type of its field, and a select cell the id of its choice. Records
// are then written as text, parsed and put into the skeleton that empty() returns.
QJsonObject document(const Rows &input)
{
    Rows rows;
    for (const QStringList &r : input) {
        if (!allBlank(r))
            rows.append(r);
    }
    if (rows.isEmpty())
        return empty(QStringLiteral("Name"));
    const QStringList &header = rows.first();
    // The header sets the width: cells beyond it are dropped, and so are columns past kMaxFields.
    const qsizetype columns = std::clamp<qsizetype>(header.size(), 1, kMaxFields);
    const qsizetype dataRows = rows.size() - 1;

    QList<QJsonObject> fieldObjects;
    // Names are compared in lower case. For the headers Cost, cost and COST the fields become
    // "Cost", "cost 2" and "COST 3".
    QSet<QString> takenLower;
    for (qsizetype i = 0; i < columns; ++i) {
        QString base = QuorTableText::cut(QuorTableText::trimBlanks(i < header.size() ? header[i] : QString()), kMaxFieldName);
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

        QStringList column;
        column.reserve(dataRows);
        // A short row counts as blank in the missing columns, so it does not affect the inferred
        // type.
        for (qsizetype r = 1; r < rows.size(); ++r)
            column.append(i < rows[r].size() ? rows[r][i] : QString());
        QJsonObject field{{QStringLiteral("id"), newId()}, {QStringLiteral("name"), name},
                          {QStringLiteral("type"), infer(column)}};
        if (field.value(u"type") == QJsonValue(QStringLiteral("select")))
            field.insert(QStringLiteral("options"), QJsonObject{{QStringLiteral("choices"), choices(column)}});
        fieldObjects.append(field);
    }

    QList<QString> ids;
    QList<QHash<QString, QString>> choiceByName; // select fields: first choice id of each name
    for (const QJsonObject &f : fieldObjects) {
        ids.append(f.value(u"id").toString());
        QHash<QString, QString> byName;
        for (const QuorTableChoice &c : QuorTableDoc::choices(f)) {
            if (!byName.contains(c.name))
                byName.insert(c.name, c.id);
        }
        choiceByName.append(byName);
    }

    // Columns visited in the order of their ids, so each cell lands at the end of
    // the object's sorted keys instead of shifting the ones already there.
    QList<qsizetype> keyOrder(columns);
    std::iota(keyOrder.begin(), keyOrder.end(), 0);
    std::sort(keyOrder.begin(), keyOrder.end(), [&](qsizetype a, qsizetype b) { return ids[a] < ids[b]; });
    QList<bool> isSelect;
    for (const QJsonObject &f : fieldObjects)
        isSelect.append(f.value(u"type") == QJsonValue(QStringLiteral("select")));

    // The records are written as JSON text and read back in one pass: inserting
    // 100,000 cells one by one into JSON objects costs several times as much.
    QString json;
    // An estimate of 24 characters per cell that only saves reallocations; the string still grows
    // when it is exceeded.
    json.reserve(rows.size() * columns * 24);
    json += u'[';
    qsizetype recordCount = 0;
    // Row 0 is the header. Rows past kMaxRecords are left out, although they did count when the
    // types were inferred.
    for (qsizetype r = 1; r < rows.size() && recordCount < kMaxRecords; ++r, ++recordCount) {
        if (recordCount > 0)
            json += u',';
        // Appended piece by piece: a concatenation appended here would reallocate the whole text.
        json.append(QLatin1String("{\"id\":\""));
        json.append(newId());
        json.append(QLatin1String("\",\"cells\":{"));
        bool first = true;
        const QStringList &row = rows[r];
        for (const qsizetype i : keyOrder) {
            if (i >= row.size())
                continue;
            // Trimmed just as in choices(), so that the lookup by name below can match.
            const QString t = QuorTableText::trimBlanks(row[i]);
            if (t.isEmpty())
                continue;
            QJsonValue value;
            if (isSelect[i]) {
                const auto it = choiceByName[i].constFind(t);
                // Undefined means no value: the cell is then omitted from the record, as a blank
                // one is.
                value = it == choiceByName[i].constEnd() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(*it);
            } else {
                value = coerce(fieldObjects[i], t);
            }
            if (value.isUndefined())
                continue;
            if (!first)
                json += u',';
            // Cleared only once a cell is really written; counting skipped cells would put a comma
            // in front of the first key.
            first = false;
            appendJsonString(json, ids[i]);
            json += u':';
            // Three kinds of value are written: booleans, numbers and strings. Anything else would
            // go through toString(), which returns an empty string for it.
            if (value.isBool())
                json.append(value.toBool() ? QLatin1String("true") : QLatin1String("false"));
            else if (value.isDouble())
                json.append(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
            else
                appendJsonString(json, value.toString());
        }
        json.append(QLatin1String("}}"));
    }
    json += u']';
    QJsonArray recordArray = QJsonDocument::fromJson(json.toUtf8()).array();
    // A file with nothing but a header gives no records; the table then starts with one blank
    // record.
    if (recordArray.isEmpty())
        recordArray.append(QJsonObject{{QStringLiteral("id"), newId()}, {QStringLiteral("cells"), QJsonObject{}}});

    QJsonObject doc = empty(fieldObjects.first().value(u"name").toString());
    doc.insert(QStringLiteral("fields"), toArray(fieldObjects));
    doc.insert(QStringLiteral("records"), recordArray);
    // v is a copy, so the new order takes effect only through replaceView. It follows ids, the
    // column order of the file, not keyOrder, which serves the writing of cells alone.
    QJsonObject v = view(doc);
    QJsonArray order;
    for (const QString &id : ids)
        order.append(id);
    v.insert(QStringLiteral("fieldOrder"), order);
    replaceView(v, doc);
    return doc;
}

// Writes the visible fields as display text, so the result holds what a reader sees and not the
// stored ids. Lines are joined by LF with none after the last.
QString csv(const QJsonObject &doc)
{
    QList<QuorTableFieldDisplay> shown;
    QStringList header;
    for (const QJsonObject &f : visibleFields(doc)) {
        const QJsonValue name = f.value(u"name");
        // A field whose name is not a string still gets an empty header cell, which keeps the
        // columns aligned.
        header.append(csvCell(name.isString() ? name.toString() : QString()));
        shown.append(QuorTableFieldDisplay(f));
    }
    QString out = header.join(u',');
    for (const QJsonObject &record : QuorTableFormula::records(doc)) {
        const QJsonValue cellsValue = record.value(u"cells");
        // Malformed cells count as an empty object, so the row still has all its commas.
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
