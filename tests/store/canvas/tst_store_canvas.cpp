// Documents and canvases as library items, canvas snapshots and the connection
// rows a canvas owns: the pure edge diff as a table, the store's operations
// against the local backend.

#include "Backend/NativeLibraryCache.h"
#include "Canvas/CanvasEdgeSync.h"
#include "LocalBackendStore.h"
#include "StoreTestAccess.h"

#include <QJsonArray>
#include <QtTest>

// Checks the edge planner first by itself, then through the store. Table rows hand planEdgeSync
// wanted pairs and stored rows and compare the resulting plan as text. The other tests share one
// LocalBackendStore: a test prepares its rows, runs a store call, then compares the requests sent,
// the rows left in the backend and the store's lists, messages and cached snapshot. Where requests
// are counted, recording starts after the preparation and the counting comes before rows are read
// back, because the helpers use the same client and would add requests of their own.
Q_DECLARE_METATYPE(QList<CanvasConnectionPair>)
Q_DECLARE_METATYPE(QList<GraphSyncRow>)
Q_DECLARE_METATYPE(CanvasEdgeSyncPlan)

namespace {

// Upper case is the form the tests expect in request bodies and in newly written tags.
QString upperText(const QUuid &id) { return uuidText(id, UuidCase::Upper); }
// Lower case stands for ids as a canvas or an older tag may hold them; these must still match the
// upper-case form.
QString lowerText(const QUuid &id) { return uuidText(id, UuidCase::Lower); }

// Ids with letters in them, so that letter case shows.
const QUuid kCanvas = QUuid::fromString(QStringLiteral("cccccccc-0000-4000-8000-00000000000c"));
const QUuid kOtherCanvas = QUuid::fromString(QStringLiteral("dddddddd-0000-4000-8000-00000000000d"));
const QUuid kA = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a"));
const QUuid kB = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"));
const QUuid kE = QUuid::fromString(QStringLiteral("eeeeeeee-0000-4000-8000-00000000000e"));
const QUuid kRow1 = QUuid::fromString(QStringLiteral("00000001-0000-4000-8000-000000000001"));
const QUuid kRow2 = QUuid::fromString(QStringLiteral("00000002-0000-4000-8000-000000000002"));
const QUuid kRow3 = QUuid::fromString(QStringLiteral("00000003-0000-4000-8000-000000000003"));
const QUuid kRow4 = QUuid::fromString(QStringLiteral("00000004-0000-4000-8000-000000000004"));

// Takes the texts as they are, so a table row can pass lower-case, braced or malformed ids.
CanvasConnectionPair pair(const QString &source, const QString &target) { return {source, target}; }
CanvasConnectionPair pair(const QUuid &source, const QUuid &target) { return {upperText(source), upperText(target)}; }

// A stored row; `evidence` undefined: the key is absent.
GraphSyncRow row(const QUuid &id, const QUuid &source, const QUuid &target, const QJsonValue &evidence = QJsonValue::Undefined)
{
    GraphSyncRow r;
    r.id = id;
    r.source_item_id = source;
    r.target_item_id = target;
    r.kind = QStringLiteral("manual");
    // JSON null is treated like an absent key: evidence stays unset in both cases, so the two
    // table rows "no evidence" and "null evidence" hand the planner equal input.
    if (!evidence.isUndefined() && !evidence.isNull())
        r.evidence = NativeJSONValue::fromJson(evidence);
    return r;
}

// The mark of ownership: a stored row belongs to the canvas whose id stands as text under
// canvas_id in its evidence.
QJsonObject tag(const QString &canvasID) { return QJsonObject{{"canvas_id", canvasID}}; }

// Writes a plan as one line per operation, in list order, so comparing two texts also compares the
// order within each list. Ids of inserts are printed unchanged, which makes a change of letter
// case visible. Evidence members come out sorted by key, as QJsonObject keeps them, so the order
// in which a test lists them does not matter.
QString describe(const CanvasEdgeSyncPlan &plan)
{
    QStringList out;
    for (const auto &p : plan.inserts)
        out << u"insert " + p.source + u" " + p.target;
    for (const auto &a : plan.adopts)
        out << u"adopt " + upperText(a.id) + u" " + QString::fromUtf8(QJsonDocument(a.evidence).toJson(QJsonDocument::Compact));
    for (const auto &d : plan.deletes)
        out << u"delete " + upperText(d);
    return out.join(u'\n');
}

CanvasEdgeSyncPlan plan(QList<CanvasConnectionPair> inserts, QList<CanvasEdgeAdopt> adopts, QList<QUuid> deletes)
{
    return CanvasEdgeSyncPlan{std::move(inserts), std::move(adopts), std::move(deletes)};
}

CanvasEdgeAdopt adopt(const QUuid &id, QJsonObject evidence) { return {id, std::move(evidence)}; }

// Gives the status code carried by a NativeSupabaseError, and -1 for an exception of another type,
// so that such an error cannot pass for an expected 409 or 500.
int statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        return e.statusCode();
    } catch (...) {
        return -1;
    }
}

} // namespace

// The backend is started once for the whole class, while init signs in before each test function
// and before each row of a data-driven one. Library sizes in the tests are therefore counted from
// that sign-in.
class TestStoreCanvas : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void init() { m_env.signIn(); }
    void cleanupTestCase() { m_env.stop(); }

    void planEdgeSync_data();
    void planEdgeSync();

    void createDocJoinsLibraryAndFolder();
    void createCanvasWithoutFolder();
    void createFailureKeepsLibrary();
    void renameDoc_data();
    void renameDoc();
    void renameCanvasSendsTitleAsGiven();
    void renameKeepsPlaceAndTakesReturnedRow();

    void snapshotLoadsAbsentThenPresent();
    void snapshotConflictPassedOnWithoutRetry();
    void snapshotContentText_data();
    void snapshotContentText();
    void snapshotWithoutSessionExpiresIt();

    void syncEndToEnd();
    void syncWithNothingToChange();
    void syncFailures_data();
    void syncFailures();
    void syncWithoutSessionExpiresIt();

private:
    // Reads the token from the session at the time of the call, so it needs a stored session;
    // tests that clear the session call it beforehand.
    QString token() const { return m_env.sessions().read()->accessToken; }
    // Token and user are passed in, not taken from m_env, because syncEndToEnd also makes rows for
    // a second user.
    QUuid newItem(const QString &accessToken, const QUuid &userID);
    QUuid newConnection(const QString &accessToken, const QUuid &userID, const QString &kind, const QUuid &source,
                        const QUuid &target, const QJsonValue &evidence);
    QList<QJsonObject> connectionsOf(const QString &accessToken);
    FavoriteFolder newFolder();

    // Mutable so that the const token() can use it as a non-const object.
    mutable LocalBackendStore m_env;
};

