/*
 * Checks how a table block is laid out, edited and dragged, first through the pure rules on the
 * block and then through a real view in a shown window. In the view cases the harness plays the
 * document: the view writes each changed block through a callback, counters record saves, typing
 * and focus changes, and echo hands the stored block back. A block changed by hand has to be set
 * or echoed before the view knows of it. Each case that builds the harness first checks that its
 * window became active, since the keyboard focus depends on it.
 */
#include "DocEditor/Blocks/DocTableAxisHandle.h"
#include "DocEditor/Blocks/DocTableCellEditor.h"
#include "DocEditor/Blocks/DocTableModel.h"
#include "DocEditor/Blocks/DocTableView.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <cmath>
#include <limits>

using BlockType = DocBlockModel::BlockType;
using Widths = QList<std::optional<double>>;
using Sizes = QList<qreal>;

// QTest carries column values through QMetaType, so the optional types used in addColumn and
// QFETCH are declared to it; the macro works at global scope, not inside the namespace below.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<DocTableOps::Step>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

DocTableCell text(const QString &t)
{
    // Empty text gives a cell without runs, not one run of empty text, so a blank cell has to be
    // tested with isEmpty before its first run is read.
    return t.isEmpty() ? DocTableCell{} : DocTableCell{DocInline::plain(t)};
}

// A table whose cell (r, c) holds "r.c", or what `cells` says.
DocBlockModel table(int rows, int cols)
{
    DocBlockModel b;
    b.type = BlockType::table;
    for (int r = 0; r < rows; ++r) {
        DocTableRow row;
        // The label keeps a cell's first position, counted from 0, so a moved row or column can be
        // told by its text: table(2, 3) ends with "1.2".
        for (int c = 0; c < cols; ++c) row.append(text(QStringLiteral("%1.%2").arg(r).arg(c)));
        b.rows.append(row);
    }
    return b;
}

// The first cell's text of every row, or every cell's text of the first row.
QStringList axisLabels(const DocBlockModel &b, bool row)
{
    QStringList out;
    // Reads the normalized grid; it must have at least one row, and each row a cell, since the
    // first one is taken without a check.
    const auto rows = b.normalizedRows();
    if (row) {
        for (const auto &r : rows) out.append(r.at(0).isEmpty() ? QString() : r.at(0).first().text);
    } else {
        for (const auto &cell : rows.at(0)) out.append(cell.isEmpty() ? QString() : cell.first().text);
    }
    return out;
}

QString cellText(const DocBlockModel &b, int r, int c)
{
    QString out;
    for (const DocInline &run : DocTableOps::cell(b, r, c)) out += run.text;
    return out;
}

// A table view wired to a plain block, counting its callbacks as the
// document editor would see them; writes echo back on the next turn, as the
// editor's coalesced change does.
struct Harness {
    DocTableView view;
    DocBlockModel stored;
    // Counts onSave apart from typing: keystrokes write the block and raise typings, while
    // structural changes and finished drags raise saves.
    int saves = 0;
    int typings = 0;
    int focusChanges = 0;
    int writes = 0;
    std::optional<QUuid> keyboard;
    QStringList opened;
    // The window took the focus: what the cases check of the keyboard depends on it.
    bool active = false;

    // Sets the callbacks before the block, and sizes the view after it, because the height depends
    // on the rows and the width. The callbacks capture this, so a harness must not be copied or
    // moved while its view lives.
    explicit Harness(const DocBlockModel &block, int width = 700)
    {
        stored = block;
        DocTableView::Callbacks cb;
        // Replaces the whole stored block. Nothing goes back to the view here, so it carries on
        // with its own state until echo.
        cb.write = [this](const DocBlockModel &b) {
            stored = b;
            ++writes;
        };
        cb.onSave = [this] { ++saves; };
        cb.onTyping = [this] { ++typings; };
        cb.onFocusChange = [this] { ++focusChanges; };
        cb.onKeyboard = [this](std::optional<QUuid> id) { keyboard = id; };
        cb.onOpenMention = [this](const QString &id) { opened.append(id); };
        // Ids starting with "gone" look unavailable, which the chip case uses for a mention that
        // must not open.
        cb.chipLook = [](const QString &id) -> std::optional<DocMentionChip::Look> {
            DocMentionChip::Look look;
            look.title = id;
            look.unavailable = id.startsWith(u"gone");
            return look;
        };
        view.setCallbacks(std::move(cb));
        view.setBlock(block);
        view.resize(width, view.heightForWidth(width));
        view.show();
        view.activateWindow();
        // Kept as a flag because QVERIFY fails by returning, which inside a constructor would not
        // stop the calling case.
        active = QTest::qWaitForWindowActive(&view);
    }
    // A case that has set a higher revision passes the same one here, so the block still counts as
    // the view's own typing.
    void echo(int renderRevision = 0) { view.setBlock(stored, renderRevision); }
    DocTableCellTextView *editor() const { return view.cellEditor(); }
};

void typeInto(QWidget *w, const QString &s)
{
    // Sends one key per character, so "ab" is two keystrokes to the typing counter.
    QTest::keyClicks(w, s);
}

} // namespace

