/*
 * Tests the document's block editing from its text rules up to drawn pixels. The first group calls
 * static helpers with no text view, the next types into one DocBlockTextView held by ViewFixture,
 * and the last builds DocBlockRow widgets over FakeDocBlockHost in RowsFixture. Where a slot has a
 * partner ending in _data, that partner fills a table and the slot runs once per table row,
 * fetching columns by name, so names and types must agree in both. The clock and the theme are
 * shared by the whole process, and the tests that replace them also put them back.
 */
#include "DocEditor/Blocks/DocBlockEditing.h"
#include "DocEditor/Blocks/DocBlockStyle.h"
#include "DocEditor/Blocks/DocImageBlockView.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/Blocks/DocCodeLanguages.h"
#include "DocEditor/Blocks/DocMentionChip.h"
#include "DocEditor/Blocks/DocMentionPreview.h"
#include <qpa/qwindowsysteminterface.h>
#include "DocEditor/Blocks/DocBlockRowLayout.h"
#include "DocEditor/Blocks/DocBlockControls.h"
#include "DocEditor/Blocks/DocBlockRow.h"
#include "DocEditor/Blocks/DocCodeBlockView.h"
#include "DesignSystem/ProductDropdown.h"
#include "FakeDocBlockHost.h"

#include <QBuffer>
#include <QClipboard>
#include <QPainter>
#include <QDir>
#include <QScopeGuard>
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "PictureChecks.h"
#include "DesignSystem/Theme.h"
#include "Support/Clock.h"
#include "TestImages.h"
#include "Documents/DocInlineCodec.h"

#include <QInputMethodEvent>
#include <QMimeData>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QApplication>
#include <QtTest>

using BlockType = DocBlockModel::BlockType;
// Test columns carry their values as QVariant, so each of these types has to be declared to the
// meta-type system, at global scope and before the first addColumn or QFETCH that uses it.
Q_DECLARE_METATYPE(DocBlockModel::BlockType)
Q_DECLARE_METATYPE(DocInline)
Q_DECLARE_METATYPE(DocBlockModel)
Q_DECLARE_METATYPE(std::optional<DocBlockModel::BlockType>)


namespace {

// One block text view in a window, wired to a recorder that plays the editor:
// every written block is fed back as the next input, as the row does.
struct ViewFixture {
    // Owns the view as its Qt parent, so the view is not deleted by hand.
    QWidget window;
    DocBlockTextView *view = nullptr;
    // The state the view is meant to see. Callbacks and tests change it here, and the view learns
    // of it only through setInputs(), by way of update() or onChange.
    DocBlockTextView::Inputs inputs;
    // One entry for each onChange call: true for typed text, false for changes such as a prefix
    // conversion, an inline mark or a pending edit.
    QList<bool> changes;
    // False stands for undo and true for redo, so a list holding one false is one undo, not an
    // absence of calls.
    QList<bool> history;
    QStringList formatKeys;
    QList<std::pair<DocInlineRuns, DocInlineRuns>> enters;
    QList<DocMenuKey> menuKeys;
    // The answer given to onMenuKey, telling the view whether the menu took the key.
    bool menuConsumes = true;
    QList<bool> exits;
    int backspaces = 0;
    QList<int> indents;
    QStringList images;
    QList<std::tuple<QList<NativeDocBlock>, DocInlineRuns, DocInlineRuns>> markdowns;
    QList<std::tuple<QList<DocTableRow>, DocInlineRuns, DocInlineRuns>> tables;
    QList<qreal> heights;
    int editsDone = 0;
    // When false, onChange no longer hands the inputs back, and the view gets only those that a
    // test passes through update().
    bool feedBack = true;

    // The callbacks go in before the first setInputs(), so whatever the view reports while it
    // first renders already reaches the recorders. The window is then shown and the event loop run
    // once, so that tests start from a view that has been laid out.
    explicit ViewFixture(const DocBlockModel &block)
    {
        window.resize(400, 200);
        view = new DocBlockTextView(&window);
        view->setGeometry(0, 0, 400, 100);
        DocBlockTextView::Callbacks cb;
        // Only stores the block. The view gets it back when onChange calls setInputs(), which
        // closes the loop between an edit and the next input.
        cb.writeBlock = [this](const DocBlockModel &b) { inputs.block = b; };
        cb.historyAction = [this](bool redo) { history.append(redo); };
        cb.onChange = [this](bool typing) {
            changes.append(typing);
            if (feedBack) view->setInputs(inputs);
        };
        // Records any key it is asked about but answers true only for "b" and "shift-s".
        cb.onFormatKey = [this](const QString &key, DocBlockTextView *) {
            formatKeys.append(key);
            return key == u"b" || key == u"shift-s";
        };
        cb.onEnter = [this](const DocInlineRuns &h, const DocInlineRuns &t) { enters.append({h, t}); };
        cb.onMenuKey = [this](DocMenuKey k) {
            menuKeys.append(k);
            return menuConsumes;
        };
        cb.onExitCode = [this](bool strip) { exits.append(strip); };
        cb.onBackspaceAtStart = [this] { ++backspaces; };
        cb.onIndent = [this](int d) { indents.append(d); };
        // The same short string for any image, so the image route can be followed without encoding
        // a picture.
        cb.onPasteImageDataUrl = [](const QImage &) { return std::optional<QString>(QStringLiteral("data:image/png;base64,AA==")); };
        cb.onPasteImage = [this](const QString &url) { images.append(url); };
        cb.onPasteMarkdown = [this](const QList<NativeDocBlock> &b, const DocInlineRuns &h, const DocInlineRuns &t) {
            markdowns.append({b, h, t});
        };
        cb.onPasteTable = [this](const QList<DocTableRow> &r, const DocInlineRuns &h, const DocInlineRuns &t) {
            tables.append({r, h, t});
        };
        cb.onHeight = [this](qreal h) { heights.append(h); };
        // Takes the finished edit out of the inputs, so later setInputs() calls do not offer it
        // again.
        cb.onPendingEditDone = [this](const QUuid &) {
            ++editsDone;
            inputs.pendingEdit.reset();
        };
        view->setCallbacks(cb);
        inputs.block = block;
        view->setInputs(inputs);
        window.show();
        QCoreApplication::processEvents();
    }

    // Waits for the window to become active before it asks for the focus, as key events are of use
    // only then. Tests wrap the call in QVERIFY, so a desktop that refuses activation fails here
    // and not in some later comparison of text.
    bool focus()
    {
        QApplication::setActiveWindow(&window);
        view->setFocus();
        return QTest::qWaitForWindowActive(&window) && view->hasFocus();
    }
    void update() { view->setInputs(inputs); }
    // Sends one key click per UTF-16 unit by way of toLatin1(), so it suits Latin-1 text only; the
    // composition test sends input method events for other scripts. Each click is a change of its
    // own: typing "cd" adds two entries to changes.
    void type(const QString &text)
    {
        for (const QChar ch : text) QTest::keyClick(view, ch.toLatin1());
    }
};

DocBlockModel paragraph(const DocInlineRuns &runs = {})
{
    return DocBlockModel(DocBlockModel::BlockType::paragraph, runs);
}

DocInline bold(const QString &text)
{
    DocInline r = DocInline::plain(text);
    r.bold = true;
    return r;
}

} // namespace

// Qt Test runs the private slots in the order declared here and uses a slot ending in _data as the
// table of its namesake rather than as a test. A new test has to be declared among these slots to
// run at all.
class TestDocBlocks : public QObject {
    Q_OBJECT

private slots:
    void markdownPrefix_data();
    void markdownPrefix();
    void inlineMarks_data();
    void inlineMarks();
    void triggers_data();
    void triggers();
    void codeLanguages_data();
    void codeLanguages();
    void lineHeights_data();
    void lineHeights();
    void runsRoundTrip_data();
    void runsRoundTrip();
    void chipWidths_data();
    void chipWidths();
    void chipTitleCutsWholeGraphemes();
    void numbering_data();
    void numbering();
    void rowGeometry_data();
    void rowGeometry();
    void previewPlacement_data();
    void previewPlacement();
    void previewWaitsForTheLastMovement();

    void viewRunsRoundTrip_data();
    void viewRunsRoundTrip();
    void typingNeverRerenders();
    void revisionBumpRerendersOnce();
    void preeditThenCommitIsOneChange();
    void historyKeysReachTheDocument_data();
    void historyKeysReachTheDocument();
    void markdownPrefixInTheView();
    void inlineMarkInTheView();
    void pasteRouting_data();
    void pasteRouting();
    void copyCarriesMarkdown();
    void pendingEdits();
    void commandKeys_data();
    void commandKeys();
    void heights_data();
    void heights();

    void rowVisibility();
    void rowIndents_data();
    void rowIndents();
    void rowTextHeightIgnoresSmallReports();
    void rowControls();
    void dragHandleNeedsFourPixels();
    void codeBlockPanel();
    void copiedLabelClearsAfterTheEarliestPress();
    void wiringReachesOnlyItsBlock();
    void renderRows_data();
    void renderRows();
    void baselineRule_data();
    void baselineRule();
    void markersMeetTheFirstLine_data();
    void markersMeetTheFirstLine();
};

// The prefix × the block it is typed into: which type the block becomes, or none.
void TestDocBlocks::markdownPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<BlockType>("blockType");
    QTest::addColumn<std::optional<BlockType>>("result");
    // Compared for any block that converts, whereas level is compared only for headings and
    // language only for code blocks. The other rows carry filler values there.
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("language");
    using O = std::optional<BlockType>;
    const auto P = BlockType::paragraph;
    QTest::newRow("dash in paragraph") << "- " << P << O(BlockType::bulletListItem) << false << 1 << "";
    QTest::newRow("dot in paragraph") << "• " << P << O(BlockType::bulletListItem) << false << 1 << "";
    QTest::newRow("star in paragraph") << "* " << P << O(BlockType::bulletListItem) << false << 1 << "";
    // A conversion to the same type still counts as one: the type stays, but the prefix is
    // consumed.
    QTest::newRow("dash in bullet removes it") << "- " << BlockType::bulletListItem << O(BlockType::bulletListItem) << false << 1 << "";
    QTest::newRow("dash in heading stays") << "- " << BlockType::heading << O() << false << 1 << "";
    QTest::newRow("dash in quote stays") << "- " << BlockType::quote << O() << false << 1 << "";
    QTest::newRow("dash in numbered stays") << "- " << BlockType::numberedListItem << O() << false << 1 << "";
    QTest::newRow("two digits") << "12. " << P << O(BlockType::numberedListItem) << false << 1 << "";
    // A number prefix needs digits first, then a dot, then a space. This row and the next two each
    // break one of these conditions.
    QTest::newRow("digit dot digit") << "1.2 " << P << O() << false << 1 << "";
    QTest::newRow("leading space") << " 1. " << P << O() << false << 1 << "";
    QTest::newRow("no space") << "1." << P << O() << false << 1 << "";
    QTest::newRow("checked lower") << "[x] " << P << O(BlockType::checkListItem) << true << 1 << "";
    QTest::newRow("checked upper") << "[X] " << P << O(BlockType::checkListItem) << true << 1 << "";
    QTest::newRow("empty brackets") << "[] " << P << O(BlockType::checkListItem) << false << 1 << "";
    QTest::newRow("brackets with space") << "[ ] " << P << O(BlockType::checkListItem) << false << 1 << "";
    QTest::newRow("brackets with y") << "[y] " << P << O() << false << 1 << "";
    QTest::newRow("quote") << "> " << P << O(BlockType::quote) << false << 1 << "";
    QTest::newRow("h1") << "# " << P << O(BlockType::heading) << false << 1 << "";
    QTest::newRow("h4") << "#### " << P << O(BlockType::heading) << false << 4 << "";
    // Four hashes give the deepest heading a prefix can make; a fifth turns the whole prefix into
    // ordinary text instead of being cut to level 4.
    QTest::newRow("five hashes") << "##### " << P << O() << false << 1 << "";
    // The word after the backticks is normalized: "JS" becomes "javascript", "c++" becomes "cpp",
    // and no word at all becomes "text". A word with a dot is refused, and the backticks then stay
    // as typed.
    QTest::newRow("code with word") << "```JS " << P << O(BlockType::codeBlock) << false << 1 << "javascript";
    QTest::newRow("code without word") << "``` " << P << O(BlockType::codeBlock) << false << 1 << "text";
    QTest::newRow("code with c++") << "```c++ " << P << O(BlockType::codeBlock) << false << 1 << "cpp";
    QTest::newRow("code word with dot") << "```a.b " << P << O() << false << 1 << "";
    QTest::newRow("prose") << "hello " << P << O() << false << 1 << "";
}

