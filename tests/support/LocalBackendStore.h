#pragma once

// The central store against the local backend started inside the test process:
// in-memory secrets, settings and snapshots, a user signed in with a loaded
// library, and the backend's request recording and failure injection at hand.
// The including test links quorrel_core and quorrel_devbackend.

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "LocalBackend.h"
#include "Platform/NativeNotifications.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Store/NativeAppState.h"
#include "StoreTestAccess.h"
#include "Support/Json.h"
#include "Support/TlsTrust.h"
#include "TestRun.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <functional>
#include <memory>


class LocalBackendStore {
public:
    LocalBackendStore() : LocalBackendStore(QDBusConnection(QStringLiteral("none"))) {}
    // Reminders are kept only by a manager on a connected bus.
    explicit LocalBackendStore(const QDBusConnection &notificationBus) : m_notifications(notificationBus) {}
    ~LocalBackendStore() { stop(); }

    bool start(QString *error)
    {
        m_backend = startLocalBackend(m_dir.path(), error);
        if (!m_backend)
            return false;
        UserSettings::setShared(&m_settings);
        SnapshotStore::setShared(&m_snapshots);
        m_sessions = std::make_unique<NativeSessionStore>(&m_secure);
        run(m_sessions->load());
        return true;
    }

    void stop()
    {
        if (!m_backend)
            return;
        m_store.reset();
        run(m_sessions->flush());
        m_sessions.reset();
        SnapshotStore::setShared(nullptr);
        UserSettings::setShared(nullptr);
        NativeConfig::setInformationDictionary(std::nullopt);
        m_backend.reset();
    }

    // A new user each time ("name1@example.com", "name2@example.com"...), stored
    // as the session of a new store whose first user-data load has finished.
    void signIn(const QString &name = QStringLiteral("user"))
    {
        m_store.reset();
        signInWith(signInNewUser(*m_backend, *m_sessions, name, ++m_users));
    }

    // The backend's demo account with its small library (once per backend).
    void signInDemo()
    {
        m_store.reset();
        const QString demoEmail = QStringLiteral("demo@quorrel.local");
        const NativeAuthSession session = sessionFrom(m_backend->seedDemo(), demoEmail);
        m_sessions->save(session);
        signInWith(session);
    }

    void signInWith(const NativeAuthSession &session)
    {
        email = session.user.email.value_or(QString());
        userID = session.user.id;
        const NativeAppState::Services services{m_sessions.get(), &m_network, &m_notifications};
        m_store = std::make_unique<NativeAppState>(services);
        // The new store starts up by itself from the stored session: its load,
        // then one pending processing batch. Tests begin after both, so that what
        // they record is their own.
        testAccess(m_store).setIsAuthenticated(true);
        run(m_store->loadUserData(false));
        waitUntil([this] { return m_store->hasLoadedInitialData() && !m_store->isLibraryProcessingRunning(); });
        // The user agreed to sharing with outside AI providers, as the first-run sheet asks: chat, the
        // ranked search and the writing assistant work. A test of the other answer records it itself.
        run(m_store->recordThirdPartyAiConsent(true));
    }

    // The signed-in account without any folder, its default one removed, as the store then
    // loads it: for what happens when an item has nowhere to go, and for cases that build
    // every folder they count themselves.
    void removeFolders()
    {
        m_backend->db().run(QStringLiteral("DELETE FROM favorite_folders WHERE user_id = ?"), {uuidText(userID, UuidCase::Lower)});
        run(m_store->loadUserData(false));
    }

    NativeAppState &store() { return *m_store; }
    // The store goes away as the window that held it would, whatever it is waiting for.
    void dropStore() { m_store.reset(); }
    // The store's network manager: its finished() tells when a reply was read.
    QNetworkAccessManager &network() { return m_network; }
    DevBackend &backend() { return *m_backend; }
    NativeSessionStore &sessions() { return *m_sessions; }
    // The offline snapshots as the store has them now (it writes them later, on a worker).
    MemorySnapshotStore &snapshots()
    {
        if (m_store)
            NativeAppStateTestAccess(*m_store).finishSnapshotWrites();
        return m_snapshots;
    }
    NativeNotificationManager &notifications() { return m_notifications; }

    // Recording starts empty with each call.
    void record()
    {
        m_backend->clearRecorded();
        m_backend->setRecording(true);
    }
    // The recorded requests whose method matches (empty: any) and whose path,
    // percent-decoded, starts with `pathPrefix`.
    QList<DevHttpRequest> requests(const QByteArray &method, const QString &pathPrefix) const
    {
        QList<DevHttpRequest> out;
        for (const DevHttpRequest &r : m_backend->recordedRequests()) {
            if (!method.isEmpty() && r.method != method)
                continue;
            if (devPercentDecode(r.path, false).startsWith(pathPrefix))
                out.append(r);
        }
        return out;
    }
    static QJsonObject bodyObject(const DevHttpRequest &request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // The next request to `path` (a trailing "*" matches a prefix) fails with
    // `status` and a body in the REST layer's shape.
    void failNext(const QByteArray &method, const QString &path, int status, const QString &message = QStringLiteral("injected"),
                  int times = 1)
    {
        DevInjection injection;
        injection.method = method;
        injection.path = path;
        injection.status = status;
        injection.body = QJsonDocument(QJsonObject{{"code", "XX000"}, {"message", message}, {"details", QJsonValue()},
                                                   {"hint", QJsonValue()}})
                             .toJson(QJsonDocument::Compact);
        injection.remaining = times;
        m_backend->inject(injection);
    }
    // The next request to `path` waits until backend().releaseHeld().
    void holdNext(const QByteArray &method, const QString &path, int times = 1)
    {
        DevInjection injection;
        injection.method = method;
        injection.path = path;
        injection.hold = true;
        injection.remaining = times;
        m_backend->inject(injection);
    }

    QUuid userID;
    QString email;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    MemoryUserSettings m_settings;
    MemorySecureStore m_secure;
    MemorySnapshotStore m_snapshots;
    QNetworkAccessManager m_network;
    NativeNotificationManager m_notifications;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeAppState> m_store;
    int m_users = 0;
};