class TstDocTables : public QObject {
    Q_OBJECT
private slots:
    void columnWidths_data();
    void columnWidths();
    void rowHeights();
    void navigation_data();
    void navigation();
    void moveAxis_data();
    void moveAxis();
    void deleteAxis_data();
    void deleteAxis();
    void appendColumnGetsAutomaticWidth_data();
    void appendColumnGetsAutomaticWidth();
    void resizeRules();
    void axisPayload_data();
    void axisPayload();
    void dropBoundary_data();
    void dropBoundary();

    void typingStoresDefaultGrid();
    void typingLaysOutOneCell();
    void lineBreakGrowsRow();
    void tabAndReturnAtTheEnd();
    void focusChangeOnlyFromClicks();
    void cellEdgeKeys_data();
    void cellEdgeKeys();
    void focusClampedWhenGridShrinks();
    void outsideChangeKeepsCaret();
    void drops();
    void columnResizeByDrag();
    void rowResizeByDrag();
    void handles();
    void chipClicks();
};

void TstDocTables::columnWidths_data()
{
    QTest::addColumn<Widths>("stored");
    QTest::addColumn<qreal>("available");
    QTest::addColumn<Sizes>("expected");
    // About 181.3. At 300 the same sum gives 81.3, which is under 128, so the automatic width
    // stops there.
    const qreal share = (600.0 - 56) / 3;
    QTest::newRow("unmeasured: 128") << Widths{} << qreal(0) << Sizes{128, 128, 128};
    QTest::newRow("share of 600") << Widths{} << qreal(600) << Sizes{share, share, share};
    QTest::newRow("narrow view keeps 128") << Widths{} << qreal(300) << Sizes{128, 128, 128};
    // An automatic column takes a third of the whole, not of what the 150 leaves. The list is one
    // short, and the missing entry counts as unset.
    QTest::newRow("nil") << Widths{std::nullopt, 150} << qreal(600) << Sizes{share, 150, share};
    QTest::newRow("zero") << Widths{0, 150, 0} << qreal(600) << Sizes{share, 150, share};
    QTest::newRow("negative") << Widths{-40, 150} << qreal(600) << Sizes{share, 150, share};
    QTest::newRow("infinite") << Widths{kInf, -kInf, 150} << qreal(600) << Sizes{share, share, 150};
    QTest::newRow("not a number") << Widths{kNaN, 150} << qreal(600) << Sizes{share, 150, share};
    // 128 limits automatic widths, not stored ones: 60 stays, and the third column falls back to
    // 128 as nothing is measured.
    QTest::newRow("below 128 kept") << Widths{60, 150} << qreal(0) << Sizes{60, 150, 128};
    QTest::newRow("longer than grid") << Widths{200, 210, 220, 230} << qreal(600) << Sizes{200, 210, 220};
}

void TstDocTables::columnWidths()
{
    QFETCH(Widths, stored);
    QFETCH(qreal, available);
    QFETCH(Sizes, expected);
    DocBlockModel b = table(2, 3);
    b.widths = stored;
    const Sizes got = DocTableLayout::widths(b, available);
    QCOMPARE(got.size(), expected.size());
    // The sizes were compared first, so both lists can be indexed; the share is a fraction, hence
    // the fuzzy comparison.
    for (qsizetype i = 0; i < got.size(); ++i) QVERIFY2(qFuzzyCompare(got[i], expected[i]), qPrintable(QString::number(got[i])));
}

void TstDocTables::rowHeights()
{
    // The text's height plus 16; a stored height is a minimum only.
    QCOMPARE(DocTableLayout::rowHeight({26, 52}, std::nullopt), qreal(68));
    // 26 + 16 is 42, which beats the stored 30; in the next line the stored 90 wins. With several
    // cells the tallest counts, as 52 + 16 = 68 above.
    QCOMPARE(DocTableLayout::rowHeight({26}, 30.0), qreal(42));
    QCOMPARE(DocTableLayout::rowHeight({26}, 90.0), qreal(90));
    QCOMPARE(DocTableLayout::rowHeight({}, std::nullopt), qreal(16));

    DocBlockModel b = table(3, 2);
    // Two entries for three rows, so row 2 has none and must read as unset and not past the end.
    b.heights = {std::nullopt, kNaN};
    QCOMPARE(DocTableLayout::storedHeight(b, 0), std::optional<double>());
    QCOMPARE(DocTableLayout::storedHeight(b, 1), std::optional<double>()); // not a number: none
    QCOMPARE(DocTableLayout::storedHeight(b, 2), std::optional<double>());

    // Measured through the view: one line is 26, so a row is 42; a cell ending
    // with a line feed is one line taller.
    DocBlockModel t = table(2, 2);
    // Two lines of 26 plus 16 make the 68 expected below.
    t.rows[1][0] = text(QStringLiteral("x\n"));
    Harness h(t);
    QVERIFY(h.active);
    QCOMPARE(h.view.rowHeights().at(0), qreal(42));
    QCOMPARE(h.view.rowHeights().at(1), qreal(68));
}

