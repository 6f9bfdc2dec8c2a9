/*
 * Checks the document block model: its defaults, the codec between inline runs and JSON, the
 * stored block tree, the outline with folding, and the word count. Most tests come in pairs, where
 * a _data slot fills a table and Qt Test runs the slot of the matching name once per row. Inputs
 * and results are written as short sketch strings, so a row can be read without building blocks by
 * hand. The helpers at the top turn such sketches into blocks and blocks back into strings, and a
 * test compares the string it gets with the expected column. Tests share no state, since blocks
 * and documents are built inside the test that uses them.
 */
#include "DocTestUtil.h"

#include "Documents/DocDocEditorModel.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocBlockTypography.h"
#include "Documents/Helpers/DocEditorStats.h"
#include "Documents/Helpers/DocHeadingSections.h"
#include "Documents/NativeDocBlocks.h"
#include "Support/JsonError.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using BT = DocBlockModel::BlockType;

namespace {

// Empty text gives a block with no runs at all, not one empty run. The difference matters, because
// hasText counts a single empty run as text and the writer would store it as a node.
DocBlockModel block(BT type, const QString &text = {}, int depth = 0, int level = 1)
{
    DocBlockModel b(type, text.isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text)});
    b.depth = depth;
    b.level = level;
    return b;
}

// A name that typeFromName doesn't know becomes a paragraph, so a misspelt kind in a sketch
// doesn't stop the test but changes the block being tested.
BT typeOf(const QString &name)
{
    return DocBlockModel::typeFromName(name).value_or(BT::paragraph);
}

// "bulletListItem:0 paragraph:1" -> blocks with those kinds and depths.
QList<DocBlockModel> blocksFromSketch(const QString &sketch)
{
    QList<DocBlockModel> out;
    for (const QString &item : sketch.split(u' ', Qt::SkipEmptyParts)) {
        // Items need the colon and a depth, because at(1) requires a second part. The text is a
        // fixed "t", as these sketches are only about kind and nesting.
        const QStringList parts = item.split(u':');
        out.append(block(typeOf(parts.at(0)), QStringLiteral("t"), parts.at(1).toInt()));
    }
    return out;
}

QString depthsOf(const QList<DocBlockModel> &blocks)
{
    QStringList out;
    for (const auto &b : blocks) out.append(QString::number(b.depth));
    return out.join(u' ');
}

// Lists the number of cells in each row, joined by x, so "3x3" means two rows of three cells and
// not three rows by three columns.
QString rowsShape(const QList<DocTableRow> &rows)
{
    QStringList out;
    for (const auto &r : rows) out.append(QString::number(r.size()));
    return out.join(u'x');
}

} // namespace

class TestDocModel : public QObject {
    Q_OBJECT

private slots:
    // Block model
    void newBlockDefaults();
    void normalizedRows_data();
    void normalizedRows();
    void hasText_data();
    void hasText();
    void treePlainText_data();
    void treePlainText();
    void runsFromStyledText_data();
    void runsFromStyledText();

    // Inline codec
    void contentWriting_data();
    void contentWriting();
    void inlineReading_data();
    void inlineReading();
    void plainInlineText_data();
    void plainInlineText();
    void documentPlainText();
    void removing_data();
    void removing();
    void safeLinkHref_data();
    void safeLinkHref();

    // Stored tree
    void depthsThroughTree_data();
    void depthsThroughTree();
    void storedWriting_data();
    void storedWriting();
    void storedReading_data();
    void storedReading();
    void treeDecodeFailures_data();
    void treeDecodeFailures();
    void payloadAndRow();

    // Outline and folding
    void outline_data();
    void outline();

    // Word count
    void wordCount_data();
    void wordCount();
};

void TestDocModel::newBlockDefaults()
{
    const DocBlockModel b(BT::paragraph, {});
    QVERIFY(!b.hasText());
    QCOMPARE(b.level, 1);
    QCOMPARE(b.backgroundColor, QStringLiteral("default"));
    QCOMPARE(b.emoji, QStringLiteral("💡"));
    // The width is optional and starts unset, which is how "no width chosen" stays apart from a
    // number.
    QVERIFY(!b.previewWidth);
    QVERIFY(!b.id.isNull());
    // Two blocks built from the same arguments must still get different ids, since the outline and
    // folding code looks blocks up by id.
    QVERIFY(DocBlockModel(BT::paragraph, {}).id != b.id);
    QCOMPARE(DocBlockModel::calloutEmojis().size(), 10);
    QCOMPARE(DocBlockModel::calloutEmojis().at(4), QStringLiteral("⚠️"));
}

void TestDocModel::normalizedRows_data()
{
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QString>("shape");
    // The name counts rows by columns while the shape lists cells per row: two default rows of
    // three cells come out as "3x3".
    QTest::newRow("no rows -> default 2x3") << QList<int>{} << "3x3";
    // Rows are padded to the longest one, so lengths 1 and 3 become 3 and 3.
    QTest::newRow("1 and 3 cells padded") << QList<int>{1, 3} << "3x3";
    // The column count never drops below one, so a lone row without cells still gets a cell.
    QTest::newRow("one empty row -> one cell") << QList<int>{0} << "1";
    QTest::newRow("rows never cut") << QList<int>{2, 1, 2} << "2x2x2";
}

void TestDocModel::normalizedRows()
{
    QFETCH(QList<int>, lengths);
    QFETCH(QString, shape);
    DocBlockModel b(BT::table, {});
    // Builds a row of n empty cells; n = 0 gives a row that exists but has no cells, which is a
    // different case from having no rows.
    for (int n : lengths) b.rows.append(DocTableRow(n));
    QCOMPARE(rowsShape(b.normalizedRows()), shape);
    // A table counts as having text whatever its cells hold, even when the row list is empty.
    QVERIFY(b.hasText());
}

