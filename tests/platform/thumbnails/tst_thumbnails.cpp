/*
 * Tests the thumbnail loader and the platform image wrapper against a local HTTPS server and a
 * temporary cache directory. The memory cache, the disk directory and the server's request list
 * outlive a single test, so init() clears them before each test row and puts back a handler that
 * serves one small PNG. A typical test loads a URL, waits for the loader's state to settle, and
 * then tells where the image came from by the requests the server saw and the files on disk. Disk
 * writes run on the thread pool, so a test that looks at written files must call settle() first.
 */
#include "Platform/NativeImageShim.h"
#include "Platform/NativeThumbnailImageLoader.h"
#include "TestHttpsServer.h"
#include "TestImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

namespace {

// A JPEG whose EXIF block carries the given orientation tag.
QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    // The EXIF block is built by hand as an APP1 segment and spliced into an ordinary JPEG. Byte
    // strings that hold NULs are given an explicit length, because a plain C string would stop at
    // the first one.
    const QByteArray jpeg = encodedImage(image, "jpeg");
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8); // big-endian, first IFD at 8
    tiff += QByteArray("\x00\x01", 2);              // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, count 1
    // A SHORT sits at the front of the entry's four-byte value field, so orientation 6 is written
    // as 00 06 and the two zero bytes that follow pad the field.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\x00\x00", 2);
    tiff += QByteArray("\x00\x00\x00\x00", 4); // no next IFD
    // Offsets inside the TIFF data count from just behind this six-byte prefix, which is why the
    // first directory is at 8 and not at 14.
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker. The payload here is 6 + 26 =
    // 32 bytes, so the field holds 34.
    const quint16 length = quint16(payload.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    // The first two bytes are the start-of-image marker, which must stay in front; the rest of the
    // JPEG follows the new segment unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage solid(int w, int h, QColor color = Qt::red)
{
    // RGB32 has no alpha and takes four bytes a pixel, the figure the memory cache test counts
    // with.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Names with another ending, such as the notes.txt that one test creates, are not counted.
QStringList imgFiles()
{
    return NativeThumbnailImageLoader::diskCacheDirectory().entryList({QStringLiteral("*.img")}, QDir::Files);
}

void settle()
{
    // Disk writes run on the thread pool, unawaited.
    QThreadPool::globalInstance()->waitForDone();
    // Workers may have posted results to this thread before the pool went idle; one pass of the
    // event loop delivers them.
    QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs the slots in the order declared and feeds each test from the _data slot of the same
// name, if there is one.
class TestThumbnails : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each data row too, so rows do not see each other's cache entries or requests.
    void init();

    void remoteUrlTest_data();
    void remoteUrlTest();
    void cacheKeys();
    void nonRemoteUrl();
    void signedUrlsShareOneFetchAndOneFile();
    void diskFileServesWithoutNetwork();
    void failedFetchWritesNothing_data();
    void failedFetchWritesNothing();
    void thumbnailOrientationAndBound_data();
    void thumbnailOrientationAndBound();
    void memoryCacheBounds_data();
    void memoryCacheBounds();
    void reconcileDeletesOnlyStaleImgFiles();
    void invalidateDropsBothEntries();
    void clearCancelsRunningLoads();
    void clearDropsWriteOfFinishedLoad();
    void opaqueJpeg();

private:
    // Joins the text before parsing, so a question mark in the argument starts a query instead of
    // being escaped into the path.
    QUrl url(const QString &pathAndQuery) const { return QUrl(m_server->baseUrl().toString() + pathAndQuery); }

    // The directory is deleted together with this object, so it has to be a member to last for the
    // whole run.
    QTemporaryDir m_cacheHome;
    // Created in initTestCase() and not with the object, so that the cache directory is redirected
    // first.
    std::unique_ptr<TestHttpsServer> m_server;
    // The default response body, compared byte for byte with the files the loader writes.
    QByteArray m_png;
};

void TestThumbnails::initTestCase()
{
    QVERIFY(m_cacheHome.isValid());
    // This has to be set before the first use of the loader. The checks below prove that its
    // directory lies in the temporary one; otherwise init() would empty the real cache of whoever
    // runs the tests.
    qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    QVERIFY(NativeThumbnailImageLoader::diskCacheDirectory().path().startsWith(m_cacheHome.path()));
    QVERIFY(NativeThumbnailImageLoader::diskCacheDirectory().path().endsWith(u"/Quorrel/LibraryImages"));
    m_server = std::make_unique<TestHttpsServer>();
    m_png = encodedImage(solid(30, 20), "png");
}

void TestThumbnails::init()
{
    // Clearing comes first because it also cancels loads that are still running; the request list
    // is emptied after that.
    NativeThumbnailImageLoader::removeAllCachedImages();
    m_server->clearRequests();
    // The handler keeps its own shared copy of the bytes and so does not reach into the test
    // object.
    const QByteArray png = m_png;
    m_server->setHandler([png](const TestHttpsServer::Request &) {
        TestHttpsServer::Response r;
        r.body = png;
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        return r;
    });
}

void TestThumbnails::remoteUrlTest_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("remote");
    QTest::newRow("https") << "https://example.com/a.png" << true;
    // QUrl lower-cases scheme and host while parsing, so spelling in capitals must make no
    // difference.
    QTest::newRow("HTTPS upper case") << "HTTPS://example.com/a.png" << true;
    QTest::newRow("http") << "http://example.com/a.png" << true;
    QTest::newRow("ftp") << "ftp://example.com/a.png" << false;
    QTest::newRow("file") << "file:///tmp/a.png" << false;
    QTest::newRow("no host") << "https:///a.png" << false;
    QTest::newRow("relative") << "a.png" << false;
    // The favicon rule needs host and path together: the same host with another path, in the last
    // row, counts as remote.
    QTest::newRow("favicon service") << "https://www.google.com/s2/favicons?domain=x.org" << false;
    QTest::newRow("favicon host, upper case") << "https://WWW.GOOGLE.COM/s2/favicons?sz=64" << false;
    QTest::newRow("favicon host, other path") << "https://www.google.com/images/logo.png" << true;
}

void TestThumbnails::remoteUrlTest()
{
    QFETCH(QString, url);
    QFETCH(bool, remote);
    QCOMPARE(NativeThumbnailImageLoader::hasValidRemoteURL(QUrl(url)), remote);
    QVERIFY(!NativeThumbnailImageLoader::hasValidRemoteURL(std::nullopt));
}

void TestThumbnails::cacheKeys()
{
    const auto key = [](const char *u) { return NativeThumbnailImageLoader::cacheKey(QUrl(QString::fromLatin1(u))); };
    // A storage URL is signed anew with another token for the same object. Its key drops query and
    // fragment, so both spellings meet in one cache entry.
    QCOMPARE(key("https://p.example/storage/v1/object/sign/library-assets/u/1.png?token=aaa"),
             key("https://p.example/storage/v1/object/sign/library-assets/u/1.png?token=bbb#x"));
    QCOMPARE(key("https://p.example/storage/v1/object/sign/library-assets/u/1.png?token=aaa"),
             QStringLiteral("https://p.example/storage/v1/object/sign/library-assets/u/1.png"));
    // Outside the signed storage path the query can select a different image, so it stays in the
    // key.
    QVERIFY(key("https://p.example/img.png?v=1") != key("https://p.example/img.png?v=2"));

    // The name depends on the key alone: 64 hex digits and the suffix, even for a key of three
    // letters. Pinning the exact value makes a changed naming scheme, which would strand files
    // already on disk, fail here.
    const QString file = NativeThumbnailImageLoader::diskURL(QStringLiteral("abc"));
    QCOMPARE(QFileInfo(file).fileName(),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.img"));
}

void TestThumbnails::nonRemoteUrl()
{
    // A loader that has shown nothing stays idle when it is given no usable URL.
    NativeThumbnailImageLoader fresh;
    fresh.load(std::nullopt);
    QCOMPARE(fresh.state(), NativeThumbnailLoadState::idle);
    fresh.load(QUrl(QStringLiteral("file:///tmp/a.png")));
    QCOMPARE(fresh.state(), NativeThumbnailLoadState::idle);

    // A loader that already holds an image goes to failure instead and drops the image. The change
    // happens inside load(), so it is checked without waiting.
    NativeThumbnailImageLoader used;
    used.load(url(QStringLiteral("/a.png")));
    QTRY_COMPARE(used.state(), NativeThumbnailLoadState::success);
    used.load(std::nullopt);
    QCOMPARE(used.state(), NativeThumbnailLoadState::failure);
    QVERIFY(used.image().isNull());
}

void TestThumbnails::signedUrlsShareOneFetchAndOneFile()
{
    const QString path = QStringLiteral("/storage/v1/object/sign/library-assets/u/1.png");
    NativeThumbnailImageLoader first;
    first.load(url(path + QStringLiteral("?token=one")));
    QCOMPARE(first.state(), NativeThumbnailLoadState::loading);
    QTRY_COMPARE(first.state(), NativeThumbnailLoadState::success);
    QCOMPARE(first.image().size(), QSize(30, 20));
    // The file count further down is only reliable once the first load's write has finished.
    settle();

    NativeThumbnailImageLoader second;
    second.load(url(path + QStringLiteral("?token=two")));
    QCOMPARE(second.state(), NativeThumbnailLoadState::success); // from memory, at once
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().target, QByteArray("/storage/v1/object/sign/library-assets/u/1.png?token=one"));
    QCOMPARE(m_server->requests().first().header("Accept"), QByteArray("image/*"));
    QCOMPARE(imgFiles().size(), 1);
    // The path without a token gives the same key as the signed URLs, so this opens the file the
    // first load wrote.
    QFile file(NativeThumbnailImageLoader::diskURL(NativeThumbnailImageLoader::cacheKey(url(path))));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_png); // the body as downloaded, not the thumbnail

    // Ordinary URLs differing in their query are separate images.
    NativeThumbnailImageLoader third;
    third.load(url(QStringLiteral("/plain.png?v=1")));
    QTRY_COMPARE(third.state(), NativeThumbnailLoadState::success);
    // load() has to leave the success state at once; otherwise the wait below would pass on the
    // previous image and the third request could be missing from the count.
    third.load(url(QStringLiteral("/plain.png?v=2")));
    QTRY_COMPARE(third.state(), NativeThumbnailLoadState::success);
    QCOMPARE(m_server->requests().size(), 3);

    // The same key again changes nothing and fetches nothing.
    QSignalSpy stateSpy(&third, &NativeThumbnailImageLoader::stateChanged);
    third.load(url(QStringLiteral("/plain.png?v=2")));
    QCOMPARE(stateSpy.size(), 0);
}

