// Links and favourites saved through the store: the checks of typed addresses
// and tags, how a created item enters the lists, the exact bodies sent, and
// what a failure (or a failure after the item exists) leaves behind.

#include "Texts/AppCopy.h"
#include "ItemsFixture.h"
#include "StoreTestAccess.h"

// A sentence of the text tables in the interface language the test runs in.
static QString tableSentence(L key)
{
    // Looked up on each call and not kept, so the expected sentence follows the language in force
    // when it is asked for. A data row takes its sentence while the row is built, before that
    // row's test runs.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}


using namespace ItemsFixture;

// Makes the type known to Qt's meta-type system, which the trashLeft column needs because it
// carries a list of these values. The macro must stand at global scope, so it comes before the
// unnamed namespace.
Q_DECLARE_METATYPE(NativeTrashKind)

namespace {

// These are functions and not constants, so the text tables are read while data rows are being
// built and not during static initialisation, before main has run.
QString kFolderText() { return tableSentence(L::errFolderRequired); }
QString kURLText() { return tableSentence(L::errWebURL); }
QString kInvalidReplyText() { return tableSentence(L::errInvalidResponse); }

QString repeated(const QString &unit, int times)
{
    // Appends the whole unit each time. QString's own fill constructor repeats a single UTF-16
    // unit and cannot repeat an emoji, which takes two: 81 emoji built here have a size() of 162.
    // With times at zero the result is empty.
    QString out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

} // namespace

// Every function with a _data partner runs once per row, and Qt Test calls init() before each row,
// so no row sees the lists another one left. The _data function itself runs before init(), so its
// rows cannot contain the ids of the folders their test will use.
class TestStoreItems : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Runs once, after the last test; the environment stays up between tests.
    void cleanupTestCase() { m_env.stop(); }

    // Pure rules
    void webURL_data();
    void webURL();
    void normalizedUserTags_data();
    void normalizedUserTags();

    // How a created item enters the lists
    void createdItemEntersLists_data();
    void createdItemEntersLists();
    void foldersFollowOneItem_data();
    void foldersFollowOneItem();

    // The link form
    void linkBody_data();
    void linkBody();
    void linkReplacesInPlaceAndKeepsTrash();
    void linkFailures_data();
    void linkFailures();

    // Favourites
    void favoriteBody_data();
    void favoriteBody();
    void favoriteFolderIDsSorted();
    void digestSaveClearsTags();
    void favoriteMergesReply();
    void favoriteFailures_data();
    void favoriteFailures();
    void lostSessionInTagStepCreatesOnce();
    void tagFailureAfterSaveIsAWarning();
    void replyAfterSignOutIsDropped();

private:
    // Short way to the store owned by the environment. It hands out a reference, so the tests act
    // on the same object that the backend's replies change.
    NativeAppState &store() { return m_env.store(); }

    // One environment serves the whole class, started in initTestCase(). Tests are kept apart by
    // the new user init() signs in, not by a new backend.
    LocalBackendStore m_env;
    // Ids of the folders made by init(). They are replaced before every row, so a value read here
    // is good only within the running test.
    QUuid m_folderA;
    QUuid m_folderB;
};

void TestStoreItems::initTestCase()
{
    // Must come before the environment starts: from here on QStandardPaths answers with test
    // locations, so files written through it stay out of the real user's directories.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_env.start(&error), qPrintable(error));
}

// A new user for every test: lists, trash and memberships start from nothing.
void TestStoreItems::init()
{
    // Signing in comes first because the folders are made for the signed-in account, and the
    // reload comes last so that the store's list, counted below, includes them.
    m_env.signIn();
    m_folderA = makeFolder(m_env, QStringLiteral("A"));
    m_folderB = makeFolder(m_env, QStringLiteral("B"));
    reload(m_env);
    // A failed check in init() makes Qt Test leave out the test that would have followed, so no
    // test runs on a half-made account.
    QCOMPARE(store().folders().size(), 3); // A and B beside the account's default folder
}

// ---- Pure rules ----

void TestStoreItems::webURL_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("https") << "https://example.com/a" << "https://example.com/a";
    QTest::newRow("spaces and line breaks around") << "  \n https://example.com/a?b=1 \t\n"
                                                   << "https://example.com/a?b=1";
    // Accepted; the URL type writes the scheme in lower case, the same address.
    QTest::newRow("capital scheme") << "HTTPS://example.com/p" << "https://example.com/p";
    QTest::newRow("http") << "http://example.com" << "http://example.com";
    // Has a host and parses well; the scheme alone gets it refused.
    QTest::newRow("ftp") << "ftp://example.com/file" << "";
    // Without a scheme the text parses as a relative path with no host. The rule refuses it and
    // does not put a scheme in front.
    QTest::newRow("no scheme") << "example.com/page" << "";
    // The scheme is accepted, so this row and the next one show that a host is required as well.
    QTest::newRow("http without host") << "http://" << "";
    QTest::newRow("https with empty host") << "https:///path" << "";
    QTest::newRow("blank") << "  \n " << "";
    QTest::newRow("mailto") << "mailto:someone@example.com" << "";
}

void TestStoreItems::webURL()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QUrl> url = NativeAppState::webURL(text);
    // An empty expectation marks a refusal. The early return matters, since the comparison at the
    // end reads through the optional, which holds nothing here.
    if (expected.isEmpty()) {
        QVERIFY(!url);
        return;
    }
    // QVERIFY leaves the function when it fails, so the line below never dereferences an empty
    // optional.
    QVERIFY(url);
    QCOMPARE(url->toString(), expected);
}

