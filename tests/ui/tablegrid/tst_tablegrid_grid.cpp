// The table grid: what a typed number and a cell's date are, which key is a
// typed character, where a drag drops, how a row move rewrites the document,
// which rows are measured again, the text measures and shaped texts the grid
// keeps, its outline painted in pieces, and the grid's keys over a small table.

#include "TableEditor/TableCellEditor.h"
#include "TableEditor/TableGridLayout.h"
#include "TableEditor/TableGridRules.h"
#include "TableEditor/TableGridTextCache.h"
#include "TableEditor/TableEditorScreen.h"
#include "TableEditor/TableGridView.h"
#include "TableEditor/TableGridViewParts.h"
#include "DesignSystem/ContextMenu.h"
#include "Library/Sheets/SheetParts.h"
#include "DesignSystem/DropdownPanel.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Tables/QuorTableShownRecords.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QScrollBar>
#include <QJsonDocument>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QtTest>
#include <functional>

namespace {

// Malformed JSON, or a root that is not an object, gives an empty object instead of an error. A
// slip in a fixture therefore shows only later, as fields and records the test cannot find.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Walks the records in stored order, not in the view's, so a test can read a move or an edit off
// the list. Numbers go through QString::number, so a stored 1 and a stored "1" both read "1". A
// missing cell, a Boolean or a null reads as an empty string; use compact() where those must be
// told apart.
QStringList cellTexts(const QJsonObject &doc, const QString &field)
{
    QStringList out;
    for (const QJsonObject &r : QuorTableDoc::records(doc)) {
        const QJsonValue v = r.value(u"cells").toObject().value(field);
        out.append(v.isDouble() ? QString::number(v.toDouble()) : v.toString());
    }
    return out;
}

// Keeps a value's JSON type visible: 7 stays 7, the text 7 comes out in quotes, and a cell with no
// entry reads <absent>, which differs from a stored null.
QByteArray compact(const QJsonValue &v)
{
    if (v.isUndefined())
        return "<absent>";
    // A JSON document's root has to be an array or an object, so the value is wrapped in an array
    // and the brackets cut off again. The text one becomes ["one"], 7 bytes, and the middle 5 are
    // "one" with its quotes.
    const QByteArray s = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return s.mid(1, s.size() - 2);
}

// Text t, number n, checkbox c, date d; three records.
QJsonObject gridDoc()
{
    // The gaps are deliberate and tests lean on them: r2 has no number and holds the text "yes" in
    // its checkbox, r3 has no cells, and no record has a date. The view neither sorts nor filters,
    // so the shown order is the stored one.
    return obj(R"({"v": 1,
      "fields": [{"id": "t", "name": "Title", "type": "text"}, {"id": "n", "name": "Count", "type": "number"},
                 {"id": "c", "name": "Done", "type": "checkbox"}, {"id": "d", "name": "Due", "type": "date"}],
      "records": [{"id": "r1", "cells": {"t": "one", "n": 11, "c": true}},
                  {"id": "r2", "cells": {"t": "two", "c": "yes"}},
                  {"id": "r3", "cells": {}}],
      "views": [{"id": "w", "name": "Grid", "type": "grid", "fieldOrder": ["t", "n", "c", "d"],
                 "hiddenFieldIds": [], "sorts": [], "query": "", "filters": []}]})");
}

} // namespace

// The grid paints its cells and chrome; these reach what a user sees of them.
class TableGridTestAccess {
public:
    static TableCellEditor *editor(TableGridView &grid) { return grid.m_editor; }
    // What the grid shows of its rows and fields, to compare two ways of reaching it.
    struct Shown {
        // shown() fills this struct by position, so a new member needs its value at the same place
        // in the braces there. Three neighbours share one type, and swapping them would still
        // compile and compare the wrong lists.
        QList<QJsonObject> rows, cells, measured;
        QStringList rowIds;
        QHash<QString, int> rowIndex;
        QList<QJsonObject> displayed;
        QStringList fieldIds, fieldTypes, filtered;
        QString sortFieldId;
        // The defaulted comparison takes in each member, so a member added here is checked by the
        // tests that compare two grids without further work.
        bool operator==(const Shown &) const = default;
    };
    // Copies the grid's derived state out by value, so a later rebuild of the same grid cannot
    // change a snapshot already taken.
    static Shown shown(const TableGridView &grid)
    {
        // The ids are sorted because only which fields are filtered matters here; the order in
        // which the container hands them out must not make two equal grids differ.
        QStringList filtered(grid.m_filteredFieldIds.begin(), grid.m_filteredFieldIds.end());
        filtered.sort();
        QList<QJsonObject> displayed;
        // A display is compared through the field definition it was made from, which as a JSON
        // object compares by content.
        for (const QuorTableFieldDisplay &d : grid.m_displays)
            displayed.append(d.field());
        return {grid.m_rows, grid.m_rowCells, grid.m_measuredRows, grid.m_rowIds, grid.m_rowIndexById,
                displayed, grid.m_fieldIds, grid.m_fieldTypes, filtered, grid.m_sortFieldId};
    }
    // The rows built whole from the document and the last run, as a grid does without an earlier state.
    static void rebuildWhole(TableGridView &grid)
    {
        // A null value equals no fields array, so with it in place the rebuild has no earlier
        // state to go on from. Calling rebuildRows() alone could compare the in-place result with
        // itself.
        grid.m_rowsFields = QJsonValue();
        grid.rebuildRows();
    }
    // True while the records the grid shows come from another revision of the document than the
    // session now holds, which is the time between an edit and the landing of its run. Tests wait
    // for this to turn false before they check computed values.
    static bool pending(const TableGridView &grid) { return grid.m_shown->revision() != grid.m_session.revision(); }
    // The gutters shift the rectangle into the viewport's coordinates, the ones used for grabs and
    // mouse positions. toAlignedRect() rounds outwards, so a check that nothing overlaps the chip
    // errs on the strict side by less than a pixel.
    static QRect deleteChip(TableGridView &grid)
    {
        return grid.deleteChipRect().translated(TableGridView::kGutterLeft, TableGridView::kGutterTop).toAlignedRect();
    }
    // Gives the button's place in viewport coordinates, ready for a mouse click. It can be empty,
    // so the caller moves the pointer to the last header first and then checks the rectangle
    // before clicking.
    static QRect addFieldButton(TableGridView &grid)
    {
        return grid.boundaries().appendColumn.translated(TableGridView::kGutterLeft, TableGridView::kGutterTop).toAlignedRect();
    }
};

namespace {

// The bounds of the dark text drawn inside `area` (away from a selection ring at its edges).
QRect inkBounds(const QImage &image, const QRect &area)
{
    // Starts as a null rectangle, and uniting that with the first dark pixel gives just that
    // pixel. With no dark pixel the result stays null, so callers test isEmpty() before they rely
    // on it. The area is read as image pixels, which fits a grab with a device pixel ratio of 1.
    QRect ink;
    // Five pixels come off each side so that a ring or a grid line at the cell's edge is not
    // counted as text. The gray limit of 110 further down leaves out light backgrounds and the
    // faint rims of smoothed glyphs, so this works for dark text on a light ground only.
    const QRect inner = area.adjusted(5, 5, -5, -5);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

// QtTest runs the private slots as tests and pairs each with the slot of the same name plus _data,
// which supplies its rows. Both have to be declared here, under matching names. The class has no
// fields, so nothing passes from one row to the next except what belongs to the whole application,
// such as the clipboard, the focus or the pointer.
class TstTablegridGrid : public QObject {
    Q_OBJECT

private slots:
    void numberEntry_data();
    void numberEntry();
    void dateFromText_data();
    void dateFromText();
    void typedCharacter_data();
    void typedCharacter();
    void dropBoundary_data();
    void dropBoundary();
    void numberDisplay_data();
    void numberDisplay();
    void moveRow_data();
    void moveRow();
    void typingMeasuresOneRowAgain();
    void editsFollowedInPlace_data();
    void editsFollowedInPlace();
    void screenShowsEveryEdit_data();
    void screenShowsEveryEdit();
    void rowsFollowEveryEdit_data();
    void rowsFollowEveryEdit();
    void textCacheGivesWhatTheMetricsGive_data();
    void textCacheGivesWhatTheMetricsGive();
    void keptTextPaintsWhatThePainterPaints_data();
    void keptTextPaintsWhatThePainterPaints();
    void outlinePaintsWhatThePainterPaints_data();
    void outlinePaintsWhatThePainterPaints();
    void rowClipCutsWhatTheOutlineCuts_data();
    void rowClipCutsWhatTheOutlineCuts();
    void gridKeys_data();
    void gridKeys();
    void keysWithoutSelectionPassOn();
    void historyAndClipboardKeysAreTheGrids_data();
    void historyAndClipboardKeysAreTheGrids();
    void escapeClearsTheSelectionBeforeTheWindowsShortcut();
    void scrollKeepsOnlyTheNameMenu_data();
    void scrollKeepsOnlyTheNameMenu();
    void readOnlyGridRefusesEdits();
    void cellMenuShowsWholeInGroups();
    void cellEditorKeepsTheCellsTextInPlace_data();
    void cellEditorKeepsTheCellsTextInPlace();
    void sortedColumnShowsItsDirection();
    void columnNameIsTheKitsField();
    void newColumnTakesTheNameTypedAtOnce();
};

// Where stored is false the value column is only a filler and is not compared.
void TstTablegridGrid::numberEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal") << "12.5" << true << 12.5;
    QTest::newRow("blanks around") << " 7 \n" << true << 7.0;
    QTest::newRow("leading plus") << "+3" << true << 3.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "1." << true << 1.0;
    QTest::newRow("exponent") << "-2e3" << true << -2000.0;
    QTest::newRow("lone minus") << "-" << false << 0.0;
    QTest::newRow("open exponent") << "1e" << false << 0.0;
    // The text is well formed, but its value is beyond a double's range and would come out as
    // infinity, which JSON cannot hold as a number. Checking the syntax alone is therefore not
    // enough.
    QTest::newRow("not finite") << "1e999" << false << 0.0;
    QTest::newRow("letters") << "12a" << false << 0.0;
    // Grouping is for display only: a cell may show 1,234.50, yet a comma in typed text makes the
    // entry no number.
    QTest::newRow("grouping left in") << "1,000" << false << 0.0;
    QTest::newRow("inner blank") << "1 0" << false << 0.0;
}

// The comparison of has_value() comes first and leaves the function when it fails, so the optional
// is read only when it holds a number. QCOMPARE on doubles allows a tiny relative difference.
void TstTablegridGrid::numberEntry()
{
    QFETCH(QString, text);
    QFETCH(bool, stored);
    QFETCH(double, value);
    const std::optional<double> n = TableGridRules::numberEntry(text);
    QCOMPARE(n.has_value(), stored);
    if (stored)
        QCOMPARE(*n, value);
}

// Parts past their range carry over instead of being refused: month 13 of 2024 is January 2025,
// and 30 February 2024, a leap year with 29 days, is 1 March. What is refused is a text whose
// shape is not three parts joined by hyphens.
void TstTablegridGrid::dateFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: none (the caller takes today)
    QTest::newRow("plain day") << "2024-03-09" << QDate(2024, 3, 9);
    QTest::newRow("unpadded") << "2024-3-9" << QDate(2024, 3, 9);
    QTest::newRow("leading minus ignored") << "-2024-03-09" << QDate(2024, 3, 9);
    QTest::newRow("month past the year rolls over") << "2024-13-01" << QDate(2025, 1, 1);
    QTest::newRow("day past the month rolls over") << "2024-02-30" << QDate(2024, 3, 1);
    QTest::newRow("two parts") << "2024-03" << QDate();
    QTest::newRow("slashes") << "2024/03/09" << QDate();
    QTest::newRow("with a time") << "2024-03-09T10:00" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

// An absent result and an invalid date are folded into one value, so a single comparison covers
// both. For a valid date the text written back must be the padded ISO form: "2024-3-9" is read and
// "2024-03-09" is written.
void TstTablegridGrid::dateFromText()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    const std::optional<QDate> parsed = TableGridRules::dateFromText(text);
    QCOMPARE(parsed.value_or(QDate()), date);
    if (date.isValid())
        QCOMPARE(TableGridRules::dateText(*parsed), date.toString(Qt::ISODate));
}