// ---- The edge diff ----

void TestStoreCanvas::planEdgeSync_data()
{
    QTest::addColumn<bool>("directional");
    QTest::addColumn<QList<CanvasConnectionPair>>("desired");
    QTest::addColumn<QList<GraphSyncRow>>("rows");
    QTest::addColumn<CanvasEdgeSyncPlan>("expected");

    // The tag that adoption writes is expected in upper case, whatever case the pairs arrive in.
    const QString C = upperText(kCanvas);
    const QJsonObject ours = tag(C);

    QTest::newRow("nothing") << false << QList<CanvasConnectionPair>{} << QList<GraphSyncRow>{} << plan({}, {}, {});
    QTest::newRow("missing edge inserted") << false << QList{pair(kA, kB)} << QList<GraphSyncRow>{}
                                           << plan({pair(kA, kB)}, {}, {});
    // Without direction A–B and B–A are one edge. The stored row runs B to A and already carries
    // this canvas's tag, so the plan is empty: nothing to insert, adopt or delete.
    QTest::newRow("undirected: reversed row is the same edge")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kB, kA, ours)} << plan({}, {}, {});
    // With direction the same reversal makes two edges. Canvas to A is missing and gets inserted;
    // the tagged row from A to canvas matches no pair and is deleted.
    QTest::newRow("directed: reversed row of this canvas deleted")
        << true << QList{pair(kCanvas, kA)} << QList{row(kRow1, kA, kCanvas, ours)}
        << plan({pair(kCanvas, kA)}, {}, {kRow1});
    // The row differs from the one above only in having no tag. The insert stays the same, but
    // without proof that this canvas made the row it is not deleted.
    QTest::newRow("directed: reversed row of no canvas left alone")
        << true << QList{pair(kCanvas, kA)} << QList{row(kRow1, kA, kCanvas)} << plan({pair(kCanvas, kA)}, {}, {});
    QTest::newRow("row of this canvas no longer held deleted")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB, ours)} << plan({}, {}, {kRow1});
    // A row without a tag may have been made outside the canvas, so the lack of a wanted pair is
    // no reason to remove it.
    QTest::newRow("row of no canvas never deleted")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB)} << plan({}, {}, {});

    // Adoption keeps what the stored evidence recorded.
    QTest::newRow("adopt: no evidence") << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB)}
                                        << plan({}, {adopt(kRow1, ours)}, {});
    QTest::newRow("adopt: null evidence") << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, QJsonValue())}
                                          << plan({}, {adopt(kRow1, ours)}, {});
    QTest::newRow("adopt: empty object") << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, QJsonObject())}
                                         << plan({}, {adopt(kRow1, ours)}, {});
    // The tag is merged into the stored object: source and score stay and canvas_id joins them,
    // instead of the evidence being replaced.
    QTest::newRow("adopt: object members kept")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, QJsonObject{{"source", "agent"}, {"score", 0.5}})}
        << plan({}, {adopt(kRow1, QJsonObject{{"source", "agent"}, {"score", 0.5}, {"canvas_id", C}})}, {});
    // A text has no place for a canvas_id member, so tagging it would mean overwriting it. The row
    // still counts as the edge, which is why no insert is planned either.
    QTest::newRow("evidence no object: matched, never adopted")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, QJsonValue(QStringLiteral("legacy")))}
        << plan({}, {}, {});
    // The array even contains this canvas's id, yet only an object member named canvas_id counts
    // as a tag.
    QTest::newRow("evidence array: matched, never adopted")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, QJsonArray{C})} << plan({}, {}, {});
    QTest::newRow("evidence no object: never deleted")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB, QJsonValue(QStringLiteral("legacy")))}
        << plan({}, {}, {});
    // A canvas_id that is present but is no text makes the row neither owned nor free. It
    // satisfies the pair, but its value is not overwritten.
    QTest::newRow("canvas_id no text: matched, never adopted")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, QJsonObject{{"canvas_id", 7}})} << plan({}, {}, {});
    QTest::newRow("canvas_id no text: never deleted")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB, QJsonObject{{"canvas_id", 7}})}
        << plan({}, {}, {});
    // A canvas_id of null is no tag of this canvas, so the row stays although no pair asks for it.
    QTest::newRow("canvas_id null: never deleted")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB, QJsonObject{{"canvas_id", QJsonValue()}})}
        << plan({}, {}, {});

    // Two rows of one edge.
    QTest::newRow("same edge twice: untagged first adopted, tagged second deleted")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB), row(kRow2, kB, kA, ours)}
        << plan({}, {adopt(kRow1, ours)}, {kRow2});
    // The first row takes the edge and is adopted. The second is surplus, but it carries no tag,
    // so the rule against deleting untagged rows protects it.
    QTest::newRow("same edge twice: both untagged, second left alone")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB), row(kRow2, kA, kB)}
        << plan({}, {adopt(kRow1, ours)}, {});
    // Here the surplus row is tagged as well, so it may go. The first row in list order is the one
    // kept.
    QTest::newRow("same edge twice: both tagged, second deleted")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, ours), row(kRow2, kA, kB, ours)}
        << plan({}, {}, {kRow2});

    // Other canvases.
    QTest::newRow("row of another canvas: pair inserted, row untouched")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, tag(upperText(kOtherCanvas)))}
        << plan({pair(kA, kB)}, {}, {});
    // A tag of another canvas protects the row just as a missing tag does: only the canvas named
    // in it may delete it.
    QTest::newRow("row of another canvas not held: untouched")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB, tag(upperText(kOtherCanvas)))}
        << plan({}, {}, {});
    // A text that cannot be read as an id still names some owner, and not this canvas, so the row
    // is left alone.
    QTest::newRow("canvas_id text that is no id: another canvas")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB, tag(QStringLiteral("board-7")))}
        << plan({}, {}, {});

    // Letter case: ids are compared as ids.
    QTest::newRow("tag in lower case is this canvas: kept")
        << false << QList{pair(kA, kB)} << QList{row(kRow1, kA, kB, tag(lowerText(kCanvas)))} << plan({}, {}, {});
    // The comparison works in both directions: a lower-case tag keeps a wanted row above and lets
    // an unwanted one be deleted here.
    QTest::newRow("tag in lower case is this canvas: deleted")
        << false << QList<CanvasConnectionPair>{} << QList{row(kRow1, kA, kB, tag(lowerText(kCanvas)))}
        << plan({}, {}, {kRow1});
    QTest::newRow("pair in lower case matches the stored row")
        << false << QList{pair(lowerText(kA), lowerText(kB))} << QList{row(kRow1, kA, kB, ours)} << plan({}, {}, {});
    // Featured edges are directed, so this row has to match in direction as well as in id, with
    // only the letter case of the card id differing.
    QTest::newRow("featured pair, card id in lower case")
        << true << QList{pair(C, lowerText(kA))} << QList{row(kRow1, kCanvas, kA, ours)} << plan({}, {}, {});
    // Three differences at once: the pair is reversed, half in lower case, and the row has no tag.
    // The result is still one adoption and no insert.
    QTest::newRow("pair in mixed case, reversed, untagged row adopted")
        << false << QList{pair(lowerText(kB), upperText(kA))} << QList{row(kRow1, kA, kB)}
        << plan({}, {adopt(kRow1, ours)}, {});

    // Pairs outside the producers' promise.
    QTest::newRow("pair id no UUID: handed on as insert, others planned")
        << false << QList{pair(QStringLiteral("not-an-id"), upperText(kB)), pair(kA, kE)}
        << QList{row(kRow1, kA, kB, ours)}
        << plan({pair(QStringLiteral("not-an-id"), upperText(kB)), pair(kA, kE)}, {}, {kRow1});
    // QUuid itself would accept the braces, so this pins the stricter reading. The text matches no
    // stored row: it is handed on unchanged as an insert, and the tagged row A–B, now wanted by
    // nobody, is deleted.
    QTest::newRow("braced id is no UUID")
        << false << QList{pair(QStringLiteral("{") + upperText(kA) + QStringLiteral("}"), upperText(kB))} << QList{row(kRow1, kA, kB, ours)}
        << plan({pair(QStringLiteral("{") + upperText(kA) + QStringLiteral("}"), upperText(kB))}, {}, {kRow1});
    // All three pairs describe one undirected edge, so a single insert is planned, in the
    // direction and letter case of the first.
    QTest::newRow("repeated edge: first pair stands for it")
        << false << QList{pair(kA, kB), pair(kB, kA), pair(lowerText(kA), lowerText(kB))} << QList<GraphSyncRow>{}
        << plan({pair(kA, kB)}, {}, {});
    // Row ids run downwards so that sorting by id would show. Of the pairs, A–B and B–canvas find
    // the untagged rows 2 and 4, which are adopted in row order: 4, then 2. E–B and A–E have no
    // row and are inserted in pair order. Rows 3 and 1 are tagged but unwanted and are deleted in
    // that order.
    QTest::newRow("orders: inserts by pairs, adopts and deletes by rows")
        << false << QList{pair(kE, kB), pair(kA, kB), pair(kA, kE), pair(kB, kCanvas)}
        << QList{row(kRow4, kB, kCanvas), row(kRow3, kCanvas, kE, ours), row(kRow2, kA, kB), row(kRow1, kA, kCanvas, ours)}
        << plan({pair(kE, kB), pair(kA, kE)}, {adopt(kRow4, ours), adopt(kRow2, ours)}, {kRow3, kRow1});
}

