/*
 * Tests how code blocks get their colours, which image addresses are shown, how pictures are
 * encoded for storage, and what a drop does to a list of blocks. Most checks are table driven: a
 * slot ending in _data fills rows, and Qt Test runs the slot of the same name once per row, where
 * QFETCH reads the columns by name. Colour checks render into a QTextDocument and read the ink
 * back at a character offset. Picture loading, dropping and long highlighting report through
 * callbacks, so those tests run the event loop until the result has arrived before they compare
 * it.
 */
#include "DocEditor/Blocks/DocBlockStyle.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/Blocks/DocCodeHighlight.h"
#include "DocEditor/Blocks/DocDrops.h"
#include "DocEditor/Blocks/DocImageBlockView.h"
#include "DocEditor/Blocks/DocImageSource.h"
#include "DesignSystem/RemoteImageSource.h"
#include "Library/LibraryDragItem.h"
#include "TestImages.h"

#include <QBuffer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using BlockType = DocBlockModel::BlockType;

namespace {

DocBlockModel codeBlock(const QString &code, const QString &language)
{
    DocBlockModel b;
    b.type = BlockType::codeBlock;
    b.code = code;
    b.language = language;
    return b;
}

// The foreground of the character at a UTF-16 offset of the whole document;
// invalid when it has none of its own (the panel's ink then shows).
QColor inkAt(const QTextDocument &document, int offset)
{
    // QTextCursor takes a non-const document. The cast is harmless here because the cursor only
    // reads a format.
    QTextCursor c(const_cast<QTextDocument *>(&document));
    // charFormat() describes the character before the cursor, so offset 0 is read from position 1.
    // At the start of a non-empty line it describes the character after the cursor instead, so the
    // offset of a line break would report the next line's first character.
    c.setPosition(offset + 1);
    const QTextCharFormat f = c.charFormat();
    return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
}

QVariantMap seg(const QString &text, const QVariant &cls = {})
{
    QVariantMap m{{QStringLiteral("text"), text}};
    // Without a class the key is left out altogether, so seg("int") is a map with text alone,
    // while seg("int", 3) carries a class of the wrong type for the shape tests.
    if (cls.isValid()) m.insert(QStringLiteral("cls"), cls);
    return m;
}

// Answers every web address with a small picture, so no test touches the network.
class FakeRemote : public RemoteImageSource {
public:
    // Addresses in the order they were requested, so a test can tell that a refused address never
    // got this far.
    QList<QUrl> asked;
    // Calls done before returning, and ignores the size and the context object. Code under test
    // therefore sees a remote picture arrive synchronously.
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        asked.append(url);
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        done(image);
    }
};

QString inlinePicture(const char *format, QSize size = {8, 4})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return imageDataUrl(image, format);
}

// Decodes everything after the first comma as base64. Broken bytes give a null image, whose size
// then fails the caller's comparison.
QImage decodeUrl(const QString &url)
{
    const qsizetype comma = url.indexOf(u',');
    return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
}

DocBlockModel paragraph(const QString &text, int depth = 0)
{
    // An empty text gives a block with no runs at all, not one run holding an empty string. The
    // drop tests use this as their empty paragraph.
    DocBlockModel b(BlockType::paragraph, text.isEmpty() ? DocInlineRuns{} : DocInlineRuns{DocInline::plain(text)});
    b.depth = depth;
    return b;
}

using Piece = DocDrops::Piece;
Piece picture(const QString &url) { return {Piece::Kind::Picture, url}; }

} // namespace

// Lets the optional widths travel through test columns as QVariant. Where qreal is double, the
// usual case, this one declaration serves the drag column too. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(std::optional<double>)

class TstDocViews2 : public QObject {
    Q_OBJECT
private slots:
    void bucketTable_data();
    void bucketTable();
    void acceptRejectsBadShapes_data();
    void acceptRejectsBadShapes();
    void realHighlighter_data();
    void realHighlighter();
    void unknownLanguageIsOnePlainSegment();
    void colourRangesCountUtf16();
    void emptyAndLongCode();
    void typedCodeIsRecoloured();

    void imageAddresses_data();
    void imageAddresses();
    void displayWidths_data();
    void displayWidths();
    void dataUrlEncoding_data();
    void dataUrlEncoding();
    void transparentWebpBecomesJpegOnWhite();

