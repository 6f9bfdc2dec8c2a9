/*
 * Runs two RemoteImageSource implementations against a local HTTPS server and checks how their
 * load() answers. The handler set on the server supplies the picture, load() fetches it, and the
 * callback collects what arrives while QTRY_COMPARE keeps the event loop turning. Answers are tied
 * to a receiver object, so deleting it before the reply must silence the callback.
 */
#include "DesignSystem/LoaderImageSources.h"
#include "Platform/NativeThumbnailImageLoader.h"
#include "TestHttpsServer.h"
#include "TestImages.h"

#include <QApplication>
#include <QBuffer>
#include <QStandardPaths>
#include <QTest>

namespace {
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    return encodedImage(image, "png");
}
} // namespace

// The kit's picture sources as the app binds them: cards load through the shared
// thumbnail loader, site icons through a plain memory-cached fetch.
class TestUiImageSources : public QObject {
    Q_OBJECT
private slots:
    // Test mode moves QStandardPaths to separate locations, so the run leaves the user's own cache
    // and settings alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cardPictureIsBoundedAndDeliveredOnce_data()
    {
        QTest::addColumn<bool>("thumbnail");
        QTest::newRow("thumbnail loader") << true;
        QTest::newRow("site icons") << false;
    }
    void cardPictureIsBoundedAndDeliveredOnce()
    {
        QFETCH(bool, thumbnail);
        // The request count below holds only from a cold cache, and this cache is static, so it
        // outlives each data row.
        NativeThumbnailImageLoader::removeAllCachedImages();
        TestHttpsServer server;
        server.setHandler([](const TestHttpsServer::Request &) {
            TestHttpsServer::Response r;
            r.body = png(400, 200);
            r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
            return r;
        });
        ThumbnailLoaderSource thumbnails;
        SiteIconSource icons;
        RemoteImageSource &source = thumbnail ? static_cast<RemoteImageSource &>(thumbnails) : icons;
        const QUrl url = server.baseUrl().resolved(QUrl("/picture.png"));
        QVERIFY(!source.requestKey(url).isEmpty());

        QObject receiver;
        QList<QImage> delivered;
        source.load(url, 100, &receiver, [&](const QImage &image) { delivered.append(image); });
        QTRY_COMPARE(delivered.size(), 1);
        // The limit of 100 applies to the longer side: 400x200 is halved twice to 100x50, keeping
        // its proportions.
        QCOMPARE(delivered.first().size(), QSize(100, 50));

        // Second ask: served from the cache, still exactly one answer.
        source.load(url, 0, &receiver, [&](const QImage &image) { delivered.append(image); });
        QTRY_COMPARE(delivered.size(), 2);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!delivered.last().isNull());
    }

    void goneReceiverGetsNothing()
    {
        TestHttpsServer server;
        server.setHandler([](const TestHttpsServer::Request &) {
            TestHttpsServer::Response r;
            r.body = png(10, 10);
            r.delayMs = 200;
            return r;
        });
        SiteIconSource icons;
        int calls = 0;
        auto *receiver = new QObject;
        icons.load(server.baseUrl().resolved(QUrl("/slow.png")), 0, receiver, [&](const QImage &) { ++calls; });
        delete receiver;
        QTRY_COMPARE(server.requests().size(), 1);
        // 500 ms outlasts the 200 ms reply delay, so a late callback would have been counted by
        // now.
        QTest::qWait(500);
        QCOMPARE(calls, 0);
    }

    void nonRemoteAddressesAnswerAtOnceWithNothing()
    {
        ThumbnailLoaderSource thumbnails;
        QObject receiver;
        bool answered = false;
        thumbnails.load(QUrl("file:///etc/passwd"), 0, &receiver, [&](const QImage &image) {
            answered = true;
            QVERIFY(image.isNull());
        });
        // No event loop has run since load(), so the answer must have come from inside that call.
        QVERIFY(answered);
        QVERIFY(thumbnails.requestKey(QUrl("file:///etc/passwd")).isEmpty());
    }
};

QTEST_MAIN(TestUiImageSources)
#include "tst_ui_image_sources.moc"