void TestStoreItems::normalizedUserTags_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("expected");

    // Traced: "a" is kept, " a " trims to "a" and is a repeat, "" is dropped, and "A" differs in
    // case and so counts as another tag. Two remain.
    QTest::newRow("trimmed, empty dropped, first of equals kept, case kept")
        << QStringList{"a", " a ", "", "A"} << QStringList{"a", "A"};
    // The first entry trims to "z", which makes the last one its repeat. The result follows first
    // appearance, so "z" stays before "b" and nothing is sorted.
    QTest::newRow("line breaks trimmed, order kept") << QStringList{"\nz\n", "b", "z"} << QStringList{"z", "b"};

    QStringList thirtyOne;
    for (int i = 0; i < 31; ++i)
        thirtyOne << QStringLiteral("t%1").arg(i);
    // The tags run from t0 to t30; mid(0, 30) ends at t29, so just t30 is lost.
    QTest::newRow("31 distinct keep the first 30") << thirtyOne << thirtyOne.mid(0, 30);

    // Three times "x" counts as one tag, leaving room for 29 more, t0 to t28. Were the limit
    // applied before repeats are removed, the first 30 entries would give only "x" and t0 to t26,
    // 28 tags in all.
    QStringList withDuplicates{"x", "x", "x"};
    withDuplicates += thirtyOne;
    QStringList firstThirty{"x"};
    firstThirty += thirtyOne.mid(0, 29);
    QTest::newRow("duplicates do not count toward 30") << withDuplicates << firstThirty;

    // The limit is inclusive: a tag of exactly 80 characters passes and one more character is too
    // many.
    QTest::newRow("80 characters kept, 81 dropped")
        << QStringList{QString(81, u'k'), QString(80, u'k')} << QStringList{QString(80, u'k')};
    // Characters as the user sees them: an emoji is two UTF-16 units but one character.
    QTest::newRow("80 emoji kept, 81 dropped")
        << QStringList{repeated(QStringLiteral("😀"), 81), repeated(QStringLiteral("😀"), 80)}
        << QStringList{repeated(QStringLiteral("😀"), 80)};
}

void TestStoreItems::normalizedUserTags()
{
    QFETCH(QStringList, tags);
    QFETCH(QStringList, expected);
    // List comparison covers order as well as content, so this also checks that the tags were not
    // rearranged.
    QCOMPARE(NativeAppState::normalizedUserTags(tags), expected);
}

// ---- How a created item enters the lists ----

void TestStoreItems::createdItemEntersLists_data()
{
    QTest::addColumn<bool>("merge");     // mergeSavedLibraryItem, else insertLibraryItem
    QTest::addColumn<bool>("existing");  // the saved id is already the second item of the list
    QTest::addColumn<int>("folders");    // 0: no folder; 1: A; 2: A and B
    QTest::addColumn<bool>("linkedToA"); // A already holds the item
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<int>("expectedMemberships");
    QTest::addColumn<QList<NativeTrashKind>>("trashLeft"); // kinds of same-id entries that stay

    using K = NativeTrashKind;
    // The order is that in which the test puts the three entries of the saved id in the trash. The
    // comparison at the end is of ordered lists, so the two must agree.
    const QList<K> allKinds{K::readLater, K::favorite, K::task};
    QTest::newRow("insert new id at the front") << false << false << 1 << false << 0 << 1 << allKinds;
    QTest::newRow("insert known id in place") << false << true << 1 << false << 1 << 1 << allKinds;
    // With no folder the test passes an empty optional: the item is listed at the front but no
    // membership is made.
    QTest::newRow("insert without folder") << false << false << 0 << false << 0 << 0 << allKinds;
    // A holds the item already and A is the target again, so the count must stay at one and not
    // become two.
    QTest::newRow("insert into a folder that links it") << false << true << 1 << true << 1 << 1 << allKinds;
    // Two folders give two memberships, and the favourite entry of the saved id is missing from
    // the expected trash.
    QTest::newRow("merge new id") << true << false << 2 << false << 0 << 2 << QList<K>{K::readLater, K::task};
    QTest::newRow("merge known id in place, one folder already linked")
        << true << true << 2 << true << 1 << 2 << QList<K>{K::readLater, K::task};
}

