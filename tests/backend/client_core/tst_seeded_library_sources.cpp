// The local backend's demo library, read as the user-data load reads it and
// decoded from both sources (Qt's tree and the fast parser): real rows carry
// keys and values that generated ones may not (nulls, nested metadata, tags,
// trashed rows), and a record must come out the same either way.

#include "JsonBothSources.h"
#include "LocalBackend.h"

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeModels.h"
#include "Canvas/CanvasDocModel.h"
#include "Canvas/CanvasYDoc.h"
#include "Canvas/YUpdateCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

// Starts a local backend in a temporary directory, seeds its demo account and reads that account's
// rows over REST, decoding the record lists through decodeBothSources. initTestCase fills
// m_backend, m_demo and m_user, which request() and the filters depend on, so nothing can be
// fetched before it has run. Data then flows from get() through finish() into the decoders, and
// from there into the offline snapshot forms and back. The first test also changes the shared
// backend: it puts a deletion date on one library row and one deferred row, after it has read the
// live lists. The canvas test reads another table and takes nothing from the first.
class TestSeededLibrarySources : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip the test slots, so they may use m_backend without
        // a null check.
        QVERIFY(m_dir.isValid());
        QString error;
        m_backend = startLocalBackend(m_dir.path(), &error);
        QVERIFY2(m_backend, qPrintable(error));
        m_demo = m_backend->seedDemo();
        // The user_id filters below thus carry the ID in upper case, whatever case the session
        // spells it in.
        m_user = m_demo.userId.toUpper();
    }

    void liveAndTrashedRowsDecodeAlike()
    {
        // Newest first, so items.first(), the row trashed further down, is the most recently
        // created live one.
        const QByteArray library = get(u"library_items?select=*&user_id=eq." + m_user + u"&deleted_at=is.null&order=created_at.desc");
        const auto items = decodeBothSources<QList<NativeLibraryItem>>(library, JsonDateStyle::Iso8601);
        QVERIFY2(items.size() >= 5, library.constData());
        // Without at least one row with metadata, the comparison of the two sources would pass
        // without having met nested objects.
        QVERIFY(std::any_of(items.begin(), items.end(), [](const NativeLibraryItem &i) { return !i.metadata.isEmpty(); }));

        const QByteArray deferred = get(u"deferred_items?select=*&user_id=eq." + m_user + u"&deleted_at=is.null&order=sort_order.asc,created_at.desc");
        const auto deferredItems = decodeBothSources<QList<DeferredItem>>(deferred, JsonDateStyle::Iso8601);
        QVERIFY2(!deferredItems.isEmpty(), deferred.constData());

        const auto folders = decodeBothSources<QList<FavoriteFolder>>(
            get(u"favorite_folders?select=*&user_id=eq." + m_user + u"&order=sort_order.asc"), JsonDateStyle::Iso8601);
        QVERIFY(folders.size() >= 3);
        // This query has no user filter, so it relies on what the backend returns for the demo's
        // token. The item ID breaks ties between links with the same sort order and creation time.
        const auto links = decodeBothSources<QList<NativeFolderItem>>(
            get(QStringLiteral("library_folder_items?select=folder_id,item_id,sort_order,created_at&order=sort_order.asc,created_at.asc,item_id.asc")),
            JsonDateStyle::Iso8601);
        QVERIFY(!links.isEmpty());

        // Trash one row of each list: trashed rows carry a deletion date.
        patch(u"library_items?id=eq." + uuidText(items.first().id), R"({"deleted_at":"2026-01-02T03:04:05.678+02:00"})");
        // The two dates are spelled differently: this one has whole seconds and a Z, the one above
        // has milliseconds and a +02:00 offset, which makes it 01:04:05.678 in UTC.
        patch(u"deferred_items?id=eq." + uuidText(deferredItems.first().id), R"({"deleted_at":"2026-01-02T03:04:05Z"})");
        const auto trashed = decodeBothSources<QList<NativeLibraryItem>>(
            get(u"library_items?select=*&user_id=eq." + m_user + u"&deleted_at=not.is.null&order=deleted_at.desc"),
            JsonDateStyle::Iso8601);
        // Exactly one row is right only while the seed itself holds no trashed library item. A
        // trashed row added to the demo would have to be counted here, and likewise for the
        // deferred list.
        QCOMPARE(trashed.size(), 1);
        QVERIFY(trashed.first().deletedAt.has_value());
        const auto trashedDeferred = decodeBothSources<QList<DeferredItem>>(
            get(u"deferred_items?select=*&user_id=eq." + m_user + u"&deleted_at=not.is.null&order=deleted_at.desc"),
            JsonDateStyle::Iso8601);
        QCOMPARE(trashedDeferred.size(), 1);

        // The offline snapshots of the same records, in the device's form.
        NativeLibraryCache::Snapshot snapshot;
        snapshot.cachedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);
        snapshot.folders = folders;
        // This list was decoded before the PATCH, so its first record is still a live one here
        // although the backend now holds it as trashed.
        snapshot.favorites = items;
        snapshot.folderItems = links;
        // Encoding and decoding must name the same date style. The records arrived with ISO dates,
        // so the equality checks below also require that those dates survive the change to the
        // other form.
        const auto back = decodeBothSources<NativeLibraryCache::Snapshot>(Json::encode(snapshot, JsonDateStyle::ReferenceSeconds),
                                                                          JsonDateStyle::ReferenceSeconds);
        QCOMPARE(back.favorites, items);
        QCOMPARE(back.folders, folders);
        QCOMPARE(back.folderItems, links);
        NativeDeferredCache::Snapshot deferredSnapshot;
        deferredSnapshot.cachedAt = snapshot.cachedAt;
        deferredSnapshot.items = deferredItems;
        QCOMPARE(decodeBothSources<NativeDeferredCache::Snapshot>(Json::encode(deferredSnapshot, JsonDateStyle::ReferenceSeconds),
                                                                  JsonDateStyle::ReferenceSeconds)
                     .items,
                 deferredItems);
    }

    // The demo's canvas is there to show the canvas: it opens on a few notes with text, joined by
    // a connector, and its stored search text holds what the notes say.
    void demoCanvasShowsNotesAndAConnector()
    {
        const QJsonArray rows =
            QJsonDocument::fromJson(get(u"board_canvases?select=snapshot,content_text&user_id=eq." + m_user)).array();
        // The rows are filtered by user alone, so the demo must own one canvas and no more.
        QCOMPARE(rows.size(), 1);
        const QString snapshot = rows.first()[QStringLiteral("snapshot")].toString();
        QVERIFY(!snapshot.isEmpty());
        CanvasYDoc doc;
        // The stored text is turned into bytes, the bytes into an update, and the update is merged
        // into an empty document. The model can be projected only after that.
        doc.integrate(YUpdateCodec::decode(YUpdateCodec::snapshotBytes(snapshot)));
        // Both callbacks answer with nothing, so what the model shows must come from the document
        // itself.
        const CanvasRenderModel model = CanvasDocModel(doc).project(
            [](const QString &) { return std::optional<QString>(); }, [](const QString &) { return std::optional<double>(); });
        // Filled side by side from the notes that hold more than white space. Blank notes enter
        // neither, so they count neither towards the three notes nor as the end of a connector.
        QSet<QString> notes;
        QStringList texts;
        for (const CanvasItem &item : model.items)
            if (const auto *note = item.as<CanvasNote>(); note && !note->paragraphs.join(QString()).trimmed().isEmpty()) {
                notes.insert(note->id);
                // Paragraphs "a" and "b" become "a b". The stored search text must contain exactly
                // this run, so a different separator on either side would fail the last check.
                texts.append(note->paragraphs.join(u' '));
            }
        QVERIFY2(notes.size() >= 3, qPrintable(texts.join(u'|')));
        // A connector counts only if both its ends are notes with text, so the notes have to be
        // collected in a full pass first: a connector may come before its notes in the list.
        int joined = 0;
        for (const CanvasItem &item : model.items)
            if (const auto *c = item.as<CanvasConnector>(); c && notes.contains(c->source.id) && notes.contains(c->target.id))
                ++joined;
        QVERIFY(joined >= 1);
        const QString content = rows.first()[QStringLiteral("content_text")].toString();
        for (const QString &text : std::as_const(texts))
            QVERIFY2(content.contains(text), qPrintable(text));
    }

