// Blocks of cells pasted from spreadsheets, web pages and text files.
#include "QuorTableDoc.h"
#include "QuorTableText.h"

#include "Support/TextUtil.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QHash>
#include <QSet>

namespace QuorTableDoc {

namespace {

// Besides LF and CR this counts vertical tab, form feed, U+0085, U+2028 and U+2029. pasteSource
// uses it to tell a comma-separated block from a sentence with a comma.
bool hasLineBreak(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// Splits at commas and strips blanks and tabs around each part: "Red, Blue" gives "Red" and
// "Blue". Empty parts are kept, so "Red,,Blue" gives three, and the middle one must match a choice
// name like the others.
QStringList splitChoiceNames(const QString &text)
{
    QStringList out;
    for (const QString &part : text.split(u',')) {
        qsizetype b = 0, e = part.size();
        while (b < e && (part.at(b) == u' ' || part.at(b) == u'\t'))
            ++b;
        while (e > b && (part.at(e - 1) == u' ' || part.at(e - 1) == u'\t'))
            --e;
        out.append(part.mid(b, e - b));
    }
    return out;
}

// pasteRange refuses the whole block when it touches a field of a type not listed here, even if
// the text for that cell is empty.
const QStringList &pasteableTypes()
{
    static const QStringList types{QStringLiteral("text"), QStringLiteral("url"), QStringLiteral("phone"),
                                   QStringLiteral("email"), QStringLiteral("number"), QStringLiteral("checkbox"),
                                   QStringLiteral("date"), QStringLiteral("select"), QStringLiteral("multiSelect")};
    return types;
}

// The value a pasted text stores in a field of this type, or nothing when the type refuses it.
std::optional<QJsonValue> accepted(const QJsonObject &field, const QString &type, const QString &text)
{
    if (type == u"number") {
        // Surrounding white space is dropped before reading a number or a checkbox word; dates and
        // choice names are compared as they were pasted.
        if (const auto n = readNumber(TextUtil::trimmed(text)))
            return QJsonValue(*n);
        return std::nullopt;
    }
    if (type == u"checkbox") {
        const QString word = TextUtil::trimmed(text).toLower();
        if (word == u"true" || word == u"yes" || word == u"1" || word == u"是")
            return QJsonValue(true);
        if (word == u"false" || word == u"no" || word == u"0" || word == u"否")
            return QJsonValue(false);
        return std::nullopt;
    }
    if (type == u"date")
        return isValidDateString(text) ? std::optional<QJsonValue>(text) : std::nullopt;
    if (type == u"select") {
        // The cell stores the choice's id, not its name. The match is exact, including case, and
        // the first choice of that name wins.
        for (const QuorTableChoice &c : choices(field)) {
            if (c.name == text)
                return QJsonValue(c.id);
        }
        return std::nullopt;
    }
    if (type == u"multiSelect") {
        const QList<QuorTableChoice> cs = choices(field);
        QJsonArray ids;
        for (const QString &part : splitChoiceNames(text)) {
            auto it = std::find_if(cs.begin(), cs.end(), [&](const QuorTableChoice &c) { return c.name == part; });
            // One unknown name refuses the whole cell, and through pasteRange the whole block,
            // instead of storing part of the list.
            if (it == cs.end())
                return std::nullopt;
            ids.append(it->id);
        }
        return QJsonValue(ids);
    }
    if (type == u"url")
        return QuorTableText::longerThan(text, kMaxUrl) ? std::nullopt : std::optional<QJsonValue>(text);
    // Text, phone and email end here: only the length is limited, and the form of a number or
    // address is not checked.
    return QuorTableText::longerThan(text, kMaxText) ? std::nullopt : std::optional<QJsonValue>(text);
}

} // namespace

// Picks which clipboard flavour to parse. Plain text with a tab, or with a comma and a line break,
// is taken as a block already; otherwise an HTML table is used if it has more than one column, and
// the plain text if not.
QString pasteSource(const QString &plain, const QString &html)
{
    if (plain.contains(u'\t'))
        return plain;
    if (plain.contains(u',') && hasLineBreak(plain))
        return plain;
    if (const auto table = tsv(html))
        return *table;
    return plain;
}

std::optional<QString> tsv(const QString &html)
{
    if (html.isEmpty())
        return std::nullopt;
    // The dot must match line breaks too, since the markup of a table, row or cell often runs over
    // several lines.
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    static const QRegularExpression tablePattern(QStringLiteral("<table\\b[^>]*>(.*?)</table\\s*>"), options);
    static const QRegularExpression rowPattern(QStringLiteral("<tr\\b[^>]*>(.*?)</tr\\s*>"), options);
    static const QRegularExpression cellPattern(QStringLiteral("<t[dh]\\b[^>]*>(.*?)</t[dh]\\s*>"), options);
    const QRegularExpressionMatch table = tablePattern.match(html);
    if (!table.hasMatch())
        return std::nullopt;
    const QString inner = table.captured(1);
    QList<QStringList> rows;
    bool wide = false;
    for (auto rowIt = rowPattern.globalMatch(inner); rowIt.hasNext();) {
        const QString rowHtml = rowIt.next().captured(1);
        QStringList cells;
        // Tabs separate the cells in the result, so a tab inside a cell becomes a blank; left in,
        // it would shift the rest of the row one column to the right.
        for (auto cellIt = cellPattern.globalMatch(rowHtml); cellIt.hasNext();)
            cells.append(plainCell(cellIt.next().captured(1)).replace(u'\t', u' '));
        if (cells.isEmpty())
            continue;
        wide = wide || cells.size() > 1;
        rows.append(cells);
    }
    // With no row of two or more cells the table counts as layout or a single column, and
    // pasteSource falls back to the plain text.
    if (!wide)
        return std::nullopt;
    QStringList lines;
    for (const QStringList &r : rows)
        lines.append(r.join(u'\t'));
    return lines.join(u'\n');
}

QString plainCell(const QString &html)
{
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = html;
    // Line breaks turn into blanks before the other tags are removed; otherwise "a<br>b" would end
    // up as "ab".
    text.replace(lineBreak, QStringLiteral(" "));
    text.replace(tag, QString());
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    return TextUtil::trimmed(text);
}

Rows clipboardRows(const QString &input)
{
    QString text = input;
    // A leading byte order mark would become part of the first cell and, standing before a quote,
    // keep that quote from opening a quoted cell.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (!text.contains(u'\t')) {
        // Commas count as separators only if they give at least two rows of equal width, two cells
        // or more. "a,b" over "c,d" becomes a 2 by 2 block, while "Hello, world" makes one row and
        // is parsed again by tabs as a single cell.
        const Rows rows = clipboardRows(text, u',');
        if (rows.size() >= 2 && rows.first().size() >= 2
            && std::all_of(rows.begin(), rows.end(), [&](const QStringList &r) { return r.size() == rows.first().size(); }))
            return rows;
    }
    return clipboardRows(text, u'\t');
}

// Reads delimited text one character at a time. Within quotes, delimiters and line breaks belong
// to the cell, and a doubled quote stands for one. Outside them, a quote opens a quoted cell only
// at the cell's start, so 5" stays as written.
Rows clipboardRows(const QString &input, QChar delimiter)
{
    QString text = input;
    // Each CR or LF ends a row below, so a CRLF pair left as it is would add an empty row after
    // every line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Rows rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    cell.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
        } else if (c == u'"') {
            if (cell.isEmpty())
                quoted = true;
            else
                cell.append(c);
        } else if (c == delimiter) {
            row.append(cell);
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            row.append(cell);
            cell.clear();
            rows.append(row);
            row.clear();
        } else {
            cell.append(c);
        }
    }
    // A quote that is never closed has swallowed the rest of the text, so there are no rows at
    // all, and pasteRange then refuses the paste.
    if (quoted)
        return {};
    row.append(cell);
    // The last cell and row have no separator after them and are added here. After a final line
    // break that row is blank and is dropped: "a", tab, "b", newline gives one row. Empty input
    // still gives one row with one empty cell.
    const bool endsWithBreak = text.endsWith(u'\n') || text.endsWith(u'\r');
    const bool blank = std::all_of(row.begin(), row.end(), [](const QString &s) { return s.isEmpty(); });
    if (!(blank && endsWithBreak))
        rows.append(row);
    return rows;
}