void TstDocTables::navigation_data()
{
    using Step = DocTableOps::Step;
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<std::optional<Step>>("expected");
    // A 3 × 3 grid.
    const std::optional<Step> none;
    // A step holds the target cell and whether a row has to be appended first.
    QTest::newRow("tab") << "insertTab:" << 0 << 0 << std::optional<Step>(Step{{0, 1}, false});
    QTest::newRow("tab wraps") << "insertTab:" << 0 << 2 << std::optional<Step>(Step{{1, 0}, false});
    // Row 3 does not exist yet in a grid of rows 0 to 2; the flag tells the caller to add it
    // before going there.
    QTest::newRow("tab in last cell appends") << "insertTab:" << 2 << 2 << std::optional<Step>(Step{{3, 0}, true});
    QTest::newRow("backtab wraps back") << "insertBacktab:" << 1 << 0 << std::optional<Step>(Step{{0, 2}, false});
    QTest::newRow("backtab in first cell") << "insertBacktab:" << 0 << 0 << none;
    QTest::newRow("return moves down") << "insertNewline:" << 0 << 1 << std::optional<Step>(Step{{1, 1}, false});
    QTest::newRow("return in last row appends") << "insertNewline:" << 2 << 1 << std::optional<Step>(Step{{3, 1}, true});
    // Arrows stop at the last row or cell, where Return and Tab would append.
    QTest::newRow("down in last row") << "moveDown:" << 2 << 1 << none;
    QTest::newRow("up in first row") << "moveUp:" << 0 << 1 << none;
    QTest::newRow("up") << "moveUp:" << 2 << 1 << std::optional<Step>(Step{{1, 1}, false});
    QTest::newRow("left at first cell") << "moveLeft:" << 0 << 0 << none;
    QTest::newRow("left wraps") << "moveLeft:" << 1 << 0 << std::optional<Step>(Step{{0, 2}, false});
    QTest::newRow("right wraps") << "moveRight:" << 0 << 2 << std::optional<Step>(Step{{1, 0}, false});
    QTest::newRow("right at last cell") << "moveRight:" << 2 << 2 << none;
    QTest::newRow("other command") << "deleteBackward:" << 1 << 1 << none;
}

void TstDocTables::navigation()
{
    QFETCH(QString, command);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(std::optional<DocTableOps::Step>, expected);
    QCOMPARE(DocTableOps::navigate(command, row, col, 3, 3), expected);
}

void TstDocTables::moveAxis_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<Widths>("sizes");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<Widths>("sizesAfter");
    // Rows of a 3 × 3 table are labelled 0.0, 1.0, 2.0; columns 0.0, 0.1, 0.2.
    const QStringList rows{"0.0", "1.0", "2.0"};
    const QStringList cols{"0.0", "0.1", "0.2"};
    // Boundaries are the gaps 0 to 3, counted with the source still in place, so 3 is the end. The
    // stored 40 belongs to row 0 and goes with it, which is why the list is filled up to three
    // entries.
    QTest::newRow("row 0 to the end") << true << 0 << 3 << Widths{40} << true << QStringList{"1.0", "2.0", "0.0"}
                                      << Widths{std::nullopt, std::nullopt, 40};
    // The gaps on either side of the source, 0 and 1 here, would leave it where it is. Such a move
    // is refused and does not even pad the sizes.
    QTest::newRow("row 0 below itself") << true << 0 << 1 << Widths{40} << false << rows << Widths{40};
    QTest::newRow("row 2 to the top") << true << 2 << 0 << Widths{} << true << QStringList{"2.0", "0.0", "1.0"}
                                      << Widths{std::nullopt, std::nullopt, std::nullopt};
    QTest::newRow("row onto itself") << true << 1 << 1 << Widths{} << false << rows << Widths{};
    QTest::newRow("row source outside") << true << 3 << 0 << Widths{} << false << rows << Widths{};
    QTest::newRow("row boundary outside") << true << 0 << 4 << Widths{} << false << rows << Widths{};
    QTest::newRow("row negative source") << true << -1 << 0 << Widths{} << false << rows << Widths{};
    QTest::newRow("row negative boundary") << true << 1 << -1 << Widths{} << false << rows << Widths{};
    // Column 2 has no width and moves to the front as unset; the 150 stays with column 1, now the
    // last.
    QTest::newRow("column keeps its width") << false << 2 << 0 << Widths{std::nullopt, 150} << true
                                            << QStringList{"0.2", "0.0", "0.1"} << Widths{std::nullopt, std::nullopt, 150};
    // Gap 2 becomes index 1 once column 0 is taken out, so it lands between the other two.
    QTest::newRow("column 0 between 1 and 2") << false << 0 << 2 << Widths{100, 150, 200} << true
                                              << QStringList{"0.1", "0.0", "0.2"} << Widths{150, 100, 200};
    QTest::newRow("column below itself") << false << 1 << 2 << Widths{100} << false << cols << Widths{100};
}

void TstDocTables::moveAxis()
{
    QFETCH(bool, row);
    QFETCH(int, source);
    QFETCH(int, boundary);
    QFETCH(Widths, sizes);
    QFETCH(bool, moved);
    QFETCH(QStringList, order);
    QFETCH(Widths, sizesAfter);
    DocBlockModel b = table(3, 3);
    (row ? b.heights : b.widths) = sizes;
    QCOMPARE(DocTableOps::moveAxis(b, row, source, boundary), moved);
    QCOMPARE(axisLabels(b, row), order);
    QCOMPARE(row ? b.heights : b.widths, sizesAfter);
    // The other axis is untouched.
    QCOMPARE(axisLabels(b, !row).size(), 3);

    // Through the view: a refused move calls no onSave and keeps the focus.
    Harness h(table(3, 3));
    QVERIFY(h.active);
    // Focuses a cell so that losing the focus shows: a move that is carried out drops it, a
    // refused one keeps it.
    h.view.focusCell(1, 1);
    (row ? h.stored.heights : h.stored.widths) = sizes;
    // The sizes were put into stored by hand, so the view needs the block again before it moves
    // anything.
    h.echo();
    const int saves = h.saves;
    h.view.moveAxis(row, source, boundary);
    QCOMPARE(h.saves - saves, moved ? 1 : 0);
    QCOMPARE(h.view.focused().has_value(), !moved);
}

