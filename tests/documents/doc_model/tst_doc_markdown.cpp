/*
 * Checks conversion between Markdown and document blocks in both directions, and the reading of
 * table rows from HTML and plain text. The sketch functions flatten parsed trees into short
 * strings, so a data row can state a whole expected tree in one literal. The round-trip tests work
 * from runs or seeded random documents instead: they export, import again and compare with the
 * start. The size and random tests mostly assert that the calls return something usable, not what
 * exactly they return. Each slot ending in _data fills the rows that Qt Test then feeds one by one
 * to the slot of the same name.
 */
#include "DocTestUtil.h"

#include "Documents/DocDocMarkdown.h"
#include "Documents/DocDocToMarkdown.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "Documents/Helpers/DocClipboard.h"
#include "Documents/Helpers/DocDocMarkdownInline.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Declared ahead because the two functions call each other: a link node holds its own content,
// which goes back through sketchContent.
QString sketchContent(const QJsonValue &v);

// Joins the nodes with spaces. Text is quoted and followed by ^ and its style letters, so a bold
// and italic "both" becomes "both"^bi; a link becomes [label](href).
QString sketchNodes(const QJsonArray &a)
{
    // An empty array must stay visible, because sketchBlock writes nothing at all for content that
    // is not set. The alert rows depend on the difference.
    if (a.isEmpty()) return QStringLiteral("[]");
    QStringList parts;
    for (const QJsonValue &n : a) {
        const QJsonObject o = n.toObject();
        const QString type = o.value(QLatin1String("type")).toString();
        if (type == u"text") {
            QString flags;
            const QJsonObject s = o.value(QLatin1String("styles")).toObject();
            // The loop order fixes the letter order, so expected strings must write bi and not ib.
            // The four initials are distinct; a style added here needs its own first letter.
            // Styles not listed do not show in the sketch.
            for (const char *k : {"bold", "italic", "strike", "code"})
                if (s.value(QLatin1String(k)).toBool()) flags += QLatin1Char(k[0]);
            // The text is not escaped, so a line feed inside a node appears as a real line break
            // in the expected strings.
            QString p = u'"' + o.value(QLatin1String("text")).toString() + u'"';
            if (!flags.isEmpty()) p += u'^' + flags;
            parts.append(p);
        } else if (type == u"link") {
            parts.append(u'[' + sketchContent(o.value(QLatin1String("content"))) + QStringLiteral("](")
                         + o.value(QLatin1String("href")).toString() + u')');
        } else {
            // A node of another type is dumped whole as JSON, so an unexpected one makes the
            // comparison fail instead of vanishing.
            parts.append(compact(n));
        }
    }
    return parts.join(u' ');
}

// Tells three shapes apart: an array is inline content, a tableContent object becomes T[...] with
// " | " between cells and " / " between rows, and the rest, such as the string of a code block, is
// written as JSON after an equals sign.
QString sketchContent(const QJsonValue &v)
{
    if (v.isArray()) return sketchNodes(v.toArray());
    if (v.isObject() && v.toObject().value(QLatin1String("type")) == QLatin1String("tableContent")) {
        QStringList rows;
        for (const QJsonValue &r : v.toObject().value(QLatin1String("rows")).toArray()) {
            QStringList cells;
            for (const QJsonValue &c : r.toObject().value(QLatin1String("cells")).toArray())
                cells.append(sketchContent(c.toObject().value(QLatin1String("content"))));
            rows.append(cells.join(QStringLiteral(" | ")));
        }
        return QStringLiteral("T[") + rows.join(QStringLiteral(" / ")) + u']';
    }
    // JSON quoting turns line feeds into \n here, unlike in text nodes, so code bodies need a
    // doubled backslash in the expected literals.
    return u'=' + compact(v);
}

// Writes type, props, content and children in that order and recurses into the children, for
// example: quote "text" {bulletListItem "item"}.
QString sketchBlock(const NativeDocBlock &b)
{
    QString s = b.type;
    // The map is sorted by key, so expected strings list props alphabetically, such as caption
    // before url.
    if (b.props) s += compact(JsonCodec<QMap<QString, NativeJSONValue>>::encode(*b.props, JsonDateStyle::Iso8601));
    if (b.content) s += u' ' + sketchContent(b.content->toJson());
    // Tests whether children are set, not whether there are some: a set but empty list prints {},
    // which the alert rows expect, and an unset one prints nothing.
    if (b.children) {
        QStringList kids;
        for (const auto &c : *b.children) kids.append(sketchBlock(c));
        s += QStringLiteral(" {") + kids.join(QStringLiteral("; ")) + u'}';
    }
    return s;
}

// Puts one top-level block after another on new lines. A paragraph with line feeds spans several
// lines too, so a line in the result is not always a block.
QString sketchBlocks(const QList<NativeDocBlock> &blocks)
{
    QStringList out;
    for (const auto &b : blocks) out.append(sketchBlock(b));
    return out.join(u'\n');
}

// A missing optional gives "none", which keeps "no table recognised" apart from a table with empty
// cells. Cells without runs leave nothing between the separators.
QString sketchRows(const std::optional<QList<DocTableRow>> &rows)
{
    if (!rows) return QStringLiteral("none");
    QStringList out;
    for (const auto &row : *rows) {
        QStringList cells;
        for (const auto &cell : row) cells.append(sketchRuns(cell));
        out.append(cells.join(QStringLiteral(" | ")));
    }
    return out.join(QStringLiteral(" / "));
}

// Title lookup handed to the exporter for mentions. Only m2 has a title; other ids give an empty
// string, and the mention rows expect such a mention to write nothing.
QString titles(const QString &id)
{
    return id == u"m2" ? QStringLiteral("Doc") : QString();
}

// ---- random documents built only from kinds that survive export and import ----

class DocGenerator {
public:
    // The seed alone decides the document, so a failing seed reported by the round-trip test can
    // be replayed by itself.
    explicit DocGenerator(quint32 seed) : rng(seed) {}

