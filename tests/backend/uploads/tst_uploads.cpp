// Image and document uploads against a scripted backend that keeps what it was
// told (item rows, stored objects, asset rows), so each test can look at what a
// call leaves behind, not only at the requests it made.

#include "TestRun.h"

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "Backend/NativeUploadPreparation.h"
#include "Platform/SecureStore.h"
#include "Texts/AppCopy.h"
#include "TestHttpsServer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

// Resolves a copy key in the language current at the moment of the call, so the expected texts are
// not tied to one language.
static QString tableSentence(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

using Kind = NativeSupabaseError::Kind;

namespace {

// The owner's id. init() puts it in the session, and the storage paths are expected to start with
// its lower-case form.
const QUuid kUser = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
// Folder A sorts after folder B as text ("C0..." against "A0..."), so a request that lists B first
// shows sorting by id and not the order in which the helpers pass them.
const QUuid kFolderA = QUuid::fromString(QStringLiteral("c0000000-0000-4000-8000-000000000001"));
const QUuid kFolderB = QUuid::fromString(QStringLiteral("a0000000-0000-4000-8000-000000000002"));
const QByteArray kObjectPrefix = "/storage/v1/object/library-assets/";
// The signing route has "sign/" before the bucket name, so it does not start with kObjectPrefix
// and the two branches in handle() cannot catch each other's requests.
const QByteArray kSignPrefix = "/storage/v1/object/sign/library-assets/";

// Storage paths carry ids in lower case, while the item rows, the folder ids and the backend's own
// keys use upper case. Comparisons have to pick the right form.
QString lowerID(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toLower(); }

// A body that is not a JSON object gives an empty object, so its fields read as undefined and the
// test fails on a comparison rather than here.
QJsonObject objectOf(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

// An image of the given size in the given format, a gradient so JPEG has something to keep.
QByteArray encodedImage(int width, int height, const char *format, bool transparent = false,
                        QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    // The opaque format has no alpha, so transparency reaches the encoder only when a test asks
    // for it.
    QImage image(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (transparent) {
        // Qt::transparent is black with zero alpha. Dropping the alpha without painting on a
        // background would therefore give black, which transparencyOnWhite() would notice.
        image.fill(Qt::transparent);
    } else {
        // Red follows x and green follows y. At width 800 the last column gives 799 * 255 / 800 =
        // 254, so the channels stay within a byte.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // This must come before write(). The pixels stay as they are and the turn is stored as
    // metadata: 800x600 pixels with Rotate90 are seen as 600x800.
    writer.setTransformation(transformation);
    // A missing encoder, such as an absent WebP or TIFF plugin, ends the whole run here. Going on
    // would feed empty bytes to the tests and blame the upload code.
    if (!writer.write(image))
        qFatal("cannot write test image as %s", format);
    return bytes;
}

// Qt reads GIF but does not write it.
const QByteArray kOnePixelGIF
    = QByteArray::fromHex("47494638396101000100800000000000ffffff2c00000000010001000002024401003b");

// What a viewer sees of stored bytes: format and size after the orientation tag.
struct Seen {
    // The format detected from the bytes themselves, independent of the MIME type they were sent
    // with.
    QByteArray format;
    QSize size;
};
Seen seen(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Has to be set before read(), otherwise the size would be that of the pixels before the
    // orientation tag is applied.
    reader.setAutoTransform(true);
    // Taken before read(), because a reader whose image has already been read may report an empty
    // format.
    const QByteArray format = reader.format();
    // Bytes that do not decode give a null image and so a size of 0x0, which matches none of the
    // expected sizes.
    return {format, reader.read().size()};
}

// Text for failed assertions: empty on success, description and status code for a backend error
// such as "... (500)", and the user-facing sentence for other errors.
QString errorText(const Outcome<NativeLibraryItem> &outcome)
{
    if (outcome.ok())
        return {};
    if (const auto *error = outcome.errorAs<NativeSupabaseError>())
        return error->errorDescription() + u" (" + QString::number(error->statusCode()) + u')';
    return NativeSupabaseClient::userFacingMessage(outcome.error);
}

// ---- The scripted backend ----

// Keeps the library's tables and bucket in memory and answers like the REST and
// storage services. `failAt` names steps that answer 500 (or an empty reply):
// "create", "create-empty", "upload:<role>", "row:<role>", "row-empty:<role>",
// "sign", "sign-none", "query" (the asset-path query of a clean-up).
class FakeLibraryBackend {
public:
    struct StoredObject {
        QByteArray data;
        QByteArray contentType;
    };
    // Keys are percent-decoded paths, the same text as storage_path in the asset rows, so
    // objectAt() can go from a row to its bytes.
    QMap<QString, StoredObject> objects; // by storage path
    // Rows exactly as posted, in order of arrival. Nothing merges or rejects duplicates, so a row
    // sent twice shows up in the counts.
    QList<QJsonObject> assetRows;
    QMap<QString, QJsonObject> items; // by upper-case id
    // Kept even when the create call is made to fail, which lets a test read what was sent without
    // a finished upload.
    QJsonObject lastCreateBody;
    // Entries are not used up: a named step fails on each request that reaches it until init()
    // replaces the backend.
    QStringList failAt;

    // Routes by path first and method second. A known path with a method that has no branch falls
    // through to the 404 at the end.
    TestHttpsServer::Response handle(const TestHttpsServer::Request &r)
    {
        const QByteArray path = r.target.split('?').first();
        // Without a '?' the offset lies past the end of the target, so mid() gives nothing and the
        // query is simply empty.
        const QUrlQuery query(QString::fromUtf8(r.target.mid(path.size() + 1)));
        if (r.method == "POST" && path == "/rest/v1/rpc/save_library_item_to_folders")
            return create(objectOf(r.body));
        if (path.startsWith(kSignPrefix))
            return sign(storagePathOf(path.mid(kSignPrefix.size())));
        if (path.startsWith(kObjectPrefix)) {
            const QString storagePath = storagePathOf(path.mid(kObjectPrefix.size()));
            if (r.method == "POST") {
                // The injected failure comes before the insert, so a failed upload leaves no
                // object for the clean-up to find.
                if (failAt.contains(u"upload:" + roleOf(storagePath)))
                    return injected();
                // A second POST to the same path is refused instead of overwriting, so a client
                // that reused a path would get an error and not silently replace a file.
                if (objects.contains(storagePath))
                    return TestHttpsServer::Response::json(409, R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})");
                // The request's own Content-Type is stored beside the bytes, to be compared later
                // with the mime_type of the asset row.
                objects.insert(storagePath, {r.body, r.header("Content-Type")});
                return TestHttpsServer::Response::json(200, R"({"Key":"x"})");
            }
            // remove() tells how many entries went, so deleting an object that was never stored,
            // or deleting it twice, answers 404.
            if (r.method == "DELETE")
                return TestHttpsServer::Response::json(objects.remove(storagePath) ? 200 : 404, "{}");
        }
        if (path == "/rest/v1/library_item_assets") {
            // The filter has the form "eq.<id>". Dropping three characters leaves the id, and
            // upper case makes the match independent of how the client writes it. The POST branch
            // does not use it.
            const QString itemID = query.queryItemValue(QStringLiteral("item_id")).mid(3).toUpper();
            if (r.method == "POST") {
                const QJsonObject row = objectOf(r.body);
                const QString role = row.value("asset_role").toString();
                if (failAt.contains(u"row:" + role))
                    return injected();
                // A success status with no row in the reply. Nothing is stored, and the client is
                // expected to treat it as an invalid response.
                if (failAt.contains(u"row-empty:" + role))
                    return TestHttpsServer::Response::json(201, "[]");
                assetRows.append(row);
                // Answers with the stored row in an array of one, the shape PostgREST uses when it
                // returns a representation.
                return TestHttpsServer::Response::json(201, QJsonDocument(QJsonArray{row}).toJson());
            }
            if (r.method == "GET") {
                if (failAt.contains(u"query"))
                    return injected();
                QJsonArray rows;
                // Ids are compared in upper case on both sides, and the reply holds just the one
                // column that the clean-up asks for.
                for (const auto &row : std::as_const(assetRows))
                    if (row.value("item_id").toString().toUpper() == itemID)
                        rows.append(QJsonObject{{"storage_path", row.value("storage_path")}});
                return TestHttpsServer::Response::json(200, QJsonDocument(rows).toJson());
            }
            if (r.method == "DELETE") {
                // Drops the rows of this item in one go. The answer is 204 even if there were
                // none, so a repeated clean-up succeeds.
                assetRows.removeIf([&](const QJsonObject &row) { return row.value("item_id").toString().toUpper() == itemID; });
                return TestHttpsServer::Response::json(204, {});
            }
        }
        // Deletion of an item is a mark, not a removal: the row stays in items and takes over
        // deleted_at. Other fields in the body are ignored, and an unknown id still answers 204.
        if (r.method == "PATCH" && path == "/rest/v1/library_items") {
            const QString id = query.queryItemValue(QStringLiteral("id")).mid(3).toUpper();
            if (items.contains(id))
                items[id].insert("deleted_at", objectOf(r.body).value("deleted_at"));
            return TestHttpsServer::Response::json(204, {});
        }
        // A request to an unexpected route gets an error, so a client that strays from the routes
        // above does not pass unnoticed as a success.
        return TestHttpsServer::Response::json(404, R"({"message":"no such route"})");
    }

    static QString storagePathOf(const QByteArray &encoded) { return QUrl::fromPercentEncoding(encoded); }
    // Paths read user/item/role/file and sections count from 0, so "u/i/preview/x.jpg" gives
    // "preview". The role in failAt is matched against this.
    static QString roleOf(const QString &storagePath) { return storagePath.section(u'/', 2, 2); }
    // Returns a list and not a single row, so a test can check that a role has exactly one.
    QList<QJsonObject> rowsOfRole(const QString &role) const
    {
        QList<QJsonObject> rows;
        for (const auto &row : assetRows)
            if (row.value("asset_role").toString() == role)
                rows.append(row);
        return rows;
    }
    // A row whose path holds no object gives an empty StoredObject, which then fails the
    // comparisons of content type and bytes.
    StoredObject objectAt(const QJsonObject &row) const { return objects.value(row.value("storage_path").toString()); }

private:
    static TestHttpsServer::Response injected()
    {
        return TestHttpsServer::Response::json(500, R"({"message":"injected failure"})");
    }

    TestHttpsServer::Response create(const QJsonObject &body)
    {
        // Recorded ahead of the failure checks. The test for documents at the size limit reads
        // byte_size from it after a create call that failed.
        lastCreateBody = body;
        if (failAt.contains(u"create"))
            return injected();
        // A success status with an empty list: the call went through, but there is no item to
        // upload to and none to take back.
        if (failAt.contains(u"create-empty"))
            return TestHttpsServer::Response::json(200, "[]");
        // Upper case, because items is keyed that way and the PATCH branch looks ids up in that
        // form.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Echoes what the client sent. A field missing from the body is undefined, and inserting
        // undefined into a QJsonObject leaves the key out. A null deleted_at is not a string, so
        // verifyTakenBack() can tell it from a deletion time.
        QJsonObject row{{"id", id},
                        {"kind", body.value("p_kind")},
                        {"title", body.value("p_title")},
                        {"metadata", body.value("p_metadata")},
                        {"processing_status", "pending"},
                        {"created_at", "2026-12-16T04:00:00Z"},
                        {"deleted_at", QJsonValue::Null}};
        items.insert(id, row);
        return TestHttpsServer::Response::json(200, QJsonDocument(QJsonArray{row}).toJson());
    }

    TestHttpsServer::Response sign(const QString &storagePath)
    {
        if (failAt.contains(u"sign"))
            return injected();
        // Success without a signedURL field, which the client is expected to report as an invalid
        // response.
        if (failAt.contains(u"sign-none"))
            return TestHttpsServer::Response::json(200, "{}");
        // The path is relative to the storage service and lacks "/storage/v1" and the host. The
        // tests compare against the absolute address, so the client has to add both.
        const QByteArray signedPath = "/object/sign/library-assets/"
            + NativeSupabaseClient::encodedStoragePath(storagePath).toUtf8() + "?token=t1";
        return TestHttpsServer::Response::json(200, R"({"signedURL":")" + signedPath + R"("})");
    }
};

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each data row. A test calls
// the client through addImage() or addDocument(), the client talks to m_server, and m_server hands
// requests to m_backend, whose contents are checked afterwards. derivativeSizes() is the
// exception: it tests a plain calculation without sending anything.
class TestUploads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void imageVariants_data();
    void imageVariants();
    void transparencyOnWhite();
    void imageRefusedBeforeSending_data();
    void imageRefusedBeforeSending();
    void imageAtSizeLimitIsSent();
    void imageItemBody();
    void imageFailureAtEachStep_data();
    void imageFailureAtEachStep();

    void documentTypes_data();
    void documentTypes();
    void documentRefusedBeforeSending_data();
    void documentRefusedBeforeSending();
    void documentAtSizeLimitIsSent_data();
    void documentAtSizeLimitIsSent();
    void documentStored();
    void documentFailureAtEachStep_data();
    void documentFailureAtEachStep();

    void derivativeSizes_data();
    void derivativeSizes();

private:
    Outcome<NativeLibraryItem> addImage(const QByteArray &data, const QString &mimeType,
                                        std::optional<QString> title = std::nullopt,
                                        std::optional<QString> note = std::nullopt);
    Outcome<NativeLibraryItem> addDocument(const QByteArray &data, const QString &mimeType, const QString &fileName,
                                           QSet<QUuid> folders = {kFolderA});
    int requestCount(const QByteArray &method, const QByteArray &targetPrefix) const;
    // Nothing of the item is left but its row, which carries a deletion time.
    void verifyTakenBack();

    // Shared by the whole run. The three owners below are rebuilt for each row and are declared in
    // order of dependence, so default destruction also takes the client before the session store
    // and that before the secure store.
    std::unique_ptr<TestHttpsServer> m_server;
    std::unique_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeSupabaseClient> m_client;
    // The request handler refers to this member itself, so tests can change failAt right up to the
    // call.
    FakeLibraryBackend m_backend;
    // Percentages in the order reported. init() empties the list, but a second upload within one
    // test appends to it.
    QList<int> m_progress;
};

void TestUploads::initTestCase()
{
    m_server = std::make_unique<TestHttpsServer>();
}

void TestUploads::init()
{
    // Set before the client is made. The configured address ends in a slash while the expected
    // URLs are built without it, so a client that joined the two carelessly would show a double
    // slash.
    NativeConfig::setInformationDictionary(
        QJsonObject{{"SUPABASE_URL", QString(m_server->baseUrl().toString() + u"/")}, {"SUPABASE_ANON_KEY", "anon-key"}});
    // A fresh backend also clears failAt, so one row's injected failures cannot reach the next.
    m_backend = FakeLibraryBackend();
    // The tests compare exact numbers of requests, so those of the previous row have to go.
    m_server->clearRequests();
    m_server->setHandler([this](const TestHttpsServer::Request &r) { return m_backend.handle(r); });
    m_secure = std::make_unique<MemorySecureStore>();
    m_sessions = std::make_unique<NativeSessionStore>(m_secure.get());
    NativeAuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    // An hour of validity leaves no reason to renew the token. A renewal call would find no route
    // here and would upset the tests that expect one request or none.
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    session.user.id = kUser;
    // Saved before the client is built on the store, so the client starts out signed in. The
    // signed-out test clears it again.
    m_sessions->save(session);
    m_client = std::make_unique<NativeSupabaseClient>(*m_sessions);
    m_progress.clear();
}

void TestUploads::cleanup()
{
    // Flushed while both stores still exist. After that the objects go in the reverse of their
    // order in init(), since the client refers to the session store and the session store was
    // given a raw pointer to the secure one.
    run(m_sessions->flush());
    m_client.reset();
    m_sessions.reset();
    m_secure.reset();
}

// Uses two folders, which gives the order of p_folder_ids something to show.
Outcome<NativeLibraryItem> TestUploads::addImage(const QByteArray &data, const QString &mimeType,
                                                 std::optional<QString> title, std::optional<QString> note)
{
    return run(m_client->addLibraryImage(data, mimeType, title, {kFolderA, kFolderB}, note, std::nullopt,
                                         [this](int percent) { m_progress.append(percent); }));
}

// Passes no title. documentStored() calls the client directly because it needs one.
Outcome<NativeLibraryItem> TestUploads::addDocument(const QByteArray &data, const QString &mimeType,
                                                    const QString &fileName, QSet<QUuid> folders)
{
    return run(m_client->addLibraryDocument(data, mimeType, fileName, std::nullopt, folders,
                                            [this](int percent) { m_progress.append(percent); }));
}

// The prefix is compared with the raw target, query included, so a caller can also pin how the
// query begins. The comparison is evaluated first and adds 0 or 1.
int TestUploads::requestCount(const QByteArray &method, const QByteArray &targetPrefix) const
{
    int count = 0;
    for (const auto &r : m_server->requests())
        count += r.method == method && r.target.startsWith(targetPrefix);
    return count;
}

// A failing check returns from this function only. The caller goes on, but the failure is already
// recorded and the test still fails.
void TestUploads::verifyTakenBack()
{
    // On failure the message lists the paths of the objects left behind.
    QVERIFY2(m_backend.objects.isEmpty(), qPrintable(QStringList(m_backend.objects.keys()).join(", ")));
    QVERIFY(m_backend.assetRows.isEmpty());
    QCOMPARE(m_backend.items.size(), 1);
    QVERIFY(m_backend.items.first().value("deleted_at").isString());
    // One request marks the item as deleted, even in the image cases where the clean-up of the
    // assets runs twice.
    QCOMPARE(requestCount("PATCH", "/rest/v1/library_items?id=eq."), 1);
    // "return=minimal" asks the REST service not to send the changed row back, which fits the
    // empty 204 answer.
    for (const auto &r : m_server->requests())
        if (r.method == "PATCH")
            QCOMPARE(r.header("Prefer"), QByteArray("return=minimal"));
}

// ---- Images ----

void TestUploads::imageVariants_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mimeType");
    // True when the stored original must equal the input byte for byte, false when it must differ
    // because it was encoded anew.
    QTest::addColumn<bool>("keepsBytes");
    // The type expected in the stored row, which can differ from the one passed in.
    QTest::addColumn<QString>("originalMime");
    QTest::addColumn<QSize>("original");
    QTest::addColumn<QSize>("preview");
    QTest::addColumn<QSize>("thumbnail");

    // Within the preview's bound of 1600, so it keeps its size. The thumbnail's bound of 640
    // scales by 0.8: 600 * 0.8 = 480.
    QTest::newRow("800x600 JPEG") << encodedImage(800, 600, "jpeg") << "image/jpeg" << true << "image/jpeg"
                                  << QSize(800, 600) << QSize(800, 600) << QSize(640, 480);
    // The long side sets the scale: 100 * 1600 / 5000 = 32 for the preview, and 100 * 640 / 5000 =
    // 12.8, rounded to 13, for the thumbnail. The type must be recognised in capitals and stored
    // in lower case.
    QTest::newRow("5000x100 PNG named in capitals") << encodedImage(5000, 100, "png") << "IMAGE/PNG" << true
                                                    << "image/png" << QSize(5000, 100) << QSize(1600, 32)
                                                    << QSize(640, 13);
    // The smallest possible image: nothing is enlarged, and the GIF stays as it is while its two
    // derivatives are JPEG.
    QTest::newRow("1x1 GIF") << kOnePixelGIF << "image/gif" << true << "image/gif" << QSize(1, 1)
                             << QSize(1, 1) << QSize(1, 1);
    QTest::newRow("WebP kept") << encodedImage(300, 200, "webp") << "image/webp" << true << "image/webp"
                               << QSize(300, 200) << QSize(300, 200) << QSize(300, 200);
    // TIFF is accepted as input but not stored as such: the original becomes a JPEG of the same
    // size.
    QTest::newRow("TIFF re-encoded") << encodedImage(800, 600, "tiff") << "image/tiff" << false << "image/jpeg"
                                     << QSize(800, 600) << QSize(800, 600) << QSize(640, 480);
    // Without a type the PNG bytes are not kept either. The re-encoded original is bounded at
    // 4096: 100 * 4096 / 5000 = 81.92, rounded to 82.
    QTest::newRow("no MIME type: JPEG of at most 4096 px") << encodedImage(5000, 100, "png") << "" << false
                                                           << "image/jpeg" << QSize(4096, 82) << QSize(1600, 32)
                                                           << QSize(640, 13);
    // The bytes stay untouched with their tag, yet the recorded size is the one seen after
    // turning, 600x800. The thumbnail follows from that: 600 * 640 / 800 = 480.
    QTest::newRow("phone photo turned by its tag")
        << encodedImage(800, 600, "jpeg", false, QImageIOHandler::TransformationRotate90) << "image/jpeg" << true
        << "image/jpeg" << QSize(600, 800) << QSize(600, 800) << QSize(480, 640);
}

void TestUploads::imageVariants()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mimeType);
    QFETCH(bool, keepsBytes);
    QFETCH(QString, originalMime);
    QFETCH(QSize, original);
    QFETCH(QSize, preview);
    QFETCH(QSize, thumbnail);

    const auto outcome = addImage(bytes, mimeType);
    QVERIFY2(outcome.ok(), qPrintable(errorText(outcome)));
    // The exact sequence: 100 comes once, at the end of a successful upload, and no value is
    // repeated.
    QCOMPARE(m_progress, QList<int>({5, 25, 100}));
    QCOMPARE(m_backend.objects.size(), 3);
    QCOMPARE(m_backend.assetRows.size(), 3);

    // Derived from the expected type and not from the input, so the TIFF row expects the extension
    // of a JPEG.
    const QString extension = NativeUploadPreparation::originalExtension(originalMime);
    const struct {
        QString role;
        QSize size;
        QString mime;
        int sortOrder;
        QString extension;
    } expected[] = {{"original", original, originalMime, 0, extension},
                    {"preview", preview, "image/jpeg", 1, "jpg"},
                    {"thumbnail", thumbnail, "image/jpeg", 2, "jpg"}};
    const QUuid itemID = outcome.value->id;
    // User, item, role, then a file name shaped like a lower-case UUID with an extension. The two
    // captures are the role and the extension. The anchors rule out extra path parts.
    const QRegularExpression pathShape(QStringLiteral("^%1/%2/(\\w+)/[0-9a-f-]{36}\\.(\\w+)$")
                                           .arg(lowerID(kUser), lowerID(itemID)));
    for (const auto &e : expected) {
        const auto rows = m_backend.rowsOfRole(e.role);
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first();
        // Found through the path in the row, so this also proves that the row and the upload used
        // the same path.
        const auto object = m_backend.objectAt(row);
        const auto match = pathShape.match(row.value("storage_path").toString());
        QVERIFY2(match.hasMatch(), qPrintable(row.value("storage_path").toString()));
        QCOMPARE(match.captured(1), e.role);
        QCOMPARE(match.captured(2), e.extension);
        QCOMPARE(row.value("mime_type").toString(), e.mime);
        QCOMPARE(QString::fromUtf8(object.contentType), e.mime);
        QCOMPARE(row.value("sort_order").toInt(), e.sortOrder);
        // The row's type, size in bytes and dimensions are checked against what was really stored,
        // not just against the expected table.
        QCOMPARE(row.value("byte_size").toInteger(), object.data.size());
        QCOMPARE(QSize(row.value("width").toInt(), row.value("height").toInt()), e.size);
        const Seen stored = seen(object.data);
        QCOMPARE(stored.size, e.size);
        // The part after the slash equals Qt's name for the format, as in "image/png" and "png".
        // This catches a file labelled as something other than it is.
        QCOMPARE(stored.format, e.mime.section(u'/', 1).toLatin1());
    }
    const auto originalObject = m_backend.objectAt(m_backend.rowsOfRole("original").first());
    // Comparing two booleans covers both directions: a file to be kept must be identical, and one
    // to be re-encoded must not be.
    QCOMPARE(originalObject.data == bytes, keepsBytes);
    // The item names the type of the stored original, so the TIFF row expects "image/jpeg" here
    // and not what the caller passed.
    QCOMPARE(m_backend.lastCreateBody.value("p_metadata").toObject().value("upload_mime_type").toString(), originalMime);

    // The item comes back with a signed URL of the preview, made absolute.
    const QString previewPath = m_backend.rowsOfRole("preview").first().value("storage_path").toString();
    QCOMPARE(outcome.value->imageURL,
             QUrl(m_server->baseUrl().toString() + "/storage/v1/object/sign/library-assets/" + previewPath + "?token=t1"));
    // A successful upload sends no PATCH, so the item was not marked as deleted along the way.
    QCOMPARE(requestCount("PATCH", "/"), 0);
}

