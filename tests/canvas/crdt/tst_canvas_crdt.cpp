/*
 * Exercises a Yjs-style document from its byte primitives up to whole documents. Helpers build
 * decoded updates by hand or load encoded bytes, and the tests then compare document state,
 * re-encoded bytes or the CanvasYError that was thrown. Data usually travels from update bytes
 * through YUpdateCodec::decode to CanvasYDoc::integrate, then back out through
 * YUpdateCodec::encode over the store and delete set. A client that wants to write after loading
 * its own items has to call advanceClock after integrate. Tests share no fixture state: each
 * builds its own documents, and table-driven ones take their rows from the slot with the _data
 * suffix.
 */
#include "Canvas/CanvasYDoc.h"
#include "Canvas/YBinary.h"
#include "Canvas/YUpdateCodec.h"
#include "Platform/UserSettings.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>

using Kind = CanvasYError::Kind;

namespace {
// Vectors are written as hex text. fromHex skips characters that are not hex digits, so a mistyped
// digit shortens the vector instead of raising an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The root name as raw ASCII. Vectors put the bytes 01 06 before it: 1 says a root name follows as
// the parent, 6 is the name's length.
QByteArray blocksBytes()
{
    return QByteArray("blocks");
}

// An item of a hand-built update.
std::unique_ptr<YItem> makeItem(YID id, YContent content, std::optional<YID> origin = {}, std::optional<YID> rightOrigin = {},
                                std::optional<YParentRef> parent = {}, std::optional<QString> key = {})
{
    auto item = std::make_unique<YItem>();
    item->id = id;
    item->content = std::move(content);
    item->setOrigin(origin);
    item->setRightOrigin(rightOrigin);
    item->setParent(parent);
    item->setParentSub(key);
    return item;
}

// Appends to the client's list without sorting, so items of one client have to be added in clock
// order. The client number is read from the item before the item is moved into the list.
void addItem(YDecodedUpdate &update, std::unique_ptr<YItem> item)
{
    YClientStructs &list = update.structs[item->id.client];
    list.client = item->id.client;
    list.structs.push_back(YStruct::fromItem(std::move(item)));
}

// Joins string and plain-value content in sequence order; other kinds, such as formats or nested
// types, add nothing. It does not look at delete marks itself.
QString sequenceText(const YType *type)
{
    QString out;
    for (const YItem *item : type->sequence()) {
        if (item->content.kind() == YContent::Kind::String) out += item->content.text();
        else if (item->content.kind() == YContent::Kind::Any) {
            for (const YAny &v : item->content.values()) out += v.toString();
        }
    }
    return out;
}

// Encodes the whole store together with the delete set, so comparing two results compares both the
// structs and what is marked deleted.
QByteArray encodeDoc(const CanvasYDoc &doc)
{
    return YUpdateCodec::encode(doc.store(), doc.deleteSet());
}

// Loads bytes as a replica would before editing. integrate alone leaves the document's own next
// clock where it was, so advanceClock follows it; otherwise a client reloading its own items would
// hand out clocks that are already taken.
std::unique_ptr<CanvasYDoc> loadDoc(const QByteArray &bytes, quint64 client = 1)
{
    auto doc = std::make_unique<CanvasYDoc>(client);
    doc->integrate(YUpdateCodec::decode(bytes));
    doc->advanceClock();
    return doc;
}

// insert_or_assign means that a key listed twice keeps its later value.
YAny obj(std::initializer_list<std::pair<QString, YAny>> entries)
{
    YAnyObject o;
    for (const auto &[k, v] : entries) o.insert_or_assign(k, v);
    return YAny::fromObject(std::move(o));
}

// Runs a read and reports the error it throws, or none.
template <typename F>
std::optional<CanvasYError> errorOf(F &&f)
{
    // The error is returned by value, so it outlives the handler. Exceptions of other types are
    // not caught here and end the test as unexpected.
    try {
        f();
    } catch (const CanvasYError &error) {
        return error;
    }
    return std::nullopt;
}
}

// Lets these types travel through the QVariant-based test tables, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(YAny)
Q_DECLARE_METATYPE(YID)

class TestCanvasCrdt : public QObject {
    Q_OBJECT

private slots:
    // Byte primitives and values
    void errorDescriptions_data();
    // QtTest pairs slots by name: it calls the slot ending in _data first to fill the table, then
    // runs its partner once for every row.
    void errorDescriptions();
    void varUintWrite_data();
    void varUintWrite();
    void varUintRead_data();
    void varUintRead();
    void varIntWrite_data();
    void varIntWrite();
    void varIntRead_data();
    void varIntRead();
    void shortReadsKeepTheirPosition();
    void writeAny_data();
    void writeAny();
    void readAny_data();
    void readAny();
    void anyRoundTrip();
    void anyEquality();

    // Document store and integration
    void clientNumberIsDrawnOnceAndKept();
    void deleteSetNormalizesAndFindsUnsortedRanges();
    void lookupByClockFollowsCutsAndJoins();
    void concurrentInsertsOrderByClient_data();
    void concurrentInsertsOrderByClient();
    void mapKeyKeepsLastEntryAndDeletesPrevious();
    void loadErrors_data();
    void loadErrors();
    void orphansLoadAsCollected_data();
    void orphansLoadAsCollected();
    void originItemGivesParentAndKey();
    void formatItemTakesOneClock();
    void splitItem_data();
    void splitItem();
    void advanceClockAfterLoad();
    void originsInsideMergedRunsAreSplit();
    void keylessRootItemsFormTheRootSequence();
    void garbageCollectedUpdateLoads();

    // Shared-type operations
    void mapSetTwice();
    void mapDeleteThenSet();
    void mapSetTypeThenText();
    void replacingText();
    void deletedContentIsCollected_data();
    void deletedContentIsCollected();
    void textInsertIgnoredWhenNothingToDo();
    void textInsertAndDeleteInTheMiddle_data();
    void textInsertAndDeleteInTheMiddle();
    void textInsertAtItemEndNamesRightNeighbour();
    void textHalfDeletedSurrogatePair();
    void arrayAppendAndDelete();
    void mapKeysAndChildType();
    void keyIndexFindsEveryKey_data();
    void keyIndexFindsEveryKey();
    void writeOnForeignTypeChangesNothing();

    // Update codec and snapshot form
    void encodeVectors_data();
    void encodeVectors();
    void clientsInDescendingOrder();
    void skipRunBecomesGcRun();
    void contentValues_data();
    void contentValues();
    void jsonUndefinedRoundTrips();
    void ownUpdateReencodesToSameBytes();
    void snapshotBase64_data();
    void snapshotBase64();
    void jsonConversions();

    // Untrusted input
    void malformedInputs_data();
    void malformedInputs();
    void longDependencyChainsLoad();
    void manyUnsortedDeleteRangesLoad();
    void randomBytesNeverCrash();
};

// ---------------------------------------------------------------- byte primitives

void TestCanvasCrdt::errorDescriptions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description");
    QTest::newRow("malformed") << int(Kind::Malformed) << "Malformed Yjs update: detail";
    QTest::newRow("incomplete") << int(Kind::IncompleteUpdate) << "Incomplete Yjs update: detail";
    QTest::newRow("truncated") << int(Kind::Truncated) << "Yjs update truncated";
    QTest::newRow("base64") << int(Kind::InvalidBase64) << "Snapshot is not valid base64";
}

void TestCanvasCrdt::errorDescriptions()
{
    QFETCH(int, kind);
    QFETCH(QString, description);
    const QString detail = QStringLiteral("detail");
    // Only the malformed and incomplete errors take a detail, which their descriptions append
    // after the colon. The other two have fixed texts, so "detail" must not show up in them.
    const CanvasYError error = Kind(kind) == Kind::Malformed ? CanvasYError::malformed(detail)
        : Kind(kind) == Kind::IncompleteUpdate               ? CanvasYError::incompleteUpdate(detail)
        : Kind(kind) == Kind::Truncated                      ? CanvasYError::truncated()
                                                             : CanvasYError::invalidBase64();
    QCOMPARE(error.errorDescription(), description);
    // what() has to carry the same text as UTF-8, for handlers that know only the standard
    // exception interface.
    QCOMPARE(QString::fromUtf8(error.what()), description);
}

// Seven value bits go in each byte, lowest group first, and 0x80 marks that more follow. For 300
// the low group is 0x2c, written as ac, and 300 >> 7 = 2 gives 02. The largest 64-bit value fills
// nine groups (63 bits) and leaves one bit for a tenth byte, 01.
void TestCanvasCrdt::varUintWrite_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0") << quint64(0) << hex("00");
    QTest::newRow("127") << quint64(127) << hex("7f");
    QTest::newRow("128") << quint64(128) << hex("8001");
    QTest::newRow("300") << quint64(300) << hex("ac02");
    QTest::newRow("max") << std::numeric_limits<quint64>::max() << hex("ffffffffffffffffff01");
}

// Checks both directions from one vector. atEnd proves that the reader used up exactly the bytes
// the writer made.
void TestCanvasCrdt::varUintWrite()
{
    QFETCH(quint64, value);
    QFETCH(QByteArray, bytes);
    YBinaryWriter writer;
    writer.writeVarUint(value);
    QCOMPARE(writer.bytes(), bytes);
    YBinaryReader reader(bytes);
    QCOMPARE(reader.readVarUint(), value);
    QVERIFY(reader.atEnd());
}

// The position column is checked for failing reads too: running out of input leaves the reader
// behind the bytes it has already looked at, not back at the start.
void TestCanvasCrdt::varUintRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<int>("error"); // -1: none
    QTest::addColumn<QString>("detail");
    QTest::addColumn<qsizetype>("position");
    QTest::newRow("empty") << QByteArray() << quint64(0) << int(Kind::Truncated) << QString() << qsizetype(0);
    QTest::newRow("0x80 then end") << hex("80") << quint64(0) << int(Kind::Truncated) << QString() << qsizetype(1);
    QTest::newRow("ends inside") << hex("ffff") << quint64(0) << int(Kind::Truncated) << QString() << qsizetype(2);
    // The tenth group is shifted by 63, so only its lowest bit fits into 64 bits. Here that byte
    // is 02, whose lowest bit is 0, and the result is the 63 ones from the first nine bytes.
    QTest::newRow("tenth byte keeps its lowest bit only") << hex("ffffffffffffffffff02") << quint64(0x7FFFFFFFFFFFFFFFULL)
                                                           << -1 << QString() << qsizetype(10);
    // The tenth byte still announces another one, which no 64-bit value needs. The error comes at
    // position 10, before the eleventh byte is touched.
    QTest::newRow("ten 0xFF") << hex("ffffffffffffffffffff01") << quint64(0) << int(Kind::Malformed)
                              << "varUint overflow" << qsizetype(10);
}

void TestCanvasCrdt::varUintRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, value);
    QFETCH(int, error);
    QFETCH(QString, detail);
    QFETCH(qsizetype, position);
    YBinaryReader reader(bytes);
    quint64 read = 0;
    // The result is stored through the reference capture, so `read` stays 0 when the call throws
    // and is compared only in the branch without an error.
    const auto failure = errorOf([&] { read = reader.readVarUint(); });
    if (error < 0) {
        QVERIFY(!failure);
        QCOMPARE(read, value);
    } else {
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), error);
        QCOMPARE(failure->detail(), detail);
    }
    QCOMPARE(reader.position(), position);
}

