// Tables in and out: CSV import and export, and pasting blocks of cells.
#include "TableFixtures.h"

#include "Tables/QuorTableClient.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QCborValue>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <limits>

using namespace QuorTableDoc;

namespace {

// Expected tables are written as one string in the data rows, and a mismatch prints on one line
// because JSON escapes line breaks. The form also keeps "no rows", which is [], apart from one row
// with one empty cell, which is [[""]]; clipboardSplit depends on that difference.
QString rowsText(const Rows &rows)
{
    QJsonArray out;
    for (const QStringList &r : rows)
        out.append(QJsonArray::fromStringList(r));
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// The count is of pieces, not characters: repeated("ab", 5) is ten UTF-16 units long. A count of
// zero gives an empty string.
QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Names come in the order fields() gives them, so a test can compare the whole list at once and
// catch a missing, extra or moved field. A field without a name shows as an empty string.
QStringList fieldNames(const QJsonObject &doc)
{
    QStringList out;
    for (const QJsonObject &f : fields(doc))
        out.append(f.value(u"name").toString());
    return out;
}

QStringList fieldTypes(const QJsonObject &doc)
{
    QStringList out;
    for (const QJsonObject &f : fields(doc))
        out.append(f.value(u"type").toString());
    return out;
}

// Fields t (text), n (number), cb (checkbox), d (date), s (select a, b), m (multi a, b), u (url), fx (formula);
// records r1..r3 with a few cells.
QJsonObject pasteDoc()
{
    // Later tests depend on this layout. The formula field stands last in the view, directly right
    // of u, so a two-cell paste starting at u reaches it unless fx is hidden first. The numbers 1,
    // 2 and 3 in n let a filter or sort pick out known records.
    return obj(R"({
      "fields": [
        {"id": "t", "name": "T", "type": "text"}, {"id": "n", "name": "N", "type": "number"},
        {"id": "cb", "name": "CB", "type": "checkbox"}, {"id": "d", "name": "D", "type": "date"},
        {"id": "s", "name": "S", "type": "select", "options": {"choices": [{"id": "sa", "name": "a"}, {"id": "sb", "name": "b"}]}},
        {"id": "m", "name": "M", "type": "multiSelect", "options": {"choices": [{"id": "ma", "name": "a"}, {"id": "mb", "name": "b"}]}},
        {"id": "u", "name": "U", "type": "url"}, {"id": "fx", "name": "FX", "type": "formula", "formula": "1"}
      ],
      "records": [
        {"id": "r1", "cells": {"t": "one", "n": 1}},
        {"id": "r2", "cells": {"t": "two", "n": 2}},
        {"id": "r3", "cells": {"t": "three", "n": 3}}
      ],
      "views": [{"fieldOrder": ["t", "n", "cb", "d", "s", "m", "u", "fx"], "hiddenFieldIds": [], "filters": []}]
    })");
}

// Cells are shown as compact JSON, so the text "3" appears with quotes and the number 3 without,
// and a value stored with the wrong type fails the comparison. A record that has no such cell
// gives "<absent>", which differs from the "<no record>" returned for an unknown record id.
QString cellText(const QJsonObject &doc, const QString &recordId, const QString &fieldId)
{
    for (const QJsonObject &r : records(doc)) {
        if (r.value(u"id").toString() == recordId)
            return QString::fromUtf8(compact(r.value(u"cells").toObject().value(fieldId)));
    }
    return QStringLiteral("<no record>");
}

// The rows an import reads, as parseCSV gives them.
Rows rowsOf(const CsvCells &cells)
{
    Rows rows;
    for (qsizetype r = 0; r < cells.rowCount(); ++r) {
        QStringList row;
        // The width is asked for each row, so a ragged row keeps its own length and is not padded
        // to the header's.
        for (qsizetype c = 0; c < cells.width(r); ++c)
            row.append(cells.cell(r, c).toString());
        rows.append(row);
    }
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table of named
// rows, and the slot of the same name without the ending runs once for each row, reading the
// columns with QFETCH. Renaming one of such a pair without the other separates the test from its
// data.
class TstTableIo : public QObject {
    Q_OBJECT

private slots:
    void delimiter_data();
    void delimiter();
    void parseRows_data();
    void parseRows();
    void csvSpectrum();
    void inferTypes_data();
    void inferTypes();
    void importDocument();
    void importKeepsEveryCharacter();
    void importStoresWhatTypingStores();
    void importSelectsOfLikeNames();
    void importLimits();
    void importHeaderOnlyAndEmpty();
    void importWrittenInPlaceIsWhatQtWrites_data();
    void importWrittenInPlaceIsWhatQtWrites();
    void numbersWrittenInPlaceAsQtKeepsThem_data();
    void numbersWrittenInPlaceAsQtKeepsThem();
    void exportCsv();
    void exportParseRoundTrip();

    void pasteSourceChoice_data();
    void pasteSourceChoice();
    void htmlCells();
    void clipboardSplit_data();
    void clipboardSplit();
    void pasteRefusals_data();
    void pasteRefusals();
    void pasteGrowsTable();
    void pasteSizeLimits();
};

// ------------------------------------------------------------------ CSV

void TstTableIo::delimiter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    // The first line holds two tabs and two commas, and an equal count goes to the comma. The next
    // row has three tabs against two commas, so the tab wins there.
    QTest::newRow("tie is comma") << "a\tb\tc,d,e\nx" << ",";
    QTest::newRow("more tabs") << "a\tb\tc\td,e,f" << "\t";
    QTest::newRow("neither") << "abc" << ",";
    QTest::newRow("empty") << "" << ",";
    QTest::newRow("first non-empty line") << "\r\n\na\tb" << "\t";
    // Two commas stand inside the quotes and two tabs outside. Counting them all makes a tie,
    // which gives the comma; if quoted text were left out, the tab would win by two to none.
    QTest::newRow("quotes not considered") << "\"a,b,c\"\td\te" << ",";
}

void TstTableIo::delimiter()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QCOMPARE(QString(importDelimiter(text)), delimiter);
}