void TestUploads::transparencyOnWhite()
{
    // Smaller than both bounds, so the derivatives stay 40x30 and (20, 15) is their centre.
    const QByteArray png = encodedImage(40, 30, "png", true);
    const auto outcome = addImage(png, "image/png");
    QVERIFY(outcome.ok());
    const auto original = m_backend.objectAt(m_backend.rowsOfRole("original").first());
    // Only the derivatives lose their transparency; the original keeps its bytes.
    QCOMPARE(original.data, png);
    for (const QString role : {QStringLiteral("preview"), QStringLiteral("thumbnail")}) {
        const QImage image = QImage::fromData(m_backend.objectAt(m_backend.rowsOfRole(role).first()).data);
        QVERIFY(!image.hasAlphaChannel());
        const QColor centre = image.pixelColor(20, 15);
        // JPEG is lossy, so white is checked with a small margin instead of exactly 255.
        QVERIFY2(centre.red() > 250 && centre.green() > 250 && centre.blue() > 250, qPrintable(role));
        // The preview says which colours it holds.
        QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
}

void TestUploads::imageRefusedBeforeSending_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status"); // 0: not signed in
    QTest::addColumn<QString>("message");

    const QString sizeText = tableSentence(L::errImageSizeRange);
    const QString unreadable = tableSentence(L::errImageUnreadable);
    QByteArray overLimit = encodedImage(10, 10, "png");
    // One byte over the limit in total, whatever the size of the encoded image. It would still
    // decode, so only the size can be the reason for refusal.
    overLimit.append(NativeUploadPreparation::kMaxImageBytes + 1 - overLimit.size(), '\0');
    // An HEIC file starts with an "ftyp" box naming its brand; this system has no decoder for it.
    const QByteArray heic = QByteArray::fromHex("0000001866747970686569630000000068656963") + QByteArray(4000, '\x11');

    // An empty file is answered with the sentence on size, not the one on unreadable images.
    QTest::newRow("empty") << QByteArray() << "image/png" << true << 400 << sizeText;
    QTest::newRow("one byte over 20 MB") << overLimit << "image/png" << true << 400 << sizeText;
    QTest::newRow("not an image") << QByteArray("hello, world") << "image/png" << true << 400 << unreadable;
    QTest::newRow("HEIC") << heic << "image/heic" << true << 400 << unreadable;
    // A drawing decodes where a plugin renders it, but has no pixels of its own to keep.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                           "<rect width=\"40\" height=\"20\" fill=\"teal\"/></svg>";
    QTest::newRow("SVG") << svg << "image/svg+xml" << true << 400 << unreadable;
    // The image itself is valid, which leaves the missing session as the only reason to refuse.
    QTest::newRow("signed out") << encodedImage(8, 8, "png") << "image/png" << false << 0 << QString();
}

