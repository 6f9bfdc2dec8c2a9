// Uploads against the local backend: what a real REST, storage and signing
// service keeps after a successful upload and after one that failed halfway.

#include "TestRun.h"

#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "LocalBackend.h"
#include "Platform/SecureStore.h"
#include "TestImages.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The image is one flat colour without alpha, so the requested size is what the tests can
// recognise it by after a round trip.
QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return encodedImage(image, "jpeg");
}

const QByteArray kPDF = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";

// Blocks in a local event loop until the reply finishes, so a test can use the body as a return
// value. A network or HTTP error gives an empty array, which cannot equal the non-empty uploads
// compared below.
QByteArray fetch(const QUrl &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The body has to be read here, because the reply belongs to the local access manager and does
    // not outlive this function.
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

} // namespace

// One backend serves the whole run, while the user, session store, client and folder are made anew
// by init() for every test function and data row. Qt Test finds the private slots by name, so
// initTestCase, init, cleanup and the _data suffix must stay as spelled.
class TestUploadsBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void uploadsAppearInNextLoad();
    void failureLeavesNothing_data();
    void failureLeavesNothing();

private:
    // Reads the backend's database directly, so the checks do not depend on what the client
    // reports.
    qint64 count(const QString &sql) const { return m_backend->db().scalar(sql).toLongLong(); }

    // Declared before the backend so that it is destroyed after it; the backend is started on this
    // directory's path.
    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    std::unique_ptr<MemorySecureStore> m_secure;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeSupabaseClient> m_client;
    QUuid m_folder;
};

void TestUploadsBackend::initTestCase()
{
    QString error;
    m_backend = startLocalBackend(m_dir.path(), &error);
    QVERIFY2(m_backend, qPrintable(error));
}

// The tests compare absolute row counts, so the data is reset before anything is created.
void TestUploadsBackend::init()
{
    m_backend->resetData();
    const DevSession dev = m_backend->createUser(QStringLiteral("uploader@example.com"), QStringLiteral("Uploader"));
    const NativeAuthSession session = sessionFrom(dev, dev.email);
    m_secure = std::make_unique<MemorySecureStore>();
    // The session store receives a raw pointer; ownership stays with m_secure, which cleanup()
    // therefore releases last.
    m_sessions = std::make_unique<NativeSessionStore>(m_secure.get());
    m_sessions->save(session);
    m_client = std::make_unique<NativeSupabaseClient>(*m_sessions);
    const auto folder = run(m_client->createFolder(QStringLiteral("Uploads"), 38, std::nullopt, std::nullopt));
    QVERIFY(folder.ok());
    m_folder = folder.value->id;
}

// Flushes the session store while it still exists, then tears down in the reverse order of
// construction: client, session store, secure store.
void TestUploadsBackend::cleanup()
{
    run(m_sessions->flush());
    m_client.reset();
    m_sessions.reset();
    m_secure.reset();
}

void TestUploadsBackend::uploadsAppearInNextLoad()
{
    const QByteArray photo = jpeg(800, 600);
    const auto image = run(m_client->addLibraryImage(photo, QStringLiteral("image/jpeg"), QStringLiteral("Sky"),
                                                     {m_folder}));
    QVERIFY(image.ok());
    const auto document = run(m_client->addLibraryDocument(kPDF, QStringLiteral("application/pdf"),
                                                           QStringLiteral("Report.pdf"), std::nullopt, {m_folder}));
    QVERIFY(document.ok());
    // These totals cover the image and the document together, and there must be as many stored
    // objects as asset rows.
    QCOMPARE(count("SELECT COUNT(*) FROM library_item_assets"), 4);
    QCOMPARE(count("SELECT COUNT(*) FROM storage_objects WHERE bucket = 'library-assets'"), 4);

    const auto loaded = run(m_client->loadFavorites());
    QVERIFY(loaded.ok());
    // Both start empty and are filled by matching ids, so the check after the loop fails if either
    // upload is absent from the load.
    std::optional<NativeLibraryItem> loadedImage, loadedDocument;
    for (const auto &item : *loaded.value) {
        if (item.id == image.value->id)
            loadedImage = item;
        if (item.id == document.value->id)
            loadedDocument = item;
    }
    QVERIFY(loadedImage && loadedDocument);
    QCOMPARE(loadedImage->kind, QString("image"));
    QVERIFY(loadedImage->imageURL && loadedImage->fullImageURL);
    QCOMPARE(fetch(*loadedImage->fullImageURL), photo); // the original, byte for byte
    // 800x600 scaled by 0.8 gives 640x480, so the 4:3 shape is kept. A failed fetch would decode
    // to a null image of size 0x0 and fail here.
    QCOMPARE(QImage::fromData(fetch(*loadedImage->imageURL)).size(), QSize(640, 480)); // the thumbnail
    QCOMPARE(loadedDocument->kind, QString("document"));
    QVERIFY(loadedDocument->assetURL);
    QCOMPARE(fetch(*loadedDocument->assetURL), kPDF);
    QCOMPARE(loadedDocument->metadata.value("document_type"), QString("pdf"));
}

