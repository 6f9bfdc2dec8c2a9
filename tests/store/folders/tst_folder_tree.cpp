// The folder tree rules and the sibling reorder, read from plain folder lists
// written as short texts: "B:A=2" is folder B under A with sort order 2, "D*"
// the default folder. Letters name folders; a parent letter that names no
// folder of the list is an unknown parent id. Ids sort as text like their letters.

#include "Store/FolderTree.h"
#include "Store/NativeAppState.h"
#include "Support/Json.h"

#include <QtTest>

namespace {

// Packs the letter's character code as two hex digits into the last byte, so 'A' (0x41) gives an
// id ending in 41. Because the rest is fixed, ids compare as text in letter order, which the
// tie-break rows below rely on. The two-digit field only suits codes up to 0xFF.
QUuid idOf(QChar letter)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000%1").arg(letter.unicode(), 2, 16, QLatin1Char('0')));
}

// Reverses idOf by reading the last two characters of the id text as hex, so an id ending in 41
// becomes 'A' again.
QChar letterOf(const QUuid &id)
{
    return QChar(ushort(uuidText(id).right(2).toUShort(nullptr, 16)));
}

// Each token is cut from its right end inwards: first the star, then "=order", then ":parent". For
// "B:A=2" the order 2 is read and cut, then parent A is read and cut, leaving "B" as the name. The
// order has to go before the parent, because truncating at the colon would drop the "=2" as well.
// Ids may repeat, since each token simply becomes one more row.
QList<FavoriteFolder> tree(const QString &layout)
{
    QList<FavoriteFolder> folders;
    for (QString token : layout.split(u' ', Qt::SkipEmptyParts)) {
        FavoriteFolder folder;
        if (token.endsWith(u'*')) {
            folder.isDefault = true;
            token.chop(1);
        }
        const qsizetype eq = token.indexOf(u'=');
        if (eq >= 0) {
            folder.sortOrder = token.mid(eq + 1).toLongLong();
            token.truncate(eq);
        }
        const qsizetype colon = token.indexOf(u':');
        if (colon >= 0) {
            folder.parentID = idOf(token.at(colon + 1));
            token.truncate(colon);
        }
        folder.id = idOf(token.at(0));
        folder.name = token;
        folders.append(folder);
    }
    return folders;
}

// An empty text stands for the root, which the folder functions take as an absent parent.
std::optional<QUuid> parentOf(const QString &letter)
{
    return letter.isEmpty() ? std::nullopt : std::optional<QUuid>(idOf(letter.at(0)));
}

// Returns a reference into the given list, so the list must outlive the result. A letter that is
// not in the list yields a shared empty folder.
const FavoriteFolder &folderNamed(const QList<FavoriteFolder> &folders, QChar letter)
{
    for (const FavoriteFolder &f : folders)
        if (f.id == idOf(letter))
            return f;
    static const FavoriteFolder none;
    return none;
}

// Names with their sort orders, in list order: "A0 B2 C1".
QString namesWithOrders(const QList<FavoriteFolder> &folders)
{
    QStringList out;
    for (const FavoriteFolder &f : folders)
        out << f.name + QString::number(f.sortOrder);
    return out.join(u' ');
}

// A four-level chain R > S > T > U, a second root V with W under it, a root X
// whose child Y has a child Z (height 3), and the default folder D.
const QString kForest = QStringLiteral("R S:R T:S U:T V W:V X Y:X Z:Y D*");
// Two folders whose parents point at each other, and one that is its own parent.
const QString kLoops = QStringLiteral("A:B B:A C:A E:E");

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The column names and types there must match
// the QFETCH calls in the test.
class TestFolderTree : public QObject {
    Q_OBJECT

private slots:
    void childFolders_data();
    void childFolders();
    void folderDepth_data();
    void folderDepth();
    void isFolderDescendant_data();
    void isFolderDescendant();
    void subtreeHeight_data();
    void subtreeHeight();
    void canMoveFolder_data();
    void canMoveFolder();
    void canCreateFolder_data();
    void canCreateFolder();
    void reorderedFolders_data();
    void reorderedFolders();
    void reorderNormalizesEmoji();
    void sortedFolderItems_data();
    void sortedFolderItems();
};

