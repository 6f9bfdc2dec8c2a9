// Folder creation, editing, deletion, item moves and the folder reorder queue
// of the store, against the local backend with request recording, injected
// failures and held sends. Every test starts with a new user and a new store.

#include "Texts/AppCopy.h"
#include "Backend/NativeLibraryCache.h"
#include "LocalBackendStore.h"
#include "StoreTestAccess.h"
#include "Support/Json.h"

#include <QtTest>

// A sentence of the text tables in the interface language the test runs in.
static QString tableSentence(L key)
{
    // The language is looked up on each call, so an expected sentence is in the language in force
    // when the test asks for it.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}


namespace {

// These are functions, not constants like kFoldersPath, so the text tables and the language are
// read while a test runs and not during static initialization, before main.
QString kNameRequired() { return tableSentence(L::errFolderNameRequired); }
QString kTooDeep() { return tableSentence(L::errFolderTooDeep); }
QString kMissing() { return tableSentence(L::errFolderMissing); }
QString kMoveRefused() { return tableSentence(L::errFolderMoveRefused); }
QString kDefaultDelete() { return tableSentence(L::errDefaultFolderDelete); }
QString kNestingUnavailable() { return tableSentence(L::errFolderNestingUnavailable); }
const QString kFoldersPath = QStringLiteral("/rest/v1/favorite_folders");

// The same bytes serve as the injected answer in holdFailingNext and as the input of
// failureSentence, so what the backend sends and what a test expects can't drift apart.
QByteArray failureBody()
{
    // A default QJsonValue is JSON null, so "details" and "hint" are present in the body with null
    // values rather than missing.
    return QJsonDocument(QJsonObject{{"code", "XX000"}, {"message", "injected"}, {"details", QJsonValue()},
                                     {"hint", QJsonValue()}})
        .toJson(QJsonDocument::Compact);
}

// The sentence the store shows for an injected failure.
QString failureSentence()
{
    // The expected text is derived with the client's own translation, so a change of its wording
    // needs no change here. Tests that fail a request through failNext with status 500 compare
    // against this sentence too.
    return NativeSupabaseClient::userFacingServerMessage(failureBody());
}

// One sort-order PATCH of a folder: the folder id, its user and its new order.
struct OrderPatch {
    QUuid folderID;
    QUuid userID;
    // -1 is no valid position, since sent orders count from 0; orderPatches replaces it with the
    // number from the body.
    qint64 sortOrder = -1;
};

// Reads one equality filter from a query such as "id=eq.abc&user_id=eq.def": key "id" gives "abc".
// The value is returned as it was sent, without percent-decoding, and a key without such a filter
// gives a null string.
QString queryValue(const DevHttpRequest &r, const QString &key)
{
    for (const QString &pair : QString::fromUtf8(r.query).split(u'&')) {
        // Matching at the start of the pair keeps "id" from finding "user_id=eq.…". The 4 below is
        // the length of "=eq.".
        if (pair.startsWith(key + u"=eq."))
            return pair.mid(key.size() + 4);
    }
    return {};
}

// Pass only PATCH requests: the POST that creates a folder carries a sort_order as well and would
// be taken for a reorder row. The result keeps the order in which the requests were recorded.
QList<OrderPatch> orderPatches(const QList<DevHttpRequest> &requests)
{
    QList<OrderPatch> out;
    for (const DevHttpRequest &r : requests) {
        const QJsonObject body = LocalBackendStore::bodyObject(r);
        // Without this check a missing field would read as 0, which sentOrders takes for the start
        // of a new order.
        if (!body.contains(u"sort_order"))
            continue;
        // A missing or malformed filter becomes a null QUuid, which then fails the comparison with
        // the expected folder or user.
        out.append({QUuid::fromString(queryValue(r, QStringLiteral("id"))),
                    QUuid::fromString(queryValue(r, QStringLiteral("user_id"))), body.value(u"sort_order").toInteger()});
    }
    return out;
}

// Consecutive patches numbered from 0, as one sent order each.
QList<QList<QUuid>> sentOrders(const QList<OrderPatch> &patches)
{
    // Orders 0 1 2 0 1 give two lists, of three and two folders. A send cut short after its first
    // row gives a list of one, because the next send starts at 0 again.
    QList<QList<QUuid>> orders;
    for (const OrderPatch &p : patches) {
        // The isEmpty() test covers a first patch that isn't numbered 0; last() below must not be
        // called on an empty list.
        if (p.sortOrder == 0 || orders.isEmpty())
            orders.append(QList<QUuid>());
        orders.last().append(p.folderID);
    }
    return orders;
}

} // namespace

// Qt Test runs the private slots as cases, with init() before each case and before each data row.
// The environment is shared by all of them, so whatever a case changes on the backend itself has
// to be put back in init().
class TestStoreFolders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode redirects the standard paths away from the user's real data. It is set before
        // the environment starts, so that nothing resolves a path earlier.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void init()
    {
        // The backend outlives a case, and createFailures and updateWithoutFolderNesting switch
        // nesting off. Setting it here also covers a case that ended early on a failed check.
        m_env.backend().switches().folderNesting = true;
        m_env.signIn();
        // Each case builds the folder list it works on: the account's default folder is set
        // aside first, so that orders and counts are the case's own.
        m_env.removeFolders();
        // Cases rely on this: they expect the first root folder to get order 0 and compare the
        // list size with what they created themselves.
        QVERIFY(store().folders().isEmpty());
    }
    void cleanupTestCase() { m_env.stop(); }

    void createUpToFourLevels();
    void createSendsTrimmedBodyAndAppends();
    // A slot with the suffix _data fills the table for the slot of the same name; Qt Test calls it
    // first and then runs the test once per row.
    void createFailures_data();
    void createFailures();
    void createRepeatsOnceAfterAuthFailure();
    void updateRefused_data();
    void updateRefused();
    void updateSavesAndKeepsCallerRecord();
    void updateDefaultFolderAtRoot();
    void updateWithoutFolderNesting();
    void updateFailureLeavesList();
    void updateOfFolderThatLeftTheList();
    void deleteDefaultFolderSendsNothing();
    void deleteWaitsForBackendAndReload();
    void deleteFailureShowsErrorWithoutReload();
    void moveItemReloads();
    void moveItemFailureIsReturnedAndKeepsState();

    void reorderPublishesAndCachesBeforeSending();
    void reorderDropsThatChangeNothing();
    void reorderCoalescesWhileSendIsBlocked();
    void reorderFailureReloadsAndGoesOn();
    void reorderFailureSupersededIsSilent();
    void reorderStopsAtSignOut();

private:
    // Asks the environment each time instead of keeping a reference, because the store is a new
    // one in every case.
    NativeAppState &store() { return m_env.store(); }
    FavoriteFolder create(const QString &name, const std::optional<QUuid> &parent = std::nullopt);
    bool hasFolder(const QUuid &id);
    QString siblingOrder(const std::optional<QUuid> &parent);
    QString nameOf(const QUuid &id);
    QStringList namesOf(const QList<QUuid> &ids);
    void holdFailingNext(const QByteArray &method, const QString &path);
    void signInAgain();

    LocalBackendStore m_env;
};