void TestThumbnails::diskFileServesWithoutNetwork()
{
    const QUrl image = url(QStringLiteral("/on-disk.png"));
    QFile file(NativeThumbnailImageLoader::diskURL(NativeThumbnailImageLoader::cacheKey(image)));
    // Opening for writing creates the file but not its directory, so the cache directory must
    // exist by now, even just after a clear.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 12 by 8 differs from the 30 by 20 the server sends, so the size alone shows which source was
    // used.
    file.write(encodedImage(solid(12, 8), "png"));
    file.close();

    NativeThumbnailImageLoader loader;
    loader.load(image);
    QTRY_COMPARE(loader.state(), NativeThumbnailLoadState::success);
    QCOMPARE(loader.image().size(), QSize(12, 8));
    QCOMPARE(m_server->requests().size(), 0);

    // A corrupt file is a miss, and the download replaces it.
    const QUrl corrupt = url(QStringLiteral("/corrupt.png"));
    const QString corruptPath = NativeThumbnailImageLoader::diskURL(NativeThumbnailImageLoader::cacheKey(corrupt));
    QFile bad(corruptPath);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not an image");
    bad.close();
    loader.load(corrupt);
    QTRY_COMPARE(loader.state(), NativeThumbnailLoadState::success);
    QCOMPARE(m_server->requests().size(), 1);
    // The download reaches the loader before its replacement file is sure to be on disk.
    settle();
    QFile replaced(corruptPath);
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    QCOMPARE(replaced.readAll(), m_png);
}