// The second column is the expected result in the form rowsText writes. Each text also goes
// through importDelimiter's kind of choice, so the row "tabs" splits at its two tabs and keeps its
// one comma as part of a cell.
void TstTableIo::parseRows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rows");
    QTest::newRow("crlf") << "a,b\r\nc,d\r\n" << R"([["a","b"],["c","d"]])";
    QTest::newRow("lf") << "a,b\nc,d" << R"([["a","b"],["c","d"]])";
    QTest::newRow("cr") << "a,b\rc,d\r" << R"([["a","b"],["c","d"]])";
    QTest::newRow("quoted comma and quotes") << "\"x, \"\"y\"\" z\",2" << R"([["x, \"y\" z","2"]])";
    // Text after a closing quote joins the same cell until the next delimiter: "ab" followed by cd
    // gives abcd. In the next row the quote is not at the start of the cell, so it opens nothing
    // and stays as an ordinary character.
    QTest::newRow("after closing quote") << "\"ab\"cd,e" << R"([["abcd","e"]])";
    QTest::newRow("quote inside a field") << "a\"b,c" << R"([["a\"b","c"]])";
    // A row is dropped when each of its cells is blank, however many cells it has. The line with a
    // tab, a comma and two spaces is two blank cells, so it goes too.
    QTest::newRow("blank lines dropped") << "a,b\n   \n\t,  \n\nc,d\n" << R"([["a","b"],["c","d"]])";
    QTest::newRow("commas only dropped") << "a\n,,\nb" << R"([["a"],["b"]])";
    QTest::newRow("empty") << "" << "[]";
    // The literal is split in two because a hex escape takes as many hex digits as follow it;
    // written as one, the letter a would become part of the last escape.
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" "a,b" << R"([["a","b"]])";
    // An unclosed quote runs to the end of the text and the line break becomes part of the cell.
    // clipboardRows treats the same mistake differently and returns no rows.
    QTest::newRow("unterminated quote") << "a,\"b\nc" << R"([["a","b\nc"]])";
    QTest::newRow("quoted line breaks kept") << "\"1\r\n2\",x" << R"([["1\r\n2","x"]])";
    QTest::newRow("cells untrimmed") << " a , b " << R"([[" a "," b "]])";
    QTest::newRow("tabs") << "a\tb,c\td" << R"([["a","b,c","d"]])";
    QTest::newRow("ragged") << "a,b,c\nd" << R"([["a","b","c"],["d"]])";
    // The middle line is a quoted space followed by a tab, then a space. Both cells are blank once
    // unquoted, so the row is dropped, while its neighbours must still have their doubled quotes
    // reduced to one.
    QTest::newRow("blank row quoted in parts, between quoted quotes")
        << "a,\"b\"\"c\"\n\" \"\t, \n\"d\"\"e\",f" << R"([["a","b\"c"],["d\"e","f"]])";
    // Thousands of cells, with blank rows dropped on both sides of where the
    // import's list of cell ends grows.
    QString many, manyRows = QStringLiteral("[");
    // A blank row goes in before rows 3, 10, 17 and so on, and is left out of the expected text.
    // Kept row r holds r and x followed by three times r, for example 2 and x6, so a cell that
    // slips into a neighbouring row shows up as a wrong value.
    for (int r = 0; r < 1500; ++r) {
        if (r % 7 == 3)
            many += QStringLiteral(" ,\t\n");
        const QString a = QString::number(r), b = QStringLiteral("x") + QString::number(r * 3);
        many += a + u',' + b + u'\n';
        manyRows += (r ? QStringLiteral(",[\"") : QStringLiteral("[\"")) + a + QStringLiteral("\",\"") + b + QStringLiteral("\"]");
    }
    QTest::newRow("thousands of cells, blank rows among them") << many << manyRows + u']';
}

// Three ways to the same rows are held together: parseCSV, CsvCells reading the text itself, and
// CsvCells built from rows already parsed. A change to the quoting or blank-row rules has to reach
// both readers, or the second comparison fails.
void TstTableIo::parseRows()
{
    QFETCH(QString, text);
    QFETCH(QString, rows);
    QCOMPARE(rowsText(parseCSV(text)), rows);
    QCOMPARE(rowsText(rowsOf(CsvCells::read(text))), rows);
    QCOMPARE(rowsText(rowsOf(CsvCells::of(parseCSV(text)))), rows);
}

void TstTableIo::csvSpectrum()
{
    const QDir dir(qEnvironmentVariable("QUORREL_SOURCE_DIR") + QStringLiteral("/tests/tables/table_model/peer/node_modules/csv-spectrum"));
    // The samples come from an npm package, so a checkout without it skips the test instead of
    // failing.
    if (!dir.exists(QStringLiteral("csvs")))
        QSKIP("csv-spectrum is not installed (scripts/deps.sh runs npm ci in tests/tables/table_model/peer)");
    int checked = 0;
    const QStringList names = QDir(dir.filePath(QStringLiteral("csvs"))).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile csvFile(dir.filePath(QStringLiteral("csvs/") + name));
        QFile jsonFile(dir.filePath(QStringLiteral("json/") + QString(name).replace(".csv", ".json")));
        QVERIFY(csvFile.open(QIODevice::ReadOnly) && jsonFile.open(QIODevice::ReadOnly));
        const QJsonDocument expected = QJsonDocument::fromJson(jsonFile.readAll());
        if (!expected.isArray())
            continue; // location_coordinates ships an object with other data than its CSV
        const QString text = QString::fromUtf8(csvFile.readAll());
        const Rows rows = parseCSV(text);
        QVERIFY2(!rows.isEmpty(), qPrintable(name));
        QVERIFY2(rowsOf(CsvCells::read(text)) == rows, qPrintable(name));
        const QStringList header = rows.first();
        QJsonArray got;
        for (qsizetype r = 1; r < rows.size(); ++r) {
            QJsonObject o;
            // Rows become objects keyed by the header. A row shorter than the header gets empty
            // strings for its missing cells, so each object carries all the header's keys. Object
            // comparison in Qt does not depend on the order in which keys were inserted.
            for (qsizetype c = 0; c < header.size(); ++c)
                o.insert(header[c], c < rows[r].size() ? rows[r][c] : QString());
            got.append(o);
        }
        QVERIFY2(got == expected.array(), qPrintable(name + u' ' + QString::fromUtf8(QJsonDocument(got).toJson(QJsonDocument::Compact))));
        ++checked;
    }
    // Without this the test would pass on an empty folder, or if each JSON file were skipped as
    // not being an array. At least ten files must really have been compared.
    QVERIFY(checked >= 10);
}

void TstTableIo::inferTypes_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("type");
    // Blank texts count for nothing, so a column of blanks has no evidence for another type and
    // falls back to text.
    QTest::newRow("nothing") << QStringList{"", "  "} << "text";
    QTest::newRow("yes no") << QStringList{"yes", " no", "YES", ""} << "checkbox";
    // These would also pass as numbers. The checkbox is tried in preference, so a column made up
    // of 0 and 1 becomes a checkbox.
    QTest::newRow("zeros and ones") << QStringList{"0", "1", "1"} << "checkbox";
    QTest::newRow("chinese") << QStringList{"是", "否"} << "checkbox";
    QTest::newRow("every word in either case") << QStringList{"Y", "n", "TRUE", "False", "yEs", "No", "1", "0"} << "checkbox";
    // Three of the words are as long as a checkbox word and begin like one or not at all, so a
    // match on length or first letter would wrongly give a checkbox. One value repeats among three
    // distinct ones, which makes it a select.
    QTest::newRow("words' lengths, other letters") << QStringList{"yes", "yep", "nah", "yes"} << "select";
    QTest::newRow("numbers") << QStringList{"1", "2", "-3.5"} << "number";
    // As a number 08123 would lose its leading zero, so one such value keeps the whole column as
    // text. The next row shows that 0.5 and a lone 0 are still numbers.
    QTest::newRow("leading zero stays text") << QStringList{"08123", "1"} << "text";
    QTest::newRow("zero point") << QStringList{"0.5", "0", "12"} << "number";
    QTest::newRow("trailing point") << QStringList{"1.", "2"} << "text";
    QTest::newRow("exponent not a number") << QStringList{"1e3", "2e3"} << "text";
    QTest::newRow("dates") << QStringList{"2024/01/02", "2024-01-03"} << "date";
    QTest::newRow("links") << QStringList{"https://a.b/c", "HTTP://x"} << "url";
    QTest::newRow("link with blank") << QStringList{"https://a b", "https://c"} << "text";
    QTest::newRow("bare scheme") << QStringList{"https://"} << "text";
    // A select needs at least two distinct values and at least one repeat. The next two rows each
    // miss one of those conditions: red and blue never repeat, and red alone is a single value.
    QTest::newRow("repeating few") << QStringList{"red", "blue", "red"} << "select";
    QTest::newRow("all distinct") << QStringList{"red", "blue"} << "text";
    QTest::newRow("one value repeated") << QStringList{"red", "red"} << "text";
    // The length of the longest value decides here: 33 characters rule a select out and 32 still
    // allow it, with the other two texts the same in both rows.
    QTest::newRow("long value") << QStringList{repeated("x", 33), "a", "a"} << "text";
    QTest::newRow("32 characters") << QStringList{repeated("x", 32), "a", "a"} << "select";
    // The list holds 0x, 0x, 1x, 1x and so on up to 12x, so each value repeats and is short. Only
    // the number of distinct values, thirteen, can turn the column into text.
    QTest::newRow("thirteen distinct") << [] { QStringList l; for (int i = 0; i < 13; ++i) l << QString::number(i) + "x" << QString::number(i) + "x"; return l; }() << "text";
}

