#include "JsonBothSources.h"
#include "Support/Clock.h"
#include "Support/Json.h"
#include "Support/JsonRanges.h"
#include "Support/JsonThreadCaches.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {
// A record with one field of each policy, the way every wire record is written.
struct Sample {
    QUuid id;
    std::optional<QString> note;
    double hue = 38.0;
    QStringList tags;
    std::optional<QDateTime> seenAt;
    Patch<QString> emoji;

    static Sample fromJson(const JsonReader &r)
    {
        Sample s;
        s.id = r.required<QUuid>(u"id");
        s.note = r.optional<QString>(u"note");
        s.hue = r.defaulted<double>(u"hue", 38.0);
        s.tags = r.lenient<QStringList>(u"tags", {});
        s.seenAt = r.optional<QDateTime>(u"seen_at");
        return s;
    }
    QJsonObject toJson(JsonDateStyle style) const
    {
        return JsonWriter(style)
            .value(u"id", id)
            .optional(u"note", note)
            .value(u"hue", hue)
            .value(u"tags", tags)
            .nullable(u"seen_at", seenAt)
            .patch(u"emoji", emoji)
            .object();
    }
};

// Rows whose keys change from row to row, with records nested in each: each row
// must read its own keys whatever the rows before it wrote.
struct Kid {
    std::optional<QString> x, y, z;
    static Kid fromJson(const JsonReader &r)
    {
        return {r.optional<QString>(u"x"), r.optional<QString>(u"y"), r.optional<QString>(u"z")};
    }
    QJsonObject toJson(JsonDateStyle style) const
    {
        return JsonWriter(style).optional(u"x", x).optional(u"y", y).optional(u"z", z).object();
    }
    friend bool operator==(const Kid &, const Kid &) = default;
};

struct ShapedRow {
    std::optional<QString> a, b, c;
    QList<Kid> kids;
    QMap<QString, QString> meta;
    static ShapedRow fromJson(const JsonReader &r)
    {
        ShapedRow row;
        row.a = r.optional<QString>(u"a");
        row.kids = r.defaulted<QList<Kid>>(u"kids", {});
        // Read after the nested records, whose readers come and go meanwhile.
        row.b = r.optional<QString>(u"b");
        row.c = r.optional<QString>(u"c");
        if (const JsonValueRef meta = r.value(u"meta"); meta.isObject())
            meta.forEachMemberAsWritten([&row](const QString &key, const JsonValueRef &value) {
                row.meta.insert(key, value.isString() ? value.toString() : QStringLiteral("-"));
            });
        return row;
    }
    QJsonObject toJson(JsonDateStyle style) const
    {
        QJsonObject m;
        for (auto it = meta.begin(); it != meta.end(); ++it)
            m.insert(it.key(), it.value());
        return JsonWriter(style).optional(u"a", a).optional(u"b", b).optional(u"c", c).value(u"kids", kids).raw(u"meta", m).object();
    }
    friend bool operator==(const ShapedRow &, const ShapedRow &) = default;
};

QJsonObject parseObject(const char *json)
{
    return Json::parse(QByteArray(json)).toObject();
}

// A list of `count` samples whose `bad` elements do not decode (the first without
// an id, later ones with a number for a note). Notes hold escapes, other scripts
// and the very bytes that end an element and start the next.
QByteArray sampleList(int count, const QList<int> &bad)
{
    const QByteArray notes[] = {"\"plain\"", "\"tab\\tquote\\\"slash\\\\ ]},{\\\"id\\\":\"",
                                "\"\\u82b1\\u56ed \xe8\x8a\xb1\xe5\x9b\xad \xf0\x9f\x8e\x89\"", "null",
                                "\"\\ud83d\\ude00 \\/ \\b\\f\\n\\r\""};
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            json += ',';
        const QByteArray n = QByteArray::number(i);
        if (bad.contains(i)) {
            json += bad.first() == i ? QByteArray(R"({"note":"no id"})")
                                     : QByteArray(R"({"id":"0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa","note":)" + n + '}');
            continue;
        }
        const QByteArray id = QUuid::createUuidV5(QUuid(), n).toString(QUuid::WithoutBraces).toLatin1();
        json += R"({"id":")" + id + R"(","note":)" + notes[i % 5] + R"(,"hue":)" + n;
        json += i % 3 ? QByteArray() : QByteArray(R"(,"tags":["a","b)" + n + R"("])");
        json += i % 4 ? QByteArray() : QByteArray(R"(,"seen_at":"2025-03-01T08:30:00.5+02:00")");
        json += '}';
    }
    return json + ']';
}

// The list read in one pass, as the samples' JSON, or the error it stops at.
QString readInOnePass(const QByteArray &json)
{
    try {
        return QString::fromUtf8(Json::encode(Json::decode<QList<Sample>>(json, JsonDateStyle::Iso8601), JsonDateStyle::Iso8601));
    } catch (const JsonDecodeError &e) {
        return QStringLiteral("error: ") + e.message();
    }
}

QString readInRanges(const QByteArray &json)
{
    try {
        const auto ranged = Json::decode<JsonRangedList<Sample>>(json, JsonDateStyle::Iso8601);
        return QString::fromUtf8(Json::encode(ranged.list, JsonDateStyle::Iso8601));
    } catch (const JsonDecodeError &e) {
        return QStringLiteral("error: ") + e.message();
    }
}

// `count` records and their encoded body; past about 12,000 the body passes a megabyte.
std::pair<QList<Sample>, QByteArray> sampleBody(int count, const QString &note)
{
    QList<Sample> samples;
    for (int i = 0; i < count; ++i) {
        Sample s;
        s.id = QUuid::createUuid();
        s.note = QStringLiteral("%1 %2").arg(note).arg(i);
        s.tags = {QStringLiteral("t%1").arg(i % 7)};
        samples.append(s);
    }
    return std::pair{samples, Json::encode(samples, JsonDateStyle::Iso8601)};
}
} // namespace

class TestJsonRecords : public QObject {
    Q_OBJECT
private slots:
    void fieldPolicies_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("note");
        QTest::addColumn<double>("hue");
        QTest::addColumn<int>("tagCount");