    void dropPlacement_data();
    void dropPlacement();
    void dropReadsItemsInDragOrder();
    void dropLibraryItems_data();
    void dropLibraryItems();

    void ownerFreedWhileItsPictureIsMade_data();
    void ownerFreedWhileItsPictureIsMade();
};

void TstDocViews2::bucketTable_data()
{
    QTest::addColumn<QString>("cls");
    // An empty hex means the class must give no colour. The others are in lower case because
    // QColor::name() returns them that way.
    QTest::addColumn<QString>("hex");
    QTest::newRow("keyword") << "keyword" << "#ff7b72";
    QTest::newRow("title") << "title" << "#d2a8ff";
    QTest::newRow("function_") << "function_" << "#d2a8ff";
    QTest::newRow("built_in") << "built_in" << "#ffa657";
    QTest::newRow("type") << "type" << "#ffa657";
    QTest::newRow("addition") << "addition" << "#7ee787";
    QTest::newRow("deletion") << "deletion" << "#ff7b72";
    QTest::newRow("char") << "char" << "#a5d6ff";
    QTest::newRow("selector-id") << "selector-id" << "#79c0ff";
    QTest::newRow("quote") << "quote" << "#8b949e";
    // This row and the next pin the lookup to exact names: neither a prefix nor a different case
    // may find the keyword colour.
    QTest::newRow("prefixed") << "hljs-keyword" << "";
    QTest::newRow("other case") << "Keyword" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("unknown") << "subst" << "";
}

void TstDocViews2::bucketTable()
{
    QFETCH(QString, cls);
    QFETCH(QString, hex);
    const QColor c = DocCodeHighlight::bucketColor(DocCodeHighlight::bucket(cls));
    if (hex.isEmpty())
        QVERIFY(!c.isValid());
    else
        QCOMPARE(c.name(), hex);
}

void TstDocViews2::acceptRejectsBadShapes_data()
{
    // Each result is judged against the code "int x". It is accepted when it is a list of objects
    // whose texts join back to exactly that string.
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<bool>("accepted");
    const QVariantList good{seg("int"), seg(" x", "keyword")};
    QTest::newRow("joins back") << QVariant(good) << true;
    // A class of the wrong type does not spoil the result, since the text is still complete.
    QTest::newRow("class not a string") << QVariant(QVariantList{seg("int", 3), seg(" x")}) << true;
    QTest::newRow("drops a character") << QVariant(QVariantList{seg("int"), seg(" ")}) << false;
    QTest::newRow("adds a line break") << QVariant(QVariantList{seg("int"), seg(" x\n")}) << false;
    QTest::newRow("element not an object") << QVariant(QVariantList{seg("int"), QVariant(QStringLiteral(" x"))}) << false;
    QTest::newRow("text not a string") << QVariant(QVariantList{seg("int"), QVariantMap{{"text", 5}}}) << false;
    // The first segment already spells the whole code, so the missing text in the second is the
    // only reason to refuse.
    QTest::newRow("no text") << QVariant(QVariantList{seg("int x"), QVariantMap{{"cls", "a"}}}) << false;
    // The text is right but the map is not wrapped in a list, so the outer shape alone must cause
    // the refusal.
    QTest::newRow("not a list") << QVariant(seg("int x")) << false;
    QTest::newRow("nothing") << QVariant() << false;
}

void TstDocViews2::acceptRejectsBadShapes()
{
    QFETCH(QVariant, result);
    QFETCH(bool, accepted);
    const auto segments = DocCodeHighlight::accept(result, QStringLiteral("int x"));
    QCOMPARE(segments.has_value(), accepted);
    // Both accepted rows hold two segments, so neither may be merged or dropped on the way
    // through.
    if (accepted) QCOMPARE(segments->size(), 2);
}