void TstTableIo::inferTypes()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, type);
    QCOMPARE(infer(texts), type);
}

void TstTableIo::importDocument()
{
    const QJsonObject doc = document(parseCSV(QStringLiteral(
        "Name,name,,Name,Done,Count,Day,Color,Zip\n"
        "x,1,a,b,yes,1,2024/01/02,red,08123\n"
        "y,2,c,d,no,2,2024-01-03,blue,00001\n"
        "z,,e,f,YES,3,,red,1\n")));
    // Names are told apart without regard to case. The second column becomes "name 2", which makes
    // "Name 2" taken as well, so the fourth column moves on to "Name 3". The empty third header
    // gets its column letter, C.
    QCOMPARE(fieldNames(doc), (QStringList{"Name", "name 2", "C", "Name 3", "Done", "Count", "Day", "Color", "Zip"}));
    QCOMPARE(fieldTypes(doc), (QStringList{"text", "number", "text", "text", "checkbox", "number", "date", "select", "text"}));
    // The view must list the new fields completely and in file order.
    QCOMPARE(idsOf(view(doc).value(u"fieldOrder")), idsOf(fields(doc)));
    const QList<QJsonObject> fs = fields(doc);
    QStringList colors;
    for (const QuorTableChoice &c : choices(fs[7]))
        colors << c.name + u'/' + c.color;
    // Choices stand in the order their names first occur in the column, and the colours are handed
    // out in that same order, gray to the first and blue to the second.
    QCOMPARE(colors, (QStringList{"red/gray", "blue/blue"}));
    // Field ids are random here, so cells are reached by position: record index first, then the
    // field's index in fs, from which the id is looked up.
    auto cell = [&](int record, int field) { return cellsOf(doc, record).value(fs[field].value(u"id").toString()); };
    QCOMPARE(cell(0, 4), QJsonValue(true));
    QCOMPARE(cell(1, 4), QJsonValue(false));
    QCOMPARE(cell(2, 4), QJsonValue(true));
    QCOMPARE(cell(1, 5), QJsonValue(2));
    QCOMPARE(cell(0, 6), QJsonValue("2024-01-02"));
    // A blank cell is left out of the record altogether. It is not stored as null or as an empty
    // string, so the lookup gives undefined.
    QVERIFY(cell(2, 6).isUndefined());
    QVERIFY(cell(2, 1).isUndefined());
    // A select cell holds the id of its choice, not the name, which is why the expected value is
    // taken from the field's own choices.
    QCOMPARE(cell(0, 7), QJsonValue(choices(fs[7])[0].id));
    QCOMPARE(cell(0, 8), QJsonValue("08123"));
    QCOMPARE(view(doc).value(u"name"), QJsonValue("Grid"));
    QVERIFY(!view(doc).contains(u"filters"));
    // Every id made for the table is a distinct random UUID in lower-case text.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QStringList made{view(doc).value(u"id").toString(), choices(fs[7])[0].id};
    for (const QJsonObject &o : fs + records(doc))
        made << o.value(u"id").toString();
    for (const QString &id : made) {
        QVERIFY2(uuid.match(id).hasMatch(), qPrintable(id));
        // The pattern accepts any hex digits, so the version and variant bits are checked
        // separately; they are what marks the id as a random UUID.
        const QUuid parsed(id);
        QVERIFY2(parsed.version() == QUuid::Random && parsed.variant() == QUuid::DCE, qPrintable(id));
    }
    QCOMPARE(QSet<QString>(made.begin(), made.end()).size(), made.size());
}

// The rows are handed to document() directly, without the CSV reader, so a lost or changed
// character can only come from building the document. The text mixes quotes, backslashes, control
// characters, a surrogate pair, a line separator and a tab.
void TstTableIo::importKeepsEveryCharacter()
{
    const QString tricky = QStringLiteral("q\"uote \\back\\slash \u0001\u001f ctrl \U0001F600 \u2028 tab\tinside");
    Rows rows{{QStringLiteral("Text"), QStringLiteral("Other")}, {tricky, QStringLiteral("x")}, {QStringLiteral("plain"), QStringLiteral("y")}};
    const QJsonObject doc = document(rows);
    const QString id = fields(doc).first().value(u"id").toString();
    QCOMPARE(cellsOf(doc, 0).value(id), QJsonValue(tricky));
    QCOMPARE(records(doc).size(), 2);
}