void TstDocTables::deleteAxis_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("index");
    QTest::addColumn<Widths>("sizes");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<Widths>("sizesAfter");
    QTest::newRow("first row takes its height") << true << 3 << 0 << Widths{40} << true << Widths{};
    // Row 2 has no entry, so the list stays as it is; a move would have padded it.
    QTest::newRow("row beyond the heights") << true << 3 << 2 << Widths{40} << true << Widths{40};
    QTest::newRow("last remaining row") << true << 1 << 0 << Widths{40} << false << Widths{40};
    QTest::newRow("row outside") << true << 3 << 3 << Widths{} << false << Widths{};
    QTest::newRow("column takes its width") << false << 2 << 1 << Widths{100, 150} << true << Widths{100};
    QTest::newRow("column negative") << false << 2 << -1 << Widths{100} << false << Widths{100};
}

void TstDocTables::deleteAxis()
{
    QFETCH(bool, row);
    QFETCH(int, rows);
    QFETCH(int, index);
    QFETCH(Widths, sizes);
    QFETCH(bool, deleted);
    QFETCH(Widths, sizesAfter);
    // The rows value matters for row cases; column cases take a fixed table of three columns.
    DocBlockModel b = row ? table(rows, 2) : table(2, 3);
    (row ? b.heights : b.widths) = sizes;
    const int before = row ? DocTableLayout::rowCount(b) : DocTableLayout::columnCount(b);
    QCOMPARE(DocTableOps::deleteAxis(b, row, index), deleted);
    QCOMPARE(row ? DocTableLayout::rowCount(b) : DocTableLayout::columnCount(b), before - (deleted ? 1 : 0));
    QCOMPARE(row ? b.heights : b.widths, sizesAfter);

    // A one-column table refuses to lose its column.
    DocBlockModel single = table(2, 1);
    QVERIFY(!DocTableOps::deleteAxis(single, false, 0));
}

void TstDocTables::appendColumnGetsAutomaticWidth_data()
{
    QTest::addColumn<Widths>("stored");
    QTest::newRow("all resized") << Widths{150, 160, 170};
    QTest::newRow("shorter than the grid") << Widths{150};
    // A width left beyond the last column must not size the new one.
    QTest::newRow("stale width beyond the grid") << Widths{150, 160, 170, 300};
}

void TstDocTables::appendColumnGetsAutomaticWidth()
{
    QFETCH(Widths, stored);
    DocBlockModel b = table(2, 3);
    b.widths = stored;
    const Sizes before = DocTableLayout::widths(b, 800);
    DocTableOps::appendAxis(b, false);
    QCOMPARE(DocTableLayout::columnCount(b), 4);
    const Sizes after = DocTableLayout::widths(b, 800);
    const qreal automatic = std::max((800.0 - 56) / 4, 128.0);
    QCOMPARE(after.at(3), automatic);
    // Just the columns with a stored width are compared: an automatic one shrinks from 744 / 3 =
    // 248 to 744 / 4 = 186 when the fourth arrives.
    for (int c = 0; c < 3; ++c)
        if (c < stored.size()) QCOMPARE(after.at(c), before.at(c));
    QCOMPARE(cellText(b, 1, 3), QString());

    DocTableOps::appendAxis(b, true);
    QCOMPARE(DocTableLayout::rowCount(b), 3);
    QCOMPARE(b.normalizedRows().at(2).size(), 4);
    QVERIFY(b.heights.isEmpty());
}

void TstDocTables::resizeRules()
{
    // Every column gets an explicit width; narrower than 128 stops there.
    const auto widths = DocTableOps::resizedWidths({181, 200, 181}, 1, -30, 3);
    // 200 - 30 is 170, and the neighbours keep the widths they were shown with, now written out.
    QCOMPARE(widths, std::optional<Widths>(Widths{181, 170, 181}));
    // 181 - 500 is below the limit, so the drag stops at 128. This limit belongs to dragging; a
    // stored 60 is still laid out as 60.
    QCOMPARE(DocTableOps::resizedWidths({181, 200, 181}, 0, -500, 3), std::optional<Widths>(Widths{128, 200, 181}));
    // The grid changed during the drag: nothing is written.
    QCOMPARE(DocTableOps::resizedWidths({181, 200}, 0, 10, 3), std::optional<Widths>());
    QCOMPARE(DocTableOps::resizedWidths({181, 200, 181}, 3, 10, 3), std::optional<Widths>());
    // Row heights are padded to the grid and stop at 24.
    QCOMPARE(DocTableOps::resizedHeights({}, 2, 42, 20, 3), (Widths{std::nullopt, std::nullopt, 62}));
    // The third argument is the height the drag starts from and the fourth its distance: 42 - 100
    // is negative and stops at 24. The line above gets 42 + 20 = 62.
    QCOMPARE(DocTableOps::resizedHeights({50}, 0, 42, -100, 2), (Widths{24, std::nullopt}));
}

