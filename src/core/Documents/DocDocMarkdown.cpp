/*
 * Reads Markdown text line by line into a list of stored blocks. blocksFromMarkdown unifies the
 * line ends and hands the lines to BlockParser, whose loop tries the block kinds on the current
 * line in a fixed order and falls back to a paragraph. Each multi-line helper takes the index of
 * its first line, appends its blocks and returns the index of the first line it did not use.
 * Quotes lose one marker per line and go through a new BlockParser one level deeper, while lists
 * are gathered flat and then nested by indent. looksLikeMarkdown shares the line tests but builds
 * nothing.
 */
#include "DocDocMarkdown.h"

#include "Documents/Helpers/DocDocMarkdownInline.h"
#include "Documents/Helpers/DocTextTrim.h"

#include <QJsonArray>
#include <QJsonObject>
#include <memory>
#include <vector>

namespace {

using Props = QMap<QString, NativeJSONValue>;
using DocText::trimHorizontalView;

// Quotes nest by recursion; deeper ">" levels than this are read as text.
constexpr int kMaxQuoteNesting = 32;

NativeJSONValue inlineContent(QStringView text)
{
    return NativeJSONValue::fromJson(DocDocMarkdownInline::nodeArray(text));
}

// Props and content that are left out stay unset in the block; a divider, for one, has neither.
NativeDocBlock makeBlock(const QString &type, std::optional<Props> props = std::nullopt,
                         std::optional<NativeJSONValue> content = std::nullopt)
{
    NativeDocBlock b;
    b.type = type;
    b.props = std::move(props);
    b.content = std::move(content);
    return b;
}

bool startsWithFence(QStringView t) { return t.startsWith(u"```"); }

// "^(#{1,6}) ": the number of hashes, or 0.
int headingHashes(QStringView t)
{
    int k = 0;
    while (k < t.size() && t.at(k) == u'#') ++k;
    // The end of the text is checked before the character after the hashes is read. "## a" gives
    // 2, while "##a", a bare "##" and seven hashes give 0.
    if (k < 1 || k > 6 || k >= t.size() || t.at(k) != u' ') return 0;
    return k;
}

// "^([-*_])\1{2,}$"
bool isDivider(QStringView t)
{
    if (t.size() < 3) return false;
    const QChar c = t.at(0);
    if (c != u'-' && c != u'*' && c != u'_') return false;
    for (const QChar x : t)
        if (x != c) return false;
    return true;
}

// "^([-*+]|[0-9]{1,9}[.)]) ": length of the marker including its space, or 0.
qsizetype listMarkerLength(QStringView t)
{
    if (t.size() >= 2 && (t.at(0) == u'-' || t.at(0) == u'*' || t.at(0) == u'+') && t.at(1) == u' ') return 2;
    qsizetype k = 0;
    while (k < t.size() && k < 10 && t.at(k) >= u'0' && t.at(k) <= u'9') ++k;
    if (k < 1 || k > 9 || k + 1 >= t.size()) return 0;
    // For "12. x" k is 2 and the result 4: two digits, the dot and the space.
    if ((t.at(k) == u'.' || t.at(k) == u')') && t.at(k + 1) == u' ') return k + 2;
    return 0;
}

// An alignment colon may stand at either end, with at least three dashes between. For ":---:" b is
// 1 and e is 4, which leaves exactly three.
bool isSeparatorCell(QStringView c)
{
    qsizetype b = 0, e = c.size();
    if (b < e && c.at(b) == u':') ++b;
    // Testing e > b keeps a lone ":" from being taken off at both ends.
    if (e > b && c.at(e - 1) == u':') --e;
    if (e - b < 3) return false;
    for (qsizetype k = b; k < e; ++k)
        if (c.at(k) != u'-') return false;
    return true;
}

// kind is the lower-case key into alerts(); length counts the characters to cut from the line, the
// marker and the whitespace after it together.
struct AlertMatch {
    QString kind;
    qsizetype length = 0;
};

// "^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\]\s*", case-insensitive.
std::optional<AlertMatch> matchAlertMarker(QStringView text)
{
    if (!text.startsWith(u"[!")) return std::nullopt;
    const qsizetype close = text.indexOf(u']', 2);
    if (close < 0) return std::nullopt;
    const QString kind = text.mid(2, close - 2).toString().toLower();
    if (!DocDocMarkdown::alerts().contains(kind)) return std::nullopt;
    // Only ASCII letters may match the marker words, whatever case folding does.
    for (const QChar c : text.mid(2, close - 2))
        if (c.unicode() > 0x7F) return std::nullopt;
    // In "[!NOTE] Hi" the bracket closes at 6, so end goes from 7 to 8 and "Hi" is left.
    qsizetype end = close + 1;
    while (end < text.size() && text.at(end).isSpace()) ++end;
    return AlertMatch{kind, end};
}

// A list item while the tree is being built. Children are held by pointer so that a Node keeps its
// address when a vector grows, since parseListItems holds raw pointers to the open items.
struct Node {
    int indent = 0;
    NativeDocBlock block;
    std::vector<std::unique_ptr<Node>> children;
};

// Turns a Node tree into nested blocks, depth first. It moves the block out of each node, so a
// tree can be converted only once. An item without sub-items keeps children unset instead of
// getting an empty list.
NativeDocBlock materialize(Node &node)
{
    NativeDocBlock b = std::move(node.block);
    if (!node.children.empty()) {
        QList<NativeDocBlock> kids;
        for (auto &child : node.children) kids.append(materialize(*child));
        b.children = std::move(kids);
    }
    return b;
}

class BlockParser {
public:
    explicit BlockParser(int nesting) : nesting(nesting) {}