void TestUploads::imageRefusedBeforeSending()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mimeType);
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    QFETCH(QString, message);
    if (!signedIn)
        m_sessions->clear();

    const auto outcome = addImage(bytes, mimeType);
    const auto *error = outcome.errorAs<NativeSupabaseError>();
    QVERIFY(error);
    if (status == 0) {
        QCOMPARE(error->kind(), Kind::notAuthenticated);
    } else {
        QCOMPARE(error->statusCode(), status);
        QCOMPARE(error->errorDescription(), message);
    }
    // Refusal has to come before the first request, and before the first progress value as well,
    // so no item is created that would need taking back.
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(m_progress.isEmpty());
}

void TestUploads::imageAtSizeLimitIsSent()
{
    // PNG readers stop at the image's end, so padding makes a readable file of exactly 20 MB.
    QByteArray atLimit = encodedImage(10, 10, "png");
    atLimit.append(NativeUploadPreparation::kMaxImageBytes - atLimit.size(), '\0');
    // Ends the upload at its first request. Status 500 instead of 400 is the proof that the size
    // check passed, and 20 MB need not be stored.
    m_backend.failAt = {QStringLiteral("create")};
    const auto outcome = addImage(atLimit, "image/png");
    const auto *error = outcome.errorAs<NativeSupabaseError>();
    QVERIFY2(error, "the size check let the file through, so the failing create call decides");
    QCOMPARE(error->statusCode(), 500);
    QCOMPARE(requestCount("POST", "/rest/v1/rpc/save_library_item_to_folders"), 1);
}