// isImage picks the upload call, while method and path pick the request that fails. The storage
// pattern does not cover signing, since the two paths part right after "object/".
void TestUploadsBackend::failureLeavesNothing_data()
{
    QTest::addColumn<bool>("isImage");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");

    const QString storage = QStringLiteral("/storage/v1/object/library-assets/*");
    const QString assets = QStringLiteral("/rest/v1/library_item_assets");
    const QString sign = QStringLiteral("/storage/v1/object/sign/library-assets/*");
    QTest::newRow("image: storing the first variant") << true << QByteArray("POST") << storage;
    QTest::newRow("image: the first asset row") << true << QByteArray("POST") << assets;
    QTest::newRow("image: signing the preview") << true << QByteArray("POST") << sign;
    QTest::newRow("document: storing the file") << false << QByteArray("POST") << storage;
    QTest::newRow("document: its asset row") << false << QByteArray("POST") << assets;
    QTest::newRow("document: signing") << false << QByteArray("POST") << sign;
}

void TestUploadsBackend::failureLeavesNothing()
{
    QFETCH(bool, isImage);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    DevInjection injection;
    injection.method = method;
    injection.path = path;
    injection.status = 503;
    injection.body = R"({"message":"injected"})";
    // Injected after init() has created the folder, so the setup runs against an undisturbed
    // backend.
    m_backend->inject(injection);

    QList<int> progress;
    const auto record = [&progress](int p) { progress.append(p); };
    const auto outcome = isImage ? run(m_client->addLibraryImage(jpeg(800, 600), QStringLiteral("image/jpeg"),
                                                                 std::nullopt, {m_folder}, std::nullopt,
                                                                 std::nullopt, record))
                                 : run(m_client->addLibraryDocument(kPDF, QStringLiteral("application/pdf"),
                                                                    QStringLiteral("a.pdf"), std::nullopt, {m_folder},
                                                                    record));
    const auto *error = outcome.errorAs<NativeSupabaseError>();
    QVERIFY(error);
    // The injected status must come back unchanged, which ties the error to the chosen request.
    QCOMPARE(error->statusCode(), 503);
    // Lower values may have been reported before the failure, but not completion.
    QVERIFY(!progress.contains(100));
    QCOMPARE(count("SELECT COUNT(*) FROM storage_objects WHERE bucket = 'library-assets'"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM library_item_assets"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM library_items WHERE deleted_at IS NULL"), 0);
    // Together with the count above, this means one item row in total: it was created before the
    // failure, then marked deleted instead of being removed.
    QCOMPARE(count("SELECT COUNT(*) FROM library_items WHERE deleted_at IS NOT NULL"), 1);
    // The item shows among the trashed ones.
    const auto trashed = run(m_client->loadTrashedFavorites());
    QVERIFY(trashed.ok());
    QCOMPARE(trashed.value->size(), 1);
}

QTEST_MAIN(TestUploadsBackend)
#include "tst_uploads_backend.moc"