// Creates a folder through the store itself, so it takes the next order among its siblings. The
// return value is a copy: later changes to the list don't show in it, and some tests use it as an
// outdated record on purpose.
FavoriteFolder TestStoreFolders::create(const QString &name, const std::optional<QUuid> &parent)
{
    // Two answers are nested here: ok() tells whether the run delivered a value, the bool inside
    // tells whether the store accepted the folder. A refusal is therefore ok() with false, and
    // ok() must be tested before the value is read.
    const auto created = run(store().createFolderAsync(name, 200.0, std::nullopt, parent));
    if (!created.ok() || !*created.value)
        qFatal("creating folder %s failed: %s", qPrintable(name), qPrintable(store().errorMessage().value_or(QString())));
    // Relies on the store appending a new folder at the end of its list, whatever its parent;
    // createSendsTrimmedBodyAndAppends checks that.
    return store().folders().last();
}

// Looks the folder up by id in the store's current list, so it can be polled in waitUntil while a
// deletion is under way.
bool TestStoreFolders::hasFolder(const QUuid &id)
{
    const auto &folders = store().folders();
    return std::any_of(folders.begin(), folders.end(), [&](const FavoriteFolder &f) { return f.id == id; });
}

QString TestStoreFolders::nameOf(const QUuid &id)
{
    for (const FavoriteFolder &f : store().folders())
        if (f.id == id)
            return f.name;
    // An unknown id yields a visible placeholder instead of being dropped, so namesOf keeps its
    // length and a failed comparison shows where the stranger stood.
    return QStringLiteral("?");
}

QStringList TestStoreFolders::namesOf(const QList<QUuid> &ids)
{
    QStringList names;
    for (const QUuid &id : ids)
        names << nameOf(id);
    return names;
}

// Names with their orders, in the list's order of siblings: "B0 C1 A2".
QString TestStoreFolders::siblingOrder(const std::optional<QUuid> &parent)
{
    // The number is the folder's sortOrder and not its place in the loop, so one comparison checks
    // both the sorting and the numbering. Two folders with the same order, or a gap, show up in
    // the text.
    QStringList out;
    for (const FavoriteFolder &f : store().childFolders(parent))
        out << f.name + QString::number(f.sortOrder);
    return out.join(u' ');
}

// The next matching request is held and answered with 500 only at releaseHeld(). This lets a test
// queue more work while a send that is going to fail is still in flight. Call it before the
// action, then wait for heldCount() to reach 1.
void TestStoreFolders::holdFailingNext(const QByteArray &method, const QString &path)
{
    DevInjection injection;
    injection.method = method;
    injection.path = path;
    injection.status = 500;
    injection.body = failureBody();
    injection.hold = true;
    m_env.backend().inject(injection);
}