void TestStoreCanvas::planEdgeSync()
{
    QFETCH(bool, directional);
    QFETCH(QList<CanvasConnectionPair>, desired);
    QFETCH(QList<GraphSyncRow>, rows);
    QFETCH(CanvasEdgeSyncPlan, expected);
    // The leading :: is needed because the test method of the same name hides the function under
    // test. Comparing texts makes a failure show the operations that differ.
    QCOMPARE(describe(::planEdgeSync(desired, rows, directional, kCanvas)), describe(expected));
}

// ---- Documents and canvases as library items ----

FavoriteFolder TestStoreCanvas::newFolder()
{
    // The call is kept in a named local, so it is still alive while run works through the task
    // that uses it.
    std::function<QCoro::Task<FavoriteFolder>(NativeSupabaseClient &)> call = [](NativeSupabaseClient &c) {
        return c.createFolder(QStringLiteral("Docs"), 10, std::nullopt, std::nullopt);
    };
    auto folder = run(m_env.store().withSessionRetry<FavoriteFolder>(call));
    // QVERIFY returns without a value and cannot be used in a function that has a result, so the
    // helpers that return something stop the test with qFatal.
    if (!folder.ok())
        qFatal("folder not created");
    // The folder was made by a client call; the reload gives the store's lists a chance to hold it
    // before the test goes on.
    run(m_env.store().loadUserData(false));
    return *folder.value;
}

void TestStoreCanvas::createDocJoinsLibraryAndFolder()
{
    NativeAppState &store = m_env.store();
    const FavoriteFolder folder = newFolder();
    // One item is already in the library, so finding the document first below shows that it was
    // put at the front and not merely added.
    const auto earlier = run(store.createCanvas(std::nullopt));
    QVERIFY(earlier.ok() && *earlier.value);
    // The message is set beforehand so that the check further down shows a successful create
    // clearing it.
    testAccess(store).setErrorMessage(QStringLiteral("earlier failure"));

    const auto doc = run(store.createDoc(folder.id));
    QVERIFY(doc.ok());
    QVERIFY(doc.value->has_value());
    // Two layers are unwrapped: the result of the task and the optional inside it, which is empty
    // when the create failed.
    const NativeLibraryItem created = **doc.value;
    QCOMPARE(created.kind, QStringLiteral("doc"));
    QCOMPARE(store.libraryItems().first().id, created.id);
    QCOMPARE(store.libraryItems().size(), 2);
    const auto member = std::find_if(store.folderItems().begin(), store.folderItems().end(), [&](const NativeFolderItem &l) {
        return l.favoriteID == created.id;
    });
    QVERIFY(member != store.folderItems().end());
    QCOMPARE(member->folderID, folder.id);
    QVERIFY(!store.errorMessage());
    const auto decorated = std::find_if(store.folders().begin(), store.folders().end(),
                                        [&](const FavoriteFolder &f) { return f.id == folder.id; });
    // The count is 1 although the library holds two items, because the earlier canvas was made
    // without a folder.
    QCOMPARE(decorated->itemCount, qint64(1));

    // No reload lies between the create and this read, so the create itself must have brought the
    // cached library up to date.
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached);
    QCOMPARE(cached->favorites.first().id, created.id);
    QVERIFY(std::any_of(cached->folderItems.begin(), cached->folderItems.end(),
                        [&](const NativeFolderItem &l) { return l.favoriteID == created.id && l.folderID == folder.id; }));
}

