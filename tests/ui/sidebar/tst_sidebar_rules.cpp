// The sidebar's rules that need no window: which drops a folder or chat row takes
// and what they ask for, what a library-item drop carries, the inner lists' cap,
// the footer's geometry, and the to-do row's dot and remark.

#include "Library/LibraryDragItem.h"
#include "Sidebar/SidebarRules.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QMimeData>
#include <QtTest>

using namespace SidebarRules;

namespace {

// The row that stands under the pointer in the folder drops. Its id holds digits only, so changing
// case leaves it as it is.
const QUuid rowFolder = QUuid(QStringLiteral("11111111-2222-3333-4444-555555555555"));
// The folder being dragged. Its id is all letters, so a row that changes the case really gets a
// different text: "aaaaaaaa-..." against "AAAAAAAA-...".
const QUuid otherFolder = QUuid(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));

// Builds the JSON of one chat row. An unpinned row still carries "pinned_at", as a JSON null,
// while an absent title leaves its key out altogether; the "untitled thread" row in renames_data
// depends on that difference.
QJsonObject threadRow(const QString &id, bool pinned = false, std::optional<QString> title = std::nullopt)
{
    QJsonObject row{{"id", id}, {"pinned_at", pinned ? QJsonValue(QStringLiteral("2025-01-01T00:00:00Z")) : QJsonValue()}};
    if (title)
        row.insert(QStringLiteral("title"), *title);
    return row;
}

// Wraps a task in a record with just the fields that the dot and remark rules look at. An absent
// reminder stays std::nullopt rather than becoming an invalid date, and the url is assigned only
// when there is one.
WorkspaceRecord todo(TaskPriority priority, std::optional<QDateTime> remindAt, std::optional<QString> notes = {},
                     std::optional<QString> url = {})
{
    DeferredItem item;
    item.id = QUuid::createUuid();
    item.itemType = DeferredItemType::task;
    item.title = QStringLiteral("t");
    item.priority = priority;
    item.remindAt = remindAt;
    item.notes = notes;
    if (url)
        item.url = QUrl(*url);
    return WorkspaceRecord::ofDeferred(item);
}

} // namespace

// QTest::addColumn and QFETCH carry values through the metatype system, so the column types are
// declared here, at global scope and ahead of their first use in a _data method.
Q_DECLARE_METATYPE(std::optional<QUuid>)
Q_DECLARE_METATYPE(std::optional<FolderReorder>)
Q_DECLARE_METATYPE(std::optional<ChatReorder>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qreal>)
Q_DECLARE_METATYPE(WorkspaceRecord)