// The same store, signed in again as a new user after a sign-out.
void TestStoreFolders::signInAgain()
{
    // The fresh UUID makes the address unique, so each call creates a separate account.
    const DevSession dev = m_env.backend().createUser(QStringLiteral("again%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128)), {});
    const NativeAuthSession session = sessionFrom(dev, QStringLiteral("again@example.com"));
    // The session is saved and the environment's user switched before the store is marked as
    // signed in, so the steps after it run as the new user. Tests that still need the first user's
    // id must copy it before calling this.
    m_env.sessions().save(session);
    m_env.userID = session.user.id;
    testAccess(store()).setIsAuthenticated(true);
    // Like every case's first user, this one starts without its default folder.
    m_env.removeFolders();
}

// ---- Create ----

void TestStoreFolders::createUpToFourLevels()
{
    // Each folder is the parent of the next one, which builds the deepest chain allowed. The
    // returned ids are needed because a parent is named by id.
    const FavoriteFolder l1 = create(QStringLiteral("L1"));
    const FavoriteFolder l2 = create(QStringLiteral("L2"), l1.id);
    const FavoriteFolder l3 = create(QStringLiteral("L3"), l2.id);
    // Under a level-3 folder: the new one lands at level 4.
    const FavoriteFolder l4 = create(QStringLiteral("L4"), l3.id);
    QCOMPARE(l4.parentID, std::optional<QUuid>(l3.id));
    // Depth counts a root folder as 1, so the chain L1 to L4 ends exactly at the limit and a fifth
    // level has to be refused.
    QCOMPARE(store().folderDepth(l4.id), 4);

    const QList<FavoriteFolder> before = store().folders();
    // Recording starts after the setup, so the check for an empty list below covers just the two
    // refused calls.
    m_env.record();
    auto refused = run(store().createFolderAsync(QStringLiteral("L5"), 10.0, std::nullopt, l4.id));
    QVERIFY(refused.ok() && !*refused.value);
    QCOMPARE(store().errorMessage(), std::optional<QString>(kTooDeep()));

    // Spaces, line breaks, tabs and the ideographic space U+3000 all count as blank. The message
    // must change from the depth error to the name error, so the earlier text can't satisfy the
    // check.
    refused = run(store().createFolderAsync(QStringLiteral(" \n\t\u3000 "), 10.0, std::nullopt, std::nullopt));
    QVERIFY(refused.ok() && !*refused.value);
    QCOMPARE(store().errorMessage(), std::optional<QString>(kNameRequired()));

    // Both refusals are decided on the client: no request goes out and the list stays as it was.
    QVERIFY(m_env.backend().recordedRequests().isEmpty());
    QCOMPARE(store().folders(), before);
}

void TestStoreFolders::createSendsTrimmedBodyAndAppends()
{
    const FavoriteFolder first = create(QStringLiteral("First"));
    // An error left over from before shows that a successful creation clears the message, which is
    // checked further down.
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();

    // Each argument needs tidying: the name has blanks around it, the hue is beyond a full circle,
    // and the emoji field has a word after the symbol.
    const auto created = run(store().createFolderAsync(QStringLiteral("  Reading list \n"), 400.0,
                                                       QStringLiteral("  📚 books "), std::nullopt));
    QVERIFY(created.ok() && *created.value);

    const auto posts = m_env.requests("POST", kFoldersPath);
    QCOMPARE(posts.size(), 1);
    const QJsonObject body = LocalBackendStore::bodyObject(posts.first());
    QCOMPARE(body.value(u"name").toString(), QStringLiteral("Reading list"));
    // The hue wraps around the circle: 400 - 360 = 40.
    QCOMPARE(body.value(u"hue").toDouble(), 40.0);
    // Only the leading symbol is kept; the blanks and the word "books" are dropped.
    QCOMPARE(body.value(u"emoji").toString(), QStringLiteral("📚"));
    // "First" holds order 0 among the root folders, so the next one gets 1.
    QCOMPARE(body.value(u"sort_order").toInteger(), qint64(1));
    // The default of true makes a missing or non-boolean field fail here instead of passing as
    // false.
    QCOMPARE(body.value(u"is_default").toBool(true), false);
    QCOMPARE(body.value(u"color_key").toString(), QStringLiteral("custom"));
    QCOMPARE(body.value(u"user_id").toString(), uuidText(m_env.userID));
    // For a root folder the field may be absent or null; a parent id would be wrong.
    QVERIFY(body.contains(u"parent_id") ? body.value(u"parent_id").isNull() : true);

    // Appended last with the backend's row; last among its siblings too.
    QCOMPARE(store().folders().size(), 2);
    QCOMPARE(store().folders().first().id, first.id);
    const FavoriteFolder added = store().folders().last();
    QCOMPARE(added.name, QStringLiteral("Reading list"));
    QCOMPARE(added.sortOrder, qint64(1));
    QCOMPARE(store().childFolders(std::nullopt).last().id, added.id);
    QCOMPARE(store().errorMessage(), std::nullopt);

    // The snapshot on disk must follow the list straight away, without a reload in between.
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached);
    QCOMPARE(cached->folders.size(), 2);
    QCOMPARE(cached->folders.last().id, added.id);

    // A child starts its own sibling list at 0.
    m_env.record();
    // Recording was started again just above, so first() in the next lines is this folder's POST
    // and not the one of "Reading list".
    create(QStringLiteral("Child"), added.id);
    QCOMPARE(LocalBackendStore::bodyObject(m_env.requests("POST", kFoldersPath).first()).value(u"sort_order").toInteger(), qint64(0));
    QCOMPARE(LocalBackendStore::bodyObject(m_env.requests("POST", kFoldersPath).first()).value(u"parent_id").toString(),
             uuidText(added.id));
}

void TestStoreFolders::createFailures_data()
{
    // "nesting" is the backend's switch, "underParent" chooses the parent argument, and "inject"
    // arms a 500 for the POST.
    QTest::addColumn<bool>("nesting");
    QTest::addColumn<bool>("underParent");
    QTest::addColumn<bool>("inject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server error") << true << false << true << failureSentence();
    // No failure is injected in this row: the backend without nesting is itself the reason for the
    // error.
    QTest::newRow("no nesting, under a parent") << false << true << false << kNestingUnavailable();
}

void TestStoreFolders::createFailures()
{
    QFETCH(bool, nesting);
    QFETCH(bool, underParent);
    QFETCH(bool, inject);
    QFETCH(QString, expected);
    // The parent is created before the switch and the failure are set. Otherwise the injected
    // failure would hit this POST, and create() would end the whole run.
    const FavoriteFolder parent = create(QStringLiteral("Parent"));
    m_env.backend().switches().folderNesting = nesting;
    if (inject)
        m_env.failNext("POST", kFoldersPath, 500);
    const QList<FavoriteFolder> before = store().folders();

    const auto created = run(store().createFolderAsync(QStringLiteral("New"), 1.0, std::nullopt,
                                                       underParent ? std::optional<QUuid>(parent.id) : std::nullopt));
    // A failed request is reported the same way as a refusal: the result is false, the reason is
    // in errorMessage(), and no half-made folder stays in the list.
    QVERIFY(created.ok() && !*created.value);
    QCOMPARE(store().errorMessage(), std::optional<QString>(expected));
    QCOMPARE(store().folders(), before);
}

void TestStoreFolders::createRepeatsOnceAfterAuthFailure()
{
    // The expected path is: POST answered with 401, one token request, then the same POST again.
    // That makes two folder POSTs and one token POST.
    m_env.record();
    m_env.failNext("POST", kFoldersPath, 401, QStringLiteral("JWT expired"));
    const auto created = run(store().createFolderAsync(QStringLiteral("Again"), 1.0, std::nullopt, std::nullopt));
    QVERIFY(created.ok() && *created.value);
    QCOMPARE(m_env.requests("POST", kFoldersPath).size(), 2);
    QCOMPARE(m_env.requests("POST", QStringLiteral("/auth/v1/token")).size(), 1);
    // One folder, although two POSTs went out: the rejected attempt leaves nothing behind. The
    // user also stays signed in.
    QCOMPARE(store().folders().size(), 1);
    QVERIFY(store().isAuthenticated());
}

// ---- Edit ----

void TestStoreFolders::updateRefused_data()
{
    // Tree: A > B > C, E > F, and D; the edit moves `folder` under `parent`.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("parent"); // empty: the root; "?": an id of no folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asDefault");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank name") << "D" << "" << " \n " << false << kNameRequired();
    QTest::newRow("folder not in the list") << "?" << "" << "X" << false << kMissing();
    // D is an ordinary folder in the store's list; the test sets the flag only on the record it
    // passes, so the refusal follows from that record.
    QTest::newRow("default folder under a folder") << "D" << "A" << "D" << true << kMoveRefused();
    QTest::newRow("under itself") << "A" << "A" << "A" << false << kMoveRefused();
    // C lies in A > B > C, so this move would close a loop and cut the branch off from the root.
    QTest::newRow("under its grandchild") << "A" << "C" << "A" << false << kMoveRefused();
    QTest::newRow("unknown parent") << "D" << "?" << "D" << false << kMoveRefused();
    // C is at level 3, so E would land at level 4 and its child F at level 5. The whole moved
    // subtree counts, not only the folder itself.
    QTest::newRow("deeper than four levels") << "E" << "C" << "E" << false << kMoveRefused();
}

void TestStoreFolders::updateRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, parent);
    QFETCH(QString, name);
    QFETCH(bool, asDefault);
    QFETCH(QString, expected);
    // The rows name folders by letter because ids exist only once the tree is built. Parents are
    // created before their children, as create() needs the parent's id.
    QHash<QString, FavoriteFolder> byName;
    byName.insert("A", create("A"));
    byName.insert("B", create("B", byName["A"].id));
    byName.insert("C", create("C", byName["B"].id));
    byName.insert("E", create("E"));
    byName.insert("F", create("F", byName["E"].id));
    byName.insert("D", create("D"));

    // For "?" the record gets a fresh id that no folder in the list has; its other fields keep
    // their defaults.
    FavoriteFolder record;
    if (folder == QLatin1String("?"))
        record.id = QUuid::createUuid();
    else
        record = byName.value(folder);
    record.isDefault = asDefault;
    std::optional<QUuid> newParent;
    if (parent == QLatin1String("?"))
        newParent = QUuid::createUuid();
    else if (!parent.isEmpty())
        newParent = byName.value(parent).id;

    const QList<FavoriteFolder> before = store().folders();
    m_env.record();
    const auto saved = run(store().updateFolder(record, name, 3.0, newParent, std::nullopt));
    QVERIFY(saved.ok() && !*saved.value);
    QCOMPARE(store().errorMessage(), std::optional<QString>(expected));
    // All rows are refused before anything is sent, so the checks run on the client's own list.
    QVERIFY(m_env.backend().recordedRequests().isEmpty());
    QCOMPARE(store().folders(), before);
}