void TestThumbnails::failedFetchWritesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Both error rows carry a valid PNG, so the status alone must reject them; the 200 rows are
    // rejected for their body alone.
    QTest::newRow("404") << 404 << m_png;
    QTest::newRow("500") << 500 << m_png;
    QTest::newRow("200, not an image") << 200 << QByteArray("<html>hello</html>");
    QTest::newRow("200, empty") << 200 << QByteArray();
}

void TestThumbnails::failedFetchWritesNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server->setHandler([=](const TestHttpsServer::Request &) {
        TestHttpsServer::Response r;
        r.status = status;
        r.body = body;
        return r;
    });
    NativeThumbnailImageLoader loader;
    loader.load(url(QStringLiteral("/broken.png")));
    QTRY_COMPARE(loader.state(), NativeThumbnailLoadState::failure);
    QVERIFY(loader.image().isNull());
    // Gives a mistaken write the time to land, so that the empty listing means something.
    settle();
    QCOMPARE(imgFiles(), QStringList());

    // No automatic retry; loading again after a failure starts over.
    QCOMPARE(m_server->requests().size(), 1);
    // Repeating a key after a success does nothing, but after a failure it must start a new fetch.
    loader.load(url(QStringLiteral("/broken.png")));
    QCOMPARE(loader.state(), NativeThumbnailLoadState::loading);
    QTRY_COMPARE(loader.state(), NativeThumbnailLoadState::failure);
    QCOMPARE(m_server->requests().size(), 2);
}