void TstDocTables::axisPayload_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("row");
    QTest::addColumn<std::optional<int>>("expected");
    const QUuid id = QUuid::fromString(u"{6f1c2a3b-0000-4000-8000-00000000abcd}");
    // The payload is the id, the axis and the index, joined by colons. Its id is compared in upper
    // case, while QUuid writes lower case, so the conversion matters.
    const QByteArray upper = id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray lower = id.toString(QUuid::WithoutBraces).toLatin1();
    const std::optional<int> none;
    QTest::newRow("row") << upper + ":row:2" << true << std::optional<int>(2);
    QTest::newRow("column") << upper + ":col:0" << false << std::optional<int>(0);
    QTest::newRow("as written") << DocTableAxis::payload(id, false, 7) << false << std::optional<int>(7);
    // Split at the colons this leaves empty pieces; with those dropped, id, row and 1 remain, so
    // the count of three still holds.
    QTest::newRow("empty pieces are left out") << upper + "::row::1:" << true << std::optional<int>(1);
    QTest::newRow("column payload on a row") << upper + ":col:1" << true << none;
    QTest::newRow("row payload on a column") << upper + ":row:1" << false << none;
    QTest::newRow("lower-case id") << lower + ":row:1" << true << none;
    QTest::newRow("another table") << QByteArray("6F1C2A3B-0000-4000-8000-00000000ABCE:row:1") << true << none;
    QTest::newRow("two pieces") << upper + ":row" << true << none;
    QTest::newRow("four pieces") << upper + ":row:1:2" << true << none;
    QTest::newRow("not a number") << upper + ":row:x" << true << none;
    QTest::newRow("trailing letters") << upper + ":row:1a" << true << none;
    QTest::newRow("space") << upper + ":row: 1" << true << none;
    QTest::newRow("hexadecimal") << upper + ":row:0x1" << true << none;
    QTest::newRow("too large") << upper + ":row:99999999999" << true << none;
    // Parsing checks the form, not the range: -1 comes through here and is turned down by
    // moveAxis.
    QTest::newRow("negative parses, the move refuses it") << upper + ":row:-1" << true << std::optional<int>(-1);
    QTest::newRow("not UTF-8") << upper + ":row:\xff" << true << none;
    QTest::newRow("empty") << QByteArray() << true << none;
}

void TstDocTables::axisPayload()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, row);
    QFETCH(std::optional<int>, expected);
    const QUuid id = QUuid::fromString(u"{6f1c2a3b-0000-4000-8000-00000000abcd}");
    QCOMPARE(DocTableAxis::parse(bytes, id, row), expected);
}

void TstDocTables::dropBoundary_data()
{
    QTest::addColumn<qreal>("position");
    QTest::addColumn<int>("boundary");
    // Row 1, 40 high.
    QTest::newRow("upper half") << qreal(10) << 1;
    // Exactly half of 40 still counts as the upper half.
    QTest::newRow("middle") << qreal(20) << 1;
    QTest::newRow("lower half") << qreal(30) << 2;
}

void TstDocTables::dropBoundary()
{
    QFETCH(qreal, position);
    QFETCH(int, boundary);
    QCOMPARE(DocTableOps::dropBoundary(1, position, 40), boundary);
    // Row 2 dropped on the lower half of row 1 stays; on its upper half it moves up.
    DocBlockModel b = table(3, 1);
    // With boundary 2, row 2 would drop onto its own upper edge, which moveAxis refuses; boundary
    // 1 puts it before row 1.
    const bool moved = DocTableOps::moveAxis(b, true, 2, boundary);
    QCOMPARE(moved, boundary == 1);
}

// ---- The view ----

void TstDocTables::typingStoresDefaultGrid()
{
    DocBlockModel b;
    b.type = BlockType::table;
    // The block has no rows, so the view shows its default grid of 2 by 3.
    Harness h(b);
    QVERIFY(h.active);
    QCOMPARE(h.view.rowHeights().size(), 2);
    QCOMPARE(h.view.columnWidths().size(), 3);
    h.view.focusCell(1, 2);
    QVERIFY(h.editor());
    typeInto(h.editor(), QStringLiteral("ab"));
    QCOMPARE(h.typings, 2);
    // The first keystroke has to store the whole default grid, not just the typed cell, or the
    // cell would have no place in the rows.
    QCOMPARE(h.stored.rows.size(), 2);
    QCOMPARE(h.stored.rows.at(0).size(), 3);
    QCOMPARE(cellText(h.stored, 1, 2), QStringLiteral("ab"));
    QCOMPARE(cellText(h.stored, 0, 0), QString());
    QCOMPARE(h.saves, 0);
}

void TstDocTables::typingLaysOutOneCell()
{
    // With 300 cells, a layout of the whole table on each key would show clearly in the count.
    Harness h(table(30, 10), 1500);
    QVERIFY(h.active);
    h.view.focusCell(12, 4);
    const QList<qreal> heights = h.view.rowHeights();
    const int before = h.view.cellLayoutCount();
    typeInto(h.editor(), QStringLiteral("xyz"));
    // One layout per keystroke, and the host's echo of the block adds none.
    QCOMPARE(h.view.cellLayoutCount() - before, 3);
    h.echo();
    QCOMPARE(h.view.cellLayoutCount() - before, 3);
    QCOMPARE(h.view.rowHeights(), heights);
    QCOMPARE(cellText(h.stored, 12, 4), QStringLiteral("12.4xyz"));
}

