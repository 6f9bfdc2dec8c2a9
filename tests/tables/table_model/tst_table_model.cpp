// The table document: layout and repair, value readers, record and column
// edits, filters and sorting, field edits and type changes, the body text.
#include "TableFixtures.h"

#include "Tables/QuorTableClient.h"
#include "Tables/QuorTableDoc.h"

#include "Support/JsonError.h"
#include "Support/TextUtil.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <bit>
#include <charconv>
#include <cmath>
#include <functional>

using namespace QuorTableDoc;

namespace {

// Counts pieces, not UTF-16 units: an emoji with a skin tone adds four QChars per turn but one
// visible character. A count of zero or less skips the loop and gives an empty string.
QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Builds a document with records r0 to r(count - 1), each with empty cells, on top of the one that
// empty() makes. The tests lean on these ids: withRecords(4) holds r0, r1, r2 and r3, so "r2" is
// the third record.
QJsonObject withRecords(int count)
{
    QJsonObject doc = empty(QStringLiteral("Name"));
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("r%1").arg(i)}, {QStringLiteral("cells"), QJsonObject{}}});
    // This replaces the starter record that empty() puts in, so the list holds exactly count
    // records and not one more.
    doc.insert(QStringLiteral("records"), list);
    return doc;
}

// Builds a document with text fields f0 to f(count - 1), where each name equals its id. The
// starter record from empty() stays, since only the fields and the view's order are replaced.
QJsonObject withFields(int count)
{
    QJsonObject doc = empty(QStringLiteral("Name"));
    QJsonArray list;
    QJsonArray order;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("f%1").arg(i);
        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), id}, {QStringLiteral("type"), QStringLiteral("text")}});
        order.append(id);
    }
    doc.insert(QStringLiteral("fields"), list);
    // The view's order still names the field that empty() made, which is gone by now. It has to be
    // rewritten with the new ids, and because v is a copy, replaceView must put it back into the
    // document.
    QJsonObject v = view(doc);
    v.insert(QStringLiteral("fieldOrder"), order);
    replaceView(v, doc);
    return doc;
}

// A cell rendered for comparison: choice ids as "@name" so random ids drop out.
QString described(const QJsonObject &field, const QJsonValue &cell)
{
    // Maps choice id to name. An id that the field does not list misses this map and is printed
    // below as quoted JSON, so a leftover id shows up in the comparison instead of passing for a
    // choice.
    QHash<QString, QString> names;
    for (const QuorTableChoice &c : choices(field))
        names.insert(c.id, c.name);
    // An absent cell gets its own mark before any other check, which keeps it apart from a stored
    // null or an empty list "[]".
    if (cell.isUndefined())
        return QStringLiteral("-");
    if (cell.isString() && names.contains(cell.toString()))
        return u'@' + names.value(cell.toString());
    // The elements are joined by a comma without a blank, so two choices A and B give "[@A,@B]",
    // while "[@B, C]" is one choice whose name has a comma in it.
    if (cell.isArray()) {
        QStringList parts;
        for (const QJsonValue &e : cell.toArray())
            parts.append(e.isString() && names.contains(e.toString()) ? u'@' + names.value(e.toString()) : QString::fromUtf8(compact(e)));
        return u'[' + parts.join(u',') + u']';
    }
    return QString::fromUtf8(compact(cell));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table first, and the slot of the same name then runs once for each row. Each test builds
// its own document, so tests can be added, dropped or run alone without regard to the others.
class TstTableModel : public QObject {
    Q_OBJECT

private slots:
    // ---- value readers
    void truthAndText_data();
    void truthAndText();
    void stringListAndEmpty();
    void choicesReader();
    void replaceViewKeepsOthers();
    void columnLabels_data();
    void columnLabels();
    void coerceByType_data();
    void coerceByType();
    void strictNumbers_data();
    void strictNumbers();
    void numbersReadToTheNearestDouble_data();
    void numbersReadToTheNearestDouble();

    // ---- layout and repair
    void emptyDocument();
    void viewOfMistypedViews();
    void visibleFieldOrder();
    void validDates_data();
    void validDates();
    void normalizedFields();
    void normalizedFilters_data();
    void normalizedFilters();
    void normalizedKeepsSixFilters();
    void normalizedWithoutViews();
    void displayTexts_data();
    void displayTexts();

    // ---- records and columns
    void addRecordPositions();
    void addRecordLimit();
    void deleteAndMoveRecords();
    void moveFieldOrder_data();
    void moveFieldOrder();
    void resizeClamps_data();
    void resizeClamps();
    void storedRowHeight_data();
    void storedRowHeight();
    void contentHeights();

    // ---- filters, search, sorting
    void searchAndViews();
    void showsEveryRecordAgreesWithTheFilter_data();
    void showsEveryRecordAgreesWithTheFilter();
    void recordCountAgreesWithTheRecords_data();
    void recordCountAgreesWithTheRecords();
    void filterMatrix_data();
    void filterMatrix();
    void filtersCombine();
    void sortNumbers();
    void sortTexts();
    void sortFormulaValues();
    void setSortAndFilter();

    // ---- fields and choices
    void addFieldBoundaries();
    void renameAndDeleteField();
    void setCellCases_data();
    void setCellCases();
    void changeTypeMatrix_data();
    void changeTypeMatrix();
    void changeTypeStarterAndLimits();
    void changeTypeKeepsUnaddressedRecords();
    void choiceEdits();
    void noOpEditsLeaveDocumentEqual_data();
    void noOpEditsLeaveDocumentEqual();

    // ---- body text and loaded rows
    void bodyText();
    void loadedRows();
    void requestBodies();
};

// ------------------------------------------------------------------ value readers

void TstTableModel::truthAndText_data()
{
    // The value column holds JSON text that val() parses. An empty text stands for a value that is
    // not there at all, which differs from the JSON null.
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("truth");
    QTest::addColumn<QString>("text"); // "<none>" for no text
    // Truth is strict about kind: the string "true" is not true, while the boolean true and the
    // number 1 are. Of the other numbers, 2, 0 and 2.5 count as false, so this is not the usual
    // rule that anything but zero is true.
    QTest::newRow("string true") << R"("true")" << false << "true";
    QTest::newRow("one") << "1" << true << "1";
    QTest::newRow("two") << "2" << false << "2";
    QTest::newRow("zero") << "0" << false << "0";
    QTest::newRow("fraction") << "2.5" << false << "2.5";
    QTest::newRow("bool false") << "false" << false << "false";
    QTest::newRow("bool true") << "true" << true << "true";
    QTest::newRow("null") << "null" << false << "<none>";
    QTest::newRow("list") << R"(["a"])" << false << "<none>";
    QTest::newRow("object") << "{}" << false << "<none>";
    QTest::newRow("absent") << "" << false << "<none>";
    // Large numbers turn to text in exponent form with a plus sign, so 1e21 becomes "1e+21" and
    // not a one with 21 zeros.
    QTest::newRow("huge") << "1e21" << false << "1e+21";
}

void TstTableModel::truthAndText()
{
    QFETCH(QString, value);
    QFETCH(bool, truth);
    QFETCH(QString, text);
    const QJsonValue v = val(value.toUtf8().constData());
    // The namespace has to be written out here. The fetched variables truth and text hide the
    // functions of the same names, which the using directive alone would not bring back.
    QCOMPARE(QuorTableDoc::truth(v), truth);
    QCOMPARE(QuorTableDoc::text(v).value_or(QStringLiteral("<none>")), text);
}

void TstTableModel::stringListAndEmpty()
{
    // Strings, numbers and booleans become text, while null, lists and objects inside the list are
    // skipped. A value that is no list gives no result, which callers can tell apart from the
    // empty list that "[]" gives.
    QCOMPARE(stringList(val(R"(["a", 2, true, null, [1], {}])")).value(), (QStringList{"a", "2", "true"}));
    QVERIFY(!stringList(val(R"("a")")));
    QCOMPARE(stringList(val("[]")).value(), QStringList{});
    // Only the string without characters counts as empty among these values. A blank, 0, false, an
    // empty list, null and an empty object are all content, which is also why setCell stores false
    // and [] instead of removing the cell.
    QVERIFY(isEmpty(val(R"("")")));
    for (const char *notEmpty : {R"(" ")", "0", "false", "[]", "null", "{}"})
        QVERIFY2(!isEmpty(val(notEmpty)), notEmpty);
}

void TstTableModel::choicesReader()
{
    // An entry without an id is skipped, as nothing could refer to it. Missing parts get defaults,
    // so {"id": "c1"} reads as the name "Option" in gray.
    const auto cs = choices(obj(R"({"options": {"choices": [{"id": "c1"}, {"name": "x"}, {"id": "c2", "name": "N", "color": "red"}]}})"));
    QCOMPARE(cs.size(), 2);
    QCOMPARE(cs[0], (QuorTableChoice{"c1", "Option", "gray"}));
    QCOMPARE(cs[1], (QuorTableChoice{"c2", "N", "red"}));
    // One entry that is no object makes the whole list read as empty, so c1 is lost here too. This
    // differs from an object that merely lacks an id, which is skipped alone.
    QVERIFY(choices(obj(R"({"options": {"choices": [{"id": "c1"}, 3]}})")).isEmpty());
    QVERIFY(choices(obj(R"({"options": []})")).isEmpty());
    QVERIFY(choices(obj(R"({})")).isEmpty());
}

void TstTableModel::replaceViewKeepsOthers()
{
    // The view always goes into the first place. When "views" is missing, empty, no list, or holds
    // something that is no object, a new list with just this view takes its place.
    const QJsonObject v = obj(R"({"id": "new"})");
    for (const char *views : {R"({"views": []})", R"({"views": "x"})", R"({"views": [1]})", R"({})"}) {
        QJsonObject doc = obj(views);
        replaceView(v, doc);
        QCOMPARE(doc.value(u"views"), QJsonValue(QJsonArray{v}));
    }
    // With a proper list only the first entry is swapped, whatever its id: "a" gives way to "new"
    // and the second view stays.
    QJsonObject doc = obj(R"({"views": [{"id": "a"}, {"id": "b"}]})");
    replaceView(v, doc);
    QCOMPARE(doc.value(u"views"), val(R"([{"id": "new"}, {"id": "b"}])"));
}

void TstTableModel::columnLabels_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    // Labels count like letters without a zero digit, so a length is used up before the next
    // begins: 0 to 25 have one letter, the next 26 * 26 = 676 have two, up to 25 + 676 = 701, and
    // 702 starts three letters.
    QTest::newRow("0") << 0 << "A";
    QTest::newRow("25") << 25 << "Z";
    QTest::newRow("26") << 26 << "AA";
    QTest::newRow("27") << 27 << "AB";
    QTest::newRow("51") << 51 << "AZ";
    QTest::newRow("52") << 52 << "BA";
    QTest::newRow("701") << 701 << "ZZ";
    QTest::newRow("702") << 702 << "AAA";
}

void TstTableModel::columnLabels()
{
    QFETCH(int, index);
    QFETCH(QString, label);
    QCOMPARE(columnLabel(index), label);
}

void TstTableModel::coerceByType_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Two choices share the name "Red" on purpose. Text is matched to a choice by name, and the
    // first one, c1, has to win.
    const QString select = R"({"type": "select", "options": {"choices": [{"id": "c1", "name": "Red"}, {"id": "c2", "name": "Red"}]}})";
    QTest::newRow("number") << R"({"type": "number"})" << "12.5" << "12.5";
    // coerce turns unreadable number text into 0. changeType treats the same kind of text
    // differently and leaves the cell absent, so the two must not be swapped for each other.
    QTest::newRow("decimal comma gives 0") << R"({"type": "number"})" << "1,5" << "0";
    QTest::newRow("not a number gives 0") << R"({"type": "number"})" << "abc" << "0";
    // Words for yes are taken in any case and also in Chinese. Other text, the empty text
    // included, gives a stored false and not an absent cell.
    QTest::newRow("checkbox YES") << R"({"type": "checkbox"})" << "YES" << "true";
    QTest::newRow("checkbox 是") << R"({"type": "checkbox"})" << "是" << "true";
    QTest::newRow("checkbox no") << R"({"type": "checkbox"})" << "no" << "false";
    QTest::newRow("checkbox empty") << R"({"type": "checkbox"})" << "" << "false";
    // Slashes become dashes and the time is cut off, so "2024/03/05 10:00" ends as "2024-03-05". A
    // type change to date is stricter and drops text written with slashes.
    QTest::newRow("date slashes and time") << R"({"type": "date"})" << "2024/03/05 10:00" << R"("2024-03-05")";
    QTest::newRow("select first of equal names") << select << "Red" << R"("c1")";
    // Names are compared with their case, so "red" does not find "Red" and the result is no value
    // at all.
    QTest::newRow("select case matters") << select << "red" << "<absent>";
    // A type that is no string is handled like text, so the input comes through as it is.
    QTest::newRow("untyped as text") << R"({"type": 3})" << "x" << R"("x")";
}