void TestDocModel::hasText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("expected");
    QTest::newRow("table without rows") << "table" << "" << true;
    QTest::newRow("image without url") << "image" << "" << false;
    QTest::newRow("image with url") << "image" << "url" << true;
    QTest::newRow("empty code") << "codeBlock" << "" << false;
    QTest::newRow("code") << "codeBlock" << "code" << true;
    // The check looks at whether there are runs, not at their length, so one run with an empty
    // string is enough.
    QTest::newRow("single empty run counts") << "paragraph" << "emptyRun" << true;
    QTest::newRow("divider has no runs") << "divider" << "" << false;
}

void TestDocModel::hasText()
{
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(bool, expected);
    DocBlockModel b(typeOf(type), {});
    if (field == u"url") b.imageURL = QStringLiteral("https://x/y.png");
    if (field == u"code") b.code = QStringLiteral("x");
    if (field == u"emptyRun") b.inline_ = {DocInline::plain(QString())};
    QCOMPARE(b.hasText(), expected);
}

void TestDocModel::treePlainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("branch anywhere") << "root\n  ├─ child" << true;
    // A corner or branch sign directly followed by a line sign marks a tree anywhere in the text,
    // even after other letters.
    QTest::newRow("corner with line") << "x └─ y" << true;
    // Without a branch or corner, the text passes only if it consists of bars and white space; the
    // letter in the next row is enough to break that.
    QTest::newRow("bars and white space") << "│ ┃\n  │" << true;
    QTest::newRow("letter then bar") << "a│" << false;
    QTest::newRow("corner then space") << "└ x" << false;
}

void TestDocModel::treePlainText()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(DocBlockModel::isTreePlainText(text), expected);
}

// In the expected sketches, letters after ^ are the styles (b, i, u, c), @ starts a mention,
// brackets hold a link, and fg and bg give the colour names.
void TestDocModel::runsFromStyledText_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("monoMeansCode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mention splits the text") << "mention" << true << "\"ab\" @item-1 \"cd\"";
    QTest::newRow("mono as code") << "mono" << true << "\"a\" \"xy\"^c";
    // With the flag off, fixed pitch no longer makes a difference in the result, so the two
    // insertions end up in one run.
    QTest::newRow("mono not code") << "mono" << false << "\"axy\"";
    // The underline that belongs to the link's look isn't reported as a style, while the underline
    // on the plain "u" after it is kept.
    QTest::newRow("link hides its underline") << "link" << true << "[\"go\"](https://x.test) \" \" \"u\"^u";
    QTest::newRow("ftp link dropped, text kept") << "ftp" << true << "\"file\"";
    QTest::newRow("empty") << "empty" << true << "";
    QTest::newRow("bold and italic") << "boldItalic" << true << "\"a\"^b \"b\"^bi";
    // The raw background has no name property, so no colour is reported, yet it still ends the
    // run: two runs that look equal in the sketch are not merged.
    QTest::newRow("background splits equal formats") << "background" << true << "\"a\" \"b\"";
    QTest::newRow("palette names read from properties") << "colors" << true << "\"a\" fg=red \"b\" bg=yellow";
    QTest::newRow("paragraphs become line feeds") << "paragraphs" << true << "\"a\nb\"";
    // The emoji is a base sign plus a skin tone, several UTF-16 units long. It has to stay whole
    // and share one run with the x.
    QTest::newRow("emoji is one character") << "emoji" << true << "\"👍🏽x\"";
}

void TestDocModel::runsFromStyledText()
{
    QFETCH(QString, fixture);
    QFETCH(bool, monoMeansCode);
    QFETCH(QString, expected);
    QTextDocument doc;
    QTextCursor c(&doc);
    // Passed explicitly with unstyled text, because insertText without a format would carry on the
    // format of the text before the cursor.
    QTextCharFormat plain;
    if (fixture == u"mention") {
        c.insertText(QStringLiteral("ab"), plain);
        // A mention takes up a single placeholder character in the document, and its item id
        // travels in the character format, not in the text.
        c.insertText(QString(QChar::ObjectReplacementCharacter), DocBlockTypography::mentionFormat(QStringLiteral("item-1")));
        c.insertText(QStringLiteral("cd"), plain);
    } else if (fixture == u"mono") {
        c.insertText(QStringLiteral("a"), plain);
        QTextCharFormat mono;
        mono.setFontFixedPitch(true);
        c.insertText(QStringLiteral("xy"), mono);
    } else if (fixture == u"link" || fixture == u"ftp") {
        QTextCharFormat link;
        link.setAnchor(true);
        // Both fixtures differ only in scheme and text, so the lost link in the ftp case is down
        // to the href alone.
        link.setAnchorHref(fixture == u"link" ? QStringLiteral("https://x.test") : QStringLiteral("ftp://x.test/f"));
        link.setFontUnderline(true);
        c.insertText(fixture == u"link" ? QStringLiteral("go") : QStringLiteral("file"), link);
        if (fixture == u"link") {
            c.insertText(QStringLiteral(" "), plain);
            QTextCharFormat under;
            under.setFontUnderline(true);
            c.insertText(QStringLiteral("u"), under);
        }
    } else if (fixture == u"boldItalic") {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        c.insertText(QStringLiteral("a"), bold);
        // The format object is reused, so the second letter is bold and italic together, which
        // gives ^bi.
        bold.setFontItalic(true);
        c.insertText(QStringLiteral("b"), bold);
    } else if (fixture == u"background") {
        c.insertText(QStringLiteral("a"), plain);
        QTextCharFormat bg;
        bg.setBackground(Qt::yellow);
        c.insertText(QStringLiteral("b"), bg);
    } else if (fixture == u"colors") {
        QTextCharFormat fg;
        fg.setForeground(Qt::red);
        // The brush is only what is painted; the palette name read back as fg=red comes from this
        // property.
        fg.setProperty(DocBlockTypography::TextColorNameProperty, QStringLiteral("red"));
        c.insertText(QStringLiteral("a"), fg);
        QTextCharFormat hl;
        hl.setBackground(Qt::yellow);
        hl.setProperty(DocBlockTypography::HighlightNameProperty, QStringLiteral("yellow"));
        c.insertText(QStringLiteral("b"), hl);
    } else if (fixture == u"paragraphs") {
        c.insertText(QStringLiteral("a"), plain);
        // Starts a new paragraph in the text document. The runs have no paragraphs, so the break
        // must come back as a line feed inside the run.
        c.insertBlock();
        c.insertText(QStringLiteral("b"), plain);
    } else if (fixture == u"emoji") {
        c.insertText(QStringLiteral("👍🏽x"), plain);
    }
    QCOMPARE(sketchRuns(DocBlockTypography::runs(doc, monoMeansCode)), expected);
}