void TestStoreFolders::updateSavesAndKeepsCallerRecord()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    // The record as the caller took it before some later change of the list.
    FavoriteFolder stale = a;
    // These values differ from those of the entry in the list, where A has order 0. They show
    // later which record the edited entry was built from.
    stale.sortOrder = 9;
    stale.itemCount = 5;
    stale.previewImageURLs = {QUrl(QStringLiteral("https://example.com/p.png")), std::nullopt};
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    m_env.record();

    // The inputs need tidying as in a creation: the name is trimmed, the hue wraps, and only the
    // symbol of the emoji text is kept.
    const auto saved = run(store().updateFolder(stale, QStringLiteral("  Renamed \n"), -20.0, b.id, QStringLiteral(" 🎨 paint")));
    QVERIFY(saved.ok() && *saved.value);

    const auto patches = m_env.requests("PATCH", kFoldersPath);
    QCOMPARE(patches.size(), 1);
    QCOMPARE(queryValue(patches.first(), QStringLiteral("id")), uuidText(a.id));
    const QJsonObject body = LocalBackendStore::bodyObject(patches.first());
    QCOMPARE(body.value(u"name").toString(), QStringLiteral("Renamed"));
    // A negative hue wraps upwards: -20 + 360 = 340.
    QCOMPARE(body.value(u"hue").toDouble(), 340.0);
    QCOMPARE(body.value(u"parent_id").toString(), uuidText(b.id));
    QCOMPARE(body.value(u"emoji").toString(), QStringLiteral("🎨"));

    QCOMPARE(store().folders().size(), 2);
    // The edited folder keeps its place in the flat list even though it is now a child of the
    // folder behind it. Nesting is expressed by parentID alone.
    const FavoriteFolder edited = store().folders().first();
    QCOMPARE(edited.id, a.id);
    QCOMPARE(edited.name, QStringLiteral("Renamed"));
    QCOMPARE(edited.emoji, std::optional<QString>(QStringLiteral("🎨")));
    QCOMPARE(edited.parentID, std::optional<QUuid>(b.id));
    QCOMPARE(edited.hue, 340.0);
    // Order, item count and previews are taken over from the record the caller passed, not from
    // the entry that was in the list. A caller with an outdated record therefore brings its old
    // values back.
    QCOMPARE(edited.sortOrder, qint64(9));
    QCOMPARE(edited.itemCount, qint64(5));
    QCOMPARE(edited.previewImageURLs, stale.previewImageURLs);
    QCOMPARE(store().errorMessage(), std::nullopt);
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached);
    QCOMPARE(cached->folders.first().name, QStringLiteral("Renamed"));

    // Moving back to the root sends the cleared parent.
    m_env.record();
    QVERIFY(*run(store().updateFolder(edited, QStringLiteral("Renamed"), 340.0, std::nullopt, std::nullopt)).value);
    const QJsonObject back = LocalBackendStore::bodyObject(m_env.requests("PATCH", kFoldersPath).first());
    // The key has to be present with the value null. In a partial update an absent key would leave
    // the old parent in place.
    QVERIFY(back.contains(u"parent_id") && back.value(u"parent_id").isNull());
    QCOMPARE(store().folders().first().parentID, std::nullopt);
}