void TestUploads::imageItemBody()
{
    const QByteArray png = encodedImage(4, 4, "png");
    QVERIFY(addImage(png, "image/png", QStringLiteral("  \n "), QStringLiteral(" \t")).ok());
    QJsonObject body = m_backend.lastCreateBody;
    QCOMPARE(body.value("p_kind").toString(), QString("image"));
    // A title of blanks is sent as an empty string. A title that was not given is left out of the
    // body, as the second half shows.
    QCOMPARE(body.value("p_title"), QJsonValue(""));
    QVERIFY(!body.contains("p_body_text") && !body.contains("p_source_url"));
    // Compares the whole object, so a note of blanks must leave no user_note key behind.
    QCOMPARE(body.value("p_metadata").toObject(), QJsonObject({{"upload_mime_type", "image/png"}}));
    // Folders in ascending order of their upper-case text.
    QCOMPARE(body.value("p_folder_ids").toArray(),
             QJsonArray({kFolderB.toString(QUuid::WithoutBraces).toUpper(), kFolderA.toString(QUuid::WithoutBraces).toUpper()}));

    // The second upload in the same test overwrites lastCreateBody, so body has to be read again.
    QVERIFY(addImage(png, "image/png", std::nullopt, QStringLiteral("  a note\n")).ok());
    body = m_backend.lastCreateBody;
    QVERIFY(!body.contains("p_title"));
    QCOMPARE(body.value("p_metadata").toObject().value("user_note").toString(), QString("a note"));
}