void TestDocBlocks::markdownPrefix()
{
    QFETCH(QString, prefix);
    QFETCH(BlockType, blockType);
    QFETCH(std::optional<BlockType>, result);
    DocBlockModel block(blockType, {});
    // matchPrefix() sees only the text, so "- " matches in a heading just as it does in a
    // paragraph. It is mayConvert() that refuses the heading, quote and numbered rows, and both
    // must agree before a block changes.
    const auto match = DocBlockEditing::matchPrefix(prefix);
    const bool converts = match && DocBlockEditing::mayConvert(block, match->type);
    QCOMPARE(converts, result.has_value());
    // Past this point both match and result hold a value, which the dereferences below rely on.
    if (!converts) return;
    DocBlockEditing::applyPrefix(block, *match);
    QCOMPARE(block.type, *result);
    QTEST(block.checked, "checked");
    if (block.type == BlockType::heading) {
        QTEST(block.level, "level");
        // A heading made from a prefix can be folded straight away.
        QVERIFY(block.isToggleable);
    }
    if (block.type == BlockType::codeBlock) QTEST(block.language, "language");
}

void TestDocBlocks::inlineMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mark"); // -1 none
    // Where the text between the marks begins and how long it is, without the marks. In "say
    // **hi**" the opening pair takes 4 and 5, so the inner text starts at 6 with length 2.
    QTest::addColumn<int>("innerStart");
    QTest::addColumn<int>("innerLength");
    QTest::newRow("bold") << "say **hi**" << int(DocBlockEditing::Mark::Bold) << 6 << 2;
    QTest::newRow("strike") << "~~gone~~" << int(DocBlockEditing::Mark::Strike) << 2 << 4;
    QTest::newRow("code letter") << "a `b`" << int(DocBlockEditing::Mark::Code) << 3 << 1;
    // The two pairs enclose nothing, so there is no text to format and no match.
    QTest::newRow("empty bold") << "x ****" << -1 << 0 << 0;
    QTest::newRow("no opening") << "plain**" << -1 << 0 << 0;
    QTest::newRow("too short") << "``" << -1 << 0 << 0;
    QTest::newRow("closing not at end") << "**a** b" << -1 << 0 << 0;
    // The opening is looked for nearest to the closing pair. The pairs of the first word stand at
    // 0 and 3, the last opening at 6, so the inner text is the single letter at 8.
    QTest::newRow("last opening wins") << "**a** **b**" << int(DocBlockEditing::Mark::Bold) << 8 << 1;
}

void TestDocBlocks::inlineMarks()
{
    QFETCH(QString, text);
    QFETCH(int, mark);
    const auto m = DocBlockEditing::matchInline(text);
    QCOMPARE(m.has_value(), mark >= 0);
    if (!m) return;
    QCOMPARE(int(m->mark), mark);
    QTEST(m->innerStart, "innerStart");
    QTEST(m->innerLength, "innerLength");
}

void TestDocBlocks::triggers_data()
{
    QTest::addColumn<QString>("text");
    // Counted in UTF-16 units, as are location and length. Text after the caret plays no part in
    // the match.
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("trigger"); // empty: none
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("length");
    QTest::newRow("slash alone") << "/" << 1 << "/" << "" << 0 << 1;
    // The at sign stands at 3 and two letters follow it, so the length of 3 covers the trigger as
    // well as the query.
    QTest::newRow("at two letters") << "hi @ab" << 6 << "@" << "ab" << 3 << 3;
    // A trigger needs no space before it.
    QTest::newRow("slash inside a word") << "a/b" << 3 << "/" << "b" << 1 << 2;
    QTest::newRow("space ends it") << "/ab " << 4 << "" << "" << 0 << 0;
    QTest::newRow("caret at 0") << "/" << 0 << "" << "" << 0 << 0;
    // A slash query may hold 40 units, which with the slash makes a length of 41. One more unit
    // ends the match, and after an at sign 33 units are already too many.
    QTest::newRow("40 characters") << "/" + QString(40, u'a') << 41 << "/" << QString(40, u'a') << 0 << 41;
    QTest::newRow("41 characters") << "/" + QString(41, u'a') << 42 << "" << "" << 0 << 0;
    QTest::newRow("33 after at") << "@" + QString(33, u'a') << 34 << "" << "" << 0 << 0;
    // This character takes two UTF-16 units. "x @" is 3 units, the character 2 and "b" 1, which
    // puts the caret at 6 and makes the length 1 + 2 + 1 = 4.
    const QString grin = QString::fromUtf8("😀");
    QTest::newRow("non-BMP query") << "x @" + grin + "b" << 6 << "@" << grin + "b" << 2 << 4;
    QTest::newRow("caret before text end") << "/ab cd" << 3 << "/" << "ab" << 0 << 3;
}

void TestDocBlocks::triggers()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, trigger);
    const auto t = DocBlockEditing::matchTrigger(text, caret);
    QCOMPARE(t.has_value(), !trigger.isEmpty());
    if (!t) return;
    QCOMPARE(QString(t->character), trigger);
    QTEST(t->query, "query");
    QTEST(t->location, "location");
    QTEST(t->length, "length");
    // Ties the results together: the reported range must cut out the trigger and its query and
    // nothing else, so that deleting it leaves no trace of what was typed.
    QCOMPARE(text.mid(t->location, t->length), trigger + t->query);
}

void TestDocBlocks::codeLanguages_data()
{
    // One word serves for both functions, whether it is a key, an alias or a label as displayed.
    // label() has to cope with the raw word too, not only with a normalized one.
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<QString>("label");
    // Surrounding blanks, a line feed and upper case are all put aside before the lookup.
    QTest::newRow("JS with blanks") << " JS \n" << "javascript" << "JavaScript";
    QTest::newRow("empty") << "" << "text" << "Plain Text";
    QTest::newRow("PlainText") << "PlainText" << "text" << "Plain Text";
    QTest::newRow("label Plain Text") << "Plain Text" << "text" << "Plain Text";
    QTest::newRow("label HTML / XML") << "HTML / XML" << "xml" << "HTML / XML";
    QTest::newRow("label C++") << "C++" << "cpp" << "C++";
    QTest::newRow("label C#") << "C#" << "csharp" << "C#";
    QTest::newRow("alias yml") << "yml" << "yaml" << "YAML";
    // An unknown language is kept rather than replaced by plain text: its lower-case form serves
    // as key and as label.
    QTest::newRow("unknown") << "Objective-C" << "objective-c" << "objective-c";
}

void TestDocBlocks::codeLanguages()
{
    QFETCH(QString, word);
    QTEST(DocCodeLanguages::normalize(word), "normalized");
    QTEST(DocCodeLanguages::label(word), "label");
}

void TestDocBlocks::lineHeights_data()
{
    QTest::addColumn<BlockType>("type");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("lineHeight");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("paragraph") << BlockType::paragraph << 1 << "x" << qreal(26) << 15;
    QTest::newRow("h1") << BlockType::heading << 1 << "" << qreal(30) << 24;
    QTest::newRow("h2") << BlockType::heading << 2 << "" << qreal(28) << 22;
    QTest::newRow("h3") << BlockType::heading << 3 << "" << qreal(25) << 20;
    // Levels beyond 4 can be stored in a block although a typed prefix stops at four hashes, so
    // they need a height and a size as well.
    QTest::newRow("h5") << BlockType::heading << 5 << "" << qreal(22) << 17;
    QTest::newRow("code") << BlockType::codeBlock << 1 << "" << qreal(22) << 13;
    // Box-drawing characters switch a paragraph to the 13-pixel size that code uses, while its
    // line height stays at the paragraph's 26.
    QTest::newRow("tree paragraph") << BlockType::paragraph << 1 << "├── a\n└── b" << qreal(26) << 13;
    QTest::newRow("bullet") << BlockType::bulletListItem << 1 << "" << qreal(26) << 15;
}

void TestDocBlocks::lineHeights()
{
    QFETCH(BlockType, type);
    QFETCH(int, level);
    QFETCH(QString, text);
    DocBlockModel block(type, text.isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text)});
    block.level = level;
    QTEST(DocBlockStyle::lineHeight(block), "lineHeight");
    QTEST(DocBlockStyle::font(block).pixelSize(), "pixelSize");
}

// Each mark rendered into a document and read back comes out as it went in.
void TestDocBlocks::runsRoundTrip_data()
{
    QTest::addColumn<DocInlineRuns>("runs");
    QTest::addColumn<DocInlineRuns>("expected");
    // Builds a one-word run and lets the caller set marks on it, so each row of the table tries
    // one mark or combination by itself.
    auto with = [](auto f) {
        DocInline r = DocInline::plain(QStringLiteral("word"));
        f(r);
        return r;
    };
    const DocInline plain = DocInline::plain(QStringLiteral("a "));
    // The plain run in front gives each case a boundary, so a mark that spread to its neighbour,
    // or two runs joined by mistake, would show in the comparison.
    auto row = [&](const char *name, const DocInline &r) {
        QTest::newRow(name) << DocInlineRuns{plain, r} << DocInlineRuns{plain, r};
    };
    row("bold", with([](DocInline &r) { r.bold = true; }));
    row("italic", with([](DocInline &r) { r.italic = true; }));
    row("bold italic", with([](DocInline &r) { r.bold = r.italic = true; }));
    row("strike", with([](DocInline &r) { r.strike = true; }));
    row("underline", with([](DocInline &r) { r.underline = true; }));
    row("code", with([](DocInline &r) { r.code = true; }));
    row("text colour", with([](DocInline &r) { r.textColor = QStringLiteral("red"); }));
    row("highlight", with([](DocInline &r) { r.backgroundColor = QStringLiteral("yellow"); }));
    row("link", with([](DocInline &r) { r.link = QStringLiteral("https://example.com/a"); }));
    // The two text runs are equal but must stay apart, because the mention lies between them.
    QTest::newRow("mention between equal runs")
        << DocInlineRuns{plain, DocInline::mention(QStringLiteral("id-1")), plain}
        << DocInlineRuns{plain, DocInline::mention(QStringLiteral("id-1")), plain};
    // A document keeps no boundary between neighbours of equal format, so two runs of "a " are
    // read back as the single run "a a ".
    QTest::newRow("equal runs merge") << DocInlineRuns{plain, plain}
                                      << DocInlineRuns{DocInline::plain(QStringLiteral("a a "))};
    // A value that is not accepted costs only the format, not the text. The same goes for the next
    // row, where the link is dropped and the word remains.
    QTest::newRow("unknown colour reads back plain")
        << DocInlineRuns{with([](DocInline &r) { r.textColor = QStringLiteral("ultraviolet"); })}
        << DocInlineRuns{DocInline::plain(QStringLiteral("word"))};
    QTest::newRow("unsafe link reads back without it")
        << DocInlineRuns{with([](DocInline &r) { r.link = QStringLiteral("javascript:alert(1)"); })}
        << DocInlineRuns{DocInline::plain(QStringLiteral("word"))};
    // The line feed has to come back as a line feed within the same run, not as a break between
    // two runs.
    QTest::newRow("line feed") << DocInlineRuns{DocInline::plain(QStringLiteral("a\nb"))}
                               << DocInlineRuns{DocInline::plain(QStringLiteral("a\nb"))};
    QTest::newRow("empty") << DocInlineRuns{} << DocInlineRuns{};
}

