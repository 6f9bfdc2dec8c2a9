/*
 * Checks how a board is stored in a Yjs-style document and what is read back from it, then the
 * code fed by that reading: connector geometry, search text and card heights. Document tests seed
 * a CanvasYDoc, change it through CanvasDocModel, and compare raw map entries through value and
 * text, or whole items through project. Where saving matters, encoded and reload carry the update
 * to a second client. Fixture tests read stored updates instead and need QUORREL_SOURCE_DIR. A
 * `_data` method fills the rows that Qt Test feeds, one run per row, to the method it is named
 * after.
 */
#include "Canvas/AffineConnector.h"
#include "Canvas/CanvasCardLayout.h"
#include "Canvas/CanvasDocModel.h"
#include "Canvas/CanvasFractionalIndex.h"
#include "Canvas/CanvasSearchText.h"
#include "Canvas/YUpdateCodec.h"
#include "Platform/UserSettings.h"
#include "Support/TextUtil.h"
#include "Texts/NativeLocalization.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest>
#include <cmath>

// Test columns travel in QVariant, which needs these types registered. The macro must stand
// outside any namespace and ahead of the first addColumn or QFETCH with the type.
Q_DECLARE_METATYPE(CanvasRect)
Q_DECLARE_METATYPE(CanvasItem)
Q_DECLARE_METATYPE(CanvasEndpoint)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<CanvasRect>)
Q_DECLARE_METATYPE(YAny)
Q_DECLARE_METATYPE(CanvasPoint)
Q_DECLARE_METATYPE(CanvasConnectionPair)

namespace {
// Fixed, so that two documents seeded alike can be compared byte by byte.
constexpr quint64 kClient = 77;

std::unique_ptr<CanvasYDoc> seededDoc()
{
    auto doc = std::make_unique<CanvasYDoc>(kClient);
    CanvasDocModel(*doc).seedEmptyDoc();
    return doc;
}

std::unique_ptr<CanvasYDoc> reload(const QByteArray &update)
{
    // A different client id than the author's, as two writers under one id would hand out the same
    // clocks.
    auto doc = std::make_unique<CanvasYDoc>(kClient + 1);
    doc->integrate(YUpdateCodec::decode(update));
    doc->advanceClock();
    return doc;
}

std::unique_ptr<CanvasYDoc> fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("QUORREL_SOURCE_DIR") + u"/tests/canvas/schema/fixtures/" + name + u".b64");
    // qFatal ends the whole program: a missing fixture is a broken setup, not one failed row.
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(name));
    // The file holds base64 text; trimming drops the line end after it before it is decoded.
    return reload(YUpdateCodec::snapshotBytes(QString::fromLatin1(file.readAll()).trimmed()));
}

QByteArray encoded(CanvasYDoc &doc)
{
    // Tests that expect a call to do nothing compare these bytes before and after it. Normalising
    // first keeps the form of the delete set from making a difference.
    doc.deleteSet().normalize();
    return YUpdateCodec::encode(doc.store(), doc.deleteSet());
}

// Keys of a map in the order they were first written.
QStringList writtenKeys(const YType *map)
{
    QStringList keys;
    for (const auto &[key, entry] : map->mapLast.entries()) keys.append(key);
    return keys;
}

QStringList ids(const CanvasRenderModel &model)
{
    // In drawing order, bottom first, since project returns its items that way.
    QStringList out;
    for (const CanvasItem &item : model.items) out.append(item.id());
    return out;
}

CanvasRenderModel project(CanvasYDoc &doc, CanvasDocModel::CardHeight height = {})
{
    return CanvasDocModel(doc).project({}, height);
}

const CanvasItem *itemWithID(const CanvasRenderModel &model, const QString &id)
{
    for (const CanvasItem &item : model.items) {
        // Points into `model`, so the caller must keep the projection in a variable while it uses
        // the result; a temporary would leave it dangling.
        if (item.id() == id) return &item;
    }
    return nullptr;
}

std::optional<YAny> value(CanvasYDoc &doc, const YType *map, const char *key)
{
    return doc.mapValue(map, QString::fromLatin1(key));
}

QString text(CanvasYDoc &doc, const YType *map, const char *key)
{
    const YType *t = doc.childType(map, QString::fromLatin1(key));
    return t ? doc.textString(t) : QStringLiteral("<none>");
}

// Ten units a character, whatever the font, so the card arithmetic is checked exactly.
class FixedMeasurer : public CanvasTextMeasurer {
public:
    // Counts graphemes, so an emoji of several UTF-16 units is one character. Size and weight make
    // no difference: 24 characters are 240 wide in every style.
    double width(const QString &text, double, Weight) const override { return 10.0 * TextUtil::graphemeCount(text); }
};

NativeLibraryItem libraryItem(const QString &id, const QString &kind, std::optional<QString> title, const QString &note = {},
                              std::optional<QUrl> image = std::nullopt)
{
    NativeLibraryItem item;
    item.id = QUuid::fromString(id);
    item.kind = kind;
    item.title = std::move(title);
    // Only a null note leaves the metadata entry out. An empty but non-null one, such as "", is
    // stored as an empty user note.
    if (!note.isNull()) item.metadata.insert(QStringLiteral("user_note"), note);
    item.imageURL = std::move(image);
    return item;
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A `_data` slot is not a test
// itself but is paired by name, so both must be renamed together.
class TestCanvasSchema : public QObject {
    Q_OBJECT

private slots:
    // Board schema.
    void seededDocument();
    void idsAreTenHexCharacters();
    void rectText_data();
    void rectText();
    void rectParse_data();
    void rectParse();
    void keyAfter_data();
    void keyAfter();
    void keyBetween_data();
    void keyBetween();
    void nextIndex_data();
    void nextIndex();
    void nextIndexKeepsStackingAfterLegacyKeys();
    void numbersSurviveASaveAsInts();
    void surfaceWithoutElementsGetsHolder_data();
    void surfaceWithoutElementsGetsHolder();

    // Creation.
    void createdKeyOrder();
    void noteText_data();
    void noteText();
    void textElementHasOneParagraph();
    void brushStroke_data();
    void brushStroke();
    void indexesAcrossElementsAndBlocks();
    void connectorEndpoints();
    void insertParagraphIntoMissingBlock();

    // Editing, deletion, duplication.
    void setRect();
    void setTextItemStyle_data();
    void setTextItemStyle();
    void textBoxTextReplacesParagraph();
    void connectorLabel();
    void editTextToEmpty();
    void deleteNote();
    void deleteElement();
    void deleteCountsNonStringEntries();
    void duplicateNote();
    void duplicateDefaults_data();
    void duplicateDefaults();
    void duplicateCard_data();
    void duplicateCard();
    void duplicateTextBox();
    void duplicateBrush();
    void duplicateNothing_data();
    void duplicateNothing();

    // Projection.
    void projectEmpty();
    void projectOtherClient_data();
    void projectOtherClient();
    void projectOrder();
    void projectWithoutElements_data();
    void projectWithoutElements();
    void projectFirstSurface();
    void endpoints_data();
    void endpoints();
    void rectOf_data();
    void rectOf();
    void equalityOfNaN();

    // Connector geometry.
    void anchors_data();
    void anchors();
    void nearestAnchorPrefersEarlier();
    void anchorSideNames_data();
    void anchorSideNames();
    void bezierControls_data();
    void bezierControls();
    void paths_data();
    void paths();

    // Search text and pairs.
    void searchText();
    void searchTextThroughLibrary();
    void manualPairs_data();
    void manualPairs();
    void featuredPairs();
    void emptyModel();

    // Card sizing.
    void fittingLines_data();
    void fittingLines();
    void cardHeight_data();
    void cardHeight();
    void userNote();
    void systemFontMeasures();
    void keptMeasuresAreTheFreshOnes();
};

// ---------------------------------------------------------------- board schema

void TestCanvasSchema::seededDocument()
{
    auto doc = seededDoc();
    // Everything below is read from the reloaded copy, so the order of keys is shown to survive
    // encoding and not just to hold in memory.
    auto loaded = reload(encoded(*doc));
    CanvasDocModel model(*loaded);
    const YType *blocks = model.blocksType();
    QCOMPARE(loaded->mapKeys(blocks), QStringList({"page-root", "surface-root"}));
    // paragraphIDs lists the children of any block, not only paragraphs: here it shows that the
    // surface hangs below the page.
    QCOMPARE(model.paragraphIDs("page-root"), QStringList({"surface-root"}));
    const YType *page = model.block("page-root");
    QCOMPARE(writtenKeys(page), QStringList({"sys:id", "sys:flavour", "sys:version", "sys:children", "prop:title"}));
    QCOMPARE(value(*loaded, page, "sys:version"), YAny::fromInt(2));
    const YType *surface = model.block("surface-root");
    QCOMPARE(writtenKeys(surface), QStringList({"sys:id", "sys:flavour", "sys:version", "sys:children", "prop:elements"}));
    QCOMPARE(value(*loaded, surface, "sys:version"), YAny::fromInt(5));
    // `prop:elements` is not the element map itself but a holder with a `type` and a `value`;
    // elementsType must find the map inside it.
    const YType *holder = loaded->childType(surface, "prop:elements");
    QCOMPARE(value(*loaded, holder, "type"), YAny::fromString("$blocksuite:internal:native$"));
    QVERIFY(model.elementsType());
    QCOMPARE(model.surfaceID(), std::optional<QString>("surface-root"));
    QVERIFY(model.project({}, {}).items.isEmpty());
    // Same client, same update.
    QCOMPARE(encoded(*seededDoc()), encoded(*doc));
}

void TestCanvasSchema::idsAreTenHexCharacters()
{
    // Eight hex digits, a fixed 0, and one more digit: as bytes, the fifth and last is always
    // below 16.
    const QRegularExpression form("^[0-9A-F]{8}0[0-9A-F]$");
    for (int i = 0; i < 50; ++i) QVERIFY(form.match(CanvasDocModel::newID()).hasMatch());
}

void TestCanvasSchema::rectText_data()
{
    QTest::addColumn<CanvasRect>("rect");
    QTest::addColumn<QString>("text");
    // Whole numbers keep ".0", so 120 is written as 120.0.
    QTest::newRow("integral keeps .0") << CanvasRect{120, -40, 220, 140} << "[120.0,-40.0,220.0,140.0]";
    // The shortest digits that read back as the same double: 0.1 stays 0.1, while a third needs
    // sixteen digits.
    QTest::newRow("shortest fraction") << CanvasRect{0.1, 2.5, 1.0 / 3, 96} << "[0.1,2.5,0.3333333333333333,96.0]";
    // A number in exponent form gets no ".0" added.
    QTest::newRow("huge") << CanvasRect{1e21, 0, 1, 1} << "[1e+21,0.0,1.0,1.0]";
}

void TestCanvasSchema::rectText()
{
    QFETCH(CanvasRect, rect);
    QFETCH(QString, text);
    QCOMPARE(rect.text(), text);
    // The text must read back as exactly the same rect, otherwise saving alone would move items.
    QCOMPARE(CanvasRect::parse(text), rect);
}

void TestCanvasSchema::rectParse_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<CanvasRect>("rect");
    // The rect taken whenever the text does not come down to exactly four numbers.
    const CanvasRect fallback{0, 0, 160, 96};
    QTest::newRow("absent") << std::optional<QString>() << fallback;
    QTest::newRow("integral") << std::optional<QString>("[1,2,3,4]") << CanvasRect{1, 2, 3, 4};
    // Pieces that are no numbers are dropped before counting: five pieces leave 1, 2, 3 and 4,
    // which is a valid rect.
    QTest::newRow("junk piece dropped") << std::optional<QString>("[1,x,2,3,4]") << CanvasRect{1, 2, 3, 4};
    QTest::newRow("empty piece dropped") << std::optional<QString>("[1,,2,3,4]") << CanvasRect{1, 2, 3, 4};
    QTest::newRow("three numbers") << std::optional<QString>("[1,2,3]") << fallback;
    // Nothing is cut off to make four: five good numbers are as wrong as three.
    QTest::newRow("five numbers") << std::optional<QString>("[1,2,3,4,5]") << fallback;
    // White space is allowed around the numbers, but not ahead of the opening bracket.
    QTest::newRow("space before bracket") << std::optional<QString>(" [1,2,3,4]") << fallback;
    // A plus sign and an exponent are read as well: -4e1 is -40.
    QTest::newRow("spaces and tabs inside") << std::optional<QString>("[ 1,\t2 ,+3,-4e1]") << CanvasRect{1, 2, 3, -40};
    QTest::newRow("no brackets") << std::optional<QString>("1.5,2,3,4") << CanvasRect{1.5, 2, 3, 4};
    // "nan" and "inf" count as junk, so six pieces leave four numbers and no endless rect can
    // enter the model.
    QTest::newRow("non-finite dropped") << std::optional<QString>("[nan,inf,1,2,3,4]") << CanvasRect{1, 2, 3, 4};
    // Were 0x10 read as 16, there would be five numbers and the fallback; dropped, it leaves four.
    QTest::newRow("hex dropped") << std::optional<QString>("[0x10,1,2,3,4]") << CanvasRect{1, 2, 3, 4};
    // Rounded as the nearest double, with 15 digits and past them.
    QTest::newRow("decimals exact") << std::optional<QString>("[0.1,-2.675,123456789.012345,1234567890.1234567]")
                                    << CanvasRect{0.1, -2.675, 123456789.012345, 1234567890.1234567};
}