    QList<NativeDocBlock> document()
    {
        QList<NativeDocBlock> blocks;
        const int count = pick(1, 8);
        for (int i = 0; i < count; ++i) blocks.append(topBlock());
        return blocks;
    }

private:
    // Both ends are included; bounded() excludes its upper limit, hence the plus one. With pick(1,
    // 100), chance(20) is true for 1 to 20, which is 20 percent.
    int pick(int lo, int hi) { return int(rng.bounded(lo, hi + 1)); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // Draws 1 to maxLen characters and trims them, because import drops spaces at the start of a
    // paragraph line. A prepended w can make the result one character longer than maxLen.
    QString text(const QString &alphabet, int maxLen)
    {
        QString s;
        const int n = pick(1, maxLen);
        for (int i = 0; i < n; ++i) s += alphabet.at(pick(0, int(alphabet.size()) - 1));
        s = s.trimmed();
        // Never empty, never starting like a list item, divider or numbered item.
        if (s.isEmpty() || s.startsWith(u'-') || s.startsWith(u'+')) s.prepend(u'w');
        return s;
    }

    // Styles stay empty because the export of blocks writes text without its marks, so a styled
    // node could not come back equal.
    QJsonObject textNode(const QString &t)
    {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), t},
                           {QStringLiteral("styles"), QJsonObject()}};
    }

    // Builds one to three nodes and does not put two text nodes side by side: in Markdown they
    // would run together and be read back as one node. Links may follow each other.
    QJsonArray inlineContent()
    {
        // Full of characters with a meaning in Markdown, so the exporter has to escape them
        // correctly for the round trip to hold. It has no digits, since text like "1. item" is
        // exported unescaped.
        static const QString alphabet = QStringLiteral("abcxyzé汉 *_[]~<\\`#>-+|:");
        // Leaves out the square brackets that delimit a link label.
        static const QString labelAlphabet = QStringLiteral("abcxyz *_~<\\`#>-+|:");
        QJsonArray nodes;
        bool lastText = false;
        const int n = pick(1, 3);
        for (int i = 0; i < n; ++i) {
            // After a text node the first condition is false, so a link must follow; otherwise
            // text is drawn with a 60 percent chance.
            if (!lastText && chance(60)) {
                nodes.append(textNode(text(alphabet, 12)));
                lastText = true;
            } else {
                // Both schemes are accepted by import. With a refused one such as ftp only the
                // label would return, and the documents would differ.
                const QString href = chance(80) ? QStringLiteral("https://x.test/") + text(QStringLiteral("abc"), 5)
                                                : QStringLiteral("mailto:a@b.test");
                nodes.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("link")},
                                         {QStringLiteral("href"), href},
                                         {QStringLiteral("content"), QJsonArray{textNode(text(labelAlphabet, 8))}}});
                lastText = false;
            }
        }
        return nodes;
    }

    // Without the second argument props stay unset, not empty, and the block compares as one that
    // has none.
    NativeDocBlock withContent(const QString &type, std::optional<QMap<QString, NativeJSONValue>> props = std::nullopt)
    {
        NativeDocBlock b;
        b.type = type;
        b.props = props;
        b.content = NativeJSONValue::fromJson(inlineContent());
        return b;
    }

    // Starts at depth 0 and adds children only below depth 3, so a list has at most four levels.
    // Children stay unset when there are none, as import leaves them for an item without nested
    // items.
    NativeDocBlock listItem(int depth)
    {
        NativeDocBlock b;
        switch (pick(0, 2)) {
        case 0: b = withContent(QStringLiteral("bulletListItem")); break;
        case 1: b = withContent(QStringLiteral("numberedListItem")); break;
        default:
            // The checked prop is written for both states, since import also sets an explicit
            // false for an open box.
            b = withContent(QStringLiteral("checkListItem"), QMap<QString, NativeJSONValue>{{QStringLiteral("checked"), NativeJSONValue(chance(50))}});
        }
        if (depth < 3 && chance(30)) {
            QList<NativeDocBlock> kids;
            const int n = pick(1, 3);
            for (int i = 0; i < n; ++i) kids.append(listItem(depth + 1));
            b.children = kids;
        }
        return b;
    }

    // Picks one of seven kinds with equal chance. Callouts do not belong here, because they are
    // exported as a quote line with an emoji, nor do toggles, which come out as bullets.
    NativeDocBlock topBlock()
    {
        using Props = QMap<QString, NativeJSONValue>;
        switch (pick(0, 6)) {
        // Levels end at 4: export writes deeper headings with four hashes, so a level 5 would
        // return as 4.
        case 0: return withContent(QStringLiteral("heading"), Props{{QStringLiteral("level"), NativeJSONValue(pick(1, 4))}});
        case 1: return withContent(QStringLiteral("paragraph"));
        case 2: return listItem(0);
        case 3: {
            NativeDocBlock b;
            b.type = QStringLiteral("divider");
            return b;
        }
        case 4: {
            NativeDocBlock b;
            b.type = QStringLiteral("codeBlock");
            // Half of the code blocks carry no props at all, which matches a fence without a
            // language after it.
            if (chance(50)) b.props = Props{{QStringLiteral("language"), NativeJSONValue(QStringLiteral("js"))}};
            // Blank lines and the two leading spaces check that the code body comes back exactly,
            // without trimming.
            QStringList lines;
            const int n = pick(1, 4);
            for (int i = 0; i < n; ++i)
                lines.append(chance(20) ? QString() : QStringLiteral("  ") + text(QStringLiteral("ab *_#>-|\\`"), 10));
            // Code is stored as a plain string. An array of inline nodes would be exported as an
            // empty body.
            b.content = NativeJSONValue(lines.join(u'\n'));
            return b;
        }
        case 5: {
            NativeDocBlock b;
            b.type = QStringLiteral("image");
            const QString url = QStringLiteral("https://x.test/") + text(QStringLiteral("abc"), 6) + QStringLiteral(".png");
            // An empty caption is still stored as a prop, so the key is present in both cases.
            const QString caption = chance(20) ? QString() : text(QStringLiteral("abc xyz"), 8);
            b.props = Props{{QStringLiteral("url"), NativeJSONValue(url)}, {QStringLiteral("caption"), NativeJSONValue(caption)}};
            return b;
        }
        default: {
            NativeDocBlock b;
            b.type = QStringLiteral("table");
            // Every row gets the same number of cells. Export pads short rows and import widens to
            // the longest row, so a ragged table would come back changed.
            const int rows = pick(1, 3), cols = pick(1, 3);
            QJsonArray rowsJson;
            for (int r = 0; r < rows; ++r) {
                QJsonArray cells;
                for (int c = 0; c < cols; ++c)
                    cells.append(QJsonObject{{QStringLiteral("content"), chance(20) ? QJsonArray() : inlineContent()}});
                rowsJson.append(QJsonObject{{QStringLiteral("cells"), cells}});
            }
            b.content = NativeJSONValue::fromJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("tableContent")},
                                                              {QStringLiteral("rows"), rowsJson}});
            return b;
        }
        }
    }

    // Each draw advances this one generator, so adding, removing or reordering a pick changes what
    // later draws give for the same seed.
    QRandomGenerator rng;
};

} // namespace

// Qt Test finds the private slots through the meta-object and pairs X with X_data by name, so both
// must be renamed together.
class TestDocMarkdown : public QObject {
    Q_OBJECT

private slots:
    void importBlocks_data();
    void importBlocks();
    void importInline_data();
    void importInline();
    void looksLikeMarkdown_data();
    void looksLikeMarkdown();
    void exportDocument_data();
    void exportDocument();
    void exportRuns_data();
    void exportRuns();
    void runsRoundTrip_data();
    void runsRoundTrip();
    void documentRoundTrip();
    void hostileInputStaysBounded_data();
    void hostileInputStaysBounded();
    void randomInputNeverFails();

    void htmlTables_data();
    void htmlTables();
    void htmlImageIsNeverRead();
    void hostileHtmlStaysBounded();
    void plainTextTables_data();
    void plainTextTables();
};