void TestDocModel::contentWriting_data()
{
    QTest::addColumn<DocInlineRuns>("runs");
    QTest::addColumn<QString>("json");
    DocInline boldRedLink = run(QStringLiteral("go"), QStringLiteral("b"), QStringLiteral("https://x.test"));
    boldRedLink.textColor = QStringLiteral("red");
    // The link becomes an outer node and the styles, colour included, go on the text node inside
    // it.
    QTest::newRow("bold red link") << DocInlineRuns{boldRedLink}
        << R"([{"type":"link","href":"https://x.test","content":[{"type":"text","text":"go","styles":{"bold":true,"textColor":"red"}}]}])";
    QTest::newRow("plain run has empty styles") << DocInlineRuns{run(QStringLiteral("a"))}
        << R"([{"type":"text","text":"a","styles":{}}])";
    DocInline emptyColor = run(QString(), QStringLiteral("isc"));
    // Set to an empty string, which is not the same as unset: an unset colour leaves the key out,
    // as in the plain run above, while this one is written as "".
    emptyColor.backgroundColor = QString();
    QTest::newRow("empty run and empty colour kept") << DocInlineRuns{emptyColor}
        << R"([{"type":"text","text":"","styles":{"italic":true,"strike":true,"code":true,"backgroundColor":""}}])";
    // Neighbouring runs with equal styles stay separate nodes. Merging them on writing would break
    // the read-back check, which expects the same list of runs.
    QTest::newRow("mention and adjacent equal runs")
        << DocInlineRuns{DocInline::mention(QStringLiteral("m1")), run(QStringLiteral("a"), QStringLiteral("u")), run(QStringLiteral("b"), QStringLiteral("u"))}
        << R"([{"type":"mention","props":{"itemId":"m1"}},{"type":"text","text":"a","styles":{"underline":true}},{"type":"text","text":"b","styles":{"underline":true}}])";
    QTest::newRow("no runs") << DocInlineRuns{} << "[]";
}

void TestDocModel::contentWriting()
{
    QFETCH(DocInlineRuns, runs);
    QFETCH(QString, json);
    QCOMPARE(compact(DocDocModel::content(runs).toJson()), normJson(json));
    // Reading back gives the same runs.
    QCOMPARE(DocDocModel::inlineRuns(DocDocModel::content(runs)), runs);
}

void TestDocModel::inlineReading_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    // Inside an array, strings, numbers and booleans each become a plain run, while null and a
    // nested array are skipped.
    QTest::newRow("scalars in an array") << R"(["s", 42, true, 2.5, null, [1]])" << "\"s\" \"42\" \"true\" \"2.5\"";
    // An empty string inside an array gives one empty run, but an empty string as the whole
    // content, further down, gives none.
    QTest::newRow("empty string element still a run") << R"([""])" << "\"\"";
    QTest::newRow("numeric flags") << R"([{"type":"text","text":"a","styles":{"bold":1,"italic":0}}])" << "\"a\"^b";
    QTest::newRow("styles not an object") << R"([{"type":"text","text":"a","styles":"bold"}])" << "\"a\"";
    QTest::newRow("text missing") << R"([{"type":"text"}])" << "\"\"";
    QTest::newRow("numeric text and colour") << R"([{"type":"text","text":7,"styles":{"textColor":3}}])" << "\"7\" fg=3";
    // A link has no text of its own, so without content there is nothing to attach the href to and
    // no run appears.
    QTest::newRow("link without content") << R"([{"type":"link","href":"https://a"}])" << "";
    QTest::newRow("link around single node") << R"([{"type":"link","href":"https://a","content":{"type":"text","text":"x"}}])" << "[\"x\"](https://a)";
    // Text made up only of spaces is kept, but the link on it is dropped.
    QTest::newRow("link around spaces") << R"([{"type":"link","href":"https://a","content":[{"type":"text","text":"   "}]}])" << "\"   \"";
    // The outer link's target overrides that of the inner one even when it is missing, so "x" ends
    // up with no link.
    QTest::newRow("link without href removes inner link")
        << R"([{"type":"link","content":[{"type":"link","href":"https://in","content":["x"]}]}])" << "\"x\"";
    QTest::newRow("link target not filtered") << R"([{"type":"link","href":"javascript:x","content":["x"]}])" << "[\"x\"](javascript:x)";
    QTest::newRow("mention without props") << R"([{"type":"mention"}])" << "@";
    QTest::newRow("mention numeric id") << R"([{"type":"mention","props":{"itemId":5}}])" << "@5";
    // Both nodes are dropped: one has an unknown type, and the other has no type at all, even
    // though it has text.
    QTest::newRow("unknown type") << R"([{"type":"embed","text":"x"},{"text":"y"}])" << "";
    // Runs are read only from an array or a string. plainInlineText is more lenient and does
    // accept a single node object.
    QTest::newRow("single object is no runs") << R"({"type":"text","text":"x"})" << "";
    QTest::newRow("string content") << R"("hello")" << "\"hello\"";
    QTest::newRow("empty string") << R"("")" << "";
    QTest::newRow("empty array") << "[]" << "";
    QTest::newRow("number") << "3" << "";
}