void TestDocBlocks::runsRoundTrip()
{
    QFETCH(DocInlineRuns, runs);
    QFETCH(DocInlineRuns, expected);
    DocBlockModel block(BlockType::paragraph, runs);
    QTextDocument document;
    DocBlockStyle::renderBlock(document, block);
    QCOMPARE(DocBlockStyle::readRuns(document, block), expected);
}


void TestDocBlocks::chipWidths_data()
{
    // The chip adds 34 around its title and ends at 280, which leaves 246 for the title. So 20
    // gives 54, 246 gives exactly 280 with nothing cut, and 247 is the first width that loses a
    // character.
    QTest::addColumn<int>("titleWidth");
    QTest::addColumn<qreal>("chipWidth");
    QTest::addColumn<bool>("cut");
    QTest::newRow("20") << 20 << qreal(54) << false;
    QTest::newRow("empty") << 0 << qreal(34) << false;
    QTest::newRow("246 whole") << 246 << qreal(280) << false;
    QTest::newRow("247 cut") << 247 << qreal(280) << true;
    QTest::newRow("400 capped") << 400 << qreal(280) << true;
}

// A measurer of one pixel per UTF-16 unit, so widths hold whatever fonts are installed.
void TestDocBlocks::chipWidths()
{
    QFETCH(int, titleWidth);
    const DocMentionChip::Measure measure = [](const QString &t) { return qreal(t.size()); };
    const QString title(titleWidth, u'a');
    QTEST(DocMentionChip::width(title, measure), "chipWidth");
    const QString drawn = DocMentionChip::pillTitle(title, measure);
    QFETCH(bool, cut);
    QCOMPARE(drawn.endsWith(QChar(0x2026)), cut);
    // The ellipsis is not counted against the 246: the longest prefix that fits is kept whole and
    // the ellipsis follows it.
    if (cut) QCOMPARE(drawn, QString(246, u'a') + QChar(0x2026));
}

void TestDocBlocks::chipTitleCutsWholeGraphemes()
{
    const DocMentionChip::Measure units = [](const QString &t) { return qreal(t.size()); };
    // Two units that form one character. With 245 letters in front the title measures 247, one too
    // many; a cut at 246 would leave the e without its accent, so both units go.
    const QString combining = QStringLiteral("e\u0301");
    QCOMPARE(DocMentionChip::pillTitle(QString(245, u'a') + combining, units), QString(245, u'a') + QChar(0x2026));
    // Three emoji held together by two joiners, 3 * 2 + 2 = 8 units in all. After 240 letters
    // there is room for six more units, but a part of the sequence would draw as a different
    // picture, so none of it is kept.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    QCOMPARE(DocMentionChip::pillTitle(QString(240, u'a') + family, units), QString(240, u'a') + QChar(0x2026));
    // One character wider than the limit stays, with the ellipsis.
    const DocMentionChip::Measure wide = [](const QString &t) { return qreal(t.size()) * 300; };
    QCOMPARE(DocMentionChip::pillTitle(QStringLiteral("W"), wide), QStringLiteral("W") + QChar(0x2026));
    // The second argument decides the icon where it is given; without it the first argument comes
    // back unchanged.
    QCOMPARE(DocMentionChip::iconFor(AppIcon::Notebook, QStringLiteral("Markdown")), AppIcon::FileMd);
    QCOMPARE(DocMentionChip::iconFor(AppIcon::Notebook, QStringLiteral("txt")), AppIcon::Document);
    QCOMPARE(DocMentionChip::iconFor(AppIcon::Notebook, std::nullopt), AppIcon::Notebook);
}

// Blocks as "type:depth" items; the number of the last one.
void TestDocBlocks::numbering_data()
{
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<int>("number");
    QTest::newRow("first block") << QStringList{"n:0"} << 1;
    QTest::newRow("after paragraph") << QStringList{"p:0", "n:0"} << 1;
    QTest::newRow("run of three") << QStringList{"n:0", "n:0", "n:0"} << 3;
    // Counting goes back from the item only while the block above is numbered and has the same
    // depth. Here the block just above the last one has depth 1, so counting stops at once and the
    // result is 1, not 3.
    QTest::newRow("nested item ends the run") << QStringList{"n:0", "n:0", "n:1", "n:0"} << 1;
    // The bullet at depth 0 ends the run from above, leaving two items at depth 1.
    QTest::newRow("nested run") << QStringList{"b:0", "n:1", "n:1"} << 2;
    QTest::newRow("bullet between") << QStringList{"n:0", "b:0", "n:0"} << 1;
}

void TestDocBlocks::numbering()
{
    QFETCH(QStringList, blocks);
    QList<DocBlockModel> list;
    for (const QString &b : blocks) {
        const QChar t = b.at(0);
        // The letter before the colon picks the type, with anything other than n or b giving a
        // paragraph. What follows the colon is the depth.
        DocBlockModel m(t == u'n' ? BlockType::numberedListItem : t == u'b' ? BlockType::bulletListItem : BlockType::paragraph, {});
        m.depth = b.mid(2).toInt();
        list.append(m);
    }
    QTEST(DocBlockRowLayout::numberFor(list, int(list.size()) - 1), "number");
}

void TestDocBlocks::rowGeometry_data()
{
    QTest::addColumn<BlockType>("type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("first");
    // The start of the content: 48 plus 20 for each level of depth, so depth 1 gives 68 and depth
    // 2 gives 88. The handle sits 24 to the left of it for paragraphs and headings, but 48 to the
    // left for tables and toggle items: 68 - 48 = 20.
    QTest::addColumn<qreal>("leading");
    QTest::addColumn<qreal>("top");
    QTest::addColumn<qreal>("handleX");
    QTest::newRow("paragraph depth 0") << BlockType::paragraph << 0 << 1 << false << qreal(48) << qreal(4) << qreal(24);
    QTest::newRow("paragraph depth 2") << BlockType::paragraph << 2 << 1 << false << qreal(88) << qreal(4) << qreal(64);
    // The first block keeps the ordinary 4 above it even as a heading. Further down, headings get
    // more air the higher they rank: 36, 28 and 20 for levels 1, 2 and 5.
    QTest::newRow("first h1") << BlockType::heading << 0 << 1 << true << qreal(48) << qreal(4) << qreal(24);
    QTest::newRow("later h1") << BlockType::heading << 0 << 1 << false << qreal(48) << qreal(36) << qreal(24);
    QTest::newRow("later h2") << BlockType::heading << 0 << 2 << false << qreal(48) << qreal(28) << qreal(24);
    QTest::newRow("later h5") << BlockType::heading << 0 << 5 << false << qreal(48) << qreal(20) << qreal(24);
    QTest::newRow("table") << BlockType::table << 0 << 1 << false << qreal(48) << qreal(4) << qreal(0);
    QTest::newRow("toggle item") << BlockType::toggleListItem << 1 << 1 << false << qreal(68) << qreal(4) << qreal(20);
}

void TestDocBlocks::rowGeometry()
{
    QFETCH(BlockType, type);
    QFETCH(int, depth);
    QFETCH(int, level);
    QFETCH(bool, first);
    DocBlockModel block(type, {});
    block.depth = depth;
    block.level = level;
    QTEST(DocBlockRowLayout::leadingPadding(block), "leading");
    QTEST(DocBlockRowLayout::topPadding(block, first), "top");
    QTEST(DocBlockRowLayout::handleOrigin(block, first).x(), "handleX");
}

void TestDocBlocks::previewPlacement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QPoint>("topLeft");
    const QRect visible(0, 0, 800, 600);
    // Below the anchor with a gap of 6: 100 + 22 + 6 = 128. At 500 the panel would end at 500 + 22
    // + 6 + 100 = 628, past the 600 available, so it goes above at 500 - 6 - 100 = 394. In the
    // last row x is raised from -30 to 0.
    QTest::newRow("room below") << QRect(100, 100, 60, 22) << QPoint(100, 128);
    QTest::newRow("near the bottom") << QRect(100, 500, 60, 22) << QPoint(100, 394);
    QTest::newRow("left of the window") << QRect(-30, 100, 60, 22) << QPoint(0, 128);
}

void TestDocBlocks::previewPlacement()
{
    QFETCH(QRect, anchor);
    QTEST(DocMentionPreviewPanel::place(anchor, QSize(320, 100), QRect(0, 0, 800, 600)), "topLeft");
}