// The second column is in the notation of sketchBlocks, with top-level blocks separated by line
// feeds.
void TestDocMarkdown::importBlocks_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("blocks");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only blank lines") << "\n  \n\t\n" << "";
    // CR LF counts as one line end; the doubled pair is therefore a single blank line.
    QTest::newRow("CR LF") << "a\r\nb\r\n\r\n- c" << "paragraph \"a\nb\"\nbulletListItem \"c\"";
    QTest::newRow("lone CR") << "a\rb\r\r- c" << "paragraph \"a\nb\"\nbulletListItem \"c\"";
    QTest::newRow("hash without space") << "#Title" << "paragraph \"#Title\"";
    QTest::newRow("seven hashes") << "####### x" << "paragraph \"####### x\"";
    // Five hashes are still a heading but the level is capped at 4, while seven hashes are plain
    // text.
    QTest::newRow("five hashes level 4") << "##### x" << "heading{\"level\":4} \"x\"";
    // Only one space after the hashes belongs to the marker; further ones are part of the title.
    QTest::newRow("second space kept") << "#  x" << "heading{\"level\":1} \" x\"";
    // A line of dashes under text is a divider and ends the paragraph, not an underline that makes
    // it a heading.
    QTest::newRow("no underlined headings") << "Title\n---" << "paragraph \"Title\"\ndivider";
    // The list marker wins over the divider here: the first dash and space are taken as the
    // marker, and "- -" is left as text.
    QTest::newRow("spaced dashes are a list item") << "- - -" << "bulletListItem \"- -\"";
    QTest::newRow("dividers") << "***\n___\n----" << "divider\ndivider\ndivider";
    QTest::newRow("unclosed fence takes the rest") << "```js\na\n\n# h\n- x" << "codeBlock{\"language\":\"js\"} =\"a\\n\\n# h\\n- x\"";
    // A line starting with three backticks closes the block even with a word after them. That word
    // is dropped and y starts a paragraph.
    QTest::newRow("fence closed by fence with info") << "```\nx\n```js\ny" << "codeBlock =\"x\"\nparagraph \"y\"";
    QTest::newRow("body indentation kept") << "```\n  x\n\ty\n```" << "codeBlock =\"  x\\n\\ty\"";
    // The first three backticks open the fence and the fourth is read as the language. A line of
    // three then closes it.
    QTest::newRow("four backticks") << "````\nx\n```" << "codeBlock{\"language\":\"`\"} =\"x\"";
    QTest::newRow("tilde fence and indented code are text") << "    code\n~~~" << "paragraph \"code\n~~~\"";
    // The short data row is filled up with an empty cell to the width of the header. The colons
    // for alignment leave no trace.
    QTest::newRow("table padded") << "| a | b |\n| --- | :---: |\n| 1 |" << "table T[\"a\" | \"b\" / \"1\" | []]";
    // The widest row sets the width, so here the header is the one that gets an empty cell.
    QTest::newRow("wide data row widens all") << "| a |\n| --- |\n| 1 | 2 |" << "table T[\"a\" | [] / \"1\" | \"2\"]";
    QTest::newRow("no separator, no table") << "| a |\n| b |" << "paragraph \"| a |\n| b |\"";
    QTest::newRow("one column table") << "| a |\n| --- |" << "table T[\"a\"]";
    // Outer pipes are optional, and the table runs on until a line has no pipe at all.
    QTest::newRow("table ends at line without pipe") << "a|b\n---|---\n1|2\nafter" << "table T[\"a\" | \"b\" / \"1\" | \"2\"]\nparagraph \"after\"";
    // A table is recognised only where a block starts; inside a running paragraph the same lines
    // stay text.
    QTest::newRow("table after paragraph line is text") << "p\n| a | b |\n| --- | --- |" << "paragraph \"p\n| a | b |\n| --- | --- |\"";
    // Only "\|" is resolved when splitting; the inline pass resolves the rest once.
    QTest::newRow("cell escapes") << "| \\| | \\*a\\* | C:\\new | \\\\ |\n| --- | --- | --- | --- |"
        << "table T[\"|\" | \"*a*\" | \"C:\\new\" | \"\\\"]";
    // The alert kind decides colour and emoji, and text after the marker becomes the content.
    // Children are set but empty.
    QTest::newRow("alert warning") << "> [!WARNING] Careful" << "callout{\"backgroundColor\":\"yellow\",\"emoji\":\"⚠️\"} \"Careful\" {}";
    QTest::newRow("alert lower case") << "> [!tip]" << "callout{\"backgroundColor\":\"green\",\"emoji\":\"🔥\"} [] {}";
    QTest::newRow("alert note empty") << "> [!NOTE]" << "callout{\"backgroundColor\":\"blue\",\"emoji\":\"💡\"} [] {}";
    // With no text on the marker line, the first following line becomes the content. The remaining
    // lines are parsed as children, and plain text among them turns into a quote.
    QTest::newRow("alert with more lines") << "> [!CAUTION]\n> first\n> - item\n> second"
        << "callout{\"backgroundColor\":\"red\",\"emoji\":\"🚫\"} \"first\" {bulletListItem \"item\"; quote \"second\"}";
    QTest::newRow("unknown alert is a quote") << "> [!INFO] x" << "quote \"[!INFO] x\"";
    // Inner quote levels are flattened into one quote, with or without spaces between the signs.
    QTest::newRow("nested quote with space") << "> > x" << "quote \"x\"";
    QTest::newRow("nested quote without space") << ">> x" << "quote \"x\"";
    QTest::newRow("quote lines join") << "> line one\n> line two" << "quote \"line one\nline two\"";
    QTest::newRow("blank line splits quotes") << "> a\n\n> b" << "quote \"a\"\nquote \"b\"";
    // When the quoted part starts with a list item, that item takes the place of the quote and the
    // blocks after it become its children: a holds b although both have the same indent.
    QTest::newRow("bullets in a quote nest") << "> - a\n> - b" << "bulletListItem \"a\" {bulletListItem \"b\"}";
    QTest::newRow("quote text then item") << "> text\n> - item" << "quote \"text\" {bulletListItem \"item\"}";
    // A task box is read after a numbered marker as well, and the item becomes a check item,
    // losing its number.
    QTest::newRow("tasks") << "- [ ] a\n- [x] b\n1. [X] c"
        << "checkListItem{\"checked\":false} \"a\"\ncheckListItem{\"checked\":true} \"b\"\ncheckListItem{\"checked\":true} \"c\"";
    // A box counts only with text after it.
    QTest::newRow("empty task box is text") << "- [ ]" << "bulletListItem \"[ ]\"";
    QTest::newRow("marker without space") << "-item\n\n1.item" << "paragraph \"-item\"\nparagraph \"1.item\"";
    QTest::newRow("paren numbered item") << "3) x" << "numberedListItem \"x\"";
    QTest::newRow("indent 0 2 4") << "- a\n  - b\n    - c" << "bulletListItem \"a\" {bulletListItem \"b\" {bulletListItem \"c\"}}";
    // Item c at indent 2 is deeper than a at 0 but not deeper than b at 4, so it becomes the
    // second child of a.
    QTest::newRow("indent 0 4 2") << "- a\n    - b\n  - c" << "bulletListItem \"a\" {bulletListItem \"b\"; bulletListItem \"c\"}";
    // Same shape as the row above, since the tab puts b at column 4 and c at 2 is again shallower.
    QTest::newRow("tab counts four") << "- a\n\t- b\n  - c" << "bulletListItem \"a\" {bulletListItem \"b\"; bulletListItem \"c\"}";
    QTest::newRow("one blank line inside a list") << "- a\n\n  - b" << "bulletListItem \"a\" {bulletListItem \"b\"}";
    // One blank line keeps the list open, two end it. The indented item then starts a new list at
    // the top level.
    QTest::newRow("two blank lines end a list") << "- a\n\n\n  - b" << "bulletListItem \"a\"\nbulletListItem \"b\"";
    QTest::newRow("less indented item starts a new list") << "  - a\n- b" << "bulletListItem \"a\"\nbulletListItem \"b\"";
    // An indented line without a marker is not joined to the item above it; it becomes a paragraph
    // of its own.
    QTest::newRow("continuation line ends the list") << "- a\n  text" << "bulletListItem \"a\"\nparagraph \"text\"";
    QTest::newRow("image line") << "![cat](https://x.test/c.png)" << "image{\"caption\":\"cat\",\"url\":\"https://x.test/c.png\"}";
    // A data address is refused, so no image block is made and the label stays as text behind a
    // picture sign.
    QTest::newRow("image with data address") << "![cat](data:image/png;base64,xx)" << "paragraph \"🖼 cat\"";
    QTest::newRow("image with title") << "![cat](https://x.test/c.png \"t\")" << "paragraph \"![cat](https://x.test/c.png \"t\")\"";
    // Headings, quotes and fences end a paragraph without a blank line before them. A fence closed
    // at once gives a code block with an empty string.
    QTest::newRow("paragraph stops at block starts") << "a\n  b\n# h\nc\n> q\nd\n```\n```"
        << "paragraph \"a\nb\"\nheading{\"level\":1} \"h\"\nparagraph \"c\"\nquote \"q\"\nparagraph \"d\"\ncodeBlock =\"\"";
    QTest::newRow("backslashes in paths survive") << "C:\\Users\\new" << "paragraph \"C:\\Users\\new\"";
}