void TestStoreFolders::updateDefaultFolderAtRoot()
{
    FavoriteFolder folder = create(QStringLiteral("Inbox"));
    // Only this copy is marked as default, not the folder in the store. At the root the edit is
    // allowed, unlike the row in updateRefused that puts a default folder under another one.
    folder.isDefault = true;
    m_env.record();
    const auto saved = run(store().updateFolder(folder, QStringLiteral("Inbox 2"), 1.0, std::nullopt, std::nullopt));
    QVERIFY(saved.ok() && *saved.value);
    QCOMPARE(m_env.requests("PATCH", kFoldersPath).size(), 1);
    QCOMPARE(store().folders().first().name, QStringLiteral("Inbox 2"));
    // The flag in the list comes from the passed record too, since the folder was created as an
    // ordinary one.
    QVERIFY(store().folders().first().isDefault);
}

void TestStoreFolders::updateWithoutFolderNesting()
{
    // Switched off before the folders are created, which shows that root folders need no nesting
    // support and are still numbered 0 and 1.
    m_env.backend().switches().folderNesting = false;
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    QCOMPARE(b.sortOrder, qint64(1));

    // At the root the client sends again without the parent column.
    m_env.record();
    auto saved = run(store().updateFolder(a, QStringLiteral("A2"), 1.0, std::nullopt, std::nullopt));
    QVERIFY(saved.ok() && *saved.value);
    const auto patches = m_env.requests("PATCH", kFoldersPath);
    // The first PATCH names the parent column and is turned down, the second leaves it out and
    // succeeds. Nothing is lost, because the folder was meant to be at the root anyway.
    QCOMPARE(patches.size(), 2);
    QVERIFY(LocalBackendStore::bodyObject(patches.at(0)).contains(u"parent_id"));
    QVERIFY(!LocalBackendStore::bodyObject(patches.at(1)).contains(u"parent_id"));
    QCOMPARE(store().folders().first().name, QStringLiteral("A2"));

    // Under a parent there is no way round the missing column.
    const QList<FavoriteFolder> before = store().folders();
    // Here dropping the column would save the folder in a place the user didn't choose, so the
    // edit fails as a whole and the list keeps "A2".
    saved = run(store().updateFolder(store().folders().first(), QStringLiteral("A3"), 1.0, b.id, std::nullopt));
    QVERIFY(saved.ok() && !*saved.value);
    QCOMPARE(store().errorMessage(), std::optional<QString>(kNestingUnavailable()));
    QCOMPARE(store().folders(), before);
}

void TestStoreFolders::updateFailureLeavesList()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const QList<FavoriteFolder> before = store().folders();
    // Armed after the folder exists and only for PATCH, so the edit is the request that fails.
    m_env.failNext("PATCH", kFoldersPath, 500);
    const auto saved = run(store().updateFolder(a, QStringLiteral("Other"), 1.0, std::nullopt, std::nullopt));
    QVERIFY(saved.ok() && !*saved.value);
    QCOMPARE(store().errorMessage(), std::optional<QString>(failureSentence()));
    // The new name must not appear in the list before the backend has accepted it.
    QCOMPARE(store().folders(), before);
}

void TestStoreFolders::updateOfFolderThatLeftTheList()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    m_env.holdNext("PATCH", kFoldersPath);
    std::optional<bool> result;
    // The folder is passed by value and so lives in the coroutine's own frame across the wait. The
    // store and the result are pointers, so both must outlive the coroutine; the wait for the
    // result below ensures that.
    auto edit = [](NativeAppState *s, FavoriteFolder f, std::optional<bool> *out) -> QCoro::Task<void> {
        *out = co_await s->updateFolder(f, QStringLiteral("Gone"), 1.0, std::nullopt, std::nullopt);
    };
    // A QCoro task starts running when it is called, so the returned task can be dropped; the
    // outcome arrives through the pointer.
    edit(&store(), a, &result);
    // The edit must be in flight before the list changes. Were the folder removed earlier, the
    // call would be refused as missing and this case not reached.
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // Stands in for a change of the list that arrives while the request is under way.
    testAccess(store()).setFolders({b});
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return result.has_value(); }));
    // The backend did save the edit, so the call reports success, but it must not put the vanished
    // folder back into the list.
    QVERIFY(*result);
    QCOMPARE(store().folders(), QList<FavoriteFolder>{b});
}

// ---- Delete ----

void TestStoreFolders::deleteDefaultFolderSendsNothing()
{
    FavoriteFolder folder = create(QStringLiteral("Inbox"));
    // The flag is set on the passed copy only, which is enough for the store to refuse.
    folder.isDefault = true;
    m_env.record();
    store().deleteFolder(folder);
    // Checked without waiting: the refusal is already there when deleteFolder returns.
    QCOMPARE(store().errorMessage(), std::optional<QString>(kDefaultDelete()));
    // Even a round trip later nothing has gone out.
    run(store().loadUserData(false));
    QVERIFY(m_env.requests("POST", QStringLiteral("/rest/v1/rpc/delete_favorite_folder")).isEmpty());
    QVERIFY(hasFolder(folder.id));
}