void TestDocBlocks::previewWaitsForTheLastMovement()
{
    // Time stands still until advance() is called, so the exact millisecond at which the card
    // appears can be tested without waiting.
    ManualClock clock;
    Clock::setShared(&clock);
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto &panel = DocMentionPreviewPanel::shared();
    DocMentionPreviewContent content{QStringLiteral("id"), AppIcon::Notebook, QStringLiteral("Title"),
                                     QStringLiteral("Some text"), QString(), false};
    const QRect anchor(10, 10, 60, 22);
    panel.hover(content, anchor, &window);
    clock.advance(std::chrono::milliseconds(300));
    panel.hover(content, anchor, &window); // moved within the chip: the wait starts again
    // The second hover restarts the delay of 420. By now 719 milliseconds have passed since the
    // first hover but only 419 since the second, so the card must still be hidden.
    clock.advance(std::chrono::milliseconds(419));
    QVERIFY(!panel.isShown());
    clock.advance(std::chrono::milliseconds(1));
    QVERIFY(panel.isShown());
    // A floating window of its own beside the chip, which takes neither the pointer nor the keyboard.
    DocMentionPreviewCard *card = panel.card();
    QVERIFY(card->isWindow());
    QVERIFY(card->windowFlags() & Qt::WindowTransparentForInput);
    QVERIFY(card->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(card->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The card's widget is larger than the visible card by the shadow on each side, so m is added
    // before its corner is compared. The visible corner lies 6 below the anchor, at x 10 and y 10
    // + 22 + 6 = 38 of the window.
    const int m = int(std::ceil(card->shadowMargin()));
    QCOMPARE(card->geometry().topLeft() + QPoint(m, m), window.mapToGlobal(QPoint(10, 10 + 22 + 6)));
    QVERIFY(QApplication::focusWidget() != card);

    // Nothing to show beyond the chip, or a missing item: no card.
    DocMentionPreviewContent empty = content;
    // The card is still up from the checks above, and a hover without a snippet has to take it
    // down at once, before the clock moves.
    empty.snippet.clear();
    panel.hover(empty, anchor, &window);
    QVERIFY(!panel.isShown());
    DocMentionPreviewContent gone = content;
    gone.unavailable = true;
    panel.hover(gone, anchor, &window);
    // Beyond the 420 the card waits for, so one that was merely late would be visible by now.
    clock.advance(std::chrono::milliseconds(500));
    QVERIFY(!panel.isShown());

    panel.hover(content, anchor, &window);
    // Called while the delay is still running: it has to cancel the wait, not just hide a visible
    // card.
    panel.hideNow();
    clock.advance(std::chrono::milliseconds(500));
    QVERIFY(!panel.isShown());

    // A chip near the window's corner: the card reaches out of the window rather than being cut.
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(Qt::ApplicationActive);
    // In the 800-pixel window the chip spans 720 to 780. The card keeps its left edge on the
    // chip's left edge, as checked below, and so crosses the window's right edge instead of being
    // pushed back inside.
    const QRect corner(window.width() - 80, window.height() / 2, 60, 22);
    panel.hover(content, corner, &window);
    clock.advance(std::chrono::milliseconds(420));
    QVERIFY(panel.isShown());
    const QRect windowOnScreen(window.mapToGlobal(QPoint(0, 0)), window.size());
    QVERIFY(!windowOnScreen.contains(panel.card()->geometry()));
    QCOMPARE(panel.card()->geometry().left() + m, windowOnScreen.left() + corner.left());

    // Another program in front hides it; the preview keeps its chip.
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    QVERIFY(!panel.isShown());
    // Hidden because the application is inactive is a different state from dismissed: the key of
    // the hovered chip is still held while nothing is on screen.
    QVERIFY(panel.activeKey());
    // The application state holds for the whole process, so it is set back to active for the tests
    // that follow.
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    panel.hideNow();
    Clock::setShared(nullptr);
}

void TestDocBlocks::viewRunsRoundTrip_data()
{
    // Shares the table of the document-level test, so a row added there is tried in the view as
    // well.
    runsRoundTrip_data();
}

// The runs rendered into the view, then an edit typed in front: the written
// block keeps every mark of the rendered text.
void TestDocBlocks::viewRunsRoundTrip()
{
    QFETCH(DocInlineRuns, runs);
    QFETCH(DocInlineRuns, expected);
    ViewFixture f(paragraph(runs));
    QVERIFY(f.focus());
    f.view->setCaret(0);
    QTest::keyClick(f.view, Qt::Key_Z);
    // The typed letter joins the first run if that is plain text, giving "za " in front of a bold
    // word. Otherwise it forms a plain run of its own, which in this table happens only for the
    // empty row.
    DocInlineRuns want = expected;
    if (!want.isEmpty() && want.first().isText() && !want.first().bold && !want.first().code && !want.first().link
        && !want.first().textColor && !want.first().backgroundColor && !want.first().strike && !want.first().underline
        && !want.first().italic)
        want.first().text.prepend(u'z');
    else
        want.prepend(DocInline::plain(QStringLiteral("z")));
    QCOMPARE(f.inputs.block.inline_, want);
}

void TestDocBlocks::typingNeverRerenders()
{
    ViewFixture f(paragraph({DocInline::plain(QStringLiteral("ab"))}));
    QVERIFY(f.focus());
    // Taken after the fixture's own first render, so the comparison at the end counts only later
    // ones.
    const int renders = f.view->renderCount();
    f.view->setCaret(2);
    f.type(QStringLiteral("cd"));
    QCOMPARE(f.inputs.block.inline_, DocInlineRuns{DocInline::plain(QStringLiteral("abcd"))});
    // The editor changing the model meanwhile does not reach the focused text.
    f.inputs.block.inline_ = {DocInline::plain(QStringLiteral("other"))};
    // Only the block differs here and renderRevision does not, so the focused view keeps its own
    // text. The next test raises the revision and gets the opposite result.
    f.update();
    QCOMPARE(f.view->plainText(), QStringLiteral("abcd"));
    QCOMPARE(f.view->renderCount(), renders);
    // One entry for each of the two keys; the update() in between added none.
    QCOMPARE(f.changes, (QList<bool>{true, true}));
}

void TestDocBlocks::revisionBumpRerendersOnce()
{
    ViewFixture f(paragraph({DocInline::plain(QStringLiteral("abcdef"))}));
    QVERIFY(f.focus());
    // Covers positions 4 to 6. Once the text is "abc" both ends fall back to 3, which leaves a
    // bare caret at the end.
    f.view->selectRange(4, 2);
    const int renders = f.view->renderCount();
    f.inputs.block.inline_ = {DocInline::plain(QStringLiteral("abc"))};
    f.inputs.renderRevision += 1;
    f.update();
    QCOMPARE(f.view->plainText(), QStringLiteral("abc"));
    QCOMPARE(f.view->renderCount(), renders + 1);
    // The selection is clamped to the new text.
    QCOMPARE(f.view->selectedRange(), (DocTextRange{3, 0}));
    // The revision is unchanged since the last call, so the forced render does not happen a second
    // time.
    f.update();
    QCOMPARE(f.view->renderCount(), renders + 1);

    // An unfocused block follows the model; an unchanged one is not written.
    f.view->clearFocus();
    QVERIFY(!f.view->hasFocus());
    f.inputs.block.inline_ = {DocInline::plain(QStringLiteral("xyz"))};
    f.update();
    QCOMPARE(f.view->plainText(), QStringLiteral("xyz"));
    // Without the focus a changed text is enough for a render, with no new revision. Handing over
    // the same inputs again must add nothing.
    const int after = f.view->renderCount();
    f.update();
    QCOMPARE(f.view->renderCount(), after);
}

void TestDocBlocks::preeditThenCommitIsOneChange()
{
    ViewFixture f(paragraph());
    QVERIFY(f.focus());
    // Letters being composed are on screen but are not text yet, so neither changes nor the block
    // may show them.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(f.view, &preedit);
    QVERIFY(f.view->isComposing());
    QVERIFY(f.changes.isEmpty());
    QVERIFY(f.inputs.block.inline_.isEmpty());
    // Updates during the composition leave the text alone.
    f.inputs.renderRevision += 1;
    // A raised revision normally forces a render even with the focus, as the previous test shows.
    // During a composition that would destroy the letters being composed, so the view has to hold
    // it back.
    f.update();
    // An event with no composed text and a commit string ends the composition and inserts the
    // result in one step.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(f.view, &commit);
    QVERIFY(!f.view->isComposing());
    // A single entry for the whole composition, so it counts as one typed change.
    QCOMPARE(f.changes, QList<bool>{true});
    QCOMPARE(f.inputs.block.inline_, DocInlineRuns{DocInline::plain(QStringLiteral("你"))});
}

void TestDocBlocks::historyKeysReachTheDocument_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // {false} expects one undo and {true} one redo; an empty list expects the key to be left
    // alone.
    QTest::addColumn<QList<bool>>("history");
    QTest::addColumn<QStringList>("formatKeys");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("undo") << int(Qt::Key_Z) << ctrl << QList<bool>{false} << QStringList{};
    QTest::newRow("redo") << int(Qt::Key_Z) << int(ctrl | Qt::ShiftModifier) << QList<bool>{true} << QStringList{};
    QTest::newRow("redo with Ctrl+Y") << int(Qt::Key_Y) << ctrl << QList<bool>{true} << QStringList{};
    // On Windows AltGr arrives as Ctrl together with Alt, so taking these combinations for
    // shortcuts would swallow characters that some layouts type with it.
    QTest::newRow("alt undo is not ours") << int(Qt::Key_Z) << int(ctrl | Qt::AltModifier) << QList<bool>{} << QStringList{};
    QTest::newRow("bold") << int(Qt::Key_B) << ctrl << QList<bool>{} << QStringList{"b"};
    QTest::newRow("strike") << int(Qt::Key_S) << int(ctrl | Qt::ShiftModifier) << QList<bool>{} << QStringList{"shift-s"};
    QTest::newRow("alt bold is not ours") << int(Qt::Key_B) << int(ctrl | Qt::AltModifier) << QList<bool>{} << QStringList{};
}

void TestDocBlocks::historyKeysReachTheDocument()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ViewFixture f(paragraph({DocInline::plain(QStringLiteral("text"))}));
    QVERIFY(f.focus());
    // Qt asks the focused widget with this event whether it wants a key before shortcuts see it,
    // and the key press follows. Both are sent, yet one entry is expected, so answering the
    // question must not run the action already.
    QKeyEvent override(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers));
    QApplication::sendEvent(f.view, &override);
    QTest::keyClick(f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTEST(f.history, "history");
    QTEST(f.formatKeys, "formatKeys");
}

void TestDocBlocks::markdownPrefixInTheView()
{
    ViewFixture f(paragraph({DocInline::plain(QStringLiteral("tail"))}));
    QVERIFY(f.focus());
    f.view->setCaret(0);
    // The dash alone is ordinary text, making "-tail". The space completes the prefix, which is
    // then removed as the block becomes a bullet.
    QTest::keyClick(f.view, Qt::Key_Minus);
    QTest::keyClick(f.view, Qt::Key_Space);
    QCOMPARE(f.inputs.block.type, BlockType::bulletListItem);
    QCOMPARE(f.inputs.block.inline_, DocInlineRuns{DocInline::plain(QStringLiteral("tail"))});
    // The caret is expected at 4, the end of "tail", and not at 0 where the prefix was typed.
    QCOMPARE(f.view->selectedRange(), (DocTextRange{4, 0}));
    // The space was typed, but the conversion it caused is reported as a change other than typing.
    QCOMPARE(f.changes.last(), false);

    ViewFixture code(paragraph({DocInline::plain(QStringLiteral("x = 1"))}));
    QVERIFY(code.focus());
    code.view->setCaret(0);
    code.type(QStringLiteral("```py "));
    QCOMPARE(code.inputs.block.type, BlockType::codeBlock);
    QCOMPARE(code.inputs.block.language, QStringLiteral("python"));
    // A code block keeps its text in code and not in inline_, so the conversion has to move what
    // followed the prefix and leave the runs empty.
    QCOMPARE(code.inputs.block.code, QStringLiteral("x = 1"));
    QVERIFY(code.inputs.block.inline_.isEmpty());
}

void TestDocBlocks::inlineMarkInTheView()
{
    ViewFixture f(paragraph());
    QVERIFY(f.focus());
    // The last star completes the mark. The four stars are then removed and the eight typed
    // characters become four, with "hi" in bold.
    f.type(QStringLiteral("a **hi**"));
    QCOMPARE(f.inputs.block.inline_, (DocInlineRuns{DocInline::plain(QStringLiteral("a ")), bold(QStringLiteral("hi"))}));
    QCOMPARE(f.view->plainText(), QStringLiteral("a hi"));
    QCOMPARE(f.changes.last(), false);
}

// What the clipboard holds × the block: which way the paste goes.
void TestDocBlocks::pasteRouting_data()
{
    QTest::addColumn<BlockType>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("image");
    // Which recorder should get the paste, with "text" standing for text inserted by the view
    // itself. On the other routes the view's own text must stay "AB", since placing the content is
    // left to the editor.
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("textAfter");
    const QString tsv = QStringLiteral("a\tb\nc\td");
    const QString htmlTable = QStringLiteral("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>");
    const QString md = QStringLiteral("# Title\n\n- one\n- two");
    // Together the rows fix the order of preference: a code block takes plain text whatever else
    // is offered; elsewhere an image comes first, then Markdown, then a table, then plain text.
    QTest::newRow("code takes plain text") << BlockType::codeBlock << md << htmlTable << true << "text" << "A" + md + "B";
    QTest::newRow("image wins") << BlockType::paragraph << md << htmlTable << true << "image" << "AB";
    QTest::newRow("markdown before table") << BlockType::paragraph << md << htmlTable << false << "markdown" << "AB";
    QTest::newRow("tab-separated") << BlockType::paragraph << tsv << QString() << false << "table" << "AB";
    // The plain text has no tabs, so the table can only come from the HTML.
    QTest::newRow("html table") << BlockType::paragraph << "a b c d" << htmlTable << false << "table" << "AB";
    QTest::newRow("prose") << BlockType::paragraph << "just words" << QString() << false << "text" << "Ajust wordsB";
    // HTML without a table is not used: its plain text "x" goes in unformatted, and the image tag
    // leaves no entry in images.
    QTest::newRow("html prose") << BlockType::paragraph << "x" << "<b>x</b><img src=\"file:///etc/passwd\">" << false << "text" << "AxB";
}