void TestStoreCanvas::createCanvasWithoutFolder()
{
    NativeAppState &store = m_env.store();
    m_env.record();
    const auto canvas = run(store.createCanvas(std::nullopt));
    QVERIFY(canvas.ok() && canvas.value->has_value());
    const NativeLibraryItem created = **canvas.value;
    QCOMPARE(created.kind, QStringLiteral("canvas"));
    QCOMPARE(created.title, std::optional<QString>(QStringLiteral("Untitled canvas")));
    // A canvas item points at its canvas through metadata, and both share one id. The text is
    // parsed before comparing, so its letter case does not matter.
    QCOMPARE(parseUuid(created.metadata.value(QStringLiteral("canvas_id"))), std::optional<QUuid>(created.id));
    QCOMPARE(store.libraryItems().first().id, created.id);
    QVERIFY(std::none_of(store.folderItems().begin(), store.folderItems().end(),
                         [&](const NativeFolderItem &l) { return l.favoriteID == created.id; }));
    // The list above could be right even if a request had gone out, so the absence of a folder
    // request is checked on its own.
    QVERIFY(m_env.requests("POST", QStringLiteral("/rest/v1/library_folder_items")).isEmpty());
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QVERIFY(cached && !cached->favorites.isEmpty());
    QCOMPARE(cached->favorites.first().id, created.id);
}

void TestStoreCanvas::createFailureKeepsLibrary()
{
    NativeAppState &store = m_env.store();
    const FavoriteFolder folder = newFolder();
    // Copies of both lists, taken after the folder exists, so that a leftover of the failed
    // creates would show as a difference.
    const QList<NativeLibraryItem> before = store.libraryItems();
    const QList<NativeFolderItem> linksBefore = store.folderItems();

    // The expected sentence is worked out by the client's own function from a body of this form,
    // so the test does not fix its wording.
    const std::optional<QString> sentence =
        NativeSupabaseClient::userFacingServerMessage(R"({"code":"XX000","message":"injected"})");
    m_env.failNext("POST", QStringLiteral("/rest/v1/library_items"), 500);
    const auto doc = run(store.createDoc(folder.id));
    // The task itself succeeds: a failed create is reported by an empty optional and the store's
    // error message, not by an exception.
    QVERIFY(doc.ok());
    QVERIFY(!doc.value->has_value());
    QCOMPARE(store.errorMessage(), sentence);
    QCOMPARE(store.libraryItems(), before);
    QCOMPARE(store.folderItems(), linksBefore);

    // Cleared so that the second failure has to set the message itself.
    testAccess(store).setErrorMessage(std::nullopt);
    // A canvas also needs a row in board_canvases. Failing that request shows that a half-made
    // canvas does not appear in the library.
    m_env.failNext("POST", QStringLiteral("/rest/v1/board_canvases"), 500);
    const auto canvas = run(store.createCanvas(folder.id));
    QVERIFY(canvas.ok() && !canvas.value->has_value());
    QCOMPARE(store.errorMessage(), sentence);
    QCOMPARE(store.libraryItems(), before);
}

void TestStoreCanvas::renameDoc_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("storedTitle");

    // The limit counts characters as a reader sees them. The thumb with its skin tone is two code
    // points and four UTF-16 units but one character, so this text has 119 + 1 = 120 characters
    // although its QString size is 123.
    const QString longest = QString(119, u'x') + QStringLiteral("👍🏽");
    QTest::newRow("trimmed") << QStringLiteral("  Plan B \n") << true << QStringLiteral("Plan B");
    QTest::newRow("only spaces") << QStringLiteral("   ") << false << QString();
    // The outer spaces would make 122 characters, so the title fits only if it is trimmed before
    // it is counted.
    QTest::newRow("120 characters") << QStringLiteral(" ") + longest + QStringLiteral(" ") << true << longest;
    // One letter more gives 121 characters. The title is refused, not cut to fit.
    QTest::newRow("121 characters") << longest + QStringLiteral("y") << false << QString();
}

void TestStoreCanvas::renameDoc()
{
    QFETCH(QString, title);
    QFETCH(bool, stored);
    QFETCH(QString, storedTitle);

    NativeAppState &store = m_env.store();
    const FavoriteFolder folder = newFolder();
    const NativeLibraryItem doc = **run(store.createDoc(folder.id)).value;
    const NativeLibraryItem before = store.libraryItems().first();
    // Recording starts after the folder and document are made, so a PATCH found below belongs to
    // the rename.
    m_env.record();

    QCOMPARE(*run(store.renameDoc(doc, title)).value, stored);
    const auto patches = m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items"));
    // A refused title never reaches the backend. Blank and overlong titles get the same message,
    // and the item stays as it was.
    if (!stored) {
        QVERIFY(patches.isEmpty());
        QCOMPARE(store.errorMessage(), std::optional<QString>(QStringLiteral("A title is required.")));
        QCOMPARE(store.libraryItems().first(), before);
        return;
    }
    QCOMPARE(patches.size(), 1);
    QVERIFY(!store.errorMessage());
    QCOMPARE(store.libraryItems().first().title, std::optional<QString>(storedTitle));
    // The cached library is compared too, since a later start would otherwise show the old title.
    const auto cached = NativeLibraryCache::read(m_env.userID, m_env.snapshots());
    QCOMPARE(cached->favorites.first().title, std::optional<QString>(storedTitle));
}

void TestStoreCanvas::renameCanvasSendsTitleAsGiven()
{
    NativeAppState &store = m_env.store();
    const NativeLibraryItem canvas = **run(store.createCanvas(std::nullopt)).value;
    m_env.record();
    // Unlike renameDoc, renameCanvas neither trims nor refuses: the empty title and the outer
    // spaces must arrive unchanged.
    for (const QString &title : {QString(), QStringLiteral("  Board  ")}) {
        QVERIFY(*run(store.renameCanvas(canvas.id, title)).value);
        const auto patches = m_env.requests("PATCH", QStringLiteral("/rest/v1/library_items"));
        // Recording covers both rounds of the loop, so on the second round the list holds two
        // requests and the last is the current one.
        QCOMPARE(LocalBackendStore::bodyObject(patches.last()), QJsonObject({{"title", title}}));
        // The placeholder tells a missing title from an empty one; without it the first round
        // would pass even if the title had been dropped.
        QCOMPARE(store.libraryItems().first().title.value_or(QStringLiteral("<none>")), title);
    }
}