void TestThumbnails::thumbnailOrientationAndBound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("small stays") << encodedImage(solid(100, 50), "png") << QSize(100, 50);
    // The longer side is limited to 960 and the ratio kept: 2000 by 1000 is scaled by 0.48 to 960
    // by 480.
    QTest::newRow("wide bounded") << encodedImage(solid(2000, 1000), "png") << QSize(960, 480);
    QTest::newRow("tall jpeg bounded") << encodedImage(solid(1000, 3000), "jpeg") << QSize(320, 960);
    QTest::newRow("exactly 960") << encodedImage(solid(960, 10), "png") << QSize(960, 10);
    // Tags 6 and 8 are quarter turns, so width and height change places.
    QTest::newRow("exif rotated 90") << jpegWithOrientation(solid(40, 20), 6) << QSize(20, 40);
    // The bound applies to the picture as shown: 2000 by 1000 becomes 960 by 480 and, turned, 480
    // by 960.
    QTest::newRow("exif rotated, bounded") << jpegWithOrientation(solid(2000, 1000), 8) << QSize(480, 960);
    QTest::newRow("exif upright") << jpegWithOrientation(solid(40, 20), 1) << QSize(40, 20);
    QTest::newRow("webp") << encodedImage(solid(64, 32), "webp") << QSize(64, 32);
}

void TestThumbnails::thumbnailOrientationAndBound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    // Tells a sample that could not be encoded apart from a thumbnail that came out wrong.
    QVERIFY(!bytes.isEmpty());
    const QImage thumb = NativeThumbnailImageLoader::thumbnail(bytes);
    QCOMPARE(thumb.size(), expected);
    QCOMPARE(thumb.devicePixelRatio(), 1.0);
}

void TestThumbnails::memoryCacheBounds_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("loads");
    // How many of the loaded images must still be in memory at the end. One 960 by 960 image costs
    // 3,686,400 bytes, so 18 take 66,355,200 of the 67,108,864 available.
    QTest::addColumn<int>("kept");
    // 4 bytes a pixel: eighteen full-size thumbnails fit in 64 MiB, a nineteenth does not.
    QTest::newRow("cost bound") << 960 << 19 << 18;
    // 241 images of four bytes come nowhere near the byte limit, so only the limit on entries can
    // evict here.
    QTest::newRow("count bound") << 1 << 241 << 240;
}