void TestDocModel::inlineReading()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    const auto value = NativeJSONValue::fromJson(parseJson(json));
    QCOMPARE(sketchRuns(DocDocModel::inlineRuns(value)), expected);
    // Absent content must read as no runs, the same as an empty array.
    QCOMPARE(DocDocModel::inlineRuns(std::nullopt).size(), 0);
}

void TestDocModel::plainInlineText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single node object") << R"({"type":"text","text":"x"})" << "x";
    // Text inside links and bare scalars are joined without separators, and the mention adds
    // nothing: a, b, c and 1 give "abc1".
    QTest::newRow("nodes and link") << R"([{"type":"text","text":"a"},{"type":"link","content":[{"type":"text","text":"b"}]},"c",1,{"type":"mention","props":{"itemId":"m"}}])" << "abc1";
    QTest::newRow("nested array gives nothing") << R"([["x"]])" << "";
    QTest::newRow("string") << R"("code")" << "code";
    QTest::newRow("number") << "4" << "";
}

void TestDocModel::plainInlineText()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(DocDocModel::plainInlineText(NativeJSONValue::fromJson(parseJson(json))), expected);
}

void TestDocModel::documentPlainText()
{
    DocBlockModel image(BT::image, {});
    image.caption = QStringLiteral(" cap ");
    DocBlockModel table(BT::table, {});
    // From the outside in, the braces are the list of rows, one row, and its two cells, each
    // holding a list of runs.
    table.rows = {{{run(QStringLiteral("a"))}, {run(QStringLiteral("b"))}}};
    DocBlockModel code(BT::codeBlock, {});
    code.code = QStringLiteral("  x\n");
    const QList<DocBlockModel> blocks = {block(BT::heading, QStringLiteral(" Title ")), block(BT::paragraph),
                                         block(BT::divider), image, table, code};
    // Shows what is trimmed: the heading loses its outer spaces, the caption keeps them, and the
    // code loses its leading spaces but keeps its line feed. The empty paragraph and the divider
    // leave no blank line behind.
    QCOMPARE(DocDocModel::plainText(blocks), QStringLiteral("Title\n cap \na | b\nx\n"));

    // Trailing separators survive except at the end of the whole table text.
    DocBlockModel ragged(BT::table, {});
    ragged.rows = {{{run(QStringLiteral("a"))}, {}}, {{run(QStringLiteral("b"))}, {}}};
    QCOMPARE(DocDocModel::plainText({ragged}), QStringLiteral("a | \nb |"));
}

void TestDocModel::removing_data()
{
    QTest::addColumn<DocInlineRuns>("runs");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    const DocInlineRuns withEmpty{run(QStringLiteral("ab"), QStringLiteral("b")), run(QString()), run(QStringLiteral("cd"))};
    // Nothing is cut at length 0, so "ab" is not split at position 1, but the empty run between
    // the two others still goes.
    QTest::newRow("zero length drops only empty runs") << withEmpty << 1 << 0 << "\"ab\"^b \"cd\"";
    const DocInlineRuns withMention{run(QStringLiteral("ab")), DocInline::mention(QStringLiteral("m")), run(QStringLiteral("cd"))};
    // A mention counts as one position. Here "ab" takes 0 and 1, the mention 2 and "cd" 3 and 4,
    // so removing 0 to 2 leaves just "cd".
    QTest::newRow("whole run and the mention after it") << withMention << 0 << 3 << "\"cd\"";
    QTest::newRow("mention alone") << withMention << 2 << 1 << "\"ab\" \"cd\"";
    // The range covers position 1 only and stops right before the mention, which must survive.
    QTest::newRow("mention kept at range end") << withMention << 1 << 1 << "\"a\" @m \"cd\"";
    // Positions 1 to 3 are "bc" in the first run and "d" in the second. What is left of each keeps
    // its own style.
    QTest::newRow("inside two runs") << DocInlineRuns{run(QStringLiteral("abc"), QStringLiteral("i")), run(QStringLiteral("def"))}
        << 1 << 3 << "\"a\"^i \"ef\"";
    // 😀 is two UTF-16 units; cutting it whole keeps the text valid.
    QTest::newRow("surrogate pair counts two") << DocInlineRuns{run(QStringLiteral("a😀b"))} << 1 << 2 << "\"ab\"";
    // A length that runs past the text is cut off at its end instead of failing.
    QTest::newRow("past the end") << DocInlineRuns{run(QStringLiteral("ab"))} << 1 << 10 << "\"a\"";
}

void TestDocModel::removing()
{
    QFETCH(DocInlineRuns, runs);
    QFETCH(int, location);
    QFETCH(int, length);
    QFETCH(QString, expected);
    QCOMPARE(sketchRuns(DocDocModel::removing(location, length, runs)), expected);
}

void TestDocModel::safeLinkHref_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("accepted");
    // The ends are trimmed and the scheme is matched without regard to case, but the address
    // itself comes back with its capitals unchanged.
    QTest::newRow("capitals and spaces") << "  HTTPS://Example.com/A \n" << "HTTPS://Example.com/A" << true;
    QTest::newRow("http") << "http://x" << "http://x" << true;
    QTest::newRow("mailto") << "mailto:a@b.c" << "mailto:a@b.c" << true;
    QTest::newRow("ftp") << "ftp://x" << "" << false;
    // No scheme is added for an address that lacks one; it is refused like an unsupported scheme.
    QTest::newRow("www") << "www.x.com" << "" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << "" << false;
    QTest::newRow("file") << "file:///etc/passwd" << "" << false;
    QTest::newRow("spaces") << "   " << "" << false;
}