void TstDocTables::lineBreakGrowsRow()
{
    Harness h(table(3, 2));
    QVERIFY(h.active);
    h.view.focusCell(1, 0);
    // Top of the row below, taken before the break; it should move down by one line, 26.
    const qreal top2 = h.view.cellRect(2, 0).top();
    const int height = h.view.heightForWidth(h.view.width());
    bool grew = false;
    QObject::connect(&h.view, &DocTableView::heightChanged, [&] { grew = true; });
    // Shift keeps Return inside the cell; plain Return would go to the row below.
    QTest::keyClick(h.editor(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(cellText(h.stored, 1, 0), QStringLiteral("1.0\n"));
    QCOMPARE(h.view.rowHeights().at(1), qreal(68));
    QCOMPARE(h.view.cellRect(2, 0).top(), top2 + 26);
    QCOMPARE(h.view.heightForWidth(h.view.width()), height + 26);
    QVERIFY(grew);
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{1, 0}));
}

void TstDocTables::tabAndReturnAtTheEnd()
{
    Harness h(table(2, 2));
    QVERIFY(h.active);
    h.view.focusCell(1, 1);
    const int changes = h.focusChanges;
    QTest::keyClick(h.editor(), Qt::Key_Tab);
    QCOMPARE(DocTableLayout::rowCount(h.stored), 3);
    QCOMPARE(h.saves, 1);
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{2, 0}));
    // Types without an echo in between, so the view has to know the new row by itself.
    typeInto(h.editor(), QStringLiteral("n"));
    QCOMPARE(cellText(h.stored, 2, 0), QStringLiteral("n"));
    QTest::keyClick(h.editor(), Qt::Key_Return);
    QCOMPARE(DocTableLayout::rowCount(h.stored), 4);
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{3, 0}));
    // The down arrow in the last row adds nothing.
    QTest::keyClick(h.editor(), Qt::Key_Down);
    QCOMPARE(DocTableLayout::rowCount(h.stored), 4);
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{3, 0}));
    // Shift-Tab at the start of a row goes to the last cell of the row above.
    QTest::keyClick(h.editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{2, 1}));
    // Tab, Return and Shift-Tab moved the focus from cell to cell, yet none of it is reported.
    QCOMPARE(h.focusChanges, changes);
}

void TstDocTables::focusChangeOnlyFromClicks()
{
    Harness h(table(3, 3));
    QVERIFY(h.active);
    h.view.setFocus();
    QTest::mouseClick(h.view.grid(), Qt::LeftButton, {}, h.view.cellRect(1, 1).center().toPoint());
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{1, 1}));
    QCOMPARE(h.focusChanges, 1);
    QCOMPARE(h.keyboard, std::optional<QUuid>(h.stored.id));
    // Five pixels lower is still the same cell, so the focus has not changed and nothing is
    // reported.
    QTest::mouseClick(h.view.grid(), Qt::LeftButton, {}, h.view.cellRect(1, 1).center().toPoint() + QPoint(0, 5));
    QCOMPARE(h.focusChanges, 1);
    QTest::mouseClick(h.view.grid(), Qt::LeftButton, {}, h.view.cellRect(2, 0).center().toPoint());
    QCOMPARE(h.focusChanges, 2);
    // Tab goes from (2, 0) to (2, 1) and Up from there to (1, 1); the count stays at 2.
    QTest::keyClick(h.editor(), Qt::Key_Tab);
    QTest::keyClick(h.editor(), Qt::Key_Up);
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{1, 1}));
    QCOMPARE(h.focusChanges, 2);
}

void TstDocTables::cellEdgeKeys_data()
{
    QTest::addColumn<QString>("cellText");
    // The caret is an offset into the text; the next column is a length, 0 for no selection.
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("left at the start") << "ab" << 0 << 0 << "moveLeft:" << true;
    QTest::newRow("left inside") << "ab" << 1 << 0 << "moveLeft:" << false;
    QTest::newRow("left with a selection") << "ab" << 0 << 2 << "moveLeft:" << false;
    QTest::newRow("right at the end") << "ab" << 2 << 0 << "moveRight:" << true;
    QTest::newRow("right with a selection") << "ab" << 0 << 2 << "moveRight:" << false;
    QTest::newRow("up on the first line") << "ab\ncd" << 1 << 0 << "moveUp:" << true;
    // Offset 4 lies after the c: the line feed takes offset 2 and the second line starts at 3.
    QTest::newRow("up on the second line") << "ab\ncd" << 4 << 0 << "moveUp:" << false;
    QTest::newRow("down on the first line") << "ab\ncd" << 1 << 0 << "moveDown:" << false;
    QTest::newRow("down on the last line") << "ab\ncd" << 4 << 0 << "moveDown:" << true;
    // The caret stands after the final line feed, on a last line that is empty but still counts.
    QTest::newRow("down on an empty last line") << "ab\n" << 3 << 0 << "moveDown:" << true;
    QTest::newRow("up in an empty cell") << "" << 0 << 0 << "moveUp:" << true;
    QTest::newRow("down in an empty cell") << "" << 0 << 0 << "moveDown:" << true;
    // Tab leaves the cell even with text selected; the left and right arrows stay.
    QTest::newRow("tab with a selection") << "ab" << 0 << 2 << "insertTab:" << true;
}