void TstDocViews2::realHighlighter_data()
{
    // One sample per language; the piece that must come out in its colour.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    // The test looks at the first occurrence of the piece in the code, so a new row needs a piece
    // whose first occurrence is the one meant. In the xml row "a" is found at offset 1, the tag
    // name.
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("hex");
    QTest::newRow("python def") << "python" << "def add(a, b):\n    return a + 1" << "def" << "#ff7b72";
    QTest::newRow("python name") << "python" << "def add(a, b):\n    return a + 1" << "add" << "#d2a8ff";
    QTest::newRow("cpp include") << "cpp" << "#include <x>\nint main() { return 0; }" << "<x>" << "#a5d6ff";
    QTest::newRow("javascript string") << "javascript" << "function go(x) { return 'hi' + 2; }" << "'hi'" << "#a5d6ff";
    QTest::newRow("json key") << "json" << "{\"a\": true, \"b\": 3}" << "\"a\"" << "#79c0ff";
    QTest::newRow("xml name") << "xml" << "<a href=\"x\">hi</a>" << "a" << "#7ee787";
    QTest::newRow("bash comment") << "bash" << "echo \"hi\" # note" << "# note" << "#8b949e";
    QTest::newRow("bash builtin") << "bash" << "echo \"hi\" # note" << "echo" << "#ffa657";
    QTest::newRow("diff removed") << "diff" << "+added\n-removed" << "-removed" << "#ff7b72";
    QTest::newRow("go number") << "go" << "func main() { var x int = 1 }" << "1" << "#79c0ff";
    QTest::newRow("rust builtin") << "rust" << "fn main() { let x: i32 = 5; }" << "i32" << "#ffa657";
    QTest::newRow("sql keyword") << "sql" << "SELECT name FROM t WHERE id = 1;" << "SELECT" << "#ff7b72";
    QTest::newRow("css class") << "css" << ".box { color: red; }" << ".box" << "#79c0ff";
    QTest::newRow("yaml key") << "yaml" << "key: 12" << "key:" << "#79c0ff";
}

void TstDocViews2::realHighlighter()
{
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, piece);
    QFETCH(QString, hex);
    // Short code is highlighted within the call, so the result can be read at once. The segments
    // are checked on their own first, then again through the rendered document.
    const auto segments = DocCodeHighlight::shared().segments(code, language);
    QVERIFY(segments);
    QString joined;
    for (const auto &s : *segments) joined += s.text;
    QCOMPARE(joined, code);
    QTextDocument document;
    DocBlockStyle::renderCode(document, codeBlock(code, language));
    // The rendered text must equal the code character for character, or offsets found in the code
    // would point at other characters in the document.
    QCOMPARE(DocBlockStyle::plainText(document), code);
    const int at = int(code.indexOf(piece));
    // Every visible character of the piece must have the colour, not just the first. Blanks are
    // skipped, such as the one inside "# note".
    for (int i = at; i < at + piece.size(); ++i)
        if (!code.at(i).isSpace()) QCOMPARE(inkAt(document, i).name(), hex);
}

void TstDocViews2::unknownLanguageIsOnePlainSegment()
{
    for (const QString &language : {QStringLiteral("nosuchlanguage"), QStringLiteral("text"), QString()}) {
        // The code holds < and && on purpose: they must come back as typed, not as HTML entities.
        const auto segments = DocCodeHighlight::runOnce(QStringLiteral("a < b && c"), language);
        QVERIFY(segments);
        // The whole code comes back as one segment with an empty class, so an unknown language
        // still yields a usable result and not a failure.
        QCOMPARE(*segments, (DocCodeSegments{{QStringLiteral("a < b && c"), QString()}}));
    }
}

void TstDocViews2::colourRangesCountUtf16()
{
    // The emoji is two UTF-16 units; the number after it must still be coloured.
    const QString code = QStringLiteral("s = \"\U0001F600\"; n = 7");
    QTextDocument document;
    DocBlockStyle::renderCode(document, codeBlock(code, QStringLiteral("python")));
    // The 7 is at offset 14 in UTF-16 units but would be at 13 if the emoji counted as one, which
    // would put its colour on the blank before it.
    QCOMPARE(inkAt(document, int(code.indexOf(u'7'))).name(), QStringLiteral("#79c0ff"));
    // The semicolon follows the closing quote directly, so it shows whether the string's colour
    // runs on too far.
    QVERIFY(!inkAt(document, int(code.indexOf(u';'))).isValid());
    QCOMPARE(inkAt(document, int(code.indexOf(u'"'))).name(), QStringLiteral("#a5d6ff"));
}