void TestStoreCanvas::renameKeepsPlaceAndTakesReturnedRow()
{
    NativeAppState &store = m_env.store();
    const NativeLibraryItem first = **run(store.createCanvas(std::nullopt)).value;
    const NativeLibraryItem second = **run(store.createCanvas(std::nullopt)).value;
    // New items go to the front, so the canvas made first now stands second. That is the place the
    // rename must keep.
    QCOMPARE(store.libraryItems().at(1).id, first.id);
    // What the backend holds beyond the title comes back with the rename.
    const auto save = run(store.saveCanvasSnapshot(first.id, QStringLiteral("AAA="), QStringLiteral("words"), 0));
    QVERIFY(save.ok());
    testAccess(store).setErrorMessage(QStringLiteral("earlier failure"));

    QVERIFY(*run(store.renameCanvas(first.id, QStringLiteral("Renamed"))).value);
    QCOMPARE(store.libraryItems().size(), 2);
    QCOMPARE(store.libraryItems().at(0).id, second.id);
    const NativeLibraryItem renamed = store.libraryItems().at(1);
    QCOMPARE(renamed.id, first.id);
    QCOMPARE(renamed.title, std::optional<QString>(QStringLiteral("Renamed")));
    // The words came in with the snapshot save, not with the rename. Finding them here shows that
    // the item was replaced by the whole returned row and not just given a new title.
    QCOMPARE(renamed.bodyText, std::optional<QString>(QStringLiteral("words")));
    QVERIFY(!store.errorMessage());

    // A row the library does not hold: stored, reported as done, nothing added.
    testAccess(store).setLibraryItems({store.libraryItems().at(0)});
    QVERIFY(*run(store.renameCanvas(first.id, QStringLiteral("Elsewhere"))).value);
    QCOMPARE(store.libraryItems().size(), 1);
    QCOMPARE(store.libraryItems().first().id, second.id);
}

// ---- Canvas snapshots ----

void TestStoreCanvas::snapshotLoadsAbsentThenPresent()
{
    NativeAppState &store = m_env.store();
    const NativeLibraryItem canvas = **run(store.createCanvas(std::nullopt)).value;
    // Snapshot calls hand their errors to the caller and leave this message alone, whether they
    // succeed or fail; it is compared again after the load and after the missing row.
    testAccess(store).setErrorMessage(QStringLiteral("left alone"));

    const auto fresh = run(store.loadCanvasSnapshot(canvas.id));
    QVERIFY(fresh.ok());
    QVERIFY(!fresh.value->snapshot);
    // Revision 0 stands for a canvas that was never saved, and it is the value the first save has
    // to name as the one it expects.
    QCOMPARE(fresh.value->snapshotRevision, qint64(0));

    m_env.record();
    const auto saved = run(store.saveCanvasSnapshot(canvas.id, QStringLiteral("AQID"), QStringLiteral("text"), 0));
    QVERIFY(saved.ok());
    // Each accepted save raises the revision by one, here from 0 to 1, and returns the new number
    // for use in the next save.
    QCOMPARE(*saved.value, qint64(1));
    const auto sent = m_env.requests("POST", QStringLiteral("/rest/v1/rpc/save_canvas_snapshot"));
    QCOMPARE(sent.size(), 1);
    // The whole body is compared, so an extra or missing parameter fails too. The expected
    // revision travels with the save, which lets the backend refuse an outdated one.
    QCOMPARE(LocalBackendStore::bodyObject(sent.first()),
             QJsonObject({{"p_canvas_id", upperText(canvas.id)}, {"p_snapshot", "AQID"}, {"p_content_text", "text"},
                          {"p_expected_revision", 0}}));

    const auto loaded = run(store.loadCanvasSnapshot(canvas.id));
    QCOMPARE(loaded.value->snapshot, std::optional<QString>(QStringLiteral("AQID")));
    QCOMPARE(loaded.value->snapshotRevision, qint64(1));
    QCOMPARE(store.errorMessage(), std::optional<QString>(QStringLiteral("left alone")));

    // No row for the id: the client's error, passed on.
    const auto missing = run(store.loadCanvasSnapshot(QUuid::createUuid()));
    QVERIFY(missing.errorAs<NativeSupabaseError>());
    QCOMPARE(missing.errorAs<NativeSupabaseError>()->kind(), NativeSupabaseError::Kind::invalidResponse);
    QCOMPARE(store.errorMessage(), std::optional<QString>(QStringLiteral("left alone")));
}

void TestStoreCanvas::snapshotConflictPassedOnWithoutRetry()
{
    NativeAppState &store = m_env.store();
    const NativeLibraryItem canvas = **run(store.createCanvas(std::nullopt)).value;
    testAccess(store).setErrorMessage(QStringLiteral("left alone"));
    const QString rpc = QStringLiteral("/rest/v1/rpc/save_canvas_snapshot");

    m_env.record();
    m_env.failNext("POST", rpc, 409, QStringLiteral("canvas revision conflict"));
    const auto refused = run(store.saveCanvasSnapshot(canvas.id, QStringLiteral("AQID"), QString(), 0));
    QCOMPARE(statusOf(refused.error), 409);
    // Exactly one request: sending the same outdated revision again could not succeed, so the
    // conflict goes straight to the caller.
    QCOMPARE(m_env.requests("POST", rpc).size(), 1);
    // A conflict is no sign of an expired session, so no request goes to the auth service and the
    // user stays signed in.
    QCOMPARE(m_env.requests({}, QStringLiteral("/auth/v1")).size(), 0);
    QVERIFY(store.isAuthenticated());
    QCOMPARE(store.errorMessage(), std::optional<QString>(QStringLiteral("left alone")));

    // The backend's own conflict: a save from a revision that is no longer stored.
    QCOMPARE(*run(store.saveCanvasSnapshot(canvas.id, QStringLiteral("AQID"), QString(), 0)).value, qint64(1));
    // The save above moved the stored revision from 0 to 1, so naming 0 again is refused by the
    // backend without any injected failure.
    QCOMPARE(statusOf(run(store.saveCanvasSnapshot(canvas.id, QStringLiteral("AQIE"), QString(), 0)).error), 409);
    // The store kept nothing of the refused save: the revision of a fresh load goes through.
    const qint64 revision = run(store.loadCanvasSnapshot(canvas.id)).value->snapshotRevision;
    // The fresh load returns 1, the save that names it is accepted, and the result is 2. The
    // refused save in between has not used up a number.
    QCOMPARE(*run(store.saveCanvasSnapshot(canvas.id, QStringLiteral("AQIF"), QString(), revision)).value, revision + 1);
}