void TestStoreItems::createdItemEntersLists()
{
    QFETCH(bool, merge);
    QFETCH(bool, existing);
    QFETCH(int, folders);
    QFETCH(bool, linkedToA);
    QFETCH(int, expectedIndex);
    QFETCH(int, expectedMemberships);
    QFETCH(QList<NativeTrashKind>, trashLeft);

    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid(), other = QUuid::createUuid();
    // For a known id the saved item is the second of the list, which makes the expected index 1
    // and the length 2. A new id goes to index 0 and makes the length 3.
    const QUuid saved = existing ? second : QUuid::createUuid();
    testAccess(store()).setLibraryItems({item(first), item(second)});
    // A link of another item, there as a bystander. The numbers 3 and 7 tell links placed by the
    // test from those the store makes, which have a sort order of 0.
    QList<NativeFolderItem> links{membership(m_folderB, first, 3)};
    if (linkedToA)
        links << membership(m_folderA, saved, 7);
    testAccess(store()).setFolderItems(links);
    // The entry of the other id shares the favourite kind with one entry of the saved id, so
    // removing entries by kind alone would be noticed. It sits at index 1, between entries of the
    // saved id.
    testAccess(store()).setTrashEntries({trashEntry(saved, NativeTrashKind::readLater), trashEntry(other, NativeTrashKind::favorite),
                             trashEntry(saved, NativeTrashKind::favorite), trashEntry(saved, NativeTrashKind::task)});

    // Recording has to be on before the operation, because the last checks look for a process
    // request that the operation may cause.
    m_env.record();
    const NativeLibraryItem created = item(saved, QStringLiteral("link"), QStringLiteral("fresh"));
    QSet<QUuid> folderSet;
    if (folders >= 1)
        folderSet << m_folderA;
    if (folders == 2)
        folderSet << m_folderB;
    // The two operations differ in what they take: the merge gets a set of folders, the insertion
    // at most one. Rows that insert therefore use folder A or none.
    if (merge)
        store().mergeSavedLibraryItem(created, folderSet);
    else
        store().insertLibraryItem(created, folders ? std::optional<QUuid>(m_folderA) : std::nullopt);

    const QList<NativeLibraryItem> items = store().libraryItems();
    // An item whose id is already listed replaces its old copy, so the length grows only for a new
    // id.
    QCOMPARE(items.size(), existing ? 2 : 3);
    QCOMPARE(indexOf(items, saved), expectedIndex);
    // The title shows that the list holds the new copy at that place and not the one put there
    // during setup.
    QCOMPARE(items.at(expectedIndex).title, std::optional<QString>(QStringLiteral("fresh")));

    QCOMPARE(membershipCount(store().folderItems(), saved), expectedMemberships);
    // Skips links of other items and the link to A made in setup, leaving only the memberships the
    // operation itself added.
    for (const NativeFolderItem &l : store().folderItems()) {
        if (l.favoriteID != saved || (linkedToA && l.folderID == m_folderA))
            continue;
        // Made here: until the next load brings the backend's own record.
        QCOMPARE(l.sortOrder, qint64(0));
        QVERIFY(!l.createdAt);
    }
    // The link that was there before must survive whole, with its 7, and not be replaced by a
    // fresh one.
    if (linkedToA)
        QVERIFY(store().folderItems().contains(membership(m_folderA, saved, 7)));

    // The other entries keep their order; only a favourite entry of the id leaves, and only on merge.
    QList<NativeTrashKind> sameID;
    // Collects the kinds in trash order, leaving out the other id, for the ordered comparison with
    // the row.
    for (const NativeTrashEntry &e : store().trashEntries())
        if (e.id == saved)
            sameID << e.kind;
    QCOMPARE(sameID, trashLeft);
    // Holds in both cases: an insertion removes nothing, and the merge takes out the entry at
    // index 2, which lies behind this one.
    QCOMPARE(store().trashEntries().at(1).id, other);

    // Folders re-decorated from the new lists; the snapshot written back.
    const auto folderA = std::find_if(store().folders().cbegin(), store().folders().cend(),
                                      [&](const FavoriteFolder &f) { return f.id == m_folderA; });
    QVERIFY(folderA != store().folders().cend());
    // Folder A can hold only the saved item here, so its count is 1 when the row targets A or had
    // linked it before, and 0 otherwise.
    QCOMPARE(folderA->itemCount, qint64(folders >= 1 || linkedToA ? 1 : 0));
    // Read with no waiting in between, so the snapshot must already be written when the operation
    // returns.
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached);
    QCOMPARE(cached->favorites, store().libraryItems());
    QCOMPARE(cached->folderItems, store().folderItems());

    // Only the merge asks the backend to process the item.
    if (merge) {
        // The request may reach the backend after the call has returned, so the test lets events
        // run until it appears.
        QVERIFY(waitUntil([&] { return !m_env.requests("POST", kProcess).isEmpty(); }));
        QCOMPARE(LocalBackendStore::bodyObject(m_env.requests("POST", kProcess).first()),
                 json("{\"item_id\":\"" + upper(saved).toUtf8() + "\"}"));
    } else {
        // Proving that nothing was sent needs a pause first; checked at once, the list could be
        // empty just because a request had not arrived yet.
        settle(m_env);
        QVERIFY(m_env.requests("POST", kProcess).isEmpty());
    }
}

// The folders after one item enters the lists read exactly what decorating them from
// the lists reads, whether or not the change could touch a folder, and also when the
// folders or links were replaced behind the store's operations since it last decorated.
void TestStoreItems::foldersFollowOneItem_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QString>("target");  // "linked": the first item, in A; "loose": in no folder;
                                          // "awaited": a new id a link in B already names; "new": a new id
    QTest::addColumn<QString>("change");  // "title", "image" or "created"
    QTest::addColumn<QString>("behind");  // "", "folders" (stale counts put in place) or "links" (a link to
                                          // another item added)

    for (const bool merge : {false, true}) {
        // The ten cases below run for both operations, which makes twenty rows. The operation's
        // name is put in front of each row name to keep the names distinct.
        const char *op = merge ? "merge" : "insert";
        const auto row = [&](const char *name, const char *target, const char *change, const char *behind) {
            QTest::addRow("%s: %s", op, name) << merge << QString::fromLatin1(target) << QString::fromLatin1(change)
                                             << QString::fromLatin1(behind);
        };
        row("a linked item's title", "linked", "title", "");
        row("a linked item's picture", "linked", "image", "");
        // The test moves the date ten days back. The linked item starts at two days past the date
        // its helper gives it and ends eight days before, so its age relative to the other item in
        // A changes.
        row("a linked item's date", "linked", "created", "");
        row("a loose item's title", "loose", "title", "");
        row("a loose item's picture", "loose", "image", "");
        // B already has a membership for this id while the library has no such item. Once the item
        // arrives, folder B is concerned although no link was added.
        row("an item a link awaited", "awaited", "title", "");
        row("a new item", "new", "title", "");
        // The operation itself concerns no folder in this case, yet the folders must come out
        // right, so the store cannot simply leave them as they are.
        row("a loose item after the folders were replaced", "loose", "title", "folders");
        row("a loose item after a link to another was added", "loose", "title", "links");
        row("a new item after the folders were replaced", "new", "title", "folders");
    }
}