void TstDocTables::cellEdgeKeys()
{
    QFETCH(QString, cellText);
    QFETCH(int, caret);
    QFETCH(int, selection);
    QFETCH(QString, command);
    QFETCH(bool, leaves);
    DocBlockModel b = table(3, 3);
    b.rows[1][1] = text(cellText);
    Harness h(b);
    QVERIFY(h.active);
    h.view.focusCell(1, 1);
    h.editor()->selectRange(caret, selection);
    QStringList handed;
    // The handler just records the command, so the case tests whether the editor gives it up, not
    // where the focus would go.
    h.editor()->setOnNavigate([&](const QString &c) { handed.append(c); });
    QCOMPARE(h.editor()->runCommand(command), leaves);
    QCOMPARE(handed, leaves ? QStringList{command} : QStringList{});
}

void TstDocTables::focusClampedWhenGridShrinks()
{
    Harness h(table(3, 3));
    QVERIFY(h.active);
    h.view.focusCell(2, 2);
    DocBlockModel smaller = table(2, 2);
    // Takes over the id so that the smaller grid stands for the same table after a change.
    smaller.id = h.stored.id;
    h.view.setBlock(smaller, 1);
    // (2, 2) is outside the 2 by 2 grid, and each index is cut to the last valid one.
    QCOMPARE(h.view.focused(), std::optional<DocTableCellID>(DocTableCellID{1, 1}));
    QCOMPARE(h.editor()->plainText(), QStringLiteral("1.1"));
    QVERIFY(h.editor()->geometry().intersects(h.view.cellRect(1, 1).toRect()));
    // The first row always reads as a header: nothing in the data decides it.
    QCOMPARE(h.view.rowHeights().size(), 2);
}

void TstDocTables::outsideChangeKeepsCaret()
{
    Harness h(table(2, 2));
    QVERIFY(h.active);
    h.view.focusCell(0, 1);
    QTRY_VERIFY(h.editor()->hasFocus());
    typeInto(h.editor(), QStringLiteral("abcd")); // "0.1abcd"
    // In "0.1abcd" offset 5 is after the b. The older text is five characters long, so the caret
    // can stay there; "z" below has one, and it is cut to 1.
    h.editor()->setCaret(5);
    // Undo restores an older text while the cell is focused.
    DocBlockModel older = h.stored;
    DocTableOps::setCell(older, 0, 1, text(QStringLiteral("0.1ab")));
    h.view.setBlock(older, 1);
    QCOMPARE(h.editor()->plainText(), QStringLiteral("0.1ab"));
    QCOMPARE(h.editor()->selectedRange().location, 5);
    DocTableOps::setCell(older, 0, 1, text(QStringLiteral("z")));
    h.view.setBlock(older, 2);
    QCOMPARE(h.editor()->selectedRange().location, 1);
    // An echo of the cell's own typing never re-renders it.
    const int renders = h.editor()->renderCount();
    typeInto(h.editor(), QStringLiteral("q"));
    h.echo(2);
    QCOMPARE(h.editor()->renderCount(), renders);
}

void TstDocTables::drops()
{
    Harness h(table(3, 3));
    QVERIFY(h.active);
    h.view.focusCell(0, 0);
    const QUuid id = h.stored.id;
    // Names column 0 by index and table id, so it can still be used after the rows have moved.
    const QByteArray columnPayload = DocTableAxis::payload(id, false, 0);
    // A column dropped on a row, or a row of another table, changes nothing.
    QVERIFY(!h.view.dropAxis(true, columnPayload, 2));
    QVERIFY(!h.view.dropAxis(true, DocTableAxis::payload(QUuid::createUuid(), true, 0), 2));
    // An accepted drop moves later, so the events are run before checking that the refused ones
    // saved nothing.
    QCoreApplication::processEvents();
    QCOMPARE(h.saves, 0);
    // A row of this table moves once the drop has returned.
    QVERIFY(h.view.dropAxis(true, DocTableAxis::payload(id, true, 0), 3));
    // dropAxis has answered true, but the block is unchanged until the event loop runs.
    QCOMPARE(axisLabels(h.stored, true), (QStringList{"0.0", "1.0", "2.0"}));
    QTRY_COMPARE(axisLabels(h.stored, true), (QStringList{"1.0", "2.0", "0.0"}));
    QCOMPARE(h.saves, 1);
    QVERIFY(!h.view.focused());
    QVERIFY(!h.editor()->isVisible());
    QVERIFY(h.view.dropAxis(false, columnPayload, 2));
    // The row with 1.x labels is first by now, so the new column order is read from it: column 0
    // went to gap 2.
    QTRY_COMPARE(axisLabels(h.stored, false), (QStringList{"1.1", "1.0", "1.2"}));
}