// Pastes all or nothing: the work is done on a copy, and target is assigned only after the last
// check, so a false return leaves it unchanged. The block starts at the given record and field and
// runs through the records and fields as shown, past filtered and hidden ones.
bool pasteRange(QJsonObject &target, const QString &recordId, const QString &fieldId, const QString &source,
                QuorTableFormulaCache *cache)
{
    if (source.toUtf8().size() > kMaxPasteBytes)
        return false;
    const Rows rows = clipboardRows(source);
    if (rows.isEmpty())
        return false;
    QJsonObject doc = target;

    auto idsOf = [](const QList<QJsonObject> &objects) {
        QList<QJsonValue> ids;
        for (const QJsonObject &o : objects)
            ids.append(o.value(u"id"));
        return ids;
    };
    QList<QJsonObject> shownFields = visibleFields(doc);
    const QList<QJsonValue> shownRecordIds = idsOf(filteredOrder(doc, cache));
    if (shownRecordIds.isEmpty())
        return false;
    const qsizetype startRow = shownRecordIds.indexOf(QJsonValue(recordId));
    const qsizetype startColumn = idsOf(shownFields).indexOf(QJsonValue(fieldId));
    if (startRow < 0 || startColumn < 0)
        return false;

    qsizetype width = 0;
    for (const QStringList &r : rows)
        width = std::max(width, r.size());
    // With 4 fields shown, a start at index 2 and a width of 3, 2 + 3 - 4 = 1 field is missing and
    // gets the label for index 4.
    const qsizetype missingColumns = startColumn + width - shownFields.size();
    if (missingColumns > 0) {
        // The limit is held against the document's fields, not just the visible ones, as hidden
        // fields take up room too.
        if (fields(doc).size() + missingColumns > kMaxFields)
            return false;
        const qsizetype visibleCount = shownFields.size();
        for (qsizetype k = 0; k < missingColumns; ++k)
            addField(doc, columnLabel(visibleCount + k));
        shownFields = visibleFields(doc);
    }
    // Checks the outcome of the additions, since addField's result is not looked at; the cell loop
    // indexes shownFields up to this width.
    if (startColumn + width > shownFields.size())
        return false;

    const qsizetype missingRows = startRow + rows.size() - shownRecordIds.size();
    const qsizetype allRecords = recordCount(doc);
    // missingRows is negative when the block ends above the last shown record, so it is raised to
    // 0 before the limit is tested.
    if (allRecords + std::max<qsizetype>(missingRows, 0) > kMaxRecords)
        return false;
    QList<QJsonValue> targetIds = shownRecordIds;
    if (missingRows > 0) {
        // The ids from before the additions tell new records from old ones. The new ids are
        // appended to targetIds directly, without filtering again, because a new empty record
        // might not pass the filter.
        QSet<QString> before;
        for (const QJsonObject &r : records(doc)) {
            if (r.value(u"id").isString())
                before.insert(r.value(u"id").toString());
        }
        for (qsizetype k = 0; k < missingRows; ++k)
            addRecord(doc);
        const QList<QJsonObject> after = records(doc);
        qsizetype added = 0;
        for (const QJsonObject &r : after) {
            const QJsonValue id = r.value(u"id");
            if (id.isString() && !before.contains(id.toString())) {
                targetIds.append(id);
                ++added;
            }
        }
        // Fewer new ids than rows would let the write loop index past the end of targetIds.
        if (added != missingRows)
            return false;
    }

    // Cells are written row by row straight into the records, as setCell would
    // (first record with the id, storable types only), without re-reading the list per cell.
    QJsonArray recordArray = doc.value(u"records").toArray();
    QHash<QString, qsizetype> recordIndex;
    for (qsizetype i = 0; i < recordArray.size(); ++i) {
        const QJsonValue id = recordArray.at(i).toObject().value(u"id");
        // With duplicate ids the first record keeps its place in the index, so later ones are not
        // written to.
        if (id.isString() && !recordIndex.contains(id.toString()))
            recordIndex.insert(id.toString(), i);
    }
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonValue rid = targetIds[startRow + r];
        // A record without an id cannot be addressed, so the block cannot land whole.
        if (!rid.isString() || !recordIndex.contains(rid.toString()))
            return false;
        const qsizetype at = recordIndex.value(rid.toString());
        QJsonObject record = recordArray.at(at).toObject();
        const QJsonValue cellsValue = record.value(u"cells");
        QJsonObject cells = cellsValue.isObject() ? cellsValue.toObject() : QJsonObject{};
        // Rows may differ in length: a short row leaves the cells to its right as they were, while
        // an empty text within the row clears its cell.
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QJsonObject &field = shownFields[startColumn + c];
            const QString type = fieldType(field);
            if (!pasteableTypes().contains(type))
                return false;
            const QString &text = rows[r][c];
            std::optional<QJsonValue> value;
            if (!text.isEmpty()) {
                value = accepted(field, type, text);
                if (!value)
                    return false;
            }
            if (!field.value(u"type").isString())
                continue;
            const QString fid = field.value(u"id").toString();
            // Empty cells are stored as a missing key, not as an empty value.
            if (!value || isEmpty(*value))
                cells.remove(fid);
            else
                cells.insert(fid, *value);
        }
        // Qt's JSON values are copies, so the changed cells must be put back into the record, the
        // record into the array, and the array into the document.
        record.insert(QStringLiteral("cells"), cells);
        recordArray[at] = record;
    }
    doc.insert(QStringLiteral("records"), recordArray);
    // The size is measured on the finished copy, since new fields, records and cell values all add
    // to it.
    if (jsonSize(doc) > kMaxDocumentBytes)
        return false;
    target = doc;
    return true;
}

} // namespace QuorTableDoc