void TestStoreItems::foldersFollowOneItem()
{
    QFETCH(bool, merge);
    QFETCH(QString, target);
    QFETCH(QString, change);
    QFETCH(QString, behind);

    const QUuid linked = QUuid::createUuid(), second = QUuid::createUuid(), loose = QUuid::createUuid(),
                awaited = QUuid::createUuid();
    // Takes the item by value, so the caller's copy stays unchanged. The pictures and the day
    // offsets differ from item to item, which makes a wrong preview or order visible.
    const auto withImage = [](NativeLibraryItem i, const char *url, int day) {
        i.imageURL = QUrl(QString::fromLatin1(url));
        i.createdAt = i.createdAt.addDays(day);
        return i;
    };
    const QList<NativeLibraryItem> items{withImage(item(linked), "https://i/linked.png", 2),
                                         withImage(item(second), "https://i/second.png", 1),
                                         withImage(item(loose), "https://i/loose.png", 3)};
    testAccess(store()).setLibraryItems(items);
    testAccess(store()).setFolderItems(
        {membership(m_folderA, linked), membership(m_folderA, second), membership(m_folderB, awaited)});
    // An operation that decorates from these lists first, as the store's own do.
    store().insertLibraryItem(items.at(2), std::nullopt);
    // Works out the expected folders from the store's present lists at each call. Its input is the
    // folder list under test, so the comparison holds exactly when decorating once more would
    // change nothing.
    const auto decorated = [&] {
        return NativeAppState::decorateFolders(store().folders(), store().folderItems(), store().libraryItems());
    };
    // Confirms the starting point, so a mismatch at the end comes from the change under test and
    // not from the setup.
    QCOMPARE(store().folders(), decorated());

    // Puts in a count of 99 and no previews. An update that trusted the decoration already present
    // would leave the 99 standing.
    if (behind == u"folders") {
        QList<FavoriteFolder> stale = store().folders();
        for (FavoriteFolder &f : stale) {
            f.itemCount = 99;
            f.previewImageURLs.clear();
        }
        testAccess(store()).setFolders(stale);
    } else if (behind == u"links") {
        // B gains a link to the second item, which is listed, so its decoration is out of date
        // before the operation on the loose item begins.
        QList<NativeFolderItem> links = store().folderItems();
        links << membership(m_folderB, second);
        testAccess(store()).setFolderItems(links);
    }

    const QUuid id = target == u"linked" ? linked
        : target == u"loose"             ? loose
        : target == u"awaited"           ? awaited
                                         : QUuid::createUuid();
    // A plain item serves for an id that is not listed. For a listed one the next step starts from
    // its existing copy, so exactly one field differs from what the store holds.
    NativeLibraryItem changed = item(id);
    if (const auto listed = std::find_if(items.cbegin(), items.cend(), [&](const auto &i) { return i.id == id; });
        listed != items.cend())
        changed = *listed;
    if (change == u"title")
        changed.title = QStringLiteral("renamed");
    else if (change == u"image")
        changed.imageURL = QUrl(QStringLiteral("https://i/other.png"));
    else
        changed.createdAt = changed.createdAt.addDays(-10);
    // No folder is passed to either operation, so the links stay as they are and any difference in
    // the folders comes from the item itself or from the change made behind the store.
    if (merge)
        store().mergeSavedLibraryItem(changed, {});
    else
        store().insertLibraryItem(changed, std::nullopt);

    QCOMPARE(store().folders(), decorated());
    // Lets the requests the operation started run out, so that they do not arrive during the next
    // row.
    settle(m_env);
}

// ---- The link form ----

void TestStoreItems::linkBody_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("note");
    // A placeholder is needed because the rows are built before init() makes the folder whose id
    // belongs in the body.
    QTest::addColumn<QByteArray>("expected"); // "F" stands for the folder id

    QTest::newRow("all fields, trimmed")
        << "  My page \n" << " \n https://example.com/a?x=1 \t" << "  remember this  "
        << QByteArray(R"({"p_kind":"link","p_title":"My page","p_source_url":"https://example.com/a?x=1",)"
                      R"("p_metadata":{"user_note":"remember this"},"p_folder_ids":["F"]})");
    // A blank title or note loses its key, while p_metadata itself is still sent, as an empty
    // object.
    QTest::newRow("blank title and note left out")
        << "   " << "http://example.com" << " \n "
        << QByteArray(R"({"p_kind":"link","p_source_url":"http://example.com","p_metadata":{},"p_folder_ids":["F"]})");
    // 130 emoji take 260 UTF-16 units. The cut is counted in visible characters, so 120 emoji
    // stay; a cut at 120 units would leave only 60.
    const QString emoji130 = repeated(QStringLiteral("😀"), 130);
    QTest::newRow("title cut at 120 characters")
        << emoji130 << "https://example.com" << ""
        << QByteArray(R"({"p_kind":"link","p_title":")" + repeated(QStringLiteral("😀"), 120).toUtf8()
                      + R"(","p_source_url":"https://example.com","p_metadata":{},"p_folder_ids":["F"]})");
}