void TstTableIo::importStoresWhatTypingStores()
{
    // The import builds cells in bulk; each must still be what typing its text into the field stores.
    const QString longText = repeated(QStringLiteral("ab"), kMaxText) + QStringLiteral("\U0001F600");
    const Rows rows{
        {"Text", "Number", "Check", "Day", "Link", "Pick"},
        {" padded\t", "100000", "Yes", "2024/01/02", "https://a.b/c", "red"},
        {QStringLiteral("q\"uote \\ \u0001 \u00e9 \U0001F600 \u2028"), "1.50", QStringLiteral("\u5426"), "2024-12-31", "HTTP://x", "blue"},
        {"", "-0", QStringLiteral("\u662f"), "", "", "red"},
        {longText, "12345678901234567890", "n", "2023/05/06", QStringLiteral("https://\u00fc.example/\u00e4"), ""},
        {"plain", "0.1", "TRUE", "1999-01-01", "https://z", "green"},
        {"", "7", "0", "2000/02/29", "https://y", "blue"},
        {"more", "8", "y", "", "", ""},
        {"", "9", "1", "", "", ""},
        {"last", "", "FALSE", "", "", ""},
        // Digits on either side of fifteen, where numbers are read two ways.
        {"", "-12.345", "", "", "", ""},
        {"", "999999999999999", "", "", "", ""},
        {"", "0.000000000000001", "", "", "", ""},
        {"", "-1234567890.1234567", "", "", "", ""},
    };
    const QJsonObject doc = document(rows);
    // The cell checks below are made against the inferred fields, so the types are settled first.
    // If a column fell back to text, its cells could still agree with coerce and the number, date
    // or link path would go untested.
    QCOMPARE(fieldTypes(doc), (QStringList{"text", "number", "checkbox", "date", "url", "select"}));
    const QList<QJsonObject> fs = fields(doc);
    for (int r = 1; r < rows.size(); ++r) {
        const QJsonObject cells = cellsOf(doc, r - 1);
        int present = 0;
        for (int f = 0; f < fs.size(); ++f) {
            // What typing stores is worked out with coerce on the trimmed text. A blank text is
            // expected to leave no cell, so it does not go through coerce at all.
            const QString text = QuorTableText::trimBlanks(rows[r][f]);
            const QJsonValue typed = text.isEmpty() ? QJsonValue(QJsonValue::Undefined) : coerce(fs[f], text);
            present += typed.isUndefined() ? 0 : 1;
            const QJsonValue imported = cells.value(fs[f].value(u"id").toString());
            QVERIFY2(imported == typed, qPrintable(QStringLiteral("record %1, %2: %3 instead of %4").arg(r).arg(fieldNames(doc)[f],
                                                   QString::fromUtf8(compact(imported)), QString::fromUtf8(compact(typed)))));
        }
        // The loop looks up known field ids only. Comparing the count as well catches a cell
        // stored under some other key.
        QCOMPARE(cells.size(), present);
    }
}

void TstTableIo::importSelectsOfLikeNames()
{
    // Names alike but for one inner character, among others, read from the file
    // and through rows: each cell is the choice of its own name.
    QStringList names;
    // This gives a0bcz to a9bcz, and with the two added below there are twelve names, few enough
    // for the column to become a select. The last two differ from the others in length by one, so
    // comparing by length or by the ends alone does not tell the names apart.
    for (const char c : QByteArrayView("0123456789"))
        names << QStringLiteral("a%1bcz").arg(QLatin1Char(c));
    names << QStringLiteral("abcz") << QStringLiteral("a0bczz");
    QString text = QStringLiteral("Pick,Other\n");
    Rows rows{{"Pick", "Other"}};
    // Five and twelve share no factor, so the steps 0, 5, 10, 3, 8 and so on visit each name once
    // in twelve rows, and three times in all. The repeats make the column a select, and the
    // scattered order makes first-seen order differ from the order of the list.
    for (int r = 0; r < 3 * names.size(); ++r) {
        const QString &name = names[(r * 5) % names.size()];
        text += name + QStringLiteral(",x\n");
        rows.append({name, QStringLiteral("x")});
    }
    // Other holds the single value x throughout, which is too few distinct values for a select, so
    // that column is text on both paths.
    for (const QJsonObject &doc : {document(CsvCells::read(text)), document(rows)}) {
        QCOMPARE(fieldTypes(doc), (QStringList{"select", "text"}));
        const QJsonObject pick = fields(doc).first();
        QStringList choiceNames;
        for (const QuorTableChoice &c : choices(pick))
            choiceNames << c.name;
        QStringList firstSeen;
        for (int r = 1; r < rows.size(); ++r) {
            if (!firstSeen.contains(rows[r][0]))
                firstSeen << rows[r][0];
        }
        QCOMPARE(choiceNames, firstSeen);
        for (int r = 1; r < rows.size(); ++r)
            QCOMPARE(cellsOf(doc, r - 1).value(pick.value(u"id").toString()), coerce(pick, rows[r][0]));
    }
}

void TstTableIo::importLimits()
{
    QStringList header;
    for (int i = 0; i < 60; ++i)
        header << QStringLiteral("h%1").arg(i);
    Rows rows{header};
    // The value c occurs once, in row 2400, beyond the 2000 records that are kept. Its choice must
    // still be there, third after b and a, which means the choices are gathered from the rows
    // before the table is cut. The rows carry two cells each, so the remaining columns are blank.
    for (int r = 0; r < 2500; ++r)
        rows.append(QStringList{r == 2400 ? QStringLiteral("c") : (r % 2 ? QStringLiteral("a") : QStringLiteral("b")), QString::number(r)});
    const QJsonObject doc = document(rows);
    QCOMPARE(fields(doc).size(), 50);
    QCOMPARE(records(doc).size(), 2000);
    const QJsonObject first = fields(doc).first();
    QCOMPARE(first.value(u"type"), QJsonValue("select"));
    QCOMPARE(choices(first).size(), 3);
    QCOMPARE(choices(first).last().name, QStringLiteral("c"));

    // Two equal names of 130 characters, with no rows below them. The first is cut to 120. The
    // second gives up two more characters for its number: 118 letters and " 2" make 120 again.
    Rows longName{{repeated("n", 130), repeated("n", 130)}};
    const QJsonObject named = document(longName);
    QCOMPARE(fieldNames(named)[0].size(), 120);
    // The number must survive the cut, or every candidate would be the taken name again.
    QCOMPARE(fieldNames(named)[1], repeated("n", 118) + QStringLiteral(" 2"));
}

// An import always leaves a table that can be shown: a header without rows gets one record with no
// cells, and an empty text gets one field called Name and one record. A header made up of blanks
// counts as empty too, so its two cells give one field, not two.
void TstTableIo::importHeaderOnlyAndEmpty()
{
    const QJsonObject headerOnly = document(parseCSV(QStringLiteral("a,b\n")));
    QCOMPARE(fieldTypes(headerOnly), (QStringList{"text", "text"}));
    QCOMPARE(records(headerOnly).size(), 1);
    QCOMPARE(records(headerOnly).first().value(u"cells"), QJsonValue(QJsonObject{}));

    const QJsonObject none = document(parseCSV(QString()));
    QCOMPARE(fieldNames(none), QStringList{"Name"});
    QCOMPARE(records(none).size(), 1);
    QCOMPARE(document(Rows{{" ", ""}}).value(u"fields").toArray().size(), 1);
}