void TstDocViews2::emptyAndLongCode()
{
    // Empty code gives no result at all, which callers must tell apart from a list of segments.
    QVERIFY(!DocCodeHighlight::shared().segments(QString(), QStringLiteral("python")));

    // A long block renders plain at first, is highlighted on the worker and
    // is cached for the next render.
    QString code;
    // arg() replaces both markers in a pass, so i = 7 adds "def f7(a):" and "return a * 7". The
    // loop makes 600 lines of code.
    for (int i = 0; i < 300; ++i) code += QStringLiteral("def f%1(a):\n    return a * %1\n").arg(i);
    // Guards the rest of the test: if the limit rose above this sample, the code would take the
    // short path and the plain first render below would no longer be expected.
    QVERIFY(DocCodeHighlight::isLong(code));
    QTextDocument document;
    DocBlockStyle::renderCode(document, codeBlock(code, QStringLiteral("python")));
    QVERIFY(!inkAt(document, 0).isValid());
    QObject context;
    bool done = false;
    // The callback belongs to context and only sets a flag. The document is not touched by it,
    // which is why it is rendered again further down.
    DocCodeHighlight::shared().request(code, QStringLiteral("python"), &context, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    // Starts as false so that a true value can only have been written by cached().
    bool known = false;
    QVERIFY(DocCodeHighlight::shared().cached(code, QStringLiteral("python"), &known));
    QVERIFY(known);
    DocBlockStyle::renderCode(document, codeBlock(code, QStringLiteral("python")));
    QCOMPARE(inkAt(document, 0).name(), QStringLiteral("#ff7b72"));
}

void TstDocViews2::typedCodeIsRecoloured()
{
    // The view is not re-rendered while it is typed in; the colours must follow anyway.
    QWidget window;
    // The window is the parent and deletes the view when it leaves scope.
    auto *view = new DocBlockTextView(&window);
    view->setGeometry(0, 0, 400, 100);
    DocBlockTextView::Inputs inputs;
    inputs.block = codeBlock(QStringLiteral("x = 1"), QStringLiteral("python"));
    DocBlockTextView::Callbacks cb;
    // Edits are written into the same inputs the test holds, so inputs.block shows what the view
    // has stored. They are not handed back through setInputs, which leaves recolouring to the view
    // itself.
    cb.writeBlock = [&](const DocBlockModel &b) { inputs.block = b; };
    view->setCallbacks(cb);
    view->setInputs(inputs);
    // Offset 4 is the 1 in "x = 1".
    QCOMPARE(inkAt(*view->document(), 4).name(), QStringLiteral("#79c0ff"));
    QTextCursor c = view->textCursor();
    c.setPosition(0);
    // textCursor() returns a copy, so the moved cursor has to be set back before the view's caret
    // follows. Text is then inserted in front of the existing x.
    view->setTextCursor(c);
    view->textCursor().insertText(QStringLiteral("def f():\n    "));
    QCOMPARE(inputs.block.code, QStringLiteral("def f():\n    x = 1"));
    QCOMPARE(inkAt(*view->document(), 0).name(), QStringLiteral("#ff7b72"));
    QCOMPARE(inkAt(*view->document(), 4).name(), QStringLiteral("#d2a8ff"));
    // The last character is the old 1, pushed from offset 4 to 17 by the 13 inserted characters.
    // Its colour must have moved with it.
    QCOMPARE(inkAt(*view->document(), int(inputs.block.code.size()) - 1).name(), QStringLiteral("#79c0ff"));
    // The insertion is 8 characters, a line break and 4 blanks, so the caret belongs at 13.
    // Recolouring must not move it.
    QCOMPARE(view->textCursor().position(), 13);
}

void TstDocViews2::imageAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("phase");
    using K = DocImageSource::Kind;
    using P = DocImageBlockView::Phase;
    QTest::newRow("http") << "http://example.com/a.png" << int(K::Remote) << int(P::Loaded);
    QTest::newRow("https") << "https://example.com/a.png" << int(K::Remote) << int(P::Loaded);
    QTest::newRow("png") << inlinePicture("PNG") << int(K::Inline) << int(P::Loaded);
    QTest::newRow("jpeg") << inlinePicture("JPEG") << int(K::Inline) << int(P::Loaded);
    // The kind is decided from the address alone, so this counts as inline. Only decoding finds
    // that the bytes are no picture, and the view then ends as failed.
    QTest::newRow("png prefix, broken bytes") << "data:image/png;base64,AAAA" << int(K::Inline) << int(P::Failed);
    QTest::newRow("svg") << "data:image/svg+xml;base64,PHN2Zy8+" << int(K::Refused) << int(P::Failed);
    QTest::newRow("file") << "file:///etc/passwd" << int(K::Refused) << int(P::Failed);
    QTest::newRow("html") << "data:text/html,<b>hi</b>" << int(K::Refused) << int(P::Failed);
    QTest::newRow("script") << "javascript:alert(1)" << int(K::Refused) << int(P::Failed);
    QTest::newRow("resource") << "qrc:/highlight/highlight.min.js" << int(K::Refused) << int(P::Failed);
    // A web scheme is not enough: without a host the address is refused and must not reach the
    // loader.
    QTest::newRow("no host") << "https://" << int(K::Refused) << int(P::Failed);
    // Blanks alone count as no address, which shows the placeholder and not a failure.
    QTest::newRow("empty") << "  " << int(K::Empty) << int(P::Placeholder);
}