void TstTableModel::coerceByType()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Comparing the compact JSON text checks kind and value together: the number 0 prints as 0 and
    // the string as "0". A result that is not there prints as "<absent>".
    QCOMPARE(QString::fromUtf8(compact(coerce(obj(field.toUtf8().constData()), text))), expected);
}

void TstTableModel::strictNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("value");
    // For rows that must not read, the last column is filler: strictNumbers looks at it only when
    // a number is expected.
    QTest::newRow("plain") << "12.5" << true << 12.5;
    QTest::newRow("plus sign") << "+5" << true << 5.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("exponent") << "-0.25e2" << true << -25.0;
    // No grouping is accepted, because "1,000" could mean one thousand or one with three decimals
    // depending on the country.
    QTest::newRow("grouping") << "1,000" << false << 0.0;
    // Many standard parsers take "inf" and "nan" as numbers. They are refused here, and JSON has
    // no way to store them either.
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    // The reader does not trim. Callers that want to accept padded text must strip it first, as
    // the repair of number filters does with " 12.5\t".
    QTest::newRow("leading blank") << " 7" << false << 0.0;
    // A number too large for a double gives no value instead of infinity, the same answer as for
    // text that is not a number.
    QTest::newRow("overflow") << "1e400" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("bare exponent") << "1e" << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    // Digits of other scripts are refused; only 0 to 9 count.
    QTest::newRow("arabic digits") << "١٢" << false << 0.0;
}

// Short decimals are read by a quicker route than the full parse; both must give the same double, bit for bit.
void TstTableModel::numbersReadToTheNearestDouble_data()
{
    QTest::addColumn<QString>("text");
    // The samples sit around the limits of exact doubles. 9007199254740993 is 2^53 + 1 and lies
    // halfway between two doubles, so it must round to the even one, 9007199254740992.
    // 4503599627370497.5 is a tie as well and goes to 4503599627370498. The rows with 15 and 16
    // digits lie on either side of the length that a double always holds exactly.
    for (const char *t : {"0.1", "0.3", "-0.7", "1.50", "5.", ".5", "+7.25", "-0", "-0.0", "0", "00012.5",
                          "123456789012345", "12345678.1234567", "0.123456789012345", "999999999999999",
                          "1234567890123456", "0.000000000000001", "9007199254740993", "0.1000000000000000055511151231257827",
                          "4503599627370497.5", "2.2250738585072014", "1.7976931348623157"})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TstTableModel::numbersReadToTheNearestDouble()
{
    QFETCH(QString, text);
    const QByteArray bytes = text.toLatin1();
    // std::from_chars does not accept a leading plus sign, so it is stepped over for the reference
    // value. readNumber still gets the full text and has to deal with the sign itself.
    const char *begin = bytes.constData() + (bytes.startsWith('+') ? 1 : 0);
    double expected = 0;
    QVERIFY(std::from_chars(begin, bytes.constData() + bytes.size(), expected).ec == std::errc());
    const auto n = readNumber(text);
    QVERIFY(n.has_value());
    // The bits are compared because QCOMPARE on two doubles allows a small difference, and an
    // ordinary comparison holds 0 and -0 equal. Both would hide what this test looks for: an error
    // in the last digit or a lost sign in "-0".
    QCOMPARE(std::bit_cast<quint64>(*n), std::bit_cast<quint64>(expected));
}

void TstTableModel::strictNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(double, value);
    const auto n = readNumber(text);
    QCOMPARE(n.has_value(), reads);
    if (reads)
        QCOMPARE(*n, value);
}

// ------------------------------------------------------------------ layout and repair

void TstTableModel::emptyDocument()
{
    const QJsonObject doc = empty(QStringLiteral("Name"));
    // Ids are UUIDs in lower case without braces. Other code compares ids as plain strings, so a
    // change of case or braces would make the same id look like another.
    static const QRegularExpression idPattern(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QString f = fields(doc).first().value(u"id").toString();
    const QString r = records(doc).first().value(u"id").toString();
    const QString w = view(doc).value(u"id").toString();
    // A set drops duplicates, so a size of three proves that field, record and view each have an
    // id of their own.
    QCOMPARE(QSet<QString>({f, r, w}).size(), 3);
    for (const QString &id : {f, r, w})
        QVERIFY2(idPattern.match(id).hasMatch(), qPrintable(id));
    QCOMPARE(doc.value(u"v").toInt(), 1);
    // Whole objects are compared here and for the record, so an added key, such as a default width
    // or height, would fail the test as well as a missing one.
    QCOMPARE(fields(doc).first(), (QJsonObject{{"id", f}, {"name", "Name"}, {"type", "text"}}));
    QCOMPARE(records(doc).first(), (QJsonObject{{"id", r}, {"cells", QJsonObject{}}}));
    const QJsonObject v = view(doc);
    QCOMPARE(v.value(u"fieldOrder"), QJsonValue(QJsonArray{f}));
    QCOMPARE(v.value(u"hiddenFieldIds"), QJsonValue(QJsonArray{}));
    QCOMPARE(v.value(u"sorts"), QJsonValue(QJsonArray{}));
    QCOMPARE(v.value(u"query"), QJsonValue(QString()));
    QCOMPARE(v.value(u"name"), QJsonValue("Grid"));
    QCOMPARE(v.value(u"type"), QJsonValue("grid"));
    // A new document has no "filters" key in its view, while normalized() adds one. loadedRows
    // uses this difference to see that a fallback document was repaired too.
    QVERIFY(!v.contains(u"filters"));
}

void TstTableModel::viewOfMistypedViews()
{
    // A list of views is read as a whole or not at all: [{"id": "a"}, 3] gives an empty view
    // although its first entry is fine. The fields below follow the same rule.
    for (const char *d : {R"({"views": []})", R"({"views": "x"})", R"({"views": [3]})", R"({"views": [{"id": "a"}, 3]})", "{}"})
        QVERIFY2(view(obj(d)).isEmpty(), d);
    QVERIFY(fields(obj(R"({"fields": [{"id": "a"}, 1]})")).isEmpty());
}

void TstTableModel::visibleFieldOrder()
{
    // Without a "fieldOrder" the fields come in stored order, and a field without an id is left
    // out since no view could address it.
    const QJsonObject noOrder = obj(R"({"fields": [{"id": "a"}, {"name": "no id"}, {"id": "b"}], "views": [{}]})");
    QCOMPARE(idsOf(visibleFields(noOrder)), (QStringList{"a", "b"}));
    // The view's order decides, ids without a field are passed over, and hidden ones are taken out
    // last: b, x, a becomes b, a and then b alone.
    const QJsonObject ordered = obj(R"({"fields": [{"id": "a"}, {"id": "b"}],
        "views": [{"fieldOrder": ["b", "x", "a"], "hiddenFieldIds": ["a"]}]})");
    QCOMPARE(idsOf(visibleFields(ordered)), QStringList{"b"});
    // A repeated id in the order shows the column twice. Nothing is weeded out while reading.
    const QJsonObject twice = obj(R"({"fields": [{"id": "a"}], "views": [{"fieldOrder": ["a", "a"]}]})");
    QCOMPARE(idsOf(visibleFields(twice)), (QStringList{"a", "a"}));
    // One entry that is no string makes the hidden list count for nothing, so a stays visible.
    // stringList would have turned the 1 into text and kept "a", which would hide the column.
    const QJsonObject mistypedHidden = obj(R"({"fields": [{"id": "a"}], "views": [{"hiddenFieldIds": ["a", 1]}]})");
    QCOMPARE(idsOf(visibleFields(mistypedHidden)), QStringList{"a"});
}

void TstTableModel::validDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // A date must have the form of four, two and two ASCII digits with dashes, and must also name
    // a real day. 2024 is divisible by 4, so 29 February exists; in 2023 it does not.
    QTest::newRow("leap day") << "2024-02-29" << true;
    QTest::newRow("not a leap year") << "2023-02-29" << false;
    QTest::newRow("month 13") << "2024-13-01" << false;
    QTest::newRow("april 31") << "2024-04-31" << false;
    QTest::newRow("one-digit month") << "2024-2-29" << false;
    QTest::newRow("slashes") << "2024/02/29" << false;
    QTest::newRow("leading blank") << " 2024-02-29" << false;
    QTest::newRow("other script digits") << "٢٠٢٤-٠٢-٢٩" << false;
    QTest::newRow("month zero") << "2024-00-10" << false;
    QTest::newRow("year zero") << "0000-01-01" << false;
    // The Gregorian rules are carried back before the reform, so the ten days that the calendar
    // skipped in October 1582 count as days here.
    QTest::newRow("gregorian reform gap is a day") << "1582-10-10" << true;
}

void TstTableModel::validDates()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidDateString(text), valid);
}

void TstTableModel::normalizedFields()
{
    // Sixty good fields go beyond the limit of 50, and five strays are put among them: a second
    // f0, an empty id, two objects without id and a number. The repair has to pick the good ones
    // out one by one, while fields() would read a list with a number in it as empty.
    QJsonObject doc = withFields(60);
    QJsonArray list = doc.value(u"fields").toArray();
    list.insert(1, QJsonObject{{"id", "f0"}, {"name", "copy"}});
    list.insert(2, QJsonObject{{"id", ""}});
    list.insert(3, QJsonObject{{"name", "no id"}});
    list.insert(4, QJsonObject{});
    list.insert(5, 7);
    doc.insert(QStringLiteral("fields"), list);
    QJsonObject v = view(doc);
    // An empty order makes the repair build it anew from the fields it kept.
    v.insert(QStringLiteral("fieldOrder"), QJsonArray{});
    replaceView(v, doc);
    const QJsonObject out = normalized(doc);
    const QList<QJsonObject> kept = fields(out);
    // The strays do not use up places in the limit, and of the two f0 the first stays, which the
    // name "f0" instead of "copy" proves.
    QCOMPARE(kept.size(), 50);
    QCOMPARE(kept.first().value(u"name"), QJsonValue("f0"));
    QCOMPARE(idsOf(view(out).value(u"fieldOrder")), idsOf(kept));
    QCOMPARE(out.value(u"records"), doc.value(u"records"));

    // The stored order is kept as far as it is valid: "c" and "a" stay in front, "gone" is
    // dropped, and "b", which the order lacks, is added at the end. Without that a field would
    // exist and show in no column.
    const QJsonObject ordered = normalized(obj(R"({"fields": [{"id": "a"}, {"id": "b"}, {"id": "c"}],
        "views": [{"fieldOrder": ["c", "a", "gone"], "hiddenFieldIds": ["b", "gone"], "query": "q"}, {"id": "second"}]})"));
    QCOMPARE(idsOf(view(ordered).value(u"fieldOrder")), (QStringList{"c", "a", "b"}));
    QCOMPARE(idsOf(view(ordered).value(u"hiddenFieldIds")), QStringList{"b"});
    QCOMPARE(view(ordered).value(u"query"), QJsonValue("q"));
    // The repair touches the first view only. The second keeps its exact content and gets no order
    // or filter list.
    QCOMPARE(ordered.value(u"views").toArray().at(1), QJsonValue(obj(R"({"id": "second"})")));
    // A hidden list that is no list at all is left as it was found, not replaced by an empty one.
    const QJsonObject mistypedHidden = normalized(obj(R"({"fields": [{"id": "a"}], "views": [{"hiddenFieldIds": "a"}]})"));
    QCOMPARE(view(mistypedHidden).value(u"hiddenFieldIds"), QJsonValue("a"));
}