    // The order of the tests matters because a line can fit several kinds: "- a | b" above a
    // separator row is a table header, but would be a list item if lists came first. Every branch
    // uses up at least one line, which is what ends the loop.
    QList<NativeDocBlock> parse(const QStringList &lines)
    {
        QList<NativeDocBlock> out;
        const qsizetype n = lines.size();
        qsizetype i = 0;
        while (i < n) {
            const QStringView t = trimHorizontalView(lines.at(i));
            if (t.isEmpty()) {
                ++i;
                continue;
            }
            if (startsWithFence(t)) {
                const QString info = DocText::trimHorizontal(t.mid(3));
                // Code lines are kept untrimmed, and no other block kind is looked for in them.
                QStringList body;
                qsizetype j = i + 1;
                while (j < n && !startsWithFence(trimHorizontalView(lines.at(j)))) body.append(lines.at(j++));
                std::optional<Props> props;
                if (!info.isEmpty()) props = Props{{QStringLiteral("language"), NativeJSONValue(info)}};
                out.append(makeBlock(QStringLiteral("codeBlock"), props, NativeJSONValue(body.join(u'\n'))));
                // Steps over the closing fence. Without one the code runs to the end of the input
                // and i becomes n.
                i = j < n ? j + 1 : n;
                continue;
            }
            if (const int hashes = headingHashes(t)) {
                // The level is capped at 4, so five or six hashes give level 4 as well.
                out.append(makeBlock(QStringLiteral("heading"),
                                     Props{{QStringLiteral("level"), NativeJSONValue(std::min(hashes, 4))}},
                                     inlineContent(t.mid(hashes + 1))));
                ++i;
                continue;
            }
            if (isDivider(t)) {
                out.append(makeBlock(QStringLiteral("divider")));
                ++i;
                continue;
            }
            // The separator row is what makes a table; a line with "|" but no such row beneath it
            // goes on to the tests below.
            if (i + 1 < n && t.contains(u'|') && DocDocMarkdown::isTableSeparator(lines.at(i + 1))) {
                i = parseTable(lines, i, out);
                continue;
            }
            // At the nesting limit a ">" line falls through to parseParagraph, which keeps the
            // marker as text.
            if (t.startsWith(u'>') && nesting < kMaxQuoteNesting) {
                i = parseQuote(lines, i, out);
                continue;
            }
            if (DocDocMarkdown::listItemStart(lines.at(i))) {
                i = parseListItems(lines, i, out);
                continue;
            }
            if (auto image = DocDocMarkdown::blockImage(t)) {
                out.append(*image);
                ++i;
                continue;
            }
            i = parseParagraph(lines, i, out);
        }
        return out;
    }

private:
    // Line i is the header and i + 1 the separator, both checked by parse, so the body starts at i
    // + 2. It ends at the first line without "|", which includes a blank line.
    qsizetype parseTable(const QStringList &lines, qsizetype i, QList<NativeDocBlock> &out)
    {
        QList<QStringList> rows;
        rows.append(DocDocMarkdown::splitTableRow(trimHorizontalView(lines.at(i))));
        qsizetype j = i + 2;
        while (j < lines.size()) {
            const QStringView u = trimHorizontalView(lines.at(j));
            if (!u.contains(u'|')) break;
            rows.append(DocDocMarkdown::splitTableRow(u));
            ++j;
        }
        // The widest row sets the width and shorter rows are filled with empty cells: a two-cell
        // row in a three-column table gets one more.
        qsizetype columns = 0;
        for (const auto &r : rows) columns = std::max(columns, r.size());
        QJsonArray rowsJson;
        for (auto &r : rows) {
            while (r.size() < columns) r.append(QString());
            QJsonArray cells;
            for (const QString &cell : r)
                cells.append(QJsonObject{{QStringLiteral("content"), DocDocMarkdownInline::nodeArray(cell)}});
            rowsJson.append(QJsonObject{{QStringLiteral("cells"), cells}});
        }
        out.append(makeBlock(QStringLiteral("table"), std::nullopt,
                             NativeJSONValue::fromJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("tableContent")},
                                                                   {QStringLiteral("rows"), rowsJson}})));
        return j;
    }

    qsizetype parseQuote(const QStringList &lines, qsizetype i, QList<NativeDocBlock> &out)
    {
        QStringList inner;
        qsizetype j = i;
        while (j < lines.size()) {
            const QStringView u = trimHorizontalView(lines.at(j));
            if (!u.startsWith(u'>')) break;
            // One marker and at most one space are removed per line. A bare ">" becomes a blank
            // line that separates paragraphs, and "> > a" becomes "> a", a quote for the inner
            // parser.
            if (u.size() < 2) inner.append(QString());
            else if (u.startsWith(u"> ")) inner.append(u.mid(2).toString());
            else inner.append(u.mid(1).toString());
            ++j;
        }
        std::optional<DocDocMarkdown::Alert> alert;
        // parse calls this only for a line that starts with ">", so inner has at least one entry
        // here.
        if (const auto m = matchAlertMarker(inner.first())) {
            alert = DocDocMarkdown::alerts().value(m->kind);
            // If nothing follows the marker, the first line becomes empty and the inner parser
            // skips it.
            inner.first() = inner.first().mid(m->length);
        }
        const QList<NativeDocBlock> blocks = BlockParser(nesting + 1).parse(inner);
        // Quoted paragraphs become quote blocks, and a block of another kind goes under the one
        // before it: "> a" followed by "> - b" gives the quote "a" with the bullet "b" as its
        // child.
        QList<NativeDocBlock> folded;
        for (const NativeDocBlock &b : blocks) {
            if (b.type == u"paragraph") {
                folded.append(makeBlock(QStringLiteral("quote"), std::nullopt, b.content));
            } else if (!folded.isEmpty()) {
                NativeDocBlock &last = folded.last();
                if (!last.children) last.children = QList<NativeDocBlock>();
                last.children->append(b);
            } else {
                folded.append(b);
            }
        }
        if (!alert) {
            out.append(folded);
            return j;
        }
        NativeDocBlock callout = makeBlock(
            QStringLiteral("callout"),
            Props{{QStringLiteral("backgroundColor"), NativeJSONValue(alert->backgroundColor)},
                  {QStringLiteral("emoji"), NativeJSONValue(alert->emoji)}});
        QList<NativeDocBlock> children;
        if (!folded.isEmpty()) {
            // The first folded block supplies the callout's own text. Its children come first and
            // the remaining blocks after them, which keeps the source order.
            const NativeDocBlock &first = folded.first();
            callout.content = first.content.value_or(NativeJSONValue::fromJson(QJsonArray()));
            if (first.children) children = *first.children;
            children.append(folded.mid(1));
        } else {
            callout.content = NativeJSONValue::fromJson(QJsonArray());
        }
        callout.children = children;
        out.append(callout);
        return j;
    }

    // Works in two passes: the lines of the list are gathered with their indents, then a stack of
    // open items turns the indents into nesting.
    qsizetype parseListItems(const QStringList &lines, qsizetype start, QList<NativeDocBlock> &out)
    {
        struct RawItem {
            int indent = 0;
            DocDocMarkdown::ListItemStart item;
        };
        // The first item's indent is the floor of this list. A less indented item ends it, and
        // parse starts another list from that line.
        const int base = DocDocMarkdown::indentWidth(lines.at(start));
        std::vector<RawItem> items;
        qsizetype j = start;
        const qsizetype n = lines.size();
        while (j < n) {
            const QString &line = lines.at(j);
            if (trimHorizontalView(line).isEmpty()) {
                // A single blank line between items is skipped if the next line is an item at the
                // floor or deeper; two blank lines in a row end the list.
                if (j + 1 < n && DocDocMarkdown::listItemStart(lines.at(j + 1))
                    && DocDocMarkdown::indentWidth(lines.at(j + 1)) >= base) {
                    ++j;
                    continue;
                }
                break;
            }
            auto item = DocDocMarkdown::listItemStart(line);
            const int indent = DocDocMarkdown::indentWidth(line);
            if (!item || indent < base) break;
            items.push_back(RawItem{indent, std::move(*item)});
            ++j;
        }
        std::vector<std::unique_ptr<Node>> roots;
        // The open items, outermost first, with rising indents. A new item closes those indented
        // as far or further, then goes under the last one left. With indents 0, 2, 4, 2 the fourth
        // item closes 4 and 2 and becomes the second child of the first.
        std::vector<Node *> stack;
        for (const RawItem &raw : items) {
            NativeDocBlock block;
            // The task box wins over the number, so "1. [x] a" becomes a check item.
            if (raw.item.task) {
                block = makeBlock(QStringLiteral("checkListItem"),
                                  Props{{QStringLiteral("checked"), NativeJSONValue(raw.item.checked)}});
            } else {
                block = makeBlock(raw.item.ordered ? QStringLiteral("numberedListItem") : QStringLiteral("bulletListItem"));
            }
            block.content = inlineContent(raw.item.text);
            while (!stack.empty() && stack.back()->indent >= raw.indent) stack.pop_back();
            auto node = std::make_unique<Node>();
            node->indent = raw.indent;
            node->block = std::move(block);
            // Taken before the move below, which leaves node empty.
            Node *ptr = node.get();
            if (stack.empty()) roots.push_back(std::move(node));
            else stack.back()->children.push_back(std::move(node));
            stack.push_back(ptr);
        }
        for (auto &root : roots) out.append(materialize(*root));
        return j;
    }

    // Takes the first line untested, because parse has found no other kind for it; this also
    // guarantees that the caller moves on.
    qsizetype parseParagraph(const QStringList &lines, qsizetype i, QList<NativeDocBlock> &out)
    {
        QString text = trimHorizontalView(lines.at(i)).toString();
        qsizetype j = i + 1;
        while (j < lines.size()) {
            const QStringView u = trimHorizontalView(lines.at(j));
            // Stops where another block may begin. A leading "#" is enough, heading or not, so a
            // "#tag" line starts a paragraph of its own.
            if (u.isEmpty() || startsWithFence(u) || u.startsWith(u'>') || u.startsWith(u'#') || listMarkerLength(u) > 0
                || isDivider(u))
                break;
            text += u'\n';
            text += u;
            ++j;
        }
        out.append(makeBlock(QStringLiteral("paragraph"), std::nullopt, inlineContent(text)));
        return j;
    }

    // Number of quotes around the lines being parsed.
    int nesting = 0;
};

} // namespace