// The first byte differs from the unsigned form: 0x80 means more follows, 0x40 is the sign, and
// six bits hold the value. That is why 63 fits one byte and 64 needs two. For 1000 the low six
// bits are 40 (0x28), written as a8, and 1000 >> 6 = 15 gives 0f. The sign is kept apart from the
// magnitude, so -64 differs from 64 only in the first byte, c0 instead of 80.
void TestCanvasCrdt::varIntWrite_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0") << qint64(0) << hex("00");
    QTest::newRow("-1") << qint64(-1) << hex("41");
    QTest::newRow("63") << qint64(63) << hex("3f");
    QTest::newRow("64") << qint64(64) << hex("8001");
    QTest::newRow("-64") << qint64(-64) << hex("c001");
    QTest::newRow("1000") << qint64(1000) << hex("a80f");
    QTest::newRow("int32 max") << qint64(2147483647) << hex("bfffffff0f");
    QTest::newRow("int32 min") << qint64(-2147483648LL) << hex("c080808010");
}

void TestCanvasCrdt::varIntWrite()
{
    QFETCH(qint64, value);
    QFETCH(QByteArray, bytes);
    YBinaryWriter writer;
    writer.writeVarInt(value);
    QCOMPARE(writer.bytes(), bytes);
    YBinaryReader reader(bytes);
    QCOMPARE(reader.readVarInt(), value);
    QVERIFY(reader.atEnd());
}

void TestCanvasCrdt::varIntRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<qsizetype>("position");
    // Sign and magnitude allow a negative zero; it reads as plain 0.
    QTest::newRow("lone sign bit") << hex("40") << qint64(0) << -1 << QString() << qsizetype(1);
    QTest::newRow("empty") << QByteArray() << qint64(0) << int(Kind::Truncated) << QString() << qsizetype(0);
    QTest::newRow("ends inside") << hex("80ff") << qint64(0) << int(Kind::Truncated) << QString() << qsizetype(2);
    // Six bits from the first byte and seven from each of the eight others make 62 bits, all of
    // them set here. This is the longest form the reader accepts.
    QTest::newRow("nine bytes") << hex("bfffffffffffffff7f") << qint64(0x3FFFFFFFFFFFFFFFLL) << -1 << QString() << qsizetype(9);
    // A tenth byte is consumed and then refused, hence position 10. In the next row the input
    // stops after the ninth byte, so the same prefix counts as truncated and not as an overflow.
    QTest::newRow("tenth byte") << hex("ffffffffffffffffff01") << qint64(0) << int(Kind::Malformed) << "varInt overflow"
                                << qsizetype(10);
    QTest::newRow("ninth announces more, then end") << hex("ffffffffffffffffff") << qint64(0) << int(Kind::Truncated)
                                                     << QString() << qsizetype(9);
}

void TestCanvasCrdt::varIntRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, value);
    QFETCH(int, error);
    QFETCH(QString, detail);
    QFETCH(qsizetype, position);
    YBinaryReader reader(bytes);
    qint64 read = 0;
    const auto failure = errorOf([&] { read = reader.readVarInt(); });
    if (error < 0) {
        QVERIFY(!failure);
        QCOMPARE(read, value);
    } else {
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), error);
        QCOMPARE(failure->detail(), detail);
    }
    QCOMPARE(reader.position(), position);
}

// Pins down where a reader stands after a short read. A maintainer who changes the order of
// checking and advancing will see it here.
void TestCanvasCrdt::shortReadsKeepTheirPosition()
{
    // Four of the eight bytes a float64 needs. The length is checked before anything is consumed,
    // so the position stays 0.
    YBinaryReader floats(hex("3ff00000"));
    auto failure = errorOf([&] { floats.readFloat64(); });
    QVERIFY(failure && failure->kind() == Kind::Truncated);
    QCOMPARE(floats.position(), qsizetype(0));

    // The prefix announces five bytes and three follow. The prefix itself has been read by then,
    // so the position is 1 and not 0.
    YBinaryReader bytes(hex("05616263"));
    failure = errorOf([&] { bytes.readVarBytes(); });
    QVERIFY(failure && failure->kind() == Kind::Truncated);
    QCOMPARE(bytes.position(), qsizetype(1));

    // Invalid UTF-8 is repaired rather than refused: the byte ff turns into U+FFFD and the "a"
    // after it survives.
    YBinaryReader text(hex("02ff61"));
    QCOMPARE(text.readVarString(), QStringLiteral("\uFFFDa"));
}

// The writer chooses the form by value and not by how the number was made: whole numbers within
// the int32 range go out as 7d with a varInt, other numbers as 7b with eight big-endian bytes.
void TestCanvasCrdt::writeAny_data()
{
    QTest::addColumn<YAny>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("double 3.0 as integer") << YAny::fromDouble(3.0) << hex("7d03");
    QTest::newRow("double 2.5") << YAny::fromDouble(2.5) << hex("7b4004000000000000");
    // Minus zero counts as a whole number and goes out as integer 0, so its sign is lost.
    QTest::newRow("double -0.0 as integer 0") << YAny::fromDouble(-0.0) << hex("7d00");
    QTest::newRow("double beyond int32") << YAny::fromDouble(4294967296.0) << hex("7b41f0000000000000");
    QTest::newRow("NaN as float64") << YAny::fromDouble(std::nan("")) << hex("7b7ff8000000000000");
    // 2147483648 is one more than an int32 can hold, so even a value built as an integer is
    // written as a float64.
    QTest::newRow("int 2^31 as float64") << YAny::fromInt(2147483648LL) << hex("7b41e0000000000000");
    QTest::newRow("int32 min") << YAny::fromInt(-2147483648LL) << hex("7dc080808010");
    // "b" is given first but "a" is written first. The sorted order makes equal objects give equal
    // bytes, which the tests that compare re-encoded updates depend on.
    QTest::newRow("object keys sorted") << obj({{"b", YAny::fromInt(1)}, {"a", YAny::fromBool(true)}})
                                        << hex("760201617801627d01");
    // 75 opens an array of 3, followed by 7e for null, 7f for undefined and 79 for false. Null and
    // undefined keep separate markers.
    QTest::newRow("array") << YAny::fromArray({YAny::null(), YAny::undefined(), YAny::fromBool(false)}) << hex("75037e7f79");
    QTest::newRow("string") << YAny::fromString(QStringLiteral("é")) << hex("7702c3a9");
    QTest::newRow("bytes") << YAny::fromData(hex("00ff")) << hex("740200ff");
}

void TestCanvasCrdt::writeAny()
{
    QFETCH(YAny, value);
    QFETCH(QByteArray, bytes);
    YBinaryWriter writer;
    writer.writeAny(value);
    QCOMPARE(writer.bytes().toHex(), bytes.toHex());
}

void TestCanvasCrdt::readAny_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<YAny>("value");
    QTest::addColumn<QString>("error"); // description when it fails
    QTest::newRow("float32") << hex("7c3fc00000") << YAny::fromDouble(1.5) << QString();
    // Marker 7a carries eight big-endian bytes of a signed number; the result is an integer value,
    // so all ff bytes read as -1.
    QTest::newRow("big integer") << hex("7a0000000000000001") << YAny::fromInt(1) << QString();
    QTest::newRow("negative big integer") << hex("7affffffffffffffff") << YAny::fromInt(-1) << QString();
    QTest::newRow("unknown marker") << hex("05") << YAny() << "Malformed Yjs update: unknown any marker 5";
    QTest::newRow("repaired text") << hex("7702ff61") << YAny::fromString(QStringLiteral("\uFFFDa")) << QString();
    // Two entries are announced, both for "a": first true (78), then false (79). A duplicate is
    // not an error, and the later one wins.
    QTest::newRow("repeated key keeps the second") << hex("7602016178016179") << obj({{"a", YAny::fromBool(false)}}) << QString();
    // The array announces three elements and holds one. The missing second element is reported as
    // plain truncation.
    QTest::newRow("ends inside array") << hex("750378") << YAny() << "Yjs update truncated";
    QTest::newRow("ends inside text") << hex("770561") << YAny() << "Yjs update truncated";
    QTest::newRow("empty") << QByteArray() << YAny() << "Yjs update truncated";
}

void TestCanvasCrdt::readAny()
{
    QFETCH(QByteArray, bytes);
    QFETCH(YAny, value);
    QFETCH(QString, error);
    YBinaryReader reader(bytes);
    YAny read;
    const auto failure = errorOf([&] { read = reader.readAny(); });
    if (error.isEmpty()) {
        QVERIFY2(!failure, failure ? qPrintable(failure->errorDescription()) : "");
        // Equality also compares the kind, so a row fails if an integer comes back as a double of
        // the same value.
        QVERIFY(read == value);
    } else {
        QVERIFY(failure);
        QCOMPARE(failure->errorDescription(), error);
    }
}

// The doubles are chosen to survive the trip: 0.1 is not whole, and 1e300 is far outside int32, so
// both are written as float64. A value such as 3.0 would go out in the integer form and could not
// keep its kind.
void TestCanvasCrdt::anyRoundTrip()
{
    const YAny value = obj({{"list", YAny::fromArray({YAny::fromInt(-7), YAny::fromDouble(0.1), YAny::fromString(u"😀"_qs)})},
                            {"nested", obj({{"x", YAny::null()}, {"y", YAny::fromData(hex("0102"))}})},
                            {"big", YAny::fromDouble(1e300)}});
    YBinaryWriter writer;
    writer.writeAny(value);
    YBinaryReader reader(writer.bytes());
    QVERIFY(reader.readAny() == value);
    QVERIFY(reader.atEnd());
}

// Equality follows IEEE rules for doubles (NaN differs from itself, the two zeros are equal) but
// never crosses kinds, so integer 1 and double 1.0 differ. Arrays compare in order, objects
// regardless of it. Code that wants the number whatever its kind uses doubleValue, which gives
// nothing for a string, even for "3".
void TestCanvasCrdt::anyEquality()
{
    QVERIFY(YAny::fromDouble(std::nan("")) != YAny::fromDouble(std::nan("")));
    QVERIFY(YAny::fromDouble(0.0) == YAny::fromDouble(-0.0));
    QVERIFY(YAny::fromInt(1) != YAny::fromDouble(1.0));
    QVERIFY(YAny::null() != YAny::undefined());
    QVERIFY(YAny::fromArray({YAny::fromInt(1), YAny::fromInt(2)}) != YAny::fromArray({YAny::fromInt(2), YAny::fromInt(1)}));
    QVERIFY(obj({{"a", YAny::fromInt(1)}, {"b", YAny::null()}}) == obj({{"b", YAny::null()}, {"a", YAny::fromInt(1)}}));
    QCOMPARE(YAny::fromInt(3).doubleValue(), std::optional<double>(3.0));
    QCOMPARE(YAny::fromString(u"3"_qs).doubleValue(), std::optional<double>());
}

// ---------------------------------------------------------------- store and integration