// The question is whether the text is one character as a reader sees it, not one QChar. The
// accented cluster is two code points and the emoji a surrogate pair, so both have a size() of 2,
// the same as "ab", which must be refused. Counting units would get one side or the other wrong.
void TstTablegridGrid::typedCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");
    QTest::newRow("letter") << "a" << true;
    QTest::newRow("capital") << "A" << true;
    QTest::newRow("space") << " " << true;
    QTest::newRow("accented cluster") << QString::fromUtf8("e\xcc\x81") << true;
    QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x91\x8d") << true;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("two characters") << "ab" << false;
    QTest::newRow("control") << "\x08" << false;
    QTest::newRow("return") << "\r" << false;
    QTest::newRow("format character") << QString(QChar(0x200B)) << false;
    // U+F700 lies in the private use area, in the range macOS uses to report arrow and function
    // keys. Taken as typed text, such a key would start an edit with an unprintable character.
    QTest::newRow("function key range") << QString(QChar(0xF700)) << false;
}

void TstTablegridGrid::typedCharacter()
{
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QCOMPARE(TableGridRules::isTypedCharacter(text), typed);
}

// The boundary is the last one whose sum lies strictly below x, or 0 when there is none. At 100
// only the sum 0 is below, giving 0; at 100.5 both 0 and 100 are, giving 1. There is no rounding
// at a column's middle: 250 gives 2, the third column's left side. Three columns have four
// boundaries, so 3 means after the last.
void TstTablegridGrid::dropBoundary_data()
{
    // Three columns 100 wide: running sums 0, 100, 200, 300.
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("boundary");
    QTest::newRow("left of the first") << -5.0 << 0;
    QTest::newRow("inside the first") << 50.0 << 0;
    QTest::newRow("on the first's right edge") << 100.0 << 0;
    QTest::newRow("just past it") << 100.5 << 1;
    QTest::newRow("inside the third") << 250.0 << 2;
    QTest::newRow("beyond the last") << 900.0 << 3;
}

void TstTablegridGrid::dropBoundary()
{
    QFETCH(double, x);
    QFETCH(int, boundary);
    QCOMPARE(TableGridRules::dragTarget({0, 100, 200, 300}, x), boundary);
}

void TstTablegridGrid::numberDisplay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonObject>("format");
    QTest::addColumn<QString>("shown");
    QTest::newRow("default: two places, grouping") << "1234.5" << QJsonObject() << "1,234.50";
    // As a double 2.675 lies slightly below its decimal form, and printing it to two places gives
    // 2.67. The expected 2.68 holds only if the rounding works on the decimal digits.
    QTest::newRow("half up") << "2.675" << QJsonObject() << "2.68";
    // Rounded to two places the value is zero, and the minus sign has to go with the digits that
    // were dropped.
    QTest::newRow("negative zero") << "-0.001" << QJsonObject() << "0.00";
    // A second half-way case: rounding to the even neighbour would give 1234, so 1235 pins half up
    // here too.
    QTest::newRow("no grouping, no places") << "1234.5" << obj(R"({"decimalPlaces": 0, "useGrouping": false})") << "1235";
    QTest::newRow("general keeps the digits") << "1234.125" << obj(R"({"style": "general"})") << "1,234.125";
    // JSON true is not a number, so it must not be read as one place; the default of two stands.
    QTest::newRow("places as a Boolean count not") << "1.5" << obj(R"({"decimalPlaces": true})") << "1.50";
    QTest::newRow("text stays") << "n/a" << QJsonObject() << "n/a";
}

void TstTablegridGrid::numberDisplay()
{
    QFETCH(QString, text);
    QFETCH(QJsonObject, format);
    QFETCH(QString, shown);
    QCOMPARE(TableGridRules::formattedNumber(text, format), shown);
}

// The index counts shown rows and the target is a boundary among the rows before the dragged one
// is lifted out. In the first case row 1 dropped at boundary 4, past the last of four rows, ends
// at index 3. The stored and ids columns are both needed, because some documents below have ids
// that cannot tell two records apart.
void TstTablegridGrid::moveRow_data()
{
    QTest::addColumn<QJsonObject>("doc");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("stored"); // field "a" of the stored records, in order
    QTest::addColumn<QStringList>("ids");

    const QJsonObject plain = obj(R"({"v": 1, "fields": [{"id": "a", "name": "A", "type": "text"}],
      "records": [{"id": "r1", "cells": {"a": "1"}}, {"id": "r2", "cells": {"a": "2"}},
                  {"id": "r3", "cells": {"a": "3"}}, {"id": "r4", "cells": {"a": "4"}}],
      "views": [{"id": "w", "fieldOrder": ["a"], "sorts": [], "query": "", "filters": []}]})");
    QTest::newRow("no sorts: only the dragged record moves")
        << plain << 1 << 4 << QStringList{"1", "3", "4", "2"} << QStringList{"r1", "r3", "r4", "r2"};
    QTest::newRow("drop on itself: unchanged")
        << plain << 1 << 1 << QStringList{"1", "2", "3", "4"} << QStringList{"r1", "r2", "r3", "r4"};

    // Sorted by n descending, r1 hidden by the filter n > 1.5: shown r5 r4 r3 r2.
    const QJsonObject sorted = obj(R"({"v": 1,
      "fields": [{"id": "a", "name": "A", "type": "text"}, {"id": "n", "name": "N", "type": "number"}],
      "records": [{"id": "r1", "cells": {"a": "1", "n": 1}}, {"id": "r2", "cells": {"a": "2", "n": 2}},
                  {"id": "r3", "cells": {"a": "3", "n": 3}}, {"id": "r4", "cells": {"a": "4", "n": 4}},
                  {"id": "r5", "cells": {"a": "5", "n": 5}}],
      "views": [{"id": "w", "fieldOrder": ["a", "n"], "query": "",
                 "sorts": [{"fieldId": "n", "direction": "desc"}],
                 "filters": [{"fieldId": "n", "op": "gt", "value": 1.5}]}]})");
    // The view's order over the whole table, hidden record included, is r5 r4 r3 r2 r1. Taking row
    // 0, r5, to boundary 3 puts it in front of r2, and r1 keeps its place at the end: r4 r3 r5 r2
    // r1.
    QTest::newRow("sorted and filtered: the view's order is stored, hidden records at their places")
        << sorted << 0 << 3 << QStringList{"4", "3", "5", "2", "1"} << QStringList{"r4", "r3", "r5", "r2", "r1"};
    // Row 2 is r3, and boundary 4 lies past the last shown row. That means the end of the stored
    // list and not the place just after r2, so r3 lands behind the hidden r1.
    QTest::newRow("down from the next-to-last shown row goes after hidden records")
        << sorted << 2 << 4 << QStringList{"5", "4", "2", "1", "3"} << QStringList{"r5", "r4", "r2", "r1", "r3"};

    const QJsonObject shared = obj(R"({"v": 1, "fields": [{"id": "a", "name": "A", "type": "text"}],
      "records": [{"id": "x", "cells": {"a": "1"}}, {"id": "x", "cells": {"a": "2"}}, {"cells": {"a": "3"}},
                  {"cells": {"a": "4"}}],
      "views": [{"id": "w", "fieldOrder": ["a"], "sorts": [], "query": "", "filters": []}]})");
    // Two records share the id x and two have none, so a move that finds its record by id would
    // pick the wrong one or copy it. Here the fourth record goes to boundary 1, and the texts 1 4
    // 2 3 show that each record is still there once.
    QTest::newRow("shared and missing ids: nothing lost or doubled")
        << shared << 3 << 1 << QStringList{"1", "4", "2", "3"} << QStringList{"x", "", "x", ""};
    // The ids read the same before and after this move; only the stored texts show that the second
    // x is now first.
    QTest::newRow("the second of two equal ids moves")
        << shared << 1 << 0 << QStringList{"2", "1", "3", "4"} << QStringList{"x", "x", "", ""};
}