void TstTableModel::normalizedFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("stored"); // "<dropped>" when the filter goes
    // Values for number filters are trimmed before reading and stored as numbers. This matters
    // later, because matchesFilter does not match a number against a filter value that is text.
    QTest::newRow("number from padded text") << R"({"fieldId": "num", "op": "gt", "value": " 12.5\t"})" << "12.5";
    // A boolean becomes a number, so true is stored as 1.
    QTest::newRow("number from bool") << R"({"fieldId": "num", "op": "eq", "value": true})" << "1";
    QTest::newRow("number not readable") << R"({"fieldId": "num", "op": "eq", "value": "1,5"})" << "<dropped>";
    QTest::newRow("contains on number") << R"({"fieldId": "num", "op": "contains", "value": "1"})" << "<dropped>";
    // Image and formula columns take no filters, not even the plain "empty", and neither does a
    // field without a type.
    QTest::newRow("image") << R"({"fieldId": "img", "op": "empty", "value": true})" << "<dropped>";
    QTest::newRow("formula") << R"({"fieldId": "fx", "op": "empty", "value": true})" << "<dropped>";
    QTest::newRow("untyped field") << R"({"fieldId": "untyped", "op": "empty"})" << "<dropped>";
    // "empty" needs no value, so whatever was stored is replaced by true. Filters with the same
    // meaning thus look the same.
    QTest::newRow("empty on text") << R"({"fieldId": "t", "op": "empty", "value": "x"})" << "true";
    QTest::newRow("text value a number") << R"({"fieldId": "t", "op": "contains", "value": 5})" << "<dropped>";
    QTest::newRow("text value empty") << R"({"fieldId": "t", "op": "contains", "value": ""})" << "<dropped>";
    // Text values are cut, not refused, when they are too long: 250 letters become the first 200.
    QTest::newRow("text cut to 200") << QStringLiteral(R"({"fieldId": "t", "op": "contains", "value": "%1"})").arg(repeated("é", 250))
                                    << QStringLiteral("\"%1\"").arg(repeated("é", 200));
    // Ids that are no choices of the field are taken out, but repeats stay. When no id is left the
    // filter is dropped, as the next row shows.
    QTest::newRow("select keeps known ids and repeats") << R"({"fieldId": "sel", "op": "any", "value": ["x", "c1", "c1"]})" << R"(["c1","c1"])";
    QTest::newRow("select with no known id") << R"({"fieldId": "sel", "op": "any", "value": ["x"]})" << "<dropped>";
    QTest::newRow("date not a day") << R"({"fieldId": "d", "op": "before", "value": "2024-02-30"})" << "<dropped>";
    QTest::newRow("date") << R"({"fieldId": "d", "op": "after", "value": "2024-02-29"})" << R"("2024-02-29")";
    // The checkbox value follows the strict truth rule, not the words that coerce accepts: "yes"
    // becomes false and the number 1 becomes true. A missing value counts as false.
    QTest::newRow("checkbox any value") << R"({"fieldId": "cb", "op": "is", "value": "yes"})" << "false";
    QTest::newRow("checkbox no value") << R"({"fieldId": "cb", "op": "is"})" << "false";
    QTest::newRow("checkbox one") << R"({"fieldId": "cb", "op": "is", "value": 1})" << "true";
    QTest::newRow("unknown field") << R"({"fieldId": "gone", "op": "empty"})" << "<dropped>";
    QTest::newRow("op not a string") << R"({"fieldId": "t", "op": 1})" << "<dropped>";
    QTest::newRow("op of another type") << R"({"fieldId": "t", "op": "gt", "value": "x"})" << "<dropped>";
}

void TstTableModel::normalizedFilters()
{
    QFETCH(QString, filter);
    QFETCH(QString, stored);
    // One field for each kind the rows refer to. The select field has c1 as its only choice, so
    // "x" stands for a choice that does not exist.
    QJsonObject doc = obj(R"({"fields": [
        {"id": "t", "type": "text"}, {"id": "num", "type": "number"}, {"id": "img", "type": "image"},
        {"id": "fx", "type": "formula"}, {"id": "untyped"}, {"id": "d", "type": "date"}, {"id": "cb", "type": "checkbox"},
        {"id": "sel", "type": "select", "options": {"choices": [{"id": "c1", "name": "A"}]}}]})");
    QJsonObject v;
    v.insert(QStringLiteral("filters"), QJsonArray{obj(filter.toUtf8().constData())});
    replaceView(v, doc);
    const QJsonArray filters = view(normalized(doc)).value(u"filters").toArray();
    if (stored == u"<dropped>") {
        QCOMPARE(filters.size(), 0);
        return;
    }
    QCOMPARE(filters.size(), 1);
    const QJsonObject f = filters.at(0).toObject();
    // QJsonObject keeps its keys sorted, so this list also proves that no key besides these three
    // is stored.
    QCOMPARE(f.keys(), (QStringList{"fieldId", "op", "value"}));
    QCOMPARE(QString::fromUtf8(compact(f.value(u"value"))), stored);
}

void TstTableModel::normalizedKeepsSixFilters()
{
    QJsonObject doc = obj(R"({"fields": [{"id": "t", "type": "text"}]})");
    // The two bad filters come first on purpose. The limit has to count after they are dropped:
    // values 0 to 5 stay. Cutting to six entries first would leave only 0 to 3.
    QJsonArray filters{obj(R"({"fieldId": "t", "op": "bad"})"), 3};
    for (int i = 0; i < 8; ++i)
        filters.append(QJsonObject{{"fieldId", "t"}, {"op", "contains"}, {"value", QString::number(i)}});
    doc.insert(QStringLiteral("views"), QJsonArray{QJsonObject{{"filters", filters}}});
    const QJsonArray kept = view(normalized(doc)).value(u"filters").toArray();
    QCOMPARE(kept.size(), 6);
    QCOMPARE(kept.at(0).toObject().value(u"value"), QJsonValue("0"));
    QCOMPARE(kept.at(5).toObject().value(u"value"), QJsonValue("5"));
}

void TstTableModel::normalizedWithoutViews()
{
    // A missing view is created with just what the table needs, an order and an empty filter list,
    // and without id or name. The record without an id or cells passes through unchanged.
    const QJsonObject out = normalized(obj(R"({"fields": [{"id": "a"}, {"id": "b"}], "records": [{"x": 1}]})"));
    QCOMPARE(out.value(u"views"), val(R"([{"fieldOrder": ["a", "b"], "filters": []}])"));
    QCOMPARE(out.value(u"records"), val(R"([{"x": 1}])"));
    QCOMPARE(normalized(QJsonObject{}).value(u"fields"), QJsonValue(QJsonArray{}));
}

void TstTableModel::displayTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    // The same two choices serve the select rows as well, where the type is swapped in the text. A
    // multiSelect cell holds a list of ids and a select cell a single id.
    const QString multi = R"({"type": "multiSelect", "options": {"choices": [{"id": "c1", "name": "A"}, {"id": "c2", "name": "B"}]}})";
    // An unticked box shows as nothing, not as "false". Code that works on shown text, such as a
    // type change to text, therefore sees an unticked box as an empty cell.
    QTest::newRow("checkbox false") << R"({"type": "checkbox"})" << "false" << "";
    QTest::newRow("checkbox one") << R"({"type": "checkbox"})" << "1" << "true";
    QTest::newRow("checkbox text") << R"({"type": "checkbox"})" << R"("true")" << "";
    // An id whose choice was deleted shows as nothing, so a random id never reaches the screen
    // through this column type.
    QTest::newRow("select deleted choice") << QString(multi).replace("multiSelect", "select") << R"("gone")" << "";
    QTest::newRow("select") << QString(multi).replace("multiSelect", "select") << R"("c2")" << "B";
    QTest::newRow("select list") << QString(multi).replace("multiSelect", "select") << R"(["c2"])" << "";
    // Names come in the order of the field's choices and each once, whatever the cell holds: c2,
    // c1, c2 and an unknown x give "A, B".
    QTest::newRow("multi in choice order") << multi << R"(["c2", "c1", "c2", "x"])" << "A, B";
    // A multiSelect cell that holds plain text instead of a list shows that text, so the content
    // remains visible.
    QTest::newRow("multi holding a text") << multi << R"("loose")" << "loose";
    QTest::newRow("image") << R"({"type": "image"})" << R"({"src": "data:", "name": "cat.jpg"})" << "cat.jpg";
    QTest::newRow("image without name") << R"({"type": "image"})" << R"({"src": "data:"})" << "";
    QTest::newRow("number whole") << R"({"type": "number"})" << "3" << "3";
    QTest::newRow("number fraction") << R"({"type": "number"})" << "2.5" << "2.5";
    QTest::newRow("list in text") << R"({"type": "text"})" << R"(["a"])" << "";
    QTest::newRow("object in text") << R"({"type": "text"})" << R"({"a": 1})" << "";
    QTest::newRow("bool in text") << R"({})" << "true" << "true";
    QTest::newRow("null") << R"({"type": "text"})" << "null" << "";
    QTest::newRow("absent") << R"({"type": "text"})" << "" << "";
}

void TstTableModel::displayTexts()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QCOMPARE(display(obj(field.toUtf8().constData()), val(value.toUtf8().constData())), shown);
}

// ------------------------------------------------------------------ records and columns

void TstTableModel::addRecordPositions()
{
    // Inserting before r2 puts the new record at index 2 and moves r2 to 3. The new id is random,
    // so the test can only check that it is none of the old ones.
    QJsonObject doc = withRecords(4);
    addRecord(doc, QStringLiteral("r2"));
    QStringList ids = idsOf(doc.value(u"records"));
    QCOMPARE(ids.size(), 5);
    QCOMPARE(ids.indexOf("r2"), 3);
    QVERIFY(!QStringList({"r0", "r1", "r2", "r3"}).contains(ids[2]));
    QCOMPARE(doc.value(u"records").toArray().at(2).toObject().value(u"cells"), QJsonValue(QJsonObject{}));

    // An id that is not found and no id at all both mean the end of the list, so a click on a
    // record that has gone since still adds a row.
    for (const std::optional<QString> &before : {std::optional<QString>("nope"), std::optional<QString>()}) {
        QJsonObject d = withRecords(2);
        addRecord(d, before);
        QCOMPARE(idsOf(d.value(u"records")).mid(0, 2), (QStringList{"r0", "r1"}));
        QCOMPARE(d.value(u"records").toArray().size(), 3);
    }
    // A document without a "records" key gets the list on the first record.
    QJsonObject bare = obj(R"({"fields": []})");
    addRecord(bare);
    QCOMPARE(bare.value(u"records").toArray().size(), 1);

    // Here the list exists but cannot be read because of the 1 in it. It must stay as it is:
    // treating it as empty and writing it back would destroy the record a.
    QJsonObject mistyped = obj(R"({"records": [1, {"id": "a"}]})");
    const QJsonObject before = mistyped;
    addRecord(mistyped);
    QCOMPARE(mistyped, before);
}

void TstTableModel::addRecordLimit()
{
    // Starting at 1999 shows both sides of the limit: one more record fits, the next is refused.
    // The refusal must not depend on the place, so it is tried at the end and before r0.
    QJsonObject doc = withRecords(1999);
    addRecord(doc);
    QCOMPARE(records(doc).size(), 2000);
    const QJsonObject full = doc;
    addRecord(doc);
    addRecord(doc, QStringLiteral("r0"));
    QCOMPARE(doc, full);
}