void TestStoreItems::linkBody()
{
    QFETCH(QString, title);
    QFETCH(QString, address);
    QFETCH(QString, note);
    QFETCH(QByteArray, expected);

    // An old message is set so that the check for no error shows that a successful save clears it.
    testAccess(store()).setErrorMessage(QStringLiteral("an earlier failure"));
    m_env.record();
    const auto saved = run(store().saveLibraryLink(title, address, note, {m_folderA}));
    // Two separate results: ok() says the task was carried through, the value says whether the
    // link was saved.
    QVERIFY(saved.ok() && *saved.value);

    const auto sent = m_env.requests("POST", kSaveRPC);
    QCOMPARE(sent.size(), 1);
    // Asks the backend to answer with the saved row, from which the store learns the id and the
    // fields it lists.
    QCOMPARE(sent.first().header("prefer"), QByteArray("return=representation"));
    // The quotes are part of the search text, so a letter F elsewhere in the body is left alone.
    // The ids travel in upper case.
    expected.replace("\"F\"", QByteArray("\"" + upper(m_folderA).toUtf8() + "\""));
    // Compares parsed objects, so the order of the keys does not matter, but a missing or an extra
    // key does.
    QCOMPARE(LocalBackendStore::bodyObject(sent.first()), json(expected));

    QCOMPARE(store().libraryItems().size(), 1);
    // The id is given by the backend and not known beforehand, so it is taken from the list to
    // build the expected membership.
    const NativeLibraryItem stored = store().libraryItems().first();
    QCOMPARE(store().folderItems(), QList<NativeFolderItem>{membership(m_folderA, stored.id)});
    QCOMPARE(store().errorMessage(), std::nullopt);
    QVERIFY(waitUntil([&] { return !m_env.requests("POST", kProcess).isEmpty(); }));
    // No tags given: nothing writes them (the row read back after its processing reads them).
    for (const char *method : {"POST", "PATCH", "DELETE"})
        QVERIFY2(m_env.requests(method, kTags).isEmpty(), method);
}

void TestStoreItems::linkReplacesInPlaceAndKeepsTrash()
{
    const QUuid first = QUuid::createUuid(), known = QUuid::createUuid();
    testAccess(store()).setLibraryItems({item(first), item(known)});
    testAccess(store()).setTrashEntries({trashEntry(known, NativeTrashKind::favorite)});
    // The prepared reply carries the id of an item already listed, as when the backend answers a
    // save with a row it had before.
    replyNext(m_env, "POST", kSaveRPC, rowReply(known));

    const auto saved = run(store().saveLibraryLink(QStringLiteral("t"), QStringLiteral("https://example.com/reply"),
                                                   QString(), {m_folderA}));
    QVERIFY(saved.ok() && *saved.value);
    QCOMPARE(store().libraryItems().size(), 2);
    QCOMPARE(indexOf(store().libraryItems(), known), 1);
    // The typed title was "t", so "reply" shows that the listed item is built from the backend's
    // row and not from the form.
    QCOMPARE(store().libraryItems().at(1).title, std::optional<QString>(QStringLiteral("reply")));
    // Unlike a favourite, a link leaves a trash entry of the same id where it is.
    QCOMPARE(store().trashEntries().size(), 1);
}

void TestStoreItems::linkFailures_data()
{
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("injectedStatus"); // 0: none; 200: an empty reply
    QTest::addColumn<bool>("expectedSaved");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<int>("expectedCalls");

    // Both inputs are wrong here. The folder is checked before the address, so only the folder's
    // sentence appears, and no request is sent.
    QTest::newRow("no folder, bad address: the folder is named") << false << "ftp://x" << 0 << false << kFolderText() << 0;
    QTest::newRow("ftp address") << true << "ftp://example.com" << 0 << false << kURLText() << 0;
    QTest::newRow("no scheme") << true << "example.com" << 0 << false << kURLText() << 0;
    QTest::newRow("http without host") << true << "http://" << 0 << false << kURLText() << 0;
    // A server error is not tried again: one call, then the backend's sentence is shown.
    QTest::newRow("server error") << true << "https://example.com" << 500 << false << injectedSentence() << 1;
    // The request succeeds but brings no row, so there is no item to list and the save counts as
    // failed.
    QTest::newRow("empty reply") << true << "https://example.com" << 200 << false << kInvalidReplyText() << 1;
    // The first call is refused with 401, the session is refreshed and the same save goes out
    // again, which makes two calls and no error.
    QTest::newRow("lost session: refreshed, sent again") << true << "https://example.com" << 401 << true << "" << 2;
}

