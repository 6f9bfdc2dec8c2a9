/*
 * Turns pasted HTML or plain text into table rows, and converts document blocks to and from JSON
 * bytes. The HTML path searches for table, row and cell tags with small hand-written scanners,
 * then has each cell read as styled text, or stripped of its tags when it is too large. The
 * plain-text path tries a Markdown pipe table first and tab-separated lines second. Input that
 * does not fit gives no value instead of a partial table, which lets a caller try something else.
 */
#include "DocClipboard.h"

#include "DocBlockTypography.h"
#include "DocTextTrim.h"
#include "Support/TextUtil.h"
#include "Support/Json.h"

namespace {

// Cells bigger than this are not handed to the styled-text reader; they fall
// back to their tag-stripped text.
constexpr qsizetype kMaxStyledCellHtml = 256 * 1024;

// Stands in for the word boundary of a regular expression, so that "<th" does not match the start
// of "<thead>".
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.category() == QChar::Mark_NonSpacing;
}

// Position of the next "<name" (any case) followed by a word boundary, or -1.
qsizetype findOpenTag(QStringView html, qsizetype from, QStringView name)
{
    const QString needle = u'<' + name.toString();
    for (qsizetype at = html.indexOf(needle, from, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + needle.size();
        if (after >= html.size() || !isWordChar(html.at(after))) return at;
    }
    return -1;
}

// Position of the next "</name\s*>" (any case) and its end, or -1; starting
// before `before` when that is not -1.
qsizetype findCloseTag(QStringView html, qsizetype from, QStringView name, qsizetype *end, qsizetype before)
{
    const QString needle = QStringLiteral("</") + name.toString();
    const QStringView scope = before < 0 ? html : html.first(std::min(html.size(), before + needle.size()));
    for (qsizetype at = scope.indexOf(needle, from, Qt::CaseInsensitive); at >= 0;
         at = scope.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
        // Whitespace is allowed between the name and the bracket, so "</td >" closes a cell;
        // anything else there makes the search go on.
        qsizetype k = at + needle.size();
        while (k < html.size() && html.at(k).isSpace()) ++k;
        if (k < html.size() && html.at(k) == u'>') {
            *end = k + 1;
            return at;
        }
    }
    return -1;
}

// A view into the searched text, not a copy: that text must outlive it. The end is an offset in
// the same text, just past the closing tag, from where the next search starts.
struct Element {
    QStringView inner;
    qsizetype end = 0;
};

// The first "<name\b[^>]*>(.*?)</name\s*>" from `from`, where name is one of `names`
// (opening and closing names chosen independently, as the pattern allows).
std::optional<Element> nextElement(QStringView html, qsizetype from, std::initializer_list<QStringView> names)
{
    // Each further name is searched only before the best match so far, so a
    // name that never occurs does not rescan the rest of the text every time.
    qsizetype open = -1;
    for (QStringView name : names) {
        // The two extra units cover the bracket and the character after the name. Without the
        // latter, a cut right after "<th" would look like the end of the text and "<thead" would
        // pass.
        const QStringView scope = open < 0 ? html : html.first(std::min(html.size(), open + name.size() + 2));
        const qsizetype at = findOpenTag(scope, from, name);
        if (at >= 0 && (open < 0 || at < open)) open = at;
    }
    if (open < 0) return std::nullopt;
    const qsizetype tagEnd = html.indexOf(u'>', open);
    if (tagEnd < 0) return std::nullopt;
    qsizetype close = -1, closeEnd = 0;
    for (QStringView name : names) {
        qsizetype end = 0;
        // Either name may close the element, and the nearest closing tag wins.
        const qsizetype at = findCloseTag(html, tagEnd + 1, name, &end, close);
        if (at >= 0 && (close < 0 || at < close)) {
            close = at;
            closeEnd = end;
        }
    }
    if (close < 0) return std::nullopt;
    // For "<td>a</td>" the opening tag ends at 3 and the closing one starts at 5, so the inner
    // part is the one unit at 4 and the end is 10.
    return Element{html.mid(tagEnd + 1, close - tagEnd - 1), closeEnd};
}

QString reduceHtml(const QString &html)
{
    // Line-break tags first, then every other tag.
    QString withBreaks;
    withBreaks.reserve(html.size());
    for (qsizetype i = 0; i < html.size();) {
        // Accepts "<br>", "<br/>" and "<br />" in any case. This has to come before the general
        // pass, which would drop them without leaving a line break.
        if (html.at(i) == u'<' && i + 2 < html.size() && html.mid(i + 1, 2).compare(QLatin1String("br"), Qt::CaseInsensitive) == 0) {
            qsizetype k = i + 3;
            while (k < html.size() && html.at(k).isSpace()) ++k;
            if (k < html.size() && html.at(k) == u'/') ++k;
            if (k < html.size() && html.at(k) == u'>') {
                withBreaks += u'\n';
                i = k + 1;
                continue;
            }
        }
        withBreaks += html.at(i++);
    }
    QString out;
    out.reserve(withBreaks.size());
    for (qsizetype i = 0; i < withBreaks.size();) {
        if (withBreaks.at(i) == u'<') {
            const qsizetype close = withBreaks.indexOf(u'>', i + 1);
            // A bracket that never closes, or an empty "<>", is not a tag and stays as text.
            if (close > i + 1) {
                i = close + 1;
                continue;
            }
        }
        out += withBreaks.at(i++);
    }
    return out;
}

bool isBlankLine(const QString &line)
{
    for (const QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

// Empty text gives a cell with no runs, not one with an empty run.
DocTableCell plainCell(const QString &text)
{
    if (text.isEmpty()) return {};
    return {DocInline::plain(text)};
}

} // namespace

// Rows may differ in length here, unlike in the two text formats.
std::optional<QList<DocTableRow>> DocClipboard::tableRowsFromHTML(const std::optional<QString> &html)
{
    if (!html) return std::nullopt;
    const QStringView source(*html);
    const auto table = nextElement(source, 0, {u"table"});
    if (!table) return std::nullopt;
    QList<DocTableRow> rows;
    bool wide = false;
    qsizetype at = 0;
    while (const auto tr = nextElement(table->inner, at, {u"tr"})) {
        // Counted from the start of the table's inner text, not of the whole HTML; cell offsets
        // likewise count from their row.
        at = tr->end;
        DocTableRow row;
        qsizetype cellAt = 0;
        while (const auto td = nextElement(tr->inner, cellAt, {u"td", u"th"})) {
            cellAt = td->end;
            row.append(inlineRunsFromHTML(td->inner.toString()));
        }
        // A row without cells is skipped and does not become an empty row.
        if (row.isEmpty()) continue;
        wide = wide || row.size() > 1;
        rows.append(row);
    }
    // At least one row must have two cells, so a single-column table is turned down, as is one
    // with no rows.
    if (!wide) return std::nullopt;
    return rows;
}

DocTableCell DocClipboard::inlineRunsFromHTML(const QString &cellHtml)
{
    if (cellHtml.size() <= kMaxStyledCellHtml) {
        // This document class loads no resources, so pasted markup cannot fetch or open anything
        // while it is parsed.
        DocSafeHtmlDocument document;
        document.setDefaultFont(DocBlockTypography::bodyFont());
        document.setHtml(QStringLiteral("<html><body>") + cellHtml + QStringLiteral("</body></html>"));
        // Fixed-pitch text is read as code here, which is how pasted code and pre elements keep
        // their meaning.
        return trimCell(DocBlockTypography::runs(document, true));
    }
    const QString reduced = reduceHtml(cellHtml);
    return plainCell(reduced);
}

// Trims across run borders: with the runs "  " and " a ", the first is removed whole and the
// second becomes "a". A mention stops the trimming on its side, so spaces beyond it are kept.
DocTableCell DocClipboard::trimCell(const DocTableCell &runs)
{
    auto isSpace = [](QChar c) { return c.isSpace() || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029); };
    DocTableCell out = runs;
    while (!out.isEmpty() && out.first().isText()) {
        QString &t = out.first().text;
        qsizetype k = 0;
        while (k < t.size() && isSpace(t.at(k))) ++k;
        if (k < t.size()) {
            t = t.mid(k);
            break;
        }
        out.removeFirst();
    }
    while (!out.isEmpty() && out.last().isText()) {
        QString &t = out.last().text;
        qsizetype k = t.size();
        while (k > 0 && isSpace(t.at(k - 1))) --k;
        if (k > 0) {
            t.truncate(k);
            break;
        }
        out.removeLast();
    }
    return out;
}

std::optional<QList<DocTableRow>> DocClipboard::tableRowsFromPlainText(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    if (auto rows = markdownRows(*text)) return rows;

    QString normalized = *text;
    // The pair must be replaced first; otherwise each CRLF would become two line breaks and add a
    // blank row.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    while (!lines.isEmpty() && isBlankLine(lines.last())) lines.removeLast();
    // Trailing blank lines are gone by now, rows of bare tabs included, so the two lines needed
    // must reach down to one with content.
    if (lines.size() < 2) return std::nullopt;
    bool anyTab = false;
    for (const QString &line : lines) anyTab = anyTab || line.contains(u'\t');
    if (!anyTab) return std::nullopt;

    QList<QStringList> cells;
    for (const QString &line : lines) cells.append(line.split(u'\t'));
    // The first line sets the width, and one line of another width rejects the whole text.
    // "a\tb\nc\td" passes as two rows of two cells.
    const qsizetype columns = cells.first().size();
    if (columns < 2) return std::nullopt;
    bool anyContent = false;
    for (const QStringList &row : cells) {
        if (row.size() != columns) return std::nullopt;
        for (const QString &c : row) anyContent = anyContent || !isBlankLine(c);
    }
    // A grid of nothing but blanks is no table.
    if (!anyContent) return std::nullopt;
    QList<DocTableRow> rows;
    for (const QStringList &row : cells) {
        DocTableRow r;
        for (const QString &c : row) r.append(plainCell(c));
        rows.append(r);
    }
    return rows;
}

// Strict on purpose of shape: a header with two or more cells, a separator line of equal width,
// and every later line just as wide. One stray line of prose rejects it all, and the caller then
// tries tabs. Blank lines are ignored.
std::optional<QList<DocTableRow>> DocClipboard::markdownRows(const QString &text)
{
    QString withoutCR = text;
    withoutCR.remove(u'\r');
    QStringList lines;
    for (const QString &line : withoutCR.split(u'\n')) {
        const QString t = TextUtil::trimmed(line);
        if (!t.isEmpty()) lines.append(t);
    }
    if (lines.size() < 2 || !lines.at(0).contains(u'|') || !lines.at(1).contains(u'|')) return std::nullopt;
    const QStringList header = splitPipeRow(lines.at(0));
    const QStringList separator = splitPipeRow(lines.at(1));
    if (header.size() < 2 || separator.size() != header.size()) return std::nullopt;
    for (const QString &cell : separator) {
        qsizetype b = 0, e = cell.size();
        if (b < e && cell.at(b) == u':') ++b;
        if (e > b && cell.at(e - 1) == u':') --e;
        // At least three dashes must remain after the optional colons: ":---:" leaves three and
        // passes, ":--:" leaves two and fails.
        if (e - b < 3) return std::nullopt;
        for (qsizetype k = b; k < e; ++k)
            if (cell.at(k) != u'-') return std::nullopt;
    }
    // The header becomes the first ordinary row; the separator is only checked and not kept.
    QList<QStringList> textRows{header};
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList row = splitPipeRow(lines.at(i));
        if (row.size() != header.size()) return std::nullopt;
        textRows.append(row);
    }
    QList<DocTableRow> rows;
    for (const QStringList &row : textRows) {
        DocTableRow r;
        for (const QString &c : row) r.append(plainCell(c));
        rows.append(r);
    }
    return rows;
}