// The document is a copy fetched for this row and is rewritten in place. moveRecord() must report
// true even for a drop on itself, where the order does not change.
void TstTablegridGrid::moveRow()
{
    QFETCH(QJsonObject, doc);
    QFETCH(int, index);
    QFETCH(int, target);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, ids);
    const QJsonObject filtersBefore = QuorTableDoc::view(doc);
    QVERIFY(TableGridRules::moveRecord(doc, index, target));
    QCOMPARE(cellTexts(doc, QStringLiteral("a")), stored);
    QStringList gotIds;
    for (const QJsonObject &r : QuorTableDoc::records(doc))
        gotIds.append(r.value(u"id").toString());
    QCOMPARE(gotIds, ids);
    const QJsonObject view = QuorTableDoc::view(doc);
    // The moved order is now the stored order, so the sort has to be gone: left in place it would
    // arrange the rows again and undo the drag. The filters decide only which rows show, so they
    // must come through untouched.
    QCOMPARE(view.value(u"sorts").toArray().size(), 0);
    QCOMPARE(view.value(u"filters"), filtersBefore.value(u"filters"));
}

// The elide mode travels as an int column and is cast back in the test. The widths cover a text
// that fits, texts cut at either end, and one pixel, where not even the ellipsis has room.
void TstTablegridGrid::textCacheGivesWhatTheMetricsGive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("width");
    QTest::newRow("fits") << "2024-03-15" << int(Qt::ElideRight) << 136.0;
    QTest::newRow("cut on the right") << "a date far too long for its column" << int(Qt::ElideRight) << 60.0;
    QTest::newRow("a number cut on the left") << "1,234,567,890.125" << int(Qt::ElideLeft) << 40.5;
    QTest::newRow("nothing fits") << "wide" << int(Qt::ElideRight) << 1.0;
    QTest::newRow("empty") << "" << int(Qt::ElideLeft) << 80.0;
    QTest::newRow("other scripts") << "表格 طاولة 🙂 table" << int(Qt::ElideRight) << 70.0;
}

// What the cache gives is what the font's metrics give, asked again, at
// another width, after the font changed, and after the cache started again.
void TstTablegridGrid::textCacheGivesWhatTheMetricsGive()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(double, width);
    const auto elide = Qt::TextElideMode(mode);
    QFont small = QApplication::font();
    small.setPixelSize(12);
    QFont large = small;
    large.setPixelSize(17);
    large.setBold(true);

    TableGridTextCache cache(small);
    // The first round fills the cache and the second must be answered the same from what was kept.
    // The call 30 pixels wider in between catches an entry kept by text and mode alone, which
    // would give back the narrower cut.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(cache.elided(text, elide, width), QFontMetricsF(small).elidedText(text, elide, width));
        QCOMPARE(cache.elided(text, elide, width + 30), QFontMetricsF(small).elidedText(text, elide, width + 30));
        QCOMPARE(cache.advance(text), QFontMetricsF(small).horizontalAdvance(text));
    }
    // Both the cut text and its width depend on the font, so nothing measured with the small one
    // may be handed out after this call.
    cache.setFont(large);
    QCOMPARE(cache.elided(text, elide, width), QFontMetricsF(large).elidedText(text, elide, width));
    QCOMPARE(cache.advance(text), QFontMetricsF(large).horizontalAdvance(text));

    // Each number is a text not asked for before, so the loop pushes the cache past its limit. The
    // size may be at most one above kMaxEntries, and the text asked for at the start must still
    // come out right afterwards, whether or not its entry survived.
    for (int i = 0; i < TableGridTextCache::kMaxEntries; ++i)
        cache.elided(QString::number(i), elide, width);
    QVERIFY(cache.size() <= TableGridTextCache::kMaxEntries + 1);
    QCOMPARE(cache.elided(text, elide, width), QFontMetricsF(large).elidedText(text, elide, width));
}

// Each row draws one text with one set of flags in one box. The kept column says whether the cache
// is expected to hold a layout for it afterwards; the pixels have to match in either case, since a
// case the cache does not keep is drawn by the painter itself.
void TstTablegridGrid::keptTextPaintsWhatThePainterPaints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<bool>("kept"); // false: the painter draws it
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    // The left edge at 12.5 puts glyphs between whole pixels, so a kept text that was snapped to
    // the pixel grid would show up as a difference.
    const QRectF cell(12.5, 8, 136, 32);
    QTest::newRow("a line") << "item 1234 note 0" << (left | Qt::TextSingleLine) << cell << true;
    QTest::newRow("a number on the right") << "1,234,567.50" << int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine) << cell << true;
    QTest::newRow("wrapped past the box") << "a much longer text that wraps across several lines and overflows its cell"
                                          << (left | Qt::TextWrapAnywhere) << cell << true;
    QTest::newRow("wrapped within a tall box") << "a longer text that wraps onto a second line" << (left | Qt::TextWrapAnywhere)
                                               << QRectF(12, 8, 136, 120) << true;
    QTest::newRow("wrapped at words") << "words that wrap at their ends" << (left | Qt::TextWordWrap) << QRectF(3, 4, 90, 80) << true;
    QTest::newRow("breaks, returns and tabs") << "new\nline\rand\ttab" << (left | Qt::TextWrapAnywhere) << QRectF(12, 8, 136, 60) << true;
    QTest::newRow("breaks on a single line") << "new\nline" << (left | Qt::TextSingleLine) << cell << true;
    QTest::newRow("too wide for one line") << "a single line far too wide for the narrow box it is drawn in"
                                           << (left | Qt::TextSingleLine) << QRectF(10, 10, 80, 30) << true;
    QTest::newRow("unclipped") << "a single line far too wide for the narrow box"
                               << (left | Qt::TextSingleLine | Qt::TextDontClip) << QRectF(10, 10, 80, 30) << true;
    QTest::newRow("a centred chip") << "Choice 3" << int(Qt::AlignCenter) << QRectF(20.25, 30, 70, 22) << true;
    // Trailing blanks matter with right alignment: whether they count towards the line's width
    // decides where the visible part ends.
    QTest::newRow("trailing blanks on the right") << "value   " << int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine) << cell << true;
    QTest::newRow("other scripts") << "表格 طاولة 🙂 table" << (left | Qt::TextWrapAnywhere) << cell << true;
    QTest::newRow("right to left on the right") << "طاولة 12   " << int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine)
                                                << cell << true;
    QTest::newRow("right to left wrapped on the right") << "طاولة كبيرة جدا وطويلة طاولة أخرى"
                                                        << int(Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap)
                                                        << QRectF(12, 8, 90, 100) << true;
    QTest::newRow("wrapped on the right") << "lines of unequal widths wrapped on the right"
                                          << int(Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap)
                                          << QRectF(12, 8, 90, 100) << true;
    QTest::newRow("at the bottom") << "low" << int(Qt::AlignLeft | Qt::AlignBottom) << QRectF(5, 5, 60, 90) << true;
    QTest::newRow("no box") << "nothing" << left << QRectF(5, 5, 0, 20) << false;
    QTest::newRow("a mnemonic (the painter's own)") << "&File" << (left | Qt::TextShowMnemonic) << cell << false;
}

// A kept text paints, pixel for pixel, what the painter paints for the same
// text and box: the first time, again from what was kept, at another place,
// inside a cell's clip, in another font, with the painter's direction left to
// right (a widget's) and automatic (an image's), and after the cache started again.
void TstTablegridGrid::keptTextPaintsWhatThePainterPaints()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(QRectF, box);
    QFETCH(bool, kept);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    QFont large = font;
    large.setPixelSize(17);
    large.setBold(true);
    TableGridTextCache cache(font);
    // Both lambdas capture by reference, so changing this variable later changes how the following
    // checks paint, without passing it along.
    Qt::LayoutDirection direction = Qt::LeftToRight;
    // Sets up a fresh image and painter in the same state for both sides of a comparison, so that
    // the drawing call is the only difference.
    auto paint = [&](const QFont &f, const QRectF &r, const std::function<void(QPainter &)> &draw) {
        QImage image(240, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setLayoutDirection(direction);
        p.setRenderHint(QPainter::Antialiasing);
        // The clip is the box grown by 12 pixels at the sides and 8 above and below, the way a
        // cell surrounds its text, and is then held within 200 by 120. Text that overflows its box
        // is cut at the same place on both sides.
        p.setClipRect(QRectF(r.left() - 12, r.top() - 8, r.width() + 24, r.height() + 16).intersected(QRectF(0, 0, 200, 120)));
        p.setFont(f);
        p.setPen(QColor(40, 40, 60));
        draw(p);
        return image;
    };
    // A failing QCOMPARE leaves only this lambda, not the test. The check for an earlier failure
    // keeps the later calls from running on and burying the first report under more.
    auto check = [&](const QFont &f, const QRectF &r) {
        if (QTest::currentTestFailed())
            return;
        const QImage expected = paint(f, r, [&](QPainter &p) { p.drawText(r, flags, text); });
        const QImage got = paint(f, r, [&](QPainter &p) { cache.draw(p, r, flags, text); });
        QCOMPARE(got, expected);
    };
    for (int round = 0; round < 2; ++round)
        check(font, box);
    // Asked only after two paints of the same text and before anything else is drawn, so the count
    // speaks for this row's text alone.
    QCOMPARE(cache.layoutCount() > 0, kept);
    check(font, box.translated(37.5, 21.25));
    // The larger font is painted and then the first one again, with no call to setFont() in
    // between. The cache therefore has to follow the painter's font, and a layout shaped for one
    // must not be drawn for the other.
    check(large, box);
    check(font, box);
    direction = Qt::LayoutDirectionAuto;
    check(font, box);
    check(font, box);
    // One more distinct text than twice kMaxLayouts is drawn, so the cache must have let some
    // layouts go. The images are tiny because their pixels are not looked at.
    for (int i = 0; i < 2 * TableGridTextCache::kMaxLayouts + 1; ++i) {
        QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&scratch);
        p.setFont(font);
        cache.draw(p, box, flags, QString::number(i));
    }
    QVERIFY(cache.layoutCount() <= 2 * TableGridTextCache::kMaxLayouts);
    check(font, box);
}