void TestCanvasSchema::rectParse()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(CanvasRect, rect);
    QCOMPARE(CanvasRect::parse(text), rect);
}

void TestCanvasSchema::keyAfter_data()
{
    QTest::addColumn<QString>("key");
    // Empty where no valid key sorts above the given one.
    QTest::addColumn<std::optional<QString>>("next");
    // The digits run 0-9, A-Z, a-z, so A follows 9. Plain counting would give "a10", which sorts
    // below "a9".
    QTest::newRow("a9") << "a9" << std::optional<QString>("aA");
    // The head letter tells how many digits follow: "a" has one, "b" two. After the last one-digit
    // key comes the first with two.
    QTest::newRow("az carries") << "az" << std::optional<QString>("b00");
    // Capital heads are the integers below "a0", and "Zz" is the last of them.
    QTest::newRow("Zz to a0") << "Zz" << std::optional<QString>("a0");
    // The key after a fraction is the next whole integer, which keeps new keys short.
    QTest::newRow("fraction") << "a0V" << std::optional<QString>("a1");
    // Read as integer "a1" with fraction "0". A fraction may not end in 0, so the key is invalid,
    // but a larger valid one still exists.
    QTest::newRow("legacy a10") << "a10" << std::optional<QString>("a2");
    QTest::newRow("legacy a1.5") << "a1.5" << std::optional<QString>("a2");
    // The head asks for one digit and there is none. "a0" is longer than "a" and therefore sorts
    // above it.
    QTest::newRow("lone a") << "a" << std::optional<QString>("a0");
    // "b" needs two digits, so the integer is filled up: "b30" is the first valid key above "b3".
    QTest::newRow("short b3") << "b3" << std::optional<QString>("b30");
    // The minus sign sorts below every digit, so "a0" is already above "a-5".
    QTest::newRow("negative") << "a-5" << std::optional<QString>("a0");
    QTest::newRow("digit head") << "7" << std::optional<QString>("a0");
    QTest::newRow("empty") << "" << std::optional<QString>("a0");
    // The underscore sits between the capitals and the small letters, so every capital head is
    // below it and "a0" is the first choice above.
    QTest::newRow("between cases") << "_x" << std::optional<QString>("a0");
    // The tilde sorts above "z", the highest head letter, so no valid key can follow.
    QTest::newRow("above z") << "~" << std::optional<QString>();
    // The tilde in a digit's place beats every digit, so no key with head "b" is large enough and
    // the search moves on to head "c".
    QTest::newRow("wide char in integer") << "b~1" << std::optional<QString>("c000");
    // No integer is left above this one, so the key grows by a fraction instead; "V" is the middle
    // digit.
    QTest::newRow("largest integer") << "z" + QString(26, 'z') << std::optional<QString>("z" + QString(26, 'z') + "V");
    // The result must sort above "z." in the fraction. "z0" would, but a fraction may not end in
    // 0, so "z1" is taken.
    QTest::newRow("largest integer, legacy fraction") << "z" + QString(26, 'z') + "z.0"
                                                     << std::optional<QString>("z" + QString(26, 'z') + "z1");
}

void TestCanvasSchema::keyAfter()
{
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, next);
    const std::optional<QString> actual = CanvasFractionalIndex::keyAfter(key);
    QCOMPARE(actual, next);
    // Whatever the input, a returned key must be valid and sort above it; otherwise a new item
    // could land under an old one.
    if (actual) {
        QVERIFY(CanvasFractionalIndex::isValidKey(*actual));
        QVERIFY(*actual > key);
    }
}

void TestCanvasSchema::keyBetween_data()
{
    QTest::addColumn<std::optional<QString>>("lower");
    QTest::addColumn<std::optional<QString>>("upper");
    QTest::addColumn<std::optional<QString>>("key");
    using O = std::optional<QString>;
    QTest::newRow("open") << O() << O() << O("a0");
    QTest::newRow("after") << O("a0") << O() << O("a1");
    // Going below "a0" moves to the capital heads instead of failing.
    QTest::newRow("before") << O() << O("a0") << O("Zz");
    // No integer lies between, so a fraction is added: "V" is digit 31 of 62, the middle.
    QTest::newRow("adjacent integers") << O("a0") << O("a1") << O("a0V");
    // Halfway from V, digit 31, to the end of the digits at 62 is 46.5, which rounds to digit 47,
    // "l".
    QTest::newRow("fractions") << O("a0V") << O("a1") << O("a0l");
    QTest::newRow("reversed") << O("a1") << O("a0") << O();
    // Unlike keyAfter, which turns "a10" into "a2", this call gives no key for a bound that is
    // invalid itself.
    QTest::newRow("legacy bound") << O("a10") << O() << O();
}

void TestCanvasSchema::keyBetween()
{
    QFETCH(std::optional<QString>, lower);
    QFETCH(std::optional<QString>, upper);
    QFETCH(std::optional<QString>, key);
    QCOMPARE(CanvasFractionalIndex::keyBetween(lower, upper), key);
}

void TestCanvasSchema::nextIndex_data()
{
    QTest::addColumn<QStringList>("blockIndexes");
    QTest::addColumn<QStringList>("elementIndexes");
    QTest::addColumn<QString>("next");
    QTest::newRow("empty canvas") << QStringList() << QStringList() << "a0";
    // Compared as texts, "a12" is below "a7", so the block holds the top key and the next is "a8".
    QTest::newRow("block and element") << QStringList({"a7"}) << QStringList({"a12"}) << "a8";
    QTest::newRow("valid keys") << QStringList({"a0", "a0V"}) << QStringList({"a1"}) << "a2";
    // "a9" is the greatest of the three as text, although "a11" was the last one handed out.
    QTest::newRow("legacy run past a9") << QStringList({"a9", "a10", "a11"}) << QStringList() << "aA";
    QTest::newRow("lone a") << QStringList({"a"}) << QStringList() << "a0";
    QTest::newRow("fraction text") << QStringList({"a1.5"}) << QStringList() << "a2";
    // "~" is the greatest text, but nothing can follow it. It is passed over, and the key is built
    // on "b3".
    QTest::newRow("unreachable key skipped") << QStringList({"~", "b3"}) << QStringList() << "b30";
}

void TestCanvasSchema::nextIndex()
{
    QFETCH(QStringList, blockIndexes);
    QFETCH(QStringList, elementIndexes);
    QFETCH(QString, next);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    for (const QString &index : blockIndexes) {
        // Creating the frame gives it a valid index; the row's key, often one the model would not
        // produce, then replaces it.
        const QString id = model.createFrame({}, {});
        doc->mapSet(model.block(id), "prop:index", YAny::fromString(index));
    }
    for (const QString &index : elementIndexes) {
        const QString id = model.createConnector({}, {});
        doc->mapSet(model.element(id), "index", YAny::fromString(index));
    }
    // Values that are not texts do not count.
    doc->mapSet(model.block("page-root"), "prop:index", YAny::fromInt(99));
    // The number on the page block must not count, whatever its size: the page is no item and its
    // index is no text.
    QCOMPARE(model.nextIndex(), next);
}

