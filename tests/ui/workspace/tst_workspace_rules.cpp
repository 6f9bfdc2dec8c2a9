// The workspace's pure rules: what a record shows, which rows a section lists and
// in which order, the sidebar's folder tree and counts, labels, search ranking,
// the type an upload is sent as, and which links may open.

#include "DesignSystem/DateText.h"
#include "DesignSystem/LinkGate.h"
#include "Workspace/SmartSearch.h"
#include "Workspace/WorkspaceRules.h"
#include "Window/WorkspaceFrontSurface.h"
#include "Workspace/WorkspaceUploads.h"
#include "WorkspaceFixtures.h"

#include "DesignSystem/DropdownPanel.h"

#include <QDialog>
#include <QLabel>
#include <QtTest>

using namespace Fixture;
using WorkspaceRules::sectionRecords;

Q_DECLARE_METATYPE(WorkspaceRecord)
Q_DECLARE_METATYPE(WorkspaceSection)

namespace {

// The titles in list order. A record without a title becomes "-", so the list keeps its length and
// a missing title shows up in a comparison instead of vanishing.
QStringList titles(const QList<WorkspaceRecord> &records)
{
    QStringList out;
    for (const WorkspaceRecord &r : records)
        out.append(r.title().value_or(QStringLiteral("-")));
    return out;
}

// A read-later record whose id comes from the hash of its title, kept below 100000 so that it fits
// uuid(). The same title therefore gives the same id, and the tests using it compare titles, not
// ids. `created` and `remind` are seconds from the base of at(); without `remind` the item has no
// reminder at all.
WorkspaceRecord laterRecord(const QString &title, int created, DeferredStatus status = DeferredStatus::pending,
                            std::optional<int> remind = std::nullopt)
{
    DeferredItem item = deferredItem(qHash(title) % 100000, DeferredItemType::readLater, title, created);
    item.status = status;
    if (remind)
        item.remindAt = at(*remind);
    return WorkspaceRecord::ofDeferred(item);
}

// The to-do counterpart of laterRecord(), with the same id from the title and the same time base,
// plus the priority that the "high" and "normal" filters and the priority sort read.
WorkspaceRecord todoRecord(const QString &title, int created, DeferredStatus status = DeferredStatus::pending,
                           TaskPriority priority = TaskPriority::normal, std::optional<int> remind = std::nullopt)
{
    DeferredItem item = deferredItem(qHash(title) % 100000, DeferredItemType::task, title, created);
    item.status = status;
    item.priority = priority;
    if (remind)
        item.remindAt = at(*remind);
    return WorkspaceRecord::ofDeferred(item);
}

// A hit as it goes into SmartSearch::rank(): a record, its scope and what the backend said about
// it. The default server score of 0 without a flag leaves the hit to the texts alone. Confidence,
// lexical confidence and the best-match mark are not set here; the tests read them from what
// rank() returns.
SmartSearchResult hit(const WorkspaceRecord &record, const QString &scope = QStringLiteral("library"),
                      double server = 0, bool serverBest = false)
{
    SmartSearchResult r;
    r.scope = scope;
    r.record = record;
    r.serverConfidence = server;
    r.serverBestMatch = serverBest;
    return r;
}

} // namespace