void TestUploads::imageFailureAtEachStep_data()
{
    QTest::addColumn<QStringList>("failAt");
    QTest::addColumn<int>("status"); // 0: invalidResponse
    QTest::addColumn<QList<int>>("progress");
    // The clean-up may run more than once for a single failure, and these rows fix how often.
    QTest::addColumn<int>("cleanups"); // runs of the clean-up (each starts with the asset-path query)
    QTest::addColumn<bool>("itemMade");

    // A failed create stops at 5. The failures after it stop at 25, since 100 is reported on
    // success alone.
    const QList<int> early{5}, late{5, 25};
    QTest::newRow("creating the item") << QStringList{"create"} << 500 << early << 0 << false;
    QTest::newRow("creating the item gives no row") << QStringList{"create-empty"} << 0 << early << 0 << false;
    // A preview that fails costs one clean-up, while a failing original or thumbnail costs two.
    QTest::newRow("storing the preview") << QStringList{"upload:preview"} << 500 << late << 1 << true;
    QTest::newRow("the preview's row") << QStringList{"row:preview"} << 500 << late << 1 << true;
    QTest::newRow("the preview's row comes back empty") << QStringList{"row-empty:preview"} << 0 << late << 1 << true;
    QTest::newRow("storing the original") << QStringList{"upload:original"} << 500 << late << 2 << true;
    QTest::newRow("the original's row") << QStringList{"row:original"} << 500 << late << 2 << true;
    QTest::newRow("storing the thumbnail") << QStringList{"upload:thumbnail"} << 500 << late << 2 << true;
    QTest::newRow("the thumbnail's row") << QStringList{"row:thumbnail"} << 500 << late << 2 << true;
    // Listing the stored paths fails here too, yet verifyTakenBack() still expects no objects.
    // Their removal therefore cannot depend on that query, and the rows must be deleted despite
    // its error.
    QTest::newRow("the thumbnail's row, and the clean-up cannot list rows")
        << QStringList{"row:thumbnail", "query"} << 500 << late << 2 << true;
    // By now the three files and their rows are in place, so this is the case with the most to
    // take back.
    QTest::newRow("signing the preview") << QStringList{"sign"} << 500 << late << 1 << true;
    QTest::newRow("signing gives no URL") << QStringList{"sign-none"} << 0 << late << 1 << true;
}