void TestStoreCanvas::snapshotContentText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");

    const QString full(100000, u'a');
    // Three emoji held together by two joiners: five code points, eight UTF-16 units, one
    // character.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QTest::newRow("100000 characters") << full << full;
    // Too much text is cut at the end and the save still goes through, unlike an overlong document
    // title, which is refused.
    QTest::newRow("100001 characters") << full + QStringLiteral("b") << full;
    QTest::newRow("emoji of several code points is one character")
        << QString(99999, u'a') + family + QStringLiteral("b") << QString(99999, u'a') + family;
}

void TestStoreCanvas::snapshotContentText()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    NativeAppState &store = m_env.store();
    const NativeLibraryItem canvas = **run(store.createCanvas(std::nullopt)).value;
    m_env.record();
    QVERIFY(run(store.saveCanvasSnapshot(canvas.id, QStringLiteral("AQID"), text, 0)).ok());
    const auto saves = m_env.requests("POST", QStringLiteral("/rest/v1/rpc/save_canvas_snapshot"));
    QCOMPARE(saves.size(), 1);
    // The third row shows where the cut falls: 99999 letters and the family make 100000
    // characters, so only the b is dropped. A limit counted in UTF-16 units would have cut into
    // the emoji.
    QVERIFY(LocalBackendStore::bodyObject(saves.first()).value("p_content_text").toString() == sent);
}

void TestStoreCanvas::snapshotWithoutSessionExpiresIt()
{
    NativeAppState &store = m_env.store();
    const NativeLibraryItem canvas = **run(store.createCanvas(std::nullopt)).value;
    // The session is taken away behind the store's back: the store still counts as signed in until
    // its next call finds none.
    m_env.sessions().clear();
    m_env.record();

    const auto save = run(store.saveCanvasSnapshot(canvas.id, QStringLiteral("AQID"), QString(), 0));
    QVERIFY(NativeSupabaseClient::isAuthenticationFailure(save.error));
    // The call fails before anything is sent, so the sign-out below comes from the missing session
    // and not from an answer of the backend.
    QVERIFY(m_env.requests("POST", QStringLiteral("/rest/v1/rpc")).isEmpty());
    QVERIFY(!store.isAuthenticated());
    QCOMPARE(store.authErrorMessage(), std::optional<QString>(NativeAppState::sessionExpiredText()));
}

// ---- Connection sync ----

QUuid TestStoreCanvas::newItem(const QString &accessToken, const QUuid &userID)
{
    // The row goes to the backend directly through the client, with the caller's token, so it can
    // belong to either user.
    const NativeRequestBody body = QList<QJsonObject>{
        QJsonObject{{"user_id", upperText(userID)}, {"kind", "doc"}, {"processing_status", "ready"}, {"body_text", ""}}};
    // Asks the backend to send the inserted row back; its id is read from that answer.
    const NativeHeaders headers{{QStringLiteral("Prefer"), QStringLiteral("return=representation")}};
    const auto rows = run(m_env.store().supabase().request<QList<QJsonObject>>(QStringLiteral("/rest/v1/library_items"),
                                                                                "POST", body, accessToken, headers, 15));
    if (!rows.ok() || rows.value->isEmpty())
        qFatal("item not created");
    return *parseUuid(rows.value->first().value("id").toString());
}

// Makes a stored connection of any kind and evidence, including forms the sync would not write
// itself, such as a plain text or a numeric canvas_id.
QUuid TestStoreCanvas::newConnection(const QString &accessToken, const QUuid &userID, const QString &kind,
                                     const QUuid &source, const QUuid &target, const QJsonValue &evidence)
{
    QJsonObject row{{"user_id", upperText(userID)},
                    {"source_item_id", upperText(source)},
                    {"target_item_id", upperText(target)},
                    {"kind", kind}};
    // Undefined leaves the key out of the row, while any other value, null included, is sent as
    // given.
    if (!evidence.isUndefined())
        row.insert("evidence", evidence);
    const NativeRequestBody body = QList<QJsonObject>{row};
    const NativeHeaders headers{{QStringLiteral("Prefer"), QStringLiteral("return=representation")}};
    const auto rows = run(m_env.store().supabase().request<QList<QJsonObject>>(
        QStringLiteral("/rest/v1/canvas_connections"), "POST", body, accessToken, headers, 15));
    if (!rows.ok() || rows.value->isEmpty())
        qFatal("connection not created");
    return *parseUuid(rows.value->first().value("id").toString());
}

// Returns the rows visible to the given token, oldest first. It sends a GET of its own, so a test
// that counts requests does so before calling it.
QList<QJsonObject> TestStoreCanvas::connectionsOf(const QString &accessToken)
{
    const auto rows = run(m_env.store().supabase().request<QList<QJsonObject>>(
        QStringLiteral("/rest/v1/canvas_connections?select=id,source_item_id,target_item_id,kind,evidence&order=created_at.asc"),
        "GET", std::nullopt, accessToken, {}, 15));
    if (!rows.ok())
        qFatal("connections not loaded");
    return *rows.value;
}

namespace {

// The pointer leads into the list passed in and is valid only as long as that list is; null means
// no row has the id. Ids are parsed before comparing, so letter case plays no part.
const QJsonObject *findRow(const QList<QJsonObject> &rows, const QUuid &id)
{
    for (const QJsonObject &r : rows)
        if (parseUuid(r.value("id").toString()) == id)
            return &r;
    return nullptr;
}

// "kind source→target" of each row, ids in upper case, sorted.
QStringList edges(const QList<QJsonObject> &rows)
{
    QStringList out;
    for (const QJsonObject &r : rows)
        out << r.value("kind").toString() + u' ' + upperText(*parseUuid(r.value("source_item_id").toString())) + u"→"
                   + upperText(*parseUuid(r.value("target_item_id").toString()));
    // Sorted so that a comparison does not depend on the order of creation. Repeated edges stay in
    // the list, which lets a test expect the same edge twice.
    out.sort();
    return out;
}

// Must produce the same text as edges() does for a row, since the two are compared directly.
QString edge(const QString &kind, const QUuid &source, const QUuid &target)
{
    return kind + u' ' + upperText(source) + u"→" + upperText(target);
}

} // namespace