void TestCanvasCrdt::clientNumberIsDrawnOnceAndKept()
{
    MemoryUserSettings settings;
    // Routes the settings to memory, so the drawn number is not kept in the user's real settings
    // and the test can look at and change what was stored.
    UserSettings::setShared(&settings);
    const quint64 first = CanvasYDoc().clientID();
    QVERIFY(first < 4294967295ULL);
    QCOMPARE(settings.value(QStringLiteral("quorrel.canvasYClient")).toULongLong(), first);
    // A second document finds the stored number instead of drawing a new one. With a fresh number
    // for every document, each would count as another client.
    QCOMPARE(CanvasYDoc().clientID(), first);
    settings.setValue(QStringLiteral("quorrel.canvasYClient"), QStringLiteral("123"));
    QCOMPARE(CanvasYDoc().clientID(), quint64(123));
    // Text that is not a number leads to a new draw, and that draw replaces the bad entry.
    settings.setValue(QStringLiteral("quorrel.canvasYClient"), QStringLiteral("not a number"));
    const quint64 drawn = CanvasYDoc().clientID();
    QCOMPARE(settings.value(QStringLiteral("quorrel.canvasYClient")).toULongLong(), drawn);
    // The shared pointer refers to a local object, so it is cleared before that object goes out of
    // scope.
    UserSettings::setShared(nullptr);
}

// Ranges hold their first and last clock, both included, while add takes a start and a length.
void TestCanvasCrdt::deleteSetNormalizesAndFindsUnsortedRanges()
{
    YDeleteSet ds;
    // Once sorted, 1..2, 3..4 and 5..7 touch end to end and become 1..7. Clock 8 is missing, so
    // 9..9 stays on its own.
    ds.ranges[1] = {{5, 7}, {1, 2}, {3, 4}, {9, 9}};
    ds.normalize();
    QCOMPARE(ds.ranges[1], (std::vector<YRange>{{1, 7}, {9, 9}}));

    YDeleteSet added;
    // Covers 10..20, and the next call 5..8, given in falling order. Queries must be right at
    // once, with no normalize call by the user of the set, and clock 9 has to stay a gap.
    added.add(1, 10, 11);
    added.add(1, 5, 4);
    QVERIFY(added.isDeleted({1, 6}));
    QVERIFY(!added.isDeleted({1, 9}));
    QVERIFY(added.isDeleted({1, 20}));
    QVERIFY(!added.isDeleted({1, 21}));
    added.add(1, 9, 1); // touching on both sides merges into one
    QCOMPARE(added.ranges[1], (std::vector<YRange>{{5, 20}}));
    // A length of zero covers no clock, so no range may be stored for it.
    added.add(1, 0, 0);
    QCOMPARE(added.ranges[1].size(), size_t(1));
    // Of the 30 clocks from 0 on, those from 5 to 20 are deleted: 16, both ends counted.
    QCOMPARE(added.countDeleted(1, 0, 30), quint64(16));
}

// Lookups start from a guess taken before later cuts and joins; every clock must still find its
// holder, and clocks outside the list none.
void TestCanvasCrdt::lookupByClockFollowsCutsAndJoins()
{
    YClientStructs list;
    // The list starts at clock 10, so the checks from 0 also cover clocks in front of the first
    // entry.
    quint64 clock = 10;
    for (int i = 0; i < 600; ++i) {
        // The usual lengths run from 1 to 5, so a guess that assumes evenly spread clocks lands
        // far off beside the run of 1000.
        const quint64 length = i == 300 ? 1000 : quint64(1 + i * 7 % 5); // one long run skews the spread
        list.structs.push_back(YStruct::gc(clock, length));
        clock += length;
    }
    // Compares indexOf with a plain scan of the whole list, for every clock from 0 to a little
    // past the end. Clocks with no holder must give -1.
    auto expectAll = [&](const char *stage) {
        const quint64 end = list.nextClock();
        for (quint64 c = 0; c < end + 3; ++c) {
            qsizetype expected = -1;
            for (size_t i = 0; i < list.structs.size(); ++i) {
                const YStruct &s = list.structs[i];
                if (c >= s.clock && c < s.clock + s.length()) expected = qsizetype(i);
            }
            // QFAIL returns from this lambda only: the test is marked as failed, but the later
            // stages still run.
            if (list.indexOf(c) != expected) QFAIL(qPrintable(QStringLiteral("%1: clock %2").arg(QLatin1String(stage)).arg(c)));
        }
    };
    expectAll("fresh");
    // Cut entries in two, as a split does, far more than the guess was taken for.
    for (size_t i = 0; i < list.structs.size(); i += 3) {
        YStruct &s = list.structs[i];
        // A run of one clock cannot be cut into two parts that both have a length.
        if (s.gcLength() < 2) continue;
        const quint64 half = s.gcLength() / 2;
        // The order of these steps matters. The right part is built while `s` still has its full
        // length, and `s` is shortened before the insert, because inserting may move the vector's
        // storage and leave `s` dangling. A run of 5 at clock 12 becomes 2 at 12 and 3 at 14.
        YStruct right = YStruct::gc(s.clock + half, s.gcLength() - half);
        s.setGC(half);
        list.structs.insert(list.structs.begin() + qsizetype(i) + 1, std::move(right));
    }
    expectAll("after cuts");
    // Join neighbours back, as collecting deleted runs does.
    for (size_t i = 0; i + 1 < list.structs.size(); i += 2) {
        // Takes pairs: the left entry absorbs its neighbour's length and the neighbour drops to
        // zero. The empty entries are erased in one pass afterwards, before any lookup, so the
        // indices in this loop stay valid. With an odd number of entries the last one is left as
        // it is.
        list.structs[i].setGC(list.structs[i].gcLength() + list.structs[i + 1].gcLength());
        list.structs[i + 1].setGC(0);
    }
    std::erase_if(list.structs, [](const YStruct &s) { return s.length() == 0; });
    expectAll("after joins");
}

// The same two items arrive in both orders, and the result must not depend on which came first.
void TestCanvasCrdt::concurrentInsertsOrderByClient_data()
{
    QTest::addColumn<bool>("smallFirst");
    QTest::newRow("5 then 9") << true;
    QTest::newRow("9 then 5") << false;
}

void TestCanvasCrdt::concurrentInsertsOrderByClient()
{
    QFETCH(bool, smallFirst);
    // Both inserted after the same item of client 1 in a nested array.
    CanvasYDoc doc(100);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    // The nested array itself occupies clock 0 of client 1, and its items name that id as their
    // parent.
    doc.integrateItem(makeItem({1, 0}, YContent::type(YTypeRef::Array), {}, {}, YParentRef::root(u"blocks"_qs), u"list"_qs));
    doc.integrateItem(makeItem({1, 1}, YContent::any({YAny::fromString(u"o"_qs)}), {}, {}, YParentRef::item({1, 0})));
    // Items 5 and 9 name the same origin and no right origin, so nothing but the client number can
    // order them. The smaller goes first, giving "o59".
    auto five = makeItem({5, 0}, YContent::any({YAny::fromString(u"5"_qs)}), YID{1, 1}, {}, YParentRef::item({1, 0}));
    auto nine = makeItem({9, 0}, YContent::any({YAny::fromString(u"9"_qs)}), YID{1, 1}, {}, YParentRef::item({1, 0}));
    if (smallFirst) {
        doc.integrateItem(std::move(five));
        doc.integrateItem(std::move(nine));
    } else {
        doc.integrateItem(std::move(nine));
        doc.integrateItem(std::move(five));
    }
    QCOMPARE(sequenceText(doc.childType(blocks, u"list"_qs)), u"o59"_qs);
}

void TestCanvasCrdt::mapKeyKeepsLastEntryAndDeletesPrevious()
{
    CanvasYDoc doc(7);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    doc.integrateItem(makeItem({7, 0}, YContent::any({YAny::fromInt(1)}), {}, {}, YParentRef::root(u"blocks"_qs), u"a"_qs));
    doc.integrateItem(makeItem({7, 1}, YContent::any({YAny::fromInt(2)}), YID{7, 0}, {}, YParentRef::root(u"blocks"_qs), u"a"_qs));
    // A replaced entry is not removed from the key's chain. It stays there, marked deleted, so
    // that items naming it as their origin can still be placed.
    QCOMPARE(blocks->mapEntries(u"a"_qs).size(), 2);
    QVERIFY(doc.isDeleted({7, 0}));
    QVERIFY(!doc.isDeleted({7, 1}));
    QVERIFY(doc.mapValue(blocks, u"a"_qs) == YAny::fromInt(2));
    // An entry that lands before the current one (a concurrent loser) is not the key's value.
    doc.integrateItem(makeItem({3, 0}, YContent::any({YAny::fromInt(3)}), YID{7, 0}, {}, YParentRef::root(u"blocks"_qs), u"a"_qs));
    // Client 3 names the same origin {7,0} as the current entry {7,1}. The smaller number goes
    // first, so the value 3 lands in front of 2 and is marked deleted on arrival.
    QVERIFY(doc.mapValue(blocks, u"a"_qs) == YAny::fromInt(2));
    QVERIFY(doc.isDeleted({3, 0}));
}

// Writes into a type that another client deleted meanwhile, as updates merged without a document carry them:
// each loads as a gc run of its length, and the rest of the update loads as usual.
void TestCanvasCrdt::orphansLoadAsCollected_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QList<YID>>("orphans");
    QTest::newRow("origin in gc run") << 0 << QList<YID>{{7, 2}};
    QTest::newRow("parent collected") << 1 << QList<YID>{{9, 0}};
    QTest::newRow("parent deleted") << 2 << QList<YID>{{9, 0}};
    QTest::newRow("written after an orphan") << 3 << QList<YID>{{9, 0}, {9, 2}, {9, 3}};
    QTest::newRow("right origin in gc run") << 4 << QList<YID>{{9, 0}};
    QTest::newRow("parent is an orphan") << 5 << QList<YID>{{9, 0}, {9, 1}};
}