void TestUploads::imageFailureAtEachStep()
{
    QFETCH(QStringList, failAt);
    QFETCH(int, status);
    QFETCH(QList<int>, progress);
    QFETCH(int, cleanups);
    QFETCH(bool, itemMade);
    m_backend.failAt = failAt;

    const auto outcome = addImage(encodedImage(800, 600, "jpeg"), "image/jpeg");
    const auto *error = outcome.errorAs<NativeSupabaseError>();
    QVERIFY(error);
    if (status == 0)
        QCOMPARE(error->kind(), Kind::invalidResponse);
    else
        QCOMPARE(error->statusCode(), status);
    QCOMPARE(m_progress, progress);
    // Each clean-up is counted twice over, by its query for paths and by its deletion of rows, and
    // both must match.
    QCOMPARE(requestCount("GET", "/rest/v1/library_item_assets?select=storage_path&item_id=eq."), cleanups);
    QCOMPARE(requestCount("DELETE", "/rest/v1/library_item_assets?item_id=eq."), cleanups);
    if (itemMade) {
        verifyTakenBack();
    } else {
        // The failing create call is the whole traffic: no upload follows, and nothing is cleaned
        // up for an item that was not made.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(m_backend.items.isEmpty());
    }
}

// ---- Documents ----

namespace {
const QByteArray kPDF = "%PDF-1.7\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";
// The length is given because the header contains zero bytes, at which a plain C string would end.
// It starts like a ZIP archive but is not a complete one.
const QByteArray kZip = QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray("[Content_Types].xml word/document.xml");
// Contains a character outside ASCII, so the check for text must accept UTF-8.
const QByteArray kCSV = "name,amount\nTea,3\n茶,4\n";
// Legacy workbooks are OLE compound files: a binary header full of zero bytes.
const QByteArray kXLS = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0');
const QString kDocxMime = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
const QString kXlsxMime = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
} // namespace

void TestUploads::documentTypes_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("bytes");
    // The type decided on, which also becomes the extension in the storage path. The column after
    // it is the extension recorded in the metadata, and the two can differ.
    QTest::addColumn<QString>("type"); // empty: refused
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("storedMime");

    // The extension of the name wins over the MIME type, in any case of letters, and a directory
    // in front does not disturb it.
    QTest::newRow("PDF in capitals, whatever the MIME type") << "/Users/a/Report.PDF" << "text/plain" << kPDF << "pdf"
                                                             << "pdf" << "application/pdf";
    // With no extension the MIME type decides, after its parameter is cut off.
    QTest::newRow("no extension, MIME type with a parameter") << "report" << "application/pdf; charset=binary" << kPDF
                                                              << "pdf" << "pdf" << "application/pdf";
    QTest::newRow("docx") << "notes.docx" << "" << kZip << "docx" << "docx" << kDocxMime;
    // The same bytes as in the docx row, so the choice between the two formats comes from the name
    // or MIME type and not from the entry names in the data.
    QTest::newRow("xlsx by MIME type") << "sheet" << kXlsxMime << kZip << "xlsx" << "xlsx" << kXlsxMime;
    // Shows type and extension apart: the metadata keeps "txt", while the type is csv and the
    // stored path ends in ".csv".
    QTest::newRow("txt sent as text/csv") << "list.txt" << "text/csv" << kCSV << "csv" << "txt" << "text/csv";
    // The Excel label alone does not cause a refusal: without an extension, content that is plain
    // text counts as CSV.
    QTest::newRow("CSV labelled as Excel") << "export" << "application/vnd.ms-excel" << kCSV << "csv" << "csv"
                                           << "text/csv";
    // Two bytes of byte order mark and five characters of two bytes make 12. Half of the text is
    // zero bytes, so those alone must not rule a CSV out.
    QTest::newRow("UTF-16 CSV") << "u16.csv" << "" << QByteArray("\xFF\xFEn\0a\0m\0e\0\n\0", 12) << "csv" << "csv"
                                << "text/csv";
    QTest::newRow("legacy xls labelled as Excel") << "old.xls" << "application/vnd.ms-excel" << kXLS << ""
                                                  << "" << "";
    // Name and MIME type both say CSV here, so the refusal has to come from the content.
    QTest::newRow("legacy xls named .csv") << "old.csv" << "text/csv" << kXLS << "" << "" << "";
    // The reverse case: the content is readable CSV, but the .xls extension with this MIME type is
    // refused.
    QTest::newRow("xls with another MIME type") << "old.xls" << "application/octet-stream" << kCSV << "" << ""
                                                << "";
    // An extension that is not supported is not rescued by an accepted MIME type.
    QTest::newRow("pptx sent as PDF") << "deck.pptx" << "application/pdf" << kZip << "" << "" << "";
    QTest::newRow("named PDF, holds no PDF") << "fake.pdf" << "application/pdf" << kCSV << "" << "" << "";
    QTest::newRow("named docx, not an archive") << "fake.docx" << kDocxMime << kPDF << "" << "" << "";
    QTest::newRow("doc (Word 97)") << "old.doc" << "application/msword" << kXLS << "" << "" << "";
}