void TestStoreItems::linkFailures()
{
    QFETCH(bool, withFolder);
    QFETCH(QString, address);
    QFETCH(int, injectedStatus);
    QFETCH(bool, expectedSaved);
    QFETCH(QString, expectedError);
    QFETCH(int, expectedCalls);

    const QList<NativeLibraryItem> before{item(QUuid::createUuid())};
    testAccess(store()).setLibraryItems(before);
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    // Status 200 stands for a successful reply with an empty array and needs a prepared body;
    // other non-zero statuses are injected as failures.
    if (injectedStatus == 200)
        replyNext(m_env, "POST", kSaveRPC, "[]");
    else if (injectedStatus)
        m_env.failNext("POST", kSaveRPC, injectedStatus);
    m_env.record();

    const QSet<QUuid> folders = withFolder ? QSet<QUuid>{m_folderA} : QSet<QUuid>{};
    const auto saved = run(store().saveLibraryLink(QStringLiteral("t"), address, QString(), folders));
    // Holds for the refused rows too: a failed save is reported through the value and the error
    // message, not as a failed task.
    QVERIFY(saved.ok());
    QCOMPARE(*saved.value, expectedSaved);
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), expectedCalls);
    if (expectedSaved) {
        // The item that was there before and the new one. Although the save was sent twice, only
        // one item is added.
        QCOMPARE(store().libraryItems().size(), 2);
        QCOMPARE(store().errorMessage(), std::nullopt);
        QVERIFY(store().isAuthenticated());
        return;
    }
    // The expected sentence must have replaced "earlier", and the two checks below show that a
    // refused save leaves no item and no membership.
    QCOMPARE(store().errorMessage(), std::optional<QString>(expectedError));
    QCOMPARE(store().libraryItems(), before);
    QVERIFY(store().folderItems().isEmpty());
}

// ---- Favourites ----

void TestStoreItems::favoriteBody_data()
{
    // The columns are QVariant so that a row can tell an absent value from an empty string: an
    // invalid variant leaves the item's field unset.
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("source");
    QTest::addColumn<QVariant>("image");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expected");

    // An absent title drops its key, whereas an absent source or image is sent as an empty string.
    QTest::newRow("absent title, source and image")
        << QVariant() << QVariant() << QVariant() << "https://example.com/p"
        << QByteArray(R"({"p_kind":"link","p_source_url":"https://example.com/p",)"
                      R"("p_metadata":{"legacy_source":"","preview_url":""},"p_folder_ids":["F"]})");
    // The spaces around the title are sent as they are, unlike in the link form, which trims what
    // was typed.
    QTest::newRow("title untrimmed, source and image in the metadata")
        << QVariant(" Page ") << QVariant("Example News") << QVariant("https://img.example.com/p.png")
        << "https://example.com/p"
        << QByteArray(R"({"p_kind":"link","p_source_url":"https://example.com/p","p_title":" Page ",)"
                      R"("p_metadata":{"legacy_source":"Example News","preview_url":"https://img.example.com/p.png"},)"
                      R"("p_folder_ids":["F"]})");
    // Only typed text is checked: a stored item's address is saved as it is.
    QTest::newRow("another scheme saved as it is")
        << QVariant("f") << QVariant() << QVariant() << "ftp://files.example.com/a"
        << QByteArray(R"({"p_kind":"link","p_source_url":"ftp://files.example.com/a","p_title":"f",)"
                      R"("p_metadata":{"legacy_source":"","preview_url":""},"p_folder_ids":["F"]})");
}

void TestStoreItems::favoriteBody()
{
    QFETCH(QVariant, title);
    QFETCH(QVariant, source);
    QFETCH(QVariant, image);
    QFETCH(QString, address);
    QFETCH(QByteArray, expected);

    DeferredItem later;
    later.id = QUuid::createUuid();
    later.url = QUrl(address);
    if (title.isValid())
        later.title = title.toString();
    if (source.isValid())
        later.source = source.toString();
    if (image.isValid())
        later.imageURL = QUrl(image.toString());
    // The item is put in the read-later list as well, so the test can see that saving it as a
    // favourite neither removes nor changes it.
    testAccess(store()).setItems({later});
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();

    const auto saved = run(store().addFavorite(later, {m_folderA}));
    QVERIFY(saved.ok() && *saved.value);
    const auto sent = m_env.requests("POST", kSaveRPC);
    QCOMPARE(sent.size(), 1);
    expected.replace("\"F\"", QByteArray("\"" + upper(m_folderA).toUtf8() + "\""));
    QCOMPARE(LocalBackendStore::bodyObject(sent.first()), json(expected));

    // No tags given: no tag call. The read-later item itself stays as it was.
    QVERIFY(m_env.requests("", kTags).isEmpty());
    QCOMPARE(store().items(), QList<DeferredItem>{later});
    QCOMPARE(store().libraryItems().size(), 1);
    QCOMPARE(membershipCount(store().folderItems(), store().libraryItems().first().id), 1);
    QCOMPARE(store().errorMessage(), std::nullopt);
    QVERIFY(waitUntil([&] { return !m_env.requests("POST", kProcess).isEmpty(); }));
}

void TestStoreItems::favoriteFolderIDsSorted()
{
    // Enough folders that a set's own order is unlikely to be the sorted one.
    QList<QUuid> made{m_folderA, m_folderB};
    // Six more beside A and B make eight, the number of memberships expected at the end.
    for (int i = 0; i < 6; ++i)
        made << makeFolder(m_env, QStringLiteral("F%1").arg(i));
    QSet<QUuid> set(made.cbegin(), made.cend());
    QStringList sorted;
    for (const QUuid &id : made)
        sorted << upper(id);
    // Sorted as upper-case text, the form in which the ids appear in the body. QSet promises no
    // order, so without a sort the body could differ from one run to the next.
    std::sort(sorted.begin(), sorted.end());

    DeferredItem later;
    later.url = QUrl(QStringLiteral("https://example.com/sorted"));
    m_env.record();
    QVERIFY(*run(store().addFavorite(later, set)).value);
    const QJsonArray sent = LocalBackendStore::bodyObject(m_env.requests("POST", kSaveRPC).first())
                                .value("p_folder_ids")
                                .toArray();
    // The comparison is of ordered lists, so the same ids in another order would fail.
    QCOMPARE(sent.toVariantList(), QVariant(sorted).toList());
    QCOMPARE(membershipCount(store().folderItems(), store().libraryItems().first().id), 8);
}