// Contrast with loadErrors: here the origin or parent an item names is in the update but collected
// or deleted, so the item becomes a gc run. There it is never found, or is a live plain value, and
// the load fails.
void TestCanvasCrdt::orphansLoadAsCollected()
{
    QFETCH(int, scenario);
    QFETCH(QList<YID>, orphans);
    const auto blocks = YParentRef::root(u"blocks"_qs);
    const auto one = [] { return YContent::any({YAny::fromInt(1)}); };
    YDecodedUpdate update;
    // A live entry beside the orphans, in every scenario.
    addItem(update, makeItem({7, 0}, one(), {}, {}, blocks, u"kept"_qs));
    switch (scenario) {
    case 0:
        // The gc run covers clock 1, between the kept entry at 0 and the orphan at 2, so the
        // client's clocks have no gap. The orphan names no parent and can only take one from its
        // origin, which is gone.
        update.structs[7].structs.push_back(YStruct::gc(1, 1));
        addItem(update, makeItem({7, 2}, one(), YID{7, 1}));
        break;
    case 1:
        update.structs[8].structs.push_back(YStruct::gc(0, 1));
        addItem(update, makeItem({9, 0}, one(), {}, {}, YParentRef::item({8, 0}), u"k"_qs));
        break;
    case 2:
        // The parent is still an item here, but with deleted content, so there is no type left to
        // write into.
        addItem(update, makeItem({8, 0}, YContent::deleted(1), {}, {}, blocks, u"m"_qs));
        addItem(update, makeItem({9, 0}, one(), {}, {}, YParentRef::item({8, 0}), u"k"_qs));
        update.deleteSet.add(8, 0, 1);
        break;
    case 3:
        addItem(update, makeItem({8, 0}, YContent::deleted(1), {}, {}, blocks, u"m"_qs));
        // "ab" takes clocks 0 and 1 and is orphaned by its deleted parent. "c" names its second
        // clock as origin and "d" its first as right origin, so being collected has to spread
        // through either kind of link.
        addItem(update, makeItem({9, 0}, YContent::string(u"ab"_qs), {}, {}, YParentRef::item({8, 0}), u"t"_qs));
        addItem(update, makeItem({9, 2}, YContent::string(u"c"_qs), YID{9, 1}));
        addItem(update, makeItem({9, 3}, YContent::string(u"d"_qs), {}, YID{9, 0}));
        update.deleteSet.add(8, 0, 1);
        break;
    case 4:
        // The run covers clocks 0 and 1, and the right origin points at its second clock. With
        // neither an origin nor a parent, the item has nowhere else to get its place from.
        update.structs[8].structs.push_back(YStruct::gc(0, 2));
        addItem(update, makeItem({9, 0}, one(), {}, YID{8, 1}));
        break;
    case 5:
        update.structs[8].structs.push_back(YStruct::gc(0, 1));
        // The orphan is itself a type. It becomes a gc run, so the entry written into it loses its
        // parent in turn.
        addItem(update, makeItem({9, 0}, YContent::type(YTypeRef::Map), {}, {}, YParentRef::item({8, 0}), u"inner"_qs));
        addItem(update, makeItem({9, 1}, one(), {}, {}, YParentRef::item({9, 0}), u"z"_qs));
        break;
    }
    CanvasYDoc doc(1);
    const auto failure = errorOf([&] { doc.integrate(std::move(update)); });
    // The second argument is evaluated on success too, so the message is read only if there is an
    // error.
    QVERIFY2(!failure, failure ? qPrintable(failure->errorDescription()) : "");
    for (const YID id : orphans) {
        QVERIFY2(!doc.structItem(id), qPrintable(QString("(%1,%2) is an item").arg(id.client).arg(id.clock)));
        // The run is found by clock and not by position, since the store is free to hold
        // neighbouring clocks in one entry.
        const YClientStructs &list = doc.store().at(id.client);
        QVERIFY(list.structs[size_t(list.indexOf(id.clock))].isGC());
        QVERIFY(doc.isDeleted(id));
    }
    YType *root = doc.rootMap(u"blocks"_qs);
    QVERIFY(doc.mapValue(root, u"kept"_qs) == YAny::fromInt(1));
    // In scenarios 1 and 2 an orphan was written under "k" in its nested parent; it must not
    // surface as an entry of the root.
    QVERIFY(!doc.mapValue(root, u"k"_qs));
    // What it saves loads again the same way.
    CanvasYDoc again(2);
    again.integrate(YUpdateCodec::decode(encodeDoc(doc)));
    QCOMPARE(encodeDoc(again), encodeDoc(doc));
}

void TestCanvasCrdt::loadErrors_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<QString>("description");
    QTest::newRow("origin nowhere") << 0 << "Incomplete Yjs update: 1 structs unresolvable: (7,3)";
    QTest::newRow("two waiting") << 1 << "Incomplete Yjs update: 2 structs unresolvable: (7,3),(7,4)";
    QTest::newRow("parent is not a type") << 3 << "Incomplete Yjs update: 1 structs unresolvable: (7,1)";
    QTest::newRow("origins in different parents") << 4 << "Malformed Yjs update: origins disagree on parent";
    QTest::newRow("origins point at each other") << 5 << "Incomplete Yjs update: 2 structs unresolvable: (8,0),(7,0)";
    QTest::newRow("nested parent never made") << 6 << "Incomplete Yjs update: 1 structs unresolvable: (7,0)";
}

// integrate has to report what it could not place instead of dropping it. The message gives the
// number of waiting structs and their ids.
void TestCanvasCrdt::loadErrors()
{
    QFETCH(int, scenario);
    QFETCH(QString, description);
    const auto blocks = YParentRef::root(u"blocks"_qs);
    const auto one = [] { return YContent::any({YAny::fromInt(1)}); };
    YDecodedUpdate update;
    switch (scenario) {
    case 0:
        // Fills clocks 0..2, so the item at 3 follows without a gap and its missing origin at
        // client 9 is the sole reason to wait.
        update.structs[7].structs.push_back(YStruct::gc(0, 3));
        addItem(update, makeItem({7, 3}, one(), YID{9, 9}));
        break;
    case 1:
        update.structs[7].structs.push_back(YStruct::gc(0, 3));
        addItem(update, makeItem({7, 3}, one(), YID{9, 9}));
        // Its origin is the item that is itself waiting, so both are listed.
        addItem(update, makeItem({7, 4}, one(), YID{7, 3}));
        break;
    case 3:
        addItem(update, makeItem({7, 0}, one(), {}, {}, blocks, u"a"_qs));
        // The parent exists and is alive but holds a plain value. Unlike a deleted parent, which
        // turns the child into a gc run, this makes the load fail.
        addItem(update, makeItem({7, 1}, one(), {}, {}, YParentRef::item({7, 0})));
        break;
    case 4:
        addItem(update, makeItem({7, 0}, one(), {}, {}, blocks, u"a"_qs));
        addItem(update, makeItem({7, 1}, one(), {}, {}, YParentRef::root(u"other"_qs), u"b"_qs));
        // The item names no parent, so it has to come from the neighbours, and these disagree: its
        // origin lies in "blocks", its right origin in "other". Unlike the other scenarios, this
        // counts as malformed and not as incomplete.
        addItem(update, makeItem({8, 0}, one(), YID{7, 0}, YID{7, 1}));
        break;
    case 5:
        // Each item waits for the other. The load has to notice that neither can go first, rather
        // than loop.
        addItem(update, makeItem({7, 0}, one(), YID{8, 0}));
        addItem(update, makeItem({8, 0}, one(), YID{7, 0}));
        break;
    case 6:
        // Client 42 has no structs in the update, so the type that should hold this item never
        // appears.
        addItem(update, makeItem({7, 0}, one(), {}, {}, YParentRef::item({42, 0})));
        break;
    }
    CanvasYDoc doc(1);
    const auto failure = errorOf([&] { doc.integrate(std::move(update)); });
    QVERIFY(failure);
    QCOMPARE(failure->errorDescription(), description);
}

void TestCanvasCrdt::originItemGivesParentAndKey()
{
    YDecodedUpdate update;
    addItem(update, makeItem({7, 0}, YContent::any({YAny::fromInt(1)}), {}, {}, YParentRef::root(u"blocks"_qs), u"k"_qs));
    // Written without parent or key, as updates do when an origin is given. Both must be copied
    // from {7,0}; without the key this would not become the newest entry of "k", and the final
    // check would still find 1.
    addItem(update, makeItem({7, 1}, YContent::any({YAny::fromInt(2)}), YID{7, 0}));
    CanvasYDoc doc(1);
    doc.integrate(std::move(update));
    const YItem *second = doc.structItem({7, 1});
    QVERIFY(second);
    QCOMPARE(second->parentType, doc.rootMap(u"blocks"_qs));
    QVERIFY(second->parentSub());
    QCOMPARE(*second->parentSub(), u"k"_qs);
    QVERIFY(doc.mapValue(doc.rootMap(u"blocks"_qs), u"k"_qs) == YAny::fromInt(2));
}

void TestCanvasCrdt::formatItemTakesOneClock()
{
    // Client 3: a text at clock 0..3 ("text" key type + "abc"), a format at 4, a string at 5.
    YBinaryWriter w;
    // The header holds one client, four structs, client number 3 and first clock 0.
    w.writeVarUint(1);
    w.writeVarUint(4);
    w.writeVarUint(3);
    w.writeVarUint(0);
    w.writeUint8(0x27); // key, type content
    // 1 announces a root name as the parent. The string item below writes 0 instead, and then the
    // parent's id, {3,0}.
    w.writeVarUint(1);
    w.writeVarString(u"blocks"_qs);
    w.writeVarString(u"t"_qs);
    w.writeVarUint(2); // text
    w.writeUint8(0x04); // string, parent id
    w.writeVarUint(0);
    w.writeVarUint(3);
    w.writeVarUint(0);
    w.writeVarString(u"abc"_qs);
    // 0x86 is the origin bit 0x80 plus content 6. With an origin given, no parent is written. The
    // origin {3,3} is the "c", since the type takes clock 0 and "abc" takes 1..3.
    w.writeUint8(0x86); // origin, format
    w.writeVarUint(3);
    w.writeVarUint(3);
    w.writeVarString(u"bold"_qs);
    w.writeVarString(u"true"_qs);
    w.writeUint8(0x84); // origin, string
    // The origin {3,4} is the format itself, so it resolves only if the format took exactly one
    // clock.
    w.writeVarUint(3);
    w.writeVarUint(4);
    w.writeVarString(u"d"_qs);
    // No clients in the delete set.
    w.writeVarUint(0);
    const YDecodedUpdate decoded = YUpdateCodec::decode(w.bytes());
    const auto &structs = decoded.structs.at(3).structs;
    QCOMPARE(structs.size(), size_t(4));
    QCOMPARE(structs[2].clock, quint64(4));
    QCOMPARE(structs[3].clock, quint64(5));
    auto doc = loadDoc(w.bytes());
    // The format takes a clock but adds no characters to the text.
    QCOMPARE(doc->textString(doc->childType(doc->rootMap(u"blocks"_qs), u"t"_qs)), u"abcd"_qs);
}

void TestCanvasCrdt::splitItem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<bool>("splits");
    QTest::newRow("string") << int(YContent::Kind::String) << quint64(2) << true;
    QTest::newRow("any") << int(YContent::Kind::Any) << quint64(2) << true;
    QTest::newRow("json") << int(YContent::Kind::Json) << quint64(2) << true;
    QTest::newRow("deleted") << int(YContent::Kind::Deleted) << quint64(2) << true;
    QTest::newRow("at 0") << int(YContent::Kind::String) << quint64(0) << false;
    QTest::newRow("at the end") << int(YContent::Kind::String) << quint64(5) << false;
}

// Items are cut when another client's origin points into them, so both halves have to look as if
// they had been written separately.
void TestCanvasCrdt::splitItem()
{
    QFETCH(int, kind);
    QFETCH(quint64, offset);
    QFETCH(bool, splits);
    // One value for each letter, so list content has the same length of 5 as the text.
    auto fiveOf = [](const char *letters) {
        YAnyArray values;
        for (const char *c = letters; *c; ++c) values.push_back(YAny::fromString(QString(QChar(*c))));
        return values;
    };
    YContent content;
    switch (YContent::Kind(kind)) {
    // Lengths count UTF-16 units: "é" is one, though it takes two bytes in UTF-8. An offset of 2
    // therefore cuts behind "hé".
    case YContent::Kind::String: content = YContent::string(u"héllo"_qs); break;
    case YContent::Kind::Any: content = YContent::any(fiveOf("hello")); break;
    case YContent::Kind::Json: content = YContent::json(fiveOf("hello")); break;
    default: content = YContent::deleted(5); break;
    }
    CanvasYDoc doc(1);
    doc.integrateItem(makeItem({4, 0}, YContent::type(YTypeRef::Array), {}, {}, YParentRef::root(u"blocks"_qs), u"t"_qs));
    doc.integrateItem(makeItem({4, 1}, content, {}, {}, YParentRef::item({4, 0})));
    YItem *item = doc.structItem({4, 1});
    YItem *right = doc.splitItem(item, offset);
    // Offsets at either edge would leave an empty half, so nothing is cut and a null pointer comes
    // back.
    QCOMPARE(bool(right), splits);
    if (!splits) {
        QCOMPARE(item->length(), quint64(5));
        return;
    }
    // The item covers clocks 1..5. Cut at 2, the left half keeps 1..2 and the right half gets
    // 3..5, with the left half's last clock, {4,2}, as its origin.
    QCOMPARE(item->id, (YID{4, 1}));
    QCOMPARE(item->length(), quint64(2));
    QCOMPARE(right->id, (YID{4, 3}));
    QCOMPARE(right->origin(), std::optional<YID>(YID{4, 2}));
    QCOMPARE(right->length(), quint64(3));
    QCOMPARE(right->parentType, item->parentType);
    QVERIFY(right->parent() && *right->parent() == YParentRef::item({4, 0}));
    // Clock 4 lies inside the right half, so the store must already know the new item. Its list
    // holds the array and the two halves.
    QCOMPARE(doc.structItem({4, 4}), right);
    QCOMPARE(doc.store().at(4).structs.size(), size_t(3));
    if (YContent::Kind(kind) == YContent::Kind::String) {
        QCOMPARE(item->content.text(), u"hé"_qs);
        QCOMPARE(right->content.text(), u"llo"_qs);
    }
    // Reading the whole word back shows that the right half was linked directly behind the left
    // one.
    if (YContent::Kind(kind) == YContent::Kind::Any) QCOMPARE(sequenceText(doc.typeForItem({4, 0})), u"hello"_qs);

}