void TestDocBlocks::pasteRouting()
{
    QFETCH(BlockType, type);
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(bool, image);
    QFETCH(QString, route);
    DocBlockModel block(type, {});
    if (type == BlockType::codeBlock) block.code = QStringLiteral("AB");
    else block.inline_ = {DocInline::plain(QStringLiteral("AB"))};
    ViewFixture f(block);
    QVERIFY(f.focus());
    // Between the two letters, so the routes that hand over head and tail must report "A" and "B".
    f.view->setCaret(1);
    QMimeData mime;
    mime.setText(text);
    if (!html.isEmpty()) mime.setHtml(html);
    if (image) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        mime.setImageData(picture);
    }
    f.view->pasteMimeData(&mime);
    // All three recorders are checked for each row of the table, so a paste that went two ways at
    // once would fail as well.
    QCOMPARE(f.images.size(), route == u"image" ? 1 : 0);
    QCOMPARE(f.markdowns.size(), route == u"markdown" ? 1 : 0);
    QCOMPARE(f.tables.size(), route == u"table" ? 1 : 0);
    QTEST(f.view->plainText(), "textAfter");
    const DocInlineRuns head{DocInline::plain(QStringLiteral("A"))};
    const DocInlineRuns tail{DocInline::plain(QStringLiteral("B"))};
    if (route == u"markdown") {
        QCOMPARE(std::get<1>(f.markdowns.first()), head);
        QCOMPARE(std::get<2>(f.markdowns.first()), tail);
    }
    if (route == u"table") {
        // Two table rows, whether they were read from tabs and line feeds or from HTML.
        QCOMPARE(std::get<0>(f.tables.first()).size(), 2);
        QCOMPARE(std::get<1>(f.tables.first()), head);
        QCOMPARE(std::get<2>(f.tables.first()), tail);
    }
}

void TestDocBlocks::copyCarriesMarkdown()
{
    ViewFixture f(paragraph({DocInline::plain(QStringLiteral("a ")), bold(QStringLiteral("word"))}));
    // "a " takes 0 and 1, so this range is exactly the bold word.
    f.view->selectRange(2, 4);
    // The caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(f.view->copyMimeData());
    QCOMPARE(mime->text(), QStringLiteral("word"));
    QCOMPARE(QString::fromUtf8(mime->data(DocBlockTextView::markdownMime())), QStringLiteral("**word**"));

    DocBlockModel code(BlockType::codeBlock, {});
    code.code = QStringLiteral("x = *y*");
    ViewFixture c(code);
    c.view->selectRange(0, 7);
    std::unique_ptr<QMimeData> raw(c.view->copyMimeData());
    QCOMPARE(raw->text(), QStringLiteral("x = *y*"));
    // In a code block the stars are content, so the Markdown form is the raw text with nothing
    // escaped or added.
    QCOMPARE(QString::fromUtf8(raw->data(DocBlockTextView::markdownMime())), QStringLiteral("x = *y*"));

    f.view->selectRange(0, 0);
    std::unique_ptr<QMimeData> none(f.view->copyMimeData());
    // With nothing selected an object still comes back, but without the Markdown format, so a
    // paste cannot mistake it for formatted content.
    QVERIFY(!none->hasFormat(DocBlockTextView::markdownMime()));
}

void TestDocBlocks::pendingEdits()
{
    ViewFixture f(paragraph({DocInline::plain(QStringLiteral("hello @jo"))}));
    DocPendingEdit edit;
    edit.blockId = f.inputs.block.id;
    edit.deleteRange = {6, 50}; // beyond the text: only what exists goes
    edit.insertMention = QStringLiteral("item-1");
    // Also past the end. After the deletion "hello " takes 6 positions, the mention 1 and the
    // space added behind it 1, so the caret is clamped to 8.
    edit.caret = 999;
    f.inputs.pendingEdit = edit;
    // From here on the view sees new inputs only when the test calls update(), so each edit can be
    // counted by itself.
    f.feedBack = false;
    f.update();
    QCOMPARE(f.inputs.block.inline_, (DocInlineRuns{DocInline::plain(QStringLiteral("hello ")),
                                                    DocInline::mention(QStringLiteral("item-1")),
                                                    DocInline::plain(QStringLiteral(" "))}));
    QCOMPARE(f.view->selectedRange(), (DocTextRange{8, 0}));
    QCOMPARE(f.editsDone, 1);
    QCOMPARE(f.changes, QList<bool>{false});

    // The same edit again is not applied; equal fields with a new token are.
    f.inputs.pendingEdit = edit;
    // onPendingEditDone took the edit out of the inputs, and it is now back with its token
    // unchanged. The view has to recognize the token and do nothing.
    f.update();
    QCOMPARE(f.editsDone, 1);
    DocPendingEdit again = edit;
    again.token = QUuid::createUuid();
    again.insertMention.reset();
    // Removes "hello " and leaves the mention and its space, two positions in all. selectEnd then
    // puts the caret behind them without a number being given.
    again.deleteRange = {0, 6};
    again.caret.reset();
    again.selectEnd = true;
    f.inputs.pendingEdit = again;
    f.update();
    QCOMPARE(f.editsDone, 2);
    QCOMPARE(f.view->textLength(), 2);
    QCOMPARE(f.view->selectedRange(), (DocTextRange{2, 0}));

    // Focus only: the caret moves, the text and the model stay.
    DocPendingEdit focus;
    focus.blockId = f.inputs.block.id;
    focus.focusOnly = true;
    focus.caret = 1;
    f.inputs.pendingEdit = focus;
    f.update();
    // Polled rather than compared at once, so a report made from the event loop after update() has
    // returned still counts.
    QTRY_COMPARE(f.editsDone, 3);
    QCOMPARE(f.view->selectedRange(), (DocTextRange{1, 0}));
    // Still the two entries of the edits before: moving the caret is reported as done but not as a
    // change.
    QCOMPARE(f.changes.size(), 2);

    // A mention put in with no caret given leaves the caret past its chip and space, where
    // typing goes on (at the block's start, what follows would land before the text).
    DocPendingEdit mention;
    mention.blockId = f.inputs.block.id;
    mention.insertMention = QStringLiteral("item-2");
    f.inputs.pendingEdit = mention;
    f.update();
    QCOMPARE(f.editsDone, 4);
    QCOMPARE(f.view->textLength(), 4);
    // With no range given, the mention goes in at the block's start even though the caret stood at
    // 1. Chip and space add two positions to the two present, and the caret ends right behind them
    // at 2.
    QCOMPARE(f.view->selectedRange(), (DocTextRange{2, 0}));
}

// The key × the block: what reaches the editor.
void TestDocBlocks::commandKeys_data()
{
    QTest::addColumn<BlockType>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // What the editor was told. An empty string means that the view dealt with the key in its own
    // text and called none of the recorders checked below.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("textAfter");
    const int none = Qt::NoModifier;
    const auto P = BlockType::paragraph;
    const auto C = BlockType::codeBlock;
    QTest::newRow("return splits") << P << "abcd" << 2 << false << int(Qt::Key_Return) << none << "enter ab|cd" << "abcd";
    QTest::newRow("return in menu") << P << "ab" << 2 << true << int(Qt::Key_Return) << none << "menu" << "ab";
    QTest::newRow("down in menu") << P << "ab" << 2 << true << int(Qt::Key_Down) << none << "menu" << "ab";
    QTest::newRow("shift return breaks the line") << P << "ab" << 1 << false << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "" << "a\nb";
    QTest::newRow("backspace at start") << P << "ab" << 0 << false << int(Qt::Key_Backspace) << none << "backspace" << "ab";
    QTest::newRow("backspace inside") << P << "ab" << 1 << false << int(Qt::Key_Backspace) << none << "" << "b";
    // An empty code block passes the key on to the editor. With text in it the block keeps the
    // key, even at position 0 where there is nothing to delete, as the next row shows.
    QTest::newRow("backspace in empty code") << C << "" << 0 << false << int(Qt::Key_Backspace) << none << "backspace" << "";
    QTest::newRow("backspace in code") << C << "x" << 0 << false << int(Qt::Key_Backspace) << none << "" << "x";
    QTest::newRow("tab indents") << P << "ab" << 1 << false << int(Qt::Key_Tab) << none << "indent 1" << "ab";
    QTest::newRow("backtab outdents") << P << "ab" << 1 << false << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "indent -1" << "ab";
    // In code Tab inserts two spaces at the caret instead of changing the block's depth.
    QTest::newRow("tab in code") << C << "ab" << 1 << false << int(Qt::Key_Tab) << none << "" << "a  b";
    QTest::newRow("return in code") << C << "ab" << 2 << false << int(Qt::Key_Return) << none << "" << "ab\n";
    QTest::newRow("return in code mid-text") << C << "ab\n\n" << 1 << false << int(Qt::Key_Return) << none << "" << "a\nb\n\n";
    // Return leaves the block only when the caret stands behind two line feeds at the end of the
    // code. At position 1 of the same text it adds a line feed. On leaving, the view does not
    // alter the text itself.
    QTest::newRow("return after two line feeds") << C << "ab\n\n" << 4 << false << int(Qt::Key_Return) << none << "exit" << "ab\n\n";
}

void TestDocBlocks::commandKeys()
{
    QFETCH(BlockType, type);
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(bool, menu);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);
    DocBlockModel block(type, {});
    if (type == BlockType::codeBlock) block.code = text;
    else if (!text.isEmpty()) block.inline_ = {DocInline::plain(text)};
    ViewFixture f(block);
    f.inputs.menuActive = menu;
    // The fixture handed over its inputs when it was built, so menuActive needs this second call
    // to reach the view before the key does.
    f.update();
    QVERIFY(f.focus());
    f.view->setCaret(caret);
    QTest::keyClick(f.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QString got;
    // Folds the recorders into one word for the comparison. For enter, the runs before and after
    // the caret are joined by a bar, so a caret at 2 in "abcd" gives "enter ab|cd".
    if (!f.enters.isEmpty())
        got = QStringLiteral("enter ") + DocDocModel::runsPlainText(f.enters.first().first) + u'|'
            + DocDocModel::runsPlainText(f.enters.first().second);
    else if (!f.menuKeys.isEmpty()) got = QStringLiteral("menu");
    else if (f.backspaces) got = QStringLiteral("backspace");
    else if (!f.indents.isEmpty()) got = QStringLiteral("indent ") + QString::number(f.indents.first());
    else if (!f.exits.isEmpty()) got = QStringLiteral("exit");
    QCOMPARE(got, outcome);
    QTEST(f.view->plainText(), "textAfter");
}

void TestDocBlocks::heights_data()
{
    QTest::addColumn<BlockType>("type");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("height");
    QTest::newRow("empty paragraph") << BlockType::paragraph << 1 << "" << qreal(26);
    QTest::newRow("empty h1") << BlockType::heading << 1 << "" << qreal(30);
    QTest::newRow("empty code") << BlockType::codeBlock << 1 << "" << qreal(22);
    // The empty line behind a final line break needs room for the caret, so it counts: 2 * 26 =
    // 52. Code uses lines of 22, and three of them make 66.
    QTest::newRow("trailing line break") << BlockType::paragraph << 1 << "a\n" << qreal(52);
    QTest::newRow("code of three lines") << BlockType::codeBlock << 1 << "a\nb\nc" << qreal(66);
}

void TestDocBlocks::heights()
{
    QFETCH(BlockType, type);
    QFETCH(int, level);
    QFETCH(QString, text);
    DocBlockModel block(type, {});
    block.level = level;
    if (type == BlockType::codeBlock) block.code = text;
    else if (!text.isEmpty()) block.inline_ = {DocInline::plain(text)};
    ViewFixture f(block);
    QTEST(f.view->neededHeight(), "height");
}