void TestDocMarkdown::importBlocks()
{
    QFETCH(QString, markdown);
    QFETCH(QString, blocks);
    QCOMPARE(sketchBlocks(DocDocMarkdown::blocksFromMarkdown(markdown)), blocks);
}

// These rows call the inline parser directly, so line markers such as dashes or hashes play no
// part.
void TestDocMarkdown::importInline_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("nodes");
    QTest::newRow("empty") << "" << "[]";
    QTest::newRow("plain") << "plain" << "\"plain\"";
    QTest::newRow("strong") << "a **b** c" << "\"a \" \"b\"^b \" c\"";
    // Marks add up while nested: the inner node carries bold and italic, the text around it only
    // bold.
    QTest::newRow("nested marks") << "**bold *both* bold**" << "\"bold \"^b \"both\"^bi \" bold\"^b";
    QTest::newRow("strike") << "~~gone~~" << "\"gone\"^s";
    QTest::newRow("single tilde") << "~x~" << "\"~x~\"";
    // Nothing is resolved inside a code span, neither the asterisk nor the escape, and the
    // backslash stays.
    QTest::newRow("code span raw") << "`a*b\\*`" << "\"a*b\\*\"^c";
    // Two backticks do form an empty code span, unlike emphasis, which stays literal when there is
    // nothing between its marks.
    QTest::newRow("empty code span") << "``" << "\"\"^c";
    QTest::newRow("lone backtick") << "a`b" << "\"a`b\"";
    // An emphasis with nothing between its marks stays literal.
    QTest::newRow("unclosed strong stays") << "**open" << "\"**open\"";
    QTest::newRow("spaced pair stays") << "a ** b" << "\"a ** b\"";
    QTest::newRow("four asterisks stay") << "****" << "\"****\"";
    QTest::newRow("empty strike stays") << "~~~~x" << "\"~~~~x\"";
    QTest::newRow("lone asterisk") << "2 * 3" << "\"2 * 3\"";
    // Asterisks work inside words; underscores do not, which keeps names in snake case whole.
    QTest::newRow("intraword asterisks") << "a*b*c" << "\"a\" \"b\"^i \"c\"";
    QTest::newRow("snake case") << "snake_case_name" << "\"snake_case_name\"";
    QTest::newRow("underscore emphasis") << "_it_" << "\"it\"^i";
    QTest::newRow("underscore after space") << "x _y_" << "\"x \" \"y\"^i";
    // The second underscore is followed by b and so cannot close; the last one at the end of the
    // text does.
    QTest::newRow("underscore word inside") << "_a_b c_" << "\"a_b c\"^i";
    QTest::newRow("escaped marks") << "\\*not\\*" << "\"*not*\"";
    QTest::newRow("escaped backslash") << "\\\\" << "\"\\\"";
    QTest::newRow("trailing backslash") << "a\\" << "\"a\\\"";
    // A backslash escapes only punctuation. Before a letter, ASCII or not, it is ordinary text, so
    // Windows paths survive.
    QTest::newRow("backslash before letter kept") << "C:\\Users\\new" << "\"C:\\Users\\new\"";
    QTest::newRow("backslash before non-ASCII kept") << "\\é\\汉" << "\"\\é\\汉\"";
    QTest::newRow("link") << "[site](https://x.test)" << "[\"site\"](https://x.test)";
    QTest::newRow("mailto link") << "[m](mailto:a@b.c)" << "[\"m\"](mailto:a@b.c)";
    QTest::newRow("refused target keeps label") << "[x](ftp:y)" << "\"x\"";
    // The target ends at the first closing parenthesis, giving "javascript:alert(1". It is
    // refused, the label x remains, and the second parenthesis is left over as a text node of its
    // own.
    QTest::newRow("javascript refused") << "[x](javascript:alert(1))" << "\"x\" \")\"";
    QTest::newRow("space in target") << "[a b](two words)" << "\"[a b](two words)\"";
    QTest::newRow("empty label") << "[](x)" << "\"[](x)\"";
    QTest::newRow("label alone") << "[x]" << "\"[x]\"";
    // Within a line an image becomes a link to its address, with the picture sign in front of the
    // label. An image block arises only when the image stands alone on its line.
    QTest::newRow("image in text") << "see ![logo](https://x.test/l.png) here" << "\"see \" [\"🖼 logo\"](https://x.test/l.png) \" here\"";
    QTest::newRow("image refused") << "![logo](ftp://x)" << "\"🖼 logo\"";
    QTest::newRow("marks in a label") << "[**b** c](https://x.test)" << "[\"b\"^b \" c\"](https://x.test)";
    // Brackets in a label are matched in pairs, so the inner closing one does not end the label.
    QTest::newRow("nested brackets in label") << "[a [b] c](https://x.test)" << "[\"a [b] c\"](https://x.test)";
}