void TestCanvasCrdt::advanceClockAfterLoad()
{
    CanvasYDoc source(5);
    YType *blocks = source.rootMap(u"blocks"_qs);
    // Each set takes one clock, so 42 sets use 0..41 and the next free one is 42, although 41 of
    // the entries are already replaced.
    for (int i = 0; i < 42; ++i) source.mapSet(blocks, u"k"_qs, YAny::fromInt(i));
    QCOMPARE(source.nextClock(), quint64(42));
    CanvasYDoc doc(5);
    doc.integrate(YUpdateCodec::decode(encodeDoc(source)));
    // integrate does not touch the document's own counter; advanceClock moves it past the items
    // stored under the same client number. Client 6 has none in this update, so its counter stays
    // at 0.
    QCOMPARE(doc.nextClock(), quint64(0));
    doc.advanceClock();
    QCOMPARE(doc.nextClock(), quint64(42));
    CanvasYDoc other(6);
    other.integrate(YUpdateCodec::decode(encodeDoc(source)));
    other.advanceClock();
    QCOMPARE(other.nextClock(), quint64(0));
}

// Uses a stored snapshot instead of one made by this code, so a shared mistake in writing and
// loading cannot hide here.
void TestCanvasCrdt::originsInsideMergedRunsAreSplit()
{
    // Written by the reference implementation: client 1 typed "abc" then "def" as one run; client 3
    // inserted "Z" after "c" and client 2 "W" after "f", concurrently. The reference order is
    // abcdefWZ; finding origins as whole items would give abcdefZW.
    const QByteArray update = YUpdateCodec::snapshotBytes(u"AwEDAIQBAwFaAQIAhAEGAVcCAQAnAQZibG9ja3MBdAIEAAEABmFiY2RlZgA="_qs);
    auto doc = loadDoc(update);
    QCOMPARE(doc->textString(doc->childType(doc->rootMap(u"blocks"_qs), u"t"_qs)), u"abcdefWZ"_qs);
    // The run was cut where Z points into it.
    QVERIFY(doc->structItem({1, 3}) != doc->structItem({1, 4}));
}

void TestCanvasCrdt::keylessRootItemsFormTheRootSequence()
{
    // A root array ["a",1,2,"b","c"] and a root text "hello world" written by another client.
    const QByteArray update = YUpdateCodec::snapshotBytes(
        u"AQQFAAgBA2FycgF3AWGIBQACdwFidwFjyAUABQECfQF9AgQBA3R4dAtoZWxsbyB3b3JsZAA="_qs);
    auto doc = loadDoc(update);
    // Items without a key form a sequence. If they were treated like entries of one map key, each
    // new one would delete the one before it.
    QVERIFY(doc->deleteSet().isEmpty());
    QCOMPARE(doc->textString(doc->rootMap(u"txt"_qs)), u"hello world"_qs);
    QStringList elements;
    for (const YItem *item : doc->rootMap(u"arr"_qs)->sequence()) {
        for (const YAny &v : item->content.values()) elements << (v.kind() == YAny::Kind::Int ? QString::number(v.toInt()) : v.toString());
    }
    QCOMPARE(elements, (QStringList{u"a"_qs, u"1"_qs, u"2"_qs, u"b"_qs, u"c"_qs}));
    // Sequence items have no key, so none may be listed, even though root types are fetched
    // through rootMap.
    QVERIFY(doc->mapKeys(doc->rootMap(u"arr"_qs)).isEmpty());
    // Saved again, nothing of it is deleted.
    QCOMPARE(encodeDoc(*doc), update);
}

void TestCanvasCrdt::garbageCollectedUpdateLoads()
{
    // A nested text deleted with garbage collection on: its characters are a gc run, its map
    // entry deleted content.
    auto doc = loadDoc(YUpdateCodec::snapshotBytes(u"AQMIACEBBmJsb2NrcwF4AQALKAEGYmxvY2tzAXkBdwRrZXB0AQgBAAw="_qs));
    YType *blocks = doc->rootMap(u"blocks"_qs);
    // "x" still has an entry in the update, but a deleted one, so it must be missing from the keys
    // and give no child type.
    QCOMPARE(doc->mapKeys(blocks), QStringList{u"y"_qs});
    QVERIFY(doc->mapValue(blocks, u"y"_qs) == YAny::fromString(u"kept"_qs));
    QVERIFY(!doc->childType(blocks, u"x"_qs));
}

// ---------------------------------------------------------------- shared-type operations

void TestCanvasCrdt::mapSetTwice()
{
    CanvasYDoc doc(3);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    doc.mapSet(blocks, u"k"_qs, YAny::fromInt(1));
    doc.mapSet(blocks, u"k"_qs, YAny::fromInt(2));
    QVERIFY(doc.mapValue(blocks, u"k"_qs) == YAny::fromInt(2));
    QVERIFY(doc.isDeleted({3, 0}));
    QCOMPARE(doc.structItem({3, 1})->origin(), std::optional<YID>(YID{3, 0}));
    QCOMPARE(doc.nextClock(), quint64(2));
}

void TestCanvasCrdt::mapDeleteThenSet()
{
    CanvasYDoc doc(3);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    doc.mapSet(blocks, u"k"_qs, YAny::fromInt(1));
    doc.mapDelete(blocks, u"k"_qs);
    QVERIFY(doc.mapKeys(blocks).isEmpty());
    QVERIFY(!doc.mapValue(blocks, u"k"_qs));
    // Deleting a key that was never set leaves no trace; the next set still gets clock 1.
    doc.mapDelete(blocks, u"never"_qs);
    doc.mapSet(blocks, u"k"_qs, YAny::fromString(u"again"_qs));
    // The deleted entry still serves as the origin, so the key's chain goes on instead of starting
    // afresh.
    QCOMPARE(doc.structItem({3, 1})->origin(), std::optional<YID>(YID{3, 0}));
    QCOMPARE(doc.mapKeys(blocks), QStringList{u"k"_qs});
}

void TestCanvasCrdt::mapSetTypeThenText()
{
    CanvasYDoc doc(3);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    YType *made = nullptr;
    // The callback is handed the new type and fills it before mapSetType returns. The type takes
    // clock 0 and "hi" takes 1 and 2, so 3 comes next.
    doc.mapSetType(blocks, u"t"_qs, YType::Kind::Text, [&](YType *text) {
        made = text;
        doc.textInsert(text, 0, u"hi"_qs);
    });
    QVERIFY(made);
    QCOMPARE(doc.childType(blocks, u"t"_qs), made);
    QCOMPARE(doc.textString(made), u"hi"_qs);
    QCOMPARE(doc.nextClock(), quint64(3));
    doc.mapSetType(blocks, u"m"_qs, YType::Kind::Map); // no body
    QCOMPARE(doc.childType(blocks, u"m"_qs)->kind, YType::Kind::Map);
}

void TestCanvasCrdt::replacingText()
{
    CanvasYDoc doc(3);
    YType *text = nullptr;
    doc.mapSetType(doc.rootMap(u"blocks"_qs), u"t"_qs, YType::Kind::Text, [&](YType *t) { text = t; });
    // The type holds clock 0, so "first" takes 1..5 and "second" starts at 6.
    doc.textInsert(text, 0, u"first"_qs);
    doc.textDelete(text, 0, 5);
    doc.textInsert(text, 0, u"second"_qs);
    QCOMPARE(doc.textString(text), u"second"_qs);
    // Anchored after the deleted text, not before it, and its content is gone.
    QCOMPARE(doc.structItem({3, 6})->origin(), std::optional<YID>(YID{3, 5}));
    QCOMPARE(doc.structItem({3, 6})->rightOrigin(), std::nullopt);
    QCOMPARE(doc.structItem({3, 1})->content, YContent::deleted(5));
}

void TestCanvasCrdt::deletedContentIsCollected_data()
{
    QTest::addColumn<bool>("collect");
    QTest::newRow("collecting") << true;
    QTest::newRow("keeping") << false;
}

// Runs the same edits with and without collecting. Visible text must be equal in both; only what
// the store keeps of deleted items differs.
void TestCanvasCrdt::deletedContentIsCollected()
{
    QFETCH(bool, collect);
    CanvasYDoc doc(3, collect);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    YType *text = nullptr;
    doc.mapSetType(blocks, u"t"_qs, YType::Kind::Text, [&](YType *t) { text = t; });
    doc.textInsert(text, 0, u"hello"_qs);
    // The type is at clock 0 and "hello" at 1..5, so removing offsets 1 and 2 hits clocks 2..3 and
    // cuts the item into "h", "el" and "lo".
    doc.textDelete(text, 1, 3);
    QCOMPARE(doc.textString(text), u"hlo"_qs);
    // Deleted text keeps its place and length, and only that when collected.
    QCOMPARE(doc.structItem({3, 2})->content, collect ? YContent::deleted(2) : YContent::string(u"el"_qs));

    // A deleted type's content goes whole: one gc run where its three items were.
    doc.mapDelete(blocks, u"t"_qs);
    const YStructList &structs = doc.store().at(3).structs;
    if (collect) {
        // The type's own entry stays as an item of deleted content, because it belongs to the
        // key's chain. The children behind it become one run of 1 + 2 + 2 = 5 clocks.
        QCOMPARE(structs.size(), size_t(2));
        QCOMPARE(structs[0].item()->content, YContent::deleted(1));
        QVERIFY(structs[1].isGC());
        QCOMPARE(structs[1].length(), quint64(5));
    } else {
        // Without collecting, the type, "h", "el" and "lo" remain as separate items with their
        // content.
        QCOMPARE(structs.size(), size_t(4));
        QCOMPARE(doc.structItem({3, 1})->content, YContent::string(u"h"_qs));
    }
    // However much was kept, a reloaded document must not show the key.
    const auto reloaded = loadDoc(encodeDoc(doc));
    QVERIFY(reloaded->mapKeys(reloaded->rootMap(u"blocks"_qs)).isEmpty());
}