void TstDocTables::columnResizeByDrag()
{
    Harness h(table(2, 3), 600);
    QVERIFY(h.active);
    const qreal share = (600.0 - 56) / 3;
    QVERIFY(qFuzzyCompare(h.view.columnWidths().at(1), share));
    // Halfway down the first row, clear of the row's own bottom strip.
    const QPoint edge(int(h.view.columnResizeStrip(0).center().x()), int(h.view.cellRect(0, 0).center().y()));
    QWidget *grid = h.view.grid();
    QTest::mousePress(grid, Qt::LeftButton, {}, edge);
    // Built by hand so that it reports the left button as held, with no button changing, as a move
    // during a drag does.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + QPoint(-200, 0)), grid->mapToGlobal(QPointF(edge + QPoint(-200, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    QCOMPARE(h.saves, 0);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, edge + QPoint(-200, 0));
    QCOMPARE(h.saves, 1);
    QCOMPARE(h.stored.widths.size(), 3);
    // 181.3 - 200 is negative and stops at 128; the other two columns are stored at the widths
    // they were shown with.
    QCOMPARE(*h.stored.widths.at(0), 128.0);
    QVERIFY(qFuzzyCompare(*h.stored.widths.at(1), share));
    QVERIFY(qFuzzyCompare(*h.stored.widths.at(2), share));
}

void TstDocTables::rowResizeByDrag()
{
    Harness h(table(2, 2));
    QVERIFY(h.active);
    QWidget *grid = h.view.grid();
    const auto drag = [&](int dy) {
        // Looked up on each drag, because the strip moves with the row's lower edge.
        const QPoint edge = h.view.rowResizeStrip(0).center().toPoint();
        QTest::mousePress(grid, Qt::LeftButton, {}, edge);
        QMouseEvent move(QEvent::MouseMove, QPointF(edge + QPoint(0, dy)), grid->mapToGlobal(QPointF(edge + QPoint(0, dy))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid, &move);
        QTest::mouseRelease(grid, Qt::LeftButton, {}, edge + QPoint(0, dy));
    };
    drag(30);
    // 42 + 30 is 72; the second row gets an unset entry to fill the list.
    QCOMPARE(h.stored.heights, (Widths{72, std::nullopt}));
    QCOMPARE(h.view.rowHeights().at(0), qreal(72));
    QCOMPARE(h.saves, 1);
    h.echo();
    // Upwards it stops at 24, and the row stays as tall as its text.
    drag(-300);
    // 72 - 300 stops at 24, but the text needs 26 + 16 = 42, so that is what is shown.
    QCOMPARE(h.stored.heights, (Widths{24, std::nullopt}));
    QCOMPARE(h.view.rowHeights().at(0), qreal(42));
    QCOMPARE(h.saves, 2);
}

void TstDocTables::handles()
{
    Harness h(table(1, 2));
    QVERIFY(h.active);
    QVERIFY(h.view.handle(true, 0));
    // The window's first focus may land on a grip, and the pointer may rest
    // over the new window: the grid takes the focus and the pointer leaves.
    h.view.grid()->setFocus();
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(&h.view, &away);
    QTRY_VERIFY(!h.view.handle(true, 0)->isVisible());
    QVERIFY(!h.view.handle(false, 1)->isVisible());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&h.view, &enter);
    QVERIFY(h.view.handle(true, 0)->isVisible());
    QVERIFY(h.view.handle(false, 1)->isVisible());
    // One row: its delete entry is refused; two columns: theirs is offered.
    QVERIFY(!h.view.handle(true, 0)->deleteEntry()->isEnabled());
    QVERIFY(h.view.handle(false, 1)->deleteEntry()->isEnabled());
    QCOMPARE(h.view.handle(false, 1)->payload(), DocTableAxis::payload(h.stored.id, false, 1));
    h.view.deleteAxis(false, 1);
    QCOMPARE(DocTableLayout::columnCount(h.stored), 1);
    // The handle of the lost column goes away later, and handle then returns null for that index.
    QTRY_VERIFY(!h.view.handle(false, 1));
    QVERIFY(!h.view.handle(false, 0)->deleteEntry()->isEnabled());
    h.view.addButton(true)->click();
    QCOMPARE(DocTableLayout::rowCount(h.stored), 2);
    QVERIFY(h.view.handle(true, 0)->deleteEntry()->isEnabled());
    QCOMPARE(h.saves, 2);
    // Leaving the table hides them again, except one holding the keyboard.
    h.view.handle(true, 1)->setFocus();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&h.view, &leave);
    QTRY_VERIFY(!h.view.handle(true, 0)->isVisible());
    QVERIFY(h.view.handle(true, 1)->hasFocus());
    QVERIFY(h.view.handle(true, 1)->isVisible());
}

void TstDocTables::chipClicks()
{
    DocBlockModel b = table(2, 2);
    b.rows[1][0] = {DocInline::mention(QStringLiteral("item-1"))};
    b.rows[1][1] = {DocInline::mention(QStringLiteral("gone-2"))};
    Harness h(b);
    QVERIFY(h.active);
    // Aims 32 to the right and 21 down from the cell's corner, which must fall on the chip.
    const auto chipPoint = [&](int col) {
        const QRectF cell = h.view.cellRect(1, col);
        return QPoint(int(cell.left() + 12 + 20), int(cell.top() + 8 + 13));
    };
    // The unavailable chip goes first, while opened is still empty, so any call from it would
    // show.
    QTest::mouseClick(h.view.grid(), Qt::LeftButton, {}, chipPoint(1));
    QVERIFY(h.opened.isEmpty());
    QTest::mouseClick(h.view.grid(), Qt::LeftButton, {}, chipPoint(0));
    QCOMPARE(h.opened, QStringList{QStringLiteral("item-1")});
}

QTEST_MAIN(TstDocTables)
#include "tst_doctables.moc"