void TestThumbnails::memoryCacheBounds()
{
    QFETCH(int, side);
    QFETCH(int, loads);
    QFETCH(int, kept);
    const QByteArray bytes = encodedImage(solid(side, side), "png");
    QList<QString> keys;
    NativeThumbnailImageLoader loader;
    for (int i = 0; i < loads; ++i) {
        const QUrl image = url(QStringLiteral("/bounded-%1.png").arg(i));
        keys.append(NativeThumbnailImageLoader::cacheKey(image));
        // With the file in place beforehand, the loads touch disk and memory only, which the
        // request count after the loop confirms.
        QFile file(NativeThumbnailImageLoader::diskURL(keys.last()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The spy has to exist before load(), or a change during the call would go unrecorded.
        QSignalSpy changed(&loader, &NativeThumbnailImageLoader::stateChanged);
        loader.load(image);
        // Wakes on the signal and then looks at the state again, because a change of state need
        // not be the final one.
        while (loader.state() == NativeThumbnailLoadState::loading)
            QVERIFY(changed.wait());
        QCOMPARE(loader.state(), NativeThumbnailLoadState::success);
    }
    QCOMPARE(m_server->requests().size(), 0);
    // The least recently used entries go first.
    const int evicted = loads - kept;
    for (int i = 0; i < loads; ++i)
        QCOMPARE(NativeThumbnailImageLoader::cachedImage(keys[i]).has_value(), i >= evicted);
}

void TestThumbnails::reconcileDeletesOnlyStaleImgFiles()
{
    const QDir dir = NativeThumbnailImageLoader::diskCacheDirectory();
    // The content is a single letter, not an image: reconciling goes by file name alone.
    const auto touch = [&](const QString &name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    const QUrl kept = url(QStringLiteral("/storage/v1/object/sign/b/keep.png?token=1"));
    const QUrl favicon(QStringLiteral("https://www.google.com/s2/favicons?domain=a.org"));
    const QString keptName = QFileInfo(NativeThumbnailImageLoader::diskURL(NativeThumbnailImageLoader::cacheKey(kept))).fileName();
    // The favicon URL has a key and therefore a file name, although the loader does not treat it
    // as remote; that makes it possible to plant such a file.
    const QString faviconName =
        QFileInfo(NativeThumbnailImageLoader::diskURL(NativeThumbnailImageLoader::cacheKey(favicon))).fileName();
    touch(keptName);
    touch(faviconName);
    touch(QStringLiteral("stale.img"));
    touch(QStringLiteral("notes.txt"));
    touch(QStringLiteral("archive.img.bak"));

    // A re-signed URL still keeps its file; the favicon URL never does.
    NativeThumbnailImageLoader::reconcile({url(QStringLiteral("/storage/v1/object/sign/b/keep.png?token=2")), favicon});
    QStringList left = dir.entryList(QDir::Files);
    // Both lists are sorted the same way, so the comparison does not depend on directory order.
    left.sort();
    QStringList expected{keptName, QStringLiteral("archive.img.bak"), QStringLiteral("notes.txt")};
    expected.sort();
    QCOMPARE(left, expected);

    // With no live URLs the last .img file goes as well, while files with other endings stay.
    NativeThumbnailImageLoader::reconcile({});
    left = dir.entryList(QDir::Files);
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("archive.img.bak"), QStringLiteral("notes.txt")}));
}

void TestThumbnails::invalidateDropsBothEntries()
{
    const QUrl image = url(QStringLiteral("/purged.png"));
    NativeThumbnailImageLoader loader;
    loader.load(image);
    QTRY_COMPARE(loader.state(), NativeThumbnailLoadState::success);
    // The file must exist before it is invalidated, or its absence afterwards would prove nothing.
    settle();
    QCOMPARE(imgFiles().size(), 1);

    NativeThumbnailImageLoader::invalidate(image);
    // No settle() here: the file has to be gone by the time invalidate() returns.
    QCOMPARE(imgFiles().size(), 0);
    QVERIFY(!NativeThumbnailImageLoader::cachedImage(NativeThumbnailImageLoader::cacheKey(image)));
    QVERIFY(!loader.image().isNull()); // a view that shows it goes on showing it

    NativeThumbnailImageLoader other;
    other.load(image);
    // Neither memory nor disk can answer now, so the load goes to the network, the second request
    // counted below.
    QCOMPARE(other.state(), NativeThumbnailLoadState::loading);
    QTRY_COMPARE(other.state(), NativeThumbnailLoadState::success);
    QCOMPARE(m_server->requests().size(), 2);
}