void TstTableModel::deleteAndMoveRecords()
{
    // The id "a" occurs twice and both records go, while the one without an id stays in its place
    // between the others.
    QJsonObject doc = obj(R"({"records": [{"id": "a"}, {"id": "b"}, {"cells": {}}, {"id": "a"}, {"id": "c"}]})");
    const QJsonObject original = doc;
    deleteRecord(doc, QStringLiteral("zz"));
    QCOMPARE(doc, original);
    deleteRecord(doc, QStringLiteral("a"));
    QCOMPARE(doc.value(u"records"), val(R"([{"id": "b"}, {"cells": {}}, {"id": "c"}])"));

    QJsonObject m = withRecords(3);
    // The record is put in front of the one named, and without a target it goes to the end. The
    // second move thus brings back the first order, r0, r1, r2.
    moveRecord(m, QStringLiteral("r2"), QStringLiteral("r0"));
    QCOMPARE(idsOf(m.value(u"records")), (QStringList{"r2", "r0", "r1"}));
    moveRecord(m, QStringLiteral("r2"), std::nullopt);
    QCOMPARE(idsOf(m.value(u"records")), (QStringList{"r0", "r1", "r2"}));
    const QJsonObject same = m;
    // Moving a record before itself must be caught: taking it out first would leave no target to
    // insert before, and it would land at the end.
    moveRecord(m, QStringLiteral("r1"), QStringLiteral("r1"));
    moveRecord(m, QStringLiteral("gone"), QStringLiteral("r0"));
    QCOMPARE(m, same);
}

void TstTableModel::moveFieldOrder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("order");
    // The place counts after the moved id is taken out: a before c in a, b, c gives b, a, c. An
    // empty "before" text in this table stands for no target.
    QTest::newRow("c before a") << "c" << "a" << "c,a,b";
    QTest::newRow("a before c") << "a" << "c" << "b,a,c";
    QTest::newRow("a to the end") << "a" << "" << "b,c,a";
    QTest::newRow("unknown id") << "x" << "a" << "a,b,c";
    QTest::newRow("before itself") << "b" << "b" << "a,b,c";
    // A target that is not in the order sends the column to the end, but an unknown column to move
    // changes nothing.
    QTest::newRow("before unknown goes last") << "a" << "zz" << "b,c,a";
}

void TstTableModel::moveFieldOrder()
{
    QFETCH(QString, id);
    QFETCH(QString, before);
    QFETCH(QString, order);
    QJsonObject doc = obj(R"({"views": [{"fieldOrder": ["a", "b", "c"]}]})");
    const QJsonObject original = doc;
    moveField(doc, id, before.isEmpty() ? std::nullopt : std::optional<QString>(before));
    QCOMPARE(idsOf(view(doc).value(u"fieldOrder")).join(u','), order);
    // For these rows the edit must do nothing at all, so the whole document is compared and not
    // just the order.
    if (order == u"a,b,c")
        QCOMPARE(doc, original);
}

void TstTableModel::resizeClamps_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("storedWidth");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("storedHeight");
    // Widths are held between 160 and 1600 and heights between 48 and 1200.
    QTest::newRow("small") << 100.0 << 160.0 << 10.0 << 48.0;
    QTest::newRow("large") << 2000.0 << 1600.0 << 5000.0 << 1200.0;
    // Halves round up, so 203.5 is stored as 204 and 203.4 as 203.
    QTest::newRow("half up") << 203.5 << 204.0 << 100.5 << 101.0;
    QTest::newRow("below half") << 203.4 << 203.0 << 100.4 << 100.0;
    // Rounding and holding to the range lead to the same edge here, so the row stays right in
    // whichever order the two steps are done.
    QTest::newRow("at the low edge") << 159.5 << 160.0 << 47.5 << 48.0;
}

void TstTableModel::resizeClamps()
{
    QFETCH(double, width);
    QFETCH(double, storedWidth);
    QFETCH(double, height);
    QFETCH(double, storedHeight);
    QJsonObject doc = sampleDoc();
    resizeField(doc, QStringLiteral("n"), width);
    resizeRecord(doc, QStringLiteral("r2"), height);
    QCOMPARE(fields(doc)[1].value(u"width").toDouble(), storedWidth);
    QCOMPARE(records(doc)[1].value(u"height").toDouble(), storedHeight);
    // NaN is neither below nor above a limit, so comparisons alone would let it through, and JSON
    // cannot store it. The size set before must remain, and an unknown field id must not add
    // anything either.
    const QJsonObject after = doc;
    resizeField(doc, QStringLiteral("n"), std::nan(""));
    resizeRecord(doc, QStringLiteral("r2"), std::nan(""));
    resizeField(doc, QStringLiteral("gone"), 300);
    QCOMPARE(doc, after);
}

void TstTableModel::storedRowHeight_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<double>("height");
    // Without a stored height a row takes 40, which is below the least height that can be stored,
    // 48. The default therefore must not be passed through the limits.
    QTest::newRow("none") << R"({"id": "r"})" << 40.0;
    QTest::newRow("below") << R"({"height": 30})" << 48.0;
    QTest::newRow("above") << R"({"height": 2000})" << 1200.0;
    // Reading keeps fractions and only applies the limits; rounding is done when a height is
    // stored by resizeRecord.
    QTest::newRow("fraction kept") << R"({"height": 60.5})" << 60.5;
    QTest::newRow("text") << R"({"height": "60"})" << 40.0;
}

void TstTableModel::storedRowHeight()
{
    QFETCH(QString, record);
    QFETCH(double, height);
    QCOMPARE(recordHeight(obj(record.toUtf8().constData())), height);
}

void TstTableModel::contentHeights()
{
    const QList<QJsonObject> cols{obj(R"({"id": "t", "type": "text"})"), obj(R"({"id": "u", "type": "url"})"),
                                  obj(R"({"id": "i", "type": "image"})")};
    const QList<double> widths{160, 160, 160};
    // A stored height wins over the content: the cell has six lines, yet the row stays at 60.
    QCOMPARE(contentRowHeight(obj(R"({"height": 60, "cells": {"t": "a\nb\nc\nd\ne\nf"}})"), cols, widths), 60.0);
    QCOMPARE(contentRowHeight(obj(R"({})"), cols, widths), 40.0);
    QCOMPARE(contentRowHeight(obj(R"({"id": "r", "cells": "x"})"), cols, widths), 40.0);

    // The expected height is worked out from the machine's own font at 13 pixels, because line
    // spacing differs between systems. The 16 added are the room around the text, and a row is
    // never lower than 40.
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    const double oneLine = std::ceil(QFontMetricsF(font).lineSpacing()) + 16;
    QCOMPARE(contentRowHeight(obj(R"({"id": "r", "cells": {"t": "hi"}})"), cols, widths), std::max(40.0, oneLine));
    // An image with a source needs at least 112. An image cell without a source takes no room, so
    // that row falls back to 40.
    QVERIFY(contentRowHeight(obj(R"({"id": "r", "cells": {"i": {"src": "data:x"}}})"), cols, widths) >= 112);
    QCOMPARE(contentRowHeight(obj(R"({"id": "r", "cells": {"i": {}}})"), cols, widths), 40.0);

    const QString lines = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix");
    QJsonObject manyLines = obj(R"({"id": "r", "cells": {}})");
    manyLines.insert(QStringLiteral("cells"), QJsonObject{{"t", lines}});
    const double tall = contentRowHeight(manyLines, cols, widths);
    // Only a lower bound is checked for six lines, which leaves the exact sum of spacing and
    // padding free.
    QVERIFY(tall >= 6 * QFontMetricsF(font).lineSpacing());

    // A link wraps narrower than the same text in a text column (room for its button).
    const QString link = QStringLiteral("https://example.com/") + repeated("segment/", 12);
    // These comparisons allow equal heights, since wrapping a little narrower need not cost
    // another line with the font in use. What has to hold strictly is that the long link makes its
    // row taller than an empty one.
    const QJsonObject asLink{{"id", "r"}, {"cells", QJsonObject{{"u", link}}}};
    const QJsonObject asText{{"id", "r"}, {"cells", QJsonObject{{"t", link}}}};
    const QJsonObject notHttps{{"id", "r"}, {"cells", QJsonObject{{"u", QString(link).replace("https", "http")}}}};
    QVERIFY(contentRowHeight(asLink, cols, widths) >= contentRowHeight(asText, cols, widths));
    QVERIFY(contentRowHeight(asLink, cols, widths) > contentRowHeight(obj(R"({"id": "r", "cells": {}})"), cols, widths));
    QVERIFY(contentRowHeight(notHttps, cols, widths) <= contentRowHeight(asLink, cols, widths));

    // Fields beyond the widths are not measured.
    QCOMPARE(contentRowHeight(manyLines, cols, {}), 40.0);
}

// ------------------------------------------------------------------ filters, search, sorting

void TstTableModel::searchAndViews()
{
    // Without a view there is no order, filter or sort, and the records come as stored.
    QJsonObject doc = sampleDoc();
    doc.remove(QStringLiteral("views"));
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"r1", "r2", "r3", "r4"}));

    doc = sampleDoc();
    QJsonObject v = view(doc);
    // The query is trimmed and ignores case, so "  Ab \n" looks for "ab" and finds it in "xaby".
    v.insert(QStringLiteral("query"), QStringLiteral("  Ab \n"));
    replaceView(v, doc);
    QCOMPARE(idsOf(filteredRecords(doc)), QStringList{"r1"});
    // Search covers visible columns only. With the title column hidden, the match in r1 is gone,
    // in contrast to filters, which still read hidden fields.
    v.insert(QStringLiteral("hiddenFieldIds"), QJsonArray{"a"});
    replaceView(v, doc);
    QCOMPARE(idsOf(filteredRecords(doc)), QStringList{});
    v.insert(QStringLiteral("query"), QStringLiteral("   "));
    replaceView(v, doc);
    QCOMPARE(filteredRecords(doc).size(), 4);

    // Search finds choice names, not ids, and must match accents.
    v.insert(QStringLiteral("hiddenFieldIds"), QJsonArray{});
    // "b" finds r1 by its text "xaby" and r3 because its choice is named B, although neither cell
    // of r3 stores that letter as text of its own.
    v.insert(QStringLiteral("query"), QStringLiteral("b"));
    replaceView(v, doc);
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"r1", "r3"}));
    v.insert(QStringLiteral("query"), QStringLiteral("äpple"));
    replaceView(v, doc);
    QCOMPARE(filteredRecords(doc).size(), 0);
}

void TstTableModel::showsEveryRecordAgreesWithTheFilter_data()
{
    // Each row gives the keys to lay over the view of the sample document; the other keys of that
    // view stay.
    QTest::addColumn<QJsonObject>("viewChanges");
    QTest::addColumn<bool>("every");
    QTest::newRow("plain view") << QJsonObject{} << true;
    QTest::newRow("blank query") << obj(R"({"query": "  \n"})") << true;
    QTest::newRow("query") << obj(R"({"query": "zzz"})") << false;
    // Each sample record has a title, so this filter would hide nothing, yet the answer has to be
    // false. The quick check does not look at cells: a working filter is enough to send the caller
    // to the real count.
    QTest::newRow("filter") << obj(R"({"filters": [{"fieldId": "a", "op": "notEmpty", "value": ""}]})") << false;
    // A filter on a field that no longer exists hides nothing in the table, so it must not count
    // here. The same goes for entries that are no filters, unless a real one stands among them.
    QTest::newRow("filter on a deleted field") << obj(R"({"filters": [{"fieldId": "gone", "op": "empty", "value": ""}]})") << true;
    QTest::newRow("filters that are no objects") << obj(R"({"filters": [1, "x", {}]})") << true;
    QTest::newRow("a filter among strays") << obj(R"({"filters": [1, {"fieldId": "a", "op": "empty", "value": ""}]})") << false;
    QTest::newRow("sort only") << obj(R"({"sorts": [{"fieldId": "a", "direction": "desc"}]})") << true;
}

// The count the command bar shows, and the check a cell edit makes before writing its record
// back, are taken without copying the records out: they must agree with the records the
// table reads, also of lists the table reads as none.
void TstTableModel::recordCountAgreesWithTheRecords_data()
{
    QTest::addColumn<QJsonValue>("records"); // undefined: no "records" at all
    QTest::newRow("sample") << sampleDoc().value(u"records");
    QTest::newRow("none") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("empty list") << val("[]");
    QTest::newRow("empty objects") << val("[{}, {}, {}]");
    // A single stray entry makes the table read no records at all, so the count must be 0 here and
    // not 2 or 3.
    QTest::newRow("a number among records") << val(R"([{"id": "r1"}, 5, {"id": "r2"}])");
    QTest::newRow("null among records") << val(R"([{"id": "r1"}, null])");
    QTest::newRow("a list among records") << val(R"([[{"id": "r1"}], {"id": "r2"}])");
    QTest::newRow("an object, not a list") << val(R"({"r1": {"id": "r1"}})");
    QTest::newRow("text") << val(R"("r1, r2")");
    QTest::newRow("null") << val("null");
}