// Keys must be lower-case ASCII, since matchAlertMarker lowers the marker word before the lookup
// and refuses other characters. The table is built on first use and shared afterwards.
const QMap<QString, DocDocMarkdown::Alert> &DocDocMarkdown::alerts()
{
    static const QMap<QString, Alert> table = {
        {QStringLiteral("note"), {QStringLiteral("💡"), QStringLiteral("blue")}},
        {QStringLiteral("tip"), {QStringLiteral("🔥"), QStringLiteral("green")}},
        {QStringLiteral("important"), {QStringLiteral("❗"), QStringLiteral("purple")}},
        {QStringLiteral("warning"), {QStringLiteral("⚠️"), QStringLiteral("yellow")}},
        {QStringLiteral("caution"), {QStringLiteral("🚫"), QStringLiteral("red")}},
    };
    return table;
}

std::optional<DocDocMarkdown::ListItemStart> DocDocMarkdown::listItemStart(QStringView line)
{
    const QStringView t = trimHorizontalView(line);
    const qsizetype marker = listMarkerLength(t);
    if (marker == 0) return std::nullopt;
    ListItemStart item;
    // A bullet marker is 2 long, while the shortest numbered one, "1. ", is 3.
    item.ordered = marker > 2 || (t.at(0) >= u'0' && t.at(0) <= u'9');
    const QStringView rest = trimHorizontalView(t.mid(marker));
    // The box needs a space after it, so "[x]y" stays ordinary item text.
    if (rest.startsWith(u"[ ] ")) {
        item.task = true;
        item.text = rest.mid(4).toString();
    } else if (rest.startsWith(u"[x] ") || rest.startsWith(u"[X] ")) {
        item.task = true;
        item.checked = true;
        item.text = rest.mid(4).toString();
    } else {
        item.text = rest.toString();
    }
    return item;
}