// The fault: from the eleventh item on, new items went under the old ones.
void TestCanvasSchema::nextIndexKeepsStackingAfterLegacyKeys()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    // Gives the notes "a0" to "a11", the keys that counting in decimals would produce; the top one
    // is "a9".
    for (int i = 0; i < 12; ++i) {
        const QString id = model.createNote({}, "#FFF5AB", {}, {});
        doc->mapSet(model.block(id), "prop:index", YAny::fromString("a" + QString::number(i)));
    }
    QStringList created;
    // Seventy is enough to cross a carry: 52 frames take "aA" to "az", and the next one gets
    // "b00".
    for (int i = 0; i < 70; ++i) created.append(model.createFrame({double(i), 0, 1, 1}, {}));
    const QStringList order = ids(project(*doc));
    // The last seventy items must be the new frames in the order they were made, above all twelve
    // notes.
    QCOMPARE(order.mid(order.size() - created.size()), created);
}

void TestCanvasSchema::numbersSurviveASaveAsInts()
{
    auto doc = seededDoc();
    const QString id = CanvasDocModel(*doc).createNote({0.1, 0, 220, 140}, "#FFF5AB", {}, {});
    const auto before = project(*doc);
    // In memory the size is a double, as it was written; the encoder stores whole doubles as
    // integers, so after a reload it is an Int.
    QCOMPARE(value(*doc, CanvasDocModel(*doc).block(id), "prop:fontSize"), YAny::fromDouble(14));
    auto loaded = reload(encoded(*doc));
    QCOMPARE(value(*loaded, CanvasDocModel(*loaded).block(id), "prop:fontSize"), YAny::fromInt(14));
    // The projection must not depend on the number's kind, or a board would change just by being
    // saved.
    QCOMPARE(project(*loaded), before);
    // A fraction cannot become an integer and has to come back unchanged.
    QCOMPARE(project(*loaded).items.first().as<CanvasNote>()->rect.x, 0.1);
}

void TestCanvasSchema::surfaceWithoutElementsGetsHolder_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<bool>("created");
    // With no holder at all, the first element created also creates the holder and its map.
    QTest::newRow("no prop:elements") << "no-elements" << true;
    // A holder that exists but lacks its `value` map is left alone, and creating an element then
    // writes nothing.
    QTest::newRow("holder without value") << "holder-without-value" << false;
}

void TestCanvasSchema::surfaceWithoutElementsGetsHolder()
{
    QFETCH(QString, fixtureName);
    QFETCH(bool, created);
    auto doc = fixture(fixtureName);
    CanvasDocModel model(*doc);
    const QString stroke = model.createBrushStroke({{1, 1}, {4, 5}}, 2);
    const QString connector = model.createConnector({}, {});
    QCOMPARE(model.element(stroke) != nullptr, created);
    QCOMPARE(model.element(connector) != nullptr, created);
    const YType *holder = doc->childType(model.block("surface-root"), "prop:elements");
    QVERIFY(holder);
    // `type` is written before `value`, as in a seeded document.
    if (created) QCOMPARE(writtenKeys(holder), QStringList({"type", "value"}));
    QCOMPARE(project(*doc).items.size(), created ? 2 : 0);
}

// ---------------------------------------------------------------- creation

void TestCanvasSchema::createdKeyOrder()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString note = model.createNote({1, 2, 3, 4}, "#FFF5AB", "hi", "T");
    const QString frame = model.createFrame({}, "F");
    const QString textBox = model.createTextElement({}, "t");
    const QString card = model.insertItemCard("item", {100, 100});
    const QString stroke = model.createBrushStroke({{0, 0}, {3, 3}}, 2);
    const QString connector = model.createConnector({}, {});
    // The entries every block begins with, in this order.
    const QStringList common{"sys:id", "sys:flavour", "sys:version", "sys:children"};
    // writtenKeys gives the order of writing, so moving one write inside a create call is enough
    // to fail here, even with equal values.
    QCOMPARE(writtenKeys(model.block(note)),
             (common + QStringList{"prop:xywh", "prop:background", "prop:title", "prop:fontSize", "prop:bold", "prop:italic",
                                  "prop:underline", "prop:index", "prop:rotate"}));
    QCOMPARE(writtenKeys(model.block(model.paragraphIDs(note).first())),
             (common + QStringList{"prop:type", "prop:collapsed", "prop:text"}));
    QCOMPARE(writtenKeys(model.block(frame)), (common + QStringList{"prop:xywh", "prop:index", "prop:background", "prop:title"}));
    QCOMPARE(writtenKeys(model.block(textBox)),
             (common + QStringList{"prop:xywh", "prop:index", "prop:lockedBySelf", "prop:color", "prop:fontFamily",
                                  "prop:fontStyle", "prop:fontWeight", "prop:textAlign", "prop:scale", "prop:rotate",
                                  "prop:hasMaxWidth"}));
    QCOMPARE(writtenKeys(model.block(card)), (common + QStringList{"prop:xywh", "prop:index", "prop:rotate", "prop:itemId"}));
    // insertItemCard takes the centre: 100 - 216 / 2 is -8 and 100 - 80 / 2 is 60.
    QCOMPARE(value(*doc, model.block(card), "prop:xywh"), YAny::fromString("[-8.0,60.0,216.0,80.0]"));
    QCOMPARE(writtenKeys(model.element(stroke)),
             QStringList({"type", "id", "index", "seed", "points", "xywh", "color", "lineWidth", "rotate"}));
    QCOMPARE(writtenKeys(model.element(connector)),
             QStringList({"type", "id", "index", "seed", "mode", "source", "target", "stroke", "strokeWidth", "strokeStyle",
                          "frontEndpointStyle", "rearEndpointStyle", "rough", "roughness", "text"}));
    // A new connector has the key but no nested text yet; the text is made when a label is first
    // set.
    QCOMPARE(value(*doc, model.element(connector), "text"), YAny::undefined());
    QCOMPARE(value(*doc, model.element(connector), "roughness"), YAny::fromDouble(1.4));
    // Only blocks are children of the surface. The stroke and the connector live in the element
    // map and must not show up here.
    QCOMPARE(model.paragraphIDs("surface-root"), QStringList({note, frame, textBox, card}));
}

void TestCanvasSchema::noteText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paragraphs");
    // Line breaks, even one at the end, stay inside the single paragraph.
    QTest::newRow("several lines, one paragraph") << "one\ntwo\n" << QStringList({"one\ntwo\n"});
    // An empty note has no paragraph block at all, in contrast to a text box, which gets one even
    // when empty.
    QTest::newRow("empty") << "" << QStringList();
}

void TestCanvasSchema::noteText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paragraphs);
    auto doc = seededDoc();
    const QString id = CanvasDocModel(*doc).createNote({}, "#FFF5AB", text, {});
    QCOMPARE(project(*doc).items.first().as<CanvasNote>()->paragraphs, paragraphs);
    QCOMPARE(CanvasDocModel(*doc).paragraphIDs(id).size(), paragraphs.size());
}

void TestCanvasSchema::textElementHasOneParagraph()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createTextElement({}, {});
    const QStringList paragraphs = model.paragraphIDs(id);
    QCOMPARE(paragraphs.size(), 1);
    QCOMPARE(text(*doc, model.block(paragraphs.first()), "prop:text"), QString());
    QVERIFY(project(*doc).items.isEmpty()); // an empty text box is not drawn
}

void TestCanvasSchema::brushStroke_data()
{
    QTest::addColumn<QList<CanvasPoint>>("points");
    QTest::addColumn<QString>("xywh");
    QTest::addColumn<QList<CanvasPoint>>("drawn");
    // A box of no size is raised to 1 by 1, so even a dot has some area.
    QTest::newRow("one point") << QList<CanvasPoint>{{5, 6}} << "[5.0,6.0,1.0,1.0]" << QList<CanvasPoint>{{5, 6}};
    // Each side is raised on its own: the width stays 10 and only the height becomes 1.
    QTest::newRow("horizontal") << QList<CanvasPoint>{{0, 3}, {10, 3}} << "[0.0,3.0,10.0,1.0]"
                                << QList<CanvasPoint>{{0, 3}, {10, 3}};
    // The corner is the least x and y, (1, 2), and the size is 7 - 1 = 6 by 9 - 2 = 7, whatever
    // the order of the points.
    QTest::newRow("box") << QList<CanvasPoint>{{4, 9}, {1, 2}, {7, 5}} << "[1.0,2.0,6.0,7.0]"
                         << QList<CanvasPoint>{{4, 9}, {1, 2}, {7, 5}};
}

void TestCanvasSchema::brushStroke()
{
    QFETCH(QList<CanvasPoint>, points);
    QFETCH(QString, xywh);
    QFETCH(QList<CanvasPoint>, drawn);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createBrushStroke(points, 3);
    QCOMPARE(value(*doc, model.element(id), "xywh"), YAny::fromString(xywh));
    const std::optional<YAny> stored = value(*doc, model.element(id), "points");
    // Whole coordinates are stored as doubles too, although the values given are integers.
    QCOMPARE(stored->array().front().array().front().kind(), YAny::Kind::Double);
    const YAny seed = *value(*doc, model.element(id), "seed");
    // The seed is an Int from 0 to 1999999999, chosen on creation, so only its range can be
    // checked.
    QVERIFY(seed.kind() == YAny::Kind::Int && seed.toInt() >= 0 && seed.toInt() <= 1999999999);
    const CanvasRenderModel projected = project(*doc);
    const CanvasBrush *brush = projected.items.first().as<CanvasBrush>();
    // Points are stored relative to the box corner and drawn with the corner added back, so they
    // must come out as they went in.
    QCOMPARE(brush->points, drawn);
    QCOMPARE(brush->color, QString("--affine-palette-line-black"));
    QCOMPARE(brush->lineWidth, 3.0);
}