void TstDocViews2::imageAddresses()
{
    QFETCH(QString, url);
    QFETCH(int, kind);
    QFETCH(int, phase);
    QCOMPARE(int(DocImageSource::classify(url)), kind);
    FakeRemote remote;
    RemoteImageSource *before = RemoteImageSource::thumbnails();
    // The fake has to be in place before the view gets its address, since setImage may ask for the
    // picture straight away. The former source is put back afterwards for the tests that follow.
    RemoteImageSource::setThumbnails(&remote);
    DocImageBlockView view;
    view.resize(400, 200);
    view.setImage(url, std::nullopt);
    // The phase is polled because an inline picture may be decoded after setImage has returned.
    QTRY_COMPARE(int(view.phase()), phase);
    RemoteImageSource::setThumbnails(before);
    // Only web addresses ever reach the loader.
    QCOMPARE(remote.asked.size(), kind == int(DocImageSource::Kind::Remote) ? 1 : 0);
    if (phase == int(DocImageBlockView::Phase::Loaded)) QVERIFY(!view.pictureRect().isEmpty());
}

void TstDocViews2::displayWidths_data()
{
    QTest::addColumn<std::optional<double>>("stored");
    QTest::addColumn<std::optional<qreal>>("drag");
    QTest::addColumn<qreal>("expected"); // -1: the row's full width
    QTest::newRow("none") << std::optional<double>() << std::optional<qreal>() << qreal(-1);
    // Zero, negative, infinite and not-a-number widths are treated like no stored width, so a
    // damaged value falls back to the full row.
    QTest::newRow("zero") << std::optional<double>(0) << std::optional<qreal>() << qreal(-1);
    QTest::newRow("negative") << std::optional<double>(-20) << std::optional<qreal>() << qreal(-1);
    QTest::newRow("infinite") << std::optional<double>(qInf()) << std::optional<qreal>() << qreal(-1);
    QTest::newRow("nan") << std::optional<double>(qQNaN()) << std::optional<qreal>() << qreal(-1);
    QTest::newRow("stored") << std::optional<double>(320) << std::optional<qreal>() << qreal(320);
    // While a drag is going on its width replaces the stored one, so 200 is shown and not 320.
    QTest::newRow("drag wins") << std::optional<double>(320) << std::optional<qreal>(200) << qreal(200);
}

void TstDocViews2::displayWidths()
{
    QFETCH(std::optional<double>, stored);
    QFETCH(std::optional<qreal>, drag);
    QFETCH(qreal, expected);
    const auto width = DocImageSource::displayWidth(stored, drag);
    // An absent width becomes -1 for the comparison, a value no accepted width can have.
    QCOMPARE(width.value_or(-1), expected);
}