void TestThumbnails::clearCancelsRunningLoads()
{
    const QByteArray png = m_png;
    m_server->setHandler([png](const TestHttpsServer::Request &) {
        TestHttpsServer::Response r;
        r.body = png;
        r.delayMs = 200;
        return r;
    });
    const QUrl image = url(QStringLiteral("/slow.png"));
    NativeThumbnailImageLoader loader;
    loader.load(image);
    // Clearing only after the server has seen the request puts the clear inside the 200 ms before
    // the reply.
    QTRY_COMPARE(m_server->requests().size(), 1);

    NativeThumbnailImageLoader::removeAllCachedImages(); // sign-out while the download runs
    // The load fails at once, without waiting for the network.
    QCOMPARE(loader.state(), NativeThumbnailLoadState::failure);
    // Long enough for the delayed reply to have been sent and dropped.
    QTest::qWait(400);
    settle();
    QCOMPARE(imgFiles(), QStringList());
    QVERIFY(!NativeThumbnailImageLoader::cachedImage(NativeThumbnailImageLoader::cacheKey(image)));
    QVERIFY(loader.image().isNull());

    // The same URL loads again from scratch.
    loader.load(image);
    QTRY_COMPARE(loader.state(), NativeThumbnailLoadState::success);
    QCOMPARE(m_server->requests().size(), 2);
}

void TestThumbnails::clearDropsWriteOfFinishedLoad()
{
    // The download is done and its file write queued; clearing right then must
    // leave no file behind, whichever of the two runs first.
    NativeThumbnailImageLoader loader;
    // The connection is direct, so the clear runs inside the loader's own success notification,
    // the earliest moment at which the image counts as loaded.
    connect(&loader, &NativeThumbnailImageLoader::stateChanged, this, [&] {
        if (loader.state() == NativeThumbnailLoadState::success)
            NativeThumbnailImageLoader::removeAllCachedImages();
    });
    loader.load(url(QStringLiteral("/raced.png")));
    // Clearing cancels running loads only; one that has finished keeps its success state.
    QTRY_COMPARE(loader.state(), NativeThumbnailLoadState::success);
    settle();
    QCOMPARE(imgFiles(), QStringList());
}

void TestThumbnails::opaqueJpeg()
{
    QImage transparent(20, 10, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    // The left half is opaque black and the right half stays transparent.
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            transparent.setPixelColor(x, y, Qt::black);
    const auto source = NativePlatformImage::fromData(encodedImage(transparent, "png"));
    QVERIFY(source);
    QCOMPARE(source->image.size(), QSize(20, 10));

    const auto jpeg = source->opaqueJPEGData(40, 20, 0.9);
    QVERIFY(jpeg);
    const QImage decoded = QImage::fromData(*jpeg, "JPEG");
    QCOMPARE(decoded.size(), QSize(40, 20));
    // At double size, x = 35 comes from source column 17, in the transparent half, and x = 5 from
    // column 2, in the black one. Both lie well away from the edge at 20, where scaling and JPEG
    // blur the two, and the limits leave room for lossy coding.
    QVERIFY(decoded.pixelColor(35, 10).lightness() > 245); // transparent became white
    QVERIFY(decoded.pixelColor(5, 10).lightness() < 10);

    // A zero or negative side yields no data instead of an empty JPEG.
    QVERIFY(!source->opaqueJPEGData(0, 20, 0.9));
    QVERIFY(!source->opaqueJPEGData(40, -1, 0.9));
    QVERIFY(!NativePlatformImage::fromData("not an image"));

    // The orientation tag is applied, so variants are sized as the viewer shows them.
    const auto rotated = NativePlatformImage::fromData(jpegWithOrientation(solid(40, 20), 6));
    QVERIFY(rotated);
    QCOMPARE(rotated->image.size(), QSize(20, 40));
}

// The Q_OBJECT class is defined in a source file, so moc's output has to be included here, behind
// the class.
QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