void TestCanvasSchema::indexesAcrossElementsAndBlocks()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString first = model.createConnector({}, {});
    const QString second = model.createConnector({}, {});
    const QString note = model.createNote({}, "#FFF5AB", {}, {});
    // A stroke without points writes nothing: the returned id names neither an element nor a
    // block.
    const QString nothing = model.createBrushStroke({}, 2);
    QCOMPARE(value(*doc, model.element(first), "index"), YAny::fromString("a0"));
    QCOMPARE(value(*doc, model.element(second), "index"), YAny::fromString("a1"));
    // Blocks and elements share one stacking order, so the note continues after the connectors
    // instead of starting at "a0" again.
    QCOMPARE(value(*doc, model.block(note), "prop:index"), YAny::fromString("a2"));
    QVERIFY(!model.element(nothing) && !model.block(nothing));
}

void TestCanvasSchema::connectorEndpoints()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    // "A" and "B" name no items in this document; an end is stored without checking that its
    // target exists.
    const QString id = model.createConnector(CanvasEndpoint::attached("A"), CanvasEndpoint::attached("B", "left"));
    QCOMPARE(value(*doc, model.element(id), "source"), YAny::fromObject({{"id", YAny::fromString("A")}}));
    QCOMPARE(value(*doc, model.element(id), "target"),
             YAny::fromObject({{"id", YAny::fromString("B")}, {"side", YAny::fromString("left")}}));
    // The end is replaced as one object: no `id` may be left beside the position, or it would be
    // read as attached.
    model.setConnectorEndpoint(id, "source", CanvasEndpoint::free({3, 4}));
    QCOMPARE(value(*doc, model.element(id), "source"),
             YAny::fromObject({{"position", YAny::fromArray({YAny::fromDouble(3), YAny::fromDouble(4)})}}));
    const CanvasRenderModel projected = project(*doc);
    const CanvasConnector *connector = projected.items.first().as<CanvasConnector>();
    QCOMPARE(connector->source, CanvasEndpoint::free({3, 4}));
    QCOMPARE(connector->target, CanvasEndpoint::attached("B", "left"));
    QCOMPARE(connector->mode, 2);
    QCOMPARE(connector->stroke, QString("--affine-palette-line-grey"));
}

void TestCanvasSchema::insertParagraphIntoMissingBlock()
{
    auto doc = seededDoc();
    const quint64 clock = doc->nextClock();
    QCOMPARE(CanvasDocModel(*doc).insertParagraph("NOPE", "x"), std::nullopt);
    // An unmoved clock shows that nothing was written, not even an orphan paragraph block that no
    // note lists.
    QCOMPARE(doc->nextClock(), clock);
}

// ---------------------------------------------------------------- editing

void TestCanvasSchema::setRect()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString note = model.createNote({}, "#FFF5AB", {}, {});
    const QString stroke = model.createBrushStroke({{0, 0}}, 1);
    // One call serves both kinds: it has to find out whether the id is a block or an element, as
    // the key differs, `prop:xywh` or `xywh`.
    model.setRect(note, {1, 2, 3, 4});
    model.setRect(stroke, {5, 6, 7, 8});
    QCOMPARE(value(*doc, model.block(note), "prop:xywh"), YAny::fromString("[1.0,2.0,3.0,4.0]"));
    QCOMPARE(value(*doc, model.element(stroke), "xywh"), YAny::fromString("[5.0,6.0,7.0,8.0]"));
    const QByteArray before = encoded(*doc);
    model.setRect("NOTHING", {1, 1, 1, 1});
    // Equal bytes mean that an unknown id leaves no trace in the update.
    QCOMPARE(encoded(*doc), before);
}

void TestCanvasSchema::setTextItemStyle_data()
{
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("weight");
    QTest::newRow("bold only") << false << true << "normal" << 700;
    QTest::newRow("italic only") << true << false << "italic" << 400;
}

void TestCanvasSchema::setTextItemStyle()
{
    QFETCH(bool, italic);
    QFETCH(bool, bold);
    QFETCH(QString, style);
    QFETCH(int, weight);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createTextElement({}, "x");
    // Italic comes before bold in the argument list; the rows set exactly one of the two, so
    // swapped arguments would show.
    model.setTextItemStyle(id, italic, bold);
    QCOMPARE(value(*doc, model.block(id), "prop:fontStyle"), YAny::fromString(style));
    // The weight is stored as an Int, 700 for bold and 400 otherwise, while the style is a word.
    QCOMPARE(value(*doc, model.block(id), "prop:fontWeight"), YAny::fromInt(weight));
    const CanvasRenderModel projected = project(*doc);
    const CanvasTextElement *element = projected.items.first().as<CanvasTextElement>();
    QCOMPARE(element->bold, bold);
    QCOMPARE(element->italic, italic);
}

void TestCanvasSchema::textBoxTextReplacesParagraph()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createTextElement({}, {});
    model.setTextItemText(id, "hello");
    model.setTextItemText(id, "world 🌍");
    // The second text goes into the same paragraph; a new one per edit would make the box grow a
    // line each time.
    QCOMPARE(model.paragraphIDs(id).size(), 1);
    QCOMPARE(text(*doc, model.block(model.paragraphIDs(id).first()), "prop:text"), QString("world 🌍"));
    QCOMPARE(project(*doc).items.first().as<CanvasTextElement>()->text, QString("world 🌍"));
}

void TestCanvasSchema::connectorLabel()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createConnector({}, {});
    // The first label turns the undefined entry into a nested text, and the second edits that
    // text. Both steps go through the same call.
    model.setTextItemText(id, "first");
    QCOMPARE(text(*doc, model.element(id), "text"), QString("first"));
    model.setTextItemText(id, "second");
    QCOMPARE(text(*doc, model.element(id), "text"), QString("second"));
    QCOMPARE(project(*doc).items.first().as<CanvasConnector>()->text, QString("second"));
}

void TestCanvasSchema::editTextToEmpty()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createFrame({}, "Title");
    model.editText(id, "prop:title", {});
    // Clearing empties the nested text but keeps it, so the title can be edited again.
    QCOMPARE(text(*doc, model.block(id), "prop:title"), QString());
    model.editText(id, "prop:missing", "x"); // no nested text there: nothing happens
    QVERIFY(!doc->childType(model.block(id), "prop:missing"));
}

void TestCanvasSchema::deleteNote()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString keep = model.createFrame({}, {});
    const QString note = model.createNote({}, "#FFF5AB", "para", "T");
    const QString paragraph = model.paragraphIDs(note).first();
    model.remove(note);
    // The note leaves the list of children, which is what takes it off the board.
    QCOMPARE(model.paragraphIDs("surface-root"), QStringList({keep}));
    QVERIFY(model.block(note));
    // The block's entry stays in the block map, emptied of its keys; code that looks up a block
    // must expect such empty ones.
    QVERIFY(doc->mapKeys(model.block(note)).isEmpty());
    // The paragraph below the note is not removed with it. It is no item by itself, so the
    // projection does not show it.
    QVERIFY(model.block(paragraph));
    QCOMPARE(ids(project(*doc)), QStringList({keep}));
    // Survives a save and a load the same way.
    auto loaded = reload(encoded(*doc));
    QCOMPARE(ids(project(*loaded)), QStringList({keep}));
}

void TestCanvasSchema::deleteElement()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString stroke = model.createBrushStroke({{0, 0}}, 1);
    const QString connector = model.createConnector({}, {});
    model.remove(stroke);
    // An element goes from its map altogether, in contrast to a block, whose emptied entry stays.
    QVERIFY(!model.element(stroke));
    QCOMPARE(ids(project(*doc)), QStringList({connector}));
    const QByteArray before = encoded(*doc);
    model.remove("UNKNOWN");
    QCOMPARE(encoded(*doc), before);
}

// Another client's non-text entry ahead of the id must not shift which entry goes.
void TestCanvasSchema::deleteCountsNonStringEntries()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    YType *children = doc->childType(model.block("surface-root"), "sys:children");
    // Built by hand because the model only adds texts to this list; the item is appended under the
    // children array as another client could do.
    auto item = std::make_unique<YItem>();
    item->id = {doc->clientID(), doc->nextClock()};
    item->setParent(YParentRef::item(children->item->id));
    item->content = YContent::any({YAny::fromInt(7)});
    doc->integrateItem(std::move(item));
    // The hand-made item took the next clock, so the clock is moved on before the model writes
    // again.
    doc->advanceClock();
    const QString a = model.createFrame({}, {});
    const QString b = model.createFrame({}, {});
    // The list is now 7, a, b. Among the texts b is at position 1, but in the array at 2; deleting
    // at 1 would remove a.
    model.remove(b);
    QCOMPARE(model.paragraphIDs("surface-root"), QStringList({a}));
    // The number and a are left, so exactly one entry went.
    QCOMPARE(CanvasDocModel::arrayValues(*doc, children).size(), size_t(2));
}

void TestCanvasSchema::duplicateNote()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString note = model.createNote({10, 10, 220, 140}, "#ABCDEF", {}, "Title");
    model.insertParagraph(note, "one");
    model.insertParagraph(note, "two");
    // The size and the weight are changed away from the defaults to show that a copy does not take
    // them over.
    doc->mapSet(model.block(note), "prop:fontSize", YAny::fromDouble(30));
    doc->mapSet(model.block(note), "prop:bold", YAny::fromBool(true));
    const std::optional<QString> copy = model.duplicate(note, 20, 20);
    QVERIFY(copy);
    const CanvasRenderModel projected = project(*doc);
    const CanvasNote *source = itemWithID(projected, note)->as<CanvasNote>();
    const CanvasNote *duplicate = itemWithID(projected, *copy)->as<CanvasNote>();
    QCOMPARE(duplicate->rect, (CanvasRect{30, 30, 220, 140}));
    QCOMPARE(duplicate->title, QString("Title"));
    QCOMPARE(duplicate->background, QString("#ABCDEF"));
    QCOMPARE(duplicate->paragraphs, QStringList({"one", "two"}));
    // A copy is made like a new note from rect, background, title and paragraphs, so the size is
    // back at 14.
    QCOMPARE(duplicate->fontSize, 14.0);
    QVERIFY(!duplicate->bold);
    // A copy gets the next stacking key and lies on top, not beside its source in the order.
    QVERIFY(duplicate->index > source->index);
    QCOMPARE(model.paragraphIDs("surface-root"), QStringList({note, *copy}));
}