void TestFolderTree::childFolders_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root folders by order") << "C=2 A=0 B:A=0 D=1" << "" << "ADC";
    // C and A share order 1 and stay as listed. Sorting ties by id would give BAC instead, which
    // is how reorderedFolders reads equal orders.
    QTest::newRow("equal orders keep list order") << "C=1 A=1 B=0" << "" << "BCA";
    QTest::newRow("children of one parent") << "A B:A=5 C:A=1 D:B=0" << "A" << "CB";
    QTest::newRow("unknown parent has none") << "A B:A" << "Q" << "";
    QTest::newRow("a loop is just links") << kLoops << "A" << "BC";
}

void TestFolderTree::childFolders()
{
    QFETCH(QString, layout);
    QFETCH(QString, parent);
    QFETCH(QString, expected);
    QString names;
    for (const FavoriteFolder &f : FolderTree::childFolders(tree(layout), parentOf(parent)))
        names += f.name;
    QCOMPARE(names, expected);
}

// The expected depth is 1 for the folder itself plus one for each distinct parent id met on the
// way up.
void TestFolderTree::folderDepth_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QChar>("folder");
    QTest::addColumn<int>("depth");
    QTest::newRow("root") << kForest << QChar('R') << 1;
    // An id without a row has no parent to follow, so it counts as a root folder.
    QTest::newRow("unknown id") << kForest << QChar('Q') << 1;
    QTest::newRow("level 2") << kForest << QChar('S') << 2;
    QTest::newRow("level 4") << kForest << QChar('U') << 4;
    // The unknown parent Q still counts as a level: 1 for A plus 1 for Q.
    QTest::newRow("parent not in the list") << "A:Q" << QChar('A') << 2;
    // B appears twice, first under A and then as a root. Taking the first row gives 2, while the
    // second would give 1.
    QTest::newRow("first row of a repeated id") << "A B:A B" << QChar('B') << 2;
    // A's parents: B, then A, then B again: each distinct parent counts once.
    QTest::newRow("two-folder loop") << kLoops << QChar('A') << 3;
    QTest::newRow("below a loop") << kLoops << QChar('C') << 3;
    // E's parent is E, which counts once as a parent before the walk ends: 1 + 1 = 2.
    QTest::newRow("own parent") << kLoops << QChar('E') << 2;
}

void TestFolderTree::folderDepth()
{
    QFETCH(QString, layout);
    QFETCH(QChar, folder);
    QFETCH(int, depth);
    QCOMPARE(FolderTree::folderDepth(tree(layout), idOf(folder)), depth);
}

// A folder counts as its own descendant, which is also what rules out moving a folder under
// itself.
void TestFolderTree::isFolderDescendant_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QChar>("folder");
    QTest::addColumn<QChar>("ancestor");
    QTest::addColumn<bool>("expected");
    QTest::newRow("itself") << kForest << QChar('R') << QChar('R') << true;
    QTest::newRow("unknown id is itself") << kForest << QChar('Q') << QChar('Q') << true;
    QTest::newRow("child") << kForest << QChar('S') << QChar('R') << true;
    QTest::newRow("great-grandchild") << kForest << QChar('U') << QChar('R') << true;
    QTest::newRow("ancestor is not below") << kForest << QChar('R') << QChar('U') << false;
    QTest::newRow("other branch") << kForest << QChar('W') << QChar('R') << false;
    // The walk goes from C to A to B and finds B before the loop closes.
    QTest::newRow("loop, ancestor met first") << kLoops << QChar('C') << QChar('B') << true;
    // The walk goes from A to B and back to A without meeting C, so it has to stop at the repeated
    // folder instead of going round forever.
    QTest::newRow("loop, ancestor never met") << kLoops << QChar('A') << QChar('C') << false;
    QTest::newRow("own parent, other ancestor") << kLoops << QChar('E') << QChar('A') << false;
}

void TestFolderTree::isFolderDescendant()
{
    QFETCH(QString, layout);
    QFETCH(QChar, folder);
    QFETCH(QChar, ancestor);
    QFETCH(bool, expected);
    QCOMPARE(FolderTree::isFolderDescendant(tree(layout), idOf(folder), idOf(ancestor)), expected);
}