// QtTest runs the private slots one by one. A slot whose name ends in _data fills a table, and the
// slot of the same name without the ending then runs once for each row, reading its columns with
// QFETCH. The column names and types in both slots have to agree, or the fetch stops the test.
class TestWorkspaceRules : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots, so code that falls back on the default locale gives US
    // English whatever the machine is set to. Tests about other languages pass their own QLocale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // ---- Records ----

    void recordDerivesWhatItShows()
    {
        // Built without an address, the item carries the placeholder URL, which the record must
        // show as no URL and an empty domain. The placeholder must not reach the screen as if it
        // were a real link.
        NativeLibraryItem doc = libraryItem(1, QStringLiteral("document"), QStringLiteral("Report"));
        const WorkspaceRecord document = WorkspaceRecord::ofLibrary(doc);
        QCOMPARE(document.url(), std::nullopt);
        QCOMPARE(document.domain(), QString());
        QCOMPARE(document.documentType(), QStringLiteral("document"));
        // Until the metadata names a document_type, the type is the item's kind, "document"; once
        // it does, "pdf" wins. A plain link has no document type at all. The record above was made
        // before this edit, so a new one is needed to see it.
        doc.metadata.insert(QStringLiteral("document_type"), QStringLiteral("pdf"));
        QCOMPARE(WorkspaceRecord::ofLibrary(doc).documentType(), QStringLiteral("pdf"));
        QCOMPARE(WorkspaceRecord::ofLibrary(libraryItem(2)).documentType(), std::nullopt);

        // A present note wins even when empty; the library's user note wins over its plain note.
        DeferredItem later = deferredItem(3, DeferredItemType::readLater);
        later.notes = QString();
        QCOMPARE(WorkspaceRecord::ofDeferred(later).note(), QString());
        NativeLibraryItem noted = libraryItem(4);
        noted.metadata.insert(QStringLiteral("user_note"), QString());
        noted.metadata.insert(QStringLiteral("note"), QStringLiteral("plain"));
        QCOMPARE(WorkspaceRecord::ofLibrary(noted).note(), QString());

        // An empty display title is no title.
        QCOMPARE(WorkspaceRecord::ofLibrary(libraryItem(5, QStringLiteral("doc"))).title(), std::nullopt);

        // For an item of kind "image" the picture is the content itself, so the full preview and
        // the small preview both give the same image URL.
        NativeLibraryItem image = libraryItem(6, QStringLiteral("image"));
        image.imageURL = QUrl(QStringLiteral("https://img.example/a.png"));
        const WorkspaceRecord imageRecord = WorkspaceRecord::ofLibrary(image);
        QCOMPARE(imageRecord.fullPreviewImageURL(), image.imageURL);
        QCOMPARE(imageRecord.previewImageURL(), image.imageURL);

        // A trash entry passes on its title, source and the host of its address. It gives no
        // creation time, no document type and no preview, even though the entry here does have an
        // image URL.
        NativeTrashEntry entry;
        entry.id = uuid(7);
        entry.title = QStringLiteral("Gone");
        entry.url = QUrl(QStringLiteral("https://news.example/x"));
        entry.source = QStringLiteral("news");
        entry.imageURL = QUrl(QStringLiteral("https://img.example/b.png"));
        const WorkspaceRecord trash = WorkspaceRecord::ofTrash(entry);
        QCOMPARE(trash.title(), QStringLiteral("Gone"));
        QCOMPARE(trash.domain(), QStringLiteral("news.example"));
        QCOMPARE(trash.source(), QStringLiteral("news"));
        QCOMPARE(trash.createdAt(), std::nullopt);
        QCOMPARE(trash.previewImageURL(), std::nullopt);
        QCOMPARE(trash.documentType(), std::nullopt);
    }

    void recordEqualityIgnoresOnlyTheSearchMark()
    {
        // The copy starts out equal. Setting the search mark keeps it equal, so a mark that comes
        // or goes does not make a record count as changed; emptying its folder ids does, which
        // shows that the folders are part of the comparison.
        WorkspaceRecord a = WorkspaceRecord::ofLibrary(libraryItem(1), {uuid(9)});
        WorkspaceRecord b = a;
        b.searchBestMatch = true;
        QVERIFY(a == b);
        b.folderIds = {};
        QVERIFY(!(a == b));
        // A default-made record is unequal even to itself, so looking one up in a list with ==
        // finds nothing. Code that compares records must not count on x == x for an empty one.
        const WorkspaceRecord empty;
        QVERIFY(!(empty == empty)); // no payload, no identity
    }

    // ---- Section lists ----

    void laterFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("unread") << "unread" << QStringList{"open", "soon", "passed"};
        QTest::newRow("read") << "read" << QStringList{"done"};
        QTest::newRow("upcoming keeps a year ahead, drops a second ago") << "upcoming" << QStringList{"soon"};
        QTest::newRow("all") << "all" << QStringList{"open", "done", "soon", "passed"};
        QTest::newRow("a filter the section does not know") << "completed" << QStringList{};
    }
    void laterFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        const QDateTime now = at(1000);
        // The reminders sit around `now`, which is second 1000. "soon" is 365 * 86400 = 31536000
        // seconds ahead and must still count as upcoming; "passed" is at 999, one second ago, and
        // must not. "passed" stays unread all the same, since a missed reminder does not mark an
        // item as read.
        const QList<WorkspaceRecord> records{laterRecord("open", 1), laterRecord("done", 2, DeferredStatus::completed),
                                             laterRecord("soon", 3, DeferredStatus::pending, 1000 + 365 * 86400),
                                             laterRecord("passed", 4, DeferredStatus::pending, 999)};
        // The "manual" sort keeps the order of the list passed in, so the expected rows show what
        // the filter does and nothing else. No folder scope is given.
        QCOMPARE(titles(sectionRecords(WorkspaceSection::later, filter, "manual", records, std::nullopt, now)), expected);
    }

    void todoFiltersAndOrder_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("expected");
        // Completed items sink below open ones whatever the sort.
        QTest::newRow("manual") << "all" << "manual" << QStringList{"a", "c", "d", "b"};
        // Only c is high, so a, b and d remain. b is completed and moves behind d, although it
        // stands before d in the list.
        QTest::newRow("normal keeps every item not high") << "normal" << "manual" << QStringList{"a", "d", "b"};
        QTest::newRow("reminded keeps past reminders") << "reminded" << "manual" << QStringList{"a", "c"};
        // c leads as the one high item. Of the normal ones d (created at 4) is newer than a (1); b
        // (2) is newer than a as well but comes last because it is completed.
        QTest::newRow("priority, then newest") << "all" << "priority" << QStringList{"c", "d", "a", "b"};
        // a is due at 10 and c at 20, so they lead in that order. d and b have no reminder and
        // follow, with completed b last.
        QTest::newRow("reminder soonest, none last") << "all" << "reminder" << QStringList{"a", "c", "d", "b"};
    }
    void todoFiltersAndOrder()
    {
        QFETCH(QString, filter);
        QFETCH(QString, sort);
        QFETCH(QStringList, expected);
        // The order a, b, c, d is the store's order, which "manual" must keep apart from sinking
        // the completed b.
        const QList<WorkspaceRecord> records{
            todoRecord("a", 1, DeferredStatus::pending, TaskPriority::normal, 10),
            todoRecord("b", 2, DeferredStatus::completed),
            todoRecord("c", 3, DeferredStatus::pending, TaskPriority::high, 20),
            todoRecord("d", 4),
        };
        // The time passed is second 100, later than both reminders (10 and 20). The "reminded" row
        // thus proves that a past reminder still counts, unlike in the "upcoming" filter of the
        // later section.
        QCOMPARE(titles(sectionRecords(WorkspaceSection::todo, filter, sort, records, std::nullopt, at(100))), expected);
    }

    void sortsAreStableAndPlaceMissingDatesAtTheEnds()
    {
        // Equal reminders and no reminders: newest first among themselves.
        const QList<WorkspaceRecord> later{laterRecord("none-old", 1), laterRecord("r-old", 2, {}, 50),
                                           laterRecord("none-new", 3), laterRecord("r-new", 4, {}, 50),
                                           laterRecord("r-first", 5, {}, 40)};
        // Soonest first: the reminder at 40, then the two at 50. That tie is settled by creation,
        // 4 before 2, and the records without a reminder close the list in the same way, 3 before
        // 1.
        QCOMPARE(titles(sectionRecords(WorkspaceSection::later, "all", "due", later, std::nullopt, at(0))),
                 (QStringList{"r-first", "r-new", "r-old", "none-new", "none-old"}));
        // Same instant: the store's order stays under "oldest".
        const QList<WorkspaceRecord> library{WorkspaceRecord::ofLibrary(libraryItem(1, "link", "x", {}, 5)),
                                             WorkspaceRecord::ofLibrary(libraryItem(2, "link", "y", {}, 5)),
                                             WorkspaceRecord::ofLibrary(libraryItem(3, "link", "z", {}, 1))};
        // z was created at second 1 and leads; x and y share second 5 and stay as the store gave
        // them.
        QCOMPARE(titles(sectionRecords(WorkspaceSection::library, "all", "oldest", library, std::nullopt, at(0))),
                 (QStringList{"z", "x", "y"}));
        // The tie keeps the store's order in this direction too. Reversing the "oldest" list would
        // give y, x, z, so "newest" has to be a stable sort of its own.
        QCOMPARE(titles(sectionRecords(WorkspaceSection::library, "all", "newest", library, std::nullopt, at(0))),
                 (QStringList{"x", "y", "z"}));
    }

    void libraryFolderScopeListsDescendantsOnce()
    {
        const QList<FavoriteFolder> folders{folder(1), folder(2, 1), folder(3)};
        const QList<WorkspaceRecord> library{
            WorkspaceRecord::ofLibrary(libraryItem(10, "link", "sub only"), {uuid(2)}),
            WorkspaceRecord::ofLibrary(libraryItem(11, "link", "both"), {uuid(1), uuid(2)}),
            WorkspaceRecord::ofLibrary(libraryItem(12, "link", "elsewhere"), {uuid(3)}),
            WorkspaceRecord::ofLibrary(libraryItem(13, "link", "nowhere")),
        };
        // Folder 2 lies in folder 1, so the scope is {1, 2}. The record "both" has both ids and
        // must still appear once, which works when records are tested against the scope rather
        // than collected folder by folder. Records only in folder 3 or in no folder drop out.
        const auto scope = WorkspaceRules::folderSubtreeIds(folders, uuid(1));
        QCOMPARE(titles(sectionRecords(WorkspaceSection::library, "all", "manual", library, scope, at(0))),
                 (QStringList{"sub only", "both"}));
        // The graph section has no list of rows, so it stays empty even when handed a full library
        // and the "all" filter.
        QCOMPARE(sectionRecords(WorkspaceSection::graph, "all", "manual", library, std::nullopt, at(0)).size(), 0);
    }

    void emptyStates_data()
    {
        // `hasRecords` tells whether the section holds anything before filtering. Without records,
        // later and to-do show their own text with a description and no "show all", as there is
        // nothing more to show. With records the text follows the filter and offers "show all"; a
        // filter without a text of its own gets emptyFiltered. Library and trash keep their own
        // text even with records, and the graph gets emptyFiltered without the offer.
        QTest::addColumn<WorkspaceSection>("section");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("hasRecords");
        QTest::addColumn<L>("title");
        QTest::addColumn<bool>("hasDescription");
        QTest::addColumn<bool>("offersShowAll");
        QTest::newRow("later, none at all") << WorkspaceSection::later << "unread" << false << L::emptyLater << true << false;
        QTest::newRow("later unread") << WorkspaceSection::later << "unread" << true << L::emptyUnread << false << true;
        QTest::newRow("later read") << WorkspaceSection::later << "read" << true << L::emptyRead << false << true;
        QTest::newRow("later upcoming") << WorkspaceSection::later << "upcoming" << true << L::emptyUpcoming << false << true;
        QTest::newRow("later unknown") << WorkspaceSection::later << "completed" << true << L::emptyFiltered << false << true;
        QTest::newRow("todo, none at all") << WorkspaceSection::todo << "active" << false << L::emptyTodo << true << false;
        QTest::newRow("todo active") << WorkspaceSection::todo << "active" << true << L::emptyActiveTodo << false << true;
        QTest::newRow("todo completed") << WorkspaceSection::todo << "completed" << true << L::emptyCompletedTodo << false << true;
        QTest::newRow("todo high") << WorkspaceSection::todo << "high" << true << L::emptyFiltered << false << true;
        QTest::newRow("library") << WorkspaceSection::library << "all" << true << L::emptyLibrary << true << false;
        QTest::newRow("trash") << WorkspaceSection::trash << "all" << true << L::emptyTrash << true << false;
        QTest::newRow("graph") << WorkspaceSection::graph << "all" << true << L::emptyFiltered << false << false;
    }
    void emptyStates()
    {
        QFETCH(WorkspaceSection, section);
        QFETCH(QString, filter);
        QFETCH(bool, hasRecords);
        QFETCH(L, title);
        QFETCH(bool, hasDescription);
        QFETCH(bool, offersShowAll);
        // The local name hides the `copy` function that the fixture namespace brings in, so inside
        // this slot `copy` is the result.
        const auto copy = WorkspaceRules::emptyCopy(section, filter, hasRecords, NativeAppLanguage::english);
        // The expected title is looked up by key in the same language instead of being spelled
        // out, so rewording a text does not break the test; choosing another key does.
        QCOMPARE(copy.title, WorkspaceCopy::t(title, NativeAppLanguage::english));
        QCOMPARE(copy.description.has_value(), hasDescription);
        QCOMPARE(copy.offersShowAll, offersShowAll);
    }

    void menusOfASection()
    {
        // The menus depend on the section: to-do offers seven filters, later ends its sort menu
        // with "due", and trash has no sort menu at all. The id "due" is the same string that
        // sectionRecords() takes as its sort.
        QCOMPARE(WorkspaceRules::filterOptions(WorkspaceSection::todo, NativeAppLanguage::english).size(), 7);
        const auto sorts = WorkspaceRules::sortOptions(WorkspaceSection::later, NativeAppLanguage::english);
        QCOMPARE(sorts.last(), (FilterOption{"due", "Due soon"}));
        QVERIFY(WorkspaceRules::sortOptions(WorkspaceSection::trash, NativeAppLanguage::english).isEmpty());
    }

    // ---- Folder tree ----

    void subtreeSurvivesCyclesAndMissingRoots()
    {
        // Folders 1 and 2 name each other as parent, and 3 lies in 2. Starting from 1, the walk
        // reaches 2, then 3 and 1 again, and must stop at ids it has already collected or it would
        // not end.
        const QList<FavoriteFolder> cycle{folder(1, 2), folder(2, 1), folder(3, 2)};
        QCOMPARE(WorkspaceRules::folderSubtreeIds(cycle, uuid(1)), (QSet<QUuid>{uuid(1), uuid(2), uuid(3)}));
        // The root is part of the result even when no folder has its id, so a scope on a removed
        // folder is a set of one and not an empty set.
        QCOMPARE(WorkspaceRules::folderSubtreeIds(cycle, uuid(99)), QSet<QUuid>{uuid(99)});
    }

    void treeRowsCarryDepthAndGuideLines()
    {
        // top(1) → A(2, not last) → grandchild(4); top → B(3, last) → grandchild(5);
        // a chain six deep under 6; an orphan (20) with its child (21); a cycle (30 ↔ 31).
        QList<FavoriteFolder> folders{folder(1, {}, "top"),  folder(2, 1, "A"),  folder(3, 1, "B"),
                                      folder(4, 2, "A1"),    folder(5, 3, "B1"), folder(21, 20, "orphan child"),
                                      folder(20, 99, "orphan"), folder(30, 31, "c1"), folder(31, 30, "c2")};
        // Builds the chain with ids 40 to 45. The first has no parent, and each later one names 39
        // + depth, the id just before its own: at depth 1 that is 40. Sort order 10 puts the chain
        // after "top", which has order 0.
        for (int depth = 0; depth < 6; ++depth)
            folders.append(folder(40 + depth, depth == 0 ? std::nullopt : std::optional<int>(39 + depth),
                                  QStringLiteral("d%1").arg(depth), 10));
        QStringList rendered;
        for (const FolderTreeRow &row : WorkspaceRules::folderTreeRows(folders, QLocale(QLocale::English))) {
            QStringList lines;
            for (int l : row.ancestorLines)
                lines.append(QString::number(l));
            rendered.append(QStringLiteral("%1@%2%3%4[%5]")
                                .arg(row.folder.name)
                                .arg(row.depth)
                                .arg(row.isFirst ? "f" : "")
                                .arg(row.isLast ? "l" : "")
                                .arg(lines.join(',')));
        }
        QCOMPARE(rendered, (QStringList{"top@0f[]", "A@1f[]", "A1@2fl[0]", "B@1l[]", "B1@2fl[]", "d0@0l[]",
                                        "d1@1fl[]", "d2@2fl[]", "d3@3fl[]", "d4@4fl[]", "d5@4fl[]",
                                        "orphan child@0fl[]", "orphan@0fl[]", "c1@0fl[]", "c2@0fl[]"}));
    }

    void siblingsSortByOrderThenName()
    {
        // zeta leads with sort order 0 although its name comes last. The other three share order 1
        // and go by name; the two named Alpha tie in both, and folder 2, which was given first,
        // stays in front of folder 4.
        const QList<FavoriteFolder> folders{folder(1, {}, "beta", 1), folder(2, {}, "Alpha", 1),
                                            folder(3, {}, "zeta", 0), folder(4, {}, "Alpha", 1)};
        QStringList order;
        for (const FolderTreeRow &row : WorkspaceRules::folderTreeRows(folders, QLocale(QLocale::English)))
            order.append(row.folder.id == uuid(4) ? QStringLiteral("Alpha#4") : row.folder.name);
        // Folder 4 is written as "Alpha#4" because the two Alphas could not be told apart by name,
        // and the order of the tie is what is checked.
        QCOMPARE(order, (QStringList{"zeta", "Alpha", "Alpha#4", "beta"}));
    }

    void countsIncludeSubfoldersOncePerItem()
    {
        const QList<FavoriteFolder> folders{folder(1), folder(2, 1), folder(3), folder(4, 5), folder(5, 4)};
        const QList<NativeLibraryItem> items{libraryItem(10), libraryItem(11), libraryItem(12), libraryItem(13)};
        // Item 12 lies only in a folder the list no longer has, item 14 is not in the library,
        // and item 10's links are apart, one of them twice.
        const QList<NativeFolderItem> links{link(1, 10), link(2, 11), link(4, 13), link(99, 12),
                                            link(2, 10), link(1, 14), link(1, 10)};
        QHash<QUuid, qint64> counts;
        for (const FavoriteFolder &f : WorkspaceRules::foldersWithDescendantCounts(folders, items, links))
            counts.insert(f.id, f.itemCount);
        // Folder 1 counts items 10 and 11: item 10 is linked to folder 1 twice and to its
        // subfolder 2 once, yet counts once, and item 14 is left out. Adding up the links, or the
        // counts of the subfolders, would give more than 2.
        QCOMPARE(counts.value(uuid(1)), 2);
        QCOMPARE(counts.value(uuid(2)), 2);
        QCOMPARE(counts.value(uuid(3)), 0);
        // Two folders naming each other as parent: each lies in the other's subtree.
        QCOMPARE(counts.value(uuid(4)), 1);
        // Item 13 is linked to folder 4 only. Folder 5 counts it through the cycle, and neither
        // folder counts it twice when the walk comes round.
        QCOMPARE(counts.value(uuid(5)), 1);
    }

    void folderIdsPerItemStaySeparate()
    {
        // Items that start in the same folder share its set: a second folder added
        // to one of them must not show up on the others; a repeated link counts once.
        const auto ids = WorkspaceRules::folderIdsByItem(
            {link(1, 10), link(1, 11), link(1, 12), link(2, 11), link(1, 11), link(2, 13), link(3, 12)});
        // Items 10, 11 and 12 all start in folder 1. Item 11 then gains folder 2 and item 12
        // folder 3, while item 10 must still have {1} alone. Its set would grow as well if a
        // shared set were changed without a copy being made first.
        const WorkspaceRules::FolderIdsByItem expected{{uuid(10), {uuid(1)}},
                                                       {uuid(11), {uuid(1), uuid(2)}},
                                                       {uuid(12), {uuid(1), uuid(3)}},
                                                       {uuid(13), {uuid(2)}}};
        QCOMPARE(ids, expected);
    }

    // ---- Labels ----

    void sourceLabels_data()
    {
        // `source` is optional on purpose: a missing source lets the host decide, while one that
        // is present decides even if blank. The empty optional and the optional holding spaces are
        // therefore different cases with different results.
        QTest::addColumn<std::optional<QString>>("source");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("known host") << std::optional<QString>() << "github" << "GitHub";
        // For a name that is not known, the label is made from the host: the subdomains and the
        // ending go, the dash becomes a space and each word gets a capital, so my-site.example.com
        // gives "My Site".
        QTest::newRow("dotted host") << std::optional<QString>() << "my-site.example.com" << "My Site";
        // The site's name, not what stands in front of it.
        QTest::newRow("www") << std::optional<QString>() << "www.w3.org" << "W3";
        QTest::newRow("language") << std::optional<QString>() << "en.wikipedia.org" << "Wikipedia";
        QTest::newRow("region language") << std::optional<QString>() << "zh-cn.example.com" << "Example";
        QTest::newRow("mobile") << std::optional<QString>() << "m.youtube.com" << "YouTube";
        QTest::newRow("known site with its ending") << std::optional<QString>() << "github.com" << "GitHub";
        QTest::newRow("bare name and ending") << std::optional<QString>() << "sqlite.org" << "Sqlite";
        QTest::newRow("short name kept") << std::optional<QString>() << "x.com" << "X";
        // The source is trimmed before it is looked up, and it beats the host, which would have
        // given another name.
        QTest::newRow("known source, spaces") << std::optional<QString>(" youtube ") << "other.com" << "YouTube";
        QTest::newRow("one letter") << std::optional<QString>("x") << "" << "X";
        QTest::newRow("blank source does not fall back") << std::optional<QString>("  ") << "github" << "Quorrel";
        QTest::newRow("nothing") << std::optional<QString>() << "" << "Quorrel";
        // Known names are found without regard to case, and the label is the site's own spelling.
        QTest::newRow("chinese site") << std::optional<QString>("ZhiHu") << "" << "知乎";
    }
    void sourceLabels()
    {
        QFETCH(std::optional<QString>, source);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        QCOMPARE(WorkspaceRules::sourceLabel(source, host), expected);
    }

    void noteHueAndTypeLabels()
    {
        // The null id has a fixed hue as well, so an item without a proper id still gets a colour.
        // For other ids only the shape is checked: a whole number of degrees from 0 up to but not
        // including 360.
        QCOMPARE(WorkspaceRules::libraryNoteHue(QUuid()), 249.0);
        const double hue = WorkspaceRules::libraryNoteHue(uuid(7));
        QVERIFY(hue >= 0 && hue < 360 && hue == std::floor(hue));
        // A note has no label of its own and shares the text used for adding a document.
        QCOMPARE(WorkspaceRules::libraryTypeLabel("note", NativeAppLanguage::english),
                 WorkspaceCopy::t(L::addDocument, NativeAppLanguage::english));
        QCOMPARE(WorkspaceRules::compactTaskReminder(std::nullopt), QString());
        // Month, day, hour and minute are padded to two digits, so 7 March 9:05 reads "03-07
        // 09:05"; the year is left out. Without a reminder the text is empty rather than a dash or
        // a placeholder.
        QCOMPARE(WorkspaceRules::compactTaskReminder(QDateTime(QDate(2025, 3, 7), QTime(9, 5))), QStringLiteral("03-07 09:05"));
    }

    void trashDeletionLabels_data()
    {
        // The rows stand on both sides of each step. Units are cut, not rounded: 86399 seconds is
        // nearly 24 hours and reads "23h ago". A time in the future, as clocks that disagree can
        // produce, reads like one just past.
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("59 s") << qint64(59) << "Just now" << "刚刚";
        QTest::newRow("60 s") << qint64(60) << "1m ago" << "1 分钟前";
        QTest::newRow("3600 s") << qint64(3600) << "1h ago" << "1 小时前";
        QTest::newRow("86399 s") << qint64(86399) << "23h ago" << "23 小时前";
        QTest::newRow("86400 s") << qint64(86400) << "Yesterday" << "昨天";
        // The label goes by elapsed time, not by the calendar. With `now` at noon on 10 June,
        // 172799 seconds ago is one second past noon on 8 June, two dates back, and still reads
        // "Yesterday".
        QTest::newRow("172799 s") << qint64(172799) << "Yesterday" << "昨天";
        QTest::newRow("future") << qint64(-500) << "Just now" << "刚刚";
    }
    void trashDeletionLabels()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        const QDateTime now(QDate(2025, 6, 10), QTime(12, 0));
        // The same instant is checked in both languages, so the steps between units cannot drift
        // apart from one language to the other.
        QCOMPARE(WorkspaceRules::trashRelative(now.addSecs(-secondsAgo), now, QLocale(QLocale::English)), english);
        QCOMPARE(WorkspaceRules::trashRelative(now.addSecs(-secondsAgo), now, QLocale(QLocale::Chinese)), chinese);
    }

    void trashDatesBeyondTwoDaysAndExpiry()
    {
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        const QDateTime now(QDate(2025, 6, 10), QTime(12, 0));
        // Exactly 172800 seconds, two full days, is where the relative words end and the date
        // takes over.
        QCOMPARE(WorkspaceRules::trashRelative(now.addSecs(-172800), now, en), QStringLiteral("Jun 8"));
        // Unlike trashRelative(), this label goes by calendar day: 21:30 on the same date is
        // "Today" with the time, in the locale's own clock format.
        QCOMPARE(WorkspaceRules::trashDateTime(QDateTime(QDate(2025, 6, 10), QTime(21, 30)), now, en),
                 QStringLiteral("Today, 9:30 PM"));
        QCOMPARE(WorkspaceRules::trashDateTime(QDateTime(QDate(2025, 6, 10), QTime(21, 30)), now, QLocale(QLocale::German)),
                 QStringLiteral("Heute, 21:30"));
        QCOMPARE(WorkspaceRules::trashRelative(now.addSecs(-300), now, QLocale(QLocale::German)), QStringLiteral("vor 5 Min."));
        // Taiwan gets traditional characters, so the language alone is not enough to choose the
        // text; the territory has to be read too.
        QCOMPARE(WorkspaceRules::trashRelative(now.addSecs(-30), now, QLocale(QLocale::Chinese, QLocale::Taiwan)),
                 QStringLiteral("剛剛"));
        // Only 13 hours after `now`, but on the next date, so it reads "Tomorrow", and without a
        // time. A week ahead it becomes a plain date.
        QCOMPARE(WorkspaceRules::trashDateTime(QDateTime(QDate(2025, 6, 11), QTime(1, 0)), now, en),
                 QStringLiteral("Tomorrow"));
        QCOMPARE(WorkspaceRules::trashDateTime(QDateTime(QDate(2025, 6, 17), QTime(1, 0)), now, en),
                 QStringLiteral("Jun 17"));
        QCOMPARE(WorkspaceRules::trashDateTime(QDateTime(QDate(2025, 6, 10), QTime(8, 5)), now, QLocale(QLocale::Chinese)),
                 QStringLiteral("今天 08:05"));
    }

    void relativeTimeNamesYesterday()
    {
        const QDateTime now(QDate(2025, 6, 10), QTime(12, 0));
        // One day back has a word of its own instead of "1 day ago", while hours are counted. This
        // is the general text for relative times, separate from the short forms used in the trash.
        QCOMPARE(DateText::relative(now.addDays(-1), now, QLocale(QLocale::English)), QStringLiteral("yesterday"));
        QCOMPARE(DateText::relative(now.addSecs(-2 * 3600), now, QLocale(QLocale::English)), QStringLiteral("2 hours ago"));
    }

    // ---- Search ranking ----

    void itemConfidence_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::addColumn<std::optional<QString>>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("expected");
        const std::optional<QString> none;
        // The query is "rust" in every row. The raw title " Rust " scoring 1.0 shows that
        // itemConfidence() trims and lowers the texts itself. An equal text scores highest, then
        // one that starts with the query, then one that only contains it.
        QTest::newRow("title equal") << " Rust " << none << none << "link" << 1.0;
        QTest::newRow("title prefix") << "rustacean" << none << none << "link" << 0.9;
        QTest::newRow("title contains") << "trusty" << none << none << "link" << 0.72;
        // The kind is searched like a title: equal to the query it scores a full 1.0 even though
        // the title does not match at all.
        QTest::newRow("kind equal") << "photo" << none << none << "rust" << 1.0;
        QTest::newRow("note prefix") << "x" << std::optional<QString>("rust notes") << none << "link" << 0.64;
        // A note that is present but empty still stands in for the body, so the body's match is
        // not seen and the score is 0. With no note, as in the next row, the body counts.
        QTest::newRow("empty note hides the body") << "x" << std::optional<QString>("") << std::optional<QString>("rust")
                                                   << "link" << 0.0;
        QTest::newRow("body without note") << "x" << none << std::optional<QString>("about rust") << "link" << 0.48;
        QTest::newRow("shorter than the query") << "ru" << none << none << "link" << 0.0;
    }
    void itemConfidence()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, note);
        QFETCH(std::optional<QString>, body);
        QFETCH(QString, kind);
        QFETCH(double, expected);
        SmartSearch::Texts texts;
        texts.title = title;
        texts.note = note;
        texts.body = body;
        texts.kind = kind;
        // The scores are compared as exact results of a fixed table, so changing one weight in the
        // ranking shows up here first.
        QCOMPARE(SmartSearch::itemConfidence(texts, QStringLiteral("rust")), expected);
    }

    void rankDropsFoldsOrdersAndMarks()
    {
        // Server-only hits: 0.6 survives with no lexical score, 0.3 goes even when marked best.
        const auto serverOnly = SmartSearch::rank({hit(WorkspaceRecord::ofLibrary(libraryItem(1, "link", "zzz")), "library", 0.6),
                                                   hit(WorkspaceRecord::ofLibrary(libraryItem(2, "link", "yyy")), "library", 0.3, true)},
                                                  "query");
        // The hit that stays takes its confidence from the backend alone and has a lexical score
        // of 0.0, set rather than missing. The backend's best flag cannot save a hit whose score
        // is too low.
        QCOMPARE(serverOnly.size(), 1);
        QCOMPARE(serverOnly.first().confidence, 0.6);
        QCOMPARE(serverOnly.first().lexicalConfidence, 0.0);
        QVERIFY(!serverOnly.first().isBestMatch);

        // The same address in another case, with spaces and trailing slashes, folds into one.
        const auto folded = SmartSearch::rank(
            {hit(WorkspaceRecord::ofLibrary(libraryItem(3, "link", "query", "https://Example.com/Page//"))),
             hit(WorkspaceRecord::ofLibrary(libraryItem(4, "link", "query one", "https://example.com/page")))},
            "query");
        // Record 3 survives because its title equals the query, against a title that only starts
        // with it. The two addresses differ in case and in trailing slashes, which folding
        // ignores.
        QCOMPARE(folded.size(), 1);
        QCOMPARE(folded.first().record.id(), uuid(3));

        // A later duplicate with the server's flag displaces a higher local score.
        const WorkspaceRecord page = WorkspaceRecord::ofLibrary(libraryItem(5, "link", "query", "https://a.example/"));
        const WorkspaceRecord serverPage = WorkspaceRecord::ofLibrary(libraryItem(6, "link", "other", "https://a.example"));
        // The title "query" scores 1.0 and "other" nothing, so by score alone record 5 would win.
        // The flag on the later duplicate decides for record 6 instead.
        auto displaced = SmartSearch::rank({hit(page), hit(serverPage, "library", 0.5, true)}, "query");
        QCOMPARE(displaced.size(), 1);
        QCOMPARE(displaced.first().record.id(), uuid(6));
        QVERIFY(displaced.first().isBestMatch);
        // The same two hits the other way round: now the flagged one comes first, and the later
        // one with the higher score takes its place. The result depends on the order of the input,
        // so callers have to pass the hits in a fixed order.
        displaced = SmartSearch::rank({hit(serverPage, "library", 0.5, true), hit(page)}, "query");
        QCOMPARE(displaced.first().record.id(), uuid(5));

        // Without addresses the same item stays twice under two scopes.
        const WorkspaceRecord later = WorkspaceRecord::ofDeferred(deferredItem(7, DeferredItemType::readLater, "query"));
        // Both hits are one record without an address, so there is no address to fold them by. The
        // scope keeps them apart, and the record may appear once under each.
        QCOMPARE(SmartSearch::rank({hit(later, "later"), hit(later, "library")}, "query").size(), 2);

        // At most eight.
        QList<SmartSearchResult> many;
        // Ten titles that start with the query and have no address, so neither the score nor
        // folding removes any; only the limit brings them down to eight.
        for (int i = 0; i < 10; ++i)
            many.append(hit(WorkspaceRecord::ofLibrary(libraryItem(100 + i, "link", QStringLiteral("query %1").arg(i)))));
        QCOMPARE(SmartSearch::rank(many, "query").size(), 8);
    }

    // A body or note that only contains the query is the lowest confidence, searched
    // once the ranking reaches it: whatever the other texts hold, the search shows what
    // ranking every hit shows. Each record is "title|body|note" ("-": none); "*N" repeats
    // the record before it N times.
    void fourthTextsCountWhereTheRankingReachesThem_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("query");
        QTest::newRow("only bodies hold it") << QStringList{"alpha|a rose garden|-", "beta|no|-", "gamma|roses|-",
                                                            "delta|-|-", "eps|prose|-"}
                                             << "rose";
        // "rose 1" and its eight repeats make nine titles that start with the query, enough to
        // fill the list before any body is needed. The bodies around them must not push one out.
        QTest::newRow("titles fill the eight, bodies wait")
            << QStringList{"x|rose|-", "rose 1|-|-", "*8", "y|rose bed|-", "z|red rose|-"} << "rose";
        QTest::newRow("a few titles, then bodies") << QStringList{"x|the rose|-", "*6", "rose|-|-", "a rose|-|-", "y|-|-"}
                                                   << "rose";
        // Record a has "rose" in its body but a note without it, so it is no hit. Record b is one
        // through its note although its body lacks the word, and c has no note, so its body
        // counts.
        QTest::newRow("a note stands for its body")
            << QStringList{"a|rose|nothing", "b|nothing|rose hip", "c|rose|-", "d|-|wild rose"} << "rose";
        // Only a text that merely contains the query may be put off. A body equal to the query or
        // starting with it scores higher, so the search has to look at bodies before it fills up
        // with titles such as "the roses".
        QTest::newRow("a body that is the query, or starts with it, ranks above a title holding it")
            << QStringList{"the roses|-|-", "*3", "x|rose|-", "y|rosewood|-", "z|a rose|-", "w|-|rose"} << "rose";
        // The hits lie thousands of records apart, so they fall in different parts of the scoring.
        // The last title, "rosy title", does not contain "rose" and must stay out.
        QTest::newRow("body hits beyond a slice of the scoring, in record order")
            << QStringList{"x|-|-", "*2000", "y|a rose at 2001|-", "x|-|-", "*4000", "y|one rose at 6002|-", "x|-|-", "*2500",
                           "y|the rose near the end|-", "rosy title|-|-"}
            << "rose";
        QTest::newRow("nothing anywhere") << QStringList{"x|y|z", "*5000"} << "rose";
    }
    void fourthTextsCountWhereTheRankingReachesThem()
    {
        QFETCH(QStringList, records);
        QFETCH(QString, query);
        QList<WorkspaceRecord> library;
        QString last;
        for (const QString &spec : std::as_const(records)) {
            // A spec such as "*8" repeats the previous record eight more times, which makes nine
            // with the original. `last` keeps the last spelled-out record, so a repeat never
            // refers to another repeat.
            const int times = spec.startsWith(u'*') ? spec.mid(1).toInt() : 1;
            const QStringList parts = (spec.startsWith(u'*') ? last : spec).split(u'|');
            last = spec.startsWith(u'*') ? last : spec;
            for (int k = 0; k < times; ++k) {
                // Ids count up from 1 and the items have no address, so equal repeats remain
                // separate records and are not folded into one.
                NativeLibraryItem item = libraryItem(int(library.size()) + 1, QStringLiteral("link"), parts[0]);
                // "-" leaves the field unset. That differs from an empty text, because an empty
                // note would hide the body.
                if (parts[1] != u"-")
                    item.bodyText = parts[1];
                if (parts[2] != u"-")
                    item.metadata.insert(QStringLiteral("note"), parts[2]);
                library.append(WorkspaceRecord::ofLibrary(item));
            }
        }
        // Normalized once and kept in step with `library` by position: texts[i] belongs to
        // library[i], which is how both the search and the loop below read them.
        QList<SmartSearch::Texts> texts;
        for (const WorkspaceRecord &r : std::as_const(library))
            texts.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
        const auto none = [](const WorkspaceRecord &) { return false; };
        QList<SmartSearchResult> every; // every hit ranked
        QList<SmartSearch::Texts> everyTexts;
        // The reference result: every record with a score above 0, in library order, goes to
        // rank() with its texts. Order counts, since ties keep it.
        for (qsizetype i = 0; i < library.size(); ++i)
            if (SmartSearch::normalizedConfidence(texts[i], query) > 0) {
                every.append(hit(library[i]));
                everyTexts.append(texts[i]);
            }
        const auto describe = [](const QList<SmartSearchResult> &results) {
            QStringList out;
            for (const SmartSearchResult &r : results)
                out.append(QStringLiteral("%1 %2 %3").arg(r.record.id().toString(), r.record.title().value_or(QString())).arg(r.confidence));
            return out;
        };
        const QList<SmartSearchResult> searched =
            SmartSearch::search({{QStringLiteral("library"), &library, &texts, nullptr}}, {}, {}, none, query);
        // Compared by id, title and confidence in order, so a record with the right score in the
        // wrong place fails too.
        QCOMPARE(describe(searched), describe(SmartSearch::rank(every, everyTexts, query)));
    }

    // The search ranks only the hits that can be shown, read best first (from the letter
    // index for a one-letter query, else from scoring every text), and shows what ranking
    // every hit shows: in a library of repeated words, shared addresses, notes, bodies,
    // hidden records and backend hits, and again after each round of edits.
    void letterIndexFindsWhatTheFullScanFinds_data()
    {
        QTest::addColumn<int>("libraryCount");
        QTest::newRow("small library") << 200;
        QTest::newRow("library scored in slices") << 9000; // more than two slices of the scoring
    }
    void letterIndexFindsWhatTheFullScanFinds()
    {
        QFETCH(int, libraryCount);
        // A fixed seed makes the lists and edits repeat from run to run, so a failure can be
        // looked into again.
        QRandomGenerator random(7);
        // The words overlap on purpose: "a", "ab" and "abc" give equal, starting and contained
        // matches for the same query. Capitals and accents test the lowering, and the empty word
        // leaves stray spaces in a text.
        const QStringList words{"a", "ab", "bar", "b", "abc", "x", "Ärger", "q", "zeta", "é", ""};
        // Joins `count` random words. A count of 0 gives an empty text, which is how some items
        // get a user note that is present but empty.
        const auto text = [&](int count) {
            QStringList parts;
            for (int i = 0; i < count; ++i)
                parts.append(words[random.bounded(int(words.size()))]);
            return parts.join(u' ');
        };
        // One counter for all lists and the backend's records, so no two generated records share
        // an id.
        int next = 1;
        const auto makeLibrary = [&] {
            // The kind "a" makes a one-letter query hit a kind exactly, which scores as high as an
            // equal title.
            NativeLibraryItem item = libraryItem(next++, QStringList{"link", "sticker", "document", "a"}[random.bounded(4)],
                                                 text(random.bounded(1, 3)));
            // About a third of the items get one of only twelve addresses, four hosts times three
            // paths, so many of them share one and rank() has to fold them.
            if (random.bounded(3) == 0)
                item.url = QUrl(QStringLiteral("https://%1.example/%2").arg(words[random.bounded(4)]).arg(random.bounded(3)));
            if (random.bounded(4) == 0)
                item.metadata.insert(QStringLiteral("user_note"), text(random.bounded(3)));
            if (random.bounded(2) == 0)
                item.bodyText = text(4);
            return WorkspaceRecord::ofLibrary(item);
        };
        const auto makeDeferred = [&](DeferredItemType type) {
            return WorkspaceRecord::ofDeferred(deferredItem(next++, type, text(random.bounded(1, 3))));
        };
        QList<WorkspaceRecord> later, todo, library;
        for (int i = 0; i < 40; ++i) {
            later.append(makeDeferred(DeferredItemType::readLater));
            todo.append(makeDeferred(DeferredItemType::task));
        }
        for (int i = 0; i < libraryCount; ++i)
            library.append(makeLibrary());
        // Two backend hits that no list holds and two that repeat records of the library, one of
        // them flagged with a low score. They are copies, so when an edit replaces such a record
        // in the library, the hit keeps the old one.
        QList<SmartSearchResult> remote{hit(makeLibrary(), "library", 0.9), hit(makeLibrary(), "library", 0.4, true),
                                        hit(library[3], "library", 0.2, true), hit(library[5], "library", 0.99)};
        const auto describe = [](const QList<SmartSearchResult> &results) {
            QStringList out; // `index` counts the hits read, so it is left out
            for (const SmartSearchResult &r : results)
                out.append(QStringLiteral("%1 %2 %3 %4 %5").arg(r.scope, r.record.id().toString()).arg(r.confidence)
                               .arg(r.lexicalConfidence.value_or(-1)).arg(r.isBestMatch));
            return out;
        };
        // Made once before the rounds and from then on changed only through replace(), in step
        // with `library`. The other texts and indexes are built anew in each round, which gives it
        // something to be checked against.
        SmartSearch::SearchTexts keptLibrary = [&] {
            QList<SmartSearch::Texts> texts;
            for (const WorkspaceRecord &r : std::as_const(library))
                texts.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
            return SmartSearch::SearchTexts(texts);
        }();
        for (int round = 0; round < 6; ++round) {
            QList<SmartSearch::Texts> laterTexts, todoTexts, libraryTexts, remoteTexts;
            for (const auto &[records, texts] : {std::pair{&later, &laterTexts}, std::pair{&todo, &todoTexts},
                                                 std::pair{&library, &libraryTexts}})
                for (const WorkspaceRecord &r : *records)
                    texts->append(SmartSearch::normalized(SmartSearch::textsOf(r)));
            for (const SmartSearchResult &r : remote)
                remoteTexts.append(SmartSearch::normalized(SmartSearch::textsOf(r.record)));
            // Two kinds of help for the search over the same texts: the letter index for queries
            // of one letter, and the texts held in chunks with their own indexes.
            const SmartSearch::LetterIndex laterIndex(laterTexts), todoIndex(todoTexts), libraryIndex(libraryTexts);
            const SmartSearch::SearchTexts laterChunks(laterTexts), todoChunks(todoTexts), libraryChunks(libraryTexts);
            // The library's texts as the view model keeps them, edited in place round after round.
            QCOMPARE(keptLibrary.toList(), libraryTexts);
            // Chosen by position anew in each round, so different library records are hidden after
            // the edits. Hidden records are left out of the lists and of the backend hits alike.
            const QSet<QUuid> hidden{library[1].id(), library[20].id(), later[0].id()};
            const auto isHidden = [&](const WorkspaceRecord &r) { return hidden.contains(r.id()); };
            // Every hit ranked, as the search did before it read only the best.
            const auto rankedAll = [&](const QString &query) {
                // Scoring here expects a query already trimmed and lowered, so that " b " and "A"
                // find what "b" and "a" find. rank() still gets the query as typed.
                const QString lq = query.trimmed().toLower();
                QList<SmartSearchResult> hits;
                QList<SmartSearch::Texts> texts;
                // Later, to-do, library, then the backend: the same order as in the searches
                // below. rank() lets a later duplicate displace an earlier one, so another order
                // could give another result.
                for (const auto &[scope, records, listTexts] :
                     {std::tuple{"later", &later, &laterTexts}, std::tuple{"todo", &todo, &todoTexts},
                      std::tuple{"library", &library, &libraryTexts}})
                    for (qsizetype i = 0; i < records->size(); ++i)
                        if (SmartSearch::normalizedConfidence((*listTexts)[i], lq) > 0 && !isHidden((*records)[i])) {
                            hits.append(hit((*records)[i], QString::fromLatin1(scope)));
                            texts.append((*listTexts)[i]);
                        }
                for (qsizetype i = 0; i < remote.size(); ++i)
                    if (!isHidden(remote[i].record)) {
                        hits.append(remote[i]);
                        texts.append(remoteTexts[i]);
                    }
                return SmartSearch::rank(hits, texts, query);
            };
            // One-letter queries cover letters in both cases, accents, digits and signs that occur
            // in addresses; the longer ones cannot be answered by a single letter. "nothing" has
            // no match in the generated words.
            for (const QString &query : {"a", "A", " b ", "x", "é", "ä", "/", ":", "z", "q", "1", "0", "7", "k", "e", ".",
                                         "ab", "bar", "a b", "ärg", "zeta", "example", "https://a", "ab c", "nothing"}) {
                // The plain way, with texts and no index. The searches after it must agree with
                // this one, and this one with the full ranking.
                const QList<SmartSearchResult> scanned = SmartSearch::search(
                    {{"later", &later, &laterTexts, nullptr}, {"todo", &todo, &todoTexts, nullptr},
                     {"library", &library, &libraryTexts, nullptr}},
                    remote, remoteTexts, isHidden, query);
                const QList<SmartSearchResult> indexed = SmartSearch::search(
                    {{"later", &later, &laterTexts, &laterIndex}, {"todo", &todo, &todoTexts, &todoIndex},
                     {"library", &library, &libraryTexts, &libraryIndex}},
                    remote, remoteTexts, isHidden, query);
                const QList<SmartSearchResult> chunked = SmartSearch::search(
                    {{"later", &later, nullptr, nullptr, &laterChunks}, {"todo", &todo, nullptr, nullptr, &todoChunks},
                     {"library", &library, nullptr, nullptr, &libraryChunks}},
                    remote, remoteTexts, isHidden, query);
                // Mixes the two forms in one call: letter indexes for the short lists and the
                // kept, edited texts for the library. The lists of one search need not be of the
                // same form.
                const QList<SmartSearchResult> kept = SmartSearch::search(
                    {{"later", &later, &laterTexts, &laterIndex}, {"todo", &todo, &todoTexts, &todoIndex},
                     {"library", &library, nullptr, nullptr, &keptLibrary}},
                    remote, remoteTexts, isHidden, query);
                QCOMPARE(describe(indexed), describe(scanned));
                QCOMPARE(describe(chunked), describe(scanned));
                QCOMPARE(describe(kept), describe(scanned));
                // Ties the chain to the independent result. Without it, the four searches could
                // agree with one another and all be wrong.
                QCOMPARE(describe(scanned), describe(rankedAll(query)));
            }
            // Edits: a renamed record, one removed, one added in the middle, an address shared.
            const auto textsOf = [](const WorkspaceRecord &r) { return SmartSearch::normalized(SmartSearch::textsOf(r)); };
            // Each change of `library` needs the matching replace() at the same position:
            // position, number of texts removed, new texts. If one is left out, the comparison at
            // the start of the next round fails.
            const int renamed = random.bounded(int(library.size()));
            library[renamed] = makeLibrary();
            keptLibrary.replace(renamed, 1, {textsOf(library[renamed])});
            // The lower bound 1 spares the first record, so later[0], one of the hidden ones,
            // stays the same through all rounds.
            later.removeAt(random.bounded(1, int(later.size())));
            const int added = random.bounded(int(library.size()));
            library.insert(added, makeLibrary());
            keptLibrary.replace(added, 0, {textsOf(library[added])});
            todo[random.bounded(int(todo.size()))] = makeDeferred(DeferredItemType::task);
            // A new backend hit each round, with a score rising from 0.5 to 1.0 and the best flag
            // on in odd rounds, so it meets the local hits both weaker and stronger.
            remote[0] = hit(makeLibrary(), "library", 0.5 + 0.1 * round, round % 2);
        }
    }

    // The indexed search finds what scoring every text finds, whatever the script: the
    // pair indexes compare UTF-16 units as the scoring does, so accents, CJK, emoji
    // (surrogate pairs), case and long queries against the start of a body all count.
    void indexedSearchMatchesThePlainScan_data()
    {
        // The rows state no expected hits: the plain scan supplies them. A query that finds
        // nothing, or that lowering turns into different letters, is therefore as useful as one
        // with hits, as long as both ways agree.
        QTest::addColumn<QString>("query");
        for (const char *query :
             {"ärger", "ÄRGER", "arger", "straße", "STRASSE", "école", "e\u0301cole", "東京", "京都", "東", "タワー",
              "😀", "😀 party", "party 😀", "🎉🎉", "i\u0307stanbul", "İstanbul", "Ωmega", "ωμέγα",
              "the quick brown fox jumps over", "quick brown fox jumps over the lazy", "lazy dog",
              "ab", "a b", "ba", "aaaa", "zz", "https://", "example.org/p", "site7", "link", "sticker",
              "note", "plain note text", "  spaced  ", "-", "0", "nothing like this"})
            QTest::newRow(query) << QString::fromUtf8(query);
    }
    void indexedSearchMatchesThePlainScan()
    {
        QFETCH(QString, query);
        // Records over several chunks, the varied ones spread among plain ones so that
        // hits fall in more than one chunk and at their edges.
        static const QList<std::array<const char *, 4>> varied{
            // title, body, note ("" none), address
            {"Ärger im Büro", "Die Straße war leer", "", "https://ärger.example/1"},
            {"ÉCOLE normale", "e\u0301cole decomposed", "", ""},
            {"東京タワーの夜", "京都と東京", "", "https://example.org/p/東京"},
            {"Birthday 😀 party", "🎉🎉 confetti", "", ""},
            {"İstanbul trip", "ΩΜΈΓΑ letters", "", "https://site7.example.org/"},
            {"x", "The quick brown fox jumps over the lazy dog", "", ""},
            {"y", "quick brown fox jumps over the lazy dog, again", "", ""},
            {"AAAA", "ab", "a b", ""},
            {"ba", "", "Plain NOTE text", "https://example.org/p"},
            {"z", "zz", "", "https://zz.example"},
        };
        // More than eight of each, so that a record read at the wrong level would change
        // which eight are shown.
        QList<WorkspaceRecord> library, later;
        // Counts the varied records used so far, so they are dealt out in turn whatever positions
        // they land on.
        qsizetype next = 0;
        for (int i = 0; i < 1400; ++i) {
            NativeLibraryItem item;
            // Varied records stand at every 13th position and also at 0, 511, 512, 1023 and 1024.
            // That makes 112 of the 1400, so each of the ten comes at least eleven times, more
            // than the eight results a search shows.
            if (i % 13 == 0 || i % 512 == 511 || i % 512 == 0) {
                const auto &v = varied[next++ % varied.size()];
                item = libraryItem(i + 1, i % 2 ? "link" : "sticker", QString::fromUtf8(v[0]), QString::fromUtf8(v[3]));
                if (*v[1])
                    item.bodyText = QString::fromUtf8(v[1]);
                if (*v[2])
                    item.metadata.insert(QStringLiteral("user_note"), QString::fromUtf8(v[2]));
            } else {
                // The filler texts hold plain words and a number. Queries such as "0" and "link"
                // find them too, so there are also queries with very many hits.
                item = libraryItem(i + 1, "link", QStringLiteral("Filler %1").arg(i));
                item.bodyText = QStringLiteral("nothing to see %1").arg(i);
            }
            library.append(WorkspaceRecord::ofLibrary(item));
        }
        // Ids from 5001 up stay clear of the library's 1 to 1400. The thirty records use each
        // varied title three times, so the same words are found under two scopes.
        for (int i = 0; i < 30; ++i)
            later.append(WorkspaceRecord::ofDeferred(deferredItem(5000 + i, DeferredItemType::readLater,
                                                                  QString::fromUtf8(varied[i % varied.size()][0]))));
        QList<SmartSearch::Texts> laterTexts, libraryTexts;
        for (const WorkspaceRecord &r : std::as_const(later))
            laterTexts.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
        for (const WorkspaceRecord &r : std::as_const(library))
            libraryTexts.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
        const SmartSearch::SearchTexts laterChunks(laterTexts), libraryChunks(libraryTexts);
        const auto none = [](const WorkspaceRecord &) { return false; };
        const auto describe = [](const QList<SmartSearchResult> &results) {
            QStringList out;
            for (const SmartSearchResult &r : results)
                out.append(QStringLiteral("%1 %2 %3 %4").arg(r.scope, r.record.id().toString()).arg(r.confidence).arg(r.isBestMatch));
            return out;
        };
        // Scans the texts directly, with no index given; this is the result that counts as right.
        const QList<SmartSearchResult> scanned = SmartSearch::search(
            {{"later", &later, &laterTexts}, {"library", &library, &libraryTexts}}, {}, {}, none, query);
        const QList<SmartSearchResult> indexed = SmartSearch::search(
            {{"later", &later, nullptr, nullptr, &laterChunks}, {"library", &library, nullptr, nullptr, &libraryChunks}},
            {}, {}, none, query);
        QCOMPARE(describe(indexed), describe(scanned));
    }

    // A list's kept texts edited in place read as the same texts made anew, and their
    // indexes find what fresh ones find: edits inside one chunk, across chunk edges, ones
    // that grow a chunk past its size or empty it, at either end and from nothing.
    void searchTextsEditedInPlace_data()
    {
        // `at` is the position of the edit, `removed` how many records go from there and `added`
        // how many come in. With `at` equal to `count` the edit is an append.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("added");
        QTest::newRow("one renamed") << 1500 << 700 << 1 << 1;
        QTest::newRow("one added at the front") << 1500 << 0 << 0 << 1;
        QTest::newRow("one appended") << 1500 << 1500 << 0 << 1;
        QTest::newRow("last removed") << 1500 << 1499 << 1 << 0;
        // Takes out positions 500 to 529 and puts five in their place, so what is left on both
        // sides of the edge has to join up: 1500 - 30 + 5 = 1475 records.
        QTest::newRow("across a chunk edge") << 1500 << 500 << 30 << 5;
        QTest::newRow("a whole chunk and more removed") << 1500 << 300 << 900 << 0;
        QTest::newRow("a chunk grown past its size") << 1500 << 600 << 0 << 1200;
        QTest::newRow("everything removed") << 1500 << 0 << 1500 << 0;
        QTest::newRow("everything replaced") << 700 << 0 << 700 << 40;
        QTest::newRow("into nothing") << 0 << 0 << 0 << 3;
    }
    // Makes the same edit twice, once on the plain records and once on the kept texts with a
    // single replace(), then checks that both read the same and find the same.
    void searchTextsEditedInPlace()
    {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(int, removed);
        QFETCH(int, added);
        // The word goes into both title and body, and the number into both as well, so queries can
        // aim at the start of a title, its middle or a body.
        const auto recordOf = [](int n, const QString &word) {
            NativeLibraryItem item = libraryItem(n, "link", QStringLiteral("%1 record %2").arg(word).arg(n));
            item.bodyText = QStringLiteral("Body %1 of %2").arg(word).arg(n);
            return WorkspaceRecord::ofLibrary(item);
        };
        QList<WorkspaceRecord> records;
        // Every third record, beginning with the first, has "rose"; hits are thus spread over the
        // whole list and lie in whatever part is edited.
        for (int i = 0; i < count; ++i)
            records.append(recordOf(i + 1, i % 3 ? QStringLiteral("plain") : QStringLiteral("rose")));
        const auto textsOf = [](const QList<WorkspaceRecord> &list) {
            QList<SmartSearch::Texts> out;
            for (const WorkspaceRecord &r : list)
                out.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
            return out;
        };
        // Has to be made before the edit below: the test is about changing these texts in place,
        // not about building them.
        SmartSearch::SearchTexts kept(textsOf(records));
        QList<WorkspaceRecord> made;
        // New ids start at 10000, above the old ones. "rosé" differs from "rose" in one accent
        // only, so an index left over from the old texts would show up with one of the two
        // queries.
        for (int k = 0; k < added; ++k)
            made.append(recordOf(10000 + k, k % 2 ? QStringLiteral("rosé") : QStringLiteral("new")));
        records.remove(at, removed);
        // Inserting at `at + k` keeps the new records in their own order, as replace() does with
        // its list.
        for (int k = 0; k < added; ++k)
            records.insert(at + k, made[k]);
        kept.replace(at, removed, textsOf(made));

        const QList<SmartSearch::Texts> after = textsOf(records);
        QCOMPARE(kept.size(), after.size());
        QCOMPARE(kept.toList(), after);
        // toList() has already compared everything; this checks that reading by position agrees
        // too, at positions 0, 97, 194 and so on.
        for (qsizetype i = 0; i < after.size(); i += 97)
            QCOMPARE(kept.at(i), after[i]);
        const auto none = [](const WorkspaceRecord &) { return false; };
        // Built from the final texts without any edit. If only `kept` differs from the plain scan,
        // the cause is in replace(); if `fresh` differs as well, it is in the search over chunks.
        const SmartSearch::SearchTexts fresh(after);
        for (const QString &query : {"r", "n", "rose", "rosé", "new record", "record 1", "body rose of 3", "zz"}) {
            const auto ids = [](const QList<SmartSearchResult> &results) {
                QStringList out;
                for (const SmartSearchResult &r : results)
                    out.append(r.record.id().toString() + QString::number(r.confidence));
                return out;
            };
            QCOMPARE(ids(SmartSearch::search({{"library", &records, nullptr, nullptr, &kept}}, {}, {}, none, query)),
                     ids(SmartSearch::search({{"library", &records, &after}}, {}, {}, none, query)));
            QCOMPARE(ids(SmartSearch::search({{"library", &records, nullptr, nullptr, &fresh}}, {}, {}, none, query)),
                     ids(SmartSearch::search({{"library", &records, &after}}, {}, {}, none, query)));
        }
    }

    // After a change the search texts are made only for what changed; whatever the
    // change, they are those of normalizing every record anew.
    void searchTextsAfterAChange_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char *edit : {"nothing", "title", "note added", "body", "address", "kind", "first removed",
                                 "added in the middle", "moved to the end", "two swapped", "read later becomes to-do",
                                 "same id twice", "all new", "emptied", "from empty", "trash entry renamed"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }

    void searchTextsAfterAChange()
    {
        // The rows carry only a name; the chain of comparisons below turns it into an edit.
        QFETCH(QString, edit);
        // Records built as the view model builds them after a store change: from items
        // copied out of a new list, so no payload is shared with the records before.
        QList<NativeLibraryItem> items;
        // Titles have outer spaces and capitals, and addresses capitals, so normalizing really
        // changes them and a text passed on without it would be noticed. Every third item has a
        // body and every other one an address.
        for (int i = 0; i < 12; ++i) {
            NativeLibraryItem item = libraryItem(i + 1, i % 3 ? "link" : "doc", QStringLiteral("  Title %1  ").arg(i),
                                                 i % 2 ? QStringLiteral("https://Site%1.example.com/A").arg(i) : QString());
            item.source = QStringLiteral("Source %1").arg(i % 4);
            if (i % 3 == 0)
                item.bodyText = QStringLiteral("Body OF item %1").arg(i);
            items.append(item);
        }
        QList<DeferredItem> deferred{deferredItem(100, DeferredItemType::readLater, "Later A"),
                                     deferredItem(101, DeferredItemType::task, "Task B")};
        NativeTrashEntry trashed;
        trashed.id = uuid(200);
        trashed.title = QStringLiteral("Gone");
        const auto recordsOf = [](QList<NativeLibraryItem> items, const QList<DeferredItem> &deferred,
                                  const std::optional<NativeTrashEntry> &trash) {
            QList<WorkspaceRecord> out;
            for (const NativeLibraryItem &item : items)
                out.append(WorkspaceRecord::ofLibrary(item));
            for (const DeferredItem &item : deferred)
                out.append(WorkspaceRecord::ofDeferred(item));
            if (trash)
                out.append(WorkspaceRecord::ofTrash(*trash));
            return out;
        };
        const auto allTexts = [](const QList<WorkspaceRecord> &records) {
            QList<SmartSearch::Texts> out;
            for (const WorkspaceRecord &r : records)
                out.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
            return out;
        };
        // Built before the edit, since the lists themselves are changed further down.
        QList<WorkspaceRecord> before = recordsOf(items, deferred, trashed);
        if (edit == u"from empty")
            before.clear();
        std::optional<NativeTrashEntry> trashAfter = trashed;
        // Each name changes one thing. "nothing", "from empty" and "emptied" match no branch here:
        // the first leaves equal contents in newly built records, the other two clear a list
        // before or after. "same id twice" leaves two records with one id, so matching old texts
        // by id has to cope with repeats, and "read later becomes to-do" keeps the id but changes
        // the type.
        if (edit == u"title")
            items[4].title = QStringLiteral("Renamed");
        else if (edit == u"note added")
            items[5].metadata.insert(QStringLiteral("user_note"), QStringLiteral("A NOTE"));
        else if (edit == u"body")
            items[0].bodyText = QStringLiteral("another body");
        else if (edit == u"address")
            items[1].url = QUrl(QStringLiteral("https://moved.example.org/b"));
        else if (edit == u"kind")
            items[2].kind = QStringLiteral("image");
        else if (edit == u"first removed")
            items.removeFirst();
        else if (edit == u"added in the middle")
            items.insert(6, libraryItem(50, "link", "New one", "https://new.example/"));
        else if (edit == u"moved to the end")
            items.append(items.takeAt(2));
        else if (edit == u"two swapped")
            items.swapItemsAt(3, 8);
        else if (edit == u"read later becomes to-do")
            deferred[0].itemType = DeferredItemType::task;
        else if (edit == u"same id twice")
            items.append(items[7]);
        else if (edit == u"all new")
            for (NativeLibraryItem &item : items)
                item.title = item.title.value_or(QString()) + QStringLiteral(" (2)");
        else if (edit == u"trash entry renamed")
            trashAfter->title = QStringLiteral("Gone for good");
        QList<WorkspaceRecord> after = recordsOf(items, deferred, trashAfter);
        if (edit == u"emptied")
            after.clear();
        // The old texts must belong to `before`, position by position. Both forms, the plain list
        // and the chunked one, have to give the texts that normalizing `after` from scratch gives.
        QCOMPARE(SmartSearch::updatedTexts(after, before, allTexts(before)), allTexts(after));
        QCOMPARE(SmartSearch::updatedTexts(after, before, SmartSearch::SearchTexts(allTexts(before))), allTexts(after));
    }

    void bestMatchNeedsTheLexicalThreshold()
    {
        NativeLibraryItem noted = libraryItem(1, "link", "unrelated");
        noted.metadata.insert(QStringLiteral("user_note"), QStringLiteral("query notes"));
        const auto weak = SmartSearch::rank({hit(WorkspaceRecord::ofLibrary(noted))}, "query");
        // A note starting with the query scores 0.64, below what the mark needs, although it is
        // the only and therefore the first hit. Coming first is not enough to be the best match.
        QCOMPARE(weak.first().lexicalConfidence, 0.64);
        QVERIFY(!weak.first().isBestMatch);
        const auto strong = SmartSearch::rank({hit(WorkspaceRecord::ofLibrary(libraryItem(2, "link", "a query")))}, "query");
        // A title containing the query scores 0.72 and gets the mark, so the threshold lies above
        // 0.64 and no higher than 0.72.
        QCOMPARE(strong.first().lexicalConfidence, 0.72);
        QVERIFY(strong.first().isBestMatch);
    }

    // ---- Uploads and links ----

    void uploadTypes_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // Only the opening bytes of each format and no complete pictures, so the type has to be
        // recognized without decoding an image.
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946000101");
        const QByteArray bmp = QByteArray::fromHex("424d3a0000000000000036000000280000000100000001000000010018000000");
        const QByteArray heif = QByteArray::fromHex("0000001c667479706865696300000000");
        QTest::newRow("photo named .jpg") << "a.jpg" << jpeg << "image/jpeg";
        // With image bytes that contradict the extension, the bytes win; otherwise a PNG would be
        // sent under the wrong type.
        QTest::newRow("PNG named .jpg goes by its bytes") << "a.jpg" << png << "image/png";
        QTest::newRow("BMP named .jpg is re-encoded by the core") << "a.jpg" << bmp << "image/bmp";
        QTest::newRow("HEIF in capitals") << "IMG.HEIF" << heif << "image/heic";
        QTest::newRow("no extension, PNG bytes") << "scan" << png << "image/png";
        QTest::newRow("text is not a JPEG") << "notes.txt" << QByteArray("hello world\n") << "text/plain";
        // The bytes only tell that it is a zip archive, so the extension has to name the document
        // type.
        QTest::newRow("workbook") << "sheet.xlsx" << QByteArray("PK\x03\x04") << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        QTest::newRow("markdown") << "a.markdown" << QByteArray("# hi") << "text/markdown";
        QTest::newRow("pdf") << "a.PDF" << QByteArray("%PDF-1.7") << "application/pdf";
    }
    void uploadTypes()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(WorkspaceUploads::mimeType(fileName, bytes), expected);
    }

    void onlyWebAddressesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/a" << true;
        QTest::newRow("HTTP in capitals") << "HTTP://example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "quorrel://open" << false;
        // The scheme alone is not enough: an https address without a host is refused as well.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("no scheme") << "example.com" << false;
    }
    void onlyWebAddressesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QList<QUrl> opened;
        // Replaces the system's browser, so the test opens nothing and can count what would have
        // been opened. Returning true stands for a successful launch.
        LinkGate::setOpener([&](const QUrl &url) {
            opened.append(url);
            return true;
        });
        QCOMPARE(LinkGate::openInBrowser(QUrl(address)), opens);
        // A refused address must not even reach the opener; a false result after calling it would
        // be too late.
        QCOMPARE(opened.size(), opens ? 1 : 0);
        QCOMPARE(LinkGate::webAddress(address).isValid(), opens);
        // Takes the opener back, since it refers to the local list, which ends with this slot.
        LinkGate::setOpener({});
    }

    // The Later/Todo panel stays while a drop-down or a sheet of its window is in front.
    void frontSurfacesOfTheWindow()
    {
        QWidget window;
        window.resize(400, 300);
        auto *anchor = new QLabel(QStringLiteral("anchor"), &window);
        window.show();
        // The window has to be on the screen first, as whether something stands in front of it is
        // a question about shown widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Gives a function bound to this window that looks at the state anew on each call, so one
        // `inFront` serves for every step below.
        const auto inFront = windowFrontSurfaceTest(&window);
        QVERIFY(!inFront());
        // Declared after the window, so it is destroyed first, while its anchor still exists.
        DropdownPanel panel(anchor, new QLabel(QStringLiteral("menu")), DropdownPanel::Options{});
        panel.setPresented(true);
        QVERIFY(inFront());
        panel.setPresented(false);
        QVERIFY(!inFront());
        auto *sheet = new QDialog(&window);
        sheet->setWindowModality(Qt::WindowModal);
        // open() returns at once, unlike exec(), so the test can look at the window while the
        // sheet is showing. The window owns the sheet, and closing only hides it.
        sheet->open();
        QVERIFY(inFront());
        sheet->close();
        QVERIFY(!inFront());
    }
};

// Makes the main function with an application object, which the widget test above needs. The moc
// output is included below because the class with Q_OBJECT is declared in a source file, not in a
// header.
QTEST_MAIN(TestWorkspaceRules)
#include "tst_workspace_rules.moc"
