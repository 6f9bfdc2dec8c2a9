// The full eight-part user-data load against the local backend on loopback
// (5,000 library items, 500 folders, 5,000 folder links, 1,000 read-later
// items), set against the bare QJsonDocument::fromJson of the eight replies.

#include "Backend/NativeSessionStore.h"
#include "BenchTiming.h"
#include "LocalBackend.h"
#include "Platform/NativeNotifications.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Store/NativeAppState.h"
#include "StoreTestAccess.h"
#include "TestRun.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Seeds a freshly started backend over its REST interface, fetches the replies the load is made
// of, and then times parsing them against a real load through the app's store. The order is fixed:
// the user comes first, since every request carries its token, then the rows, then the replies,
// then a signed-in store. This helper makes each request blocking, and any failed request ends the
// program, so no timing rests on half-seeded data.
QByteArray send(QNetworkAccessManager &network, const QString &base, const QString &key, const QString &token,
                const QByteArray &method, const QString &path, const QByteArray &body = {})
{
    QNetworkRequest request(QUrl(base + path));
    request.setRawHeader("apikey", key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    // finished is delivered from the event loop, so connecting before exec() cannot miss it.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Read before the error check, so that a failure prints what the server answered.
    const QByteArray out = reply->readAll();
    if (reply->error() != QNetworkReply::NoError)
        qFatal("%s %s: %s", method.constData(), qPrintable(path), out.constData());
    // The reply is deleted later by an event loop, once its own signal handling is over.
    reply->deleteLater();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    // Declared after the temporary directory it is given, so it is destroyed first and the
    // directory is removed afterwards.
    const auto backend = startLocalBackend(dir.path(), &error);
    if (!backend)
        qFatal("backend: %s", qPrintable(error));

    const DevSession issued = backend->createUser(QStringLiteral("bench@quorrel.local"), QStringLiteral("Bench"));
    QNetworkAccessManager network;
    const QString base = backend->baseUrl();
    const QString key = backend->anonKey();
    const QString token = issued.accessToken;
    const QString uid = issued.userId;

    // The library, written in bulk.
    QJsonArray folders, items, links, deferred;
    // Folder ids are made here and not by the backend, so the links can name them without reading
    // the rows back.
    for (int f = 0; f < 500; ++f)
        folders.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"user_id", uid},
                                   {"name", QStringLiteral("Folder %1").arg(f)}, {"hue", 38.0}, {"sort_order", f}});
    for (int i = 0; i < 5000; ++i) {
        // One id serves both the item and its link row.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        items.append(QJsonObject{{"id", id}, {"user_id", uid}, {"kind", "link"},
                                 {"source_url", QStringLiteral("https://example%1.com/a/%2").arg(i % 97).arg(i)},
                                 {"title", QStringLiteral("Saved item %1").arg(i)}, {"processing_status", "ready"}});
        // Spreads the items evenly, ten to a folder: item 1234 lands in folder 234 with sort order
        // 2.
        links.append(QJsonObject{{"folder_id", folders[i % 500].toObject().value("id")}, {"item_id", id}, {"sort_order", i / 500}});
    }
    // These rows carry no id, as no other row refers to them.
    for (int i = 0; i < 1000; ++i)
        deferred.append(QJsonObject{{"user_id", uid}, {"item_type", "read_later"}, {"status", "pending"},
                                    {"priority", "normal"}, {"title", QStringLiteral("Read later %1").arg(i)},
                                    {"url", QStringLiteral("https://news.example.com/%1").arg(i)}, {"sort_order", i}});
    // Sends a table's rows as one JSON array, so 5,000 items cost one request and not 5,000.
    const auto post = [&](const char *table, const QJsonArray &rows) {
        send(network, base, key, token, "POST", QStringLiteral("/rest/v1/") + QLatin1String(table),
             QJsonDocument(rows).toJson(QJsonDocument::Compact));
    };
    post("favorite_folders", folders);
    post("library_items", items);
    // Links go after the folders and items, so that both ids they name already exist.
    post("library_folder_items", links);
    post("deferred_items", deferred);
    send(network, base, key, token, "POST", QStringLiteral("/rest/v1/profiles"),
         QJsonDocument(QJsonObject{{"id", uid}, {"display_name", "Bench"}, {"provider", "email"}}).toJson());

    // The eight replies, fetched once for the parse baseline.
    const QString u = QStringLiteral("&user_id=eq.") + uid.toUpper();
    // Two tables are asked twice, for live rows and for deleted ones; nothing seeded above sets
    // deleted_at. The folder links are asked for without a user filter, and the rows written here
    // all belong to the one user.
    const QStringList paths{
        "/rest/v1/deferred_items?select=*" + u + "&deleted_at=is.null&order=sort_order.asc,created_at.desc",
        "/rest/v1/favorite_folders?select=*" + u + "&order=sort_order.asc",
        "/rest/v1/library_items?select=*" + u + "&deleted_at=is.null&order=created_at.desc",
        "/rest/v1/library_folder_items?select=folder_id,item_id,sort_order,created_at&order=sort_order.asc,created_at.asc,item_id.asc",
        "/rest/v1/deferred_items?select=*" + u + "&deleted_at=not.is.null&order=deleted_at.desc",
        "/rest/v1/library_items?select=*" + u + "&deleted_at=not.is.null&order=deleted_at.desc",
        "/rest/v1/profiles?select=*&id=eq." + uid.toUpper(),
        "/auth/v1/user",
    };
    // Kept in memory so that the baseline is parsing alone, with no network in it.
    QList<QByteArray> replies;
    qsizetype bytes = 0;
    for (const QString &path : paths) {
        replies.append(send(network, base, key, token, "GET", path));
        bytes += replies.last().size();
    }

    MemorySecureStore secure;
    NativeSessionStore sessions(&secure);
    MemorySnapshotStore snapshots;
    // The shared stores are set before the app's store is constructed, so it works with these
    // objects from the start.
    SnapshotStore::setShared(&snapshots);
    MemoryUserSettings settings;
    UserSettings::setShared(&settings);
    NativeNotificationManager notifications{QDBusConnection(QStringLiteral("none"))};
    // Holds pointers to the three services, which are declared earlier and so outlive it.
    NativeAppState store(NativeAppState::Services{&sessions, &network, &notifications});
    // The session is saved before the flag below is set, so the store already has a token and user
    // when it counts as signed in.
    sessions.save(sessionFrom(issued, issued.email));
    testAccess(store).setIsAuthenticated(true);

    // The lists are checked right after the first call, so run() has to return with the load
    // complete, and each timed pass covers a whole load.
    const auto loadOnce = [&] { run(store.loadUserData(false)); };
    loadOnce(); // warm connections and caches
    // A load cut short, by a row limit for example, would look fast; the exact counts rule that
    // out before anything is timed.
    if (store.libraryItems().size() != 5000 || store.items().size() != 1000)
        qFatal("unexpected load: %lld items, %lld read-later", qlonglong(store.libraryItems().size()),
               qlonglong(store.items().size()));
    // One pass parses all eight replies, the same amount of JSON that one load receives.
    const double parse = bestOf(15, [&] {
        for (const QByteArray &reply : replies)
            (void)QJsonDocument::fromJson(reply);
    });
    // Fewer passes than the baseline, since each one includes the requests and the backend's own
    // work as well as decoding.
    const double load = bestOf(5, loadOnce);
    std::printf("eight-part load on loopback (%.2f MB of replies): parse %.2f ms, load %.2f ms, ratio %.1f\n",
                bytes / 1e6, parse, load, load / parse);
    // Both objects are locals of main, so the shared pointers are cleared before they go out of
    // scope.
    SnapshotStore::setShared(nullptr);
    UserSettings::setShared(nullptr);
    return 0;
}