void TestDocModel::safeLinkHref()
{
    QFETCH(QString, href);
    QFETCH(QString, expected);
    QFETCH(bool, accepted);
    const auto result = docSafeLinkHref(href);
    QCOMPARE(result.has_value(), accepted);
    // Refused links have no value to read, so their expected column is left empty and is not
    // compared.
    if (accepted) QCOMPARE(*result, expected);
}

void TestDocModel::depthsThroughTree_data()
{
    QTest::addColumn<QString>("sketch");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("depthsAfter");
    QTest::newRow("child of a bullet") << "bulletListItem:0 paragraph:1" << "bulletListItem(paragraph)" << "0 1";
    // A paragraph can't hold children, so the bullet after it moves to the top level. The next
    // bullet keeps its place below that one, which turns depths 0 1 2 into 0 0 1.
    QTest::newRow("paragraph takes no children") << "paragraph:0 bulletListItem:1 bulletListItem:2"
        << "paragraph bulletListItem(bulletListItem)" << "0 0 1";
    // Depth 2 straight after depth 0 has no parent at depth 1. The block isn't made a child of the
    // first bullet but becomes a root, at depth 0.
    QTest::newRow("jump of two levels") << "bulletListItem:0 bulletListItem:2" << "bulletListItem bulletListItem" << "0 0";
    QTest::newRow("every parent kind")
        << "heading:0 quote:1 callout:2 toggleListItem:3 checkListItem:4 numberedListItem:5 codeBlock:6"
        << "heading(quote(callout(toggleListItem(checkListItem(numberedListItem(codeBlock))))))" << "0 1 2 3 4 5 6";
    // The second depth 1 bullet goes back to the first root, not to the depth 2 block just before
    // it.
    QTest::newRow("siblings after a deep block") << "bulletListItem:0 bulletListItem:1 bulletListItem:2 bulletListItem:1 paragraph:0"
        << "bulletListItem(bulletListItem(bulletListItem),bulletListItem) paragraph" << "0 1 2 1 0";
    QTest::newRow("table and divider keep children out") << "table:0 paragraph:1 divider:0 paragraph:1"
        << "table paragraph divider paragraph" << "0 0 0 0";
}

namespace {
// Writes children in brackets after the type. A children list that is present but empty would
// print "()", so the expected trees also check that leaves have no list.
QString treeSketch(const QList<NativeDocBlock> &blocks)
{
    QStringList out;
    for (const auto &b : blocks) {
        QString s = b.type;
        if (b.children) s += u'(' + treeSketch(*b.children) + u')';
        out.append(s);
    }
    return out.join(u',').replace(QStringLiteral(",b"), QStringLiteral(",b"));
}
// Passes the roots one at a time so that they are separated by spaces, while siblings below a root
// are separated by commas.
QString topSketch(const QList<NativeDocBlock> &blocks)
{
    QStringList out;
    for (const auto &b : blocks) out.append(treeSketch({b}));
    return out.join(u' ');
}
} // namespace

void TestDocModel::depthsThroughTree()
{
    QFETCH(QString, sketch);
    QFETCH(QString, tree);
    QFETCH(QString, depthsAfter);
    const auto stored = DocBlockModel::toStored(blocksFromSketch(sketch));
    QCOMPARE(topSketch(stored), tree);
    // Through JSON, as a save and a load would.
    const auto reloaded = blocksFromJson(blocksJson(stored));
    // Depth is worked out again from the nesting, so this shows the corrected depths and not the
    // ones in the sketch.
    QCOMPARE(depthsOf(DocBlockModel::fromStored(reloaded)), depthsAfter);
}

void TestDocModel::storedWriting_data()
{
    QTest::addColumn<DocBlockModel>("block");
    QTest::addColumn<QString>("json");
    // Levels above 4 are brought down to 4 on writing, so 7 is stored as 4.
    QTest::newRow("heading level clamped") << [] { auto b = block(BT::heading, QStringLiteral("h"), 0, 7); return b; }()
        << R"({"type":"heading","props":{"level":4,"isToggleable":false},"content":[{"type":"text","text":"h","styles":{}}]})";
    QTest::newRow("paragraph without props") << block(BT::paragraph) << R"({"type":"paragraph","content":[]})";
    QTest::newRow("check item") << [] { auto b = block(BT::checkListItem); b.checked = true; return b; }()
        << R"({"type":"checkListItem","props":{"checked":true},"content":[]})";
    // Code is stored as one plain string, line feed included, and not as a list of text nodes.
    QTest::newRow("code as plain string") << [] { auto b = block(BT::codeBlock); b.code = QStringLiteral("x\ny"); return b; }()
        << R"({"type":"codeBlock","props":{"language":""},"content":"x\ny"})";
    // Cleared fields are replaced by the defaults when written. The reader differs for the colour:
    // a stored empty one is kept as it is.
    QTest::newRow("callout defaults for empty fields") << [] { auto b = block(BT::callout); b.emoji.clear(); b.backgroundColor.clear(); return b; }()
        << R"({"type":"callout","props":{"backgroundColor":"default","emoji":"💡"},"content":[]})";
    // 320.5 lies exactly between two integers; rounding to the nearest even number would give 320
    // instead of 321.
    QTest::newRow("image width rounded half away") << [] { auto b = block(BT::image); b.previewWidth = 320.5; return b; }()
        << R"({"type":"image","props":{"url":"","caption":"","previewWidth":321}})";
    QTest::newRow("image width zero left out") << [] { auto b = block(BT::image); b.previewWidth = 0; return b; }()
        << R"({"type":"image","props":{"url":"","caption":""}})";
    QTest::newRow("divider") << block(BT::divider) << R"({"type":"divider"})";
    QTest::newRow("table widths on every row") << [] {
        auto b = block(BT::table);
        b.rows = {{{run(QStringLiteral("a"))}, {}, {}}, {{}, {}, {}}};
        // One entry per column, with an unset one in the middle. Each row repeats the widths on
        // its cells, and the column without a width gets no props.
        b.widths = {120, std::nullopt, 80};
        return b;
    }() << R"({"type":"table","content":{"type":"tableContent","rows":[
            {"cells":[{"content":[{"type":"text","text":"a","styles":{}}],"props":{"colwidth":120}},{"content":[]},{"content":[],"props":{"colwidth":80}}]},
            {"cells":[{"content":[],"props":{"colwidth":120}},{"content":[]},{"content":[],"props":{"colwidth":80}}]}]}})";
    // The table has no rows of its own, so the default two rows of three cells are written. The
    // unset first height is stored as null to keep 40 in the second position.
    QTest::newRow("table heights with null, default rows") << [] {
        auto b = block(BT::table);
        b.heights = {std::nullopt, 40};
        return b;
    }() << R"({"type":"table","props":{"rowheights":[null,40]},"content":{"type":"tableContent","rows":[
            {"cells":[{"content":[]},{"content":[]},{"content":[]}]},{"cells":[{"content":[]},{"content":[]},{"content":[]}]}]}})";
}