// The import writes its records straight into Qt's JSON storage; what it writes
// must be what QJsonObject's own interface writes for the same table, down to
// the saved bytes, and must behave the same when read, searched and edited.
void TstTableIo::importWrittenInPlaceIsWhatQtWrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("idPrefix");
    // Twelve digits from the test's counter complete this prefix, so the ids look like UUIDs yet
    // are the same on each run.
    const QString ids = QStringLiteral("0a1b2c3d-0000-4000-8000-");
    QTest::newRow("quotes and delimiters") << "Name,Note\n\"a, b\",\"say \"\"hi\"\"\"\n\"line\nbreak\",\"cr\ronly\"\n\"\",\" \"" << ids;
    QTest::newRow("empty cells and blank rows") << "A,B,C\n,,\n1,,x\n\n ,2,\n,,y\n" << ids;
    QTest::newRow("ragged rows") << "A,B,C\n1\n1,2,3,4,5\n,\nx,y" << ids;
    // The column Big goes beyond what a double can hold exactly: 9007199254740993 is 2^53 + 1 and
    // has no double of its own. Zip and Mixed stay text because of 08123 and 1e3, while N is a
    // number column with a negative zero and a trailing zero.
    QTest::newRow("numbers and number-like text")
        << "N,Zip,Mixed,Big\n1,08123,1,12345678901234567890\n-0,00001,1e3,0.1\n1.50,1,-,9007199254740993\n-12.25,2,x,1" << ids;
    QTest::newRow("formulas stay text") << "F,G\n=SUM(A1:A2),=1+1\n=A1&\"x\",+1\n@cmd,-\n" << ids;
    QTest::newRow("checkbox, date, link and select columns")
        << "Done,Day,Link,Pick\nyes,2024/01/02,https://a.b/c,red\nNO,2024-12-31,HTTP://x,blue\n\u662f,,https://\u00fc.example/\u00e4,red\n\u5426,1999/01/01,,green" << ids;
    QTest::newRow("unicode") << QStringLiteral("\u540d\u524d,\u00c9t\u00e9,Emoji\n\u6771\u4eac,caf\u00e9,\U0001F600\U0001F469\u200D\U0001F4BB\n"
                                               "\u05E9\u05DC\u05D5\u05DD,e\u0301,a\u2028b\n\u00a0pad\u3000,\u00ff,zero\u200Bwidth\n") << ids;
    QString lone = QStringLiteral("Text,Other\nab");
    lone.append(QChar(0xD800));
    lone.append(QStringLiteral("cd,x\n"));
    lone.append(QChar(0xDC00));
    lone.append(QStringLiteral(",y\n"));
    QTest::newRow("lone surrogates") << lone << ids;
    // Both cells of the first row exceed their limits: the text is kMaxText + 5 pairs of a letter
    // and a combining accent, two units each, and the link is kMaxUrl characters after its opening
    // part.
    QTest::newRow("very long cells")
        << QStringLiteral("Long,Link\n") + repeated(QStringLiteral("e\u0301"), kMaxText + 5) + u',' + QStringLiteral("https://x/")
               + repeated(QStringLiteral("a"), kMaxUrl) + QStringLiteral("\nshort,https://y\n")
        << ids;
    QTest::newRow("tab separated") << "A\tB\n1\t\"q\tq\"\nx, y\t2" << ids;
    // Field ids serve as keys of the cells, so a prefix outside ASCII tests keys, and not just
    // values, that need more than one byte in UTF-8.
    QTest::newRow("accented ids") << "A,B,C\nx,1,yes\ny,2,no" << QStringLiteral("id\u00e9-");
    QTest::newRow("header only") << "a,b\n" << ids;
    // Past the column limit, every kind of column, a seeded mix of values.
    QRandomGenerator random(26);
    const QStringList pool{"red", "blue", "08123", "-0", "1.5", "=A1", "x,y", "say \"hi\"", "", " ", "yes", "2024/02/03",
                           QStringLiteral("\u00e9\U0001F600"), "https://a.b", "no", QStringLiteral("\u6771")};
    QStringList lines;
    QStringList header;
    // The 55 headers use 40 distinct names. Columns 40 to 49 repeat Field 0 to Field 9 and still
    // lie within the limit of 50, so the numbering of repeated names is covered together with the
    // cut.
    for (int c = 0; c < 55; ++c)
        header << QStringLiteral("Field %1").arg(c % 40);
    lines << header.join(u',');
    for (int r = 0; r < 400; ++r) {
        QStringList row;
        for (int c = 0; c < 55; ++c) {
            // Each fifth column draws from red and blue alone and so becomes a select; the others
            // draw from the whole pool. A value holding a comma or a quote is then quoted with its
            // inner quotes doubled, or it would break into several cells.
            const QString &v = c % 5 == 0 ? pool[random.bounded(2)] : pool[random.bounded(pool.size())];
            row << (v.contains(u',') || v.contains(u'"') ? u'"' + QString(v).replace(u'"', QStringLiteral("\"\"")) + u'"' : v);
        }
        lines << row.join(u',');
    }
    QTest::newRow("past the column limit, mixed") << lines.join(u'\n') << ids;
}

void TstTableIo::importWrittenInPlaceIsWhatQtWrites()
{
    QFETCH(QString, text);
    QFETCH(QString, idPrefix);
    if (!QuorTableJsonBuild::available())
        QSKIP("built without QtCore's internal headers: imports use QJsonObject's interface only");
    // Each call returns a new generator that starts again at 1, so separate imports receive the
    // same ids, the first ending in 000000000001. Sharing one generator would make the documents
    // differ in each id. The comparison therefore also requires both ways of building to ask for
    // ids in the same order.
    auto idsFrom = [&] {
        return [&, n = 0]() mutable { return idPrefix + QStringLiteral("%1").arg(++n, 12, 10, QChar(u'0')); };
    };
    const Rows rows = parseCSV(text);
    QJsonObject inPlace = document(rows, QuorTableJsonBuild::Storage::InPlace, idsFrom());
    QJsonObject viaQt = document(rows, QuorTableJsonBuild::Storage::QtInterface, idsFrom());
    // What the app imports: the file's cells read into one text.
    QVERIFY(document(CsvCells::read(text), QuorTableJsonBuild::Storage::InPlace, idsFrom()) == viaQt);

    // Comparing the saved bytes is stricter than comparing the objects, since it also covers key
    // order, escaping and the spelling of numbers. The saved text is then parsed again and must
    // give back the table that was written in place.
    const QByteArray saved = QJsonDocument(QuorTableClientSupport::saveBody(QStringLiteral("T"), viaQt)).toJson(QJsonDocument::Compact);
    QCOMPARE(QJsonDocument(QuorTableClientSupport::saveBody(QStringLiteral("T"), inPlace)).toJson(QJsonDocument::Compact), saved);
    QVERIFY(inPlace == viaQt);
    QVERIFY(QJsonDocument::fromJson(saved).object().value(u"table_document").toObject() == inPlace);
    QCOMPARE(csv(inPlace), csv(viaQt));

    // Every cell found by its key: the keys are searched by halves, so their order matters.
    const QList<QJsonObject> fs = fields(viaQt);
    const QList<QJsonObject> written = records(inPlace);
    QCOMPARE(written.size(), records(viaQt).size());
    for (qsizetype r = 0; r < written.size(); ++r) {
        const QJsonObject cells = written[r].value(u"cells").toObject();
        const QJsonObject expected = cellsOf(viaQt, int(r));
        QCOMPARE(cells.size(), expected.size());
        for (const QJsonObject &f : fs) {
            const QString id = f.value(u"id").toString();
            QCOMPARE(cells.value(id), expected.value(id));
            QCOMPARE(cells.contains(id), expected.contains(id));
        }
        // This key sorts after the ids made with either prefix, so a search by halves has to run
        // to the end of the keys and still report it missing.
        QVERIFY(!cells.contains(QStringLiteral("zzz")));
    }

    // The editor's first steps on an imported table: open it, measure it, edit it.
    QuorTableSession a, b;
    a.replace(inPlace, true);
    b.replace(viaQt, true);
    QCOMPARE(a.currentBytes(), b.currentBytes());
    // The session's own count must equal the length of the compact JSON, not merely agree between
    // the two sessions, which could both be off by the same amount.
    QCOMPARE(a.currentBytes(), qint64(QJsonDocument(viaQt).toJson(QJsonDocument::Compact).size()));
    QVERIFY(a.visibleRecords() == b.visibleRecords());
    const QString firstRecord = written.first().value(u"id").toString();
    const QString firstField = fs.first().value(u"id").toString();
    const QString lastField = fs.last().value(u"id").toString();
    // The same edits go to both sessions: replace a cell, remove one by storing undefined, rename
    // the last field and delete the second. In a table of two fields the second is also the last,
    // so the field just renamed is the one deleted.
    for (QuorTableSession *s : {&a, &b}) {
        s->mutate(QStringLiteral("edit"), [&](QJsonObject &doc) {
            setCell(doc, firstRecord, firstField, QStringLiteral("edited \u00e9"));
            setCell(doc, firstRecord, lastField, QJsonValue(QJsonValue::Undefined));
            renameField(doc, lastField, QStringLiteral("Renamed"));
            deleteField(doc, fs.size() > 1 ? fs[1].value(u"id").toString() : firstField);
        });
    }
    QCOMPARE(QJsonDocument(a.document()).toJson(QJsonDocument::Compact), QJsonDocument(b.document()).toJson(QJsonDocument::Compact));
    QCOMPARE(a.currentBytes(), b.currentBytes());
    // One undo must take back the whole mutate call, all four edits together. The result is
    // compared with viaQt, which session b was also given, so edits in b must not have reached
    // that shared object either.
    a.undo();
    QVERIFY(a.document() == viaQt);
}