class TestSidebarRules : public QObject {
    Q_OBJECT

private slots:
    void folderDragTextIsUpperCaseCanonical()
    {
        // QUuid writes its hex digits in lower case, so the upper case has to be put on
        // separately. The braces of QUuid's default text are left out too.
        QCOMPARE(folderDragText(otherFolder), QStringLiteral("folder:AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
    }

    // Each row gives the pending drag, the texts dropped and the pointer's distance from the top
    // of the row. The expected reorder reads: moved folder, folder of the row, and true for before
    // or false for after. An empty optional means that the drop is refused.
    void folderDrops_data()
    {
        QTest::addColumn<std::optional<QUuid>>("dragActive");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qreal>("y");
        QTest::addColumn<std::optional<FolderReorder>>("expected");
        const QString other = folderDragText(otherFolder);
        // With the next row this pins the boundary: 14.9 is still the upper part and inserts
        // before, while 15.0 already counts as after.
        QTest::newRow("top 14.9: before") << std::optional(otherFolder) << QStringList{other} << 14.9
                                          << std::optional(FolderReorder{otherFolder, rowFolder, true});
        QTest::newRow("at 15: after") << std::optional(otherFolder) << QStringList{other} << 15.0
                                      << std::optional(FolderReorder{otherFolder, rowFolder, false});
        // The hex digits may come in either case, because the id is parsed and not compared as
        // text. Lowering the whole string leaves the "folder:" prefix unchanged.
        QTest::newRow("lower-case id") << std::optional(otherFolder) << QStringList{other.toLower()}
                                       << 3.0 << std::optional(FolderReorder{otherFolder, rowFolder, true});
        // A well-formed text isn't enough: without a pending folder drag the same payload that
        // works above asks for nothing.
        QTest::newRow("no drag pending") << std::optional<QUuid>() << QStringList{other} << 3.0
                                         << std::optional<FolderReorder>();
        QTest::newRow("own row") << std::optional(rowFolder) << QStringList{folderDragText(rowFolder)} << 3.0
                                 << std::optional<FolderReorder>();
        // The pending drag is another folder, yet the text names the row. A check of the pending
        // drag alone against the row would let this through and move a folder relative to itself.
        QTest::newRow("text names the row itself") << std::optional(otherFolder) << QStringList{folderDragText(rowFolder)}
                                                   << 3.0 << std::optional<FolderReorder>();
        QTest::newRow("not a UUID") << std::optional(otherFolder) << QStringList{QStringLiteral("folder:nope")} << 3.0
                                    << std::optional<FolderReorder>();
        // QUuid's parser accepts "{aaaaaaaa-...}" as well, so being parseable is not sufficient;
        // the rule wants the form without braces that folderDragText writes.
        QTest::newRow("braced UUID") << std::optional(otherFolder)
                                     << QStringList{QStringLiteral("folder:") + otherFolder.toString()} << 3.0
                                     << std::optional<FolderReorder>();
        // In contrast with the id, the prefix must match exactly. The replacement works on a copy,
        // so `other` stays usable for further rows.
        QTest::newRow("prefix case matters") << std::optional(otherFolder) << QStringList{QString(other).replace("folder:", "Folder:")}
                                             << 3.0 << std::optional<FolderReorder>();
        QTest::newRow("chat payload") << std::optional(otherFolder) << QStringList{QStringLiteral("chat:x")} << 3.0
                                      << std::optional<FolderReorder>();
        // An empty list must give no reorder, not a read of a first element that isn't there.
        QTest::newRow("nothing dropped") << std::optional(otherFolder) << QStringList{} << 3.0
                                         << std::optional<FolderReorder>();
    }
    void folderDrops()
    {
        QFETCH(std::optional<QUuid>, dragActive);
        QFETCH(QStringList, texts);
        QFETCH(qreal, y);
        QFETCH(std::optional<FolderReorder>, expected);
        QCOMPARE(folderDrop(dragActive, rowFolder, texts, y), expected);
    }

    void libraryItemDrops_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<QUuid>>("expected");
        // The id is written as upper-case text, but the expected value is a QUuid, so the
        // comparison is by value and the case no longer matters after parsing.
        LibraryDragItem item{otherFolder.toString(QUuid::WithoutBraces).toUpper(), "t", "link", "u", "d", "i"};
        const QString drag = QString::fromLatin1(LibraryDragItem::mimeType);
        QTest::newRow("drag payload") << drag << item.toJson() << std::optional(otherFolder);
        // The id here is valid and still the drop is refused: a payload in the drag format must
        // have its other members too, and is not rescued by its id.
        QTest::newRow("payload missing a member") << drag << QByteArray(R"({"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"})")
                                                  << std::optional<QUuid>();
        // The first row took its bytes from toJson() before this change, so it keeps the good id;
        // only the row below gets the broken one.
        item.id = QStringLiteral("not-an-id");
        QTest::newRow("payload id not a UUID") << drag << item.toJson() << std::optional<QUuid>();
        // Plain text is the second way in: the entire text has to be an id, here in lower case.
        QTest::newRow("bare UUID text") << "text/plain" << otherFolder.toString(QUuid::WithoutBraces).toUtf8()
                                        << std::optional(otherFolder);
        // This text contains a valid id after its prefix. Taking it would turn a folder being
        // reordered into a library item dropped on the row.
        QTest::newRow("folder payload") << "text/plain" << folderDragText(otherFolder).toUtf8() << std::optional<QUuid>();
        QTest::newRow("chat payload") << "text/plain" << QByteArray("chat:abc") << std::optional<QUuid>();
        QTest::newRow("other text") << "text/plain" << QByteArray("hello") << std::optional<QUuid>();
    }
    void libraryItemDrops()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(std::optional<QUuid>, expected);
        // One format is set per case, so each row exercises the drag payload or the plain text by
        // itself, with no fallback from one to the other.
        QMimeData mime;
        mime.setData(format, data);
        QCOMPARE(droppedLibraryItem(&mime), expected);
    }