// Height counts levels from the folder downwards, so a leaf has height 1.
void TestFolderTree::subtreeHeight_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QChar>("folder");
    QTest::addColumn<int>("height");
    QTest::newRow("leaf") << kForest << QChar('U') << 1;
    QTest::newRow("unknown id") << kForest << QChar('Q') << 1;
    QTest::newRow("chain of four") << kForest << QChar('R') << 4;
    QTest::newRow("height three") << kForest << QChar('X') << 3;
    // A has three children, but the height comes from the longest path, A > D > E.
    QTest::newRow("widest branch does not matter") << "A B:A C:A D:A E:D" << QChar('A') << 3;
    // Each folder of a loop is counted once: A, then B and C, then nothing new.
    QTest::newRow("two-folder loop") << kLoops << QChar('A') << 2;
    // E is listed as its own child but is already counted, so no second level is added.
    QTest::newRow("own parent") << kLoops << QChar('E') << 1;
}

void TestFolderTree::subtreeHeight()
{
    QFETCH(QString, layout);
    QFETCH(QChar, folder);
    QFETCH(int, height);
    QCOMPARE(FolderTree::subtreeHeight(tree(layout), idOf(folder)), height);
}

// A tree may have at most four levels: the depth of the new parent plus the height of the moved
// folder must not exceed 4. The root is allowed for the default folder too, but no other parent
// is.
void TestFolderTree::canMoveFolder_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QChar>("folder");
    QTest::addColumn<QString>("newParent");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("to the root") << kForest << QChar('U') << "" << true;
    QTest::newRow("default folder to the root") << kForest << QChar('D') << "" << true;
    QTest::newRow("default folder under a folder") << kForest << QChar('D') << "V" << false;
    QTest::newRow("under itself") << kForest << QChar('V') << "V" << false;
    QTest::newRow("under its child") << kForest << QChar('X') << "Y" << false;
    QTest::newRow("under its grandchild") << kForest << QChar('X') << "Z" << false;
    // V with its child W would fit by height, so this row is refused only because Q is not in the
    // list.
    QTest::newRow("unknown parent") << kForest << QChar('V') << "Q" << false;
    // V has depth 1 and X has height 3, which makes exactly 4. Under W, at depth 2, the sum is 5
    // and the next row is refused.
    QTest::newRow("height 3 under level 1") << kForest << QChar('X') << "V" << true;
    QTest::newRow("height 3 under level 2") << kForest << QChar('X') << "W" << false;
    QTest::newRow("leaf under level 3") << kForest << QChar('W') << "T" << true;
    QTest::newRow("leaf under level 4") << kForest << QChar('W') << "U" << false;
    QTest::newRow("parent stays, valid tree") << kForest << QChar('U') << "T" << true;
    // A has depth 3 in its loop, and the leaf F adds 1, so the move just fits.
    QTest::newRow("into a loop") << kLoops + QStringLiteral(" F") << QChar('F') << "A" << true;
    // B's parent is A, so B counts as below A and the move is refused whatever the depth.
    QTest::newRow("loop member under its loop") << kLoops << QChar('A') << "B" << false;
}

// The list is kept in a local because folderNamed returns a reference into it.
void TestFolderTree::canMoveFolder()
{
    QFETCH(QString, layout);
    QFETCH(QChar, folder);
    QFETCH(QString, newParent);
    QFETCH(bool, allowed);
    const QList<FavoriteFolder> folders = tree(layout);
    QCOMPARE(FolderTree::canMoveFolder(folders, folderNamed(folders, folder), parentOf(newParent)), allowed);
}

void TestFolderTree::canCreateFolder_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("root") << "" << true;
    QTest::newRow("under level 3") << "T" << true;
    QTest::newRow("under level 4") << "U" << false;
    // Unlike a move, creation accepts an unknown parent. Its depth counts as 1, so the new folder
    // would sit at level 2.
    QTest::newRow("under an unknown parent") << "Q" << true;
}

void TestFolderTree::canCreateFolder()
{
    QFETCH(QString, parent);
    QFETCH(bool, allowed);
    QCOMPARE(FolderTree::canCreateFolder(tree(kForest), parentOf(parent)), allowed);
}

