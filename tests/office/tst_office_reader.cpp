// The reader behind the Word and Excel previews: paragraphs of a .docx, the
// first sheet of an .xlsx, and the limits that keep a crafted archive (a zip
// bomb, thousands of entries, damaged XML) from costing more than a preview may.
// Archives are built here, part by part.

#include "Office/OfficeCopies.h"
#include "Modules/OfficeFiles.h"
#include "Office/OfficeReader.h"
#include "TestZip.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

using Parts = QList<QPair<QString, QByteArray>>;
// Declared at global scope and ahead of the test class, because QTest::addColumn and QFETCH below
// carry both types through QVariant, which needs them known as metatypes.
Q_DECLARE_METATYPE(OfficeReader::Failure)
Q_DECLARE_METATYPE(OfficeReader::Limits)

namespace {

// The archive's directory and local headers claim every part inflates to 10 bytes.
QByteArray understated(QByteArray zip)
{
    // Overwrites the four size bytes counted from where each signature begins, then resumes the
    // search four bytes on so that the same match is not found again.
    auto patch = [&](const QByteArray &signature, int sizeOffset) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
            qToLittleEndian<quint32>(10, zip.data() + at + sizeOffset);
    };
    // The uncompressed size lies 22 bytes into a local file header but 24 bytes into a central
    // directory entry, which has one more two-byte version field before it. Both are patched so
    // that the two records agree on the false size.
    patch(QByteArray("PK\x03\x04", 4), 22);
    patch(QByteArray("PK\x01\x02", 4), 24);
    return zip;
}

// The body goes in unescaped and unchecked. Callers rely on that to pass an unclosed element or
// megabytes of plain spaces. The w prefix is bound here, so the fragments can use it without
// declaring it.
QByteArray document(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
        + body + "</w:body></w:document>";
}

// The first sheet listed has the higher sheetId and the later relationship id. A reader that went
// by either number instead of the listed order would land on "Other".
const QByteArray workbookTwoSheets = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Summary" sheetId="7" r:id="rId3"/><sheet name="Other" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// Summary resolves through rId3 to sheet2.xml. Its target starts with a slash and so counts from
// the package root, while the other is relative to the xl folder. Every workbook test therefore
// depends on the rooted form being understood.
const QByteArray workbookRels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Target="/xl/worksheets/sheet2.xml"/></Relationships>)";

QByteArray sheet(const QByteArray &rows)
{
    return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        + rows + "</sheetData></worksheet>";
}

// Puts the caller's rows into sheet2.xml, the part that the first listed sheet points to. The
// sheet1.xml beside it is a decoy: if "wrong sheet" turns up in a result, the sheet was picked by
// file name.
Parts workbook(const QByteArray &firstSheetRows, const QByteArray &shared = {})
{
    Parts parts{{"xl/workbook.xml", workbookTwoSheets},
                {"xl/_rels/workbook.xml.rels", workbookRels},
                {"xl/worksheets/sheet1.xml", sheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row>)")},
                {"xl/worksheets/sheet2.xml", sheet(firstSheetRows)}};
    // Without shared strings the part is left out altogether, so tests that pass none also show
    // that a workbook can be read when it is absent.
    if (!shared.isEmpty())
        parts << QPair<QString, QByteArray>("xl/sharedStrings.xml", shared);
    return parts;
}

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data fills the table for the slot
// of the same name. The archives are built in memory and handed over as bytes. A result tests true
// when it holds a value and otherwise carries a failure.
class TestOfficeReader : public QObject {
    Q_OBJECT

private slots:
    // From here on, QStandardPaths answers with test locations instead of the user's own folders,
    // so this has to run before any test asks for such a path.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void wordParagraphsInOrder()
    {
        // Runs of one paragraph join without a separator, an empty paragraph stays as an empty
        // string, a tab and a break become \t and \n, and a paragraph inside a table cell is
        // listed like any other.
        const QByteArray body = R"(<w:p><w:r><w:t>Hello </w:t></w:r><w:r><w:t xml:space="preserve">world</w:t></w:r></w:p>)"
                                R"(<w:p/>)"
                                R"(<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>)"
                                R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";
        const auto result = OfficeReader::docxParagraphs(zipOf({{"word/document.xml", document(body)}}));
        QVERIFY(result);
        QCOMPARE(*result.value, (QStringList{"Hello world", "", "a\tb\nc", "cell"}));
    }