void TestCanvasCrdt::textInsertIgnoredWhenNothingToDo()
{
    CanvasYDoc doc(3);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    // The root was opened as a map, so a text insert on it has to do nothing; the last check makes
    // sure that no item reached its sequence.
    doc.textInsert(blocks, 0, u"root"_qs);
    YType *text = nullptr;
    doc.mapSetType(blocks, u"t"_qs, YType::Kind::Text, [&](YType *t) { text = t; });
    const quint64 clock = doc.nextClock();
    // A negative offset, an empty string and an empty range each change nothing, and none of them
    // may use up a clock. A wasted clock would leave a gap in the client's run.
    doc.textInsert(text, -1, u"x"_qs);
    doc.textInsert(text, 0, QString());
    doc.textDelete(text, 2, 2);
    QCOMPARE(doc.nextClock(), clock);
    QCOMPARE(doc.textString(text), QString());
    QVERIFY(blocks->sequence().isEmpty());
}

void TestCanvasCrdt::textInsertAndDeleteInTheMiddle_data()
{
    QTest::addColumn<QString>("script"); // i<offset>:<text> or d<from>-<to>, separated by |
    QTest::addColumn<QString>("result");
    QTest::newRow("insert inside") << "i0:hello|i2:XY" << "heXYllo";
    QTest::newRow("insert at end") << "i0:ab|i2:cd|i4:ef" << "abcdef";
    QTest::newRow("beyond the end appends") << "i0:ab|i9:c" << "abc";
    QTest::newRow("delete across items") << "i0:abc|i3:def|d2-4" << "abef";
    // Offsets count the characters that are still there. The first step removes "b" and leaves
    // "acdef", so the same range then removes "c".
    QTest::newRow("delete twice in one item") << "i0:abcdef|d1-2|d1-2" << "adef";
    // Removing "bc" leaves "adef"; offset 2 is then behind "d", although four characters of the
    // original text precede that place.
    QTest::newRow("insert among deleted") << "i0:abcdef|d1-3|i2:X" << "adXef";
    QTest::newRow("insert right after deletion") << "i0:abcdef|d2-4|i2:X" << "abXef";
    QTest::newRow("delete past the end") << "i0:abc|d1-10" << "a";
    // The emoji takes two UTF-16 units, at offsets 1 and 2, so inserting at 2 falls between its
    // halves. Each half alone is no character and reads as U+FFFD.
    QTest::newRow("surrogate pair cut by insert") << "i0:a😀b|i2:X" << "a\uFFFDX\uFFFDb";
}

void TestCanvasCrdt::textInsertAndDeleteInTheMiddle()
{
    QFETCH(QString, script);
    QFETCH(QString, result);
    CanvasYDoc doc(3);
    YType *text = nullptr;
    doc.mapSetType(doc.rootMap(u"blocks"_qs), u"t"_qs, YType::Kind::Text, [&](YType *t) { text = t; });
    for (const QString &step : script.split(u'|')) {
        if (step.startsWith(u'i')) {
            // For "i2:XY", mid(1) drops the letter, section 0 gives the offset 2 and section 1 the
            // text. Deletions are split the same way at the dash, and their end offset is not
            // included.
            doc.textInsert(text, step.mid(1).section(u':', 0, 0).toLongLong(), step.section(u':', 1));
        } else {
            doc.textDelete(text, step.mid(1).section(u'-', 0, 0).toLongLong(), step.section(u'-', 1).toLongLong());
        }
    }
    QCOMPARE(doc.textString(text), result);
    // Another replica reads the same text.
    auto copy = loadDoc(encodeDoc(doc), 4);
    QCOMPARE(copy->textString(copy->childType(copy->rootMap(u"blocks"_qs), u"t"_qs)), result);
}

void TestCanvasCrdt::textInsertAtItemEndNamesRightNeighbour()
{
    // Client 1 writes "ab", client 2 appends "cd" after it, then client 9 (the larger number)
    // types between them. Without a right origin the new text would sort after "cd".
    CanvasYDoc first(1);
    first.mapSetType(first.rootMap(u"blocks"_qs), u"t"_qs, YType::Kind::Text,
                     [&](YType *t) { first.textInsert(t, 0, u"ab"_qs); });
    auto second = loadDoc(encodeDoc(first), 2);
    YType *t2 = second->childType(second->rootMap(u"blocks"_qs), u"t"_qs);
    second->textInsert(t2, 2, u"cd"_qs);
    auto third = loadDoc(encodeDoc(*second), 9);
    YType *t3 = third->childType(third->rootMap(u"blocks"_qs), u"t"_qs);
    third->textInsert(t3, 2, u"X"_qs);
    QCOMPARE(third->textString(t3), u"abXcd"_qs);
    // A fresh replica has only the stored origins to go by, so this catches a place that was right
    // in the writer's own list but not recorded in the item.
    auto reader = loadDoc(encodeDoc(*third), 4);
    QCOMPARE(reader->textString(reader->childType(reader->rootMap(u"blocks"_qs), u"t"_qs)), u"abXcd"_qs);
}

void TestCanvasCrdt::textHalfDeletedSurrogatePair()
{
    // Deleting one half of each of two pairs must not join the remaining halves into a character.
    CanvasYDoc doc(3);
    YType *text = nullptr;
    doc.mapSetType(doc.rootMap(u"blocks"_qs), u"t"_qs, YType::Kind::Text, [&](YType *t) { text = t; });
    doc.textInsert(text, 0, u"😀c😀"_qs);
    // The text has five units: two for each emoji and one for "c". Removing 1..3 leaves the first
    // half of one pair beside the second half of the other, which together would form a valid
    // character that nobody typed.
    doc.textDelete(text, 1, 4);
    QCOMPARE(doc.textString(text), u"\uFFFD\uFFFD"_qs);
}

void TestCanvasCrdt::arrayAppendAndDelete()
{
    CanvasYDoc doc(3);
    YType *list = nullptr;
    doc.mapSetType(doc.rootMap(u"blocks"_qs), u"l"_qs, YType::Kind::Array, [&](YType *t) { list = t; });
    // An empty list makes no item and takes no clock; the array itself accounts for the 1.
    doc.arrayAppend(list, {});
    QCOMPARE(doc.nextClock(), quint64(1));
    doc.arrayAppend(list, {u"a"_qs, u"b"_qs, u"c"_qs});
    QCOMPARE(doc.nextClock(), quint64(4));
    // The three values share one item of length 3, at clocks 1..3.
    QCOMPARE(list->sequence().size(), 1);
    QCOMPARE(list->sequence().first()->length(), quint64(3));
    doc.arrayDelete(list, 1);
    QVERIFY(doc.isDeleted({3, 2}));
    // Index 1 now means "c": positions count the elements that are left, and "b" is gone.
    doc.arrayDelete(list, 1);
    QVERIFY(doc.isDeleted({3, 3}));
    // An index past the end is ignored.
    doc.arrayDelete(list, 5);
    doc.arrayAppend(list, {u"d"_qs});
    // The new item follows the last element even though that one is deleted. Its clock is 4, so
    // the deletions took none.
    QCOMPARE(doc.structItem({3, 4})->origin(), std::optional<YID>(YID{3, 3}));
    QVERIFY(!doc.isDeleted({3, 1}));
}

// The index scans a few keys and hashes more; growing, sizing up front and replacing entries
// must keep every key's latest entry, and keys never set must stay absent, whether a key comes as
// text or hashed ahead of time.
void TestCanvasCrdt::keyIndexFindsEveryKey_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("reserved");
    // With the next row, this checks both sides of the step from scanning to hashing.
    QTest::newRow("scanned") << 12 << 0;
    QTest::newRow("first hashed") << 13 << 0;
    QTest::newRow("grown many times") << 5000 << 0;
    QTest::newRow("sized up front") << 5000 << 5000;
    QTest::newRow("sized too small") << 5000 << 40;
}

void TestCanvasCrdt::keyIndexFindsEveryKey()
{
    QFETCH(int, keys);
    QFETCH(int, reserved);
    // The index stores bare pointers, so this vector owns the entries for the length of the test.
    // Replaced entries stay alive in it too, which lets a stale pointer show up as a wrong result
    // rather than as freed memory.
    std::vector<std::unique_ptr<YItem>> items;
    auto itemFor = [&](int key) {
        auto item = std::make_unique<YItem>();
        item->setParentSub(QStringLiteral("key%1").arg(key));
        items.push_back(std::move(item));
        return items.back().get();
    };
    YKeyIndex index;
    if (reserved > 0) index.reserve(size_t(reserved));
    std::vector<YItem *> latest;
    for (int k = 0; k < keys; ++k) {
        latest.push_back(itemFor(k));
        index.insert(*latest.back()->parentSub(), latest.back());
    }
    // Every third key gets a newer entry.
    for (int k = 0; k < keys; k += 3) {
        latest[size_t(k)] = itemFor(k);
        index.insert(*latest[size_t(k)]->parentSub(), latest[size_t(k)]);
    }
    // Replacing the entry of a known key must not count as another key.
    QCOMPARE(index.size(), qsizetype(keys));
    for (int k = 0; k < keys; ++k) {
        const QString key = QStringLiteral("key%1").arg(k);
        if (index.value(key) != latest[size_t(k)]) QFAIL(qPrintable(key));
        // A key hashed ahead of time finds the same entry.
        if (index.value(YKeyIndex::Key(key)) != latest[size_t(k)]) QFAIL(qPrintable(key));
    }
    // The first number past the last key that was set: a near miss, shaped like the real keys.
    QCOMPARE(index.value(QStringLiteral("key%1").arg(keys)), nullptr);
    QCOMPARE(index.value(YKeyIndex::Key(QStringLiteral("key%1").arg(keys))), nullptr);
    QCOMPARE(index.value(QString()), nullptr);
    int position = 0;
    for (const auto &[key, entry] : index.entries()) {
        QCOMPARE(key, QStringLiteral("key%1").arg(position)); // the order keys were first set
        QCOMPARE(entry, latest[size_t(position++)]);
    }
}

void TestCanvasCrdt::mapKeysAndChildType()
{
    CanvasYDoc doc(3);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    // Asking for the same root again returns the same object, so pointers to it stay usable.
    QCOMPARE(doc.rootMap(u"blocks"_qs), blocks);
    doc.mapSet(blocks, u"b"_qs, YAny::fromInt(1));
    doc.mapSet(blocks, u"a"_qs, YAny::fromInt(2));
    doc.mapSet(blocks, u"c"_qs, YAny::fromInt(3));
    doc.mapDelete(blocks, u"c"_qs);
    // Keys come back sorted and not in the order they were set, and deleted ones are left out.
    QCOMPARE(doc.mapKeys(blocks), (QStringList{u"a"_qs, u"b"_qs}));
    // The key exists but holds a plain value, so there is no child type to return.
    QVERIFY(!doc.childType(blocks, u"a"_qs));
    QVERIFY(!doc.childType(blocks, u"missing"_qs));
    doc.mapSetType(blocks, u"m"_qs, YType::Kind::Map);
    QVERIFY(doc.childType(blocks, u"m"_qs));
    doc.mapDelete(blocks, u"m"_qs);
    QVERIFY(!doc.childType(blocks, u"m"_qs));
}