void TestCanvasSchema::duplicateDefaults_data()
{
    QTest::addColumn<QString>("flavour");
    QTest::addColumn<QString>("background");
    // This colour is filled in only when copying. A note without a background projects as
    // transparent, so source and copy differ in that case.
    QTest::newRow("note") << "affine:note" << "#fff7ad";
    QTest::newRow("frame") << "affine:frame" << "--affine-palette-transparent";
}

void TestCanvasSchema::duplicateDefaults()
{
    QFETCH(QString, flavour);
    QFETCH(QString, background);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = flavour == u"affine:note" ? model.createNote({}, "#FFF5AB", {}, {}) : model.createFrame({}, "F");
    // Removes the entry that creation always writes, so duplicate has to fall back on its own
    // default.
    doc->mapDelete(model.block(id), "prop:background");
    const QString copy = *model.duplicate(id, 0, 0);
    QCOMPARE(value(*doc, model.block(copy), "prop:background"), YAny::fromString(background));
}

void TestCanvasSchema::duplicateCard_data()
{
    QTest::addColumn<QString>("xywh");
    QTest::addColumn<QString>("copyRect");
    // The centre (108, 40) moves by (10, 5) to (118, 45); half the card size taken off gives (10,
    // 5).
    QTest::newRow("inserted size") << "[0,0,216,80]" << "[10.0,5.0,216.0,80.0]";
    // A copy always has the inserted size, around the moved centre: (250, 150) plus (10, 5), less
    // (108, 40), is (152, 115).
    QTest::newRow("large") << "[0,0,500,300]" << "[152.0,115.0,216.0,80.0]";
    // An unreadable rect counts as 160 by 96 at the origin: (80, 48) plus (10, 5), less (108, 40),
    // is (-18, 13).
    QTest::newRow("malformed") << "junk" << "[-18.0,13.0,216.0,80.0]";
}

void TestCanvasSchema::duplicateCard()
{
    QFETCH(QString, xywh);
    QFETCH(QString, copyRect);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString card = model.insertItemCard("ITEM", {0, 0});
    doc->mapSet(model.block(card), "prop:xywh", YAny::fromString(xywh));
    const QString copy = *model.duplicate(card, 10, 5);
    QCOMPARE(value(*doc, model.block(copy), "prop:xywh"), YAny::fromString(copyRect));
    QCOMPARE(value(*doc, model.block(copy), "prop:itemId"), YAny::fromString("ITEM"));
}

void TestCanvasSchema::duplicateTextBox()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createTextElement({0, 0, 50, 20}, "hello");
    model.setTextItemStyle(id, true, true);
    const QString copy = *model.duplicate(id, 5, 5);
    const CanvasRenderModel projected = project(*doc);
    const CanvasTextElement *element = itemWithID(projected, copy)->as<CanvasTextElement>();
    QCOMPARE(element->text, QString("hello"));
    QCOMPARE(element->rect, (CanvasRect{5, 5, 50, 20}));
    // As with notes, the style stays behind: text and rect are copied, bold and italic are not.
    QVERIFY(!element->bold && !element->italic);
    QCOMPARE(model.paragraphIDs(copy).size(), 1);
}

void TestCanvasSchema::duplicateBrush()
{
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString id = model.createBrushStroke({{10, 10}, {20, 30}}, 5);
    model.setTextItemText(id, "label"); // a nested text is copied as a new one
    const QString copy = *model.duplicate(id, 100, 0);
    // The points are equal although the copy has moved, because they are relative to the box and
    // only `xywh` takes the offset.
    for (const char *key : {"seed", "points", "color", "lineWidth", "type", "rotate"})
        QCOMPARE(value(*doc, model.element(copy), key), value(*doc, model.element(id), key));
    // The id is also stored inside the element, so it has to be rewritten and not copied with the
    // rest.
    QCOMPARE(value(*doc, model.element(copy), "id"), YAny::fromString(copy));
    QCOMPARE(text(*doc, model.element(copy), "text"), QString("label"));
    const CanvasRenderModel projected = project(*doc);
    const CanvasBrush *brush = itemWithID(projected, copy)->as<CanvasBrush>();
    QCOMPARE(brush->points, (QList<CanvasPoint>{{110, 10}, {120, 30}}));
}

void TestCanvasSchema::duplicateNothing_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("page") << "page-root";
    QTest::newRow("surface") << "surface-root";
    // Stands for a real paragraph id, which exists only once the note is made; the test swaps it
    // in.
    QTest::newRow("paragraph") << "PARAGRAPH";
    QTest::newRow("unknown") << "UNKNOWN";
}

void TestCanvasSchema::duplicateNothing()
{
    QFETCH(QString, id);
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    const QString note = model.createNote({}, "#FFF5AB", "x", {});
    const QString target = id == u"PARAGRAPH" ? model.paragraphIDs(note).first() : id;
    const QByteArray before = encoded(*doc);
    QCOMPARE(model.duplicate(target, 1, 1), std::nullopt);
    // A refused copy must not leave a half-made block or a moved child list behind.
    QCOMPARE(encoded(*doc), before);
}

// ---------------------------------------------------------------- projection

void TestCanvasSchema::projectEmpty()
{
    // Not seeded, so there is neither a page nor a surface: projecting must cope with a document
    // that has no blocks.
    CanvasYDoc empty(kClient);
    const CanvasRenderModel model = project(empty);
    QVERIFY(model.items.isEmpty());
    QCOMPARE(model.title, QString());
}

void TestCanvasSchema::projectOtherClient_data()
{
    // The payloads are filled by position, so a new or moved field in one of the item types
    // changes the meaning of these rows.
    QTest::addColumn<CanvasItem>("expected");
    const QString black = "--affine-palette-line-black";
    const QString grey = "--affine-palette-line-grey";
    const QString clear = "--affine-palette-transparent";
    const CanvasRect fallback{0, 0, 160, 96};
    const QString textFlavour = "affine:edgeless-text";
    QTest::newRow("fontSize wins over scale")
        << CanvasItem{CanvasNote{"N1", {0, 0, 220, 140}, "#FFF5AB", "a1", " Title ", 18, true, false, false, {"first", ""}}};
    QTest::newRow("scale only, plain-string title, string flag")
        << CanvasItem{CanvasNote{"N2", {1, 2, 3, 4}, clear, "a2", "", 28, false, false, false, {}}};
    // The rect is the fallback because of the space ahead of its bracket, the same rule that
    // rectParse checks.
    QTest::newRow("double font size, space before bracket")
        << CanvasItem{CanvasNote{"N3", fallback, clear, "a3", "", 14.5, false, false, false, {}}};
    QTest::newRow("frame defaults") << CanvasItem{CanvasFrame{"F1", {1, 2, 3, 4}, "Frame", "a4", clear}};
    // The height 300 comes from the function the test passes in, not from the stored rect; the
    // width is 280 for every card here.
    QTest::newRow("card sized by the function") << CanvasItem{CanvasItemCardBlock{"C1", {10, 20, 280, 300}, "a5",
                                                                                  "6F1C2D3E-0000-4000-8000-00000000000A"}};
    // The function knows no height for this item, so the card gets the default of 246.
    QTest::newRow("card default height") << CanvasItem{CanvasItemCardBlock{"C2", {0, 0, 280, 246}, "a5", "not-a-uuid"}};
    QTest::newRow("weight 600 is bold")
        << CanvasItem{CanvasTextElement{"T1", {5, 6, 7, 8}, "a6", "bold text", 30, black, 0, true, true, false, textFlavour}};
    // Bold begins at 600: one less is regular.
    QTest::newRow("own prop:text, 599")
        << CanvasItem{CanvasTextElement{"T2", fallback, "a7", "own text", 20, "#112233", 45, false, false, false, textFlavour}};
    // A weight stored as text is not read as a number, so the box is not bold.
    QTest::newRow("string weight")
        << CanvasItem{CanvasTextElement{"T4", fallback, "a9", "string weight", 20, black, 0, false, false, false, textFlavour}};
    QTest::newRow("bare note") << CanvasItem{CanvasNote{"Z1", fallback, clear, "a10", "", 14, false, false, false, {}}};
    QTest::newRow("shape defaults")
        << CanvasItem{CanvasShape{"E1", fallback, "b1", "rect", "--affine-palette-shape-white", black, 2, 0, 0, true}};
    QTest::newRow("shape values")
        << CanvasItem{CanvasShape{"EA", {0, 0, 10, 10}, "a1", "ellipse", "#000000", "#FFFFFF", 1, 0.5, 90, false}};
    QTest::newRow("empty text element")
        << CanvasItem{CanvasTextElement{"E2", {1, 2, 3, 4}, "b2", "", 16, black, 0, false, false, false, textFlavour}};
    QTest::newRow("brush: bad points, plain colour") << CanvasItem{CanvasBrush{"E3", "b3", {{100, 50}, {110, 54}}, black, 4}};
    QTest::newRow("brush: colour pair") << CanvasItem{CanvasBrush{"E4", "b4", {{1.5, 2}}, "#123456", 3}};
    QTest::newRow("legacy stroke, fractional mode")
        << CanvasItem{CanvasConnector{"E5", "b5", CanvasEndpoint::attached("C1"), CanvasEndpoint::attached("N1", "left"), 1,
                                      grey, 2, "label"}};
    // A position without a readable pair of numbers becomes the origin, and a missing stroke
    // colour becomes the grey default.
    QTest::newRow("positions, missing stroke")
        << CanvasItem{CanvasConnector{"E6", "b6", CanvasEndpoint::free({3, 4.5}), CanvasEndpoint::free({0, 0}), 0, grey, 3, ""}};
    QTest::newRow("unreadable ends, text mode")
        << CanvasItem{CanvasConnector{"E7", "b7", CanvasEndpoint::free({0, 0}), CanvasEndpoint::free({0, 0}), 0, "#ABCDEF", 2, ""}};
}

void TestCanvasSchema::projectOtherClient()
{
    QFETCH(CanvasItem, expected);
    auto doc = fixture("other-client");
    // Answers for one item only, so the same projection shows both a given and a default card
    // height.
    const CanvasRenderModel model = project(*doc, [](const QString &itemID) -> std::optional<double> {
        if (itemID == u"6F1C2D3E-0000-4000-8000-00000000000A") return 300;
        return std::nullopt;
    });
    const CanvasItem *actual = itemWithID(model, expected.id());
    // Checked first, as a missing item would otherwise be dereferenced on the next line.
    QVERIFY(actual);
    QCOMPARE(*actual, expected);
}