void TestDocMarkdown::importInline()
{
    QFETCH(QString, text);
    QFETCH(QString, nodes);
    QCOMPARE(sketchNodes(DocDocMarkdownInline::nodeArray(text)), nodes);
}

void TestDocMarkdown::looksLikeMarkdown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    // One heading line alone is not enough; the next row shows the same line counting once another
    // line stands before it.
    QTest::newRow("single heading line") << "# Title" << false;
    QTest::newRow("heading on second line") << "Hello\n# Title" << true;
    QTest::newRow("plain lines") << "a\nb" << false;
    // Stricter than import, which reads a quote sign without a space after it as a quote.
    QTest::newRow("quote without space") << "x\n>quote" << false;
    QTest::newRow("quote with space") << "x\n> quote" << true;
    QTest::newRow("pipe line") << "x\n| a |" << true;
    // A pipe line needs a pipe at both ends to count.
    QTest::newRow("half pipe line") << "x\n| a" << false;
    QTest::newRow("list") << "x\n  2) y" << true;
    QTest::newRow("divider") << "x\n___" << true;
    QTest::newRow("fence") << "x\n```" << true;
    QTest::newRow("seven hashes") << "x\n####### y" << false;
    QTest::newRow("CR LF line ends") << "x\r\n# y" << true;
}

void TestDocMarkdown::looksLikeMarkdown()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(DocDocMarkdown::looksLikeMarkdown(text), expected);
}

void TestDocMarkdown::exportDocument_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("markdown");
    const QString a = R"({"type":"text","text":"a"})";
    QTest::newRow("empty") << "[]" << "";
    // A document that has blocks but no text still ends in one line feed, while a list without
    // blocks gives an empty string.
    QTest::newRow("only empty paragraphs") << R"([{"type":"paragraph"},{"type":"paragraph","content":[]}])" << "\n";
    QTest::newRow("heading level 6") << R"([{"type":"heading","props":{"level":6},"content":[{"type":"text","text":"x"}]}])" << "#### x\n";
    QTest::newRow("heading without level") << R"([{"type":"heading","content":[{"type":"text","text":"x"}]}])" << "# x\n";
    QTest::newRow("two paragraphs") << R"([{"type":"paragraph","content":[{"type":"text","text":"a"}]},{"type":"paragraph","content":[{"type":"text","text":"b"}]}])"
        << "a\n\nb\n";
    // The paragraph does not reset the count, so the last item is number 3. The blank line goes
    // before the paragraph, not before the item after it. Each %1 in the literal is replaced by
    // the same text node.
    QTest::newRow("numbering runs on") << QStringLiteral(R"([{"type":"numberedListItem","content":[%1]},{"type":"numberedListItem","content":[%1]},{"type":"paragraph","content":[%1]},{"type":"numberedListItem","content":[%1]}])").arg(a)
        << "1. a\n2. a\n\na\n3. a\n";
    // Each level indents by two spaces, and a nested numbered list starts again at 1.
    QTest::newRow("nested lists") << R"([{"type":"bulletListItem","content":[{"type":"text","text":"a"}],"children":[{"type":"bulletListItem","content":[{"type":"text","text":"b"}],"children":[{"type":"numberedListItem","content":[{"type":"text","text":"c"}]}]}]}])"
        << "- a\n  - b\n    1. c\n";
    // The prop may be a number: 0 gives an open box and 2 a ticked one. An item without content
    // ends right after its box, with no trailing space.
    QTest::newRow("check items") << R"([{"type":"checkListItem","props":{"checked":true},"content":[{"type":"text","text":"a"}]},{"type":"checkListItem","props":{"checked":0},"content":[{"type":"text","text":"b"}]},{"type":"checkListItem","props":{"checked":2}}])"
        << "- [x] a\n- [ ] b\n- [x]\n";
    // Children keep the quote sign of their parent and are indented behind it, hence three spaces
    // before the dash.
    QTest::newRow("quote with child") << R"([{"type":"quote","content":[{"type":"text","text":"a"}],"children":[{"type":"bulletListItem","content":[{"type":"text","text":"b"}]}]}])"
        << "> a\n>   - b\n";
    // Written as a plain quote that starts with the emoji; the colour is dropped. A missing emoji
    // falls back to the light bulb, while an empty one is left out.
    QTest::newRow("callout") << R"([{"type":"callout","props":{"emoji":"⚠️","backgroundColor":"red"},"content":[{"type":"text","text":"Careful"}]}])" << "> ⚠️ Careful\n";
    QTest::newRow("callout empty emoji") << R"([{"type":"callout","props":{"emoji":""},"content":[{"type":"text","text":"Careful"}]}])" << "> Careful\n";
    QTest::newRow("callout default emoji") << R"([{"type":"callout","content":[{"type":"text","text":"x"}]}])" << "> 💡 x\n";
    // The line feed at the end of the code is kept, which shows as an empty line before the
    // closing fence.
    QTest::newRow("code block") << R"([{"type":"codeBlock","props":{"language":"js"},"content":"x\n"}])" << "```js\nx\n\n```\n";
    // Three blank lines inside code must not be collapsed, and a private-use character in the text
    // must come through unchanged.
    QTest::newRow("blank code lines kept") << R"([{"type":"codeBlock","content":"a\n\n\n\nb"},{"type":"paragraph","content":[{"type":"text","text":"\uE000"}]}])"
        << "```\na\n\n\n\nb\n```\n\n\uE000\n";
    QTest::newRow("code of inline nodes is empty") << R"([{"type":"codeBlock","content":[{"type":"text","text":"x"}]}])" << "```\n\n```\n";
    QTest::newRow("escapes") << R"([{"type":"paragraph","content":[{"type":"text","text":"a*b_c"}]},{"type":"paragraph","content":[{"type":"text","text":"# not a heading"}]},{"type":"paragraph","content":[{"type":"text","text":"1. item"}]}])"
        << "a\\*b\\_c\n\n\\# not a heading\n\n1. item\n";
    // Line starts are checked after every line feed inside a node, not only at the start of the
    // block.
    QTest::newRow("line starts inside a node") << R"([{"type":"paragraph","content":[{"type":"text","text":"x\n> q\n- y\n##z\n#w"}]}])"
        << "x\n\\> q\n\\- y\n\\##z\n#w\n";
    QTest::newRow("backslash escaped") << R"([{"type":"paragraph","content":[{"type":"text","text":"C:\\new [x]"}]}])" << "C:\\\\new \\[x\\]\n";
    QTest::newRow("styles not written") << R"([{"type":"paragraph","content":[{"type":"text","text":"b","styles":{"bold":true}}]}])" << "b\n";
    // Without content the address serves as label. The underscore is escaped in the label but not
    // in the target, where it must stay literal.
    QTest::newRow("link without content") << R"([{"type":"paragraph","content":[{"type":"link","href":"https://x_y"}]}])" << "[https://x\\_y](https://x_y)\n";
    QTest::newRow("link label line feeds") << R"([{"type":"paragraph","content":[{"type":"link","href":"https://x","content":[{"type":"text","text":"a\nb"}]}]}])" << "[a b](https://x)\n";
    QTest::newRow("mentions") << R"([{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"mention","props":{"itemId":"m1"}},{"type":"mention","props":{"itemId":"m2"}}]}])" << "a@Doc\n";
    // The missing second cell is filled in with three spaces so that each row has the width of the
    // header.
    QTest::newRow("short table row") << R"([{"type":"table","content":{"rows":[{"cells":[{"content":[{"type":"text","text":"a"}]},{"content":[{"type":"text","text":"b"}]}]},{"cells":[{"content":[{"type":"text","text":"c"}]}]}]}}])"
        << "| a | b |\n| --- | --- |\n| c |   |\n";
    // Pipes are escaped and line feeds become spaces, since a table row must stay on one line. A
    // cell that is not an object counts as empty and gives two spaces.
    QTest::newRow("pipe in cell") << R"([{"type":"table","content":{"rows":[{"cells":[{"content":[{"type":"text","text":"x|y\nz"}]},"raw"]}]}}])" << "| x\\|y z |  |\n| --- | --- |\n";
    QTest::newRow("table without rows writes nothing") << R"([{"type":"paragraph","content":[{"type":"text","text":"a"}]},{"type":"table","content":{"rows":[]}}])" << "a\n";
    // The blank line is needed because a table is read up to the first line without a pipe: "-
    // x|y" would otherwise be taken as another table row.
    QTest::newRow("blank line after a table") << R"([{"type":"table","content":{"rows":[{"cells":[{"content":[{"type":"text","text":"a"}]}]}]}},{"type":"bulletListItem","content":[{"type":"text","text":"x|y"}]}])"
        << "| a |\n| --- |\n\n- x|y\n";
    QTest::newRow("image and divider") << R"([{"type":"image","props":{"url":"https://x/p.png","caption":"cap"}},{"type":"divider"},{"type":"image"}])"
        << "![cap](https://x/p.png)\n\n---\n\n![]()\n";
    // Children of a heading and blocks of an unknown type write nothing, not even a blank line.
    QTest::newRow("toggle as bullet, heading children dropped") << R"([{"type":"toggleListItem","content":[{"type":"text","text":"t"}]},{"type":"heading","content":[{"type":"text","text":"h"}],"children":[{"type":"paragraph","content":[{"type":"text","text":"lost"}]}]},{"type":"embed"}])"
        << "- t\n\n# h\n";
    // The fence and body are indented by the two spaces of the child level and set off from the
    // item by a blank line.
    QTest::newRow("code under a list item") << R"([{"type":"bulletListItem","content":[{"type":"text","text":"a"}],"children":[{"type":"codeBlock","content":"x"}]}])"
        << "- a\n\n  ```\n  x\n  ```\n";
}