void TstTableModel::recordCountAgreesWithTheRecords()
{
    // This variable hides the function records(), which is why the calls below name the namespace.
    QFETCH(QJsonValue, records);
    QJsonObject doc = sampleDoc();
    doc.remove(QStringLiteral("records"));
    if (!records.isUndefined())
        doc.insert(QStringLiteral("records"), records);
    // The quick count is checked against the full read, not against fixed numbers, so both may
    // change only together.
    QCOMPARE(recordCount(doc), QuorTableDoc::records(doc).size());
    QCOMPARE(QuorTableDoc::isObjectList(doc, u"records"), QuorTableDoc::objectList(doc, u"records").has_value());
}

// The command bar counts every record without running the filter when this says
// so: it must never say so of a view that hides a record.
void TstTableModel::showsEveryRecordAgreesWithTheFilter()
{
    QFETCH(QJsonObject, viewChanges);
    QFETCH(bool, every);
    QJsonObject doc = sampleDoc();
    QJsonObject v = view(doc);
    for (auto it = viewChanges.begin(); it != viewChanges.end(); ++it)
        v.insert(it.key(), it.value());
    replaceView(v, doc);
    QCOMPARE(showsEveryRecord(doc), every);
    // The check runs one way. Saying false when nothing is hidden costs a filter run, but saying
    // true when something is hidden would show a wrong count.
    if (every)
        QCOMPARE(filteredRecords(doc).size(), records(doc).size());
}

void TstTableModel::filterMatrix_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("passes");
    QTest::newRow("number gt 11") << "number" << "gt" << "10" << "11" << true;
    QTest::newRow("number gt 10") << "number" << "gt" << "10" << "10" << false;
    // An empty cell passes neither "gt" nor "lt", so it is not taken as 0 here. Sorting does take
    // it as 0, which means that a row can sort below 10 and still fail the filter "lt 10".
    QTest::newRow("number gt empty") << "number" << "gt" << "10" << "" << false;
    QTest::newRow("number gt text") << "number" << "gt" << "10" << R"("abc")" << false;
    QTest::newRow("number lt empty") << "number" << "lt" << "10" << "" << false;
    QTest::newRow("number lt 9") << "number" << "lt" << "10" << "9" << true;
    QTest::newRow("number eq 2") << "number" << "eq" << "2" << "2" << true;
    // A number kept as text is still read, so "2.0" equals 2. The value of the filter gets no such
    // help, as the next row shows: it must be a number already, which normalized() sees to.
    QTest::newRow("number eq string 2.0") << "number" << "eq" << "2" << R"("2.0")" << true;
    QTest::newRow("number eq value text") << "number" << "eq" << R"("2")" << "2" << false;
    // The operators have no common fallback. In a number column an unknown one acts as "lt", so 3
    // passes against 10, while in a text column it lets every record pass.
    QTest::newRow("number unknown op is lt") << "number" << "zz" << "10" << "3" << true;
    QTest::newRow("date before leap day") << "date" << "before" << R"("2024-03-01")" << R"("2024-02-29")" << true;
    QTest::newRow("date before same") << "date" << "before" << R"("2024-03-01")" << R"("2024-03-01")" << false;
    // An empty date would sort before any other text, so it has to be turned away explicitly or it
    // would pass "before".
    QTest::newRow("date before empty") << "date" << "before" << R"("2024-03-01")" << "" << false;
    QTest::newRow("date after") << "date" << "after" << R"("2024-03-01")" << R"("2024-03-02")" << true;
    QTest::newRow("date eq") << "date" << "eq" << R"("2024-03-01")" << R"("2024-03-01")" << true;
    QTest::newRow("date value not text") << "date" << "eq" << "1" << R"("2024-03-01")" << false;
    // A missing cell counts as not ticked, and a filter without a value asks for false.
    QTest::newRow("checkbox is false absent") << "checkbox" << "is" << "false" << "" << true;
    QTest::newRow("checkbox is false checked") << "checkbox" << "is" << "false" << "true" << false;
    QTest::newRow("checkbox is true one") << "checkbox" << "is" << "true" << "1" << true;
    QTest::newRow("checkbox no value") << "checkbox" << "is" << "" << "false" << true;
    // One shared id is enough for "any": the cell c3, c2 meets c1, c2 in c2.
    QTest::newRow("multi any hit") << "multiSelect" << "any" << R"(["c1", "c2"])" << R"(["c3", "c2"])" << true;
    QTest::newRow("multi any miss") << "multiSelect" << "any" << R"(["c1", "c2"])" << R"(["c3"])" << false;
    QTest::newRow("multi any empty") << "multiSelect" << "any" << R"(["c1", "c2"])" << "" << false;
    // A value that is no list switches the filter off instead of hiding everything: c3 passes
    // although the filter names c1.
    QTest::newRow("multi any not a list") << "multiSelect" << "any" << R"("c1")" << R"(["c3"])" << true;
    QTest::newRow("select any") << "select" << "any" << R"(["c1"])" << R"("c1")" << true;
    // The cell still holds an id, but its choice is gone and it shows nothing, so it counts as
    // empty. Users would otherwise see a blank cell that "empty" does not find.
    QTest::newRow("select empty on deleted choice") << "select" << "empty" << "true" << R"("gone")" << true;
    QTest::newRow("text contains case") << "text" << "contains" << R"("AB")" << R"("xaby")" << true;
    QTest::newRow("text contains miss") << "text" << "contains" << R"("zz")" << R"("xaby")" << false;
    QTest::newRow("text contains non-text value") << "text" << "contains" << "5" << R"("x5")" << true;
    QTest::newRow("text empty") << "text" << "empty" << "true" << "" << true;
    QTest::newRow("text notEmpty") << "text" << "notEmpty" << "true" << R"("a")" << true;
    QTest::newRow("text unknown op passes") << "text" << "gt" << "1" << R"("a")" << true;
    QTest::newRow("url contains") << "url" << "contains" << R"("EXAMPLE")" << "\"https://example.com\"" << true;
    QTest::newRow("image notEmpty") << "image" << "notEmpty" << "true" << R"({"name": "a.jpg"})" << true;
}

void TstTableModel::filterMatrix()
{
    QFETCH(QString, type);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, cell);
    QFETCH(bool, passes);
    QJsonObject field = obj(R"({"id": "f", "options": {"choices": [{"id": "c1", "name": "A"}, {"id": "c2", "name": "B"}, {"id": "c3", "name": "C"}]}})");
    field.insert(QStringLiteral("type"), type);
    QJsonObject filter{{"fieldId", "f"}, {"op", op}};
    // An empty text in the table leaves the key out, which tests a filter without a value and not
    // one with an empty string.
    if (!value.isEmpty())
        filter.insert(QStringLiteral("value"), val(value.toUtf8().constData()));
    QCOMPARE(matchesFilter(field, val(cell.toUtf8().constData()), filter), passes);
}

void TstTableModel::filtersCombine()
{
    QJsonObject doc = sampleDoc();
    // A filter on a field that does not exist is stored but hides nothing, so the four records
    // remain while the later filters are added to it.
    setFilter(doc, QStringLiteral("gone"), obj(R"({"op": "empty"})"));
    QCOMPARE(filteredRecords(doc).size(), 4);
    setFilter(doc, QStringLiteral("n"), obj(R"({"op": "gt", "value": 5})"));
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"r1", "r2"}));
    // A record must pass each filter: r1 and r2 are above 5, but r2 has no choice, which leaves
    // r1.
    setFilter(doc, QStringLiteral("s"), obj(R"({"op": "notEmpty"})"));
    QCOMPARE(idsOf(filteredRecords(doc)), QStringList{"r1"});
    // Filters read hidden fields too.
    QJsonObject v = view(doc);
    v.insert(QStringLiteral("hiddenFieldIds"), QJsonArray{"s", "n"});
    replaceView(v, doc);
    QCOMPARE(idsOf(filteredRecords(doc)), QStringList{"r1"});
}

void TstTableModel::sortNumbers()
{
    // The document starts without a view, so setSort also has to create one. e1 has no cell and e2
    // holds text; both sort as 0.
    QJsonObject doc = obj(R"({"fields": [{"id": "n", "type": "number"}],
      "records": [{"id": "p1", "cells": {"n": 5}}, {"id": "e1"}, {"id": "m", "cells": {"n": -2}},
                  {"id": "z", "cells": {"n": 0}}, {"id": "p2", "cells": {"n": 5}}, {"id": "e2", "cells": {"n": "x"}}]})");
    setSort(doc, QStringLiteral("n"), QStringLiteral("asc"));
    // Equal values keep their stored order: e1, z and e2 all count as 0 and stay in that sequence
    // between -2 and 5.
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"m", "e1", "z", "e2", "p1", "p2"}));
    setSort(doc, QStringLiteral("n"), QStringLiteral("desc"));
    // Descending order is not the ascending one read backwards. Ties still stand as stored, so p1
    // comes before p2 both times.
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"p1", "p2", "e1", "z", "e2", "m"}));
    // A direction that is not known sorts upwards, and a sort on a missing field leaves the stored
    // order, where p1 is first.
    setSort(doc, QStringLiteral("n"), QStringLiteral("sideways"));
    QCOMPARE(idsOf(filteredRecords(doc)).first(), QStringLiteral("m"));
    setSort(doc, QStringLiteral("gone"), QStringLiteral("asc"));
    QCOMPARE(idsOf(filteredRecords(doc)).first(), QStringLiteral("p1"));
}

void TstTableModel::sortTexts()
{
    QJsonObject doc = sampleDoc();
    setSort(doc, QStringLiteral("a"), QStringLiteral("asc"));
    // Digits inside text compare as numbers: "item 2" (r3) comes before "item 10" (r2), which
    // comparing letter by letter would turn round.
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"r4", "r3", "r2", "r1"}));
    QJsonObject cased = obj(R"({"fields": [{"id": "a", "type": "text"}, {"id": "c", "type": "checkbox"}],
        "records": [{"id": "B", "cells": {"a": "Banana", "c": true}}, {"id": "a", "cells": {"a": "apple"}},
                    {"id": "A", "cells": {"a": "Apple", "c": false}}]})");
    setSort(cased, QStringLiteral("a"), QStringLiteral("asc"));
    // Only the last place is checked, because the order of "apple" and "Apple" among themselves is
    // not laid down. With the case ignored, both stand before "Banana".
    const QStringList asc = idsOf(filteredRecords(cased));
    QCOMPARE(asc.last(), QStringLiteral("B"));
    // Unticked boxes come before ticked ones. A missing cell and a stored false are the same here,
    // so a and A keep their stored order.
    setSort(cased, QStringLiteral("c"), QStringLiteral("asc"));
    QCOMPARE(idsOf(filteredRecords(cased)), (QStringList{"a", "A", "B"}));
    // The select field sorts by choice name.
    QJsonObject doc2 = sampleDoc();
    // Downwards gives B, then A, then the two records without a choice, r2 and r4, in stored
    // order.
    setSort(doc2, QStringLiteral("s"), QStringLiteral("desc"));
    QCOMPARE(idsOf(filteredRecords(doc2)), (QStringList{"r3", "r1", "r2", "r4"}));
}

void TstTableModel::sortFormulaValues()
{
    // The formula gives 3, "n/a" and 1, so one column mixes numbers and text. Numbers come first
    // and by size, text after them; sorting downwards turns the groups round too.
    QJsonObject doc = obj(R"J({"fields": [{"id": "n", "type": "number"},
        {"id": "f", "type": "formula", "formula": "IF({#n} > 0, {#n}, \"n/a\")"}],
      "records": [{"id": "three", "cells": {"n": 3}}, {"id": "na", "cells": {"n": 0}}, {"id": "one", "cells": {"n": 1}}]})J");
    setSort(doc, QStringLiteral("f"), QStringLiteral("asc"));
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"one", "three", "na"}));
    setSort(doc, QStringLiteral("f"), QStringLiteral("desc"));
    QCOMPARE(idsOf(filteredRecords(doc)), (QStringList{"na", "three", "one"}));
    // The records handed out carry the computed value in their cells, so a caller can show a
    // formula column without working it out again.
    QCOMPARE(filteredRecords(doc).first().value(u"cells").toObject().value(u"f"), QJsonValue("n/a"));
}