    // Chat drops use the same boundary of 15 as folders, but return two answers: the reorder, and
    // whether the pending drag is over. The two are independent, as the "onto itself" row shows.
    void chatDrops_data()
    {
        QTest::addColumn<std::optional<QString>>("dragActive");
        QTest::addColumn<bool>("rowPinned");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qreal>("y");
        QTest::addColumn<std::optional<ChatReorder>>("expected");
        QTest::addColumn<bool>("clears");
        const std::optional<QString> a(QStringLiteral("a"));
        QTest::newRow("10 below the top: before") << a << false << QStringList{"chat:a"} << 10.0
                                                  << std::optional(ChatReorder{"a", "row", true}) << true;
        QTest::newRow("exactly 15: after") << a << false << QStringList{"chat:a"} << 15.0
                                           << std::optional(ChatReorder{"a", "row", false}) << true;
        QTest::newRow("20 below: after") << a << false << QStringList{"chat:a"} << 20.0
                                         << std::optional(ChatReorder{"a", "row", false}) << true;
        // Nothing moves, yet the drag is finished and its pending id must be cleared. The refusals
        // below leave the pending id alone.
        QTest::newRow("onto itself") << std::optional<QString>("row") << false << QStringList{"chat:row"} << 3.0
                                     << std::optional<ChatReorder>() << true;
        // The text and the pending drag are both good here; the pinned row alone makes the drop
        // fail, and the drag stays pending.
        QTest::newRow("onto a pinned row") << a << true << QStringList{"chat:a"} << 3.0
                                           << std::optional<ChatReorder>() << false;
        QTest::newRow("folder payload") << a << false << QStringList{folderDragText(otherFolder)} << 3.0
                                        << std::optional<ChatReorder>() << false;
        QTest::newRow("no drag pending") << std::optional<QString>() << false << QStringList{"chat:a"} << 3.0
                                         << std::optional<ChatReorder>() << false;
        // A usable "chat:a" in second place doesn't help: the first text decides, so a drop led by
        // a foreign text is refused whole.
        QTest::newRow("only the first text counts") << a << false << QStringList{"x", "chat:a"} << 3.0
                                                    << std::optional<ChatReorder>() << false;
    }
    void chatDrops()
    {
        QFETCH(std::optional<QString>, dragActive);
        QFETCH(bool, rowPinned);
        QFETCH(QStringList, texts);
        QFETCH(qreal, y);
        QFETCH(std::optional<ChatReorder>, expected);
        QFETCH(bool, clears);
        const ChatDrop drop = chatDrop(dragActive, threadRow(QStringLiteral("row"), rowPinned), texts, y);
        QCOMPARE(drop.reorder, expected);
        QCOMPARE(drop.clearsDragActive, clears);
    }

    void threadFields()
    {
        // QJsonValue::toString() doesn't convert numbers, so a numeric id reads as empty and not
        // as "7".
        QCOMPARE(threadID(QJsonObject{{"id", 7}}), QString());
        // A null "pinned_at" and, on the next line, a missing one both mean unpinned; only the row
        // with a timestamp counts as pinned.
        QVERIFY(!threadPinned(threadRow("a")));
        QVERIFY(!threadPinned(QJsonObject{{"id", "a"}}));
        QVERIFY(threadPinned(threadRow("a", true)));
        // A thread without an id still gives a text, the bare prefix, rather than failing.
        QCOMPARE(chatDragText(threadID(QJsonObject{})), QStringLiteral("chat:"));
        // The target test follows the limits of the drop itself: not the dragged chat's own row,
        // not a pinned row, otherwise yes.
        QVERIFY(!chatDropTargets(std::optional<QString>("a"), threadRow("a")));
        QVERIFY(!chatDropTargets(std::optional<QString>("a"), threadRow("b", true)));
        QVERIFY(chatDropTargets(std::optional<QString>("a"), threadRow("b")));
    }