void TestDocModel::storedWriting()
{
    // Hides the helper function of the same name inside this test, so block here is the value from
    // the row.
    QFETCH(DocBlockModel, block);
    QFETCH(QString, json);
    QCOMPARE(compact(block.toStored(0).toJson(JsonDateStyle::Iso8601)), normJson(json));
}

void TestDocModel::storedReading_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("level 0") << R"({"type":"heading","props":{"level":0}})" << "level" << "1";
    QTest::newRow("level string 2") << R"({"type":"heading","props":{"level":"2"}})" << "level" << "2";
    QTest::newRow("level string +3") << R"({"type":"heading","props":{"level":"+3"}})" << "level" << "3";
    // A string that isn't a number falls back to level 1, while "2" and "+3" above are parsed.
    QTest::newRow("level string x") << R"({"type":"heading","props":{"level":"x"}})" << "level" << "1";
    QTest::newRow("level 2.9 truncated") << R"({"type":"heading","props":{"level":2.9}})" << "level" << "2";
    // 1e300 is far outside the range of int, and converting such a double directly is undefined in
    // C++, so the limit of 4 has to be applied in a way that copes with it.
    QTest::newRow("level huge") << R"({"type":"heading","props":{"level":1e300}})" << "level" << "4";
    // The number 1 counts as true, but the string "true" in the next row does not.
    QTest::newRow("toggleable 1") << R"({"type":"heading","props":{"isToggleable":1}})" << "toggle" << "true";
    QTest::newRow("toggleable string") << R"({"type":"heading","props":{"isToggleable":"true"}})" << "toggle" << "false";
    QTest::newRow("callout empty colour kept") << R"({"type":"callout","props":{"backgroundColor":""}})" << "callout" << "|💡";
    QTest::newRow("callout empty emoji") << R"({"type":"callout","props":{"emoji":"","backgroundColor":"red"}})" << "callout" << "red|💡";
    QTest::newRow("callout missing props") << R"({"type":"callout"})" << "callout" << "default|💡";
    QTest::newRow("code from inline nodes") << R"({"type":"codeBlock","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})" << "code" << "|ab";
    QTest::newRow("code language number") << R"({"type":"codeBlock","props":{"language":3},"content":"x"})" << "code" << "3|x";
    // Reading keeps the fraction; rounding happens only when the block is written.
    QTest::newRow("image width kept unrounded") << R"({"type":"image","props":{"url":"u","caption":"c","previewWidth":320.5}})" << "image" << "u|c|320.5";
    // A negative width is treated as no width, just as zero is when writing.
    QTest::newRow("image width negative") << R"({"type":"image","props":{"previewWidth":-3}})" << "image" << "||none";
    QTest::newRow("unknown type as paragraph") << R"({"type":"embed","props":{"url":"x"},"content":"hello"})" << "paragraph" << "\"hello\"";
    // The inner type name "other" is ignored. The empty string, null, the nested array and the
    // empty object each still give an empty cell, so columns don't shift, while "junk" and the row
    // whose cells aren't a list are dropped.
    QTest::newRow("table cells of every shape")
        << R"({"type":"table","content":{"type":"other","rows":[{"cells":[3,false,"",1.5,{"content":"s"},{"content":[{"type":"text","text":"t"}]},null,[1],{}]},"junk",{"cells":"no"}]}})"
        << "table" << "\"3\"|\"false\"||\"1.5\"|\"s\"|\"t\"|||";
    // The 9 in the second row is ignored. A value of -1 or a cell without props leaves that column
    // unset, and unusable heights stay as unset entries, so the 10 keeps its position in a list of
    // four.
    QTest::newRow("table widths from first row only")
        << R"({"type":"table","props":{"rowheights":[10,0,"x",null]},"content":{"rows":[{"cells":[{"props":{"colwidth":50}},{"props":{"colwidth":-1}},7]},{"cells":[{"props":{"colwidth":9}}]}]}})"
        << "tableLayout" << "w=50,-,- h=10,-,-,-";
}