// A type belongs to the document that made it. Writes through another document must be refused
// before an id is drawn or the callback runs; otherwise one document's items would hang in the
// other's tree.
void TestCanvasCrdt::writeOnForeignTypeChangesNothing()
{
    CanvasYDoc other(8);
    YType *foreign = nullptr;
    other.mapSetType(other.rootMap(u"blocks"_qs), u"m"_qs, YType::Kind::Map, [&](YType *t) { foreign = t; });
    CanvasYDoc doc(3);
    bool called = false;
    doc.mapSet(foreign, u"k"_qs, YAny::fromInt(1));
    doc.mapSetType(foreign, u"k"_qs, YType::Kind::Text, [&](YType *) { called = true; });
    doc.arrayAppend(foreign, {u"x"_qs});
    QVERIFY(!called);
    QCOMPARE(doc.nextClock(), quint64(0));
    QVERIFY(doc.store().empty());
}

// ---------------------------------------------------------------- update codec

void TestCanvasCrdt::encodeVectors_data()
{
    QTest::addColumn<int>("writes");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("base64");
    QTest::newRow("empty") << 0 << hex("0000") << "AAA=";
    // One client with one struct, client 7, clock 0. 28 is content 8 (plain values) plus 0x20 for
    // a key; then come the root name "blocks", the key "a", a count of 1, the integer 1 (7d 01)
    // and a delete set of no clients.
    QTest::newRow("one entry") << 1 << (hex("01010700280106") + blocksBytes() + hex("0161017d0100"))
                               << "AQEHACgBBmJsb2NrcwFhAX0BAA==";
    // The replaced entry keeps its length only, as a collecting reference document writes it.
    QTest::newRow("replaced entry") << 2
                                    << (hex("0102070021") + hex("0106") + blocksBytes()
                                        + hex("016101a80700017d020107010001"))
                                    << QString();
}

void TestCanvasCrdt::encodeVectors()
{
    QFETCH(int, writes);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, base64);
    CanvasYDoc doc(7);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    for (int i = 1; i <= writes; ++i) doc.mapSet(blocks, u"a"_qs, YAny::fromInt(i));
    const QByteArray encoded = encodeDoc(doc);
    QCOMPARE(encoded.toHex(), bytes.toHex());
    if (!base64.isEmpty()) QCOMPARE(YUpdateCodec::snapshotText(encoded), base64);
    // Loading and saving again must give the same bytes, so a snapshot that was not edited does
    // not change.
    QCOMPARE(encodeDoc(*loadDoc(encoded)), encoded);
}

void TestCanvasCrdt::clientsInDescendingOrder()
{
    std::map<quint64, YClientStructs> store;
    YDeleteSet ds;
    // Filled in mixed order. The map sorts upwards, so the falling order in the output has to come
    // from the encoder.
    for (quint64 client : {3, 10, 7}) {
        store[client].client = client;
        store[client].structs.push_back(YStruct::gc(0, 1));
        ds.add(client, 0, 1);
    }
    store[12].client = 12; // no structs: count 0, first clock 0
    YBinaryReader reader(YUpdateCodec::encode(store, ds));
    QCOMPARE(reader.readVarUint(), quint64(4));
    QList<quint64> order;
    for (int i = 0; i < 4; ++i) {
        const quint64 count = reader.readVarUint();
        order << reader.readVarUint();
        QCOMPARE(reader.readVarUint(), quint64(0));
        for (quint64 s = 0; s < count; ++s) {
            // A gc run is a zero byte followed by its length.
            QCOMPARE(reader.readUint8(), quint8(0));
            QCOMPARE(reader.readVarUint(), quint64(1));
        }
    }
    QCOMPARE(order, (QList<quint64>{12, 10, 7, 3}));
    // Client 12 has nothing deleted, so the delete set lists three clients where the struct part
    // lists four.
    QCOMPARE(reader.readVarUint(), quint64(3));
    QList<quint64> dsOrder;
    for (int i = 0; i < 3; ++i) {
        dsOrder << reader.readVarUint();
        QCOMPARE(reader.readVarUint(), quint64(1));
        // Clock and length of the range; they are read only to reach the next client.
        reader.readVarUint();
        reader.readVarUint();
    }
    QCOMPARE(dsOrder, (QList<quint64>{10, 7, 3}));
}

void TestCanvasCrdt::skipRunBecomesGcRun()
{
    // Client 7: a skip run of 4, then an entry of the root map.
    const QByteArray bytes = hex("010207000a0428") + hex("0106") + blocksBytes() + hex("0161017d0100");
    const YDecodedUpdate decoded = YUpdateCodec::decode(bytes);
    const auto &structs = decoded.structs.at(7).structs;
    QVERIFY(structs[0].isGC());
    // The skipped clocks must still count, or the entry behind them would get clock 0 instead of
    // 4.
    QCOMPARE(structs[0].gcLength(), quint64(4));
    QCOMPARE(structs[1].item()->id, (YID{7, 4}));
    auto doc = loadDoc(bytes);
    QByteArray expected = bytes;
    // Index 4 is the run's info byte, after the client count, struct count, client number and
    // clock. The length of 4 stays the same, so this is the only byte that changes.
    expected[4] = 0; // written back as a gc run
    QCOMPARE(encodeDoc(*doc).toHex(), expected.toHex());
}

void TestCanvasCrdt::contentValues_data()
{
    QTest::addColumn<QByteArray>("body"); // info byte and content after a root-map key "k"
    QTest::addColumn<YAny>("value");
    QTest::addColumn<QByteArray>("rewritten"); // the body written back; empty when identical
    // The JSON text is parsed and written anew, so "1.0" turns into the integer 1 and comes back
    // as "1". The other rows are already in the form the encoder writes.
    QTest::newRow("json 1.0 reads as int 1") << (hex("22") + hex("0106") + blocksBytes() + hex("016b01") + hex("03312e30"))
                                              << YAny::fromInt(1)
                                              << (hex("22") + hex("0106") + blocksBytes() + hex("016b01") + hex("0131"));
    QTest::newRow("json object") << (hex("22") + hex("0106") + blocksBytes() + hex("016b01") + hex("077b2261223a327d"))
                                 << obj({{"a", YAny::fromInt(2)}}) << QByteArray();
    // An embed holds a single JSON text, so its length follows the key directly, with no count in
    // front as in the JSON rows above.
    QTest::newRow("embed") << (hex("25") + hex("0106") + blocksBytes() + hex("016b") + hex("0474727565"))
                           << YAny::fromBool(true) << QByteArray();
    QTest::newRow("any") << (hex("28") + hex("0106") + blocksBytes() + hex("016b") + hex("01770178"))
                         << YAny::fromString(u"x"_qs) << QByteArray();
}

void TestCanvasCrdt::contentValues()
{
    QFETCH(QByteArray, body);
    QFETCH(YAny, value);
    QFETCH(QByteArray, rewritten);
    // The header is one client, one struct, client 1 and clock 0; the closing 00 is an empty
    // delete set.
    const QByteArray bytes = hex("01010100") + body + hex("00");
    auto doc = loadDoc(bytes);
    const auto read = doc->mapValue(doc->rootMap(u"blocks"_qs), u"k"_qs);
    QVERIFY(read);
    QVERIFY(*read == value);
    const QByteArray expected = rewritten.isEmpty() ? bytes : hex("01010100") + rewritten + hex("00");
    QCOMPARE(encodeDoc(*doc).toHex(), expected.toHex());
}

void TestCanvasCrdt::jsonUndefinedRoundTrips()
{
    // Other writers put an undefined element of JSON content in as the bare word.
    const QByteArray bytes = hex("01010100") + hex("02") + hex("0103") + QByteArray("arr") + hex("02")
        + hex("09") + QByteArray("undefined") + hex("0132") + hex("00");
    auto doc = loadDoc(bytes);
    const YItem *item = doc->structItem({1, 0});
    QVERIFY(item);
    QCOMPARE(item->content.values().size(), size_t(2));
    QVERIFY(item->content.values()[0].isUndefined());
    QVERIFY(item->content.values()[1] == YAny::fromInt(2));
    QCOMPARE(encodeDoc(*doc).toHex(), bytes.toHex());
}

// Combines nested types, split text, deletions and a removed key, since each leaves another shape
// of struct in the store.
void TestCanvasCrdt::ownUpdateReencodesToSameBytes()
{
    CanvasYDoc doc(11);
    YType *blocks = doc.rootMap(u"blocks"_qs);
    doc.mapSetType(blocks, u"b1"_qs, YType::Kind::Map, [&](YType *block) {
        doc.mapSet(block, u"sys:flavour"_qs, YAny::fromString(u"affine:note"_qs));
        doc.mapSet(block, u"prop:xywh"_qs, YAny::fromString(u"[0,0,10,10]"_qs));
        doc.mapSet(block, u"n"_qs, YAny::fromDouble(1.25));
        doc.mapSetType(block, u"prop:text"_qs, YType::Kind::Text, [&](YType *text) {
            // The steps give "hello, wörld 😀", then the same without its first letter, then
            // "Hello, wörld 😀". They leave small items and deleted pieces in between, so the bytes
            // cover more than one plain run.
            doc.textInsert(text, 0, u"hello wörld 😀"_qs);
            doc.textInsert(text, 5, u","_qs);
            doc.textDelete(text, 0, 1);
            doc.textInsert(text, 0, u"H"_qs);
        });
        doc.mapSetType(block, u"sys:children"_qs, YType::Kind::Array, [&](YType *children) {
            doc.arrayAppend(children, {u"x"_qs, u"y"_qs});
            doc.arrayDelete(children, 0);
        });
    });
    doc.mapSet(blocks, u"gone"_qs, YAny::null());
    doc.mapDelete(blocks, u"gone"_qs);
    const QByteArray encoded = encodeDoc(doc);
    // Loaded under another client number, which must not appear in the output as long as nothing
    // is written.
    auto copy = loadDoc(encoded, 12);
    QCOMPARE(encodeDoc(*copy), encoded);
    YType *block = copy->childType(copy->rootMap(u"blocks"_qs), u"b1"_qs);
    QCOMPARE(copy->textString(copy->childType(block, u"prop:text"_qs)), u"Hello, wörld 😀"_qs);
    QCOMPARE(copy->mapKeys(block), (QStringList{u"n"_qs, u"prop:text"_qs, u"prop:xywh"_qs, u"sys:children"_qs, u"sys:flavour"_qs}));
}

// Decoding is strict: whitespace, missing or misplaced padding and the URL alphabet are refused
// rather than skipped or repaired.
void TestCanvasCrdt::snapshotBase64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("padded") << "AQEHACgBBmJsb2NrcwFhAX0BAA==" << true;
    QTest::newRow("empty document") << "AAA=" << true;
    QTest::newRow("line break") << "AQEHACgBBmJsb2Nr\ncwFhAX0BAA==" << false;
    QTest::newRow("space") << "AAA= " << false;
    QTest::newRow("missing padding") << "AAA" << false;
    QTest::newRow("url alphabet") << "AA-_" << false;
    QTest::newRow("padding inside") << "AA=A" << false;
    QTest::newRow("three padding") << "A===" << false;
}

void TestCanvasCrdt::snapshotBase64()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto failure = errorOf([&] { YUpdateCodec::snapshotBytes(text); });
    QCOMPARE(!failure, valid);
    // Accepted text must come back unchanged, so there is one spelling for each snapshot.
    if (failure) QCOMPARE(failure->errorDescription(), u"Snapshot is not valid base64"_qs);
    else QCOMPARE(YUpdateCodec::snapshotText(YUpdateCodec::snapshotBytes(text)), text);
}