void TestStoreFolders::deleteWaitsForBackendAndReload()
{
    const FavoriteFolder keep = create(QStringLiteral("Keep"));
    const FavoriteFolder doomed = create(QStringLiteral("Doomed"));
    create(QStringLiteral("Inner"), doomed.id);
    m_env.record();
    // Holding the call opens a window in which the request is out but unanswered, so the test can
    // look at the list in between.
    m_env.holdNext("POST", QStringLiteral("/rest/v1/rpc/delete_favorite_folder"));

    store().deleteFolder(doomed);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // All three folders are still there: the list isn't changed ahead of the backend's answer.
    QCOMPARE(store().folders().size(), 3);
    m_env.backend().releaseHeld();

    // deleteFolder returns nothing to wait on, so the end is recognized by the folder leaving the
    // list.
    QVERIFY(waitUntil([&] { return !hasFolder(doomed.id); }));
    const auto calls = m_env.requests("POST", QStringLiteral("/rest/v1/rpc/delete_favorite_folder"));
    QCOMPARE(calls.size(), 1);
    // The whole body is compared, so an extra parameter fails as well. The subfolder isn't
    // mentioned in the request.
    QCOMPARE(LocalBackendStore::bodyObject(calls.first()), QJsonObject({{"p_folder_id", uuidText(doomed.id)}}));
    // The backend's decision about the subfolder came with the reload.
    QCOMPARE(store().folders().size(), 1);
    QCOMPARE(store().folders().first().id, keep.id);
}

void TestStoreFolders::deleteFailureShowsErrorWithoutReload()
{
    const FavoriteFolder doomed = create(QStringLiteral("Doomed"));
    m_env.record();
    m_env.failNext("POST", QStringLiteral("/rest/v1/rpc/delete_favorite_folder"), 500);
    store().deleteFolder(doomed);
    // This wait works only because no message is set beforehand; the creation above left it empty.
    QVERIFY(waitUntil([&] { return store().errorMessage().has_value(); }));
    QCOMPARE(store().errorMessage(), std::optional<QString>(failureSentence()));
    // A reload follows a successful deletion only. After a failure nothing is fetched, so the
    // message stays and the folder remains in the list.
    QVERIFY(m_env.requests("GET", kFoldersPath).isEmpty());
    QVERIFY(!store().isUserDataLoadRunning());
    QVERIFY(hasFolder(doomed.id));
}

// ---- Item moves ----

void TestStoreFolders::moveItemReloads()
{
    const FavoriteFolder from = create(QStringLiteral("From"));
    const FavoriteFolder to = create(QStringLiteral("To"));
    // The link is added through the client, past the store, so the store learns of it only by the
    // load that follows. That load has to come before recording starts.
    const auto item = run(store().supabase().addLibraryLink(QStringLiteral("Page"), QStringLiteral("https://example.com/a"),
                                                            std::nullopt, from.id));
    QVERIFY(item.ok());
    run(store().loadUserData(false));
    m_env.record();

    // The result is an OperationOutcome and not a bool: the caller gets the error itself instead
    // of reading errorMessage().
    const OperationOutcome moved = *run(store().moveLibraryItemToFolder(item.value->id, to.id)).value;
    QVERIFY(moved.succeeded());
    const auto calls = m_env.requests("POST", QStringLiteral("/rest/v1/rpc/move_library_items_to_folder"));
    QCOMPARE(calls.size(), 1);
    const QJsonObject body = LocalBackendStore::bodyObject(calls.first());
    QCOMPARE(body.value(u"p_folder_id").toString(), uuidText(to.id));
    QCOMPARE(body.value(u"p_item_ids").toArray(), QJsonArray{uuidText(item.value->id)});
    // Reloaded before the call returned.
    const auto links = store().folderItems();
    // The item has a single link, now to the target folder; the move replaced the link to "From"
    // instead of adding a second one.
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().folderID, to.id);
    QCOMPARE(links.first().favoriteID, item.value->id);
}

void TestStoreFolders::moveItemFailureIsReturnedAndKeepsState()
{
    const FavoriteFolder to = create(QStringLiteral("To"));
    // An unrelated message is put in place to show that a failed move neither overwrites nor
    // clears it.
    testAccess(store()).setErrorMessage(QStringLiteral("earlier"));
    const auto links = store().folderItems();
    m_env.record();
    m_env.failNext("POST", QStringLiteral("/rest/v1/rpc/move_library_items_to_folder"), 500);
    // A random item id will do, because the injected failure answers the call.
    const OperationOutcome moved = *run(store().moveLibraryItemToFolder(QUuid::createUuid(), to.id)).value;
    QVERIFY(!moved.succeeded());
    // Tests that backend details are there before the next line reads the status through them.
    QVERIFY(moved.error->backend);
    QCOMPARE(moved.error->backend->statusCode(), 500);
    QVERIFY(!moved.message().isEmpty());
    QCOMPARE(store().errorMessage(), std::optional<QString>(QStringLiteral("earlier")));
    QCOMPARE(store().folderItems(), links);
    QVERIFY(m_env.requests("GET", QString()).isEmpty());
}

// ---- Reorder queue ----