void TestStoreCanvas::syncEndToEnd()
{
    NativeAppState &store = m_env.store();
    const QString mine = token();
    const QUuid me = m_env.userID;
    const QUuid canvas = newItem(mine, me), a = newItem(mine, me), b = newItem(mine, me), d = newItem(mine, me),
                e = newItem(mine, me);
    const QString C = upperText(canvas);

    // Matches the first manual pair and has an object without a tag: to be adopted, with its note
    // kept.
    const QUuid adoptable = newConnection(mine, me, "manual", a, b, QJsonObject{{"note", "kept"}});
    // Tagged as this canvas's own, but no pair asks for b–d: the one row to be deleted.
    const QUuid stale = newConnection(mine, me, "manual", b, d, tag(C));
    // Already in place. The lower-case tag has to be recognised, or the row would be taken for
    // another canvas's and inserted again.
    const QUuid ownLowerCase = newConnection(mine, me, "featured", canvas, a, tag(lowerText(canvas)));
    // The same edge is wanted below, but this row belongs to another canvas. A second row is
    // inserted beside it, which is why canvas to b appears twice in the expected edges.
    const QUuid otherCanvas = newConnection(mine, me, "featured", canvas, b, tag(upperText(kOtherCanvas)));
    // Fills the wanted pair a–d, so no insert follows, and its text evidence is left as it is.
    const QUuid legacy = newConnection(mine, me, "manual", a, d, QJsonValue(QStringLiteral("legacy")));
    // The same undirected edge as the stale row and just as unwanted, but its numeric canvas_id
    // does not prove ownership, so it survives.
    const QUuid oddTag = newConnection(mine, me, "manual", d, b, QJsonObject{{"canvas_id", 5}});
    // Carries this canvas's tag and is wanted by no pair, yet it stays: the sync deals with manual
    // and featured rows only.
    const QUuid mention = newConnection(mine, me, "mention", d, e, tag(C));

    // Another user's row, tagged with the same canvas id text.
    const DevSession other = m_env.backend().createUser(QStringLiteral("other-%1@example.com").arg(me.toString(QUuid::Id128)), {});
    const QUuid otherUser = *parseUuid(other.userId);
    const QUuid x = newItem(other.accessToken, otherUser), y = newItem(other.accessToken, otherUser);
    const QUuid foreign = newConnection(other.accessToken, otherUser, "manual", x, y, tag(C));
    // Taken before the sync, to compare afterwards that nothing of the other user's rows has
    // changed.
    const QList<QJsonObject> othersBefore = connectionsOf(other.accessToken);

    // Card ids as a canvas may hold them: in lower case.
    const QList<CanvasConnectionPair> manual{pair(lowerText(a), lowerText(b)), pair(a, d), pair(e, a)};
    const QList<CanvasConnectionPair> featured{pair(C, lowerText(a)), pair(canvas, b), pair(canvas, d), pair(canvas, e)};
    testAccess(store).setErrorMessage(QStringLiteral("left alone"));

    m_env.record();
    const auto synced = run(store.syncCanvasConnections(manual, featured, canvas));
    QVERIFY(synced.ok());

    // One load serves both kinds of edges.
    QCOMPARE(m_env.requests("GET", QStringLiteral("/rest/v1/canvas_connections")).size(), 1);
    const auto inserts = m_env.requests("POST", QStringLiteral("/rest/v1/canvas_connections"));
    // Each missing edge is a request of its own: e to a from the manual pairs, then canvas to b, d
    // and e from the featured ones.
    QCOMPARE(inserts.size(), 4);
    const QJsonArray firstInsert = QJsonDocument::fromJson(inserts.first().body).array();
    // The first insert is the manual one. Its ids and tag are in upper case, and the pair's own
    // direction is kept although manual edges are matched without direction.
    QCOMPARE(firstInsert, QJsonArray({QJsonObject{{"user_id", upperText(me)},
                                                  {"source_item_id", upperText(e)},
                                                  {"target_item_id", upperText(a)},
                                                  {"kind", "manual"},
                                                  {"evidence", tag(C)}}}));
    QCOMPARE(inserts.first().header("prefer"), QByteArray("return=minimal"));
    const auto adopts = m_env.requests("PATCH", QStringLiteral("/rest/v1/canvas_connections"));
    QCOMPARE(adopts.size(), 1);
    QVERIFY(devPercentDecode(adopts.first().target, false).contains(upperText(adoptable)));
    // The evidence sent is the complete merged object, because the PATCH replaces the stored value
    // as a whole.
    QCOMPARE(LocalBackendStore::bodyObject(adopts.first()),
             QJsonObject({{"evidence", QJsonObject{{"canvas_id", C}, {"note", "kept"}}}}));
    const auto deletes = m_env.requests("DELETE", QStringLiteral("/rest/v1/canvas_connections"));
    QCOMPARE(deletes.size(), 1);
    QVERIFY(devPercentDecode(deletes.first().target, false).contains(upperText(stale)));
    QCOMPARE(store.errorMessage(), std::optional<QString>(QStringLiteral("left alone")));

    const QList<QJsonObject> after = connectionsOf(mine);
    // Seven rows were made, one is deleted and four are inserted, which leaves these ten.
    QStringList expected{edge("manual", a, b),        edge("featured", canvas, a), edge("featured", canvas, b),
                         edge("manual", a, d),        edge("manual", d, b),        edge("mention", d, e),
                         edge("manual", e, a),        edge("featured", canvas, b), edge("featured", canvas, d),
                         edge("featured", canvas, e)};
    expected.sort();
    QCOMPARE(edges(after), expected);
    QVERIFY(!findRow(after, stale));
    // A tag that matches is not rewritten, so it keeps its lower-case form.
    QCOMPARE(findRow(after, ownLowerCase)->value("evidence").toObject(), tag(lowerText(canvas)));
    QCOMPARE(findRow(after, otherCanvas)->value("evidence").toObject(), tag(upperText(kOtherCanvas)));
    QCOMPARE(findRow(after, legacy)->value("evidence"), QJsonValue(QStringLiteral("legacy")));
    QCOMPARE(findRow(after, oddTag)->value("evidence").toObject(), QJsonObject({{"canvas_id", 5}}));
    QCOMPARE(findRow(after, mention)->value("evidence").toObject(), tag(C));
    QCOMPARE(connectionsOf(other.accessToken), othersBefore);
    // Makes sure the comparison above was not between two lists that both lack the row.
    QVERIFY(findRow(othersBefore, foreign));

    // The store's load sees the same rows, oldest first.
    const auto loaded = run(store.loadCanvasConnections());
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.value->size(), after.size());
    // The adopted row was the first one created, and adoption changes neither its id nor its place
    // in the order.
    QCOMPARE(loaded.value->first().id, adoptable);

    // In step now: the same pairs, still in lower case, change nothing.
    m_env.record();
    QVERIFY(run(store.syncCanvasConnections(manual, featured, canvas)).ok());
    // A second run with the same input sends nothing but the load, so the sync can be repeated
    // freely without piling up rows.
    QCOMPARE(m_env.backend().recordedRequests().size(), 1);
    QCOMPARE(edges(connectionsOf(mine)), expected);
}