void TestUploads::documentTypes()
{
    QFETCH(QString, fileName);
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(QString, extension);
    QFETCH(QString, storedMime);

    const auto outcome = addDocument(bytes, mimeType, fileName);
    // An empty type marks the rows to be refused. They share one sentence, and the refusal must
    // come before the first request.
    if (type.isEmpty()) {
        const auto *error = outcome.errorAs<NativeSupabaseError>();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 400);
        QCOMPARE(error->message(), WorkspaceCopy::t(L::documentTypeRefused, NativeLocalization::currentLanguage()));
        QCOMPARE(m_server->requests().size(), 0);
        return;
    }
    QVERIFY2(outcome.ok(), qPrintable(errorText(outcome)));
    const QJsonObject metadata = m_backend.lastCreateBody.value("p_metadata").toObject();
    QCOMPARE(metadata.value("document_type").toString(), type);
    QCOMPARE(metadata.value("mime_type").toString(), storedMime);
    QCOMPARE(metadata.value("file_extension").toString(), extension);
    QCOMPARE(m_backend.assetRows.size(), 1);
    const QJsonObject row = m_backend.assetRows.first();
    // The path ends in the type and not in the extension of the name: "list.txt" is stored as a
    // ".csv" file.
    QVERIFY(row.value("storage_path").toString().endsWith(u'.' + type));
    QCOMPARE(QString::fromUtf8(m_backend.objectAt(row).contentType), storedMime);
    QCOMPARE(m_backend.objectAt(row).data, bytes);
}

void TestUploads::documentRefusedBeforeSending_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("noFolder");
    QTest::addColumn<int>("status"); // 0: favoriteFolderRequired
    QTest::addColumn<QString>("message");

    QByteArray pdfOver = kPDF;
    // Padding at the end leaves the start of the file recognisable, so the type passes and the
    // length alone decides.
    pdfOver.append(50 * 1024 * 1024 + 1 - pdfOver.size(), ' ');
    QByteArray docxOver = kZip;
    docxOver.append(25 * 1024 * 1024 + 1 - docxOver.size(), '\0');
    // Empty data, an unknown type and no folder all at once: the error about the folder must win.
    QTest::newRow("no folder, before the file is looked at") << QByteArray() << "a.exe" << true << 0 << QString();
    // With a folder given, emptiness is reported ahead of the unknown type.
    QTest::newRow("empty, even of an unknown type") << QByteArray() << "a.exe" << false << 400
                                                    << tableSentence(L::errDocumentEmpty);
    // Status 413, unlike the 400 for images that are too large. The sentence takes the limit in
    // megabytes, which is 50 for PDF and 25 for DOCX.
    QTest::newRow("PDF one byte over 50 MB") << pdfOver << "a.pdf" << false << 413
                                             << tableSentence(L::errFileTooLarge).arg(50);
    QTest::newRow("DOCX one byte over 25 MB") << docxOver << "a.docx" << false << 413
                                              << tableSentence(L::errFileTooLarge).arg(25);
}

void TestUploads::documentRefusedBeforeSending()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileName);
    QFETCH(bool, noFolder);
    QFETCH(int, status);
    QFETCH(QString, message);

    // The MIME type is left empty, so the type has to follow from the file name.
    const auto outcome = addDocument(bytes, QString(), fileName, noFolder ? QSet<QUuid>() : QSet<QUuid>{kFolderA});
    const auto *error = outcome.errorAs<NativeSupabaseError>();
    QVERIFY(error);
    if (status == 0) {
        QCOMPARE(error->kind(), Kind::favoriteFolderRequired);
    } else {
        QCOMPARE(error->statusCode(), status);
        QCOMPARE(error->errorDescription(), message);
    }
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(m_progress.isEmpty());
}

void TestUploads::documentAtSizeLimitIsSent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileName");
    QByteArray pdf = kPDF;
    pdf.append(50 * 1024 * 1024 - pdf.size(), ' ');
    QByteArray csv = kCSV;
    // Padded with line breaks and not with zero bytes, so the content still reads as text and
    // passes the CSV check.
    csv.append(25 * 1024 * 1024 - csv.size(), '\n');
    QTest::newRow("PDF of exactly 50 MB") << pdf << "a.pdf";
    QTest::newRow("CSV of exactly 25 MB") << csv << "a.csv";
}

void TestUploads::documentAtSizeLimitIsSent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileName);
    // As with images, the failing create call shows that the size check let the file through,
    // without storing up to 50 MB.
    m_backend.failAt = {QStringLiteral("create")};
    const auto outcome = addDocument(bytes, QString(), fileName);
    const auto *error = outcome.errorAs<NativeSupabaseError>();
    QVERIFY2(error, "the size check let the file through, so the failing create call decides");
    QCOMPARE(error->statusCode(), 500);
    QCOMPARE(m_server->requests().size(), 1);
    // The full length, padding included, is announced when the item is created, before the file
    // itself is sent.
    QCOMPARE(m_backend.lastCreateBody.value("p_metadata").toObject().value("byte_size").toInteger(), bytes.size());
}