void TstTableModel::setSortAndFilter()
{
    QJsonObject doc = sampleDoc();
    // The view holds one sort at a time: the second call replaces the first instead of adding to
    // it. Removing it leaves an empty list and not a missing key.
    setSort(doc, QStringLiteral("a"), QStringLiteral("asc"));
    setSort(doc, QStringLiteral("n"), QStringLiteral("desc"));
    QCOMPARE(view(doc).value(u"sorts"), val(R"([{"fieldId": "n", "direction": "desc"}])"));
    setSort(doc, QStringLiteral("n"), std::nullopt);
    QCOMPARE(view(doc).value(u"sorts"), val("[]"));

    setFilter(doc, QStringLiteral("a"), obj(R"({"op": "contains", "value": "x"})"));
    setFilter(doc, QStringLiteral("n"), obj(R"({"op": "gt", "value": 1})"));
    // Each column has one filter. Setting a again takes out the old one and puts the new one at
    // the end, which is why n now stands first.
    setFilter(doc, QStringLiteral("a"), obj(R"({"op": "empty", "value": true})"));
    QCOMPARE(view(doc).value(u"filters"), val(R"([{"fieldId": "n", "op": "gt", "value": 1}, {"fieldId": "a", "op": "empty", "value": true}])"));
    QCOMPARE(columnFilter(doc, QStringLiteral("a")).value(), obj(R"({"fieldId": "a", "op": "empty", "value": true})"));
    setFilter(doc, QStringLiteral("a"), std::nullopt);
    QVERIFY(!columnFilter(doc, QStringLiteral("a")));
    // An operator or value that is not given is stored as an empty string, so the stored filter
    // has its three keys even while it is being filled in.
    setFilter(doc, QStringLiteral("s"), QJsonObject{});
    QCOMPARE(columnFilter(doc, QStringLiteral("s")).value(), obj(R"({"fieldId": "s", "op": "", "value": ""})"));
}

// ------------------------------------------------------------------ fields and choices

void TstTableModel::addFieldBoundaries()
{
    // Fifty fields is the limit, the same number that normalized() cuts to. If addField allowed
    // more, the next load would throw the surplus away.
    QJsonObject full = withFields(50);
    const QJsonObject before = full;
    addField(full, QStringLiteral("X"));
    QCOMPARE(full, before);

    // Each pair is a requested place and the place it becomes among four columns: -3 is raised to
    // 0, 99 is lowered to 4, and no place means the end.
    const QList<std::pair<std::optional<qsizetype>, int>> cases{{0, 0}, {99, 4}, {-3, 0}, {std::nullopt, 4}, {2, 2}};
    for (const auto &[boundary, expected] : cases) {
        QJsonObject doc = withFields(4);
        addField(doc, QStringLiteral(" New "), boundary);
        // The new field is always last in the "fields" list; only the order in the view carries
        // its place. Its name is stored with the blanks around it.
        const QJsonObject added = fields(doc).last();
        QCOMPARE(added.keys(), (QStringList{"id", "name", "type"}));
        QCOMPARE(added.value(u"name"), QJsonValue(" New "));
        QCOMPARE(idsOf(view(doc).value(u"fieldOrder")).indexOf(added.value(u"id").toString()), expected);
    }
}

void TstTableModel::renameAndDeleteField()
{
    QJsonObject doc = sampleDoc();
    // The emoji consists of two code points and four UTF-16 units but counts as one character.
    // Cutting to 120 by QChars would keep only 30 of them and could split one in the middle.
    renameField(doc, QStringLiteral("a"), repeated("👍🏽", 130));
    QCOMPARE(TextUtil::graphemeCount(fields(doc)[0].value(u"name").toString()), 120);
    // An empty name is accepted and stored, not replaced by a default.
    renameField(doc, QStringLiteral("a"), QString());
    QCOMPARE(fields(doc)[0].value(u"name"), QJsonValue(QString()));

    // The last field cannot be deleted: a table has to keep one column, and the records would lose
    // their only content.
    QJsonObject one = obj(R"({"fields": [{"id": "a"}], "records": [{"id": "r", "cells": {"a": "x"}}]})");
    const QJsonObject oneBefore = one;
    deleteField(one, QStringLiteral("a"));
    QCOMPARE(one, oneBefore);

    QJsonObject two = sampleDoc();
    setFilter(two, QStringLiteral("n"), obj(R"({"op": "empty"})"));
    setSort(two, QStringLiteral("n"), QStringLiteral("asc"));
    deleteField(two, QStringLiteral("n"));
    QCOMPARE(idsOf(fields(two)), (QStringList{"a", "s"}));
    QCOMPARE(idsOf(view(two).value(u"fieldOrder")), (QStringList{"a", "s"}));
    for (const QJsonObject &r : records(two))
        QVERIFY(!r.value(u"cells").toObject().contains(u"n"));
    // Deleting a field clears its cells and its place in the order but leaves its filter and sort
    // in the view. That does no harm to the rows shown, because both are ignored for a field that
    // does not exist.
    QVERIFY(columnFilter(two, QStringLiteral("n")));
    QCOMPARE(view(two).value(u"sorts").toArray().size(), 1);
}

void TstTableModel::setCellCases_data()
{
    QTest::addColumn<QString>("fieldId");
    QTest::addColumn<QString>("recordId");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored"); // "<absent>", or "<unchanged>" when the document must not change
    // An empty string and no value both remove the cell, so there is one way to store an empty
    // text cell. False and the empty list are content and are written.
    QTest::newRow("empty string removes") << "a" << "r1" << R"("")" << "<absent>";
    QTest::newRow("no value removes") << "a" << "r1" << "" << "<absent>";
    QTest::newRow("false stored") << "cb" << "r1" << "false" << "false";
    QTest::newRow("empty list stored") << "m" << "r1" << "[]" << "[]";
    QTest::newRow("blank kept") << "a" << "r1" << R"(" ")" << R"(" ")";
    // setCell does not check the value against the column type, so text can land in a number
    // column. Callers who want a fitting value must convert it before.
    QTest::newRow("not checked against type") << "n" << "r1" << R"("text")" << R"("text")";
    // Formula cells are computed and cannot be written. A field without a type, or with one the
    // table does not know, is read-only as well.
    QTest::newRow("formula field") << "fx" << "r1" << "1" << "<unchanged>";
    QTest::newRow("untyped field") << "u" << "r1" << "1" << "<unchanged>";
    QTest::newRow("unknown type") << "odd" << "r1" << "1" << "<unchanged>";
    QTest::newRow("unknown record") << "a" << "zz" << R"("x")" << "<unchanged>";
    QTest::newRow("unknown field") << "zz" << "r1" << R"("x")" << "<unchanged>";
}

void TstTableModel::setCellCases()
{
    QFETCH(QString, fieldId);
    QFETCH(QString, recordId);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    // Two records share the id r1. A cell edit goes to the first one only, which the last check
    // confirms, while deleteRecord takes out all records with the id.
    QJsonObject doc = obj(R"({"fields": [{"id": "a", "type": "text"}, {"id": "n", "type": "number"},
        {"id": "cb", "type": "checkbox"}, {"id": "m", "type": "multiSelect"}, {"id": "fx", "type": "formula"},
        {"id": "u"}, {"id": "odd", "type": "rating"}],
      "records": [{"id": "r1", "cells": {"a": "old"}}, {"id": "r1", "cells": {}}]})");
    const QJsonObject before = doc;
    setCell(doc, recordId, fieldId, val(value.toUtf8().constData()));
    if (stored == u"<unchanged>") {
        QCOMPARE(doc, before);
        return;
    }
    QCOMPARE(QString::fromUtf8(compact(cellsOf(doc, 0).value(fieldId))), stored);
    QCOMPARE(cellsOf(doc, 1), QJsonObject{});
}

void TstTableModel::changeTypeMatrix_data()
{
    QTest::addColumn<QString>("field");   // the field "f" before
    QTest::addColumn<QString>("cells");   // one cell per record; "$" for an absent cell
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected"); // described cells joined by " | "
    QTest::addColumn<QString>("choiceNames"); // "name/color" joined by ","; "-" for no options

    const QString text = R"({"id": "f", "type": "text", "name": "T", "width": 300})";
    // c1 and c3 are both named A. Converting by name would merge them, so the rows below can tell
    // a conversion by id from one by name.
    const QString select = R"({"id": "f", "type": "select", "options": {"choices": [
        {"id": "c1", "name": "A", "color": "blue"}, {"id": "c2", "name": "B, C", "color": "red"}, {"id": "c3", "name": "A", "color": "pink"}]}})";
    const QString multi = QString(select).replace("\"select\"", "\"multiSelect\"");

    // Distinct texts become choices in the order in which they first appear, so the second "a"
    // uses the choice made for the first. An absent cell stays absent.
    QTest::newRow("text to select") << text << R"(["a", "b", "$", "a"])" << "select" << "@a | @b | - | @a" << "a/gray,b/red";
    // Names are cut to 80 characters. Both cells must still point to the one shortened choice,
    // which fails if the cell text is looked up before it is cut the same way.
    QTest::newRow("text to select long names keep their choice")
        << text << QStringLiteral(R"(["%1", "%1"])").arg(repeated("x", 90)) << "select"
        << QStringLiteral("@%1 | @%1").arg(repeated("x", 80)) << QStringLiteral("%1/gray").arg(repeated("x", 80));
    // Text is never split at commas: "A, B" becomes one choice and not two.
    QTest::newRow("text to multi keeps a text with commas") << text << R"(["A, B", "A"])" << "multiSelect"
                                                            << "[@A, B] | [@A]" << "A, B/gray,A/red";
    // Between select and multiSelect the choices stay, colours included, and the ids carry over. A
    // deleted id and an absent cell both become an empty list.
    QTest::newRow("select to multi by id") << select << R"(["c1", "c2", "c3", "gone", "$"])" << "multiSelect"
                                           << "[@A] | [@B, C] | [@A] | [] | []" << "A/blue,B, C/red,A/pink";
    // From several choices the first in the cell is kept: c2, c1 gives "B, C", although c1 comes
    // first among the field's choices. An empty list or a deleted id leaves no cell.
    QTest::newRow("multi to select by id") << multi << R"([["c2", "c1"], ["c3"], [], ["gone"]])" << "select"
                                           << "@B, C | @A | - | -" << "A/blue,B, C/red,A/pink";
    QTest::newRow("select to text") << select << R"(["c2", "gone"])" << "text" << R"("B, C" | -)" << "-";
    // The strict number reader decides, and whatever it refuses leaves the cell absent instead of
    // 0, so no made-up zeros enter sums.
    QTest::newRow("text to number") << text << R"(["12.5", "1,000", "abc", " 7", "1e999", "nan", "-3"])" << "number"
                                    << "12.5 | - | - | - | - | - | -3" << "-";
    // Each record ends with a stored boolean, even the one that had no cell. "ok" is not among the
    // words for yes.
    QTest::newRow("text to checkbox") << text << R"(["YES", "y", "是", "no", "ok", "$"])" << "checkbox"
                                      << "true | true | true | false | false | false" << "-";
    QTest::newRow("number to checkbox") << R"({"id": "f", "type": "number"})" << "[1, 0, 2]" << "checkbox"
                                        << "true | false | false" << "-";
    // Only the form is checked here, not the calendar: 2024-02-30 stays as it is, and so does
    // month 13, while the date with slashes is dropped.
    QTest::newRow("text to date") << text << R"(["2024-02-30", "2024/02/03", "2024-13-45"])" << "date"
                                  << R"("2024-02-30" | - | "2024-13-45")" << "-";
    QTest::newRow("anything to image") << text << R"(["a", "$"])" << "image" << "- | -" << "-";
    // The new text is what the old cell showed. An unticked box shows nothing, so its cell
    // disappears instead of turning into "false".
    QTest::newRow("checkbox to text") << R"({"id": "f", "type": "checkbox"})" << "[true, false]" << "text"
                                      << R"("true" | -)" << "-";
    QTest::newRow("image to text") << R"({"id": "f", "type": "image"})" << R"([{"src": "x", "name": "cat.jpg"}])" << "text"
                                   << R"("cat.jpg")" << "-";
    QTest::newRow("number to text") << R"({"id": "f", "type": "number"})" << "[2.5, 3]" << "url" << R"("2.5" | "3")" << "-";
    QTest::newRow("to formula") << select << R"(["c1", "c2"])" << "formula" << "- | -" << "-";
    // The computed value replaces whatever is stored: both records get "2", also the one with the
    // leftover "old".
    QTest::newRow("stored formula to text uses computed values")
        << R"({"id": "f", "type": "formula", "formula": "1 + 1"})" << R"(["$", "old"])" << "text" << R"("2" | "2")" << "-";
    QTest::newRow("number to phone") << R"({"id": "f", "type": "number"})" << "[1]" << "phone" << R"("1")" << "-";
}