// The first five rows are boxes large enough and on whole pixels, where the outline can be put
// together from pieces. 64 by 64 is the smallest box of that kind, and a width of 63 falls back to
// a single stroke although the height is 200.
void TstTablegridGrid::outlinePaintsWhatThePainterPaints_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QColor>("color");
    // The grid's line colours are translucent.
    QTest::newRow("grid") << QRectF(0, 0, 400, 300) << QPointF(32, 24) << 12.0 << QColor(0x24, 0x24, 0x22, 0x14);
    QTest::newRow("dark, moved") << QRectF(7, 3, 251, 97) << QPointF(5, 0) << 12.0 << QColor(0xf0, 0xf0, 0xee, 0x1a);
    QTest::newRow("opaque") << QRectF(0, 0, 400, 300) << QPointF(32, 24) << 12.0 << QColor(0xe2, 0xe2, 0xde);
    QTest::newRow("other radius") << QRectF(0, 0, 120, 90) << QPointF(1, 2) << 4.5 << QColor(200, 30, 60);
    QTest::newRow("smallest split") << QRectF(0, 0, 64, 64) << QPointF(0, 0) << 12.0 << QColor(20, 20, 20);
    // Stroked whole: too small to split, off whole pixels.
    QTest::newRow("too small") << QRectF(0, 0, 63, 200) << QPointF(0, 0) << 12.0 << QColor(20, 20, 20);
    QTest::newRow("half pixel box") << QRectF(0.5, 0, 200, 100) << QPointF(0, 0) << 12.0 << QColor(20, 20, 20);
    QTest::newRow("half pixel offset") << QRectF(0, 0, 200, 100) << QPointF(0, 0.5) << 12.0 << QColor(20, 20, 20);
    // Translucent colours are the hard case for pieces: where two of them touched the same pixel,
    // the colour would be blended twice and leave a darker dot at the joint. An opaque pen would
    // hide that.
    QTest::newRow("half transparent") << QRectF(0, 0, 200, 100) << QPointF(3, 3) << 12.0 << QColor(20, 20, 20, 120);
}

// The outline painted in pieces is, pixel for pixel, the painter's own rounded
// outline, over a background that shows any difference in blending.
void TstTablegridGrid::outlinePaintsWhatThePainterPaints()
{
    QFETCH(QRectF, box);
    QFETCH(QPointF, offset);
    QFETCH(double, radius);
    QFETCH(QColor, color);
    auto paint = [&](const std::function<void(QPainter &)> &draw) {
        QImage image(420, 330, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(offset);
        p.setPen(QPen(color, 1));
        p.setBrush(Qt::NoBrush);
        draw(p);
        return image;
    };
    // The painter centres a one pixel pen on its path, so the rectangle is inset by half a pixel.
    // For a box starting at 0 the line then covers exactly the pixels from 0 to 1.
    // paintRoundedOutline() is given the full box and has to arrive at the same line on its own.
    const QImage expected =
        paint([&](QPainter &p) { p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius); });
    const QImage got = paint([&](QPainter &p) { TableGridViewParts::paintRoundedOutline(p, box, radius); });
    QCOMPARE(got, expected);
}

// With a box 300 high and a radius of 12, the lower corners begin at 288. A band from 250 to 290
// ends inside the box and still overlaps them by 2 pixels, while one from 120 to 160 touches no
// corner. In the box 90 high, the band from 5 to 85 meets the corners at both ends.
void TstTablegridGrid::rowClipCutsWhatTheOutlineCuts_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QRectF>("band");
    QTest::newRow("last row") << QRectF(0, 0, 400, 300) << 12.0 << QRectF(0, 262, 400, 42);
    QTest::newRow("row half past the bottom") << QRectF(0, 0, 400, 300) << 12.0 << QRectF(0, 280, 400, 42);
    QTest::newRow("first row") << QRectF(0, 0, 400, 300) << 12.0 << QRectF(0, -10, 400, 41);
    QTest::newRow("row within reach of the bottom") << QRectF(0, 0, 400, 300) << 12.0 << QRectF(0, 250, 400, 40);
    QTest::newRow("tall row over both") << QRectF(0, 0, 400, 90) << 12.0 << QRectF(0, 5, 400, 80);
    QTest::newRow("middle row") << QRectF(0, 0, 400, 300) << 12.0 << QRectF(0, 120, 400, 40);
    QTest::newRow("off whole pixels") << QRectF(0.5, 0, 301, 200.5) << 4.5 << QRectF(0, 170.25, 301, 33.5);
}