void TstDocViews2::dataUrlEncoding_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QSize>("encoded");
    QTest::addColumn<QString>("prefix");
    // The longer side is limited to 1600, so 4000 by 1000 is scaled by 0.4 to 1600 by 400. The
    // extension is matched whatever its case.
    QTest::newRow("wide PNG in capitals") << QSize(4000, 1000) << "PNG" << QSize(1600, 400) << "data:image/png;base64,";
    QTest::newRow("heic becomes JPEG") << QSize(4000, 1000) << "heic" << QSize(1600, 400) << "data:image/jpeg;base64,";
    QTest::newRow("no enlargement") << QSize(1000, 800) << "png" << QSize(1000, 800) << "data:image/png;base64,";
    // Scaling by 0.4 turns the width of 3 into 1.2, which is stored as 1. A side must not reach
    // zero, or there would be no picture left.
    QTest::newRow("thin keeps a pixel") << QSize(3, 4000) << "png" << QSize(1, 1600) << "data:image/png;base64,";
}

void TstDocViews2::dataUrlEncoding()
{
    QFETCH(QSize, size);
    QFETCH(QString, extension);
    QFETCH(QSize, encoded);
    QFETCH(QString, prefix);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::green);
    const auto url = DocImageSource::dataUrl(image, extension);
    QVERIFY(url);
    QVERIFY(url->startsWith(prefix));
    // The size is read from the decoded bytes, so this checks the picture that was really stored.
    QCOMPARE(decodeUrl(*url).size(), encoded);
    QVERIFY(!DocImageSource::dataUrl(QImage(), QStringLiteral("png")));
}

void TstDocViews2::transparentWebpBecomesJpegOnWhite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clear.webp"));
    QImage image(20, 20, QImage::Format_ARGB32);
    // Fully transparent, but black underneath. If the alpha were simply dropped the result would
    // be black, so a white result proves the picture was laid on white.
    image.fill(QColor(0, 0, 0, 0));
    // Qt writes WebP only when its image plugin is installed, so the test is skipped where it is
    // not.
    if (!image.save(path, "WEBP")) QSKIP("no WebP writer here");
    const auto url = DocImageSource::dataUrlFromFile(path);
    QVERIFY(url);
    QVERIFY(url->startsWith(u"data:image/jpeg;base64,"));
    const QColor c = decodeUrl(*url).pixelColor(10, 10);
    // JPEG is lossy, so each channel may fall slightly short of 255.
    QVERIFY2(c.red() > 245 && c.green() > 245 && c.blue() > 245, qPrintable(c.name()));
    QVERIFY(!DocImageSource::dataUrlFromFile(dir.filePath(QStringLiteral("missing.png"))));
}

void TstDocViews2::dropPlacement_data()
{
    // The document before, the target's index, the pieces; the types and
    // addresses after ("p:text", "i:url", "h:text"), depth in brackets.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("three pictures on an empty paragraph")
        << QStringList{"p:", "p:end"} << QStringList{"i:a", "i:b", "i:c"} << QStringList{"i:a", "i:b", "i:c", "p:end"};
    // The target has text and stays. The pictures go below it in order and take over its depth of
    // 1.
    QTest::newRow("pictures below a paragraph with text")
        << QStringList{"p:hello[1]", "p:end"} << QStringList{"i:a", "i:b"} << QStringList{"p:hello[1]", "i:a[1]", "i:b[1]", "p:end"};
    QTest::newRow("below a heading") << QStringList{"h:Title"} << QStringList{"i:a"} << QStringList{"h:Title", "i:a"};
    QTest::newRow("replaces an image") << QStringList{"i:old"} << QStringList{"i:new"} << QStringList{"i:new"};
    // A mention joins the target's own text, followed by a blank, and adds no block.
    QTest::newRow("mention at the end of the text") << QStringList{"p:hello"} << QStringList{"m:item"} << QStringList{"p:hello@item "};
    QTest::newRow("nothing dropped") << QStringList{"p:"} << QStringList{} << QStringList{"p:"};
}