void TestCanvasSchema::projectOrder()
{
    // At "a1" the block N1 goes before the element EA. Z1 has "a10", which as text lies between
    // "a1" and "a2", so it precedes N2.
    auto doc = fixture("other-client");
    // Plain text order of the indexes; ties keep blocks first, each in id order. Paragraphs, the
    // page, the surface, the empty text box and unknown or typeless entries are not items.
    QCOMPARE(ids(project(*doc)), QStringList({"N1", "EA", "Z1", "N2", "N3", "F1", "C1", "C2", "T1", "T2", "T4", "E1", "E2",
                                              "E3", "E4", "E5", "E6", "E7"}));
}

void TestCanvasSchema::projectWithoutElements_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("no prop:elements") << "no-elements";
    QTest::newRow("holder without value") << "holder-without-value";
}

void TestCanvasSchema::projectWithoutElements()
{
    QFETCH(QString, fixtureName);
    auto doc = fixture(fixtureName);
    // A holder without its map counts as no element map at all, and reading must not create one.
    QVERIFY(!CanvasDocModel(*doc).elementsType());
    QVERIFY(project(*doc).items.isEmpty());
}

void TestCanvasSchema::projectFirstSurface()
{
    auto doc = fixture("two-surfaces");
    // Only the first surface is shown: items below the second one must not appear in the
    // projection.
    QCOMPARE(CanvasDocModel(*doc).surfaceID(), std::optional<QString>("surface-a"));
    QCOMPARE(ids(project(*doc)), QStringList({"S-A"}));
}

void TestCanvasSchema::endpoints_data()
{
    QTest::addColumn<YAny>("stored");
    QTest::addColumn<CanvasEndpoint>("endpoint");
    const auto num = [](double v) { return YAny::fromDouble(v); };
    QTest::newRow("id only") << YAny::fromObject({{"id", YAny::fromString("X")}}) << CanvasEndpoint::attached("X");
    QTest::newRow("id and side") << YAny::fromObject({{"id", YAny::fromString("X")}, {"side", YAny::fromString("top")}})
                                 << CanvasEndpoint::attached("X", "top");
    // A side that is no text is dropped, and the end stays attached by its id.
    QTest::newRow("side not text") << YAny::fromObject({{"id", YAny::fromString("X")}, {"side", YAny::fromInt(1)}})
                                   << CanvasEndpoint::attached("X");
    // Int and double coordinates may be mixed, since whole doubles turn into integers on saving.
    QTest::newRow("position") << YAny::fromObject({{"position", YAny::fromArray({YAny::fromInt(3), num(4.5)})}})
                              << CanvasEndpoint::free({3, 4.5});
    // An id counts only as text; otherwise the position decides, even though an `id` entry is
    // there.
    QTest::newRow("id not text, position") << YAny::fromObject({{"id", YAny::fromInt(1)},
                                                                {"position", YAny::fromArray({num(1), num(2)})}})
                                           << CanvasEndpoint::free({1, 2});
    // Anything that cannot be read becomes a free end at the origin, never a half-filled point:
    // the single 1 is not used.
    QTest::newRow("one coordinate") << YAny::fromObject({{"position", YAny::fromArray({num(1)})}}) << CanvasEndpoint::free({});
    QTest::newRow("coordinates not numbers")
        << YAny::fromObject({{"position", YAny::fromArray({YAny::fromString("1"), num(2)})}}) << CanvasEndpoint::free({});
    QTest::newRow("empty object") << YAny::fromObject({}) << CanvasEndpoint::free({});
    QTest::newRow("not an object") << YAny::fromString("X") << CanvasEndpoint::free({});
}

void TestCanvasSchema::endpoints()
{
    QFETCH(YAny, stored);
    QFETCH(CanvasEndpoint, endpoint);
    QCOMPARE(CanvasDocModel::endpointOf(stored), endpoint);
}

void TestCanvasSchema::rectOf_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<std::optional<CanvasRect>>("rect");
    QTest::newRow("note") << "N1" << std::optional<CanvasRect>(CanvasRect{0, 0, 220, 140});
    // A card's rect is the projected one, with the default size, as no height function is given
    // here.
    QTest::newRow("card") << "C2" << std::optional<CanvasRect>(CanvasRect{0, 0, 280, 246});
    // The box is worked out from the drawn points (100, 50) and (110, 54).
    QTest::newRow("brush box") << "E3" << std::optional<CanvasRect>(CanvasRect{100, 50, 10, 4});
    // A connector has no rect of its own: its course follows from its two ends.
    QTest::newRow("connector") << "E5" << std::optional<CanvasRect>();
    QTest::newRow("unknown") << "NOPE" << std::optional<CanvasRect>();
}

void TestCanvasSchema::rectOf()
{
    QFETCH(QString, id);
    QFETCH(std::optional<CanvasRect>, rect);
    auto doc = fixture("other-client");
    CanvasRenderModel model = project(*doc);
    // A brush without points has no box to compute, so rectOf has to give nothing for it instead
    // of a rect at the origin.
    model.items.append(CanvasItem{CanvasBrush{"EMPTY", "c0", {}, "x", 1}});
    QCOMPARE(model.rectOf(id), rect);
    QCOMPARE(model.rectOf("EMPTY"), std::nullopt);
}

void TestCanvasSchema::equalityOfNaN()
{
    const CanvasItem a{CanvasShape{"S", {0, 0, 1, 1}, "a0", "rect", "f", "s", std::nan(""), 0, 0, true}};
    // Fields compare as plain doubles, and NaN equals nothing, so an item holding one differs even
    // from itself.
    QVERIFY(!(a == a));
    const CanvasItem b{CanvasShape{"S", {0, 0, 1, 1}, "a0", "rect", "f", "s", 2, 0, 0, true}};
    QVERIFY(b == b);
    // The side takes part in the comparison: the same target without a side is another end.
    QVERIFY(!(CanvasEndpoint::attached("X") == CanvasEndpoint::attached("X", "top")));
}

// ---------------------------------------------------------------- connector geometry

void TestCanvasSchema::anchors_data()
{
    QTest::addColumn<CanvasRect>("rect");
    QTest::newRow("plain") << CanvasRect{0, 0, 100, 50};
    // Starts at 100 and runs back to 0, the same area as the plain row, so the anchors must be the
    // same points with left still on the left.
    QTest::newRow("negative width") << CanvasRect{100, 0, -100, 50};
}

void TestCanvasSchema::anchors()
{
    QFETCH(CanvasRect, rect);
    const auto all = AffineConnector::anchors(rect);
    const QList<CanvasPoint> points{all[0].point, all[1].point, all[2].point, all[3].point};
    // Fixes the order as top, bottom, left, right; nearestAnchor relies on it when distances are
    // equal.
    QCOMPARE(points, (QList<CanvasPoint>{{50, 0}, {50, 50}, {0, 25}, {100, 25}}));
    // Every outward direction points away from the rect's centre.
    for (const auto &anchor : all) {
        // The tangent turned by a quarter gives the outward direction. Its dot product with the
        // line from the centre (50, 25) must be positive.
        const CanvasPoint out{anchor.tangent->y, -anchor.tangent->x};
        QVERIFY((anchor.point.x - 50) * out.x + (anchor.point.y - 25) * out.y > 0);
    }
}

void TestCanvasSchema::nearestAnchorPrefersEarlier()
{
    // The centre is equally far from all four anchors, so the first, the top one, wins.
    QCOMPARE(AffineConnector::nearestAnchor({0, 0, 100, 100}, {50, 50}).point, (CanvasPoint{50, 0}));
    QCOMPARE(AffineConnector::nearestAnchor({0, 0, 100, 100}, {200, 60}).point, (CanvasPoint{100, 50}));
}

void TestCanvasSchema::anchorSideNames_data()
{
    QTest::addColumn<QString>("side");
    QTest::addColumn<bool>("found");
    QTest::newRow("bottom") << "bottom" << true;
    // Side names are matched exactly, in small letters.
    QTest::newRow("capital") << "Top" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCanvasSchema::anchorSideNames()
{
    QFETCH(QString, side);
    QFETCH(bool, found);
    QCOMPARE(AffineConnector::anchor(side, {0, 0, 10, 10}).has_value(), found);
}

void TestCanvasSchema::bezierControls_data()
{
    using AffineConnector::Anchor;
    QTest::addColumn<CanvasRect>("fromRect"); // empty width: a free end at its origin
    QTest::addColumn<QString>("fromSide");
    QTest::addColumn<CanvasPoint>("freeTo");
    QTest::addColumn<CanvasPoint>("c1");
    QTest::addColumn<CanvasPoint>("c2");
    // From (50, 0) to (50, -300) is 300; a third of it, 100, goes straight out of the top side. A
    // free far end is its own control.
    QTest::newRow("a third of the distance") << CanvasRect{0, 0, 100, 50} << "top" << CanvasPoint{50, -300}
                                             << CanvasPoint{50, -100} << CanvasPoint{50, -300};
    // The distance is only 30 and a third would be 10, so the least reach of 100 applies: x is 100
    // + 100 = 200.
    QTest::newRow("at least 100") << CanvasRect{0, 0, 100, 50} << "right" << CanvasPoint{130, 25} << CanvasPoint{200, 25}
                                  << CanvasPoint{130, 25};
    // Two free ends bend along the longer axis: the controls lie two thirds of the 300 across, at
    // x 200 from one end and 100 from the other.
    QTest::newRow("free, wider") << CanvasRect{0, 0, 0, 0} << "" << CanvasPoint{300, 100} << CanvasPoint{200, 0}
                                 << CanvasPoint{100, 100};
    // With equal width and height the vertical axis is taken: two thirds of 100 down from one end,
    // and as much up from the other.
    QTest::newRow("free, equal") << CanvasRect{0, 0, 0, 0} << "" << CanvasPoint{100, 100}
                                 << CanvasPoint{0, 200.0 / 3} << CanvasPoint{100, 100.0 / 3};
}

void TestCanvasSchema::bezierControls()
{
    QFETCH(CanvasRect, fromRect);
    QFETCH(QString, fromSide);
    QFETCH(CanvasPoint, freeTo);
    QFETCH(CanvasPoint, c1);
    QFETCH(CanvasPoint, c2);
    // An empty side makes a free end without a tangent. Any other name must be a known side, as
    // the result is dereferenced.
    const AffineConnector::Anchor from = fromSide.isEmpty() ? AffineConnector::Anchor{{fromRect.x, fromRect.y}, std::nullopt}
                                                            : *AffineConnector::anchor(fromSide, fromRect);
    const AffineConnector::Bezier b = AffineConnector::bezier(from, {freeTo, std::nullopt});
    // Compared one coordinate at a time, because QCOMPARE on doubles allows for the rounding in
    // values such as 200.0 / 3.
    QCOMPARE(b.control1.x, c1.x);
    QCOMPARE(b.control1.y, c1.y);
    QCOMPARE(b.control2.x, c2.x);
    QCOMPARE(b.control2.y, c2.y);
    // Both ends tangent: each control stands out from its own side.
    const auto left = *AffineConnector::anchor("right", {0, 0, 10, 10});
    const auto right = *AffineConnector::anchor("left", {40, 0, 10, 10});
    const AffineConnector::Bezier both = AffineConnector::bezier(left, right);
    // The ends (10, 5) and (40, 5) are 30 apart, so both reach out by 100, to x 110 and x -60, and
    // the controls cross.
    QCOMPARE(both.control1, (CanvasPoint{110, 5}));
    QCOMPARE(both.control2, (CanvasPoint{-60, 5}));
}

void TestCanvasSchema::paths_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<CanvasPoint>>("points");
    QTest::newRow("straight") << 0 << QList<CanvasPoint>{{0, 0}, {100, 40}};
    // The elbow turns halfway across, at x 50, and keeps both corners even though four points
    // describe it.
    QTest::newRow("elbow") << 1 << QList<CanvasPoint>{{0, 0}, {50, 0}, {50, 40}, {100, 40}};
    // A mode that is not known is drawn as a straight line, so a board from a newer client still
    // shows its connectors.
    QTest::newRow("unknown 3") << 3 << QList<CanvasPoint>{{0, 0}, {100, 40}};
    QTest::newRow("unknown -1") << -1 << QList<CanvasPoint>{{0, 0}, {100, 40}};
}