        const QByteArray id = R"("id":"0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa")";
        QTest::newRow("all present") << QByteArray("{" + id + R"(,"note":"n","hue":12,"tags":["a","b"]})") << false << "n" << 12.0 << 2;
        QTest::newRow("optional absent, default absent") << QByteArray("{" + id + "}") << false << "" << 38.0 << 0;
        QTest::newRow("optional null, default null") << QByteArray("{" + id + R"(,"note":null,"hue":null})") << false << "" << 38.0 << 0;
        QTest::newRow("lenient takes wrong type") << QByteArray("{" + id + R"(,"tags":[1,2]})") << false << "" << 38.0 << 0;
        QTest::newRow("lenient takes a text") << QByteArray("{" + id + R"(,"tags":"x"})") << false << "" << 38.0 << 0;
        QTest::newRow("required missing") << QByteArray(R"({"note":"n"})") << true << "" << 0.0 << 0;
        QTest::newRow("required null") << QByteArray(R"({"id":null})") << true << "" << 0.0 << 0;
        QTest::newRow("optional wrong type") << QByteArray("{" + id + R"(,"note":5})") << true << "" << 0.0 << 0;
        QTest::newRow("defaulted wrong type") << QByteArray("{" + id + R"(,"hue":"red"})") << true << "" << 0.0 << 0;
        QTest::newRow("upper-case uuid") << QByteArray(R"({"id":"0D5B7C3E-1111-4C2E-9A7B-AAAAAAAAAAAA"})") << false << "" << 38.0 << 0;
        QTest::newRow("braced uuid refused") << QByteArray(R"({"id":"{0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa}"})") << true << "" << 0.0 << 0;
        QTest::newRow("bad date") << QByteArray("{" + id + R"(,"seen_at":"2025-01-01T10:00:00"})") << true << "" << 0.0 << 0;
        QTest::newRow("last of equal keys wins") << QByteArray("{" + id + R"(,"note":"a","hue":1,"note":"b"})") << false << "b" << 1.0 << 0;
        QTest::newRow("escaped key") << QByteArray("{" + id + R"(,"no\u0074e":"n"})") << false << "n" << 38.0 << 0;
        QTest::newRow("not an object") << QByteArray("[]") << true << "" << 0.0 << 0;
    }
    void fieldPolicies()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<Sample>(json, JsonDateStyle::Iso8601));
            return;
        }
        const Sample s = decodeBothSources<Sample>(json, JsonDateStyle::Iso8601);
        QFETCH(QString, note);
        QFETCH(double, hue);
        QFETCH(int, tagCount);
        QCOMPARE(s.note.value_or(QString()), note);
        QCOMPARE(s.hue, hue);
        QCOMPARE(s.tags.size(), tagCount);
    }

    void keysReadInAnyOrder_data()
    {
        // Keys that share their length and both ends differ only in the middle;
        // lookups out of written order, absent keys and repeated keys in a wide
        // object must all find what Qt's reader finds.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values"); // "-" for absent
        QTest::newRow("same length and ends")
            << QByteArray(R"({"created_at":"a","created_by":"b","abcdefgh_1_stuvwxyz":"c","abcdefgh_2_stuvwxyz":"d"})")
            << QStringList{"created_by", "created_at", "abcdefgh_2_stuvwxyz", "abcdefgh_1_stuvwxyz"}
            << QStringList{"b", "a", "d", "c"};
        QTest::newRow("backwards, twice, then absent")
            << QByteArray(R"({"a":"1","b":"2","c":"3"})")
            << QStringList{"c", "b", "a", "c", "c", "d", "", "ab"} << QStringList{"3", "2", "1", "3", "3", "-", "-", "-"};
        QTest::newRow("prefix of another key") << QByteArray(R"({"source_url":"x","source":"y","url":"z"})")
                                               << QStringList{"source", "url", "source_url"} << QStringList{"y", "z", "x"};
        QByteArray wide = "{";
        for (int i = 0; i < 40; ++i)
            wide += "\"k" + QByteArray::number(i) + "\":\"" + QByteArray::number(i) + "\",";
        wide += R"("k3":"late","k39":"last"})";
        QTest::newRow("repeated keys among many") << wide << QStringList{"k3", "k4", "k39", "k0"}
                                                  << QStringList{"late", "4", "last", "0"};
        // Every key length up to past sixteen, each beside keys of its length that
        // differ in one middle unit, or whose last unit narrows to the same byte.
        const QString letters = QStringLiteral("abcdefghijklmnopqr");
        QByteArray lengths = "{";
        QStringList lengthKeys, lengthValues;
        for (int n = 1; n <= 18; ++n) {
            const QString key = letters.left(n);
            lengths += "\"" + key.toLatin1() + "\":\"" + QByteArray::number(n) + "\",";
            QString middle = key;
            middle[n / 2] = u'Z';
            QString wide = key;
            wide[n - 1] = QChar(0x0100 | key[n - 1].unicode());
            lengthKeys << key << middle << wide;
            lengthValues << QString::number(n) << "-" << "-";
        }
        lengths.back() = '}';
        QTest::newRow("every length, one unit apart") << lengths << lengthKeys << lengthValues;
        QTest::newRow("empty and non-ASCII keys") << QByteArray(R"({"":"e","caf\u00e9":"c","café":"d"})")
                                                   << QStringList{"", QString::fromUtf8("café")} << QStringList{"e", "d"};
    }
    void keysReadInAnyOrder()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        JsonFastParser parser;
        const auto root = parser.parse(json, JsonDateStyle::Iso8601);
        QVERIFY(root);
        const JsonReader fast(*root);
        const JsonReader qt(Json::parse(json).toObject(), JsonDateStyle::Iso8601);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            for (const JsonReader *r : {&fast, &qt}) {
                const JsonValueRef v = r->value(keys[i]);
                QCOMPARE(v.isUndefined() ? QStringLiteral("-") : v.toString(), values[i]);
            }
        }
        // Members visited by their keys' UTF-8 bytes find the same, from either source.
        const JsonValueRef qtRoot(Json::parse(json), JsonDateStyle::Iso8601);
        for (const JsonValueRef *source : {&*root, &qtRoot}) {
            QHash<QByteArray, QString> byKey;
            source->forEachMemberAsWrittenUtf8([&](QByteArrayView key, const JsonValueRef &value) {
                byKey.insert(key.toByteArray(), value.isString() ? value.toString() : QString());
            });
            for (qsizetype i = 0; i < keys.size(); ++i)
                QCOMPARE(byKey.value(keys[i].toUtf8(), QStringLiteral("-")), values[i]);
        }
    }

    void textMapAgreesWithQMap_data()
    {
        // Changes as "+key=value" (set) and "-key" (remove), applied in order.
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("unsorted") << QStringList{"+b=2", "+a=1", "+c=3"};
        QTest::newRow("set twice") << QStringList{"+a=1", "+a=2", "+b=1", "+a=3"};
        QTest::newRow("removed then set again") << QStringList{"+a=1", "-a", "+b=2", "-c", "+a=4"};
        QTest::newRow("set then removed") << QStringList{"+a=1", "+b=2", "-a"};
        QTest::newRow("empty values and keys") << QStringList{"+=x", "+a=", "+b=y", "-b"};
        QTest::newRow("order by UTF-16 units")
            << QStringList{QString::fromUtf8("+é=1"), "+z=2", "+Z=3", QString::fromUtf8("+\xf0\x9f\x93\x81=4"), "+a=5"};
        // Past a handful of keys the changes are put in order another way.
        QStringList many;
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("+k%1=%2").arg((i * 7) % 23).arg(i) << (i % 5 == 0 ? QStringLiteral("-k%1").arg(i % 23) : QString());
        many.removeAll(QString());
        QTest::newRow("many, repeated and removed") << many;
    }
    void textMapAgreesWithQMap()
    {
        QFETCH(QStringList, changes);
        QMap<QString, QString> expected;
        TextMap edited;
        QList<TextMap::Written> written;
        for (const QString &c : changes) {
            const QString body = c.mid(1);
            const qsizetype eq = body.indexOf(u'=');
            const QString key = eq < 0 ? body : body.left(eq);
            if (c.startsWith(u'+')) {
                expected.insert(key, body.mid(eq + 1));
                edited.insert(key, body.mid(eq + 1));
                written.append({key, body.mid(eq + 1)});
            } else {
                expected.remove(key);
                edited.remove(key);
                written.append({key, std::nullopt});
            }
        }
        const TextMap built = TextMap::fromWritten(written);
        for (const TextMap &m : {edited, built, TextMap(expected)}) {
            QCOMPARE(m.toMap(), expected);
            QCOMPARE(m.keys(), expected.keys());
            QCOMPARE(m.size(), expected.size());
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                QVERIFY(m.contains(it.key()));
                QCOMPARE(m.value(it.key()), it.value());
                QCOMPARE(m.constFind(it.key()).key(), it.key());
            }
            QVERIFY(!m.contains(QStringLiteral("missing")));
            QCOMPARE(m.value(QStringLiteral("missing"), QStringLiteral("none")), QStringLiteral("none"));
        }
        QVERIFY(edited == built);
    }

    void rowsOfChangingKeys()
    {
        const QByteArray kids = R"([{"x":"1"},{"y":"2"},{"x":"3","y":"4"},{"y":"5","x":"6"},{"z":"7"},{"x":"8","z":"9"}])";
        const QByteArray rows = "["
            R"({"a":"1","b":"2","kids":[{"x":"k"}],"meta":{"p":"1","q":"2"}},)"
            R"({"a":"3","b":"4","kids":[{"x":"l"}],"meta":{"p":"3","q":"4"}},)"
            R"({"b":"5","a":"6","kids":[],"meta":{"q":"5","p":"6"}},)"   // the same keys in another order
            R"({"a":"7","c":"8","kids":[],"meta":{"p":"7","r":"8"}},)"   // as many keys, one of them other
            R"({"a":"9","b":"10","a":"11","kids":[],"meta":{"p":"9","p":"10"}},)" // repeated keys: the last counts
            R"({"a":"12"},)"
            R"({"a":"13","b":"14","kids":)" + kids + R"(,"meta":{"é©©":"x"}},)"
            R"({"a":"15","b":"16","kids":)" + kids + R"(,"meta":{"驩":"y","q":null}},)" // other bytes past ASCII
            R"({"a":"17","b":"18","kids":[{"x":"m"}],"meta":{"p":"11","q":"12"}},)"
            R"({"a":"19","b":"20","kids":[{"x":"n"}],"meta":{"P":"13","q":"14"}})"
            "]";
        for (int round = 0; round < 2; ++round) {
            const auto decoded = decodeBothSources<QList<ShapedRow>>(rows, JsonDateStyle::Iso8601);
            QCOMPARE(decoded.size(), 10);
            QCOMPARE(decoded[2].b, QStringLiteral("5"));
            QCOMPARE(decoded[3].b, std::nullopt);
            QCOMPARE(decoded[3].c, QStringLiteral("8"));
            QCOMPARE(decoded[4].a, QStringLiteral("11"));
            QCOMPARE(decoded[4].meta.value(QStringLiteral("p")), QStringLiteral("10"));
            QCOMPARE(decoded[6].b, QStringLiteral("14"));
            QCOMPARE(decoded[6].kids.size(), 6);
            QCOMPARE(decoded[7].meta.keys(), (QStringList{QStringLiteral("q"), QString::fromUtf8("\xe9\xa9\xa9")}));
            QCOMPARE(decoded[9].meta.keys(), (QStringList{QStringLiteral("P"), QStringLiteral("q")}));
        }
    }

    void textMapFromRowsWithTheSameKeys()
    {
        using namespace Qt::StringLiterals;
        // Rows of one reply write the same keys, as the very same shared texts: each
        // row's map still comes from that row's own values and removals.
        const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
        const QString otherB = QStringLiteral("b!").left(1); // the same characters, another text
        struct Row {
            QList<TextMap::Written> written;
            QMap<QString, QString> expected;
        };
        const QList<Row> rows{
            {{{b, u"1"_s}, {a, u"2"_s}, {b, u"3"_s}, {c, std::nullopt}}, {{u"a"_s, u"2"_s}, {u"b"_s, u"3"_s}}},
            {{{b, u"4"_s}, {a, std::nullopt}, {b, std::nullopt}, {c, u"5"_s}}, {{u"c"_s, u"5"_s}}},
            {{{b, std::nullopt}, {a, u"6"_s}, {b, u"7"_s}, {c, u"8"_s}}, {{u"a"_s, u"6"_s}, {u"b"_s, u"7"_s}, {u"c"_s, u"8"_s}}},
            // A key of other characters at one place: its own order.
            {{{b, u"1"_s}, {a, u"2"_s}, {c, u"3"_s}, {c, std::nullopt}}, {{u"a"_s, u"2"_s}, {u"b"_s, u"1"_s}}},
            // Equal characters in another text read alike.
            {{{otherB, u"9"_s}, {a, u"2"_s}, {c, u"3"_s}, {c, std::nullopt}}, {{u"a"_s, u"2"_s}, {u"b"_s, u"9"_s}}},
            {{{a, u"x"_s}}, {{u"a"_s, u"x"_s}}},
            {{}, {}},
        };
        for (int round = 0; round < 2; ++round) {
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QList<TextMap::Written> written = rows[i].written;
                const TextMap built = TextMap::fromWritten(written);
                QVERIFY2(built.toMap() == rows[i].expected, qPrintable(QStringLiteral("row %1").arg(i)));
                QCOMPARE(built.keys(), rows[i].expected.keys());
            }
        }
    }

    void writtenKeysAreAbsentNullOrValue()
    {
        Sample s;
        s.id = QUuid::fromString(QStringLiteral("0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa"));
        QJsonObject o = s.toJson(JsonDateStyle::Iso8601);
        QVERIFY(!o.contains(u"note"));              // optional: left out
        QVERIFY(o.value(u"seen_at").isNull());      // nullable: null
        QVERIFY(!o.contains(u"emoji"));             // patch absent
        QCOMPARE(o.value(u"id").toString(), QStringLiteral("0D5B7C3E-1111-4C2E-9A7B-AAAAAAAAAAAA"));

        s.emoji = Patch<QString>::null();
        QVERIFY(s.toJson(JsonDateStyle::Iso8601).value(u"emoji").isNull());
        s.emoji = QStringLiteral("📁");
        QCOMPARE(s.toJson(JsonDateStyle::Iso8601).value(u"emoji").toString(), QStringLiteral("📁"));

        s.note = QStringLiteral("kept");
        s.seenAt = QDateTime(QDate(2025, 3, 1), QTime(8, 30, 0, 456), Qt::UTC);
        const Sample back = decodeBothSources<Sample>(Json::encode(s, JsonDateStyle::Iso8601), JsonDateStyle::Iso8601);
        QCOMPARE(back.note, s.note);
        QCOMPARE(back.seenAt->toString(Qt::ISODate), QStringLiteral("2025-03-01T08:30:00Z")); // whole seconds on the way out
    }

    void uuidTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower case") << "0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa" << true;
        QTest::newRow("upper case") << "0D5B7C3E-1111-4C2E-9A7B-AAAAAAAAAAAA" << true;
        QTest::newRow("mixed case, every digit") << "01234567-89aB-cDeF-AbCd-ef0123456789" << true;
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("braced") << "{0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa}" << false;
        QTest::newRow("no dashes") << "0d5b7c3e11114c2e9a7baaaaaaaaaaaa" << false;
        QTest::newRow("dash moved") << "0d5b7c3e1-111-4c2e-9a7b-aaaaaaaaaaaa" << false;
        QTest::newRow("not hex") << "0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaag" << false;
        QTest::newRow("one short") << "0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaa" << false;
        QTest::newRow("one long") << "0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaaa" << false;
        QTest::newRow("two UTF-8 bytes in 36") << "0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaé" << false;
        QTest::newRow("full-width digit") << "０d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaa" << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuidTexts()
    {
        // Ids read from Qt's text and from the fast parser's UTF-8 bytes are the
        // value QUuid gives for the same text.
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto fromText = parseUuid(text);
        const auto fromBytes = parseUuidUtf8(text.toUtf8());
        QCOMPARE(fromText.has_value(), valid);
        QCOMPARE(fromBytes.has_value(), valid);
        if (valid) {
            QCOMPARE(*fromText, QUuid::fromString(text));
            QCOMPARE(*fromBytes, QUuid::fromString(text));
        }
    }

    void repeatedTextsStayExact_data()
    {
        // The fast source hands out a text it saw before when the same bytes
        // come back; texts that only look alike byte for byte must not.
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("repeats") << QStringList{"link", "ready", "link", "ready", "link"};
        QTest::newRow("UTF-8 bytes that read as Latin-1")
            << QStringList{QString::fromUtf8("\xc3\x83\xc2\xa9"), QString::fromUtf8("\xc3\xa9"), QString::fromLatin1("\xc3\xa9"),
                           QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xc3\x83\xc2\xa9")};
        QTest::newRow("same ends, other middle")
            << QStringList{"11111111-2222-4333-8444-555555555555", "11111111-2222-4aaa-8444-555555555555",
                           "11111111-2222-4333-8444-555555555555", "11111111-2222-4aaa-8444-555555555555"};
        // Same first and last eight: one slot, told apart only by the whole compare.
        QTest::newRow("one middle unit apart, in each place")
            << QStringList{"aaaaaaaabcdeffffffff", "aaaaaaaaXcdeffffffff", "aaaaaaaabXdeffffffff", "aaaaaaaabcXeffffffff",
                           "aaaaaaaabcdXffffffff", "aaaaaaaabcdeffffffff", "aaaaaaaabcdeYfffffffff", "aaaaaaaabcdeZfffffffff",
                           "aaaaaaaabcdeYfffffffff"};
        QTest::newRow("empty and short") << QStringList{"", "a", "", "b", "a", ""};
        QTest::newRow("at and past the shared length")
            << QStringList{QString(40, u'x'), QString(41, u'x'), QString(40, u'x'), QString(39, u'x') + u'y'};
    }
    void repeatedTextsStayExact()
    {
        QFETCH(QStringList, texts);
        const QByteArray json = QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
        QCOMPARE(decodeBothSources<QStringList>(json, JsonDateStyle::Iso8601), texts);
        // Twice, so that every text is read again with the cache filled.
        QCOMPARE(decodeBothSources<QStringList>(json, JsonDateStyle::Iso8601), texts);
    }

    void textEquals_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("compared");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "pending" << "pending" << true;
        QTest::newRow("same length, other text") << "pending" << "pendinG" << false;
        QTest::newRow("other length") << "read_later" << "read" << false;
        QTest::newRow("empty") << "" << "" << true;
        QTest::newRow("empty and not") << "" << "x" << false;
        QTest::newRow("past ASCII, same") << QString::fromUtf8("caf\xc3\xa9") << QString::fromUtf8("caf\xc3\xa9") << true;
        QTest::newRow("past ASCII, other") << QString::fromUtf8("caf\xc3\xa9") << QString::fromUtf8("caf\xc3\xa8") << false;
        // The UTF-8 bytes of "é" read one by one as units spell "Ã©", of as many units as bytes.
        QTest::newRow("bytes that read as other units") << QString::fromUtf8("\xc3\xa9") << QString::fromLatin1("\xc3\xa9") << false;
        QTest::newRow("ASCII against past ASCII") << "cafe" << QString::fromUtf8("caf\xc3\xa9") << false;
    }
    void textEquals()
    {
        QFETCH(QString, written);
        QFETCH(QString, compared);
        QFETCH(bool, equal);
        const QByteArray json = QJsonDocument(QJsonArray{written}).toJson(QJsonDocument::Compact);
        JsonFastParser parser;
        const auto root = parser.parse(json, JsonDateStyle::Iso8601);
        QVERIFY(root);
        const JsonValueRef viaQt(QJsonDocument::fromJson(json).array(), JsonDateStyle::Iso8601);
        for (const JsonValueRef &list : {*root, viaQt})
            list.forEachElement([&](const JsonValueRef &text) { QCOMPARE(text.textEquals(compared), equal); });
    }

    void repeatedAddresses()
    {
        const QByteArray json = R"(["https://a.example/x?q=1","https://a.example/x?q=1","https://a.example/x?q=2","https://a.example/x?q=1"])";
        const auto urls = decodeBothSources<QList<QUrl>>(json, JsonDateStyle::Iso8601);
        QCOMPARE(urls, (QList<QUrl>{QUrl("https://a.example/x?q=1"), QUrl("https://a.example/x?q=1"), QUrl("https://a.example/x?q=2"),
                                    QUrl("https://a.example/x?q=1")}));
        // A refused address stays refused when it comes again.
        for (int i = 0; i < 2; ++i)
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<QList<QUrl>>(R"(["http://[broken","http://[broken"])",
                                                                                      JsonDateStyle::Iso8601));
    }

    void addressesOnKnownSites_data()
    {
        // Addresses on a site already read are built from that site's parsed
        // start; each must come out exactly as QUrl's own strict parse of the
        // whole text, or be refused exactly when that parse refuses it. Rows
        // share sites, so later rows find their site known.
        QTest::addColumn<QString>("address");
        for (const char *address : {
                 "https://a.example/x?q=1", "https://a.example", "https://a.example/", "https://a.example?only=query",
                 "https://a.example#only-fragment", "https://a.example/p?", "https://a.example/p#", "https://a.example/p?#",
                 "https://a.example/p#f?not-a-query", "https://a.example/p?q#f#g", "https://a.example/p?q?r",
                 "https://a.example//double//slash/../x/./y", "https://a.example/%7Euser/P%41th?Q=%2f#F%20",
                 "https://a.example/%zz", "https://a.example/a b", "https://a.example/x?q=%", "https://a.example/x#%zz",
                 "https://a.example/a\\b", "HTTPS://A.Example:8443/P?Q#F", "https://A.EXAMPLE/upper", "https://a.example:/empty-port",
                 "https://a.example:99999/bad-port", "https://user:pw@a.example:99/x", "https://us er@a.example/x",
                 "https://[::1]:8080/x", "https://[::1/x", "https://[v1.x]/x", "https://xn--9ca.example/x", "https://\u00e9.example/x",
                 "file:///tmp/x", "mailto:someone@example.com", "ht tp://x/y", "1http://x/y", "+a://x/y", "a+b.c-d://x/y?z",
                 "https://a.example/x?q=1", ""}) {
            QTest::newRow(*address ? address : "empty") << QJsonDocument::fromJson(QByteArray("[\"") + address + "\"]").array().at(0).toString();
        }
    }
    void addressesOnKnownSites()
    {
        QFETCH(QString, address);
        const QUrl expected(address, QUrl::StrictMode);
        const QByteArray json = QJsonDocument(QJsonArray{address, address}).toJson(QJsonDocument::Compact);
        // A lenient field takes the same address, or its fallback exactly where the
        // strict read refuses it (without an error raised in between).
        const QUrl fallback(QStringLiteral("fallback:x"));
        const QByteArray record = QJsonDocument(QJsonObject{{"u", address}}).toJson(QJsonDocument::Compact);
        JsonFastParser parser;
        for (int i = 0; i < 2; ++i) {
            const auto root = parser.parse(record, JsonDateStyle::Iso8601);
            QVERIFY(root);
            QCOMPARE(JsonReader(*root).lenient<QUrl>(u"u", fallback),
                     address.isEmpty() || !expected.isValid() ? fallback : expected);
        }
        QCOMPARE(JsonReader(JsonValueRef(QJsonObject{{"u", address}}, JsonDateStyle::Iso8601)).lenient<QUrl>(u"u", fallback),
                 address.isEmpty() || !expected.isValid() ? fallback : expected);
        if (address.isEmpty() || !expected.isValid()) {
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<QList<QUrl>>(json, JsonDateStyle::Iso8601));
            return;
        }
        // Twice in a row: the second read is handed the first one's result.
        for (const QUrl &url : decodeBothSources<QList<QUrl>>(json, JsonDateStyle::Iso8601)) {
            QCOMPARE(url, expected);
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected.toString(QUrl::FullyEncoded));
            QCOMPARE(url.hasQuery(), expected.hasQuery());
            QCOMPARE(url.hasFragment(), expected.hasFragment());
            QCOMPARE(url.isValid(), true);
        }
    }

    void isoDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("msecsSinceEpoch");
        QTest::newRow("Z") << "2025-03-01T08:30:00Z" << true << qint64(1740817800000);
        QTest::newRow("fraction Z") << "2025-03-01T08:30:00.123Z" << true << qint64(1740817800123);
        QTest::newRow("six digits offset") << "2025-01-05T10:20:30.123456+00:00" << true << qint64(1736072430123);
        QTest::newRow("one digit") << "2025-03-01T08:30:00.5Z" << true << qint64(1740817800500);
        QTest::newRow("nine digits") << "2025-03-01T08:30:00.999999999Z" << true << qint64(1740817800999);
        QTest::newRow("positive offset") << "2025-03-01T10:30:00+02:00" << true << qint64(1740817800000);
        QTest::newRow("negative offset") << "2025-03-01T03:30:00-05:00" << true << qint64(1740817800000);
        QTest::newRow("no zone") << "2025-03-01T08:30:00" << false << qint64(0);
        QTest::newRow("date only") << "2025-03-01" << false << qint64(0);
        QTest::newRow("offset without colon") << "2025-03-01T08:30:00+0000" << false << qint64(0);
        QTest::newRow("empty fraction") << "2025-03-01T08:30:00.Z" << false << qint64(0);
        QTest::newRow("space separator") << "2025-03-01 08:30:00Z" << false << qint64(0);
        QTest::newRow("month 13") << "2025-13-01T08:30:00Z" << false << qint64(0);
        QTest::newRow("trailing text") << "2025-03-01T08:30:00Zx" << false << qint64(0);
        QTest::newRow("widest offset") << "2025-03-01T23:59:00+23:59" << true << qint64(1740787200000);
        QTest::newRow("offset hour 24") << "2025-03-01T08:30:00+24:00" << false << qint64(0);
        QTest::newRow("first year") << "0001-01-01T00:00:00Z" << true << qint64(-62135596800000);
        QTest::newRow("last millisecond") << "9999-12-31T23:59:59.999-00:00" << true << qint64(253402300799999);
        QTest::newRow("year zero") << "0000-01-01T00:00:00Z" << false << qint64(0);
        QTest::newRow("29 February of a leap year") << "2024-02-29T12:00:00Z" << true << qint64(1709208000000);
        QTest::newRow("29 February otherwise") << "2025-02-29T12:00:00Z" << false << qint64(0);
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z" << false << qint64(0);
        QTest::newRow("full-width digit") << "２025-03-01T08:30:00Z" << false << qint64(0);
        QTest::newRow("non-ASCII zone") << "2025-03-01T08:30:00−05:00" << false << qint64(0);
        // Where the backend's fixed shape meets the general reader: month lengths,
        // field bounds, and fractions of any length read to the same millisecond.
        QTest::newRow("29 February of a 400th year") << "2000-02-29T00:00:00Z" << true << qint64(951782400000);
        QTest::newRow("29 February of a 100th year") << "1900-02-29T00:00:00Z" << false << qint64(0);
        QTest::newRow("31 April") << "2025-04-31T00:00:00Z" << false << qint64(0);
        QTest::newRow("month zero") << "2025-00-10T00:00:00Z" << false << qint64(0);
        QTest::newRow("day zero") << "2025-01-00T00:00:00Z" << false << qint64(0);
        QTest::newRow("hour 24") << "2025-03-01T24:00:00Z" << false << qint64(0);
        QTest::newRow("minute 60") << "2025-03-01T08:60:00Z" << false << qint64(0);
        QTest::newRow("lower-case zone") << "2025-03-01T08:30:00z" << false << qint64(0);
        QTest::newRow("two digits") << "2025-03-01T08:30:00.12Z" << true << qint64(1740817800120);
        QTest::newRow("leading zeros") << "2025-03-01T08:30:00.009Z" << true << qint64(1740817800009);
        QTest::newRow("fraction and half-hour offset") << "2025-03-01T08:30:00.123+05:30" << true << qint64(1740798000123);
        QTest::newRow("ten digits") << "2025-03-01T08:30:00.1234567891Z" << true << qint64(1740817800123);
        // The general reader's sum of thirteen digits rounds up to the next millisecond.
        QTest::newRow("thirteen digits") << "2025-03-01T08:30:00.0009999999999Z" << true << qint64(1740817800001);
        QTest::newRow("fraction without zone") << "2025-03-01T08:30:00.123" << false << qint64(0);
        QTest::newRow("offset without minutes") << "2025-03-01T08:30:00+05" << false << qint64(0);
    }
    void isoDates()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Text from Qt's tree and UTF-8 bytes from the fast parser read alike.
        const QByteArray utf8 = text.toUtf8();
        for (const auto &parsed : {IsoDate::parse(text), IsoDate::parseUtf8(utf8)}) {
            QCOMPARE(parsed.has_value(), valid);
            if (valid) {
                QFETCH(qint64, msecsSinceEpoch);
                QCOMPARE(parsed->toMSecsSinceEpoch(), msecsSinceEpoch);
                QCOMPARE(parsed->timeSpec(), Qt::UTC);
            }
        }
    }

    void repeatedDates()
    {
        // Dates that come again are handed out as read before; dates of the same
        // length and ends, apart in the middle only, each read as their own.
        const QStringList texts{"2025-10-01T09:00:00Z",         "2025-10-01T09:00:00Z", "2025-10-02T09:00:00Z",
                                "2025-10-01T08:00:00.5+08:00", "2025-10-01T09:00:00Z", "2025-10-02T09:00:00Z",
                                "2025-10-01T08:00:00.5+08:00"};
        QList<QDateTime> expected;
        for (const QString &t : texts)
            expected.append(*IsoDate::parse(t));
        const QByteArray json = QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(decodeBothSources<QList<QDateTime>>(json, JsonDateStyle::Iso8601), expected);
        // A refused date stays refused when it comes again, also after a valid one of its length.
        for (int i = 0; i < 2; ++i)
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<QList<QDateTime>>(
                                                          R"(["2025-10-01T09:00:00Z","2025-10-01T09:00:00z"])",
                                                          JsonDateStyle::Iso8601));
    }

    void deviceRecordsUseReferenceSeconds()
    {
        const QDateTime t(QDate(2001, 1, 2), QTime(0, 0, 1), Qt::UTC);
        const QJsonValue v = JsonCodec<QDateTime>::encode(t, JsonDateStyle::ReferenceSeconds);
        QCOMPARE(v.toDouble(), 86401.0);
        QCOMPARE(JsonCodec<QDateTime>::decode(JsonValueRef(v, JsonDateStyle::ReferenceSeconds)), t);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, JsonCodec<QDateTime>::decode(JsonValueRef(QJsonValue(QStringLiteral("2001-01-02T00:00:01Z")),
                                                                                             JsonDateStyle::ReferenceSeconds)));

        // One record, two forms: each read names its form, and a read in the other form fails.
        Sample s;
        s.id = QUuid::fromString(QStringLiteral("0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa"));
        s.seenAt = t;
        const QByteArray device = Json::encode(s, JsonDateStyle::ReferenceSeconds);
        QVERIFY(device.contains(R"("seen_at":86401)"));
        QCOMPARE(decodeBothSources<Sample>(device, JsonDateStyle::ReferenceSeconds).seenAt, s.seenAt);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<Sample>(device, JsonDateStyle::Iso8601));
        const QByteArray wire = Json::encode(s, JsonDateStyle::Iso8601);
        QVERIFY(wire.contains(R"("seen_at":"2001-01-02T00:00:01Z")"));
        QCOMPARE(decodeBothSources<Sample>(wire, JsonDateStyle::Iso8601).seenAt, s.seenAt);
    }

    void numbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QByteArray("3") << true << "3";
        QTest::newRow("whole double") << QByteArray("3.0") << true << "3";
        QTest::newRow("minus zero") << QByteArray("-0.0") << true << "0";
        QTest::newRow("negative") << QByteArray("-42") << true << "-42";
        QTest::newRow("whole, written with an exponent") << QByteArray("1e15") << true << "1000000000000000";
        QTest::newRow("fraction") << QByteArray("2.5") << false << "2.5";
        QTest::newRow("shortest") << QByteArray("0.1") << false << "0.1";
        QTest::newRow("third") << QByteArray("0.3333333333333333") << false << "0.3333333333333333";
        // Free-form values hold numbers as doubles, so past 2^53 the text is the double's.
        QTest::newRow("large int") << QByteArray("9007199254740993") << true << "9007199254740992";
        QTest::newRow("beyond int64") << QByteArray("1e300") << false << "1e+300";
        QTest::newRow("negative fraction") << QByteArray("-3.5") << false << "-3.5";
        QTest::newRow("a thousandth") << QByteArray("0.001") << false << "0.001";
        QTest::newRow("below a thousandth") << QByteArray("0.0001234") << false << "0.0001234";
        QTest::newRow("small, with an exponent") << QByteArray("0.00001234") << false << "1.234e-05";
        QTest::newRow("large fraction") << QByteArray("123456789012.25") << false << "123456789012.25";
        QTest::newRow("sum that does not round") << QByteArray("0.30000000000000004") << false << "0.30000000000000004";
    }

    // Texts of fractions are written by a path of their own for the common sizes;
    // across sizes and digits they must stay exactly what QString::number writes.
    void fractionTextsMatchQtsShortestText()
    {
        QRandomGenerator random(20261218);
        int compared = 0;
        const auto check = [&](double value) {
            if (!std::isfinite(value) || JsonNumber::isWhole(value))
                return;
            ++compared;
            const QString expected = QString::number(value, 'g', QLocale::FloatingPointShortest);
            QCOMPARE(JsonNumber::toText(value), expected);
        };
        for (int i = 0; i < 200000; ++i) {
            const double scale = std::pow(10.0, -6.0 + 23.0 * random.generateDouble());
            check(random.generateDouble() * scale);
            check(-random.generateDouble() * scale);
            check(double(random.bounded(100000)) / 100.0);
            const quint64 bits = random.generate64();
            double any;
            std::memcpy(&any, &bits, sizeof any);
            check(any);
        }
        for (double edge : {1e-3, std::nextafter(1e-3, 0.0), std::nextafter(1e15, 0.0), 1e15 - 0.5, 0.1 + 0.2})
            check(edge);
        QVERIFY(compared > 500000);
    }
    void numbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, isInteger);
        QFETCH(QString, text);
        const QJsonValue v = Json::parse(json);
        QCOMPARE(JsonNumber::toInteger(v).has_value(), isInteger);
        QCOMPARE(NativeJSONValue::fromJson(v).stringValue().value(), text);
        QCOMPARE(QLocale::c().toDouble(text), v.toDouble()); // reads back as the same double
        if (!isInteger)
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, JsonCodec<int>::decode(JsonValueRef(v, JsonDateStyle::Iso8601)));
        // The fast parser's number reads the same.
        JsonFastParser parser;
        const auto fast = parser.parse(json, JsonDateStyle::Iso8601);
        QVERIFY(fast);
        QCOMPARE(fast->toInteger().has_value(), isInteger);
        QCOMPARE(fast->toDouble(), v.toDouble());
        QCOMPARE(NativeJSONValue::fromJson(fast->toQJsonValue()).stringValue().value(), text);
    }

    void integerFieldsKeepEveryDigit()
    {
        QCOMPARE(decodeBothSources<qint64>("9007199254740993", JsonDateStyle::Iso8601), Q_INT64_C(9007199254740993));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<int>("3000000000", JsonDateStyle::Iso8601));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<qint64>("18446744073709551615", JsonDateStyle::Iso8601));
    }

    void freeFormJsonFromTheFastParser_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("empty list") << QByteArray("[]");
        QTest::newRow("last of equal keys") << QByteArray(R"({"a":1,"b":{"c":1,"c":[2]},"a":"x"})");
        QTest::newRow("numbers") << QByteArray(R"([0,-0,-0.0,1.0,2.5,1e300,-1e-300,9007199254740993,-9223372036854775808,18446744073709551615,0.1])");
        QTest::newRow("text") << QByteArray("{\"s\":\"q\\\"uote \\\\ \\u0000 \\u00e9 \\ud83d\\ude00 \\u2028 tab\\t\",\"k\\u00e9y\":\"\"}");
        QTest::newRow("nesting") << QByteArray(R"({"a":[{"b":[[],{}]},null,true,false],"z":{"y":{"x":[1,{"w":"v"}]}}})");
    }

    // Records that keep free-form JSON hold the same Qt tree whichever parser read it.
    void freeFormJsonFromTheFastParser()
    {
        QFETCH(QByteArray, json);
        const QJsonValue qt = Json::parse(json);
        JsonFastParser parser;
        const auto fast = parser.parse(json, JsonDateStyle::Iso8601);
        QVERIFY(fast);
        const QJsonValue fromFast = fast->toQJsonValue();
        QCOMPARE(fromFast, qt);
        QCOMPARE(QJsonDocument(QJsonArray{fromFast}).toJson(QJsonDocument::Compact), QJsonDocument(QJsonArray{qt}).toJson(QJsonDocument::Compact));
    }

    // A parser that read a large body lets its buffers go unless large bodies come
    // again soon on its thread; whatever it kept or let go, every read gives the
    // records of its own body (a small body read with a large body's buffers too).
    void largeParserBuffersKeptOnlyWhileReloadsComeOften()
    {
        const auto body = sampleBody;
        const auto large = body(16000, QStringLiteral("large"));
        const auto other = body(17000, QStringLiteral("other"));
        const auto small = body(3, QStringLiteral("small"));
        QVERIFY(large.second.size() > 1024 * 1024);
        struct Step {
            qint64 afterMs;
            const std::pair<QList<Sample>, QByteArray> *body;
            bool largeKept;
        };
        const QList<Step> steps{
            {0, &large, false},      // one read of a large body: nothing kept
            {2000, &other, true},    // a reload soon after: kept for the next
            {0, &small, true},       // a small body read with those buffers
            {3000, &large, true},
            {60000, &other, false},  // reloads stopped: let go
            {0, &small, false},
        };
        ManualClock clock;
        Clock::setShared(&clock);
        // A thread of its own, so that no earlier read of this test run left parsers behind.
        QList<bool> sameRecords, kept;
        std::thread reader([&] {
            for (const Step &step : steps) {
                clock.advance(std::chrono::milliseconds(step.afterMs));
                const auto decoded = Json::decode<QList<Sample>>(step.body->second, JsonDateStyle::Iso8601);
                bool same = decoded.size() == step.body->first.size();
                for (qsizetype i = 0; same && i < decoded.size(); ++i)
                    same = decoded[i].id == step.body->first[i].id && decoded[i].note == step.body->first[i].note &&
                           decoded[i].tags == step.body->first[i].tags;
                sameRecords.append(same);
                kept.append(Json::keptParserCapacity() > size_t(1024 * 1024));
            }
        });
        reader.join();
        Clock::setShared(nullptr);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QVERIFY2(sameRecords[i], qPrintable(QStringLiteral("step %1").arg(i)));
            QVERIFY2(kept[i] == steps[i].largeKept, qPrintable(QStringLiteral("step %1").arg(i)));
        }
    }

    // A worker reading bodies with a large parser's buffers reads the shared clock after
    // each; the clock replaced and freed meanwhile (as every test with a clock of its own
    // does at its end) must never be the one it reads.
    void parserReadsNoClockFreedMeanwhile()
    {
        const auto large = sampleBody(16000, QStringLiteral("large"));
        const auto small = sampleBody(3, QStringLiteral("small"));
        QVERIFY(large.second.size() > 1024 * 1024);
        ManualClock kept;
        Clock::setShared(&kept);
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        bool same = true;
        std::thread reader([&] {
            // Two large reads close together keep the buffers, so each small read after
            // them is done with a large parser and asks the clock when it ends.
            for (int i = 0; i < 2; ++i)
                Json::decode<QList<Sample>>(large.second, JsonDateStyle::Iso8601);
            while (!stop.load()) {
                const auto decoded = Json::decode<QList<Sample>>(small.second, JsonDateStyle::Iso8601);
                same = same && decoded.size() == 3 && decoded[2].note == small.first[2].note;
                reads.fetch_add(1);
            }
        });
        while (reads.load() == 0)
            std::this_thread::yield();
        for (int i = 0; i < 50000; ++i) {
            auto *passing = new ManualClock;
            Clock::setShared(passing);
            Clock::setShared(&kept);
            delete passing;
        }
        // One freed while still installed: the worker goes back to a clock that lives.
        for (int i = 0; i < 2000; ++i) {
            auto *forgotten = new ManualClock;
            Clock::setShared(forgotten);
            delete forgotten;
        }
        stop = true;
        reader.join();
        QVERIFY(!dynamic_cast<ManualClock *>(&Clock::shared()));
        Clock::setShared(nullptr);
        QVERIFY(same);
        QVERIFY(reads.load() > 0);
    }

    void nativeJsonValue()
    {
        const QJsonValue parsed = Json::parse(R"({"a":1,"b":[true,null,"x"],"c":{"d":2.5}})");
        const NativeJSONValue v = NativeJSONValue::fromJson(parsed);
        QCOMPARE(v.kind(), NativeJSONValue::Kind::Object);
        QCOMPARE(v.toObject().value("b").toArray().size(), 3);
        QVERIFY(!v.stringValue());
        QCOMPARE(NativeJSONValue(true).stringValue().value(), QStringLiteral("true"));
        // Equality: same alternative and payload; 1 and 1.0 are one number.
        QCOMPARE(NativeJSONValue::fromJson(Json::parse("1")), NativeJSONValue(1.0));
        QVERIFY(NativeJSONValue(QStringLiteral("1")) != NativeJSONValue(1.0));
        QCOMPARE(Json::encode(v, JsonDateStyle::Iso8601), QByteArray(R"({"a":1,"b":[true,null,"x"],"c":{"d":2.5}})"));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, NativeJSONValue::fromJson(QJsonValue(QJsonValue::Undefined)));
    }

    void replyBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::newRow("bare number") << QByteArray("42") << true;
        QTest::newRow("bare null") << QByteArray("null") << true;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("html") << QByteArray("<html>oops</html>") << false;
        QTest::newRow("two values") << QByteArray("1,2") << false;
        QTest::newRow("array") << QByteArray(" [] ") << true;
        QTest::newRow("bad UTF-8") << QByteArray("[\"\xff\"]") << false;
        QTest::newRow("deep nesting") << QByteArray(2000, '[') + QByteArray(2000, ']') << false;
    }
    void replyBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        if (valid)
            decodeBothSources<NativeJSONValue>(body, JsonDateStyle::Iso8601);
        else
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<NativeJSONValue>(body, JsonDateStyle::Iso8601));
    }

    // A reply trimmed at its front keeps that room before its start: it is no room to
    // read past its end, so such a body is copied for the parser until padForParse gives
    // it real room there; read either way, it gives the same value.
    void bodyTrimmedAtItsFrontIsNotReadPastItsEnd()
    {
        const QByteArray json = "{\"id\":\"a\",\"n\":[1,2,3]}";
        QByteArray body(256 + json.size(), ' ');
        std::copy(json.begin(), json.end(), body.end() - json.size());
        body.remove(0, 256);
        QCOMPARE(body, json);
        QVERIFY(body.capacity() - body.size() >= Json::readPadding);
        QVERIFY(Json::spareAfterEnd(body) < Json::readPadding);
        const auto copied = Json::decode<NativeJSONValue>(body, JsonDateStyle::Iso8601);
        Json::padForParse(body);
        QVERIFY(Json::spareAfterEnd(body) >= Json::readPadding);
        QCOMPARE(Json::decode<NativeJSONValue>(body, JsonDateStyle::Iso8601), copied);
        QCOMPARE(body, json);
    }

    // A long list read in ranges on several threads is the list read in one pass:
    // the same records in the same order, or the same error, the first bad element's.
    void rangedListReadsAsOnePass_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("bad");
        const int r = int(JsonDetail::kElementsPerRange);
        QTest::newRow("empty") << 0 << QList<int>{};
        QTest::newRow("one") << 1 << QList<int>{};
        QTest::newRow("one short of two ranges") << 2 * r - 1 << QList<int>{};
        QTest::newRow("two whole ranges") << 2 * r << QList<int>{};
        QTest::newRow("a last range of one") << 2 * r + 1 << QList<int>{};
        QTest::newRow("many ranges") << 40 * r + 7 << QList<int>{};
        QTest::newRow("bad first") << 4 * r << QList<int>{0};
        QTest::newRow("bad at a range's end") << 4 * r << QList<int>{r - 1};
        QTest::newRow("bad at a range's start") << 4 * r << QList<int>{r};
        QTest::newRow("bad in the middle, more later") << 40 * r << QList<int>{9 * r + 5, 9 * r + 6, 30 * r};
        QTest::newRow("bad last") << 4 * r << QList<int>{4 * r - 1};
    }
    void rangedListReadsAsOnePass()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, bad);
        const QByteArray json = sampleList(count, bad);
        const QString whole = readInOnePass(json);
        QCOMPARE(readInRanges(json), whole);
        if (!bad.isEmpty())
            QVERIFY2(whole.startsWith(QStringLiteral("error: [%1]: ").arg(bad.first())), qPrintable(whole));
        // Qt's source, read in one pass whatever the length, agrees (on the error too).
        if (bad.isEmpty())
            QCOMPARE(decodeBothSources<JsonRangedList<Sample>>(json, JsonDateStyle::Iso8601).list.size(), count);
        else
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, decodeBothSources<JsonRangedList<Sample>>(json, JsonDateStyle::Iso8601));
    }

    // Ranges no worker takes are read by the caller: a read on a pool thread while
    // every other thread of the pool is busy ends, and reads the same.
    void rangedListWithoutFreeWorkers()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const QByteArray json = sampleList(8 * int(JsonDetail::kElementsPerRange), {});
        const QString whole = readInOnePass(json);
        QSemaphore release, busy;
        const int others = pool->maxThreadCount() - 1;
        for (int i = 0; i < others; ++i)
            pool->start([&] {
                busy.release();
                release.acquire();
            });
        busy.acquire(others);
        QString ranged;
        QSemaphore read;
        pool->start([&] {
            ranged = readInRanges(json);
            read.release();
        });
        read.acquire(); // a read that waited for the busy workers would never end
        release.release(others);
        pool->waitForDone();
        QCOMPARE(ranged, whole);
    }

    void listErrorsNameTheElement()
    {
        try {
            decodeBothSources<QList<Sample>>(R"([{"id":"0d5b7c3e-1111-4c2e-9a7b-aaaaaaaaaaaa"},{"id":7}])", JsonDateStyle::Iso8601);
            QFAIL("expected a decoding error");
        } catch (const JsonDecodeError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("[1]: id:")), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonRecords)
#include "tst_json_records.moc"