void TestDocModel::storedReading()
{
    QFETCH(QString, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const auto blocks = DocBlockModel::fromStored(blocksFromJson(u'[' + json + u']'));
    // A failed QCOMPARE returns from the test, so first() below is reached only when there is a
    // block.
    QCOMPARE(blocks.size(), 1);
    const DocBlockModel &b = blocks.first();
    auto opt = [](const std::optional<double> &d) { return d ? QString::number(*d) : QStringLiteral("-"); };
    QString actual;
    if (field == u"level") actual = QString::number(b.level);
    else if (field == u"toggle") actual = b.isToggleable ? QStringLiteral("true") : QStringLiteral("false");
    else if (field == u"callout") actual = b.backgroundColor + u'|' + b.emoji;
    else if (field == u"code") actual = b.language + u'|' + b.code;
    else if (field == u"image") actual = b.imageURL + u'|' + b.caption + u'|' + (b.previewWidth ? QString::number(*b.previewWidth) : QStringLiteral("none"));
    else if (field == u"paragraph") {
        QCOMPARE(b.type, BT::paragraph);
        actual = sketchRuns(b.inline_);
    } else if (field == u"table") {
        QStringList cells;
        for (const auto &row : b.rows)
            for (const auto &cell : row) cells.append(sketchRuns(cell));
        actual = cells.join(u'|');
        // Joining the cells hides where rows end, so the row count is checked separately: of the
        // three stored entries only one is a real row.
        QCOMPARE(b.rows.size(), 1);
    } else if (field == u"tableLayout") {
        QStringList w, h;
        for (const auto &x : b.widths) w.append(opt(x));
        for (const auto &x : b.heights) h.append(opt(x));
        actual = QStringLiteral("w=") + w.join(u',') + QStringLiteral(" h=") + h.join(u',');
    }
    QCOMPARE(actual, expected);
}

void TestDocModel::treeDecodeFailures_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("fails");
    QTest::newRow("missing type") << R"([{"content":"x"}])" << true;
    QTest::newRow("numeric type") << R"([{"type":1}])" << true;
    QTest::newRow("props not an object") << R"([{"type":"paragraph","props":[1]}])" << true;
    QTest::newRow("children not a list") << R"([{"type":"paragraph","children":{}}])" << true;
    // The faulty block sits two levels down. One bad descendant makes the whole list fail instead
    // of being skipped.
    QTest::newRow("bad child deep inside") << R"([{"type":"bulletListItem","children":[{"type":"x","children":[{"props":{}}]}]}])" << true;
    QTest::newRow("nulls are absent") << R"([{"type":"paragraph","props":null,"content":null,"children":null}])" << false;
    // Content may have any JSON shape at this stage; it is interpreted later, when the blocks are
    // turned into models.
    QTest::newRow("odd content accepted") << R"([{"type":"paragraph","content":{"a":[1,2]}}])" << false;
}

void TestDocModel::treeDecodeFailures()
{
    QFETCH(QString, json);
    QFETCH(bool, fails);
    bool threw = false;
    try {
        blocksFromJson(json);
    } catch (const JsonDecodeError &) {
        // Only a JsonDecodeError counts as the expected failure; any other exception leaves the
        // test function.
        threw = true;
    }
    QCOMPARE(threw, fails);
}

void TestDocModel::payloadAndRow()
{
    NativeDocSavePayload payload;
    payload.body_text = QStringLiteral("x");
    // An unset title is left out, but the block list is written even when it is empty.
    QCOMPARE(compact(payload.toJson(JsonDateStyle::Iso8601)), normJson(R"({"body_text":"x","doc_blocks":[]})"));
    payload.title = QStringLiteral("T");
    QCOMPARE(compact(payload.toJson(JsonDateStyle::Iso8601)), normJson(R"({"title":"T","body_text":"x","doc_blocks":[]})"));

    const auto empty = NativeDocBlockRow::fromJson(JsonReader(parseJson(R"({"doc_blocks":null})").toObject(), JsonDateStyle::Iso8601));
    // A null list and a missing key both read as unset, which differs from a list that is present
    // but empty.
    QVERIFY(!empty.doc_blocks);
    QVERIFY(!NativeDocBlockRow::fromJson(JsonReader(QJsonObject(), JsonDateStyle::Iso8601)).doc_blocks);
    const auto row = NativeDocBlockRow::fromJson(JsonReader(parseJson(R"({"doc_blocks":[{"type":"divider","children":[]}]})").toObject(), JsonDateStyle::Iso8601));
    QCOMPARE(row.doc_blocks->size(), 1);
    // An empty children list is not written back.
    QCOMPARE(blocksJson(*row.doc_blocks), normJson(R"([{"type":"divider"}])"));
}

void TestDocModel::outline_data()
{
    // The other columns use the same letters: the outline gives a heading and its row depth with
    // children in brackets, ancestors run from the outermost inwards, and folded names the block
    // whose id is collapsed.
    QTest::addColumn<QString>("sketch");   // kind:depth[:level] list, named a, b, c... in order
    QTest::addColumn<QString>("outline");
    QTest::addColumn<QString>("ancestors");
    QTest::addColumn<QString>("folded");
    QTest::addColumn<QString>("hidden");
    QTest::newRow("empty") << "" << "" << "" << "a" << "";
    // The h2 at c lies inside a and holds d, until the next h1 at e closes both. Folding a
    // therefore hides b, c and d but not e.
    QTest::newRow("sections by level") << "heading:0:1 paragraph:0 heading:0:2 paragraph:0 heading:0:1"
        << "a0(c1) e0" << "a= b=a c=a d=a,c e=" << "a" << "b c d";
    QTest::newRow("subsection fold") << "heading:0:1 paragraph:0 heading:0:2 paragraph:0 heading:0:1"
        << "a0(c1) e0" << "a= b=a c=a d=a,c e=" << "c" << "d";
    // A higher-ranking heading closes a lower one before it, so the two stand side by side and
    // folding the first hides nothing.
    QTest::newRow("h2 then h1 side by side") << "heading:0:2 heading:0:1" << "a0 b0" << "a= b=" << "a" << "";
    // The heading has block depth 1 but row depth 0, because row depth counts enclosing headings
    // in the outline. The paragraph at depth 0 ends its section.
    QTest::newRow("nested heading closed by shallower block") << "bulletListItem:0 heading:1:1 paragraph:0"
        << "b0" << "a= b= c=" << "b" << "";
    // A toggle takes in what follows at its own depth as well, so c belongs to it just like the
    // deeper b. It folds, but has no entry in the outline.
    QTest::newRow("toggle encloses deeper and same depth") << "toggleListItem:0 paragraph:1 paragraph:0"
        << "" << "a= b=a c=a" << "a" << "b c";
    // The second h1 would normally close the first, but the open toggle between them prevents
    // that: c has both a and b as ancestors. In the outline it is still a top-level entry.
    QTest::newRow("toggle keeps heading open") << "heading:0:1 toggleListItem:0 heading:0:1"
        << "a0 c0" << "a= b=a c=a,b" << "a" << "b c";
    QTest::newRow("unknown fold id") << "heading:0:1 paragraph:0" << "a0" << "a= b=a" << "z" << "";
}