void TestCanvasSchema::paths()
{
    QFETCH(int, mode);
    QFETCH(QList<CanvasPoint>, points);
    const AffineConnector::Anchor s{{0, 0}, std::nullopt};
    const AffineConnector::Anchor e{{100, 40}, std::nullopt};
    QCOMPARE(AffineConnector::path(s, e, mode), points);
    const QList<CanvasPoint> curve = AffineConnector::path(s, e, 2);
    // Mode 2 is sampled as 24 points including both ends, which must be hit exactly for the line
    // to touch its items.
    QCOMPARE(curve.size(), 24);
    QCOMPARE(curve.first(), s.point);
    QCOMPARE(curve.last(), e.point);
}

// ---------------------------------------------------------------- search text and pairs

void TestCanvasSchema::searchText()
{
    CanvasRenderModel model;
    model.items = {
        CanvasItem{CanvasNote{"N", {}, "", "a0", "  word  ", 14, false, false, false, {"word", "", "second"}}},
        CanvasItem{CanvasFrame{"F", {}, "frame title", "a1", ""}},
        CanvasItem{CanvasItemCardBlock{"C1", {}, "a2", "ITEM-A"}},
        CanvasItem{CanvasItemCardBlock{"C2", {}, "a3", "ITEM-A"}},
        CanvasItem{CanvasItemCardBlock{"C3", {}, "a4", "GONE"}},
        CanvasItem{CanvasTextElement{"T", {}, "a5", "\n text \n", 20, "", 0, false, false, false, ""}},
        CanvasItem{CanvasConnector{"K", "a6", {}, {}, 0, "", 2, "label"}},
    };
    const QString text = CanvasSearchText::plainText(model, [](const QString &id) -> std::optional<QString> {
        if (id == u"ITEM-A") return QString("Item title");
        return std::nullopt;
    });
    // Texts are trimmed, empty ones are dropped and repeats count once: the title and first
    // paragraph give a single "word". The frame title and the connector label are left out.
    QCOMPARE(text, QString("word\nsecond\nItem title\ntext"));
    QCOMPARE(CanvasSearchText::featuredConnections(model, QUuid()).size(), 2); // the missing item still counts
}

// The editor's title function: the library item's display title, nothing for a missing item.
void TestCanvasSchema::searchTextThroughLibrary()
{
    // An untitled card's name is the interface language's.
    UserSettings::shared().setValue(NativeLocalization::languageSettingKey, QStringLiteral("en"));
    // Runs on every way out, also when a QCOMPARE returns early, so the language does not leak
    // into later tests.
    const auto restore = qScopeGuard([] { UserSettings::shared().remove(NativeLocalization::languageSettingKey); });
    const QString cat = "6F1C2D3E-0000-4000-8000-00000000000A";
    const QString sticker = "6F1C2D3E-0000-4000-8000-00000000000B";
    const QString gone = "6F1C2D3E-0000-4000-8000-00000000000C";
    const CanvasLibraryList library({libraryItem(cat, "link", "  Cat  "), libraryItem(sticker, "sticker", {})});
    auto doc = seededDoc();
    CanvasDocModel model(*doc);
    // The sticker's id is in small letters and must still be found. The second id names no library
    // item, and the last is no id at all.
    for (const QString &id : {cat, gone, sticker.toLower(), QString("not-a-uuid")}) model.insertItemCard(id, {0, 0});
    const CanvasRenderModel projected = model.project({}, {});
    QCOMPARE(CanvasSearchText::plainText(projected, [&](const QString &id) { return library.itemTitle(id); }),
             QString("Cat\nUntitled sticker"));
    // All four cards count as connections: neither a missing item nor an unreadable id is filtered
    // out.
    QCOMPARE(CanvasSearchText::featuredConnections(projected, QUuid::createUuid()).size(), 4);
}

void TestCanvasSchema::manualPairs_data()
{
    QTest::addColumn<QList<CanvasItem>>("connectors");
    QTest::addColumn<QList<CanvasConnectionPair>>("pairs");
    // All connectors share the id "K"; pairs are read from the two ends only, so that does no
    // harm.
    const auto connect = [](CanvasEndpoint a, CanvasEndpoint b) {
        return CanvasItem{CanvasConnector{"K", "b0", std::move(a), std::move(b), 2, "", 2, ""}};
    };
    const auto at = [](const char *id) { return CanvasEndpoint::attached(id); };
    // A pair has no direction once it is listed, and a side on one end makes no difference.
    QTest::newRow("both directions, one pair")
        << QList<CanvasItem>{connect(at("CA"), at("CB")), connect(CanvasEndpoint::attached("CB", "left"), at("CA"))}
        << QList<CanvasConnectionPair>{{"A", "B"}};
    // The pair keeps the order of the first connector met, here B to A.
    QTest::newRow("first direction decides") << QList<CanvasItem>{connect(at("CB"), at("CA")), connect(at("CA"), at("CB"))}
                                             << QList<CanvasConnectionPair>{{"B", "A"}};
    // CA and CA2 are two cards of the same item, and an item is not connected to itself.
    QTest::newRow("same item") << QList<CanvasItem>{connect(at("CA"), at("CA2"))} << QList<CanvasConnectionPair>{};
    QTest::newRow("free end") << QList<CanvasItem>{connect(at("CA"), CanvasEndpoint::free({1, 1}))}
                              << QList<CanvasConnectionPair>{};
    QTest::newRow("to a note") << QList<CanvasItem>{connect(at("CA"), at("NOTE"))} << QList<CanvasConnectionPair>{};
    QTest::newRow("empty item id") << QList<CanvasItem>{connect(at("CA"), at("CE"))} << QList<CanvasConnectionPair>{};
    // Both pairs would read "a→b→c" if their ids were simply joined by the arrow; each must still
    // be kept as its own pair.
    QTest::newRow("ids holding the separator")
        << QList<CanvasItem>{connect(at("CX"), at("CY")), connect(at("CZ"), at("CW"))}
        << QList<CanvasConnectionPair>{{"a→b", "c"}, {"a", "b→c"}};
}

void TestCanvasSchema::manualPairs()
{
    QFETCH(QList<CanvasItem>, connectors);
    QFETCH(QList<CanvasConnectionPair>, pairs);
    CanvasRenderModel model;
    model.items = {CanvasItem{CanvasItemCardBlock{"CA", {}, "a0", "A"}}, CanvasItem{CanvasItemCardBlock{"CB", {}, "a1", "B"}},
                   CanvasItem{CanvasItemCardBlock{"CA2", {}, "a2", "A"}}, CanvasItem{CanvasItemCardBlock{"CE", {}, "a3", ""}},
                   CanvasItem{CanvasNote{"NOTE", {}, "", "a4", "", 14, false, false, false, {}}},
                   CanvasItem{CanvasItemCardBlock{"CX", {}, "a5", "a→b"}}, CanvasItem{CanvasItemCardBlock{"CY", {}, "a6", "c"}},
                   CanvasItem{CanvasItemCardBlock{"CZ", {}, "a7", "a"}}, CanvasItem{CanvasItemCardBlock{"CW", {}, "a8", "b→c"}}};
    model.items += connectors;
    QCOMPARE(CanvasSearchText::manualConnections(model), pairs);
}

void TestCanvasSchema::featuredPairs()
{
    // Given in small letters, while the pairs below carry the canvas id in capitals.
    const QUuid canvas = QUuid::fromString(QStringLiteral("6f1c2d3e-0000-4000-8000-00000000000b"));
    CanvasRenderModel model;
    model.items = {CanvasItem{CanvasItemCardBlock{"C1", {}, "a0", "6f1c2d3e-0000-4000-8000-00000000000b"}},
                   CanvasItem{CanvasItemCardBlock{"C2", {}, "a1", "abc"}},
                   CanvasItem{CanvasItemCardBlock{"C3", {}, "a2", "ABC"}},
                   CanvasItem{CanvasItemCardBlock{"C4", {}, "a3", ""}},
                   CanvasItem{CanvasItemCardBlock{"C5", {}, "a4", "def"}}};
    const QString source = "6F1C2D3E-0000-4000-8000-00000000000B";
    // The card of the canvas itself and the empty id are skipped. "abc" and "ABC" are one item,
    // listed with the spelling met first.
    QCOMPARE(CanvasSearchText::featuredConnections(model, canvas),
             (QList<CanvasConnectionPair>{{source, "abc"}, {source, "def"}}));
}