void TestStoreCanvas::syncWithNothingToChange()
{
    NativeAppState &store = m_env.store();
    const QUuid canvas = newItem(token(), m_env.userID);
    m_env.record();
    QVERIFY(run(store.syncCanvasConnections({}, {}, canvas)).ok());
    // Even with no pairs the stored rows have to be loaded, since rows tagged for this canvas
    // might need deleting.
    QCOMPARE(m_env.backend().recordedRequests().size(), 1);
    QCOMPARE(m_env.requests("GET", QStringLiteral("/rest/v1/canvas_connections")).size(), 1);

    // Ids that are no UUIDs send nothing; a good pair beside them still goes out.
    const QUuid item = newItem(token(), m_env.userID);
    m_env.record();
    const QList<CanvasConnectionPair> manual{pair(QStringLiteral("card-1"), QStringLiteral("card-2"))};
    // The planner hands malformed ids on as inserts; here the store has to drop them without
    // failing the pairs beside them.
    const QList<CanvasConnectionPair> featured{pair(upperText(canvas), QStringLiteral("nope")), pair(canvas, item)};
    QVERIFY(run(store.syncCanvasConnections(manual, featured, canvas)).ok());
    // One load and one insert, for the pair of canvas and item. The two malformed pairs cause no
    // request.
    QCOMPARE(m_env.backend().recordedRequests().size(), 2);
    QCOMPARE(edges(connectionsOf(token())), QStringList{edge("featured", canvas, item)});
}

void TestStoreCanvas::syncFailures_data()
{
    QTest::addColumn<QByteArray>("failing");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("inserts");
    QTest::addColumn<int>("adopts");
    QTest::addColumn<int>("deletes");
    QTest::addColumn<QStringList>("edgesAfter"); // "ab", "ad", "de", "bd" for the manual edges left

    // The starting rows are d–e without a tag and b–d with this canvas's tag. The wanted pairs are
    // ab, ad and de, so a full run inserts two, adopts de and deletes bd.
    QTest::newRow("none") << QByteArray() << true << 2 << 1 << 1 << QStringList{"ab", "ad", "de"};
    // Without the stored rows no plan can be made, so nothing is written and both starting rows
    // remain.
    QTest::newRow("load fails: nothing changed") << QByteArray("GET") << false << 0 << 0 << 0 << QStringList{"bd", "de"};
    // Only the insert of ab fails; ad still goes out, the later steps run, and the sync reports
    // success. The missing edge shows up only in the rows left.
    QTest::newRow("insert fails: the run goes on") << QByteArray("POST") << true << 2 << 1 << 1 << QStringList{"ad", "de"};
    // Inserts come first, then adoptions, then deletes. A failed adoption ends the run with its
    // error: the two new rows stay, and bd is not yet deleted.
    QTest::newRow("adopt fails: no deletes") << QByteArray("PATCH") << false << 2 << 1 << 0
                                             << QStringList{"ab", "ad", "bd", "de"};
    // The last step fails, so everything before it is already stored and only bd is left over.
    QTest::newRow("delete fails") << QByteArray("DELETE") << false << 2 << 1 << 1 << QStringList{"ab", "ad", "bd", "de"};
}

void TestStoreCanvas::syncFailures()
{
    QFETCH(QByteArray, failing);
    QFETCH(bool, succeeds);
    QFETCH(int, inserts);
    QFETCH(int, adopts);
    QFETCH(int, deletes);
    QFETCH(QStringList, edgesAfter);

    NativeAppState &store = m_env.store();
    const QString mine = token();
    const QUuid me = m_env.userID;
    const QUuid canvas = newItem(mine, me), a = newItem(mine, me), b = newItem(mine, me), d = newItem(mine, me),
                e = newItem(mine, me);
    const QUuid untagged = newConnection(mine, me, "manual", d, e, QJsonValue::Undefined);
    newConnection(mine, me, "manual", b, d, tag(upperText(canvas)));
    // Maps the long edge texts to the short names of the table.
    const QMap<QString, QString> names{{edge("manual", a, b), "ab"}, {edge("manual", a, d), "ad"},
                                       {edge("manual", d, e), "de"}, {edge("manual", b, d), "bd"}};
    testAccess(store).setErrorMessage(QStringLiteral("left alone"));

    m_env.record();
    // The failure applies to the next matching request only. It is used up during the sync, so the
    // GET that reads the rows back below is answered normally.
    if (!failing.isEmpty())
        m_env.failNext(failing, QStringLiteral("/rest/v1/canvas_connections"), 500, QStringLiteral("injected"));
    const auto synced = run(store.syncCanvasConnections({pair(a, b), pair(a, d), pair(d, e)}, {}, canvas));
    QCOMPARE(synced.ok(), succeeds);
    if (!succeeds)
        QCOMPARE(statusOf(synced.error), 500);
    QCOMPARE(m_env.requests("POST", QStringLiteral("/rest/v1/canvas_connections")).size(), inserts);
    QCOMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/canvas_connections")).size(), adopts);
    QCOMPARE(m_env.requests("DELETE", QStringLiteral("/rest/v1/canvas_connections")).size(), deletes);
    QCOMPARE(store.errorMessage(), std::optional<QString>(QStringLiteral("left alone")));

    const QList<QJsonObject> after = connectionsOf(mine);
    QStringList left;
    // An edge outside the map keeps its full text, so an unexpected row is named in the failure
    // message.
    for (const QString &name : edges(after))
        left << names.value(name, name);
    left.sort();
    QCOMPARE(left, edgesAfter);
    // The short names cannot show whether d–e was tagged, so its evidence is checked separately.
    // It must be tagged unless the load or the adoption itself failed.
    const bool adopted = findRow(after, untagged)->value("evidence").toObject() == tag(upperText(canvas));
    QCOMPARE(adopted, failing != "GET" && failing != "PATCH");
}

void TestStoreCanvas::syncWithoutSessionExpiresIt()
{
    NativeAppState &store = m_env.store();
    const QUuid canvas = newItem(token(), m_env.userID), item = newItem(token(), m_env.userID);
    // Both items are made first, because token() needs the session that is cleared here.
    m_env.sessions().clear();
    m_env.record();
    const auto synced = run(store.syncCanvasConnections({}, {pair(canvas, item)}, canvas));
    QVERIFY(NativeSupabaseClient::isAuthenticationFailure(synced.error));
    // Not even the load is sent: the missing session is noticed before the first request.
    QVERIFY(m_env.backend().recordedRequests().isEmpty());
    QVERIFY(!store.isAuthenticated());
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStoreCanvas)
#include "tst_store_canvas.moc"