// A number is an integer or a double in Qt's storage; both save and compare
// alike, so only the kind itself shows a number written in place the wrong way.
void TstTableIo::numbersWrittenInPlaceAsQtKeepsThem_data()
{
    QTest::addColumn<double>("number");
    const double exact = 9007199254740992.0; // 2^53: every whole number up to it is exact
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("whole") << 3.0;
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("fraction") << -12.25;
    QTest::newRow("largest exact") << exact;
    // The step is 2 because doubles are two apart above 2^53; adding 1 would round back to 2^53
    // and repeat the row before.
    QTest::newRow("past exact") << exact + 2;
    QTest::newRow("negative largest exact") << -exact;
    QTest::newRow("negative past exact") << -(exact + 2);
    QTest::newRow("huge") << 1e300;
    QTest::newRow("infinity") << inf;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
}

void TstTableIo::numbersWrittenInPlaceAsQtKeepsThem()
{
    QFETCH(double, number);
    if (!QuorTableJsonBuild::available())
        QSKIP("built without QtCore's internal headers: imports use QJsonObject's interface only");
    // A one-element array is enough to send the number through the in-place writer, while the
    // expected value comes from QJsonValue's constructor. QCborValue tells an integer from a
    // double, which QJsonValue reports as the same type.
    QuorTableJsonBuild list(QuorTableJsonBuild::Kind::Array, QuorTableJsonBuild::Storage::InPlace);
    list.number(number);
    const QCborValue written = QCborValue::fromJsonValue(list.takeArray().at(0));
    const QCborValue expected = QCborValue::fromJsonValue(QJsonValue(number));
    QCOMPARE(written.type(), expected.type());
    // Integers are compared as integers, so large ones do not pass through a double. Doubles are
    // compared as text with 17 significant digits, enough to tell any two apart, because QCOMPARE
    // on doubles allows a small difference. Not-a-number also gets a spelling that equals itself.
    if (expected.isInteger())
        QCOMPARE(written.toInteger(), expected.toInteger());
    else
        QCOMPARE(QByteArray::number(written.toDouble(), 'g', 17), QByteArray::number(expected.toDouble(), 'g', 17));
}

void TstTableIo::exportCsv()
{
    QJsonObject doc = obj(R"({"fields": [{"id": "a", "name": "A,1", "type": "text"}, {"id": "b", "name": "B", "type": "text"},
        {"id": "h", "name": "Hidden", "type": "text"}, {"id": "f", "name": "F", "type": "formula", "formula": "{#b} & \"!\""}],
      "records": [{"id": "1", "cells": {"a": "line\nbreak", "b": "cr\ronly", "h": "x"}},
                  {"id": "2", "cells": {"a": "say \"hi\"", "b": " spaced "}}, {"id": "3"}],
      "views": [{"fieldOrder": ["a", "b", "h", "f"], "hiddenFieldIds": ["h"],
                 "filters": [{"fieldId": "a", "op": "contains", "value": "zzz"}], "sorts": [{"fieldId": "a", "direction": "desc"}]}]})");
    // The view's hidden field is left out, but its filter and sort are not applied: no record
    // contains zzz, yet all three come out in document order. A comma, quote, line feed or
    // carriage return causes quoting, and surrounding blanks do not. The third record has no
    // cells, and its formula still gives "!". No line break follows the last row.
    QCOMPARE(csv(doc), QStringLiteral("\"A,1\",B,F\n\"line\nbreak\",\"cr\ronly\",\"cr\ronly!\"\n\"say \"\"hi\"\"\", spaced , spaced !\n,,!"));
    // What export writes, import reads back.
    const Rows back = parseCSV(csv(doc));
    // The header and three records. The last row survives the dropping of blank rows because its
    // formula cell holds "!".
    QCOMPARE(back.size(), 4);
    QCOMPARE(back[1][1], QStringLiteral("cr\ronly"));
}

void TstTableIo::exportParseRoundTrip()
{
    QRandomGenerator random(20240229);
    // The alphabet favours characters that matter to CSV, along with some that must pass through
    // as ordinary text, such as the semicolon and U+2028. Tabs cannot change the delimiter on the
    // way back: it is chosen from the first line, which is the header c0,c1 and so on, without
    // tabs.
    const QList<QChar> alphabet{u'a', u'Z', u',', u'"', u'\n', u'\r', u' ', u'\t', QChar(0xE9), u'7', u';', QChar(0x2028)};
    for (int round = 0; round < 200; ++round) {
        const int columns = 1 + random.bounded(5);
        const int rowCount = 1 + random.bounded(6);
        QJsonArray fs, order, recs;
        for (int c = 0; c < columns; ++c) {
            fs.append(QJsonObject{{"id", QStringLiteral("f%1").arg(c)}, {"name", QStringLiteral("c%1").arg(c)}, {"type", "text"}});
            order.append(QStringLiteral("f%1").arg(c));
        }
        QList<QStringList> expected;
        for (int r = 0; r < rowCount; ++r) {
            QJsonObject cells;
            QStringList row;
            for (int c = 0; c < columns; ++c) {
                QString text = c == 0 ? QStringLiteral("k") : QString(); // no row is all blank
                const int length = random.bounded(7);
                for (int i = 0; i < length; ++i)
                    text += alphabet[random.bounded(alphabet.size())];
                // An empty text is left out of the record, as an import would do, but stays in the
                // expected row, because export must still write an empty cell in its place.
                if (!text.isEmpty())
                    cells.insert(QStringLiteral("f%1").arg(c), text);
                row << text;
            }
            recs.append(QJsonObject{{"id", QString::number(r)}, {"cells", cells}});
            expected << row;
        }
        const QJsonObject doc{{"fields", fs}, {"records", recs}, {"views", QJsonArray{QJsonObject{{"fieldOrder", order}}}}};
        const QString text = csv(doc);
        const Rows back = parseCSV(text);
        // One row more than the records, for the header; the records are therefore compared from
        // back[1] on.
        QCOMPARE(back.size(), rowCount + 1);
        for (int r = 0; r < rowCount; ++r)
            QVERIFY2(back[r + 1] == expected[r], qPrintable(QStringLiteral("round %1 row %2: %3").arg(round).arg(r).arg(text)));
    }
}