namespace {

// Puts the text into inline_ whatever the type is. Code blocks keep theirs in code, so their
// callers set that field afterwards.
DocBlockModel block(BlockType type, const QString &text = {}, int depth = 0)
{
    DocBlockModel b(type, text.isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text)});
    b.depth = depth;
    return b;
}

// Rows of the host's blocks, stacked in a window like the editor's list.
struct RowsFixture {
    // Declared before window and therefore destroyed after it. The rows are children of window and
    // hold a pointer to this host, which has to outlive them.
    FakeDocBlockHost host;
    QWidget window;
    QList<DocBlockRow *> rows;

    explicit RowsFixture(const QList<DocBlockModel> &blocks)
    {
        // Filled before any row is built, because a row gets only its block's id and asks the host
        // for the rest.
        host.list = blocks;
        host.space = &window;
        window.resize(600, 800);
        int y = 0;
        for (const DocBlockModel &b : blocks) {
            auto *row = new DocBlockRow(&host, b.id, &window);
            // Placed once, at the height the row has at this moment. A row that grows later does
            // not push the ones below it, so a test that needs an exact stack lays the rows out
            // again.
            row->setGeometry(0, y, 600, row->rowHeight());
            y += row->rowHeight();
            rows.append(row);
        }
        window.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

void TestDocBlocks::rowVisibility()
{
    // An empty bullet carrying deeper items is not drawn; as the last block it is.
    RowsFixture f({block(BlockType::bulletListItem), block(BlockType::paragraph, "child", 1),
                   block(BlockType::bulletListItem)});
    QCOMPARE(f.rows[0]->rowHeight(), 0);
    QVERIFY(!f.rows[0]->textView());
    // 4 above, one line of 26 and 4 below. This bullet is as empty as the first one, but no deeper
    // block follows it.
    QCOMPARE(f.rows[2]->rowHeight(), 34);
    QCOMPARE(f.rows[2]->markerText(), QStringLiteral("•"));

    // Folded under a heading: no space and no text view; unfolded: the same content again.
    f.rows[1]->setHiddenByHeading(true);
    // Waits, since the text view may be removed from the event loop and not within the call
    // itself.
    QTRY_VERIFY(!f.rows[1]->textView());
    QCOMPARE(f.rows[1]->rowHeight(), 0);
    f.rows[1]->setHiddenByHeading(false);
    // The folded row had dropped its text view, so its text has to come from the host's block
    // again.
    QTRY_VERIFY(f.rows[1]->textView());
    QCOMPARE(f.rows[1]->textView()->plainText(), QStringLiteral("child"));
}

void TestDocBlocks::rowIndents_data()
{
    QTest::addColumn<BlockType>("type");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("textX");
    // Depth shifts the text by 20 per level from 48, and some types add room for their marker: 24
    // for a bullet, so 48 + 40 + 24 = 112, 12 for a quote and 48 for a callout.
    QTest::newRow("paragraph") << BlockType::paragraph << 0 << 48;
    QTest::newRow("paragraph depth 2") << BlockType::paragraph << 2 << 88;
    QTest::newRow("bullet depth 2") << BlockType::bulletListItem << 2 << 112;
    QTest::newRow("heading") << BlockType::heading << 0 << 48;
    QTest::newRow("quote") << BlockType::quote << 0 << 60;
    QTest::newRow("callout") << BlockType::callout << 0 << 96;
}

void TestDocBlocks::rowIndents()
{
    QFETCH(BlockType, type);
    QFETCH(int, depth);
    RowsFixture f({block(BlockType::paragraph, "first"), block(type, "text", depth)});
    QVERIFY(f.rows[1]->textView());
    QTEST(f.rows[1]->textView()->x(), "textX");
}

void TestDocBlocks::rowTextHeightIgnoresSmallReports()
{
    RowsFixture f({block(BlockType::paragraph, "a")});
    const QUuid id = f.host.list[0].id;
    // Less than one line of 26, so the row falls back to the full line; the 52 further down is
    // taken as it is. Writing the map directly emits no changed(), which is why sync() has to
    // follow.
    f.host.heights[id] = 10;
    f.rows[0]->sync();
    QCOMPARE(f.rows[0]->rowHeight(), 4 + 26 + 4);
    f.host.heights[id] = 52;
    f.rows[0]->sync();
    QCOMPARE(f.rows[0]->rowHeight(), 4 + 52 + 4);
}

void TestDocBlocks::rowControls()
{
    DocBlockModel check = block(BlockType::checkListItem, "task");
    DocBlockModel toggle = block(BlockType::toggleListItem, "section");
    DocBlockModel callout = block(BlockType::callout, "note");
    // The fixture works on copies. The local blocks keep the right ids, but what a click changes
    // shows up only in f.host.list.
    RowsFixture f({check, toggle, callout});
    // The check box flips only its block and saves.
    QVERIFY(f.rows[0]->checkButton() && f.rows[0]->checkButton()->isVisible());
    f.rows[0]->checkButton()->click();
    QVERIFY(f.host.list[0].checked);
    QVERIFY(!f.host.list[1].checked);
    QCOMPARE(f.host.saves, 1);
    // The caret folds without saving.
    QVERIFY(f.rows[1]->caretButton() && f.rows[1]->caretButton()->isVisible());
    QVERIFY(!f.rows[1]->caretButton()->toolTip().isEmpty());
    f.rows[1]->caretButton()->click();
    QVERIFY(f.host.isCollapsed(toggle.id));
    // Still the one save of the check box: folding goes through toggleHeading(), which counts
    // none.
    QCOMPARE(f.host.saves, 1);
    // The callout's emoji cycles; its text view offers the colours.
    QVERIFY(f.rows[2]->emojiButton() && f.rows[2]->emojiButton()->isVisible());
    f.rows[2]->emojiButton()->click();
    QCOMPARE(f.host.calls.filter(QStringLiteral("cycleEmoji")).size(), 1);
    QVERIFY(f.rows[2]->textView()->inputs().calloutColor);
    QCOMPARE(f.rows[2]->textView()->inputs().calloutColor->entries.size(), 10);
    // Calls the handler as a choice in the menu would. The key has to arrive in the host's block,
    // not just in the view.
    f.rows[2]->textView()->inputs().calloutColor->onPick(QStringLiteral("blue"));
    QCOMPARE(f.host.list[2].backgroundColor, QStringLiteral("blue"));
    // A block other than a callout must be offered no colours at all.
    QVERIFY(!f.rows[0]->textView()->inputs().calloutColor);
}

void TestDocBlocks::dragHandleNeedsFourPixels()
{
    RowsFixture f({block(BlockType::paragraph, "a"), block(BlockType::paragraph, "b")});
    DocBlockRow *row = f.rows[1];
    QTest::mouseMove(row, QPoint(300, 10));
    // Sent by hand, so hovering does not depend on where the real pointer happens to be.
    QEnterEvent enter(QPointF(300, 10), QPointF(300, 10), row->mapToGlobal(QPointF(300, 10)));
    QApplication::sendEvent(row, &enter);
    QVERIFY(row->isHovering());
    DocDragHandle *handle = row->dragHandle();
    QVERIFY(handle->isVisible());
    // The paragraph's content starts at 48 and the handle 24 before it, the same figure as in the
    // geometry table.
    QCOMPARE(handle->geometry().x(), 24);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 5));
    // Distance counts from the press at (5, 5). This move covers 3 pixels and must not start a
    // drag; the next one, to (5, 15), covers 10 and must.
    QMouseEvent small(QEvent::MouseMove, QPointF(8, 5), handle->mapToGlobal(QPointF(8, 5)), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(handle, &small);
    QVERIFY(f.host.dragLocations.isEmpty());
    QMouseEvent far(QEvent::MouseMove, QPointF(5, 15), handle->mapToGlobal(QPointF(5, 15)), Qt::NoButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(handle, &far);
    QCOMPARE(f.host.dragLocations.size(), 1);
    // In the editor's coordinates: the row's offset in the list is included.
    QCOMPARE(f.host.dragLocations.first(), QPointF(handle->mapTo(&f.window, QPoint(5, 15))));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(5, 15));
    QCOMPARE(f.host.calls.filter(QStringLiteral("finishDrag")).size(), 1);
}

void TestDocBlocks::codeBlockPanel()
{
    DocBlockModel code = block(BlockType::codeBlock);
    code.code = QStringLiteral("print(1)");
    // An alias with stray blanks, which the dropdown has to recognize as "javascript" even though
    // the block stores it in this form.
    code.language = QStringLiteral(" JS \n");
    RowsFixture f({block(BlockType::paragraph, "a"), code});
    DocBlockRow *row = f.rows[1];
    QVERIFY(row->codeView());
    f.host.heights[code.id] = 18;
    row->sync();
    QCOMPARE(row->codeView()->panelHeight(), 72);
    // The window may have opened under the pointer, so the row is told first that the pointer has
    // left. Only then is hidden chrome a fair starting point.
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(row, &away);
    QVERIFY(!row->codeView()->chromeVisible());
    QEnterEvent enter(QPointF(300, 10), QPointF(300, 10), row->mapToGlobal(QPointF(300, 10)));
    QApplication::sendEvent(row, &enter);
    QVERIFY(row->codeView()->chromeVisible());
    // The dropdown marks the normalized language and stores the canonical key.
    const auto rows = row->codeView()->languageDropdown()->menu()->rows();
    QCOMPARE(rows.size(), 22);
    DropdownRow *js = nullptr;
    DropdownRow *xml = nullptr;
    // Each row's object name holds the canonical language key. Any row other than "javascript"
    // must be unselected, so together with the check after the loop exactly one is marked.
    for (DropdownRow *r : rows) {
        if (r->objectName() == u"javascript") js = r;
        if (r->objectName() == u"xml") xml = r;
        if (r->objectName() != u"javascript") QVERIFY(!r->isSelected());
    }
    QVERIFY(js && js->isSelected());
    xml->click();
    QCOMPARE(f.host.list[1].language, QStringLiteral("xml"));
    // Showing a block whose stored language was not normalized has saved nothing; this one save
    // comes from the pick.
    QCOMPARE(f.host.saves, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    QVERIFY(!row->codeView()->chromeVisible());
}

void TestDocBlocks::copiedLabelClearsAfterTheEarliestPress()
{
    ManualClock clock;
    Clock::setShared(&clock);
    DocBlockModel code = block(BlockType::codeBlock);
    code.code = QStringLiteral("let x = 1");
    RowsFixture f({code});
    DocCodeBlockView *view = f.rows[0]->codeView();
    view->copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("let x = 1"));
    QVERIFY(view->isCopied());
    // The label lasts 1400 milliseconds from the first press. The second press at 1000 does not
    // extend it: at 1399 it still shows, at 1400 it is gone.
    clock.advance(std::chrono::milliseconds(1000));
    view->copyButton()->click();
    clock.advance(std::chrono::milliseconds(399));
    QVERIFY(view->isCopied());
    clock.advance(std::chrono::milliseconds(1));
    QVERIFY(!view->isCopied());
    // Now at 2400, when 1400 milliseconds counted from the second press would end; that moment
    // must not bring the label back.
    clock.advance(std::chrono::milliseconds(1000));
    QVERIFY(!view->isCopied());
    Clock::setShared(nullptr);
}

void TestDocBlocks::wiringReachesOnlyItsBlock()
{
    RowsFixture f({block(BlockType::paragraph), block(BlockType::paragraph)});
    const QUuid a = f.host.list[0].id;
    const QUuid b = f.host.list[1].id;
    // The active block and the menu's block are chosen to differ, so a row that mixed up the two
    // ids would fail.
    f.host.active = b;
    f.host.menuBlock = a;
    DocPendingEdit edit;
    edit.blockId = b;
    edit.replacement = DocInlineRuns{DocInline::plain(QStringLiteral("new"))};
    edit.selectEnd = true;
    f.host.pending = edit;
    // The fields were set directly, so the signal is what makes the rows read the host again.
    emit f.host.changed();
    QVERIFY(!f.rows[0]->textView()->inputs().isActive);
    QVERIFY(f.rows[1]->textView()->inputs().isActive);
    QVERIFY(f.rows[0]->textView()->inputs().menuActive);
    QVERIFY(!f.rows[1]->textView()->inputs().menuActive);
    QCOMPARE(f.rows[1]->textView()->plainText(), QStringLiteral("new"));
    QCOMPARE(f.rows[0]->textView()->plainText(), QString());
    // The row has reported the edit's own token, since the host clears pending for no other. The
    // check after it shows that the new text was written to the model too, not just displayed.
    QVERIFY(!f.host.pending);
    QCOMPARE(f.host.list[1].inline_, DocInlineRuns{DocInline::plain(QStringLiteral("new"))});
    // Two empty blocks: no placeholder unless focused; one empty block alone: shown.
    QVERIFY(f.rows[0]->textView()->inputs().placeholderHint.isEmpty());
    RowsFixture single({block(BlockType::paragraph)});
    QVERIFY(!single.rows[0]->textView()->inputs().placeholderHint.isEmpty());
}

// Every kind of row in light and dark, as drawn (also into ./docblocks_render/*.png for a
// person to look at): the text of each row whole and in the theme's ink, each row's own
// marks at their places, the picture at its width, and nothing drawn below the last row.
void TestDocBlocks::renderRows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDocBlocks::renderRows()
{
    QFETCH(bool, dark);
    DocBlockModel h1 = block(BlockType::heading, "Project notes");
    DocBlockModel h2 = block(BlockType::heading, "Open questions");
    h2.level = 2;
    h2.isToggleable = true;
    DocBlockModel para(BlockType::paragraph, {DocInline::plain(QStringLiteral("Plain text with ")), bold(QStringLiteral("bold")),
                                               DocInline::plain(QStringLiteral(" and a mention ")),
                                               DocInline::mention(QStringLiteral("42")),
                                               DocInline::plain(QStringLiteral(" in the middle."))});
    DocInline code = DocInline::plain(QStringLiteral("inline code"));
    code.code = true;
    DocInline marked = DocInline::plain(QStringLiteral("highlighted"));
    marked.backgroundColor = QStringLiteral("yellow");
    DocInline red = DocInline::plain(QStringLiteral(" red"));
    red.textColor = QStringLiteral("red");
    DocBlockModel styled(BlockType::paragraph, {code, DocInline::plain(QStringLiteral(" ")), marked, red});
    DocBlockModel done = block(BlockType::checkListItem, "Checked task");
    done.checked = true;
    DocBlockModel codeBlock = block(BlockType::codeBlock);
    codeBlock.code = QStringLiteral("def main():\n    return 42");
    codeBlock.language = QStringLiteral("py");
    DocBlockModel callout = block(BlockType::callout, "A callout with its emoji");
    callout.backgroundColor = QStringLiteral("blue");
    DocBlockModel ai = block(BlockType::paragraph, "Written by the assistant");
    ai.aiHighlight = true;
    // An inline picture at a stored width, and an image block still without one.
    DocBlockModel picture = block(BlockType::image);
    {
        QImage image(300, 120, QImage::Format_RGB32);
        QPainter p(&image);
        // Runs from blue at the top left to orange at the bottom right, so the checks at the end
        // can tell one side from the other and would notice a picture that was cropped or
        // reversed.
        QLinearGradient g(0, 0, 300, 120);
        g.setColorAt(0, QColor(u"#3b82f6"));
        g.setColorAt(1, QColor(u"#f97316"));
        p.fillRect(image.rect(), g);
        p.end();
        picture.imageURL = imageDataUrl(image, "png");
        picture.previewWidth = 300;
    }
    // The checks below pick rows by position: 5 and 6 are the numbered items, 7 and 8 the tasks,
    // 11 the divider, 12 the code, 13 the callout, 14 the highlighted paragraph and 15 the
    // picture. A block added in between shifts them all.
    const QList<DocBlockModel> blocks = {h1, para, styled, block(BlockType::bulletListItem, "First point"),
                                         block(BlockType::bulletListItem, "Nested point", 1),
                                         block(BlockType::numberedListItem, "One"), block(BlockType::numberedListItem, "Two"),
                                         done, block(BlockType::checkListItem, "Open task"), h2,
                                         block(BlockType::quote, "A quoted line"), block(BlockType::divider), codeBlock,
                                         callout, ai, picture, block(BlockType::image), block(BlockType::paragraph)};
    QDir().mkpath(QStringLiteral("docblocks_render"));
    Theme::shared().setOverride(dark);
    // Runs on every way out, including the early return of a failing check, so a forced theme does
    // not reach later tests.
    auto followSystem = qScopeGuard([] { Theme::shared().setOverride(std::nullopt); });
    RowsFixture f(blocks);
    f.host.drop = std::make_pair(blocks[5].id, DocDropEdge::before);
    QPalette pal = f.window.palette();
    // The checks count pixels that differ from the page's colour, so the window itself has to be
    // filled with that colour before it is drawn.
    pal.setColor(QPalette::Window, DS::bg().current());
    f.window.setPalette(pal);
    f.window.setAutoFillBackground(true);
    // Makes the rows take up the drop target, which was set directly and so announced by nobody.
    emit f.host.changed();
    // The inline picture decodes off the main thread.
    QTRY_COMPARE(f.rows[15]->imageView()->phase(), DocImageBlockView::Phase::Loaded);
    // Stacks the rows anew, because heights may have changed since the fixture placed them, for
    // instance when the picture finished loading. At the end y is the total height, where the bare
    // strip begins.
    int y = 0;
    for (DocBlockRow *row : f.rows) {
        row->setGeometry(0, y, 600, row->rowHeight());
        y += row->rowHeight();
    }
    QEnterEvent enter(QPointF(300, 10), QPointF(300, 10), QPointF(300, 10));
    // Hovers the code row so that its chrome is part of the picture too.
    QApplication::sendEvent(f.rows[12], &enter);
    // Leaves 20 pixels below the last row for the check that nothing is drawn there.
    f.window.resize(600, y + 20);
    QCoreApplication::processEvents();
    const QImage image = f.window.grab().toImage();
    QVERIFY(image.save(QStringLiteral("docblocks_render/rows-%1.png").arg(dark ? u"dark" : u"light")));

    const QColor ground = DS::bg().resolve(dark);
    const QColor ink = DS::ink().resolve(dark);
    const auto place = [&](const QWidget *w) { return Picture::placeIn(w, &f.window); };
    // Below the last row the page is bare.
    QCOMPARE(Picture::inkIn(image, QRect(0, y, 600, 20), ground, 1), 0);
    // Every text is drawn whole: ink inside its view and none on the view's top or
    // bottom line, where a glyph cut by a too short view would end.
    for (int i = 0; i < f.rows.size(); ++i) {
        const DocBlockTextView *text = f.rows[i]->textView();
        // Dividers and pictures have no text view, and an empty block has no glyphs to look for.
        if (!text || text->plainText().isEmpty())
            continue;
        const QRect r = place(text);
        // The commonest colour inside the view is taken as its ground, because code and callouts
        // have backgrounds other than the page's.
        const QColor under = Picture::commonColor(image, r);
        const QString which = QStringLiteral("row %1 \"%2\"").arg(i).arg(text->plainText().left(20));
        QVERIFY2(Picture::inkIn(image, r, under) > 20, qPrintable(which));
        // The first row's caret stands at its start, over the whole line: the edges are read
        // after it. The hovered code panel's chrome lies over its text's top right corner.
        QRect edges = r.adjusted(2, 0, 0, 0);
        if (const DocCodeBlockView *code = f.rows[i]->codeView())
            edges.setRight(place(code->languageDropdown()).left() - 1);
        QVERIFY2(Picture::inkIn(image, QRect(edges.left(), r.top(), edges.width(), 1), under) == 0, qPrintable(which + u" top"_qs));
        QVERIFY2(Picture::inkIn(image, QRect(edges.left(), r.bottom(), edges.width(), 1), under) == 0, qPrintable(which + u" bottom"_qs));
    }
    // Plain text in the theme's ink, on the page's ground.
    for (int i : {0, 1, 3}) {
        const QRect r = place(f.rows[i]->textView());
        QCOMPARE(Picture::commonColor(image, r).name(), ground.name());
        // Smoothed glyph edges blend into the ground, so the pixel furthest from it stands for the
        // text colour, and a small distance from the ink is allowed.
        const QColor drawn = Picture::strongest(image, r, ground);
        QVERIFY2(Picture::distance(drawn, ink) <= 48, qPrintable(QString::number(i) + u": "_qs + drawn.name()));
    }
    // The marks of the rows, each at its place.
    const auto rowPlace = [&](int i) { return place(f.rows[i]); };
    // The strip from the row's left edge up to its text, as high as the row. Ink found there
    // cannot belong to the text.
    const auto markerColumn = [&](int i) {
        const QRect row = rowPlace(i), text = place(f.rows[i]->textView());
        return QRect(row.left(), row.top(), text.left() - row.left(), row.height());
    };
    for (int i : {3, 4, 5, 6}) // bullets and numbers left of the text
        QVERIFY2(Picture::inkIn(image, markerColumn(i), ground) > 4, qPrintable(QString::number(i)));
    // A checked box is filled, an open one only outlined.
    const auto boxInk = [&](int i) {
        return Picture::inkIn(image, f.rows[i]->checkRect().toAlignedRect().translated(rowPlace(i).topLeft()), ground);
    };
    QVERIFY2(boxInk(8) > 4 && boxInk(7) > 2 * boxInk(8), qPrintable(QStringLiteral("%1 %2").arg(boxInk(7)).arg(boxInk(8))));
    // The drop line above the row it goes before, across the row; none above the next.
    QVERIFY(Picture::inkIn(image, QRect(2, rowPlace(5).top(), 596, 1), ground) > 500);
    // The host's target is the edge before block 5, so the line may stand on that row's top pixels
    // only. Two pixels are left out at each side, which makes the strip 596 wide.
    QCOMPARE(Picture::inkIn(image, QRect(2, rowPlace(6).top(), 596, 1), ground), 0);
    // The divider's rule across its body.
    const QRect divider = f.rows[11]->bodyRect().translated(rowPlace(11).topLeft());
    QVERIFY(Picture::inkIn(image, divider, ground, 8) >= divider.width() - 2);
    // The code panel, the callout's tone, the assistant's mark across the whole row.
    const QRect panel = place(f.rows[12]->codeView());
    // Sampled near the panel's left edge, clear of the glyphs, so the pixel is pure background.
    // The callout is sampled near its right edge for the same reason.
    QCOMPARE(Picture::at(image, QPoint(panel.left() + 4, panel.center().y())).name(), DocCodePanel::background().name());
    const QRect box = f.rows[13]->bodyRect().translated(rowPlace(13).topLeft());
    QCOMPARE(Picture::at(image, QPoint(box.right() - 8, box.center().y())).name(),
             TextColorPalette::tones(u"blue"_qs).background.resolve(dark).name());
    const QRect aiRow = rowPlace(14);
    // One pixel inside each end of the row: both must have the same colour, and it must differ
    // from the page, which shows that the tint reaches from edge to edge.
    const QColor mark = Picture::at(image, QPoint(aiRow.left() + 1, aiRow.center().y()));
    QVERIFY(Picture::distance(mark, ground) > 8);
    QCOMPARE(Picture::at(image, QPoint(aiRow.right() - 1, aiRow.center().y())).name(), mark.name());
    // The picture at its stored width: blue at its leading edge, orange at its trailing one, the page after it.
    const DocImageBlockView *pictureView = f.rows[15]->imageView();
    const QRect shown = pictureView->pictureRect().translated(place(pictureView).topLeft());
    QCOMPARE(shown.width(), 300);
    // Four pixels in at half height, the diagonal gradient of the 300 by 120 picture is already
    // about 8 percent of the way to its other colour, so an exact match cannot be expected and 48
    // is allowed.
    QVERIFY(Picture::distance(Picture::at(image, QPoint(shown.left() + 4, shown.center().y())), QColor(u"#3b82f6")) <= 48);
    QVERIFY(Picture::distance(Picture::at(image, QPoint(shown.right() - 4, shown.center().y())), QColor(u"#f97316")) <= 48);
    QCOMPARE(Picture::inkIn(image, QRect(shown.right() + 2, shown.top(), 40, shown.height()), ground, 1), 0);
}


void TestDocBlocks::baselineRule_data()
{
    QTest::addColumn<qreal>("ascent");
    QTest::addColumn<qreal>("descent");
    QTest::addColumn<qreal>("capHeight");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<qreal>("baseline");
    QTest::newRow("line lower than the font keeps the ascent") << 10.0 << 3.0 << 7.0 << 12.0 << 10.0;
    // The baseline that centres capitals is (height + capHeight) / 2, here (20 + 7) / 2 = 13.5. It
    // may not rise above the ascent: (14 + 2) / 2 = 8 becomes 10. Nor may it leave less than the
    // descent below: (13 + 3) / 2 = 8 becomes 13 - 8 = 5. If both limits cannot hold, as with
    // height 12 in the first row, the ascent wins.
    QTest::newRow("capitals centred") << 10.0 << 3.0 << 7.0 << 20.0 << 13.5;
    QTest::newRow("natural height exactly") << 10.0 << 3.0 << 7.0 << 13.0 << 10.0;
    QTest::newRow("centre above the ascent") << 10.0 << 3.0 << 2.0 << 14.0 << 10.0;
    QTest::newRow("descent holds it up") << 4.0 << 8.0 << 3.0 << 13.0 << 5.0;
}

void TestDocBlocks::baselineRule()
{
    QFETCH(qreal, ascent);
    QFETCH(qreal, descent);
    QFETCH(qreal, capHeight);
    QFETCH(qreal, height);
    QTEST(DocBlockStyle::baselineFor(ascent, descent, capHeight, height), "baseline");
}

namespace {

// Which part of the marker's ink is measured: its vertical centre against the middle of the
// capitals, its lower edge against the baseline, or its whole extent against the first line.
enum class MarkerEdge { Centre, Bottom, Span };

// The rows of `area` that hold ink: pixels away from the area's top-left colour.
std::optional<std::pair<int, int>> inkRows(const QImage &image, const QRect &area)
{
    // Clipped to the image, so no pixel outside it is read; an area wholly outside gives nullopt,
    // just like one without ink.
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return std::nullopt;
    // The corner pixel defines the ground, so the caller has to pass an area whose top-left corner
    // is clear of the marker.
    const QColor ground = image.pixelColor(r.topLeft());
    std::optional<std::pair<int, int>> out;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                + std::abs(c.blue() - ground.blue());
            // The differences of the three channels are added up, and a sum below 60 is passed
            // over as faint smoothing or tint.
            if (d < 60) continue;
            // The first row with ink sets both ends and later ones move only the second, so a gap
            // inside a marker counts as part of it. One pixel settles a row, hence the break.
            if (!out) out = std::make_pair(y, y);
            out->second = y;
            break;
        }
    }
    return out;
}

} // namespace