void TestDocModel::outline()
{
    QFETCH(QString, sketch);
    QFETCH(QString, outline);
    QFETCH(QString, ancestors);
    QFETCH(QString, folded);
    QFETCH(QString, hidden);
    QList<DocBlockModel> blocks;
    QHash<QUuid, QString> names;
    QHash<QString, QUuid> ids;
    const QStringList items = sketch.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QStringList p = items.at(i).split(u':');
        // Blocks are named by position as single letters, so a sketch must stay below 26 blocks
        // for "z" to remain an unknown name.
        const QString name(QChar(char16_t(u'a' + i)));
        DocBlockModel b = block(typeOf(p.at(0)), QString(), p.at(1).toInt(), p.size() > 2 ? p.at(2).toInt() : 1);
        // The mention is added to check that outline texts leave it out; the heading's text must
        // equal the letter alone.
        b.inline_ = {run(name), DocInline::mention(QStringLiteral("m"))};
        names.insert(b.id, name);
        ids.insert(name, b.id);
        blocks.append(b);
    }
    const DocHeadingSections sections(blocks);
    QStringList badTexts;
    // A std::function is used because the lambda has to call itself. Wrong texts are collected and
    // checked afterwards, since QCOMPARE returns without a value and can't be used in a lambda
    // that returns a string.
    std::function<QString(const QList<DocOutlineNode> &)> render = [&](const QList<DocOutlineNode> &nodes) -> QString {
        QStringList out;
        for (const auto &n : nodes) {
            if (n.text != names.value(n.id)) badTexts.append(n.text); // the mention adds nothing
            QString s = n.text + QString::number(n.rowDepth);
            if (!n.children.isEmpty()) s += u'(' + render(n.children) + u')';
            out.append(s);
        }
        return out.join(u' ');
    };
    QCOMPARE(render(sections.outline), outline);
    QVERIFY2(badTexts.isEmpty(), qPrintable(badTexts.join(u',')));
    QStringList anc;
    for (const auto &b : blocks) {
        QStringList a;
        for (const QUuid &id : sections.ancestors.value(b.id)) a.append(names.value(id));
        anc.append(names.value(b.id) + u'=' + a.join(u','));
    }
    QCOMPARE(anc.join(u' '), ancestors);
    // Looking up a missing id above would give an empty list just like a block without ancestors,
    // so the size check makes sure that blocks without ancestors have an entry too.
    QCOMPARE(sections.ancestors.size(), blocks.size());
    // A letter without a block gets a fresh id that matches nothing, which is how the unknown fold
    // and the empty document are tested.
    QSet<QUuid> collapsed{ids.value(folded, QUuid::createUuid())};
    QStringList h;
    const QSet<QUuid> hiddenIds = sections.hiddenBlocks(collapsed);
    // Goes through the blocks and not the set, because a QSet has no fixed order and the expected
    // string is in document order.
    for (const auto &b : blocks)
        if (hiddenIds.contains(b.id)) h.append(names.value(b.id));
    QCOMPARE(h.join(u' '), hidden);
    QVERIFY(sections.hiddenBlocks({}).isEmpty());
}

void TestDocModel::wordCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("minutes");
    // Reading time never falls below one minute, even for no words.
    QTest::newRow("empty") << "" << 0 << 1;
    // An apostrophe or hyphen between letters doesn't split a word, so this counts "don’t",
    // "stop-go" and "42".
    QTest::newRow("apostrophe and hyphen inside") << "don’t stop-go 42" << 3 << 1;
    QTest::newRow("CJK") << "汉字测试" << 4 << 1;
    // Each of the four Chinese characters counts as a word, and the English word adds one: 4 + 1 =
    // 5.
    QTest::newRow("CJK and English") << "汉字测试 word" << 5 << 1;
    // Syllables are counted and not the parts between spaces: 2 + 3 = 5.
    QTest::newRow("Hangul per syllable") << "안녕 하세요" << 5 << 1;
    QTest::newRow("kana") << "ひらがなカタカナ" << 8 << 1;
    QTest::newRow("café one word") << "café" << 1 << 1;
    QTest::newRow("naïve two words") << "naïve" << 2 << 1;
    QTest::newRow("punctuation and emoji") << "!? — 😀 …" << 0 << 1;
    // A word can't begin with an apostrophe or hyphen, but the letters after the sign still count,
    // giving "tis" and "x".
    QTest::newRow("leading apostrophe not a start") << "'tis -x" << 2 << 1;
    const auto words = [](int n) { return QStringList(n, QStringLiteral("w")).join(u' '); };
    // The four rows sit on both sides of the step at 220 words a minute, rounded up: 220 is one
    // minute, 221 already two, 440 still two and 441 three.
    QTest::newRow("220") << words(220) << 220 << 1;
    QTest::newRow("221") << words(221) << 221 << 2;
    QTest::newRow("440") << words(440) << 440 << 2;
    QTest::newRow("441") << words(441) << 441 << 3;
}

void TestDocModel::wordCount()
{
    QFETCH(QString, text);
    QFETCH(int, words);
    QFETCH(int, minutes);
    const auto counts = DocDocStats::count(text);
    QCOMPARE(counts.words, words);
    QCOMPARE(counts.minutes, minutes);
}

// Supplies main() and runs the slots of the class. The moc include has to follow because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestDocModel)
#include "tst_doc_model.moc"
