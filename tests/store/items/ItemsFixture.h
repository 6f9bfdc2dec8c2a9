#pragma once

// Shared pieces of the library item tests: a signed-in store over the local
// backend, folders made through the client, scripted replies, and the requests
// that an operation sent.

#include "Backend/NativeLibraryCache.h"
#include "LocalBackendStore.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace ItemsFixture {

inline const QString kSaveRPC = QStringLiteral("/rest/v1/rpc/save_library_item_to_folders");
inline const QString kTags = QStringLiteral("/rest/v1/library_item_user_tags");
inline const QString kProcess = QStringLiteral("/functions/v1/process-library-item");
inline const QString kItems = QStringLiteral("/rest/v1/library_items");

// The sentence shown for a failure that LocalBackendStore::failNext injected.
inline QString injectedSentence()
{
    const QByteArray body = R"({"code":"XX000","message":"injected","details":null,"hint":null})";
    return NativeSupabaseClient::userFacingMessage(
        NativeSupabaseError::server(500, NativeSupabaseClient::userFacingServerMessage(body)));
}

inline QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

inline QString upper(const QUuid &id)
{
    return uuidText(id, UuidCase::Upper);
}

inline QUuid makeFolder(LocalBackendStore &env, const QString &name)
{
    const auto made = run(env.store().supabase().createFolder(name, 10, std::nullopt, std::nullopt));
    if (!made.ok())
        qFatal("folder not created");
    return made.value->id;
}

// The folders made so far, into the store's lists as a load would bring them.
inline void reload(LocalBackendStore &env)
{
    run(env.store().loadUserData(false));
}

inline NativeLibraryItem item(const QUuid &id, const QString &kind = QStringLiteral("link"),
                              const QString &title = QStringLiteral("t"))
{
    NativeLibraryItem i;
    i.id = id;
    i.kind = kind;
    i.title = title;
    i.url = QUrl(QStringLiteral("https://example.com/") + title);
    i.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    return i;
}

inline NativeTrashEntry trashEntry(const QUuid &id, NativeTrashKind kind)
{
    NativeTrashEntry e;
    e.id = id;
    e.kind = kind;
    e.deletedAt = QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC);
    return e;
}

inline NativeFolderItem membership(const QUuid &folder, const QUuid &itemID, qint64 sortOrder = 0)
{
    NativeFolderItem l;
    l.folderID = folder;
    l.favoriteID = itemID;
    l.sortOrder = sortOrder;
    return l;
}

// The next request to `path` answers 200 with `body`, whatever it asked.
inline void replyNext(LocalBackendStore &env, const QByteArray &method, const QString &path, const QByteArray &body)
{
    DevInjection injection;
    injection.method = method;
    injection.path = path;
    injection.status = 200;
    injection.body = body;
    env.backend().inject(injection);
}

// One library row as the procedure returns it.
inline QByteArray rowReply(const QUuid &id, const QString &kind = QStringLiteral("link"),
                           const QByteArray &extra = QByteArray())
{
    return "[{\"id\":\"" + upper(id).toUtf8() + "\",\"kind\":\"" + kind.toUtf8()
        + "\",\"source_url\":\"https://example.com/reply\",\"title\":\"reply\",\"metadata\":{},"
          "\"processing_status\":\"pending\",\"created_at\":\"2026-02-01T00:00:00Z\""
        + extra + "}]";
}

inline int indexOf(const QList<NativeLibraryItem> &items, const QUuid &id)
{
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i).id == id)
            return int(i);
    return -1;
}

inline int membershipCount(const QList<NativeFolderItem> &links, const QUuid &itemID)
{
    int n = 0;
    for (const NativeFolderItem &l : links)
        n += l.favoriteID == itemID ? 1 : 0;
    return n;
}

// One round trip after the operation, so that a request it started without
// waiting for it has had its chance to arrive before "nothing sent" is checked.
inline void settle(LocalBackendStore &env)
{
    run(env.store().supabase().loadFolderItems());
}

} // namespace ItemsFixture