void TestDocMarkdown::exportDocument()
{
    QFETCH(QString, json);
    QFETCH(QString, markdown);
    QCOMPARE(DocDocToMarkdown::convert(blocksFromJson(json), titles), markdown);
}

// Runs, unlike the inline nodes of a block, are exported with their marks. The second argument of
// run() holds the style letters, the third the link.
void TestDocMarkdown::exportRuns_data()
{
    QTest::addColumn<DocInlineRuns>("runs");
    QTest::addColumn<QString>("markdown");
    QTest::newRow("bold") << DocInlineRuns{run(QStringLiteral("a"), QStringLiteral("b"))} << "**a**";
    // Equal neighbours are not merged; each run opens and closes its own marks.
    QTest::newRow("adjacent bold runs") << DocInlineRuns{run(QStringLiteral("a"), QStringLiteral("b")), run(QStringLiteral("b"), QStringLiteral("b"))} << "**a****b**";
    // The order of letters in the run does not matter. Code is innermost, then strike, with bold
    // and italic outside.
    QTest::newRow("all four marks") << DocInlineRuns{run(QStringLiteral("x"), QStringLiteral("bisc"))} << "***~~`x`~~***";
    QTest::newRow("marks around spaces") << DocInlineRuns{run(QStringLiteral(" a "), QStringLiteral("i"))} << "* a *";
    // A backtick inside the code lengthens the delimiter to two and is escaped as well. If the
    // code ends with one, as in the next row, spaces keep it apart from the delimiter.
    QTest::newRow("code with inner backtick") << DocInlineRuns{run(QStringLiteral("a`b"), QStringLiteral("c"))} << "``a\\`b``";
    QTest::newRow("code ending with backtick") << DocInlineRuns{run(QStringLiteral("a`"), QStringLiteral("c"))} << "`` a\\` ``";
    // Without a backtick in it, code is written raw; the same path as plain text in the next row
    // gets its backslash doubled.
    QTest::newRow("code keeps single backslash") << DocInlineRuns{run(QStringLiteral("C:\\x"), QStringLiteral("c"))} << "`C:\\x`";
    QTest::newRow("plain backslash escaped") << DocInlineRuns{run(QStringLiteral("C:\\x"))} << "C:\\\\x";
    QTest::newRow("link with line feeds") << DocInlineRuns{run(QStringLiteral("a\n\nb"), QStringLiteral("b"), QStringLiteral("https://x"))} << "[**a b**](https://x)";
    // The lambda is needed because the colour is set on the run after it is made. Neither
    // underline nor colour has a Markdown mark here.
    QTest::newRow("underline and colours dropped") << [] { auto r = run(QStringLiteral("u"), QStringLiteral("u")); r.textColor = QStringLiteral("red"); return DocInlineRuns{r}; }() << "u";
    // The bold run between the mentions has no text and must not leave empty marks such as four
    // asterisks.
    QTest::newRow("mentions") << DocInlineRuns{DocInline::mention(QStringLiteral("m1")), run(QString(), QStringLiteral("b")), DocInline::mention(QStringLiteral("m2"))} << "@Doc";
    QTest::newRow("line start escapes") << DocInlineRuns{run(QStringLiteral("- a"))} << "\\- a";
}

void TestDocMarkdown::exportRuns()
{
    QFETCH(DocInlineRuns, runs);
    QFETCH(QString, markdown);
    QCOMPARE(DocDocToMarkdown::inlineMarkdown(runs, titles), markdown);
}

// Uses only styles with a Markdown form, one link per run at most, and text rich in characters
// that need escapes.
void TestDocMarkdown::runsRoundTrip_data()
{
    QTest::addColumn<DocInlineRuns>("runs");
    const auto l = QStringLiteral("https://x.test/a");
    QTest::newRow("bold italic strike") << DocInlineRuns{run(QStringLiteral("a"), QStringLiteral("b")), run(QStringLiteral(" b "), QStringLiteral("i")), run(QStringLiteral("c"), QStringLiteral("s"))};
    QTest::newRow("bold strike, italic code") << DocInlineRuns{run(QStringLiteral("a"), QStringLiteral("bs")), run(QStringLiteral("b"), QStringLiteral("ic")), run(QStringLiteral("c"), QStringLiteral("bc"))};
    QTest::newRow("links") << DocInlineRuns{run(QStringLiteral("x "), {}, l), run(QStringLiteral("y"), QStringLiteral("b"), QStringLiteral("mailto:a@b.c"))};
    QTest::newRow("escaped text") << DocInlineRuns{run(QStringLiteral("*a_b* [c] ~d~ <e> `f` \\g \\ # - + >"))};
    QTest::newRow("code with backslash") << DocInlineRuns{run(QStringLiteral("C:\\Users\\new"), QStringLiteral("c"))};
}