private:
    // The path and query are appended as they are, so callers must pass filters that are already
    // valid in a URL. The key and the demo user's token are both sent, so rows are read and
    // changed as that user.
    QNetworkRequest request(const QString &pathAndQuery) const
    {
        QNetworkRequest r(QUrl(m_backend->baseUrl() + u"/rest/v1/" + pathAndQuery));
        r.setRawHeader("apikey", m_backend->anonKey().toUtf8());
        r.setRawHeader("Authorization", "Bearer " + m_demo.accessToken.toUtf8());
        r.setRawHeader("Accept", "application/json");
        return r;
    }

    // Waits for the reply and returns its body. A status outside 200 to 299 ends the whole run
    // through qFatal, so callers get a body only from a successful request and need no error path.
    QByteArray finish(QNetworkReply *reply)
    {
        // On failure the macro leaves its function with a bare return, which would not compile in
        // one that returns a QByteArray. The lambda takes that return, and the code below still
        // runs after a timeout.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000); }();
        const QByteArray body = reply->readAll();
        // A reply that never got an HTTP status has no such attribute, which converts to 0 and so
        // ends in qFatal as well.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status < 200 || status >= 300)
            qFatal("%d from the local backend: %s", status, body.constData());
        return body;
    }

    QByteArray get(const QString &pathAndQuery) { return finish(m_nam.get(request(pathAndQuery))); }

    // The rows to change are chosen by the filter in the query alone, so each call needs one, such
    // as id=eq. The network manager has no PATCH method of its own, hence the custom request.
    void patch(const QString &pathAndQuery, const QByteArray &body)
    {
        QNetworkRequest r = request(pathAndQuery);
        r.setRawHeader("Content-Type", "application/json");
        finish(m_nam.sendCustomRequest(r, "PATCH", body));
    }

    // Declared before the backend, so it is destroyed after it: the directory is removed only once
    // the backend object is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    DevSession m_demo;
    QString m_user;
    QNetworkAccessManager m_nam;
};

// Needs no display, but still creates the application object whose event loop the network replies
// depend on.
QTEST_GUILESS_MAIN(TestSeededLibrarySources)
#include "tst_seeded_library_sources.moc"