// Stands outside the unnamed namespace because the macro specializes a Qt template at global
// scope, and before the table that uses the type as a column.
Q_DECLARE_METATYPE(MarkerEdge)

void TestDocBlocks::markersMeetTheFirstLine_data()
{
    QTest::addColumn<DocBlockModel>("model");
    QTest::addColumn<MarkerEdge>("edge");
    auto make = [](BlockType type, int level = 1, bool toggle = false) {
        // Long enough to wrap in the narrowed row, so the test also sees whether later lines move
        // the first. "Hg" brings a capital and a descender onto that first line.
        DocBlockModel b = block(type, "Quiet harbour Hg, with a longer tail that wraps onto a second line of the row");
        b.level = level;
        b.isToggleable = toggle;
        return b;
    };
    QTest::newRow("bullet") << make(BlockType::bulletListItem) << MarkerEdge::Centre;
    DocBlockModel nested = make(BlockType::bulletListItem);
    nested.depth = 2;
    QTest::newRow("nested bullet") << nested << MarkerEdge::Centre;
    QTest::newRow("number") << make(BlockType::numberedListItem) << MarkerEdge::Bottom;
    QTest::newRow("to-do") << make(BlockType::checkListItem) << MarkerEdge::Centre;
    DocBlockModel done = make(BlockType::checkListItem);
    done.checked = true;
    QTest::newRow("to-do done") << done << MarkerEdge::Centre;
    QTest::newRow("toggle") << make(BlockType::toggleListItem) << MarkerEdge::Centre;
    for (int level = 1; level <= 4; ++level)
        QTest::addRow("toggle heading %d", level) << make(BlockType::heading, level, true) << MarkerEdge::Centre;
    QTest::newRow("callout") << make(BlockType::callout) << MarkerEdge::Centre;
    QTest::newRow("quote") << make(BlockType::quote) << MarkerEdge::Span;
    // The chip shares the first line with text and could change that line's metrics, in which case
    // the bullet would no longer meet the capitals. This text is short and need not wrap.
    DocBlockModel chip(BlockType::bulletListItem,
                       {DocInline::plain(QStringLiteral("See ")), DocInline::mention(QStringLiteral("42")),
                        DocInline::plain(QStringLiteral(" Hg"))});
    QTest::newRow("bullet with a mention") << chip << MarkerEdge::Centre;
    // The qualified name is needed because the variable being declared is itself called bold and
    // hides the function within its own initializer.
    DocBlockModel bold(BlockType::checkListItem, {::bold(QStringLiteral("Bold Hg")), DocInline::plain(QStringLiteral(" plain"))});
    QTest::newRow("to-do starting bold") << bold << MarkerEdge::Centre;
}