void TestDocMarkdown::runsRoundTrip()
{
    QFETCH(DocInlineRuns, runs);
    const QString md = DocDocToMarkdown::inlineMarkdown(runs, titles);
    const auto back = DocDocModel::inlineRuns(NativeJSONValue::fromJson(DocDocMarkdownInline::nodeArray(md)));
    // Compares sketches, so a failure shows the runs in readable form.
    QCOMPARE(sketchRuns(back), sketchRuns(runs));
}

void TestDocMarkdown::documentRoundTrip()
{
    // Documents made only of what export and import keep must come back unchanged.
    for (quint32 seed = 1; seed <= 400; ++seed) {
        // A fresh generator for each seed keeps the documents independent of one another.
        const auto doc = DocGenerator(seed).document();
        const QString md = DocDocToMarkdown::convert(doc, titles);
        const auto back = DocDocMarkdown::blocksFromMarkdown(md);
        // The decision is made on JSON; sketches appear only in the failure output. QFAIL leaves
        // the function, so the first failing seed is the one reported.
        if (blocksJson(back) != blocksJson(doc)) {
            qWarning().noquote() << "seed" << seed << "\n--- markdown\n" << md << "\n--- expected\n"
                                 << sketchBlocks(doc) << "\n--- got\n" << sketchBlocks(back);
            QFAIL("round trip changed the document");
        }
    }
}

// The inputs are long or deeply nested, so that work growing with the square of the length, or
// recursion without a limit, would show as a very slow run or a crash.
void TestDocMarkdown::hostileInputStaysBounded_data()
{
    QTest::addColumn<QString>("markdown");
    // None of the 200,000 brackets has a partner, the costly case for a parser that searches to
    // the end for each one.
    QTest::newRow("open brackets") << QString(200000, u'[');
    QTest::newRow("nested links") << QString(20000, u'[') + u'x' + QStringLiteral("](https://a)").repeated(20000);
    QTest::newRow("open code spans and marks") << QStringLiteral("`**~~_[x](").repeated(20000);
    QTest::newRow("deep quotes") << QString(20000, u'>') + QStringLiteral(" x");
    QTest::newRow("deep list") << [] {
        QString s;
        // Item i is indented by i spaces, one deeper than the item before. That makes 4,498,500
        // spaces in all, plus 12,000 characters of items.
        for (int i = 0; i < 3000; ++i) s += QString(i, u' ') + QStringLiteral("- x\n");
        return s;
    }();
    QTest::newRow("long table") << QStringLiteral("| a | b |\n| --- | --- |\n") + QStringLiteral("| \\| | \\\\ |\n").repeated(20000);
}

// No time is measured. The result of each step must be non-empty, and the blocks also pass through
// the block model to cover the step after import.
void TestDocMarkdown::hostileInputStaysBounded()
{
    QFETCH(QString, markdown);
    const auto blocks = DocDocMarkdown::blocksFromMarkdown(markdown);
    QVERIFY(!blocks.isEmpty());
    const QString md = DocDocToMarkdown::convert(blocks, titles);
    QVERIFY(!md.isEmpty());
    QVERIFY(!DocBlockModel::fromStored(blocks).isEmpty());
}

void TestDocMarkdown::randomInputNeverFails()
{
    // The emoji takes two UTF-16 units and at() picks single units, so halves of a pair occur too.
    // The letters at the end let pieces of table tags come up.
    static const QString alphabet = QStringLiteral("ab \n\t#>-*_~`[]()!|\\:1.xé😀<>/tdrTableTRD=\"");
    // The fixed seed makes each run use the same 3000 strings, of 1 to 119 units each.
    QRandomGenerator rng(7);
    for (int i = 0; i < 3000; ++i) {
        QString s;
        const int n = int(rng.bounded(1, 120));
        for (int k = 0; k < n; ++k) s += alphabet.at(int(rng.bounded(int(alphabet.size()))));
        const auto blocks = DocDocMarkdown::blocksFromMarkdown(s);
        const QString md = DocDocToMarkdown::convert(blocks, titles);
        // The exported text is imported once more. Results are discarded in this loop; the test
        // passes if every call returns.
        DocDocMarkdown::blocksFromMarkdown(md);
        DocBlockModel::toStored(DocBlockModel::fromStored(blocks));
        DocClipboard::tableRowsFromPlainText(s);
        // Every tenth string, 300 in all, is also placed in the cell of a complete table and read
        // as HTML.
        if (i % 10 == 0) DocClipboard::tableRowsFromHTML(QStringLiteral("<table><tr><td>") + s + QStringLiteral("</td><td>x</td></tr></table>"));
    }
}

void TestDocMarkdown::htmlTables_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("rows");
    // Reading stops after the first table; the second is ignored.
    QTest::newRow("first table only") << "<p>x</p><table><tr><td>a</td><td>b</td></tr></table><table><tr><td>c</td><td>d</td></tr></table>" << "\"a\" | \"b\"";
    // One column is not accepted as a table, even with several rows.
    QTest::newRow("single column") << "<table><tr><td>a</td></tr><tr><td>b</td></tr></table>" << "none";
    QTest::newRow("no table") << "<p>a</p>" << "none";
    QTest::newRow("unclosed table") << "<table><tr><td>a</td><td>b</td></tr>" << "none";
    QTest::newRow("bold cell") << "<table><tr><td><b>bold</b> x</td><td>y</td></tr></table>" << "\"bold\"^b \" x\" | \"y\"";
    QTest::newRow("spaces and break give no runs") << "<table><tr><td>  <br>  </td><td>y</td></tr></table>" << " | \"y\"";
    // Rows keep their own lengths, unlike in Markdown import, and a row without cells is dropped.
    QTest::newRow("ragged rows kept") << "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr></tr></table>"
        << "\"a\" | \"b\" / \"1\" | \"2\" | \"3\"";
    // The colspan does not widen the row: h stays one cell.
    QTest::newRow("any case, attributes, header cells") << "<TABLE border=1><TR class=x><TH colspan=2>h</TH><Td>v</tD ></TR ></TABLE >" << "\"h\" | \"v\"";
    // The track tag begins with the letters tr but must not open a row.
    QTest::newRow("tr boundary needs a word end") << "<table><track><tr><td>a</td><td>b</td></tr></table>" << "\"a\" | \"b\"";
    // The first closing table tag ends the outer table, although it belongs to the inner one, and
    // what was read up to there is not accepted.
    QTest::newRow("nested table ends the outer") << "<table><tr><td><table><tr><td>i</td></tr></table></td><td>z</td></tr></table>" << "none";
    QTest::newRow("link and refused link") << "<table><tr><td><a href=\"https://x.test\">l</a></td><td><a href=\"javascript:alert(1)\">j</a></td></tr></table>"
        << "[\"l\"](https://x.test) | \"j\"";
    QTest::newRow("code and strike") << "<table><tr><td><code>c</code></td><td><s>s</s><i>i</i><u>u</u></td></tr></table>" << "\"c\"^c | \"s\"^s \"i\"^i \"u\"^u";
    QTest::newRow("script is not run") << "<table><tr><td><script>alert(1)</script>a</td><td onclick=\"x()\">b</td></tr></table>" << "\"a\" | \"b\"";
    QTest::newRow("entities decoded by the reader") << "<table><tr><td>a &amp; b</td><td>&lt;x&gt;</td></tr></table>" << "\"a & b\" | \"<x>\"";
    // A cell this large is not read as rich text: the bold style is gone, while the break still
    // becomes a line feed.
    QTest::newRow("huge cell falls back to stripped text") << QStringLiteral("<table><tr><td><b>a</b><br/>b") + QString(300000, u'y')
        + QStringLiteral("</td><td>c</td></tr></table>") << QStringLiteral("\"a\nb") + QString(300000, u'y') + QStringLiteral("\" | \"c\"");
}