// ------------------------------------------------------------------ pasting

void TstTableIo::pasteSourceChoice_data()
{
    // A table of two rows and two columns, distinct from the plain texts, so the result shows
    // which of the two sources was taken.
    const QString table = QStringLiteral("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("tab wins") << "x\ty" << table << "x\ty";
    // Plain text is taken here although it has no tab, because it has commas and more than one
    // line. A comma within a single line is more likely ordinary prose, so the next row takes the
    // table, rewritten with tabs.
    QTest::newRow("commas on two lines win") << "x,y\nz,w" << table << "x,y\nz,w";
    QTest::newRow("commas on one line lose") << "x, y" << table << "a\tb\nc\td";
    // A table with one column does not displace the plain text, even in upper-case tags or with a
    // header cell.
    QTest::newRow("one-column table") << "plain" << "<TABLE><tr><td>a</td></tr><tr><th>b</th></tr></TABLE>" << "plain";
    QTest::newRow("no html") << "plain" << "" << "plain";
    // The comma is on one side of U+2029 and z on the other. The text counts as having a comma and
    // a line break, so it wins over the table.
    QTest::newRow("paragraph separator counts as a break") << QStringLiteral("x,y\u2029z") << table << QStringLiteral("x,y\u2029z");
}

void TstTableIo::pasteSourceChoice()
{
    QFETCH(QString, plain);
    QFETCH(QString, html);
    QFETCH(QString, chosen);
    QCOMPARE(pasteSource(plain, html), chosen);
}

void TstTableIo::htmlCells()
{
    // A br becomes a space, as does a tab inside a cell, since a tab would otherwise split it in
    // the result. Blanks around a cell go, colspan adds no cells, and the row without cells
    // disappears. Decoding &amp; comes before &lt;, so &amp;lt; ends as <, while the numeric
    // reference stays as written.
    QCOMPARE(tsv(QStringLiteral("<table class=x><TR><td>a<br/>b</td><td colspan=2>\t&lt;p&gt; c&nbsp;</td></tr>"
                                "<tr></tr><tr><th>x\ty</th><td>&amp;lt; &#60;</td></tr></table>")).value(),
             QStringLiteral("a b\t<p> c\nx y\t< &#60;"));
    // Outer blanks are trimmed but inner ones are not merged: the space before the BR, the one it
    // becomes and the one after it give three in a row.
    QCOMPARE(plainCell(QStringLiteral("  <b>A</b> &amp;lt; <BR> &quot;q&quot; ")), QStringLiteral("A <   \"q\""));
    QVERIFY(!tsv(QStringLiteral("<p>no table</p>")));
    // A nested table ends the outer one at its first closing tag.
    QCOMPARE(tsv(QStringLiteral("<table><tr><td>1</td><td><table><tr><td>i</td></tr></table></td></tr><tr><td>2</td><td>3</td></tr></table>")).value(),
             QStringLiteral("1\ti"));
}

void TstTableIo::clipboardSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rows");
    QTest::newRow("commas on two lines") << "a,b\nc,d" << R"([["a","b"],["c","d"]])";
    // Commas split the cells only if the lines agree on the number of columns. Here the first line
    // would have two and the second one, so the text is split at tabs, of which it has none.
    QTest::newRow("ragged commas fall back to tabs") << "a,b\nc" << R"([["a,b"],["c"]])";
    QTest::newRow("one line with a comma") << "a,b" << R"([["a,b"]])";
    QTest::newRow("quoted tab, line feed and quotes") << "\"x\ty\nz \"\"q\"\"\"\tb" << R"([["x\ty\nz \"q\"","b"]])";
    // Nothing is returned for an unclosed quote, so the paste can be refused instead of swallowing
    // the rest of the text into one cell.
    QTest::newRow("unclosed quote") << "\"a\tb" << "[]";
    QTest::newRow("trailing line feed") << "a\tb\n" << R"([["a","b"]])";
    // Unlike a CSV import, a paste keeps an empty line as a row with one empty cell; dropping it
    // would move the following rows up onto the wrong records.
    QTest::newRow("empty line inside") << "a\n\nb" << R"([["a"],[""],["b"]])";
    QTest::newRow("empty text") << "" << R"([[""]])";
    QTest::newRow("crlf") << "a\tb\r\nc\td\r\n" << R"([["a","b"],["c","d"]])";
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFa\tb") << R"([["a","b"]])";
    QTest::newRow("cells untrimmed") << " a \t b" << R"([[" a "," b"]])";
}

void TstTableIo::clipboardSplit()
{
    QFETCH(QString, text);
    QFETCH(QString, rows);
    QCOMPARE(rowsText(clipboardRows(text)), rows);
}

void TstTableIo::pasteRefusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("stored"); // the cell of r1 afterwards, or "<refused>"
    // A single line is not split at its comma, so the field receives the whole of 1,5 and refuses
    // it as a number.
    QTest::newRow("decimal comma") << "n" << "1,5" << "<refused>";
    QTest::newRow("padded number") << "n" << " 3 \n" << "3";
    QTest::newRow("infinity") << "n" << "inf" << "<refused>";
    // Pasting takes fewer words than an import: Y makes a checkbox when a column's type is
    // inferred, but is refused here. YES and 否 are taken.
    QTest::newRow("checkbox Y") << "cb" << "Y" << "<refused>";
    QTest::newRow("checkbox YES") << "cb" << "YES" << "true";
    QTest::newRow("checkbox 否") << "cb" << "否" << "false";
    QTest::newRow("date real") << "d" << "2024-02-29" << R"("2024-02-29")";
    QTest::newRow("date not a day") << "d" << "2024-02-30" << "<refused>";
    QTest::newRow("select exact") << "s" << "b" << R"("sb")";
    // A select name must match exactly, blanks included. The parts of a multi-select are trimmed
    // after splitting at the commas, so "a, b" finds both choices, and a part that is unknown
    // refuses the whole cell.
    QTest::newRow("select trailing blank") << "s" << "a " << "<refused>";
    QTest::newRow("multi both") << "m" << "a, b" << R"(["ma","mb"])";
    QTest::newRow("multi unknown part") << "m" << "a, c" << "<refused>";
    QTest::newRow("multi repeated") << "m" << "a,a" << R"(["ma","ma"])";
    QTest::newRow("text kept untrimmed") << "t" << " x " << R"(" x ")";
    QTest::newRow("text too long") << "t" << repeated("é", 10001) << "<refused>";
    QTest::newRow("url too long") << "u" << repeated("u", 2001) << "<refused>";
    QTest::newRow("url at the limit") << "u" << "https://x" << "\"https://x\"";
    QTest::newRow("formula") << "fx" << "1" << "<refused>";
    // The text has two cells, and the second, empty one falls on the formula field to the right of
    // u.
    QTest::newRow("empty cell over formula") << "u" << "x\t" << "<refused>";
    // The empty first cell removes the text of r1, while 5 goes into n beside it. The cell is gone
    // from the record, which cellText shows as "<absent>".
    QTest::newRow("empty cell clears") << "t" << "\t5" << "<absent>";
    QTest::newRow("unclosed quote") << "t" << "\"x" << "<refused>";
}