// Each marker beside a block lines up with the first line of the text the
// text view lays out: bullets, boxes and arrows centred on its capitals,
// numbers on its baseline, the quote bar along the whole line.
void TestDocBlocks::markersMeetTheFirstLine()
{
    QFETCH(DocBlockModel, model);
    QFETCH(MarkerEdge, edge);
    RowsFixture f({block(BlockType::paragraph, "Above"), model});
    QPalette pal = f.window.palette();
    pal.setColor(QPalette::Window, DS::bg().current());
    f.window.setPalette(pal);
    f.window.setAutoFillBackground(true);
    DocBlockRow *row = f.rows[1];
    // Narrower than the fixture's 600, so the long text wraps. The events processed next let the
    // text view lay itself out at this width before its lines are measured.
    row->setGeometry(0, f.rows[0]->rowHeight(), 420, row->rowHeight());
    QCoreApplication::processEvents();
    DocBlockTextView *view = row->textView();
    QVERIFY(view);

    const QFont font = DocBlockStyle::font(model);
    const qreal lineHeight = DocBlockStyle::lineHeight(model);
    const QTextBlock first = view->document()->firstBlock();
    QVERIFY(first.layout() && first.layout()->lineCount() > 0);
    // Bullets and check items are let off because the mention and bold cases among them are too
    // short to wrap.
    QVERIFY2(first.layout()->lineCount() > 1 || model.type == BlockType::bulletListItem
                 || model.type == BlockType::checkListItem,
             "the text wraps, so later lines cannot move the first");
    const QTextLine line = first.layout()->lineAt(0);
    // The measurements below are in the row's coordinates: the viewport's offset in the row, plus
    // the text block's position in the document, plus the line's own y, plus its ascent for the
    // baseline.
    const qreal top = view->viewport()->mapTo(row, QPoint(0, 0)).y();
    const qreal lineTop = top + first.layout()->position().y() + line.y();
    const qreal baseline = lineTop + line.ascent();
    // The text itself sits on the rule that the markers use.
    QVERIFY2(std::abs(baseline - (top + DocBlockStyle::lineBaseline(font, lineHeight))) <= 1,
             qPrintable(QStringLiteral("text baseline %1, rule %2").arg(baseline - top).arg(DocBlockStyle::lineBaseline(font, lineHeight))));
    // Every later line keeps the same place within its own line height.
    for (int i = 1; i < first.layout()->lineCount(); ++i) {
        const QTextLine next = first.layout()->lineAt(i);
        QCOMPARE(first.layout()->position().y() + next.y() + next.ascent() - i * lineHeight,
                 first.layout()->position().y() + line.y() + line.ascent());
    }

    // Grabs only this row, which puts the image's origin at the row's corner, so the rectangles
    // the row reports fit without a shift.
    const QImage image = f.window.grab(row->geometry()).toImage();
    const qreal scale = image.devicePixelRatio();
    // The rectangles are in logical units and are used as pixel positions, which holds only at a
    // scale of 1.
    QCOMPARE(scale, 1.0);
    const qreal lead = DocBlockRowLayout::leadingPadding(model);
    QRect area;
    // Foldable blocks come first, so toggle items and toggle headings are both measured at their
    // caret. Bullets and numbers have no rectangle of their own here and fall through to a column
    // 20 wide at the content's start, which is x 48 at depth 0 and x 88 at depth 2.
    if (model.isFoldable()) area = row->caretRect().toAlignedRect();
    else if (model.type == BlockType::checkListItem) area = row->checkRect().toAlignedRect();
    else if (model.type == BlockType::callout) area = row->emojiRect().toAlignedRect();
    else if (model.type == BlockType::quote) area = QRect(row->bodyRect().x(), 0, 2, row->height());
    else area = QRect(int(lead), 0, 20, row->height());
    // Start the scan on the row's ground next to the marker, above it.
    if (model.type != BlockType::callout) area.setTop(0);
    const auto ink = inkRows(image, area);
    QVERIFY2(ink, "the marker draws something");
    const qreal inkTop = ink->first;
    // inkRows() gives the last row that holds ink; one more is that row's lower edge, which can be
    // compared with baselines and line ends.
    const qreal inkBottom = ink->second + 1;
    // Half a capital's height above the baseline: with a baseline at 20 and capitals 10 high it
    // lies at 15.
    const qreal capMiddle = baseline - 0.5 * QFontMetricsF(font).capHeight();
    const QString where = QStringLiteral("marker ink %1..%2, line top %3, baseline %4, cap middle %5")
                              .arg(inkTop).arg(inkBottom).arg(lineTop).arg(baseline).arg(capMiddle);
    switch (edge) {
    case MarkerEdge::Centre:
        // Ink can be found only in whole pixels while font metrics are fractions, so one pixel of
        // difference is accepted.
        QVERIFY2(std::abs(0.5 * (inkTop + inkBottom) - capMiddle) <= 1, qPrintable(where));
        break;
    case MarkerEdge::Bottom:
        QVERIFY2(std::abs(inkBottom - baseline) <= 1, qPrintable(where));
        break;
    case MarkerEdge::Span:
        // The bar may reach beyond the first line on either side, as it does for wrapped text, but
        // it must not stop short of the line's top or bottom.
        QVERIFY2(inkTop <= lineTop && inkBottom >= lineTop + line.height(), qPrintable(where));
        break;
    }
}

// Supplies main() with the application object that the widgets need. The include after it brings
// in the meta-object code for the test class, which is needed because the class is defined in a
// source file and not in a header.
QTEST_MAIN(TestDocBlocks)
#include "tst_docblocks.moc"