    void firstSheetAsRows()
    {
        // Shared strings (one of them rich text with a phonetic run), an inline
        // string, numbers, a boolean, a gap in the columns and a row without text.
        const QByteArray shared = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Name</t></si><si><r><t>Big </t></r><r><t>cat</t></r><rPh><t>x</t></rPh></si></sst>)";
        // A cell of type s holds an index into the shared strings: 1 gives "Big cat", with the
        // phonetic "x" left out. Index 99 is past the two entries and reads as empty text instead
        // of failing the sheet. D5 yields its stored value, not its formula.
        const QByteArray rows = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t>Total</t></is></c></row>)"
                                R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2"><v>3.5</v></c><c r="C2" t="b"><v>1</v></c></row>)"
                                R"(<row r="3"><c r="A3"/></row>)"
                                R"(<row r="5"><c r="B5" t="s"><v>99</v></c><c r="D5" t="str"><f>A1</f><v>Name</v></c></row>)";
        const auto result = OfficeReader::xlsxFirstSheet(zipOf(workbook(rows, shared)));
        QVERIFY(result);
        // Positions come from the references. C1 without a B1 leaves an empty string between, and
        // the missing row 4 becomes an empty row so that row 5 stays fifth. Row 3 has one cell
        // without text and comes out empty too.
        QCOMPARE(result.value->rows, (OfficeReader::Rows{{"Name", "", "Total"},
                                                         {"Big cat", "3.5", "TRUE"},
                                                         {},
                                                         {},
                                                         {"", "", "", "Name"}}));
        QVERIFY(!result.value->truncated);
    }

    void sheetLimitsCutRowsAndColumns()
    {
        QByteArray rows;
        // The row elements carry no number of their own, so they count by position. Each has a
        // cell in A and one in E.
        for (int r = 1; r <= 5; ++r)
            rows += QByteArray("<row><c r=\"A") + QByteArray::number(r) + "\"><v>1</v></c><c r=\"E" + QByteArray::number(r)
                + "\"><v>2</v></c></row>";
        OfficeReader::Limits limits;
        limits.maxRows = 3;
        limits.maxColumns = 4; // column E is the fifth
        const auto result = OfficeReader::xlsxFirstSheet(zipOf(workbook(rows)), limits);
        QVERIFY(result);
        QCOMPARE(result.value->rows.size(), 3);
        // E1 has index 4 and falls outside four columns. The row then ends at its last text and is
        // not padded to the limit.
        QCOMPARE(result.value->rows.first(), QStringList{"1"});
        QVERIFY(result.value->truncated);

        // A row numbered far past the limit stops the read instead of growing the sheet.
        const auto far = OfficeReader::xlsxFirstSheet(
            zipOf(workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="A1048576"><v>2</v></c></row>)")),
            limits);
        QVERIFY(far);
        // The blank rows 2 and 3 would still fit the limit of three, yet they are not added when
        // the next row lies beyond it.
        QCOMPARE(far.value->rows, OfficeReader::Rows{{"1"}});
        QVERIFY(far.value->truncated);
    }

    // The word column picks the reader: true for a .docx, false for an .xlsx.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("word");
        QTest::addColumn<OfficeReader::Limits>("limits");
        QTest::addColumn<OfficeReader::Failure>("failure");
        using F = OfficeReader::Failure;
        const OfficeReader::Limits defaults;
        OfficeReader::Limits small;
        small.maxPartBytes = 1024 * 1024;
        small.maxTotalBytes = 1024 * 1024;
        small.maxEntries = 5;

        // Begins with a genuine local header signature, so recognising the first bytes is not
        // enough to accept the data.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 but not really") << true << defaults << F::notAnArchive;
        QTest::newRow("empty") << QByteArray() << false << defaults << F::notAnArchive;
        QTest::newRow("a zip without the document")
            << zipOf({{"readme.txt", "hi"}}) << true << defaults << F::missingPart;
        QTest::newRow("a workbook without sheets")
            << zipOf({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}) << false << defaults << F::missingPart;
        // The text and paragraph elements are still open when the wrapper closes the body, so the
        // tags do not match.
        QTest::newRow("damaged XML")
            << zipOf({{"word/document.xml", document("<w:p><w:t>open")}}) << true << defaults << F::malformed;
        QTest::newRow("one part inflating past its limit")
            << zipOf({{"word/document.xml", document(QByteArray(2 * 1024 * 1024, ' '))}}) << true << small << F::tooLarge;
        // Each part is about 600 KiB and passes the 1 MiB part limit. Together they come to about
        // 1200 KiB, so the total is what refuses them.
        QTest::newRow("parts together past the total")
            << zipOf(workbook(QByteArray(600 * 1024, ' '), "<sst>" + QByteArray(600 * 1024, ' ') + "</sst>")) << false
            << small << F::tooLarge;
        // Six entries against a limit of five. None of them is word/document.xml, so the expected
        // failure also requires the count to be checked before the part is looked for.
        Parts many;
        for (int i = 0; i < 6; ++i)
            many << QPair<QString, QByteArray>(QStringLiteral("word/part%1.xml").arg(i), "x");
        QTest::newRow("too many entries") << zipOf(many) << true << small << F::tooManyEntries;
        // Inflating stops at the claimed size, and the checksum then fails.
        QTest::newRow("a part lying about its size")
            << understated(zipOf({{"word/document.xml", document(QByteArray(2 * 1024 * 1024, ' '))}})) << true << small
            << F::notAnArchive;
        // 40 MiB of one byte compress to some 40 KiB: the default limits hold too.
        QTest::newRow("zip bomb against the defaults")
            << zipOf({{"word/document.xml", QByteArray(40 * 1024 * 1024, 'a')}}) << true << defaults << F::tooLarge;
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, word);
        QFETCH(OfficeReader::Limits, limits);
        QFETCH(OfficeReader::Failure, failure);
        // The two readers return different value types, so each branch checks its own result.
        if (word) {
            const auto result = OfficeReader::docxParagraphs(bytes, limits);
            QVERIFY(!result);
            QCOMPARE(result.failure, failure);
        } else {
            const auto result = OfficeReader::xlsxFirstSheet(bytes, limits);
            QVERIFY(!result);
            QCOMPARE(result.failure, failure);
        }
    }

    // The previews read through the module: answers, refusals and limits as the reader's own.
    void readerThroughItsModule()
    {
        OfficeFiles *files = OfficeModule::reader();
        QVERIFY(files);
        // Empty braces leave the limits at their defaults.
        const auto words = files->docxParagraphs(
            zipOf({{"word/document.xml", document(R"(<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p/>)")}}), {});
        QVERIFY(words);
        QCOMPARE(*words.value, (QStringList{"one", ""}));
        const auto sheet = files->xlsxFirstSheet(
            zipOf(workbook(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)")), {});
        QVERIFY(sheet);
        QCOMPARE(sheet.value->rows, (OfficeReader::Rows{{"1", "2"}}));
        OfficeReader::Limits narrow;
        // With one column allowed, B1 is dropped and the cut has to be reported through the module
        // as well.
        narrow.maxColumns = 1;
        const auto cut = files->xlsxFirstSheet(
            zipOf(workbook(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)")), narrow);
        QVERIFY(cut);
        QCOMPARE(cut.value->rows, OfficeReader::Rows{{"1"}});
        QVERIFY(cut.value->truncated);
        const auto refused = files->docxParagraphs("not a zip", {});
        QVERIFY(!refused);
        QCOMPARE(refused.failure, OfficeReader::Failure::notAnArchive);
    }

    void cellReferences_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<int>("column"); // -1: none
        // Columns count from zero, with the letters read as base 26 digits from A = 1. For XFD
        // that is 24 * 676 + 6 * 26 + 4 - 1 = 16383.
        QTest::newRow("A1") << "A1" << 0;
        QTest::newRow("Z9") << "Z9" << 25;
        QTest::newRow("AA1") << "AA1" << 26;
        QTest::newRow("lower case") << "ab7" << 27;
        QTest::newRow("XFD1") << "XFD1" << 16383;
        QTest::newRow("four letters") << "AAAA1" << -1;
        QTest::newRow("no letters") << "12" << -1;
    }
    void cellReferences()
    {
        QFETCH(QString, reference);
        QFETCH(int, column);
        // A reference without a column gives an empty optional, mapped here to -1, which no
        // zero-based column can equal.
        QCOMPARE(OfficeReader::columnOfReference(reference).value_or(-1), column);
    }

    void copiesStayPrivateAndNeverFollowLinks()
    {
        OfficeCopies::clear();
        const QUuid id = QUuid::createUuid();
        const auto path = OfficeCopies::write(id, QStringLiteral("report.docx"), "first");
        QVERIFY(path);
        QVERIFY(path->startsWith(OfficeCopies::rootFolder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper()));
        // The mask 0x0077 covers the read, write and execute bits of group and others, so none of
        // them may be set on the folder.
        QCOMPARE(QFileInfo(OfficeCopies::rootFolder()).permissions() & 0x0077, QFileDevice::Permissions());

        // A link planted at the copy's name is replaced, not written through.
        const QString outside = QDir::temp().filePath(QStringLiteral("office-copies-target-%1").arg(id.toString(QUuid::Id128)));
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("untouched");
        target.close();
        // The first copy has to go before a link can be created under its name.
        QFile::remove(*path);
        QVERIFY(QFile::link(outside, *path));
        // Writing again under the same id and name must return the same path.
        QCOMPARE(OfficeCopies::write(id, QStringLiteral("report.docx"), "second"), path);
        QVERIFY(!QFileInfo(*path).isSymLink());
        QFile copy(*path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("second"));
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("untouched"));
        target.remove();

        // An empty name, a parent reference and a name with a separator do not name a plain file
        // inside the copy's folder, and each must be refused.
        for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b.docx")})
            QVERIFY(!OfficeCopies::write(id, bad, "x"));
        OfficeCopies::clear();
        QVERIFY(!QFileInfo::exists(OfficeCopies::rootFolder()));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOfficeReader)
#include "tst_office_reader.moc"