// A row near a corner is clipped by a path spanning only the row: what it lets through of
// the row is, pixel for pixel, what the grid's whole outline lets through.
void TstTablegridGrid::rowClipCutsWhatTheOutlineCuts()
{
    QFETCH(QRectF, box);
    QFETCH(double, radius);
    QFETCH(QRectF, band);
    auto paint = [&](const QPainterPath &clip) {
        QImage image(420, 330, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(8, 12);
        // The band is set as a clip first and the path is intersected with it. The comparison is
        // thus limited to the row, and a path that ends outside the band in another way than the
        // whole outline does is not counted as a difference.
        p.setClipRect(band);
        p.setClipPath(clip, Qt::IntersectClip);
        // The fill reaches 20 pixels past the band on each side, so what is visible at the edges
        // is decided by the clip alone. Its colour is translucent, which lets partly covered
        // pixels along the arc show in the result.
        p.fillRect(band.adjusted(-20, -20, 20, 20), QColor(30, 90, 200, 160));
        p.setPen(Qt::black);
        p.drawText(band, Qt::AlignCenter, QStringLiteral("Row text gQ"));
        return image;
    };
    QPainterPath whole;
    whole.addRoundedRect(box, radius, radius);
    QCOMPARE(paint(TableGridViewParts::roundedClipFor(box, radius, band)), paint(whole));
}

using DocEdit = std::function<void(QJsonObject &)>;

void TstTablegridGrid::rowsFollowEveryEdit_data()
{
    QTest::addColumn<QList<DocEdit>>("edits");
    // The edits run after this function has returned, so the lambdas copy what they need. The
    // copied pointers stay valid because they point at string literals; a pointer into a temporary
    // string would not.
    auto cell = [](const char *record, const char *field, const QJsonValue &v) -> DocEdit {
        return [=](QJsonObject &d) { QuorTableDoc::setCell(d, QString::fromLatin1(record), QString::fromLatin1(field), v); };
    };
    auto records = [](const char *json) -> DocEdit {
        return [=](QJsonObject &d) { d.insert(QStringLiteral("records"), QJsonDocument::fromJson(json).array()); };
    };
    // The two numbers stand for a user typing 5 and then 55. The computed field is twice the
    // number, so it goes from 10 to 110, and the last edit touches a field the formula does not
    // read.
    QTest::newRow("typing into a cell a formula reads")
        << QList<DocEdit>{cell("r2", "n", 5), cell("r2", "n", 55), cell("r2", "t", QStringLiteral("typed"))};
    QTest::newRow("records added, deleted, moved")
        << QList<DocEdit>{[](QJsonObject &d) { QuorTableDoc::addRecord(d, QStringLiteral("r2")); },
                          [](QJsonObject &d) { QuorTableDoc::deleteRecord(d, QStringLiteral("r1")); },
                          [](QJsonObject &d) { QuorTableDoc::moveRecord(d, QStringLiteral("r3"), QStringLiteral("r2")); },
                          cell("r3", "n", 9)};
    // Covers lists that are hard to follow by id: r1 twice, a record with no id, and an array
    // holding the plain number 7. The last step puts in a proper list again, to show that the grid
    // recovers from the one before.
    QTest::newRow("ids repeated, missing, then a list that is not records")
        << QList<DocEdit>{records(R"([{"id": "r1", "cells": {"n": 1}}, {"id": "r1", "cells": {"n": 2}}, {"cells": {"n": 3}}])"),
                          cell("r1", "n", 4), records(R"([{"id": "r1", "cells": {"n": 1}}, 7])"),
                          records(R"([{"id": "r9", "cells": {"t": "back"}}])")};
}

// Between an edit and its formula run the grid shows each record's stored cells
// as the document holds them now; once the run lands, what a whole computation
// of the shown records gives.
void TstTablegridGrid::rowsFollowEveryEdit()
{
    // Two checks follow each edit: at once, that the stored cells on screen are current, and then,
    // after waiting for up to 20 seconds, that the rows equal filteredRecords() worked out over
    // the whole document.
    QFETCH(QList<DocEdit>, edits);
    QJsonObject doc = gridDoc();
    QJsonArray fields = doc.value(u"fields").toArray();
    fields.append(obj(R"({"id": "f", "name": "Twice", "type": "formula", "formula": "{#n} * 2"})"));
    doc.insert(QStringLiteral("fields"), fields);
    QuorTableSession session;
    session.replace(doc, false);
    TableGridView grid(nullptr, session);
    grid.resize(900, 600);
    // Waits for the first run before any edit is made, so that the loop starts from a grid that is
    // up to date.
    QTRY_COMPARE_WITH_TIMEOUT(grid.shownRecords(), QuorTableDoc::filteredRecords(session.document()), 20000);
    for (const DocEdit &edit : edits) {
        QVERIFY(session.mutate(std::nullopt, edit));
        const QList<QJsonObject> stored = QuorTableDoc::records(session.document());
        for (const QJsonObject &row : grid.shownRecords()) {
            if (!row.value(u"id").isString())
                continue; // no id: nothing to follow it by
            QList<QJsonObject> same;
            for (const QJsonObject &r : stored) {
                if (r.value(u"id").isString() && r.value(u"id") == row.value(u"id"))
                    same.append(r);
            }
            QVERIFY2(!same.isEmpty(), "a deleted record is still shown");
            if (same.size() > 1)
                continue; // a repeated id: which record stands for it is the run's to say
            QJsonObject shownCells = row.value(u"cells").toObject();
            QJsonObject storedCells = same.first().value(u"cells").toObject();
            // The computed field is taken out of both sides, because until the run lands the grid
            // may still show the old result. The cells a user types must be right straight away.
            shownCells.remove(QStringLiteral("f"));
            storedCells.remove(QStringLiteral("f"));
            QCOMPARE(shownCells, storedCells);
        }
        QTRY_COMPARE_WITH_TIMEOUT(grid.shownRecords(), QuorTableDoc::filteredRecords(session.document()), 20000);
    }
}

// Five lists of edits are each run twice, once with the runs still going and once waiting after
// each edit. An edit that arrives while an earlier run is unfinished takes another path through
// the grid than one made in a settled grid.
void TstTablegridGrid::editsFollowedInPlace_data()
{
    QTest::addColumn<QList<DocEdit>>("edits");
    QTest::addColumn<bool>("landBetween");
    auto cell = [](const char *record, const char *field, const QJsonValue &v) -> DocEdit {
        return [=](QJsonObject &d) { QuorTableDoc::setCell(d, QString::fromLatin1(record), QString::fromLatin1(field), v); };
    };
    // The last edit goes to r4, which the filter holds back: a change to a record with no row on
    // screen must leave the shown rows right too.
    const QList<DocEdit> typing{cell("r2", "t", QStringLiteral("t")), cell("r2", "t", QStringLiteral("ty")),
                                cell("r2", "t", QStringLiteral("typ")), cell("r4", "t", QStringLiteral("hidden"))};
    const QList<DocEdit> formula{cell("r1", "n", 5), cell("r1", "n", 50), cell("r3", "n", 7)};
    // r3 sorts last, then first; r1 leaves the filter, r4 enters it.
    const QList<DocEdit> sortAndFilter{cell("r3", "s", QStringLiteral("a")), cell("r1", "c", false),
                                       cell("r4", "c", true), cell("r4", "s", QStringLiteral("zz"))};
    // Each change to the list is followed by typing into a record, since adding, deleting or
    // moving shifts the row numbers that the typed record is found by.
    const QList<DocEdit> records{
        [](QJsonObject &d) { QuorTableDoc::addRecord(d, QStringLiteral("r2")); }, cell("r1", "t", QStringLiteral("after add")),
        [](QJsonObject &d) { QuorTableDoc::deleteRecord(d, QStringLiteral("r3")); }, cell("r2", "n", 3),
        [](QJsonObject &d) { QuorTableDoc::moveRecord(d, QStringLiteral("r2"), QStringLiteral("r1")); }, cell("r2", "n", 4)};
    // Changes to the fields are mixed with typing, because a rename, a new type or a new sort
    // makes what the grid keeps for its columns out of date, and the next cell edit has to build
    // on the renewed state.
    const QList<DocEdit> fields{
        [](QJsonObject &d) { QuorTableDoc::renameField(d, QStringLiteral("t"), QStringLiteral("Name")); }, cell("r1", "t", QStringLiteral("x")),
        [](QJsonObject &d) { QuorTableDoc::changeType(d, QStringLiteral("n"), QStringLiteral("text"), {}); }, cell("r1", "n", QStringLiteral("y")),
        [](QJsonObject &d) { QuorTableDoc::setSort(d, QStringLiteral("t"), QStringLiteral("desc")); }, cell("r2", "t", QStringLiteral("z")),
        // A record typed into, then a field of it made a formula before the run has its values.
        cell("r1", "t", QStringLiteral("w")),
        [](QJsonObject &d) { QuorTableDoc::changeType(d, QStringLiteral("t"), QStringLiteral("formula"), {}); }};
    for (bool land : {false, true}) {
        const char *when = land ? ", each run landed" : ", runs still going";
        QTest::addRow("typing into a plain cell%s", when) << typing << land;
        QTest::addRow("typing into a cell a formula reads%s", when) << formula << land;
        QTest::addRow("typing into the sorted and the filtered field%s", when) << sortAndFilter << land;
        QTest::addRow("records added, deleted, moved%s", when) << records << land;
        QTest::addRow("fields renamed, retyped, sorted by%s", when) << fields << land;
    }
}

// Whatever the edits, and whether or not their formula runs have landed, the grid
// shows what it would show had it built its rows and fields whole; once the run
// lands, what a grid opened afresh on the same document shows.
void TstTablegridGrid::editsFollowedInPlace()
{
    QFETCH(QList<DocEdit>, edits);
    QFETCH(bool, landBetween);
    QJsonObject doc = obj(R"({"v": 1,
      "fields": [{"id": "t", "name": "Title", "type": "text"}, {"id": "n", "name": "Count", "type": "number"},
                 {"id": "s", "name": "Key", "type": "text"}, {"id": "c", "name": "Shown", "type": "checkbox"},
                 {"id": "f", "name": "Twice", "type": "formula", "formula": "{#n} * 2"}],
      "records": [{"id": "r1", "cells": {"t": "one", "n": 1, "s": "b", "c": true}},
                  {"id": "r2", "cells": {"t": "two", "n": 2, "s": "c", "c": true}},
                  {"id": "r3", "cells": {"t": "three", "s": "d", "c": true}},
                  {"id": "r4", "cells": {"t": "four", "s": "a"}}],
      "views": [{"id": "w", "name": "Grid", "type": "grid", "fieldOrder": ["t", "n", "s", "c", "f"],
                 "hiddenFieldIds": [], "sorts": [{"fieldId": "s", "direction": "asc"}], "query": "",
                 "filters": [{"fieldId": "c", "op": "is", "value": true}]}]})");
    QuorTableSession session;
    session.replace(doc, false);
    TableGridView grid(nullptr, session);
    grid.resize(900, 600);
    QTRY_VERIFY_WITH_TIMEOUT(!TableGridTestAccess::pending(grid), 20000);
    QCOMPARE(grid.shownRecords().size(), 3); // the filter holds r4 back
    // Waits for the run, lets the grid deal with its events, and then opens a second grid of the
    // same size on a separate session with the same document. That grid knows none of the edits,
    // so anything the first one carried along wrongly shows as a difference.
    auto landed = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!TableGridTestAccess::pending(grid), 20000);
        QCoreApplication::processEvents();
        QuorTableSession fresh;
        fresh.replace(session.document(), false);
        TableGridView afresh(nullptr, fresh);
        afresh.resize(900, 600);
        QTRY_VERIFY_WITH_TIMEOUT(!TableGridTestAccess::pending(afresh), 20000);
        QCOMPARE(TableGridTestAccess::shown(grid), TableGridTestAccess::shown(afresh));
        QCOMPARE(grid.shownRecords(), QuorTableDoc::filteredRecords(session.document()));
    };
    for (const DocEdit &edit : edits) {
        QVERIFY(session.mutate(std::nullopt, edit));
        // The snapshot has to be taken before rebuildWhole(), which overwrites the state that the
        // in-place update produced. The rebuilt rows stay in the grid, so each edit is followed
        // from a state built whole.
        const TableGridTestAccess::Shown followed = TableGridTestAccess::shown(grid);
        TableGridTestAccess::rebuildWhole(grid);
        QCOMPARE(followed, TableGridTestAccess::shown(grid));
        if (landBetween)
            landed();
    }
    // In the rows that do not wait between edits this is the only landing checked, and it has to
    // cover the edits of the whole list at once.
    landed();
}

// The rows differ in what has to be painted again: a single cell, the computed cells, rows that
// change places, headers, and a shift of everything below a row whose height changes. A cell text
// with a line break in it is what changes a row's height.
void TstTablegridGrid::screenShowsEveryEdit_data()
{
    QTest::addColumn<QList<DocEdit>>("edits");
    QTest::addColumn<int>("moreRecords"); // below the others: a grid taller than its window
    QTest::addColumn<int>("scrolled");    // pixels down before the edits
    auto cell = [](const char *record, const char *field, const QJsonValue &v) -> DocEdit {
        return [=](QJsonObject &d) { QuorTableDoc::setCell(d, QString::fromLatin1(record), QString::fromLatin1(field), v); };
    };
    QTest::newRow("typing into a plain cell")
        << QList<DocEdit>{cell("r2", "t", QStringLiteral("t")), cell("r2", "t", QStringLiteral("ty")),
                          cell("r2", "t", QStringLiteral("two lines\nof text"))}
        << 0 << 0;
    QTest::newRow("typing into a cell a formula reads")
        << QList<DocEdit>{cell("r1", "n", 5), cell("r1", "n", 50), cell("r3", "n", 7), cell("r3", "n", QJsonValue())}
        << 0 << 0;
    QTest::newRow("typing into the sorted and the filtered field")
        << QList<DocEdit>{cell("r3", "s", QStringLiteral("a")), cell("r1", "c", false), cell("r4", "c", true)} << 0 << 0;
    QTest::newRow("records added and deleted")
        << QList<DocEdit>{[](QJsonObject &d) { QuorTableDoc::addRecord(d, QStringLiteral("r2")); },
                          [](QJsonObject &d) { QuorTableDoc::deleteRecord(d, QStringLiteral("r3")); }, cell("r2", "n", 3)}
        << 0 << 0;
    QTest::newRow("fields renamed and sorted by")
        << QList<DocEdit>{[](QJsonObject &d) { QuorTableDoc::renameField(d, QStringLiteral("t"), QStringLiteral("Name")); },
                          [](QJsonObject &d) { QuorTableDoc::setSort(d, QStringLiteral("t"), QStringLiteral("desc")); },
                          cell("r2", "t", QStringLiteral("a"))}
        << 0 << 0;
    // A row that grows or shrinks moves every row below it, down to past the window's edge.
    QTest::newRow("a row grows and shrinks above many more")
        << QList<DocEdit>{cell("r2", "t", QStringLiteral("two lines\nof text")), cell("r2", "t", QStringLiteral("two")),
                          cell("r1", "t", QStringLiteral("one\nand\nthree lines")), cell("x3", "t", QStringLiteral("a\nb"))}
        << 30 << 0;
    // Rows that move under the header, and a row that grows while the grid is scrolled.
    QTest::newRow("a row grows and shrinks in a scrolled grid")
        << QList<DocEdit>{cell("x8", "t", QStringLiteral("eight\nlines")), cell("x8", "t", QStringLiteral("x")),
                          cell("x3", "t", QStringLiteral("a\nb\nc"))}
        << 30 << 150;
}

// An edit repaints only the rows it changed, and a formula run the rows whose values
// it changed: what the window shows after each edit, before and after its run lands,
// is what painting the whole grid afresh shows.
void TstTablegridGrid::screenShowsEveryEdit()
{
    QFETCH(QList<DocEdit>, edits);
    QFETCH(int, moreRecords);
    QFETCH(int, scrolled);
    QJsonObject doc = obj(R"({"v": 1,
      "fields": [{"id": "t", "name": "Title", "type": "text"}, {"id": "n", "name": "Count", "type": "number"},
                 {"id": "s", "name": "Key", "type": "text"}, {"id": "c", "name": "Shown", "type": "checkbox"},
                 {"id": "f", "name": "Twice", "type": "formula", "formula": "{#n} * 2"}],
      "records": [{"id": "r1", "cells": {"t": "one", "n": 1, "s": "b", "c": true}},
                  {"id": "r2", "cells": {"t": "two", "n": 2, "s": "c", "c": true}},
                  {"id": "r3", "cells": {"t": "three", "s": "d", "c": true}},
                  {"id": "r4", "cells": {"t": "four", "s": "a"}}],
      "views": [{"id": "w", "name": "Grid", "type": "grid", "fieldOrder": ["t", "n", "s", "c", "f"],
                 "hiddenFieldIds": [], "sorts": [{"fieldId": "s", "direction": "asc"}], "query": "",
                 "filters": [{"fieldId": "c", "op": "is", "value": true}]}]})");
    QJsonArray records = doc.value(u"records").toArray();
    for (int i = 0; i < moreRecords; ++i) {
        // The sort keys are padded to two digits, so text order equals number order: z03 comes
        // before z10, while z3 would come after it. They start with z, which puts these records
        // below the first ones, and their ticked checkbox lets them through the filter.
        records.append(QJsonObject{{"id", QStringLiteral("x%1").arg(i)},
                                   {"cells", QJsonObject{{"t", QStringLiteral("more %1").arg(i)}, {"n", i},
                                                         {"s", QStringLiteral("z%1").arg(i, 2, 10, QChar(u'0'))},
                                                         {"c", true}}}});
    }
    doc.insert(QStringLiteral("records"), records);
    QuorTableSession session;
    session.replace(doc, false);
    TableGridView grid(nullptr, session);
    grid.resize(900, 600);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const auto painted = [&] { // every update asked for painted and on the screen
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    };
    // Compares two pictures of the viewport: what the partial repaints have left on the screen,
    // and a grab, which paints the widget anew. A row that was not asked to repaint is old in the
    // first and right in the second. Both are turned into RGB32 so that pixel format and alpha
    // cannot make them differ.
    const auto matches = [&](const char *when) {
        painted();
        const QRect area(grid.viewport()->mapTo(&grid, QPoint(0, 0)), grid.viewport()->size());
        const QImage shown = grid.screen()->grabWindow(grid.winId()).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
        const QImage whole = grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(shown == whole, when);
    };
    // After the revisions agree, events are processed once more, so that updates which the landing
    // has set off are on their way before the next comparison.
    const auto land = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!TableGridTestAccess::pending(grid), 20000);
        QCoreApplication::processEvents();
    };
    land();
    // setValue() clamps to the scroll bar's present range, so the scroll waits until the window is
    // shown and the first run has landed.
    grid.verticalScrollBar()->setValue(scrolled);
    matches("opened");
    for (const DocEdit &edit : edits) {
        QVERIFY(session.mutate(std::nullopt, edit));
        matches("after the edit");
        // The assertions inside the lambdas return from the lambda only; this check is what stops
        // the test at the first edit that goes wrong.
        if (QTest::currentTestFailed())
            return;
        land();
        matches("after its run");
        if (QTest::currentTestFailed())
            return;
    }
}