void TestStoreItems::digestSaveClearsTags()
{
    const QUuid id = QUuid::createUuid();
    // The row comes back with tags it had before; the digest save ends with none.
    replyNext(m_env, "POST", kSaveRPC, rowReply(id, QStringLiteral("link"), R"(,"user_tags":["old"])"));
    m_env.record();
    // Both texts are typed with white space around them. The address is trimmed before it is sent,
    // and the title trims to nothing.
    const auto saved = run(store().saveFavorite(QStringLiteral(" https://example.com/d \n"), QStringLiteral("  \n"),
                                                {m_folderA}));
    QVERIFY(saved.ok() && saved.value->has_value());
    // The reply contained "old", so the returned item and the listed one, checked next, must both
    // have been given the tags of this save and not those of the row.
    QCOMPARE((*saved.value)->userTags, QStringList());
    QCOMPARE(store().libraryItems().first().userTags, QStringList());

    const QJsonObject body = LocalBackendStore::bodyObject(m_env.requests("POST", kSaveRPC).first());
    QCOMPARE(body.value("p_source_url").toString(), QStringLiteral("https://example.com/d"));
    QCOMPARE(body.value("p_title"), QJsonValue(QString())); // trimmed, sent even when empty
    // An empty list still makes the tag call: the old tags are removed on the backend too.
    const auto tagCalls = m_env.requests("DELETE", kTags);
    QCOMPARE(tagCalls.size(), 1);
    // The id sits in the query of the address, so the query is percent-decoded before the search.
    QVERIFY(devPercentDecode(tagCalls.first().query, false).contains(upper(id)));
}

void TestStoreItems::favoriteMergesReply()
{
    const QUuid first = QUuid::createUuid(), known = QUuid::createUuid();
    // The item is already listed, in the trash of every kind under its id, and filed in A.
    testAccess(store()).setLibraryItems({item(first), item(known)});
    testAccess(store()).setFolderItems({membership(m_folderA, known, 4)});
    testAccess(store()).setTrashEntries({trashEntry(known, NativeTrashKind::favorite), trashEntry(known, NativeTrashKind::readLater),
                             trashEntry(known, NativeTrashKind::task)});
    // The reply names the item already listed, so one save has to be merged with existing entries
    // in the library, the memberships and the trash.
    replyNext(m_env, "POST", kSaveRPC, rowReply(known));

    DeferredItem later;
    later.url = QUrl(QStringLiteral("https://example.com/reply"));
    QVERIFY(*run(store().addFavorite(later, {m_folderA, m_folderB})).value);

    QCOMPARE(store().libraryItems().size(), 2);
    QCOMPARE(indexOf(store().libraryItems(), known), 1);
    // The link to A keeps its 4 and is not added twice; the link to B is new and comes after it.
    // Order counts in this comparison.
    QCOMPARE(store().folderItems(),
             (QList<NativeFolderItem>{membership(m_folderA, known, 4), membership(m_folderB, known)}));
    QCOMPARE(store().trashEntries(), (QList<NativeTrashEntry>{trashEntry(known, NativeTrashKind::readLater),
                                                              trashEntry(known, NativeTrashKind::task)}));
}

void TestStoreItems::favoriteFailures_data()
{
    QTest::addColumn<QString>("form");     // "deferred", "deferredNoURL", "digest"
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<int>("injectedStatus");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<int>("expectedCalls");

    QTest::newRow("read-later item without address") << "deferredNoURL" << "" << true << 0
                                                     << tableSentence(L::errTaskURLRequiredForFavorite) << 0;
    QTest::newRow("read-later item, no folder") << "deferred" << "https://example.com" << false << 0 << kFolderText() << 0;
    // A digest entry's address comes as text and passes the same check as the link form's, unlike
    // the address of a read-later item.
    QTest::newRow("digest entry, bad address") << "digest" << "example.com" << true << 0 << kURLText() << 0;
    QTest::newRow("digest entry, no folder") << "digest" << "https://example.com" << false << 0 << kFolderText() << 0;
    QTest::newRow("server error") << "deferred" << "https://example.com" << true << 503 << injectedSentence() << 1;
    QTest::newRow("empty reply") << "digest" << "https://example.com" << true << 200 << kInvalidReplyText() << 1;
}