void TestCanvasSchema::emptyModel()
{
    const CanvasRenderModel model;
    // The title function is empty; with no cards it must not be called.
    QCOMPARE(CanvasSearchText::plainText(model, {}), QString());
    QVERIFY(CanvasSearchText::manualConnections(model).isEmpty());
    QVERIFY(CanvasSearchText::featuredConnections(model, QUuid::createUuid()).isEmpty());
}

// ---------------------------------------------------------------- card sizing

void TestCanvasSchema::fittingLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("lines");
    // A limit of 0 gives 0 lines even when there is text.
    QTest::newRow("max 0") << "anything" << 0 << 0;
    // An empty text still takes up one line.
    QTest::newRow("empty") << "" << 3 << 1;
    // 24 characters are 240 wide and the line is 248, so this is the longest word that fits.
    QTest::newRow("fits") << QString(24, 'x') << 3 << 1;
    // The word is 300 wide and is cut after 24 characters, which leaves six for a second line.
    QTest::newRow("long word broken") << QString(30, 'x') << 3 << 2;
    QTest::newRow("long word capped") << QString(100, 'x') << 3 << 3;
    // Two words and a space are 210 wide; the third would make it 320, so it moves to the next
    // line.
    QTest::newRow("words wrap") << "aaaaaaaaaa bbbbbbbbbb cccccccccc" << 5 << 2;
    // Each letter is wider than the line. Keeping one per line gives two lines; keeping none would
    // never come to an end.
    QTest::newRow("one character wider than the line") << "WW" << 5 << 2;
}

void TestCanvasSchema::fittingLines()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(int, lines);
    // "W" is wider than the whole line: a line still keeps one character.
    class Measurer : public FixedMeasurer {
    public:
        double width(const QString &text, double size, Weight weight) const override
        {
            return text.contains('W') ? 1000 : FixedMeasurer::width(text, size, weight);
        }
    } measurer;
    QCOMPARE(CanvasCardLayout::fittingLines(text, 16, CanvasTextMeasurer::Weight::Semibold, 248, max, measurer), lines);
}

void TestCanvasSchema::cardHeight_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("note");
    QTest::addColumn<std::optional<double>>("aspect");
    QTest::addColumn<double>("height");
    using T = std::optional<QString>;
    using A = std::optional<double>;
    const QString oneLine = "Short title";
    // Each word is 300 wide and has to be broken itself, so the text needs more lines than any
    // title limit used here.
    const QString threeLines = QString(30, 'a') + " " + QString(30, 'b') + " " + QString(30, 'c');
    // The card is 280 wide, so an aspect of 2 gives 140. A title that is just an address is
    // treated as no title.
    QTest::newRow("image only, aspect 2") << "image" << T("https://x/y.png") << "" << A(2) << 140.0;
    // 280 / 0.2 would be 1400; the height stops at 360.
    QTest::newRow("image only, aspect 0.2") << "image" << T("https://x") << "" << A(0.2) << 360.0;
    // 280 / 4 is only 70 and is raised to 132. Even the bare word "http" counts as an address
    // here.
    QTest::newRow("image only, aspect 4") << "image" << T("http") << "" << A(4) << 132.0;
    // Without a known aspect the picture gets 210.
    QTest::newRow("image only, no aspect") << "image" << T() << "" << A() << 210.0;
    QTest::newRow("image with title") << "image" << T(oneLine) << "" << A() << 262.0;
    // The address is left out, but the note still adds its own height to the 210 of the picture.
    QTest::newRow("image, address title, note") << "image" << T("http://x") << "a note" << A() << 266.0;
    QTest::newRow("link") << "link" << T(oneLine) << "" << A() << 274.0;
    // Only 20 more than with a one-line title, which is the second line; further lines are cut.
    QTest::newRow("link, title capped at two lines") << "link" << T(threeLines) << "" << A() << 294.0;
    // The picture of a link is 248 wide, so this aspect makes it 150 high and the card 36 lower
    // than without an aspect.
    QTest::newRow("link, wide image") << "link" << T(oneLine) << "" << A(248.0 / 150) << 238.0;
    QTest::newRow("doc") << "doc" << T(oneLine) << "" << A() << 100.0;
    QTest::newRow("canvas") << "canvas" << T(oneLine) << "" << A() << 100.0;
    QTest::newRow("table") << "table" << T(oneLine) << "" << A() << 100.0;
    QTest::newRow("document") << "document" << T(oneLine) << "" << A() << 100.0;
    QTest::newRow("sticker, one-line note") << "sticker" << T() << "note" << A() << 77.0;
    // One line gives 77 and each further one 19. 248 is 77 + 9 × 19, so the count stops at ten
    // lines.
    QTest::newRow("sticker, 30-line note") << "sticker" << T() << QString("l\n").repeated(29) + "l" << A() << 248.0;
    // Two line breaks make three empty lines: 77 + 2 × 19 = 115.
    QTest::newRow("sticker, empty lines count") << "sticker" << T() << "\n\n" << A() << 115.0;
    // The content alone would be lower; no card is made smaller than 76.
    QTest::newRow("other kind raised to 76") << "note" << T(oneLine) << "" << A() << 76.0;
}

void TestCanvasSchema::cardHeight()
{
    QFETCH(QString, kind);
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, note);
    QFETCH(std::optional<double>, aspect);
    QFETCH(double, height);
    const QString id = "6F1C2D3E-0000-4000-8000-00000000000A";
    const QUrl image("https://cdn.example/tile.png");
    CanvasLibraryList library({libraryItem(id, kind, title, note, image)});
    FixedMeasurer measurer;
    // Answers only for the picture of this item, so a wrong address would show up as the height
    // without an aspect.
    const CanvasCardSizer sizer(library, measurer, [&](const std::optional<QUrl> &url) -> std::optional<double> {
        return url == image ? aspect : std::nullopt;
    });
    QCOMPARE(sizer.cardHeight(id), std::optional<double>(height));
    // An id is accepted in either case, since stored cards may hold both forms.
    QCOMPARE(sizer.cardHeight(id.toLower()), std::optional<double>(height));
    QCOMPARE(sizer.cardHeight("not a uuid"), std::nullopt);
    QCOMPARE(sizer.cardHeight(QUuid::createUuid().toString(QUuid::WithoutBraces)), std::nullopt);
    // QUuid itself would read the form with braces, so the sizer has to refuse it explicitly.
    QCOMPARE(sizer.cardHeight("{" + id + "}"), std::nullopt);
}

void TestCanvasSchema::userNote()
{
    const QString id = "6F1C2D3E-0000-4000-8000-00000000000A";
    // Two entries share one id; the first one in the list is used.
    CanvasLibraryList library({libraryItem(id, "image", {}, "  spaced  "), libraryItem(id, "image", {}, "second")});
    FixedMeasurer measurer;
    const CanvasCardSizer sizer(library, measurer, {});
    // The note is handed out as stored, with its spaces.
    QCOMPARE(sizer.itemUserNote(id), QString("  spaced  "));
    QCOMPARE(sizer.itemUserNote("nope"), QString());
    // The record is kept for the whole process, not per object. 300 / 0.5 would be 600, yet 300 is
    // expected back.
    CanvasTileAspects::record(QUrl("https://x/a.png"), 300, 0.5);
    QCOMPARE(CanvasTileAspects::tileAspect(QUrl("https://x/a.png")), std::optional<double>(300));
    QCOMPARE(CanvasTileAspects::tileAspect(std::nullopt), std::nullopt);
}

void TestCanvasSchema::systemFontMeasures()
{
    CanvasFontMeasurer measurer;
    // Real font widths differ between systems, so the test compares two widths with each other and
    // expects no fixed number.
    const double shortWidth = measurer.width("ab", 16, CanvasTextMeasurer::Weight::Semibold);
    QVERIFY(shortWidth > 0);
    QVERIFY(measurer.width("abababab", 16, CanvasTextMeasurer::Weight::Semibold) > shortWidth);
}

void TestCanvasSchema::keptMeasuresAreTheFreshOnes()
{
    // A note typed into, its paragraphs wrapped at several widths and styles, each asked twice.
    CanvasFontMeasurer measurer;
    const QString typed = QStringLiteral("Plan the launch: write the copy, check the dates, call Kim\nthen rest");
    const QList<std::pair<double, CanvasTextMeasurer::Weight>> styles{
        {14, CanvasTextMeasurer::Weight::Regular}, {14, CanvasTextMeasurer::Weight::Bold},
        {20.5, CanvasTextMeasurer::Weight::Semibold}};
    // Steps through ever longer starts of the text, beginning with the empty one, much as typing
    // would.
    for (qsizetype length = 0; length <= typed.size(); length += 7) {
        const QString text = typed.left(length);
        for (const auto &[size, weight] : styles) {
            // 192 and 192.5 are close on purpose: widths must not be rounded together when a
            // height is kept. 0 covers a line without any room.
            for (const double width : {0.0, 40.0, 192.0, 192.5}) {
                for (const bool italic : {false, true}) {
                    // Measured anew by the call that keeps nothing, as the value the next two
                    // calls must match.
                    const double fresh = measurer.measuredWrappedHeight(text, size, weight, italic, width);
                    QCOMPARE(measurer.wrappedHeight(text, size, weight, italic, width), fresh);
                    // The same question again: now the answer may come from what was kept, and
                    // must still be exactly the fresh one.
                    QCOMPARE(measurer.wrappedHeight(text, size, weight, italic, width), fresh);
                }
            }
            const double fresh = measurer.measuredWidth(text, size, weight);
            QCOMPARE(measurer.width(text, size, weight), fresh);
            QCOMPARE(measurer.width(text, size, weight), fresh);
        }
    }
}

// Measuring real fonts needs a GUI application object, so this is not the guiless variant of the
// macro.
QTEST_MAIN(TestCanvasSchema)
#include "tst_canvas_schema.moc"