void TstTableModel::changeTypeMatrix()
{
    QFETCH(QString, field);
    QFETCH(QString, cells);
    QFETCH(QString, type);
    QFETCH(QString, expected);
    QFETCH(QString, choiceNames);
    // The other field and its cells are there to show that changing f leaves its neighbours alone;
    // each record is checked for it below.
    QJsonObject doc = obj(R"({"fields": [{"id": "other", "type": "text"}], "records": [], "views": [{"fieldOrder": ["other", "f"]}]})");
    QJsonArray list = doc.value(u"fields").toArray();
    list.append(obj(field.toUtf8().constData()));
    doc.insert(QStringLiteral("fields"), list);
    QJsonArray recs;
    int i = 0;
    for (const QJsonValue &c : val(cells.toUtf8().constData()).toArray()) {
        QJsonObject cellObject{{"other", "keep"}};
        if (c != QJsonValue("$"))
            cellObject.insert(QStringLiteral("f"), c);
        recs.append(QJsonObject{{"id", QStringLiteral("r%1").arg(i++)}, {"cells", cellObject}});
    }
    doc.insert(QStringLiteral("records"), recs);

    // The starter choice "One" is handed in for each row but must not appear in the results,
    // because every row that ends with choices finds them in its own cells or field.
    changeType(doc, QStringLiteral("f"), type, {QStringLiteral("One")});
    const QJsonObject after = fields(doc).last();
    QCOMPARE(after.value(u"type"), QJsonValue(type));
    QVERIFY(!after.contains(u"formula"));
    QStringList shown;
    for (const QJsonObject &r : records(doc)) {
        shown.append(described(after, r.value(u"cells").toObject().value(u"f")));
        QCOMPARE(r.value(u"cells").toObject().value(u"other"), QJsonValue("keep"));
    }
    QCOMPARE(shown.join(" | "), expected);
    QStringList names;
    for (const QuorTableChoice &c : choices(after))
        names.append(c.name + u'/' + c.color);
    // Types without choices must lose the "options" key altogether. An empty list of choices would
    // print as an empty text and not as "-", so it would be noticed.
    QCOMPARE(after.contains(u"options") ? names.join(u',') : QStringLiteral("-"), choiceNames);
    const QJsonObject before = obj(field.toUtf8().constData());
    // Name and width survive a type change. For a field that never had them both sides are
    // undefined, which shows that none were added.
    for (const QString &key : {QStringLiteral("name"), QStringLiteral("width")})
        QCOMPARE(after.value(key), before.value(key));
}

void TstTableModel::changeTypeStarterAndLimits()
{
    // The only record has no text to make choices from, so the starter names are used. A repeated
    // name is kept and gets the colour of its first use. The colours differ from the sequence that
    // addChoice goes through.
    QJsonObject doc = obj(R"({"fields": [{"id": "f", "type": "text"}], "records": [{"id": "r", "cells": {}}]})");
    changeType(doc, QStringLiteral("f"), QStringLiteral("select"), {"To do", "Doing", "Done", "To do"});
    QStringList made;
    for (const QuorTableChoice &c : choices(fields(doc).first()))
        made.append(c.name + u'/' + c.color);
    QCOMPARE(made, (QStringList{"To do/gray", "Doing/blue", "Done/green", "To do/gray"}));

    // There are 120 different texts but room for 100 choices. Records 0 to 99 keep theirs as a
    // choice; from record 100 on the cell is removed, as no choice exists that it could name.
    QJsonObject many = obj(R"({"fields": [{"id": "f", "type": "text"}]})");
    QJsonArray recs;
    for (int i = 0; i < 120; ++i)
        recs.append(QJsonObject{{"id", QStringLiteral("r%1").arg(i)}, {"cells", QJsonObject{{"f", QStringLiteral("v%1").arg(i)}}}});
    many.insert(QStringLiteral("records"), recs);
    changeType(many, QStringLiteral("f"), QStringLiteral("select"), {});
    QCOMPARE(choices(fields(many).first()).size(), 100);
    QVERIFY(cellsOf(many, 99).contains(u"f"));
    QVERIFY(!cellsOf(many, 100).contains(u"f"));

    // The same type, an unknown type and an unknown field all have to leave the document alone.
    // Running the change to select again would make new ids for nothing.
    const QJsonObject before = many;
    changeType(many, QStringLiteral("f"), QStringLiteral("select"), {});
    changeType(many, QStringLiteral("f"), QStringLiteral("rating"), {});
    changeType(many, QStringLiteral("zz"), QStringLiteral("text"), {});
    QCOMPARE(many, before);
}

void TstTableModel::changeTypeKeepsUnaddressedRecords()
{
    // The first record has no id and the third has a number as one. Their cells cannot be
    // converted by record id and keep the old text, while r becomes the number 3.
    QJsonObject doc = obj(R"({"fields": [{"id": "f", "type": "text"}],
        "records": [{"cells": {"f": "12"}}, {"id": "r", "cells": {"f": "3"}}, {"id": 4, "cells": {"f": "5"}}]})");
    changeType(doc, QStringLiteral("f"), QStringLiteral("number"), {});
    QCOMPARE(cellsOf(doc, 0).value(u"f"), QJsonValue("12"));
    QCOMPARE(cellsOf(doc, 1).value(u"f"), QJsonValue(3));
    QCOMPARE(cellsOf(doc, 2).value(u"f"), QJsonValue("5"));
    // Changing to a formula clears the cells of every record, those without a usable id included,
    // because the values are computed from then on.
    changeType(doc, QStringLiteral("f"), QStringLiteral("formula"), {});
    QVERIFY(cellsOf(doc, 0).isEmpty());
    QVERIFY(cellsOf(doc, 2).isEmpty());
}

void TstTableModel::choiceEdits()
{
    QJsonObject doc = obj(R"({"fields": [{"id": "f", "type": "select"}, {"id": "m", "type": "multiSelect"}]})");
    QStringList colors;
    QString first;
    for (int i = 0; i < 8; ++i) {
        // addChoice hands back the new id, or nothing when it refuses. An empty result is the only
        // sign that no choice was added.
        const auto id = addChoice(doc, QStringLiteral("f"), QStringLiteral("c%1").arg(i));
        QVERIFY(id);
        if (i == 0)
            first = *id;
    }
    for (const QuorTableChoice &c : choices(fields(doc).first()))
        colors.append(c.color);
    // Seven colours are used in turn, so the eighth choice, number 7 counted from 0, starts again
    // with gray.
    QCOMPARE(colors, (QStringList{"gray", "red", "orange", "green", "blue", "purple", "pink", "gray"}));
    // Filling up to the limit of 100 also shows that a choice may have an empty name. After that
    // both the full field and an unknown field give no id and leave the document as it is.
    for (int i = 8; i < 100; ++i)
        QVERIFY(addChoice(doc, QStringLiteral("f"), QString()));
    const QJsonObject atLimit = doc;
    QVERIFY(!addChoice(doc, QStringLiteral("f"), QStringLiteral("more")));
    QVERIFY(!addChoice(doc, QStringLiteral("gone"), QStringLiteral("more")));
    QCOMPARE(doc, atLimit);

    // The target is the index after the move. With three choices 2 is the last place, and 5 and 40
    // are brought back to it.
    for (const int target : {2, 5, 40}) {
        QJsonObject three = obj(R"({"fields": [{"id": "f", "options": {"choices": [{"id": "a"}, {"id": "b"}, {"id": "c"}]}}]})");
        moveChoice(three, QStringLiteral("f"), QStringLiteral("a"), target);
        QCOMPARE(idsOf(fields(three).first().value(u"options").toObject().value(u"choices")), (QStringList{"b", "c", "a"}));
        const QJsonObject same = three;
        moveChoice(three, QStringLiteral("f"), QStringLiteral("a"), 2);
        QCOMPARE(three, same);
    }

    // Both fields have a choice with the id c1, so an edit on f must not reach the cells or
    // filters of m. The filters cover a value that will be emptied, one that will shrink, one of
    // the other field, and one that names no choice.
    QJsonObject e = obj(R"({"fields": [{"id": "f", "type": "select", "options": {"choices": [{"id": "c1", "name": "One", "color": "red"}, {"id": "c2", "name": "Two"}]}},
        {"id": "m", "type": "multiSelect", "options": {"choices": [{"id": "c1", "name": "One"}]}}],
      "records": [{"id": "r1", "cells": {"f": "c1", "m": ["c1"]}}, {"id": "r2", "cells": {"f": "c2", "m": ["c1", "x", "c1"]}}, {"id": "r3"}],
      "views": [{"filters": [{"fieldId": "f", "op": "any", "value": ["c1"]}, {"fieldId": "f", "op": "any", "value": ["c1", "c2"]},
                             {"fieldId": "m", "op": "any", "value": ["c1"]}, {"fieldId": "f", "op": "empty", "value": true}]},
                {"filters": [{"fieldId": "f", "op": "any", "value": "c1"}]}]})");
    const QJsonObject original = e;
    // A name of blanks and a colour that is not known are each ignored, which leaves nothing to
    // change. A name with visible text is stored with its blanks, as the next edit shows.
    editChoice(e, QStringLiteral("f"), QStringLiteral("c1"), QStringLiteral("  "), QStringLiteral("teal"), false);
    QCOMPARE(e, original);
    editChoice(e, QStringLiteral("f"), QStringLiteral("c1"), QStringLiteral(" x "), QStringLiteral("blue"), false);
    QCOMPARE(choices(fields(e).first()).first(), (QuorTableChoice{"c1", " x ", "blue"}));
    editChoice(e, QStringLiteral("f"), QStringLiteral("c1"), std::nullopt, std::nullopt, true);
    QCOMPARE(idsOf(fields(e).first().value(u"options").toObject().value(u"choices")), QStringList{"c2"});
    // Deleting a choice also removes it from the cells: the select cell that held c1 goes, the one
    // with c2 stays, and c1 in the other field is untouched. r3, which had no cells, now has an
    // empty object.
    QVERIFY(!cellsOf(e, 0).contains(u"f"));
    QCOMPARE(cellsOf(e, 1).value(u"f"), QJsonValue("c2"));
    QCOMPARE(cellsOf(e, 0).value(u"m"), val(R"(["c1"])"));
    QCOMPARE(records(e)[2].value(u"cells"), QJsonValue(QJsonObject{}));
    // The filter that asked for c1 alone is removed, since an empty list of choices would ask for
    // nothing. The one with c1 and c2 goes on with c2.
    const QJsonValue keptFilters = val(R"([{"fieldId": "f", "op": "any", "value": ["c2"]}, {"fieldId": "m", "op": "any", "value": ["c1"]},
        {"fieldId": "f", "op": "empty", "value": true}])");
    QCOMPARE(view(e).value(u"filters"), keptFilters);
    // The second view is cleaned too, even though its value is a bare id and not a list.
    QCOMPARE(e.value(u"views").toArray().at(1).toObject().value(u"filters"), val("[]"));

    editChoice(e, QStringLiteral("m"), QStringLiteral("c1"), std::nullopt, std::nullopt, true);
    // A multiSelect cell keeps an empty list when its last choice goes, while a select cell
    // disappears. All repeats of the id are taken out, and "x", which is no choice, stays.
    QCOMPARE(cellsOf(e, 0).value(u"m"), val("[]"));
    QCOMPARE(cellsOf(e, 1).value(u"m"), val(R"(["x"])"));
    // Of the three filters left before, the one on m named only c1 and goes, so two remain.
    QCOMPARE(view(e).value(u"filters").toArray().size(), 2);
}