void TstDocViews2::dropPlacement()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, after);
    QList<DocBlockModel> blocks;
    for (QString spec : before) {
        int depth = 0;
        if (spec.endsWith(u']')) {
            // In "p:hello[1]" the depth is the last character but one, and chopping three removes
            // "[1]". This notation holds a single digit.
            depth = spec.at(spec.size() - 2).digitValue();
            spec.chop(3);
        }
        const QString value = spec.mid(2);
        DocBlockModel b = paragraph(spec.startsWith(u'i') ? QString() : value, depth);
        if (spec.startsWith(u'h')) b.type = BlockType::heading;
        if (spec.startsWith(u'i')) {
            b.type = BlockType::image;
            b.imageURL = value;
            // Gives the replaced image a caption, so that the check for an empty one further down
            // shows it was not carried over to the new picture.
            b.caption = QStringLiteral("old caption");
        }
        blocks.append(b);
    }
    QList<Piece> list;
    for (const QString &p : pieces) list.append({p.startsWith(u'm') ? Piece::Kind::Mention : Piece::Kind::Picture, p.mid(2)});
    // The target is the first block in each row. Its id is copied before apply, which may replace
    // that very block.
    const QUuid target = blocks.first().id;
    // The return value tells whether anything was dropped, so it is false for the row without
    // pieces.
    QCOMPARE(DocDrops::apply(blocks, target, list), !list.isEmpty());
    QStringList out;
    for (const DocBlockModel &b : blocks) {
        QString text;
        if (b.type == BlockType::image) {
            text = u"i:"_qs + b.imageURL;
            QVERIFY(b.caption.isEmpty());
        } else {
            text = (b.type == BlockType::heading ? u"h:"_qs : u"p:"_qs);
            for (const DocInline &run : b.inline_) text += run.isMention() ? u"@"_qs + run.itemId() : run.text;
        }
        if (b.depth) text += QStringLiteral("[%1]").arg(b.depth);
        out.append(text);
    }
    QCOMPARE(out, after);
    // An unknown target must be refused. A picture is put in when the row has no pieces, so that
    // the refusal comes from the target and not from an empty list.
    QVERIFY(!DocDrops::apply(blocks, QUuid::createUuid(), list.isEmpty() ? QList<Piece>{picture("x")} : list));
}

void TstDocViews2::dropReadsItemsInDragOrder()
{
    // Three picture files of different sizes, dropped at once: three inline
    // pictures, in the order they were dragged.
    QTemporaryDir dir;
    QList<QUrl> urls;
    const QList<QSize> sizes{{30, 10}, {10, 30}, {3000, 20}};
    for (int i = 0; i < sizes.size(); ++i) {
        QImage image(sizes[i], QImage::Format_RGB32);
        image.fill(Qt::yellow);
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        QVERIFY(image.save(path, "JPEG"));
        urls.append(QUrl::fromLocalFile(path));
    }
    // No such file exists. Placed second, it must be left out without disturbing the order of the
    // pictures around it.
    urls.insert(1, QUrl::fromLocalFile(dir.filePath(QStringLiteral("not-a-picture.jpg"))));
    QMimeData mime;
    mime.setUrls(urls);
    QObject context;
    // Stays unset until the callback runs, which tells "not called yet" apart from "called with
    // nothing".
    std::optional<QList<Piece>> got;
    DocDrops::read(&mime, &context, [&](const QList<Piece> &pieces) { got = pieces; });
    QTRY_VERIFY(got);
    QCOMPARE(got->size(), 3);
    // The third picture is scaled from 3000 by 20 to a width of 1600. Its height would be 10.67
    // and the fraction is cut off, giving 10.
    const QList<QSize> stored{{30, 10}, {10, 30}, {1600, 10}};
    for (int i = 0; i < 3; ++i) {
        // The files are JPEG, yet these dropped pictures are expected to be stored as PNG.
        QVERIFY(got->at(i).value.startsWith(u"data:image/png;base64,"));
        QCOMPARE(decodeUrl(got->at(i).value).size(), stored[i]);
    }
    QList<DocBlockModel> blocks{paragraph(QString())};
    QVERIFY(DocDrops::apply(blocks, blocks.first().id, *got));
    QCOMPARE(blocks.size(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(blocks[i].imageURL, got->at(i).value);
}

void TstDocViews2::dropLibraryItems_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("piece"); // "" when nothing is dropped
    // Builds a complete item in which only the type and the picture vary, so those two alone
    // decide between a mention and a picture.
    const auto item = [](const char *type, const char *image) -> QByteArray {
        return QByteArray(R"({"id":"A1B2C3D4-0000-0000-0000-000000000001","title":"T","type":")") + type
            + R"(","url":"https://e.com","domain":"e.com","image":")" + image + R"("})";
    };
    QTest::newRow("link becomes a mention") << item("link", "") << "m:A1B2C3D4-0000-0000-0000-000000000001";
    QTest::newRow("image with picture") << item("image", "https://e.com/p.png") << "i:https://e.com/p.png";
    // With no picture to show, an image item falls back to a mention that carries its id.
    QTest::newRow("image without picture") << item("image", "") << "m:A1B2C3D4-0000-0000-0000-000000000001";
    // A missing key or a value of the wrong type makes the whole item invalid, and nothing is
    // dropped.
    QTest::newRow("missing domain") << QByteArray(R"({"id":"x","title":"","type":"link","url":"","image":""})") << "";
    QTest::newRow("number for a text") << QByteArray(R"({"id":"x","title":1,"type":"link","url":"","domain":"","image":""})") << "";
}