// measuredRows() is a running total, so each expected number is the one before plus the rows
// measured since: 3 at first, 4 after one cell changed, 7 after a new width, still 7 when nothing
// changed, and 10 after a field got another type. In each step setFields() is called before
// setRecords(), as the rows are measured against the fields.
void TstTablegridGrid::typingMeasuresOneRowAgain()
{
    QJsonObject doc = gridDoc();
    TableGridLayout layout;
    const QList<QJsonObject> fields = QuorTableDoc::visibleFields(doc);
    layout.setFields(fields, {}, 900);
    layout.setRecords(QuorTableDoc::records(doc), {});
    QCOMPARE(layout.measuredRows(), 3);
    QuorTableDoc::setCell(doc, "r2", "t", QStringLiteral("two, and a longer line"));
    layout.setFields(fields, {}, 900);
    layout.setRecords(QuorTableDoc::records(doc), {});
    QCOMPARE(layout.measuredRows(), 4);
    layout.setFields(fields, {}, 1200); // every width changes: every row again
    layout.setRecords(QuorTableDoc::records(doc), {});
    QCOMPARE(layout.measuredRows(), 7);
    // The heights are kept to show that a pass which measures nothing also changes nothing.
    const QList<double> heights = layout.heights();
    layout.setFields(fields, {}, 1200); // nothing changed: nothing measured
    layout.setRecords(QuorTableDoc::records(doc), {});
    QCOMPARE(layout.measuredRows(), 7);
    QCOMPARE(layout.heights(), heights);
    QList<QJsonObject> retyped = fields; // the same widths, another type: every row again
    retyped[0].insert(QStringLiteral("type"), QStringLiteral("url"));
    layout.setFields(retyped, {}, 1200);
    layout.setRecords(QuorTableDoc::records(doc), {});
    QCOMPARE(layout.measuredRows(), 10);
}

// Each row selects a cell, sends one key and states four results: whether the grid took the key,
// which cell is selected, what the document then holds there, and whether an editor is open. A key
// that is not taken has to leave the value alone, so that whatever handles it next finds the table
// unchanged.
void TstTablegridGrid::gridKeys_data()
{
    QTest::addColumn<QString>("cell");     // selected before the key, "record:field"
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QString>("selected"); // after the key; empty: none
    QTest::addColumn<QByteArray>("value"); // of the first selected cell after the key
    QTest::addColumn<bool>("editing");

    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("right arrow") << "r1:t" << int(Qt::Key_Right) << "" << none << true << "r1:n" << QByteArray("11") << false;
    QTest::newRow("down in the last row stays") << "r3:t" << int(Qt::Key_Down) << "" << none << true << "r3:t" << QByteArray("<absent>") << false;
    QTest::newRow("left in the first column stays") << "r1:t" << int(Qt::Key_Left) << "" << none << true << "r1:t" << QByteArray("\"one\"") << false;
    // The typed letter replaces the text instead of adding to it, and it is in the document at
    // once, while the editor is still open.
    QTest::newRow("typing starts an edit with the letter") << "r1:t" << int(Qt::Key_A) << "a" << none << true << "r1:t" << QByteArray("\"a\"") << true;
    QTest::newRow("a digit on a number cell stores it") << "r2:n" << int(Qt::Key_7) << "7" << none << true << "r2:n" << QByteArray("7") << true;
    // The editor opens, but x is not a number, so the stored 11 stays until the text can be read
    // as one. With 7 in the row above, the value is stored as a number, without quotes.
    QTest::newRow("a letter on a number cell keeps it") << "r1:n" << int(Qt::Key_X) << "x" << none << true << "r1:n" << QByteArray("11") << true;
    QTest::newRow("return edits the current text") << "r1:t" << int(Qt::Key_Return) << "\r" << none << true << "r1:t" << QByteArray("\"one\"") << true;
    QTest::newRow("space on a true checkbox") << "r1:c" << int(Qt::Key_Space) << " " << none << true << "r1:c" << QByteArray("false") << false;
    // Only a real true counts as ticked. The text "yes" is therefore not ticked, and the space bar
    // turns it into true instead of false.
    QTest::newRow("space on a text checkbox") << "r2:c" << int(Qt::Key_Space) << " " << none << true << "r2:c" << QByteArray("true") << false;
    QTest::newRow("space on an empty checkbox") << "r3:c" << int(Qt::Key_Space) << " " << none << true << "r3:c" << QByteArray("true") << false;
    QTest::newRow("a letter on a checkbox passes on") << "r3:c" << int(Qt::Key_A) << "a" << none << false << "r3:c" << QByteArray("<absent>") << false;
    // Clearing removes the cell's entry from the record; it does not leave an empty text behind.
    QTest::newRow("backspace clears") << "r1:t" << int(Qt::Key_Backspace) << "\b" << none << true << "r1:t" << QByteArray("<absent>") << false;
    QTest::newRow("escape deselects") << "r1:t" << int(Qt::Key_Escape) << "\x1b" << none << true << "" << QByteArray() << false;
    QTest::newRow("tab passes on") << "r1:t" << int(Qt::Key_Tab) << "\t" << none << false << "r1:t" << QByteArray("\"one\"") << false;
    QTest::newRow("copy of an empty cell passes on") << "r3:t" << int(Qt::Key_C) << "c" << ctrl << false << "r3:t" << QByteArray("<absent>") << false;
    QTest::newRow("shift-paste passes on") << "r1:t" << int(Qt::Key_V) << "V" << int(ctrl | Qt::ShiftModifier) << false << "r1:t" << QByteArray("\"one\"") << false;
    QTest::newRow("option key passes on") << "r1:t" << int(Qt::Key_V) << "v" << int(Qt::AltModifier) << false << "r1:t" << QByteArray("\"one\"") << false;
}