    // An empty `sent` means that no rename goes out.
    void renames_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("sent");
        QTest::newRow("trimmed") << " \n Plans \n" << std::optional<QString>("Old") << std::optional<QString>("Plans");
        // The draft is trimmed before it is compared: "Old " becomes "Old", equals the present
        // title, and nothing is sent.
        QTest::newRow("same title") << "Old " << std::optional<QString>("Old") << std::optional<QString>();
        // A blank draft trims to nothing and is dropped, so a title can't be erased this way.
        QTest::newRow("white space only") << " \n\t" << std::optional<QString>("Old") << std::optional<QString>();
        // With no title key there is nothing for the draft to equal, so it is sent.
        QTest::newRow("untitled thread") << "New" << std::optional<QString>() << std::optional<QString>("New");
    }
    void renames()
    {
        QFETCH(QString, draft);
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, sent);
        QCOMPARE(renameToSend(draft, threadRow("a", false, title)), sent);
    }

    void innerListHeights_data()
    {
        QTest::addColumn<std::optional<qreal>>("measured");
        QTest::addColumn<qreal>("viewport");
        QTest::addColumn<std::optional<qreal>>("expected");
        // Until the list has been measured there is no height to give, and the result stays empty
        // instead of becoming 0.
        QTest::newRow("not measured") << std::optional<qreal>() << 1000.0 << std::optional<qreal>();
        QTest::newRow("short list hugs") << std::optional<qreal>(94) << 1000.0 << std::optional<qreal>(94);
        // The cap depends on the viewport: the same 900 of content is held to 320 here and to 200
        // in the next row, while the 94 above stays below its cap and is kept.
        QTest::newRow("viewport 1000: 320") << std::optional<qreal>(900) << 1000.0 << std::optional<qreal>(320);
        QTest::newRow("viewport 500: 200") << std::optional<qreal>(900) << 500.0 << std::optional<qreal>(200);
    }
    void innerListHeights()
    {
        QFETCH(std::optional<qreal>, measured);
        QFETCH(qreal, viewport);
        QFETCH(std::optional<qreal>, expected);
        QCOMPARE(innerListHeight(measured, viewport), expected);
    }

    void footerGeometries_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("update");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QRectF>("pill");
        QTest::addColumn<QList<QPointF>>("buttons");
        // Laid out from the right with buttons of 36 and gaps of 8: 208 - 36 = 172, then 172 - 44
        // = 128, and the pill takes what is left, 128 - 8 = 120. A button's y is (40 - 36) / 2 =
        // 2.
        QTest::newRow("expanded") << 208.0 << false << false << 40.0 << QRectF(0, 0, 120, 40)
                                  << QList<QPointF>{{128, 2}, {172, 2}};
        // The update button takes another 44 from the pill: 120 - 44 = 76.
        QTest::newRow("expanded, update") << 208.0 << false << true << 40.0 << QRectF(0, 0, 76, 40)
                                          << QList<QPointF>{{84, 2}, {128, 2}, {172, 2}};
        // Collapsed, the buttons stack above the pill, centred at (48 - 36) / 2 = 6 and 44 apart.
        // Two of them put the pill at 88, and 88 + 40 gives the height of 128; a third adds 44 to
        // both.
        QTest::newRow("collapsed") << 48.0 << true << false << 128.0 << QRectF(0, 88, 48, 40)
                                   << QList<QPointF>{{6, 0}, {6, 44}};
        QTest::newRow("collapsed, update") << 48.0 << true << true << 172.0 << QRectF(0, 132, 48, 40)
                                           << QList<QPointF>{{6, 0}, {6, 44}, {6, 88}};
        // The buttons keep their places from the right edge even when one goes negative: 60 - 36 =
        // 24, then 24 - 44 = -20. The pill would be -28 wide and is held at 0.
        QTest::newRow("too narrow: pill 0") << 60.0 << false << false << 40.0 << QRectF(0, 0, 0, 40)
                                            << QList<QPointF>{{-20, 2}, {24, 2}};
        // Centring would give (30 - 36) / 2 = -3; x is held at 0, so the button starts at the left
        // edge.
        QTest::newRow("collapsed narrower than a button") << 30.0 << true << false << 128.0 << QRectF(0, 88, 30, 40)
                                                          << QList<QPointF>{{0, 0}, {0, 44}};
    }
    void footerGeometries()
    {
        QFETCH(qreal, width);
        QFETCH(bool, collapsed);
        QFETCH(bool, update);
        QFETCH(qreal, height);
        QFETCH(QRectF, pill);
        QFETCH(QList<QPointF>, buttons);
        // 36 is the side of a button, the same in each row; the positions in the table are worked
        // out from it.
        const FooterGeometry g = footerGeometry(width, 36, collapsed, update);
        QCOMPARE(g.height, height);
        QCOMPARE(g.pill, pill);
        QCOMPARE(g.buttons, buttons);
    }

    void priorityDots_data()
    {
        // A fixed instant in UTC, so neither the clock nor a change to summer time can shift the
        // 24-hour limit. priorityDots builds the same instant again, and the two must stay equal
        // for the offsets to hold.
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        QTest::addColumn<WorkspaceRecord>("record");
        QTest::addColumn<bool>("dot");
        QTest::newRow("normal, reminder 23 h ahead") << todo(TaskPriority::normal, now.addSecs(23 * 3600)) << true;
        // The limit is inclusive: exactly 24 hours ahead still shows the dot, 25 hours doesn't.
        QTest::newRow("normal, reminder 24 h ahead") << todo(TaskPriority::normal, now.addSecs(24 * 3600)) << true;
        QTest::newRow("normal, reminder 25 h ahead") << todo(TaskPriority::normal, now.addSecs(25 * 3600)) << false;
        // A reminder already past counts as due, so the window has no lower end.
        QTest::newRow("normal, reminder past") << todo(TaskPriority::normal, now.addSecs(-3600)) << true;
        QTest::newRow("normal, no reminder") << todo(TaskPriority::normal, std::nullopt) << false;
        // High priority shows the dot by itself; the reminder that fails for a normal task at 25
        // hours makes no difference.
        QTest::newRow("high, reminder 25 h ahead") << todo(TaskPriority::high, now.addSecs(25 * 3600)) << true;
        QTest::newRow("high, no reminder") << todo(TaskPriority::high, std::nullopt) << true;
        NativeLibraryItem item;
        item.id = QUuid::createUuid();
        // A library record holds no task to judge, and the answer is false.
        QTest::newRow("no deferred item") << WorkspaceRecord::ofLibrary(item) << false;
    }
    void priorityDots()
    {
        QFETCH(WorkspaceRecord, record);
        QFETCH(bool, dot);
        QCOMPARE(showsPriorityDot(record, QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC)), dot);
    }

    void remarks_data()
    {
        QTest::addColumn<std::optional<QString>>("notes");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link"); // empty: no link
        // Where the link begins in the text, or -1 when there is no link.
        QTest::addColumn<int>("linkStart");
        QTest::newRow("note and url") << std::optional<QString>("Buy") << std::optional<QString>("https://a.io/x")
                                      << QStringLiteral("Buy \u00B7 https://a.io/x") << "https://a.io/x" << 6;
        // Without a note there is no separator either, and the link starts at 0.
        QTest::newRow("url alone") << std::optional<QString>() << std::optional<QString>("http://b.org")
                                   << "http://b.org" << "http://b.org" << 0;
        QTest::newRow("note alone") << std::optional<QString>("Only a note") << std::optional<QString>()
                                    << "Only a note" << "" << -1;
        const QString longNote = QStringLiteral("A note long enough to need cutting");
        // The note is 34 characters, 37 with the separator and 51 with the address. The first 40
        // end in "htt", then the ellipsis follows as a 41st. A shortened address would lead
        // elsewhere, so no link is given.
        QTest::newRow("over 40: cut, unlinked")
            << std::optional(longNote) << std::optional<QString>("https://a.io/x")
            << QString(longNote + QStringLiteral(" \u00B7 https")).left(40) + QChar(0x2026) << "" << -1;
        // 20 + 3 + 17 = 40, which just fits: no ellipsis, and the link starts at 23.
        QTest::newRow("exactly 40: whole, linked")
            << std::optional<QString>(QString(20, QLatin1Char('n'))) << std::optional<QString>("https://a.io/xyzw")
            << QString(20, QLatin1Char('n')) + QStringLiteral(" \u00B7 https://a.io/xyzw") << "https://a.io/xyzw" << 23;
        // One line: a note written on several lines is cut at its first break, address and all.
        QTest::newRow("two-line note: first line, cut") << std::optional<QString>("Pack\nthe flares")
                                                        << std::optional<QString>() << QStringLiteral("Pack\u2026") << ""
                                                        << -1;
        // The "\r\n" counts as one break, so no stray carriage return is left before the ellipsis.
        // The result is short, but the address lies past the cut and is gone with its link.
        QTest::newRow("two-line note and url: cut, unlinked")
            << std::optional<QString>("Buy\r\nmilk") << std::optional<QString>("https://a.io/x")
            << QStringLiteral("Buy\u2026") << "" << -1;
        // The address is still shown as text, but only web addresses become links; a script, or
        // the local file in the next row, must not open on a click.
        QTest::newRow("script link stays text") << std::optional<QString>() << std::optional<QString>("javascript:alert(1)")
                                                << "javascript:alert(1)" << "" << -1;
        QTest::newRow("file link stays text") << std::optional<QString>() << std::optional<QString>("file:///etc/passwd")
                                              << "file:///etc/passwd" << "" << -1;
        // Emoji count as one character each.
        QTest::newRow("grapheme budget") << std::optional<QString>(QString(39, QLatin1Char('a')) + QStringLiteral("👍🏽"))
                                         << std::optional<QString>() << QString(39, QLatin1Char('a')) + QStringLiteral("👍🏽")
                                         << "" << -1;
    }
    void remarks()
    {
        QFETCH(std::optional<QString>, notes);
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, text);
        QFETCH(QString, link);
        QFETCH(int, linkStart);
        const Remark remark = remarkText(notes, url);
        QCOMPARE(remark.text, text);
        // An absent link is turned into an empty string, to match the table's way of writing "no
        // link".
        QCOMPARE(remark.link ? remark.link->toString() : QString(), link);
        QCOMPARE(int(remark.linkStart), linkStart);
    }

    void laterMetaLines()
    {
        // The expected words are looked up in the language in use, so the test doesn't depend on
        // the machine's setting. The locale is fixed instead, because the date's format is spelled
        // out below.
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        DeferredItem item;
        item.id = QUuid::createUuid();
        item.itemType = DeferredItemType::readLater;
        // With neither a finished status nor an expiry there is no line at all, which is different
        // from an empty one.
        QCOMPARE(laterMetaLine(WorkspaceRecord::ofDeferred(item), locale), std::nullopt);
        item.status = DeferredStatus::completed;
        QCOMPARE(laterMetaLine(WorkspaceRecord::ofDeferred(item), locale), WorkspaceCopy::t(L::read, language));
        // Noon keeps the date well away from midnight. The item is still completed, so both parts
        // appear, in this order: expiry, separator, read.
        item.expiresAt = QDateTime(QDate(2025, 12, 31), QTime(12, 0));
        QCOMPARE(laterMetaLine(WorkspaceRecord::ofDeferred(item), locale),
                 WorkspaceCopy::t(L::expires, language) + QStringLiteral(" 12/31/25 \u00B7 ")
                     + WorkspaceCopy::t(L::read, language));
    }
};

// Runs with a QCoreApplication and no display, so the rules tested here have to stay free of
// widgets.
QTEST_GUILESS_MAIN(TestSidebarRules)
#include "tst_sidebar_rules.moc"