void TstDocViews2::dropLibraryItems()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, piece);
    QMimeData mime;
    mime.setData(QString::fromLatin1(LibraryDragItem::mimeType), json);
    QObject context;
    std::optional<QList<Piece>> got;
    DocDrops::read(&mime, &context, [&](const QList<Piece> &pieces) { got = pieces; });
    if (piece.isEmpty()) {
        // For an invalid item the callback must not run at all. There is no event to wait for, so
        // the loop is given 50 ms in which a wrong call could show up.
        QTest::qWait(50);
        QVERIFY(!got);
        return;
    }
    QTRY_VERIFY(got);
    QCOMPARE(got->size(), 1);
    QCOMPARE(got->first().kind, piece.startsWith(u'm') ? Piece::Kind::Mention : Piece::Kind::Picture);
    QCOMPARE(got->first().value, piece.mid(2));
}

QTEST_MAIN(TstDocViews2)
// A picture is decoded or encoded on a worker and handed to whoever asked; an owner that
// goes away (a row rebuilt, a sheet closed) while that work ends must neither hear of it
// nor be posted to once freed, and one that stays hears exactly once. The owners go at
// varied moments, many times over, so that some go just as their work ends.
void TstDocViews2::ownerFreedWhileItsPictureIsMade_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("inline picture shown") << false;
    QTest::newRow("picture dropped") << true;
}

void TstDocViews2::ownerFreedWhileItsPictureIsMade()
{
    QFETCH(bool, dropped);
    const QString url = inlinePicture("PNG", {24, 16});
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    QMimeData mime;
    mime.setImageData(image);

    int heardByFreed = 0;
    int heardByKept = 0;
    QList<QObject *> kept;
    for (int i = 0; i < 3000; ++i) {
        auto *owner = new QObject;
        // Shared with the callback by value, so the flag can still be read after the owner is
        // gone.
        auto freed = std::make_shared<bool>(false);
        // Picks the counter at the moment of the call, so a late call for a deleted owner is
        // counted as one.
        auto heard = [&, freed] { ++(*freed ? heardByFreed : heardByKept); };
        if (dropped)
            DocDrops::read(&mime, owner, [heard](const QList<Piece> &pieces) {
                // Only a correct result counts. A wrong or empty one leaves the kept total short
                // and fails the test.
                if (pieces.size() == 1) heard();
            });
        else
            DocImageSource::load(url, owner, [heard](const QImage &picture) {
                if (picture.size() == QSize(24, 16)) heard();
            });
        // Every tenth owner stays, 300 out of 3000. The loop never returns to the event loop, so
        // calls queued for them wait until the passes below.
        if (i % 10 == 0) {
            kept.append(owner);
            continue;
        }
        // From at once to a little after the work is likely done.
        volatile int spun = 0;
        // The delay cycles with i: 2000 steps for i = 1, 78000 for i = 39. The volatile counter
        // stops the compiler from removing the loop.
        for (int k = 0; k < (i % 40) * 2000; ++k)
            spun = k;
        *freed = true;
        delete owner;
    }
    // The workers have to finish first, or a result could still be posted after the passes below.
    QThreadPool::globalInstance()->waitForDone();
    // Handling one queued event may post another, so the queue is emptied more than once.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCOMPARE(heardByFreed, 0);
    // Equality catches both faults: fewer than 300 means a lost call, more means an owner heard
    // twice.
    QCOMPARE(heardByKept, kept.size());
    // The kept owners are deleted only now, because they had to be alive while the queued calls
    // were delivered.
    qDeleteAll(kept);
}

#include "tst_docviews2.moc"