// A tab adds 4 wherever it stands instead of filling up to a tab stop: a space and a tab make 5.
int DocDocMarkdown::indentWidth(QStringView line)
{
    int width = 0;
    for (const QChar c : line) {
        if (c == u' ') width += 1;
        else if (c == u'\t') width += 4;
        else break;
    }
    return width;
}

// The outer pipes are optional: "| a | b |" and "a | b" both give "a" and "b". The last cell is
// added after the loop, so even an empty line yields one cell.
QStringList DocDocMarkdown::splitTableRow(QStringView line)
{
    QStringView s = line;
    if (s.startsWith(u'|')) s = s.mid(1);
    if (s.endsWith(u'|')) s.chop(1);
    QStringList cells;
    QString cell;
    bool escaped = false;
    for (const QChar c : s) {
        if (escaped) {
            // Only "\|" is resolved here; every other escape is left for the
            // inline pass, which would otherwise see the text unescaped twice.
            if (c != u'|') cell += u'\\';
            cell += c;
            escaped = false;
        } else if (c == u'\\') {
            // Held back until the next character shows whether it belongs to a pipe. "a\|b"
            // becomes the one cell "a|b", while "a\*b" keeps its backslash.
            escaped = true;
        } else if (c == u'|') {
            cells.append(DocText::trimHorizontal(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (escaped) cell += u'\\';
    cells.append(DocText::trimHorizontal(cell));
    return cells;
}

bool DocDocMarkdown::isTableSeparator(QStringView line)
{
    const QStringView t = trimHorizontalView(line);
    // Without this test a plain "---" line would pass as a separator with one column.
    if (!t.contains(u'|')) return false;
    for (const QString &cell : splitTableRow(t))
        if (!isSeparatorCell(cell)) return false;
    return true;
}

std::optional<NativeDocBlock> DocDocMarkdown::blockImage(QStringView t)
{
    if (!t.startsWith(u"![")) return std::nullopt;
    const qsizetype close = t.indexOf(u']', 2);
    if (close < 0 || close + 1 >= t.size() || t.at(close + 1) != u'(') return std::nullopt;
    const qsizetype paren = t.indexOf(u')', close + 2);
    // The first ")" must be the last character, so text after the image rules it out. A missing
    // ")" gives -1 and fails the same test; an empty address is refused too.
    if (paren != t.size() - 1 || paren == close + 2) return std::nullopt;
    const QStringView url = t.mid(close + 2, paren - close - 2);
    for (const QChar c : url)
        if (c.isSpace()) return std::nullopt;
    if (!url.startsWith(u"http://") && !url.startsWith(u"https://")) return std::nullopt;
    return makeBlock(QStringLiteral("image"),
                     Props{{QStringLiteral("url"), NativeJSONValue(url.toString())},
                           {QStringLiteral("caption"), NativeJSONValue(t.mid(2, close - 2).toString())}});
}

QList<NativeDocBlock> DocDocMarkdown::blocksFromMarkdown(const QString &text)
{
    QString normalized = text;
    // The pair has to go first: replacing "\r" on its own would turn each "\r\n" into two line
    // feeds and so add blank lines.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    return BlockParser(0).parse(normalized.split(u'\n'));
}

bool DocDocMarkdown::looksLikeMarkdown(const QString &text)
{
    // Pasted Windows or classic-Mac text counts the same as LF text.
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    // A single line such as "- milk" does not count, whatever marks it has.
    if (!normalized.contains(u'\n')) return false;
    // The views point into normalized, which must stay unchanged and alive during the loop.
    for (const QStringView line : QStringView(normalized).split(u'\n')) {
        const QStringView t = trimHorizontalView(line);
        if (headingHashes(t) > 0 || listMarkerLength(t) > 0 || t.startsWith(u"> ") || isDivider(t) || startsWithFence(t))
            return true;
        // Pipes at both ends are enough of a hint; no separator row is looked for.
        if (t.size() >= 3 && t.startsWith(u'|') && t.endsWith(u'|')) return true;
    }
    return false;
}