void TstTableIo::pasteRefusals()
{
    QFETCH(QString, field);
    QFETCH(QString, source);
    QFETCH(QString, stored);
    QJsonObject doc = pasteDoc();
    const QJsonObject before = doc;
    const bool ok = pasteRange(doc, QStringLiteral("r1"), field, source);
    // A refused paste must leave the document exactly as it was, not with the cells that came
    // before the refused one already written.
    if (stored == u"<refused>") {
        QVERIFY(!ok);
        QCOMPARE(doc, before);
        return;
    }
    QVERIFY(ok);
    QCOMPARE(cellText(doc, QStringLiteral("r1"), field), stored);
    QCOMPARE(records(doc).size(), 3);
}

void TstTableIo::pasteGrowsTable()
{
    // Into the last visible record of a filtered view: two records appended at the end of the document.
    QJsonObject doc = pasteDoc();
    // The filter leaves r1 and r2, and the descending sort puts r2 first, so r1 is the last
    // visible record though the first stored. A goes to r1, and B and C need new records at
    // indexes 3 and 4. The hidden r3 must keep its text.
    setFilter(doc, QStringLiteral("n"), obj(R"({"op": "lt", "value": 3})"));
    setSort(doc, QStringLiteral("n"), QStringLiteral("desc"));
    QVERIFY(pasteRange(doc, QStringLiteral("r1"), QStringLiteral("t"), QStringLiteral("A\nB\nC")));
    const QList<QJsonObject> recs = records(doc);
    QCOMPARE(recs.size(), 5);
    QCOMPARE(cellText(doc, "r1", "t"), QStringLiteral("\"A\""));
    QCOMPARE(recs[3].value(u"cells").toObject().value(u"t"), QJsonValue("B"));
    QCOMPARE(recs[4].value(u"cells").toObject().value(u"t"), QJsonValue("C"));
    QCOMPARE(cellText(doc, "r3", "t"), QStringLiteral("\"three\""));

    QJsonObject nearFull = pasteDoc();
    QJsonArray many = nearFull.value(u"records").toArray();
    // Ids take the size before each append, so the added records run from x3 to x1998 and the
    // table holds 1999. Three lines starting at the last record would need 2001 records and are
    // refused whole; two lines need exactly 2000 and fit.
    while (many.size() < 1999)
        many.append(QJsonObject{{"id", QStringLiteral("x%1").arg(many.size())}});
    nearFull.insert(QStringLiteral("records"), many);
    const QJsonObject nearBefore = nearFull;
    QVERIFY(!pasteRange(nearFull, QStringLiteral("x1998"), QStringLiteral("t"), QStringLiteral("A\nB\nC")));
    QCOMPARE(nearFull, nearBefore);
    QVERIFY(pasteRange(nearFull, QStringLiteral("x1998"), QStringLiteral("t"), QStringLiteral("A\nB")));

    // Past the last visible column: fields named with the next column letters.
    QJsonObject wide = pasteDoc();
    QJsonObject v = view(wide);
    // Hiding fx makes u the last visible column, the seventh. The two extra cells then make new
    // fields lettered from the visible position, H and I, rather than reaching the formula. They
    // are stored after the eight existing fields, hence the mid(8).
    v.insert(QStringLiteral("hiddenFieldIds"), QJsonArray{"fx"});
    replaceView(v, wide);
    QVERIFY(pasteRange(wide, QStringLiteral("r2"), QStringLiteral("u"), QStringLiteral("https://a\tnew\textra")));
    QCOMPARE(fieldNames(wide).mid(8), (QStringList{"H", "I"}));
    QCOMPARE(cellText(wide, "r2", fields(wide)[8].value(u"id").toString()), QStringLiteral("\"new\""));

    QJsonObject fifty = pasteDoc();
    QJsonArray fs = fifty.value(u"fields").toArray();
    // The added fields bring the table to fifty but do not appear in the view's fieldOrder, so u
    // remains the last column there. The cell to its right would need a fifty-first field, and the
    // paste is refused.
    while (fs.size() < 50)
        fs.append(QJsonObject{{"id", QStringLiteral("h%1").arg(fs.size())}, {"type", "text"}});
    fifty.insert(QStringLiteral("fields"), fs);
    QJsonObject fv = view(fifty);
    fv.insert(QStringLiteral("hiddenFieldIds"), QJsonArray{"fx"});
    replaceView(fv, fifty);
    QVERIFY(!pasteRange(fifty, QStringLiteral("r1"), QStringLiteral("u"), QStringLiteral("a\tb")));

    // A shorter second row leaves the cells to its right alone.
    QJsonObject ragged = pasteDoc();
    QVERIFY(pasteRange(ragged, QStringLiteral("r1"), QStringLiteral("t"), QStringLiteral("p\t7\nq")));
    QCOMPARE(cellText(ragged, "r2", "t"), QStringLiteral("\"q\""));
    QCOMPARE(cellText(ragged, "r2", "n"), QStringLiteral("2"));
    QCOMPARE(cellText(ragged, "r1", "n"), QStringLiteral("7"));

    // No visible record, or a start outside the view.
    QJsonObject hidden = pasteDoc();
    // The record r1 exists, but the filter hides it along with the others, and a paste cannot
    // start from a record the view does not show.
    setFilter(hidden, QStringLiteral("n"), obj(R"({"op": "gt", "value": 100})"));
    QVERIFY(!pasteRange(hidden, QStringLiteral("r1"), QStringLiteral("t"), QStringLiteral("x")));
    QJsonObject plain = pasteDoc();
    QVERIFY(!pasteRange(plain, QStringLiteral("zz"), QStringLiteral("t"), QStringLiteral("x")));
    QVERIFY(!pasteRange(plain, QStringLiteral("r1"), QStringLiteral("zz"), QStringLiteral("x")));
}

void TstTableIo::pasteSizeLimits()
{
    QJsonObject doc = pasteDoc();
    const QJsonObject before = doc;
    QVERIFY(!pasteRange(doc, QStringLiteral("r1"), QStringLiteral("t"), repeated("a", 2000001)));
    // Each cell fits, the document does not.
    QString block;
    for (int i = 0; i < 230; ++i)
        block += repeated("b", 9000) + u'\n';
    QVERIFY(!pasteRange(doc, QStringLiteral("r1"), QStringLiteral("t"), block));
    // The comparison comes after both refused pastes, so neither of them may have changed the
    // document.
    QCOMPARE(doc, before);
}

QTEST_MAIN(TstTableIo)
#include "tst_table_io.moc"