void TestUploads::documentStored()
{
    // 304 characters in total. Cut to 255 the name loses its ".pdf", so the extension of the
    // stored path has to come from elsewhere.
    const QString longName = QString(300, u'n') + u".pdf";
    const auto outcome = run(m_client->addLibraryDocument(kPDF, "application/pdf", "dir/" + longName,
                                                          QStringLiteral("  Q3 report \n"), {kFolderA, kFolderB},
                                                          [this](int p) { m_progress.append(p); }));
    QVERIFY(outcome.ok());
    QCOMPARE(m_progress, QList<int>({5, 70, 100}));

    const QJsonObject body = m_backend.lastCreateBody;
    QCOMPARE(body.value("p_kind").toString(), QString("document"));
    QCOMPARE(body.value("p_title").toString(), QString("Q3 report"));
    // Folder B comes first because the ids are sorted as text, though A is listed first in the
    // call.
    QCOMPARE(body.value("p_folder_ids").toArray().first().toString(), kFolderB.toString(QUuid::WithoutBraces).toUpper());
    const QJsonObject metadata = body.value("p_metadata").toObject();
    // Computed here independently over the file's bytes. The same lower-case hex must appear in
    // the item's metadata and in the checksum of the asset row.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(kPDF, QCryptographicHash::Sha256).toHex());
    QCOMPARE(metadata.value("file_hash").toString(), digest);
    // The directory is dropped before the cut, so the 255 characters belong to the name itself.
    QCOMPARE(metadata.value("file_name").toString(), longName.left(255));
    QCOMPARE(metadata.value("byte_size").toInteger(), kPDF.size());

    QCOMPARE(m_backend.assetRows.size(), 1);
    const QJsonObject row = m_backend.assetRows.first();
    QCOMPARE(row.value("checksum").toString(), digest);
    QCOMPARE(row.value("asset_role").toString(), QString("original"));
    QCOMPARE(row.value("sort_order").toInt(), 0);
    // The row names the item in upper case, while the path checked below holds the same id in
    // lower case.
    QCOMPARE(row.value("item_id").toString(), outcome.value->id.toString(QUuid::WithoutBraces).toUpper());
    const QString path = row.value("storage_path").toString();
    QVERIFY(QRegularExpression(QStringLiteral("^%1/%2/original/[0-9a-f-]{36}\\.pdf$")
                                   .arg(lowerID(kUser), lowerID(outcome.value->id)))
                .match(path)
                .hasMatch());
    QCOMPARE(outcome.value->assetURL,
             QUrl(m_server->baseUrl().toString() + "/storage/v1/object/sign/library-assets/" + path + "?token=t1"));

    // A nameless file is stored under a name of its type.
    QVERIFY(addDocument(kCSV, "text/csv", "").ok());
    QCOMPARE(m_backend.lastCreateBody.value("p_metadata").toObject().value("file_name").toString(),
             QString("untitled.csv"));
}

void TestUploads::documentFailureAtEachStep_data()
{
    QTest::addColumn<QStringList>("failAt");
    QTest::addColumn<int>("status"); // 0: invalidResponse
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<bool>("itemMade");

    QTest::newRow("creating the item") << QStringList{"create"} << 500 << QList<int>{5} << false;
    QTest::newRow("creating the item gives no row") << QStringList{"create-empty"} << 0 << QList<int>{5} << false;
    // Stops at 5, because 70 is reported once the file is stored. The next row has the file in
    // place and therefore reaches 70.
    QTest::newRow("storing the file") << QStringList{"upload:original"} << 500 << QList<int>{5} << true;
    QTest::newRow("the file's row") << QStringList{"row:original"} << 500 << QList<int>{5, 70} << true;
    QTest::newRow("signing") << QStringList{"sign"} << 500 << QList<int>{5, 70} << true;
    QTest::newRow("signing gives no URL") << QStringList{"sign-none"} << 0 << QList<int>{5, 70} << true;
}

void TestUploads::documentFailureAtEachStep()
{
    QFETCH(QStringList, failAt);
    QFETCH(int, status);
    QFETCH(QList<int>, progress);
    QFETCH(bool, itemMade);
    m_backend.failAt = failAt;

    const auto outcome = addDocument(kPDF, "application/pdf", "a.pdf");
    const auto *error = outcome.errorAs<NativeSupabaseError>();
    QVERIFY(error);
    if (status == 0)
        QCOMPARE(error->kind(), Kind::invalidResponse);
    else
        QCOMPARE(error->statusCode(), status);
    QCOMPARE(m_progress, progress);
    if (itemMade) {
        // In the row for a failed upload there are no objects to remove, but the item itself must
        // still be marked as deleted.
        verifyTakenBack();
        // A document has a single file, and its clean-up runs once whichever step fails.
        QCOMPARE(requestCount("GET", "/rest/v1/library_item_assets?select=storage_path&item_id=eq."), 1);
    } else {
        QCOMPARE(m_server->requests().size(), 1);
    }
}

// ---- Sizes ----

void TestUploads::derivativeSizes_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("within the bound: never enlarged") << QSize(800, 600) << 1600 << QSize(800, 600);
    // 100 * 640 / 5000 = 12.8, rounded to 13.
    QTest::newRow("wide") << QSize(5000, 100) << 640 << QSize(640, 13);
    // Here the height is the long side: 100 * 1600 / 5000 = 32.
    QTest::newRow("tall") << QSize(100, 5000) << 1600 << QSize(32, 1600);
    // 1 * 640 / 10000 = 0.064 would round to 0, and an image without height cannot be stored, so 1
    // is the least.
    QTest::newRow("a sliver keeps one pixel") << QSize(10000, 1) << 640 << QSize(640, 1);
    // 5 * 500 / 1000 = 2.5 becomes 3. Rounding half to even would give 2.
    QTest::newRow("half rounds away from zero") << QSize(1000, 5) << 500 << QSize(500, 3);
    // The minimum of one pixel applies to both sides, so a size of zero does not lead to a
    // division by zero or an empty result.
    QTest::newRow("empty counts as one") << QSize(0, 0) << 640 << QSize(1, 1);
}

void TestUploads::derivativeSizes()
{
    QFETCH(QSize, source);
    QFETCH(int, bound);
    QFETCH(QSize, expected);
    QCOMPARE(NativeUploadPreparation::derivativeSize(source.width(), source.height(), bound), expected);
}

// Provides main() with a Qt application object. The moc output is included after it because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(TestUploads)
#include "tst_uploads.moc"