void TestDocMarkdown::htmlTables()
{
    QFETCH(QString, html);
    QFETCH(QString, rows);
    QCOMPARE(sketchRows(DocClipboard::tableRowsFromHTML(html)), rows);
    // Clipboard data without HTML arrives as an empty optional and must give no rows either.
    QCOMPARE(sketchRows(DocClipboard::tableRowsFromHTML(std::nullopt)), QStringLiteral("none"));
}

// Proves that an image address inside pasted HTML does not make the document load a local file.
// The ordinary document serves as control, for without it a wrong path would also give an empty
// resource.
void TestDocMarkdown::htmlImageIsNeverRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    const QUrl url = QUrl::fromLocalFile(path);
    const QString html = QStringLiteral("<table><tr><td><img src=\"%1\">a</td><td>b</td></tr></table>").arg(url.toString());

    // The fixture is readable: an ordinary document would load it.
    QTextDocument ordinary;
    ordinary.setHtml(html);
    QVERIFY(!ordinary.resource(QTextDocument::ImageResource, url).isNull());

    DocSafeHtmlDocument safe;
    // Same HTML and same address as in the control, so the class is the only difference.
    safe.setHtml(html);
    QVERIFY(safe.resource(QTextDocument::ImageResource, url).isNull());

    const auto rows = DocClipboard::tableRowsFromHTML(html);
    QVERIFY(rows);
    QCOMPARE(rows->first().size(), 2);
    // Only the end of the cell is compared, which leaves open whether the image leaves a
    // placeholder character before the letter.
    QVERIFY(DocDocModel::runsPlainText(rows->first().first()).endsWith(u'a'));
}

void TestDocMarkdown::hostileHtmlStaysBounded()
{
    // A long row without header cells, unclosed tags and stray closers stay linear.
    const QString row = QStringLiteral("<table><tr>") + QStringLiteral("<td>x</td>").repeated(3000) + QStringLiteral("</tr></table>");
    const auto rows = DocClipboard::tableRowsFromHTML(row);
    QVERIFY(rows);
    QCOMPARE(rows->first().size(), 3000);
    // No tag in these 1,400,000 characters has a closing angle bracket, so no table is ever
    // opened.
    QVERIFY(!DocClipboard::tableRowsFromHTML(QStringLiteral("<table <tr <td").repeated(100000)));
    // The table is opened, but the cell closers lack their bracket and no closing table tag
    // follows.
    QVERIFY(!DocClipboard::tableRowsFromHTML(QStringLiteral("<table><tr>") + QStringLiteral("<td>a</td").repeated(100000)));
}

// Two forms are accepted: a pipe table with a separator line, and lines of equal width split by
// tabs.
void TestDocMarkdown::plainTextTables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rows");
    QTest::newRow("pipe table") << "| a | b |\n|---|:---:|\n| 1 | 2 |" << "\"a\" | \"b\" / \"1\" | \"2\"";
    // Cells are taken literally; links, emphasis and code marks stay as typed, unlike in Markdown
    // import.
    QTest::newRow("cells literal") << "a | *b*\n--- | ---\n[x](y) | `c`" << "\"a\" | \"*b*\" / \"[x](y)\" | \"`c`\"";
    // A separator needs at least three hyphens. The text then counts only if it is split by tabs,
    // which it is not.
    QTest::newRow("two hyphens, no tabs") << "| a | b |\n| -- | -- |" << "none";
    QTest::newRow("escaped pipe") << "| x\\|y | b |\n| --- | --- |" << "\"x|y\" | \"b\"";
    // The two backslashes form a pair, so the pipe after them is not escaped and splits the cells.
    // Both stay in the text.
    QTest::newRow("double backslash keeps the split") << "| x\\\\|y |\n| --- | --- |" << "\"x\\\\\" | \"y\"";
    // A row of the wrong width refuses the whole table, where Markdown import would widen it.
    QTest::newRow("wrong width row") << "| a | b |\n| --- | --- |\n| 1 | 2 | 3 |" << "none";
    QTest::newRow("one column pipe") << "| a |\n| --- |" << "none";
    QTest::newRow("tabs CR LF") << "a\tb\r\nc\td\r\n" << "\"a\" | \"b\" / \"c\" | \"d\"";
    QTest::newRow("tabs CR") << "a\tb\rc\td" << "\"a\" | \"b\" / \"c\" | \"d\"";
    // Cells are not trimmed and may be empty; only the blank line at the end is left out.
    QTest::newRow("tabs untrimmed and empty") << " a\t\nc\td\n  \n" << "\" a\" |  / \"c\" | \"d\"";
    // A single line with a tab is too little evidence for a table; two are needed.
    QTest::newRow("single tab line") << "a\tb" << "none";
    QTest::newRow("blank line between") << "a\tb\n\nc\td" << "none";
    QTest::newRow("different widths") << "a\tb\nc\td\te" << "none";
    // Tabs alone do not suffice: at least one cell must hold more than spaces.
    QTest::newRow("only spaces") << " \t \n \t " << "none";
    QTest::newRow("no tab") << "a\nb" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestDocMarkdown::plainTextTables()
{
    QFETCH(QString, text);
    QFETCH(QString, rows);
    QCOMPARE(sketchRows(DocClipboard::tableRowsFromPlainText(text)), rows);
    QCOMPARE(sketchRows(DocClipboard::tableRowsFromPlainText(std::nullopt)), QStringLiteral("none"));
}

// Supplies main() and the application object. As the test class is defined in this source, its
// meta-object code has to be included after it, or the program would not link.
QTEST_MAIN(TestDocMarkdown)
#include "tst_doc_markdown.moc"