void TestCanvasCrdt::jsonConversions()
{
    using namespace YUpdateCodec;
    // JSON has a single number type, so a whole value becomes an integer and other values stay
    // doubles. 1e19 is whole too but exceeds the signed 64-bit limit of about 9.22e18, so it also
    // stays a double.
    QVERIFY(yAny(QJsonValue(2.0)) == YAny::fromInt(2));
    QVERIFY(yAny(QJsonValue(2.5)) == YAny::fromDouble(2.5));
    QVERIFY(yAny(QJsonValue(1e19)) == YAny::fromDouble(1e19));
    QCOMPARE(jsonString(YAny::fromString(u"a\"b"_qs)), u"\"a\\\"b\""_qs);
    // JSON has neither bytes nor undefined, so they become a list of numbers and null. This
    // direction loses the distinction and cannot be reversed.
    QCOMPARE(jsonString(YAny::fromData(hex("00ff"))), u"[0,255]"_qs);
    QCOMPARE(jsonString(YAny::undefined()), u"null"_qs);
    // Keys are sorted here as well, so equal objects give equal text.
    QCOMPARE(jsonString(obj({{"b", YAny::fromArray({YAny::fromBool(true)})}, {"a", YAny::fromDouble(0.5)}})),
             u"{\"a\":0.5,\"b\":[true]}"_qs);
}

// ---------------------------------------------------------------- untrusted input

void TestCanvasCrdt::malformedInputs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // Parent and key shared by the rows below: the root "blocks" and the key "k".
    const QByteArray rootKey = hex("0106") + blocksBytes() + hex("016b");
    QTest::newRow("empty") << QByteArray() << "Yjs update truncated";
    // Counts and lengths far beyond the input must end as truncated input. A reader that reserved
    // space for them up front could run out of memory first.
    QTest::newRow("huge client count") << hex("ffffffffffffffff7f") << "Yjs update truncated";
    QTest::newRow("huge struct count") << hex("01ffffffff0f0100") << "Yjs update truncated";
    QTest::newRow("huge any count") << (hex("0101010028") + rootKey + hex("ffffffff0f")) << "Yjs update truncated";
    QTest::newRow("huge string length") << (hex("0101010024") + rootKey + hex("ffffffff0f61")) << "Yjs update truncated";
    // The low five bits of the info byte choose the content; 0b gives 11 and 1f gives 31, and both
    // are refused.
    QTest::newRow("content ref 11") << hex("010101000b") << "Malformed Yjs update: unsupported content ref 11";
    QTest::newRow("content ref 31") << hex("010101001f") << "Malformed Yjs update: unsupported content ref 31";
    QTest::newRow("xml type ref") << (hex("0101010027") + rootKey + hex("04")) << "Malformed Yjs update: unsupported type ref 4";
    // An empty string would make an item that takes no clock, and so one without an id of its own.
    QTest::newRow("empty string") << (hex("0101010024") + rootKey + hex("00") + hex("00")) << "Malformed Yjs update: empty content";
    // The run starts at the largest 64-bit clock and has length 2, so its end would wrap around.
    // The delete range in the next row does the same.
    QTest::newRow("clock overflow") << hex("010201ffffffffffffffffff010a02") << "Malformed Yjs update: clock overflow";
    QTest::newRow("delete range overflow") << hex("00010101ffffffffffffffffff0102") << "Malformed Yjs update: delete range overflow";
    // The empty error column tells malformedInputs to compare only the start of the message.
    QTest::newRow("bad json") << (hex("0101010022") + rootKey + hex("0102") + QByteArray("{x")) << QString();
    QByteArray deep;
    // Every pass adds an array with one element, so 300 arrays sit inside each other around a
    // null. Reading nested values needs a limit, or a short input could exhaust the stack.
    for (int i = 0; i < 300; ++i) deep += hex("7501");
    QTest::newRow("any nested too deep") << (hex("0101010028") + rootKey + hex("01") + deep + hex("7e"))
                                         << "Malformed Yjs update: any value nested too deep";
    // The item at {7,0} names {7,0} as its origin (88 07 00), so it waits for itself and has to be
    // reported.
    QTest::newRow("self-referencing origin") << hex("01010700880700017d0100") << "Incomplete Yjs update: 1 structs unresolvable: (7,0)";
    // The second item names {7,0} as its parent, which holds the integer 1. It is the same case as
    // in loadErrors, but reached through real bytes.
    QTest::newRow("parent is a plain value") << (hex("0102070028") + rootKey + hex("017d01") + hex("08000700017d0200"))
                                             << "Incomplete Yjs update: 1 structs unresolvable: (7,1)";
}

void TestCanvasCrdt::malformedInputs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    // Decoding and integrating share one guard, because some rows fail while parsing and others
    // only when items are placed.
    const auto failure = errorOf([&] {
        CanvasYDoc doc(1);
        doc.integrate(YUpdateCodec::decode(bytes));
    });
    QVERIFY(failure);
    if (error.isEmpty()) QVERIFY(failure->errorDescription().startsWith(u"Malformed Yjs update: invalid JSON content"));
    else QCOMPARE(failure->errorDescription(), error);
}

void TestCanvasCrdt::longDependencyChainsLoad()
{
    const int count = 200000;
    // Each item's origin is the item after it in clock order, so resolving parents and placing
    // items follows a chain as long as the update: neither may recurse per item.
    YDecodedUpdate update;
    for (int k = 0; k < count; ++k) {
        const bool last = k == count - 1;
        // Only the last item names a parent. Item 0 learns its own by following 1, 2 and so on up
        // to 199999.
        addItem(update, makeItem({1, quint64(k)}, YContent::any({YAny::fromInt(k)}),
                                 last ? std::optional<YID>() : YID{1, quint64(k) + 1}, {},
                                 last ? std::optional<YParentRef>(YParentRef::root(u"arr"_qs)) : std::nullopt));
    }
    CanvasYDoc doc(2);
    doc.integrate(std::move(update));
    const QList<YItem *> sequence = doc.rootMap(u"arr"_qs)->sequence();
    QCOMPARE(sequence.size(), count);
    // The item with the highest clock has no origin and so comes first in the sequence, the
    // reverse of clock order.
    QCOMPARE(sequence.first()->id.clock, quint64(count - 1));

    // A text typed backwards: every item's right origin is its predecessor.
    CanvasYDoc typed(5);
    YType *text = nullptr;
    typed.mapSetType(typed.rootMap(u"blocks"_qs), u"t"_qs, YType::Kind::Text, [&](YType *t) { text = t; });
    // Single letters inserted at the front are separate items, which keeps this chain as long as
    // the first one.
    for (int i = 0; i < count; ++i) typed.textInsert(text, 0, QString(QChar(u'a' + i % 26)));
    auto copy = loadDoc(encodeDoc(typed), 6);
    QCOMPARE(copy->textString(copy->childType(copy->rootMap(u"blocks"_qs), u"t"_qs)), typed.textString(text));
}

void TestCanvasCrdt::manyUnsortedDeleteRangesLoad()
{
    // 300,000 single-clock ranges in falling order, overlapping and touching ones among them.
    YBinaryWriter w;
    // No structs, then a delete set with one client, number 4.
    w.writeVarUint(0);
    w.writeVarUint(1);
    w.writeVarUint(4);
    const quint64 count = 300000;
    // Two more than the loop writes: the overlapping range and the empty one that follow it.
    w.writeVarUint(count + 2);
    for (quint64 i = count; i > 0; --i) {
        w.writeVarUint(i * 2);
        w.writeVarUint(1);
    }
    w.writeVarUint(3); // 3..4 joins the ranges at 2 and 4
    w.writeVarUint(2);
    w.writeVarUint(7);
    w.writeVarUint(0); // empty, skipped
    const YDecodedUpdate decoded = YUpdateCodec::decode(w.bytes());
    const std::vector<YRange> &ranges = decoded.deleteSet.ranges.at(4);
    // The loop gives 300,000 ranges at the even clocks 2 to 600,000. The range 3..4 turns the
    // first two into 2..4, which leaves 299,999. Handling them one by one with an insert or a full
    // sort for each would make this input very slow.
    QCOMPARE(ranges.size(), size_t(count - 1));
    QCOMPARE(ranges.front(), (YRange{2, 4}));
    QCOMPARE(ranges.back(), (YRange{count * 2, count * 2}));
}

void TestCanvasCrdt::randomBytesNeverCrash()
{
    // A valid update mutated at random, and plain noise: every input loads or fails with an error.
    CanvasYDoc source(9);
    YType *blocks = source.rootMap(u"blocks"_qs);
    source.mapSetType(blocks, u"t"_qs, YType::Kind::Text, [&](YType *t) {
        source.textInsert(t, 0, u"hello"_qs);
        source.textInsert(t, 2, u"XY"_qs);
        source.textDelete(t, 1, 3);
    });
    source.mapSet(blocks, u"v"_qs, obj({{"a", YAny::fromArray({YAny::fromInt(1), YAny::fromDouble(2.5)})}}));
    source.mapSetType(blocks, u"l"_qs, YType::Kind::Array, [&](YType *l) { source.arrayAppend(l, {u"x"_qs, u"y"_qs}); });
    const QByteArray valid = encodeDoc(source);
    // The seed is fixed, so a failure comes back with the same inputs on the next run.
    QRandomGenerator random(20240601);
    int loaded = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = valid;
        // One round in four is noise of 0 to 63 bytes; the others start from the valid update, so
        // they get past the header and reach the deeper code.
        if (round % 4 == 3) {
            bytes.resize(random.bounded(64));
            for (char &b : bytes) b = char(random.bounded(256));
        } else {
            // At most four edits, so removals cannot empty the array and `at` always has a valid
            // range to be drawn from.
            const int edits = 1 + random.bounded(4);
            for (int e = 0; e < edits; ++e) {
                const int at = random.bounded(int(bytes.size()));
                switch (random.bounded(3)) {
                case 0: bytes[at] = char(random.bounded(256)); break;
                case 1: bytes.remove(at, 1); break;
                default: bytes.insert(at, char(random.bounded(256))); break;
                }
            }
        }
        try {
            CanvasYDoc doc(1);
            doc.integrate(YUpdateCodec::decode(bytes));
            doc.advanceClock();
            // Loading without an error is not enough: the document is also read, written to, saved
            // and loaded again, so links broken by odd input get followed.
            for (const auto &[name, root] : doc.rootTypes()) {
                for (const QString &key : doc.mapKeys(root.get())) {
                    (void)doc.mapValue(root.get(), key);
                    if (YType *child = doc.childType(root.get(), key)) (void)doc.textString(child);
                }
            }
            doc.mapSet(doc.rootMap(u"blocks"_qs), u"after"_qs, YAny::fromInt(round));
            CanvasYDoc again(2);
            again.integrate(YUpdateCodec::decode(encodeDoc(doc)));
            ++loaded;
        } catch (const CanvasYError &) {
        }
    }
    // If every input were refused, the steps after loading would never have run; at least one
    // mutated update has to get through.
    QVERIFY(loaded > 0);
}

// The tests need no window system, so the main function without a GUI is enough. The class with
// Q_OBJECT is defined in a .cpp file, which is why the generated moc code is included right below.
QTEST_GUILESS_MAIN(TestCanvasCrdt)
#include "tst_canvas_crdt.moc"