void TestStoreItems::favoriteFailures()
{
    QFETCH(QString, form);
    QFETCH(QString, address);
    QFETCH(bool, withFolder);
    QFETCH(int, injectedStatus);
    QFETCH(QString, expectedError);
    QFETCH(int, expectedCalls);

    // A favourite entry of an unrelated id, which must still be there after each failure.
    const QList<NativeTrashEntry> trash{trashEntry(QUuid::createUuid(), NativeTrashKind::favorite)};
    testAccess(store()).setTrashEntries(trash);
    if (injectedStatus == 200)
        replyNext(m_env, "POST", kSaveRPC, "[]");
    else if (injectedStatus)
        m_env.failNext("POST", kSaveRPC, injectedStatus);
    m_env.record();

    const QSet<QUuid> folders = withFolder ? QSet<QUuid>{m_folderA} : QSet<QUuid>{};
    bool saved = true;
    if (form == u"digest") {
        // The digest form returns the saved item in an optional, the read-later form a bool; both
        // are reduced to whether something was saved.
        saved = run(store().saveFavorite(address, QStringLiteral("t"), folders)).value->has_value();
    } else {
        DeferredItem later;
        // For "deferredNoURL" the address stays unset, which the store reports before any request
        // is made.
        if (form == u"deferred")
            later.url = QUrl(address);
        saved = *run(store().addFavorite(later, folders)).value;
    }
    QVERIFY(!saved);
    QCOMPARE(store().errorMessage(), std::optional<QString>(expectedError));
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), expectedCalls);
    // The tag step follows a successful save, so a failed one must not reach the tag table.
    QVERIFY(m_env.requests("", kTags).isEmpty());
    QVERIFY(store().libraryItems().isEmpty());
    QVERIFY(store().folderItems().isEmpty());
    QCOMPARE(store().trashEntries(), trash);
}

// A lost session during the tag step is mended by a refresh and one more tag
// call; the page is not saved a second time.
void TestStoreItems::lostSessionInTagStepCreatesOnce()
{
    // Only the next tag deletion is refused, so the repeated call gets through once the session is
    // refreshed.
    m_env.failNext("DELETE", kTags, 401, QStringLiteral("JWT expired"));
    m_env.record();
    const auto saved = run(store().saveFavorite(QStringLiteral("https://example.com/once"), QStringLiteral("Once"),
                                                {m_folderA}));
    QVERIFY(saved.ok() && saved.value->has_value());

    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), 1);
    // The refused call and its repetition, against a single save request above.
    QCOMPARE(m_env.requests("DELETE", kTags).size(), 2);
    // Recording began after init() had signed in, so the one token request counted here is the
    // refresh.
    QCOMPARE(m_env.requests("POST", QStringLiteral("/auth/v1/token")).size(), 1);
    QVERIFY(store().isAuthenticated());
    QCOMPARE(store().errorMessage(), std::nullopt);
    // Asks the backend directly, because the store's list could show one item even if two rows had
    // been made.
    const auto rows = run(store().supabase().loadFavorites());
    QCOMPARE(rows.value->size(), 1);
    QCOMPARE(store().libraryItems().size(), 1);
}

void TestStoreItems::tagFailureAfterSaveIsAWarning()
{
    m_env.failNext("DELETE", kTags, 500);
    m_env.record();
    const auto saved = run(store().saveFavorite(QStringLiteral("https://example.com/w"), QStringLiteral("W"),
                                                {m_folderA}));
    // The item is still returned: once the page exists, a failure in the tag step does not turn
    // the save into a failed one.
    QVERIFY(saved.ok() && saved.value->has_value());
    QCOMPARE(m_env.requests("POST", kSaveRPC).size(), 1);
    // Saved and listed, with the warning in place of the cleared error.
    QCOMPARE(store().errorMessage(), std::optional<QString>(NativeAppState::tagsNotSavedText()));
    // Checks the helper's sentence against the text table as well, so the two cannot drift apart
    // unnoticed.
    QCOMPARE(store().errorMessage(), std::optional<QString>(tableSentence(L::errTagsNotSaved)));
    QCOMPARE(store().libraryItems().size(), 1);
    QCOMPARE(store().libraryItems().first().id, (*saved.value)->id);
    QCOMPARE(membershipCount(store().folderItems(), (*saved.value)->id), 1);
    // The failed tag step does not stop the rest: the backend is still asked to process the item.
    QVERIFY(waitUntil([&] { return !m_env.requests("POST", kProcess).isEmpty(); }));
}

// The user signed out while the save was on its way: its reply has no lists to
// go into, and no error is left for whoever signs in next.
void TestStoreItems::replyAfterSignOutIsDropped()
{
    m_env.holdNext("POST", kSaveRPC);
    // Stays empty while the save is running, so the test can tell "not finished" from "finished
    // with false".
    std::optional<bool> result;
    // Starts the save without waiting for it, since the test has to act while the request is open.
    // Task and target are parameters because these are kept in the coroutine's own frame across
    // the suspension.
    auto save = [](QCoro::Task<bool> task, std::optional<bool> *out) -> QCoro::Task<void> {
        *out = co_await std::move(task);
    };
    save(store().saveLibraryLink(QStringLiteral("t"), QStringLiteral("https://example.com/late"), QString(), {m_folderA}),
         &result);
    // Signing out before the request had arrived would test a different case, so the test waits
    // until the backend is holding it.
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    store().signOut();
    // Exactly one reply is let go, and only after the sign-out, which fixes the order under test.
    QCOMPARE(m_env.backend().releaseHeld(), 1);
    // The task must finish even though its user is gone; the value and the lists are looked at
    // only after that.
    QVERIFY(waitUntil([&] { return result.has_value(); }));
    QCOMPARE(*result, false);
    QVERIFY(store().libraryItems().isEmpty());
    QVERIFY(store().folderItems().isEmpty());
    QCOMPARE(store().errorMessage(), std::nullopt);
}

// Supplies a main with a QCoreApplication: the event loop that replies and waits rely on is there,
// and no display is needed.
QTEST_GUILESS_MAIN(TestStoreItems)
#include "tst_store_items.moc"