void TestFolderTree::reorderedFolders_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QChar>("moving");
    QTest::addColumn<QChar>("target");
    QTest::addColumn<int>("before"); // -1: absent, 0: after, 1: before
    QTest::addColumn<QString>("expected"); // the list afterwards; empty: nothing changes

    const QString abc = QStringLiteral("A=0 B=1 C=2");
    // The result keeps the rows in their list order and changes only the sort orders. The siblings
    // become B, C, A, numbered 0, 1, 2, which reads "A2 B0 C1" in list order.
    QTest::newRow("A after C") << abc << "" << QChar('A') << QChar('C') << 0 << "A2 B0 C1";
    QTest::newRow("C before A") << abc << "" << QChar('C') << QChar('A') << 1 << "A1 B2 C0";
    QTest::newRow("A before C") << abc << "" << QChar('A') << QChar('C') << 1 << "A1 B0 C2";
    QTest::newRow("C after A") << abc << "" << QChar('C') << QChar('A') << 0 << "A0 B2 C1";
    // With no side given, the direction of the move decides: A moves down to C and lands after it.
    // In the next row C moves up to A and lands before it.
    QTest::newRow("A onto C, side absent") << abc << "" << QChar('A') << QChar('C') << -1 << "A2 B0 C1";
    QTest::newRow("C onto A, side absent") << abc << "" << QChar('C') << QChar('A') << -1 << "A1 B2 C0";
    QTest::newRow("onto itself") << abc << "" << QChar('B') << QChar('B') << 0 << "";
    QTest::newRow("target under another parent") << "A B C:A" << "" << QChar('A') << QChar('C') << 1 << "";
    QTest::newRow("moving under another parent") << "A B C:A" << "" << QChar('C') << QChar('B') << 1 << "";
    QTest::newRow("unknown moving folder") << abc << "" << QChar('Q') << QChar('A') << 1 << "";
    // Stored 3, 3, 7 read as A, B (equal orders by id text), C; C moves up before B.
    QTest::newRow("gaps and repeats renumbered") << "B=3 C=7 A=3" << "" << QChar('C') << QChar('B') << 1 << "B2 C1 A0";
    // P's children read A (4), C (6), B (8). Moving B before A gives B, A, C, numbered 0, 1, 2,
    // while P and X keep 0 and 9.
    QTest::newRow("only the parent's children change")
        << "P A:P=4 X=9 B:P=8 C:P=6" << "P" << QChar('B') << QChar('A') << 1 << "P0 A1 X9 B0 C2";
}

void TestFolderTree::reorderedFolders()
{
    QFETCH(QString, layout);
    QFETCH(QString, parent);
    QFETCH(QChar, moving);
    QFETCH(QChar, target);
    QFETCH(int, before);
    QFETCH(QString, expected);
    // Turns the table's -1 into an absent side, as QFETCH needs a plain column type here.
    const std::optional<bool> side = before < 0 ? std::nullopt : std::optional<bool>(before == 1);
    const auto out = FolderTree::reorderedFolders(tree(layout), parentOf(parent), idOf(moving), idOf(target), side);
    // No result is compared as an empty text. The two cannot be confused, because a list with
    // folders in it gives a text that is not empty.
    QCOMPARE(out ? namesWithOrders(*out) : QString(), expected);
}

// Moving A after B rewrites both root folders, and that rewrite also cleans the emoji: surrounding
// spaces and whatever follows the first emoji are dropped. C sits under A, so its blank emoji must
// survive unchanged. The result keeps list order, so index 0 is still A after the move.
void TestFolderTree::reorderNormalizesEmoji()
{
    QList<FavoriteFolder> folders = tree(QStringLiteral("A=0 B=1 C:A"));
    folders[0].emoji = QStringLiteral("  📚x ");
    folders[2].emoji = QStringLiteral("  ");
    const auto out = FolderTree::reorderedFolders(folders, std::nullopt, idOf('A'), idOf('B'), false);
    QVERIFY(out);
    QCOMPARE(out->at(0).emoji, std::optional<QString>(QStringLiteral("📚")));
    // Not a sibling: left exactly as it was.
    QCOMPARE(out->at(2), folders.at(2));
}