void TestStoreFolders::reorderPublishesAndCachesBeforeSending()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    const FavoriteFolder c = create(QStringLiteral("C"));
    m_env.record();
    // Holds the first row of the send, so the checks below see the state before the backend has
    // answered anything.
    m_env.holdNext("PATCH", kFoldersPath);

    // The arguments are the parent, the moved folder, the target, and whether to drop before
    // (true) or after (false) it. A after C turns A B C into B C A.
    store().reorderFolders(std::nullopt, a.id, c.id, false);
    // Published and cached at once; the list keeps its order, the orders change.
    QCOMPARE(siblingOrder(std::nullopt), QStringLiteral("B0 C1 A2"));
    QCOMPARE(store().folders().first().id, a.id);
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached);
    QCOMPARE(cached->folders, store().folders());
    // The running flag is set as soon as the call returns, so waiting for it to clear can't pass
    // too early.
    QVERIFY(store().isLibraryReorderRunning());
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // Three folders get a new order, but just one PATCH is out: the rows go one at a time, each
    // after the answer to the one before.
    QCOMPARE(m_env.requests("PATCH", kFoldersPath).size(), 1);

    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return !store().isLibraryReorderRunning(); }));
    const auto patches = orderPatches(m_env.requests("PATCH", kFoldersPath));
    QCOMPARE(sentOrders(patches), (QList<QList<QUuid>>{{b.id, c.id, a.id}}));
    // Each row must also be filtered by the user, not by the folder id alone.
    for (const OrderPatch &p : patches)
        QCOMPARE(p.userID, m_env.userID);

    // The backend holds the same order.
    run(store().loadUserData(false));
    QCOMPARE(siblingOrder(std::nullopt), QStringLiteral("B0 C1 A2"));
}

void TestStoreFolders::reorderDropsThatChangeNothing()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    const FavoriteFolder inner = create(QStringLiteral("Inner"), a.id);
    const QList<FavoriteFolder> before = store().folders();
    m_env.record();

    // Three drops without effect: a folder on itself, a target that isn't a child of the root, and
    // a moved folder that isn't a child of the given parent.
    store().reorderFolders(std::nullopt, a.id, a.id, true);
    store().reorderFolders(std::nullopt, a.id, inner.id, true);
    store().reorderFolders(a.id, b.id, inner.id, false);
    // Nothing is queued either: no flush starts, the list stays the same and no request is sent.
    QVERIFY(!store().isLibraryReorderRunning());
    QCOMPARE(store().folders(), before);
    QVERIFY(m_env.backend().recordedRequests().isEmpty());
}

void TestStoreFolders::reorderCoalescesWhileSendIsBlocked()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    const FavoriteFolder c = create(QStringLiteral("C"));
    const FavoriteFolder p = create(QStringLiteral("P"));
    const FavoriteFolder x = create(QStringLiteral("X"), p.id);
    const FavoriteFolder y = create(QStringLiteral("Y"), p.id);
    m_env.record();
    m_env.holdNext("PATCH", kFoldersPath);

    // Starting from A B C P, this send is held at its first row, so the three calls below must
    // wait behind it.
    store().reorderFolders(std::nullopt, a.id, c.id, false); // B C A P, in flight
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    store().reorderFolders(std::nullopt, p.id, b.id, true); // P B C A, replaced before it goes out
    // Works on the order published by the call before it, P B C A, and not on the one being sent.
    // A waiting order is replaced by a newer one for the same parent, while another parent keeps
    // its own entry.
    store().reorderFolders(std::nullopt, c.id, p.id, true); // C P B A
    store().reorderFolders(p.id, y.id, x.id, true);         // Y X
    // The published orders already contain all four drops, although the backend has yet to answer
    // the first row.
    QCOMPARE(siblingOrder(std::nullopt), QStringLiteral("C0 P1 B2 A3"));
    QCOMPARE(siblingOrder(p.id), QStringLiteral("Y0 X1"));
    QCOMPARE(m_env.requests("PATCH", kFoldersPath).size(), 1);

    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return !store().isLibraryReorderRunning(); }));

    const QList<QList<QUuid>> orders = sentOrders(orderPatches(m_env.requests("PATCH", kFoldersPath)));
    // Four drops make three sends. P B C A is never sent, because C P B A took its place while it
    // waited. The order in flight is still sent to its end.
    QCOMPARE(orders.size(), 3);
    QCOMPARE(namesOf(orders.at(0)), QStringList({"B", "C", "A", "P"}));
    // The two lists go one after the other, in either order.
    const QStringList second = namesOf(orders.at(1));
    const QStringList third = namesOf(orders.at(2));
    const QStringList root{"C", "P", "B", "A"};
    const QStringList underP{"Y", "X"};
    QVERIFY2((second == root && third == underP) || (second == underP && third == root),
             qPrintable(second.join(u',') + u" / " + third.join(u',')));
    QCOMPARE(store().errorMessage(), std::nullopt);

    run(store().loadUserData(false));
    QCOMPARE(siblingOrder(std::nullopt), QStringLiteral("C0 P1 B2 A3"));
    QCOMPARE(siblingOrder(p.id), QStringLiteral("Y0 X1"));
}

void TestStoreFolders::reorderFailureReloadsAndGoesOn()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    const FavoriteFolder x = create(QStringLiteral("X"), a.id);
    const FavoriteFolder y = create(QStringLiteral("Y"), a.id);
    // The reload that follows clears the text again when it succeeds; the
    // failure is what was published before it.
    QList<std::optional<QString>> shown;
    // Connected after the folders are created, so it collects just the messages that the reorders
    // cause.
    const auto spy = connect(&store(), &NativeAppState::errorMessageChanged, this,
                             [&] { shown.append(store().errorMessage()); });
    // The slot writes to the local list "shown". The guard is declared after it and so runs first,
    // which ends the connection before the list is destroyed, even when a check returns early.
    const auto stopSpy = qScopeGuard([&] { disconnect(spy); });
    m_env.record();
    holdFailingNext("PATCH", kFoldersPath);

    store().reorderFolders(std::nullopt, b.id, a.id, true); // B A: its first row fails
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // Queued while the first send is held, so it is waiting at the moment the failure arrives.
    store().reorderFolders(a.id, y.id, x.id, true); // Y X, waiting
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return !store().isLibraryReorderRunning(); }));

    QVERIFY(!shown.isEmpty());
    // The first published value is compared, because the final message no longer shows the failure
    // once the reload has succeeded.
    QCOMPARE(shown.first(), std::optional<QString>(failureSentence()));
    // The failed list was sent once (its first row) and reloaded; the other list went out after.
    const auto all = m_env.backend().recordedRequests();
    // Position of the first folder GET among all recorded requests; -1 means there was none.
    qsizetype reloadAt = -1;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all.at(i).method == "GET" && devPercentDecode(all.at(i).path, false) == kFoldersPath) {
            reloadAt = i;
            break;
        }
    // Index 0 would be wrong too, since the failing PATCH comes before the reload.
    QVERIFY(reloadAt > 0);
    const auto patches = orderPatches(m_env.requests("PATCH", kFoldersPath));
    // One failed row for B, then Y and X. A's row is never sent, as a failure ends the send of its
    // list, and B isn't tried again.
    QCOMPARE(patches.size(), 3);
    QCOMPARE(patches.at(0).folderID, b.id);
    // Skips the failed row, so the rest begins at order 0 and forms a single list.
    QCOMPARE(namesOf(sentOrders(patches.mid(1)).first()), QStringList({"Y", "X"}));
    qsizetype firstOtherPatch = -1;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all.at(i).method == "PATCH" && queryValue(all.at(i), QStringLiteral("id")) == uuidText(y.id)) {
            firstOtherPatch = i;
            break;
        }
    // The waiting list goes out after the reload has been requested, not between the failure and
    // the reload.
    QVERIFY(firstOtherPatch > reloadAt);
    // The reload put back the backend's order of the failed list.
    QCOMPARE(siblingOrder(std::nullopt), QStringLiteral("A0 B1"));
}