void TstTablegridGrid::gridKeys()
{
    QFETCH(QString, cell);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(bool, consumed);
    QFETCH(QString, selected);
    QFETCH(QByteArray, value);
    QFETCH(bool, editing);

    QuorTableSession session;
    session.replace(gridDoc(), false);
    TableGridView grid(nullptr, session);
    int changes = 0;
    grid.onChange = [&] { ++changes; };
    grid.resize(900, 400);
    const QStringList parts = cell.split(u':');
    grid.selectCell(parts[0], parts[1], false, false);
    // The number of records is noted before the key, since none of the keys in the table may add
    // or delete one, not even the down arrow in the last row.
    const qsizetype records = QuorTableDoc::records(session.document()).size();

    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCOMPARE(grid.handleGridKey(&event), consumed);
    QCOMPARE(grid.selectedCell() ? grid.selectedCell()->key() : QString(), selected);
    QCOMPARE(grid.editingCellKey().has_value(), editing);
    QCOMPARE(QuorTableDoc::records(session.document()).size(), records);
    // Escape leaves no cell selected, so there is no value to read and the row ends here.
    if (selected.isEmpty())
        return;
    const QStringList after = selected.split(u':');
    // The value is read from the session's document and not from the grid, so a change that was
    // only drawn would not pass.
    for (const QJsonObject &r : QuorTableDoc::records(session.document())) {
        if (r.value(u"id").toString() == after[0])
            QCOMPARE(compact(r.value(u"cells").toObject().value(after[1])), value);
    }
}

// Even keys that would edit or delete something are left to others when no cell is selected. The
// empty history at the end shows that none of the four changed the table, and that loading with
// replace(..., false) did not leave an undo step either.
void TstTablegridGrid::keysWithoutSelectionPassOn()
{
    QuorTableSession session;
    session.replace(gridDoc(), false);
    TableGridView grid(nullptr, session);
    for (int key : {int(Qt::Key_Down), int(Qt::Key_Return), int(Qt::Key_A), int(Qt::Key_Backspace)}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_A ? QStringLiteral("a") : QString());
        QVERIFY(!grid.handleGridKey(&event));
    }
    QCOMPARE(session.past().size(), 0);
}

// The grid claims its command keys before any window shortcut (ShortcutOverride)
// and then carries them out: the table's history, and the selected cell's clipboard.
void TstTablegridGrid::historyAndClipboardKeysAreTheGrids_data()
{
    QTest::addColumn<bool>("undoFirst");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected"); // r1:t after an edit to "edited", the undo when asked and the key
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("undo") << false << int(Qt::Key_Z) << ctrl << QStringLiteral("one");
    QTest::newRow("redo with Ctrl+Shift+Z") << true << int(Qt::Key_Z) << int(ctrl | Qt::ShiftModifier) << QStringLiteral("edited");
    QTest::newRow("redo with Ctrl+Y") << true << int(Qt::Key_Y) << ctrl << QStringLiteral("edited");
    QTest::newRow("paste the copied cell") << false << int(Qt::Key_V) << ctrl << QStringLiteral("two");
}

// The order of the steps matters. r2 is copied while selected, r1 is then edited through the
// session as one step of history, and r1 is selected last so that a paste lands there. Undo gives
// one, redo gives edited again, and paste puts two over the edit.
void TstTablegridGrid::historyAndClipboardKeysAreTheGrids()
{
    QFETCH(bool, undoFirst);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    QuorTableSession session;
    session.replace(gridDoc(), false);
    TableGridView grid(nullptr, session);
    grid.resize(900, 400);
    const auto press = [&](int k, Qt::KeyboardModifiers mods) {
        QKeyEvent override(QEvent::ShortcutOverride, k, mods);
        // A new event starts out accepted, so without this line the check below would pass even
        // for a grid that paid it no attention.
        override.ignore();
        QApplication::sendEvent(&grid, &override);
        QVERIFY(override.isAccepted());
        QKeyEvent event(QEvent::KeyPress, k, mods);
        QVERIFY(grid.handleGridKey(&event));
    };
    grid.selectCell(QStringLiteral("r2"), QStringLiteral("t"), false, false);
    press(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two"));
    session.mutate(std::nullopt, [](QJsonObject &doc) {
        QuorTableDoc::setCell(doc, QStringLiteral("r1"), QStringLiteral("t"), QStringLiteral("edited"));
    });
    grid.selectCell(QStringLiteral("r1"), QStringLiteral("t"), false, false);
    if (undoFirst)
        press(Qt::Key_Z, Qt::ControlModifier);
    press(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(cellTexts(session.document(), QStringLiteral("t")).first(), expected);
}

// Escape on a selected cell clears the selection; the window's own Escape (the shell's, closing a
// floating panel) waits for the next one.
void TstTablegridGrid::escapeClearsTheSelectionBeforeTheWindowsShortcut()
{
    // The grid sits in a window that has its own Escape action, and the counter shows which of the
    // two got the key. The first press must clear the selection and leave the count at 0; with
    // nothing selected, the second must reach the action.
    QuorTableSession session;
    session.replace(gridDoc(), false);
    QWidget window;
    auto *grid = new TableGridView(nullptr, session, &window);
    grid->resize(900, 400);
    int closes = 0;
    auto *close = new QAction(&window);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, &window, [&] { ++closes; });
    window.addAction(close);
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A shortcut with window context fires only in the active window. Without waiting for
    // activation, the 0 after the first press could pass for the wrong reason.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    grid->setFocus(Qt::MouseFocusReason);
    grid->selectCell(QStringLiteral("r1"), QStringLiteral("t"), false, false);
    // The key goes to the native window and not straight to the grid, so Qt's own routing decides
    // between the shortcut and the focused widget. Calling handleGridKey() here would skip what is
    // being tested.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!grid->selectedCell());
    QCOMPARE(closes, 0);
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QCOMPARE(closes, 1);
}

// A scroll closes the grid's popups, except a column menu open on its name section.
void TstTablegridGrid::scrollKeepsOnlyTheNameMenu_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<bool>("stays");
    QTest::newRow("name") << int(TableColumnSection::name) << true;
    QTest::newRow("type") << int(TableColumnSection::type) << false;
}