// Splits at unescaped pipes, after dropping one outer pipe on each side. "| a \| b | c |" gives "a
// | b" and "c".
QStringList DocClipboard::splitPipeRow(const QString &line)
{
    QString s = TextUtil::trimmed(line);
    if (s.startsWith(u'|')) s.remove(0, 1);
    if (s.endsWith(u'|')) s.chop(1);
    QStringList cells;
    QString cell;
    bool escaped = false;
    for (const QChar c : s) {
        if (c == u'|' && !escaped) {
            cells.append(DocText::trimHorizontal(cell));
            cell.clear();
        } else if (c == u'|') {
            // The backslash was already added when it was read, so it is taken off again now that
            // it proves to be an escape.
            if (cell.endsWith(u'\\')) cell.chop(1);
            cell += c;
            escaped = false;
        } else if (c == u'\\') {
            cell += c;
            // Toggled, so that two backslashes cancel out and a pipe after them splits; both stay
            // in the cell.
            escaped = !escaped;
        } else {
            cell += c;
            escaped = false;
        }
    }
    // The last cell has no pipe after it, so it is added here; an empty line thus gives one empty
    // cell.
    cells.append(DocText::trimHorizontal(cell));
    return cells;
}

QString DocClipboard::blocksMime()
{
    return QStringLiteral("application/x-quorrel-doc-blocks");
}

QByteArray DocClipboard::blocksData(const QList<NativeDocBlock> &blocks)
{
    // The date style must match the one in blocksFromData, or dates would not survive the round
    // trip.
    return Json::encode(blocks, JsonDateStyle::Iso8601);
}

std::optional<QList<NativeDocBlock>> DocClipboard::blocksFromData(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return std::nullopt;
    // Clipboard bytes may be malformed, so a decode error becomes no value; an empty list is
    // treated the same way.
    try {
        auto blocks = Json::decode<QList<NativeDocBlock>>(bytes, JsonDateStyle::Iso8601);
        if (blocks.isEmpty()) return std::nullopt;
        return blocks;
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}