// Links sort by sort order, then by time, then by id text. The time is the item's creation day, or
// the link's own day if the item is not in the library.
void TestFolderTree::sortedFolderItems_data()
{
    // Each link: item letter, sort order, the item's creation day (0: no such
    // library item), the link's own day (0: none). Expected: the item letters.
    QTest::addColumn<QString>("links");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sort order first") << "A,2,1,0 B,0,9,0 C,1,5,0" << "BCA";
    QTest::newRow("equal orders by item creation") << "A,0,3,0 B,0,1,0 C,0,2,0" << "BCA";
    QTest::newRow("unknown item falls back to its link") << "A,0,3,0 B,0,0,2 C,0,4,0" << "BAC";
    // B has neither an item nor a link day, so it sorts ahead of A on day 1.
    QTest::newRow("no time at all comes first") << "A,0,1,0 B,0,0,0 C,0,0,5" << "BAC";
    QTest::newRow("equal times by id text") << "C,0,2,0 A,0,2,0 B,0,0,2" << "ABC";
    // By link day A (1) would come before B (9), but the item days 5 and 3 put B first.
    QTest::newRow("item date wins over link date") << "A,0,5,1 B,0,3,9" << "BA";
    // These last rows exercise the boundary after the third place, which matters because the
    // previews use only the first three.
    QTest::newRow("the first three come last") << "A,3,1,0 B,4,1,0 E,0,5,0 D,0,4,0 C,0,4,0" << "CDEAB";
    // C and D tie on day 3, and the id decides that C takes the third place and D the fourth.
    QTest::newRow("a tie with the third, after it") << "D,0,3,0 C,0,3,0 B,0,2,0 A,0,1,0" << "ABCD";
    // E comes last in the list but has no time, so it goes to the front and pushes C from third to
    // fourth place.
    QTest::newRow("a tie with the third, before it") << "A,0,1,0 B,0,2,0 D,0,3,0 C,0,3,0 E,0,0,0" << "EABCD";
}

// Checks the same links twice: first the full order, then the previews that decorateFolders
// derives from it.
void TestFolderTree::sortedFolderItems()
{
    QFETCH(QString, links);
    QFETCH(QString, expected);
    const QDateTime day0 = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QList<NativeLibraryItem> items;
    QList<NativeFolderItem> records;
    const QUuid folderID = idOf('F');
    for (const QString &token : links.split(u' ')) {
        const QStringList f = token.split(u',');
        NativeFolderItem link;
        link.folderID = folderID;
        link.favoriteID = idOf(f.at(0).at(0));
        link.sortOrder = f.at(1).toLongLong();
        // Day 0 leaves the link without a date instead of dating it to day0.
        if (const int linkDay = f.at(3).toInt())
            link.createdAt = day0.addDays(linkDay);
        // Day 0 adds no library item, so the link points to an id that the library does not know.
        if (const int itemDay = f.at(2).toInt()) {
            NativeLibraryItem item;
            item.id = link.favoriteID;
            item.createdAt = day0.addDays(itemDay);
            items.append(item);
        }
        records.append(link);
    }
    // The index holds pointers into items, so it is built only after the last append, which could
    // move the elements.
    QHash<QUuid, const NativeLibraryItem *> byID;
    for (const NativeLibraryItem &item : std::as_const(items))
        byID.insert(item.id, &item);
    QString order;
    for (const NativeFolderItem &link : NativeAppState::sortedFolderItems(records, byID))
        order += letterOf(link.favoriteID);
    QCOMPARE(order, expected);

    // The folder's previews are the pictures of its first three in that order (none for a
    // link whose item is not in the library).
    for (NativeLibraryItem &item : items)
        item.imageURL = QUrl(QStringLiteral("https://i.example/") + letterOf(item.id));
    // An unknown item keeps its place as an empty entry instead of being skipped. For the expected
    // order "BAC" with only A in the library, the previews are empty, A's picture, empty.
    QList<std::optional<QUrl>> previews;
    // With fewer than three links, left(3) gives what there is, so "BA" expects two previews.
    for (const QChar letter : expected.left(3)) {
        const bool known = std::any_of(items.cbegin(), items.cend(), [&](const NativeLibraryItem &item) {
            return item.id == idOf(letter);
        });
        previews.append(known ? std::optional<QUrl>(QUrl(QStringLiteral("https://i.example/") + letter)) : std::nullopt);
    }
    // The folder carries the same id as the links' folderID, which ties the records to it.
    FavoriteFolder folder;
    folder.id = folderID;
    folder.name = QStringLiteral("F");
    const QList<FavoriteFolder> decorated = NativeAppState::decorateFolders({folder}, records, items);
    QCOMPARE(decorated.size(), 1);
    QCOMPARE(decorated.first().previewImageURLs, previews);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFolderTree)
#include "tst_folder_tree.moc"