void TestStoreFolders::reorderFailureSupersededIsSilent()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    const FavoriteFolder c = create(QStringLiteral("C"));
    QList<std::optional<QString>> shown;
    const auto spy = connect(&store(), &NativeAppState::errorMessageChanged, this,
                             [&] { shown.append(store().errorMessage()); });
    const auto stopSpy = qScopeGuard([&] { disconnect(spy); });
    m_env.record();
    holdFailingNext("PATCH", kFoldersPath);

    // C before A turns A B C into C A B. The row for C is the one held and failed.
    store().reorderFolders(std::nullopt, c.id, a.id, true); // C A B: fails
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // Replaces the order of the same parent while the failing one is in flight: B before C turns C
    // A B into B C A.
    store().reorderFolders(std::nullopt, b.id, c.id, true); // B C A, waiting
    m_env.backend().releaseHeld();
    QVERIFY(waitUntil([&] { return !store().isLibraryReorderRunning(); }));

    // No message and no reload: the newer order rewrites each row of the list, so the failure of
    // the older one no longer matters. A reload here would also fetch the old order over the one
    // the user sees.
    QVERIFY(shown.isEmpty());
    QVERIFY(m_env.requests("GET", kFoldersPath).isEmpty());
    const auto patches = orderPatches(m_env.requests("PATCH", kFoldersPath));
    // The failed row for C plus the three rows of the newer order; A and B of the failed order are
    // not sent.
    QCOMPARE(patches.size(), 4);
    QCOMPARE(patches.at(0).folderID, c.id);
    QCOMPARE(namesOf(sentOrders(patches.mid(1)).first()), QStringList({"B", "C", "A"}));
    run(store().loadUserData(false));
    QCOMPARE(siblingOrder(std::nullopt), QStringLiteral("B0 C1 A2"));
}

void TestStoreFolders::reorderStopsAtSignOut()
{
    const FavoriteFolder a = create(QStringLiteral("A"));
    const FavoriteFolder b = create(QStringLiteral("B"));
    const FavoriteFolder c = create(QStringLiteral("C"));
    // Kept now, because signInAgain() replaces the environment's user id and the patches are
    // sorted by user at the end.
    const QUuid firstUser = m_env.userID;
    m_env.record();
    m_env.holdNext("PATCH", kFoldersPath);

    store().reorderFolders(std::nullopt, a.id, c.id, false);
    QVERIFY(waitUntil([&] { return m_env.backend().heldCount() == 1; }));
    // A second order of the first user, waiting behind the held row. It must disappear with the
    // sign-out and not go out later under the next account.
    store().reorderFolders(std::nullopt, b.id, a.id, true);
    store().signOut();
    // The flag falls at sign-out itself, while the request is still held; otherwise the next
    // user's reorder would seem to be running already.
    QVERIFY(!store().isLibraryReorderRunning());
    // The late answer reaches a store that is signed out, and it must not make the old flush carry
    // on with the rows for C and A.
    m_env.backend().releaseHeld();

    // Signed in again, a reorder starts a fresh flush, which runs to its end.
    signInAgain();
    const FavoriteFolder d = create(QStringLiteral("D"));
    const FavoriteFolder e = create(QStringLiteral("E"));
    // D after E gives E D, so the rows expected from the second user are E and then D.
    store().reorderFolders(std::nullopt, d.id, e.id, false);
    QVERIFY(store().isLibraryReorderRunning());
    QVERIFY(waitUntil([&] { return !store().isLibraryReorderRunning(); }));

    // The recording started before the sign-out and spans both users. Filtering by PATCH leaves
    // out the POSTs that created D and E.
    const auto patches = orderPatches(m_env.requests("PATCH", kFoldersPath));
    QList<QUuid> firstUserFolders;
    QList<QUuid> secondUserFolders;
    for (const OrderPatch &p : patches)
        (p.userID == firstUser ? firstUserFolders : secondUserFolders).append(p.folderID);
    // Only the send that was in flight at sign-out reached the backend.
    QCOMPARE(firstUserFolders, QList<QUuid>{b.id});
    QCOMPARE(secondUserFolders, (QList<QUuid>{e.id, d.id}));
    // Neither the interrupted flush nor the late answer leaves a message for the new user.
    QCOMPARE(store().errorMessage(), std::nullopt);
}

// Runs with a QCoreApplication, so there is an event loop for the waits but no display is needed.
// The moc include after it is required because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestStoreFolders)
#include "tst_store_folders.moc"