void TstTablegridGrid::scrollKeepsOnlyTheNameMenu()
{
    QFETCH(int, section);
    QFETCH(bool, stays);
    QJsonObject doc = gridDoc();
    // Sixty records take the place of the usual three, so that the rows are taller than the 400
    // pixel window and there is something to scroll. The check on the scroll bar's maximum guards
    // this.
    QJsonArray records;
    for (int i = 0; i < 60; ++i)
        records.append(QJsonObject{{"id", QStringLiteral("r%1").arg(i)}, {"cells", QJsonObject{{"t", QString::number(i)}}}});
    doc.insert(QStringLiteral("records"), records);
    QuorTableSession session;
    session.replace(doc, false);
    QWidget window;
    window.resize(900, 400);
    auto *grid = new TableGridView(nullptr, session, &window);
    grid->setGeometry(0, 0, 900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    grid->openColumnMenu(QStringLiteral("t"), TableColumnSection(section));
    QList<DropdownPanel *> panels = grid->findChildren<DropdownPanel *>();
    QCOMPARE(panels.size(), 1);
    // Closing a panel may also destroy it. The guarded pointer turns null in that case, and the
    // comparison at the end counts a destroyed menu as a closed one.
    QPointer<DropdownPanel> menu = panels.first();
    QTRY_VERIFY(menu->isPresented());
    QVERIFY(grid->verticalScrollBar()->maximum() > 0);
    grid->verticalScrollBar()->setValue(120);
    QCoreApplication::processEvents();
    QCOMPARE(menu && menu->isPresented(), stays);
}

// Tries three ways of changing the table: opening an editor, clearing the selected cell with
// Backspace, and moving the first row to the end. Whether the key counts as handled is left open;
// what matters is that the document still equals a fresh copy of the fixture.
void TstTablegridGrid::readOnlyGridRefusesEdits()
{
    QuorTableSession session;
    session.replace(gridDoc(), false);
    TableGridView grid(nullptr, session);
    grid.setReadOnly(true);
    grid.selectCell(QStringLiteral("r1"), QStringLiteral("t"), true, false);
    QVERIFY(!grid.editingCellKey());
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    grid.handleGridKey(&del);
    grid.moveRow(0, 3);
    QCOMPARE(session.document(), gridDoc());
}

// A right click on a cell of a table with frozen rows and columns: the menu shows every entry,
// none hidden in a scroll, in the groups the hairlines mark.
void TstTablegridGrid::cellMenuShowsWholeInGroups()
{
    QuorTableSession session;
    session.replace(gridDoc(), false);
    QWidget window;
    window.resize(1000, 800);
    auto *grid = new TableGridView(nullptr, session, &window);
    grid->setGeometry(0, 0, 1000, 800);
    grid->setFrozenColumns(1);
    grid->setFrozenRows(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect cell = grid->cellRect(QStringLiteral("r2"), QStringLiteral("n"));
    QVERIFY(!cell.isEmpty());
    // The cell's rectangle is in viewport coordinates, while the click goes to the window, so the
    // point has to be mapped first.
    const QPoint at = grid->viewport()->mapTo(&window, cell.center());
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, at);
    QCoreApplication::processEvents();

    DropdownPanel *menu = nullptr;
    for (DropdownPanel *p : grid->findChildren<DropdownPanel *>())
        if (p->isPresented())
            menu = p;
    QVERIFY(menu);
    QWidget *content = menu->content();
    QString shape;
    int entries = 0;
    // Walks the layout from top to bottom and writes the menu down as a string, e for an entry and
    // | for a divider. Layout items without a widget are skipped, and a widget of any other kind
    // fails the test.
    for (int i = 0; i < content->layout()->count(); ++i) {
        QWidget *w = content->layout()->itemAt(i)->widget();
        if (!w)
            continue;
        if (w->objectName() == u"contextMenuDivider") {
            shape += u'|';
            continue;
        }
        auto *row = qobject_cast<QuorrelContextMenuItemRow *>(w);
        QVERIFY(row);
        ++entries;
        shape += u'e';
        // Every entry is drawn whole: nothing of it is scrolled or clipped away.
        QVERIFY2(row->visibleRegion().boundingRect() == row->rect(), qPrintable(row->item().title));
    }
    // The groups hold 3, 6, 4 and 2 entries, 15 together. A new entry in the menu needs both this
    // number and the string below changed.
    QCOMPARE(entries, 15);
    QCOMPARE(shape, QStringLiteral("eee|eeeeee|eeee|ee"));
}

void TstTablegridGrid::cellEditorKeepsTheCellsTextInPlace_data()
{
    QTest::addColumn<QString>("fieldId");
    QTest::newRow("text, first column") << QStringLiteral("t");
    QTest::newRow("number, last column") << QStringLiteral("n");
}

// A hovered row shows its delete chip at the grid's right end. Neither the number drawn in
// the last column nor the in-cell editor lies under it, and once an edit begins its text
// stands exactly where the cell drew it.
void TstTablegridGrid::cellEditorKeepsTheCellsTextInPlace()
{
    QFETCH(QString, fieldId);
    QuorTableSession session;
    // There are only two columns, so the number is in the last one, next to the delete chip. The
    // general style makes the cell show 12 and not 12.00, the same characters the editor holds;
    // with the default format the two could not line up.
    session.replace(obj(R"({"v": 1,
      "fields": [{"id": "t", "name": "Title", "type": "text"},
                 {"id": "n", "name": "Count", "type": "number", "numberFormat": {"style": "general"}}],
      "records": [{"id": "r1", "cells": {"t": "one", "n": 12}}, {"id": "r2", "cells": {"t": "two", "n": 3}}],
      "views": [{"id": "w", "name": "Grid", "type": "grid", "fieldOrder": ["t", "n"],
                 "hiddenFieldIds": [], "sorts": [], "query": "", "filters": []}]})"),
                    false);
    QWidget window;
    window.resize(640, 300);
    auto *grid = new TableGridView(nullptr, session, &window);
    grid->setGeometry(0, 0, 640, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect cell = grid->cellRect(QStringLiteral("r1"), fieldId);
    QVERIFY(!cell.isEmpty());
    // The pointer is first parked near the window's lower right corner, away from the cell, so
    // that the first picture shows the text without the chip or other hover marks of its row.
    QTest::mouseMove(window.windowHandle(), QPoint(600, 290));
    QCoreApplication::processEvents();
    const QRect drawn = inkBounds(grid->viewport()->grab().toImage(), cell);
    QVERIFY(!drawn.isEmpty());

    const QPoint at = grid->viewport()->mapTo(&window, cell.center());
    QTest::mouseMove(window.windowHandle(), at);
    QCoreApplication::processEvents();
    // Read only after the pointer has moved onto the cell, because the chip belongs to the hovered
    // row.
    const QRect chip = TableGridTestAccess::deleteChip(*grid);
    QVERIFY(!chip.isEmpty());
    QVERIFY2(!chip.intersects(drawn), "the delete chip covers the cell's text");

    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    QCOMPARE(grid->editingCellKey(), std::optional<QString>(QStringLiteral("r1:") + fieldId));
    TableCellEditor *editor = TableGridTestAccess::editor(*grid);
    QVERIFY(editor && editor->isVisible());
    QVERIFY2(!editor->geometry().intersects(TableGridTestAccess::deleteChip(*grid)), "the editor covers the delete chip");
    // The text alone: no caret, nothing selected.
    editor->setCursorWidth(0);
    editor->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    // The same area is measured as before the edit and the bounds must be equal to the pixel, so
    // text that moves by a single pixel when the editor opens fails here.
    QCOMPARE(inkBounds(grid->viewport()->grab().toImage(), cell), drawn);
}

// Sorting from the column menu marks the sorted column's header, differently for each direction,
// and leaves the other headers as they were.
void TstTablegridGrid::sortedColumnShowsItsDirection()
{
    QuorTableSession session;
    session.replace(gridDoc(), false);
    QWidget window;
    window.resize(900, 400);
    auto *grid = new TableGridView(nullptr, session, &window);
    grid->setGeometry(0, 0, 900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect sorted = grid->headerRect(QStringLiteral("n")), other = grid->headerRect(QStringLiteral("t"));
    // Takes one picture and cuts both headers out of it, so the sorted column and its neighbour
    // are compared in the same state.
    auto headers = [&] {
        const QImage shot = grid->viewport()->grab().toImage();
        return std::pair{shot.copy(sorted), shot.copy(other)};
    };
    const auto [plain, otherPlain] = headers();
    // Sorts the way a user does: it opens the column's menu and clicks the visible button whose
    // label is the given direction's text. Hidden buttons are passed over, since a panel that was
    // closed may still be among the window's children.
    auto sortBy = [&](L direction) {
        grid->openColumnMenu(QStringLiteral("n"), TableColumnSection::type);
        QPushButton *entry = nullptr;
        for (QPushButton *b : window.findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == TableGridViewParts::copy(direction))
                entry = b;
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        QCoreApplication::processEvents();
    };
    sortBy(L::tableSortAsc);
    // Confirms that the click has reached the document before any pictures are compared, so a menu
    // entry that does nothing is not mistaken for a missing mark.
    QVERIFY(!QuorTableDoc::view(session.document()).value(u"sorts").toArray().isEmpty());
    const auto [ascending, otherAscending] = headers();
    QVERIFY2(ascending != plain, "an ascending sort leaves no mark in its header");
    QCOMPARE(otherAscending, otherPlain);
    sortBy(L::tableSortDesc);
    const auto [descending, otherDescending] = headers();
    // Differing from the plain header is not enough: a mark that looked the same for both
    // directions would pass that check, so the two sorted pictures are also held against each
    // other.
    QVERIFY2(descending != plain && descending != ascending, "a descending sort shows no mark of its own");
    QCOMPARE(otherDescending, otherPlain);
}

// The column menu names a column in the kit's rounded field, not the platform's square one.
void TstTablegridGrid::columnNameIsTheKitsField()
{
    QuorTableSession session;
    session.replace(gridDoc(), false);
    QWidget window;
    window.resize(900, 400);
    auto *grid = new TableGridView(nullptr, session, &window);
    grid->setGeometry(0, 0, 900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    grid->openColumnMenu(QStringLiteral("t"), TableColumnSection::name);
    QCoreApplication::processEvents();
    QLineEdit *name = nullptr;
    // The field is found by its accessible name, the label a screen reader reads out, because the
    // window may hold other line edits.
    for (QLineEdit *e : window.findChildren<QLineEdit *>())
        if (e->isVisible() && e->accessibleName() == TableGridViewParts::copy(L::tableFieldName))
            name = e;
    QVERIFY(name);
    QVERIFY(name->hasFocus());
    QVERIFY(!name->hasFrame());
    // The cast succeeds only for the kit's own class or one derived from it, so a plain QLineEdit
    // with its frame turned off is not enough.
    QVERIFY(qobject_cast<SheetTextField *>(name));
}

// A column made with "Add field" opens its menu with the name ready to be typed over: what the
// user types is the column's name, not an addition to the placeholder name it was given.
void TstTablegridGrid::newColumnTakesTheNameTypedAtOnce()
{
    QuorTableSession session;
    session.replace(gridDoc(), false);
    QWidget window;
    window.resize(900, 400);
    auto *grid = new TableGridView(nullptr, session, &window);
    grid->setGeometry(0, 0, 900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect last = grid->headerRect(QStringLiteral("d"));
    // The pointer goes near the right end of the last header, since the button's rectangle is
    // looked up for a hovered grid. The field d is last in the view's order.
    QTest::mouseMove(grid->viewport(), QPoint(last.right() - 20, last.center().y()));
    QCoreApplication::processEvents();
    const QRect add = TableGridTestAccess::addFieldButton(*grid);
    QVERIFY(!add.isEmpty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, add.center());
    QLineEdit *name = nullptr;
    // The focus may move to the menu only after some turns of the event loop, so the condition is
    // tried again until it holds. It also sets the pointer each time; when the focused widget is
    // no line edit the pointer is null and the second half is not evaluated.
    QTRY_VERIFY((name = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
                && name->accessibleName() == TableGridViewParts::copy(L::tableFieldName));
    // Nothing is selected or deleted first, so the name can become exactly Price only if the given
    // name was already selected. No Return is pressed either: the document has to follow the
    // typing itself.
    QTest::keyClicks(name, QStringLiteral("Price"));
    QCoreApplication::processEvents();
    const QJsonArray fields = session.document().value(u"fields").toArray();
    // The fixture has four fields, so five means that one click added one column, and it is the
    // last in the document.
    QCOMPARE(fields.size(), 5);
    QCOMPARE(fields.last().toObject().value(u"name").toString(), QStringLiteral("Price"));
}

// Supplies main() with the application object that widgets need and runs the slots above. The moc
// include after it is required because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TstTablegridGrid)
#include "tst_tablegrid_grid.moc"