namespace {
using DocEdit = std::function<void(QJsonObject &)>;
// Maps the name of a test row to the edit it runs. The rows are made from the keys, so they run in
// alphabetical order, and two entries with the same name would fold into one. To cover another
// edit that must change nothing, an entry here is enough, apart from the addRecord case, which
// relies on its name.
const QMap<QString, DocEdit> &noOpEdits()
{
    static const QMap<QString, DocEdit> edits{
        {"addRecord at the limit", [](QJsonObject &d) { addRecord(d, QStringLiteral("r1")); addRecord(d); }},
        {"deleteRecord unknown", [](QJsonObject &d) { deleteRecord(d, "zz"); }},
        {"moveRecord onto itself", [](QJsonObject &d) { moveRecord(d, "r1", QStringLiteral("r1")); }},
        {"moveRecord unknown", [](QJsonObject &d) { moveRecord(d, "zz", std::nullopt); }},
        {"moveField unknown", [](QJsonObject &d) { moveField(d, "zz", std::nullopt); }},
        {"moveField onto itself", [](QJsonObject &d) { moveField(d, "a", QStringLiteral("a")); }},
        {"resizeField unknown", [](QJsonObject &d) { resizeField(d, "zz", 300); }},
        {"resizeRecord NaN", [](QJsonObject &d) { resizeRecord(d, "r1", std::nan("")); }},
        {"renameField unknown", [](QJsonObject &d) { renameField(d, "zz", "x"); }},
        {"renameField same name", [](QJsonObject &d) { renameField(d, "a", "Title"); }},
        {"deleteField unknown", [](QJsonObject &d) { deleteField(d, "zz"); }},
        {"setCell same value", [](QJsonObject &d) { setCell(d, "r1", "a", QJsonValue("xaby")); }},
        {"setCell clear empty", [](QJsonObject &d) { setCell(d, "r3", "n", QJsonValue(QJsonValue::Undefined)); }},
        {"changeType same", [](QJsonObject &d) { changeType(d, "n", "number", {}); }},
        {"changeType unknown type", [](QJsonObject &d) { changeType(d, "n", "money", {}); }},
        {"moveChoice to own index", [](QJsonObject &d) { moveChoice(d, "s", "c2", 1); }},
        {"moveChoice unknown", [](QJsonObject &d) { moveChoice(d, "s", "zz", 0); }},
        {"editChoice unknown", [](QJsonObject &d) { editChoice(d, "s", "zz", QStringLiteral("x"), std::nullopt, true); }},
        {"editChoice same name", [](QJsonObject &d) { editChoice(d, "s", "c1", QStringLiteral("A"), QStringLiteral("gray"), false); }},
        {"setFilter remove none", [](QJsonObject &d) { setFilter(d, "a", std::nullopt); setFilter(d, "a", std::nullopt); }},
        {"pasteRange refused", [](QJsonObject &d) { pasteRange(d, "r1", "a", QStringLiteral("\"open")); }},
    };
    return edits;
}
} // namespace

void TstTableModel::noOpEditsLeaveDocumentEqual_data()
{
    QTest::addColumn<QString>("edit");
    for (const QString &name : noOpEdits().keys())
        QTest::newRow(qPrintable(name)) << name;
}

void TstTableModel::noOpEditsLeaveDocumentEqual()
{
    QFETCH(QString, edit);
    QJsonObject doc = sampleDoc();
    QJsonObject v = view(doc);
    // The view starts with an explicit empty filter list, so that removing a filter that is not
    // there is compared with that same list.
    v.insert(QStringLiteral("filters"), QJsonArray{});
    replaceView(v, doc);
    // The start of the row name picks the document. Adding a record does nothing only when the
    // table is full, so these rows need 2000 records; on the small sample the edit would add rows
    // and the test would fail.
    if (edit.startsWith(u"addRecord"))
        doc = withRecords(2000);
    // The edit works on a copy. Qt shares the data until one side writes, so even the large
    // document costs little here, and doc stays as the original to compare with.
    QJsonObject changed = doc;
    noOpEdits().value(edit)(changed);
    QCOMPARE(changed, doc);
}

// ------------------------------------------------------------------ body text and loaded rows

void TstTableModel::bodyText()
{
    // The first line holds the field names and each record adds a line, with tabs between the
    // columns. The one record without content gives an empty second line, hence the line break at
    // the end.
    QCOMPARE(projectBody(empty(QStringLiteral("Name"))), QStringLiteral("Name\n"));

    // The body text leaves out hidden columns but pays no heed to the filter, the sort or the
    // query: all four records come in stored order. A filter left on by chance therefore cannot
    // drop rows from the text.
    QJsonObject doc = sampleDoc();
    setFilter(doc, QStringLiteral("a"), obj(R"({"op": "contains", "value": "nothing matches"})"));
    setSort(doc, QStringLiteral("a"), QStringLiteral("asc"));
    QJsonObject v = view(doc);
    v.insert(QStringLiteral("hiddenFieldIds"), QJsonArray{"n"});
    v.insert(QStringLiteral("query"), QStringLiteral("zzz"));
    replaceView(v, doc);
    QCOMPARE(projectBody(doc), QStringLiteral("Title\tKind\nxaby\tA\nitem 10\t\nitem 2\tB\napple\t"));

    // Without fields the header and both record lines are empty, and joining three empty lines
    // gives two line breaks.
    QJsonObject noFields = obj(R"({"records": [{"id": "a"}, {"id": "b"}]})");
    QCOMPARE(projectBody(noFields), QStringLiteral("\n\n"));

    QJsonObject big = obj(R"({"fields": [{"id": "t", "type": "text", "name": "T"}]})");
    QJsonArray recs;
    // The full text would have 2 characters for the header line, 60 * 10000 letters and 59 line
    // breaks, together 600061, so it has to be cut to 500000.
    for (int i = 0; i < 60; ++i)
        recs.append(QJsonObject{{"id", QString::number(i)}, {"cells", QJsonObject{{"t", repeated("é", 10000)}}}});
    big.insert(QStringLiteral("records"), recs);
    const QString body = projectBody(big);
    QCOMPARE(TextUtil::graphemeCount(body), 500000);
    QVERIFY(body.endsWith(u"é"));
}

void TstTableModel::loadedRows()
{
    // A null title and a null document are accepted when the row is read. It is loadedDocument
    // that refuses the null, so reading a row does not yet mean that it holds a table.
    const TableLoad load = TableLoad::fromJson(JsonReader(obj(R"({"updated_at": "2025-01-05T10:20:30.123456+00:00", "title": null, "table_document": null})"), JsonDateStyle::Iso8601));
    QVERIFY(!load.title);
    QVERIFY(load.tableDocument.isNull());
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, QuorTableClientSupport::loadedDocument(load.tableDocument));
    // A key that is missing is an error, unlike one that is null, and the time of the last change
    // cannot be left out either.
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, TableLoad::fromJson(JsonReader(obj(R"({"updated_at": "x"})"), JsonDateStyle::Iso8601)));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, TableLoad::fromJson(JsonReader(obj(R"({"table_document": {}})"), JsonDateStyle::Iso8601)));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, QuorTableClientSupport::loadedDocument(NativeJSONValue(QStringLiteral("x"))));

    // A list is not refused like null or text: it gives a new document with the one field "Name".
    // The "filters" key in its view shows that it went through the repair, because empty() does
    // not write one.
    const QJsonObject fromList = QuorTableClientSupport::loadedDocument(NativeJSONValue::fromJson(val("[]")));
    QCOMPARE(fields(fromList).size(), 1);
    QCOMPARE(fields(fromList).first().value(u"name"), QJsonValue("Name"));
    QVERIFY(view(fromList).contains(u"filters"));

    // Loading repairs the document on the way, so the second field with the id "a" is gone before
    // other code sees it.
    const QJsonObject repaired = QuorTableClientSupport::loadedDocument(NativeJSONValue::fromJson(val(R"({"fields": [{"id": "a"}, {"id": "a"}]})")));
    QCOMPARE(fields(repaired).size(), 1);

    // The plus sign has to be escaped as %2B, as a bare plus in a query string is commonly read as
    // a blank. The time is passed on as text with all six digits of its fraction; rounding it
    // would make the match fail.
    QCOMPARE(QuorTableClientSupport::revisionFilter(QStringLiteral("2025-01-05T10:20:30.123456+00:00")),
             QStringLiteral("updated_at=eq.2025-01-05T10:20:30.123456%2B00:00"));
    QCOMPARE(TableRevision::fromJson(JsonReader(obj(R"({"updated_at": "r2"})"), JsonDateStyle::Iso8601)).updatedAt, QStringLiteral("r2"));
    QCOMPARE(TableImportResult::fromJson(JsonReader(obj(R"({"text": "a,b"})"), JsonDateStyle::Iso8601)).text, QStringLiteral("a,b"));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, TableImportResult::fromJson(JsonReader(obj(R"({})"), JsonDateStyle::Iso8601)));
}

void TstTableModel::requestBodies()
{
    const QUuid user = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd"));
    const QJsonObject doc = empty(QStringLiteral("Name"));
    const QJsonObject create = QuorTableClientSupport::createBody(user, doc);
    // The keys come sorted from QJsonObject, so this compares the full set and not the order of
    // writing.
    QCOMPARE(create.keys(), (QStringList{"body_text", "kind", "processing_status", "table_document", "user_id"}));
    // The user id is sent in upper case and without the braces that QUuid adds by default, unlike
    // the ids in the document, which are in lower case.
    QCOMPARE(create.value(u"user_id"), QJsonValue("0A1B2C3D-0000-4000-8000-00000000ABCD"));
    QCOMPARE(create.value(u"body_text"), QJsonValue("Name\n"));
    QCOMPARE(create.value(u"table_document"), QJsonValue(doc));
    QCOMPARE(create.value(u"kind"), QJsonValue("table"));
    QCOMPARE(create.value(u"processing_status"), QJsonValue("ready"));

    // The title is cut to 120 characters, as field names are. The next line checks the edge: a
    // title of exactly 120 passes whole.
    QCOMPARE(TextUtil::graphemeCount(QuorTableClientSupport::saveBody(repeated("t", 130), doc).value(u"title").toString()), 120);
    QCOMPARE(QuorTableClientSupport::saveBody(repeated("t", 120), doc).value(u"title").toString(), repeated("t", 120));
    // The owner is written when the row is created and is not part of a save.
    QVERIFY(!QuorTableClientSupport::saveBody(QStringLiteral("T"), doc).contains(u"user_id"));
    // Booleans stay booleans in the stored document.
    QJsonObject withBool = doc;
    withBool.insert(QStringLiteral("flag"), true);
    QCOMPARE(QuorTableClientSupport::saveBody(QStringLiteral("T"), withBool).value(u"table_document").toObject().value(u"flag"), QJsonValue(true));

    QCOMPARE(QuorTableClientSupport::folderLinkBody(user, user).value(u"sort_order"), QJsonValue(0));
    QCOMPARE(QuorTableClientSupport::importBody(QStringLiteral("https://sheet"), std::nullopt), (QJsonObject{{"url", "https://sheet"}}));
    // The three bytes 78 6C FF fill one base64 group and need no padding. FF at the end gives "/",
    // which shows that the standard alphabet is used and not the one for addresses, which has "_"
    // there.
    QCOMPARE(QuorTableClientSupport::importBody(std::nullopt, QByteArray("xl\xff")), obj(R"({"xlsx_base64": "eGz/"})"));
    // A source that is not given leaves its key out, so with neither the body is an empty object
    // and not one with nulls.
    QCOMPARE(QuorTableClientSupport::importBody(std::nullopt, std::nullopt), QJsonObject{});
}

// The macro creates the application object before the slots run, which contentHeights needs for
// its font metrics. The include that follows brings in the moc output, required because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstTableModel)
#include "tst_table_model.moc"
