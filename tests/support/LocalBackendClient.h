#pragma once

// The backend client against the local backend started inside the test process,
// with a signed-in user. The including test links quorrel_devbackend.

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "Backend/NativeSupabaseClient.h"
#include "LocalBackend.h"
#include "Platform/SecureStore.h"
#include "Platform/UserSettings.h"
#include "Support/TlsTrust.h"
#include "TestRun.h"

#include <QTemporaryDir>
#include <memory>

// The call's result; a failure ends the test with what the server said.
template <class T>
T ok(Outcome<T> out)
{
    if (!out.ok()) {
        QString what = QStringLiteral("unknown error");
        try {
            std::rethrow_exception(out.error);
        } catch (const NativeSupabaseError &e) {
            what = QStringLiteral("status %1: %2 / %3").arg(e.statusCode()).arg(e.errorDescription(), e.serverDetail().text);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        }
        qFatal("call failed: %s", qPrintable(what));
    }
    if constexpr (!std::is_void_v<T>)
        return *out.value;
}

// The HTTP status of a server error; -1 for another client error, -2 for anything else.
inline int statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        return e.isServer() ? e.statusCode() : -1;
    } catch (...) {
        return -2;
    }
}

class LocalBackendClient {
public:
    bool start(QString *error)
    {
        m_backend = startLocalBackend(m_dir.path(), error);
        if (!m_backend)
            return false;
        UserSettings::setShared(&m_settings);
        m_sessions = std::make_unique<NativeSessionStore>(&m_secure);
        m_client = std::make_unique<NativeSupabaseClient>(*m_sessions);
        return true;
    }

    void stop()
    {
        run(m_sessions->flush());
        m_client.reset();
        m_sessions.reset();
        UserSettings::setShared(nullptr);
        NativeConfig::setInformationDictionary(std::nullopt);
    }

    // A new user each time ("name1@example.com", "name2@example.com"...), stored as the session.
    void signIn(const QString &name)
    {
        const NativeAuthSession session = signInNewUser(*m_backend, *m_sessions, name, ++m_users);
        email = session.user.email.value_or(QString());
        userID = session.user.id;
    }

    DevBackend &backend() { return *m_backend; }
    NativeSupabaseClient &client() { return *m_client; }
    NativeSessionStore &sessions() { return *m_sessions; }

    QUuid userID;
    QString email;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    MemoryUserSettings m_settings;
    MemorySecureStore m_secure;
    std::unique_ptr<NativeSessionStore> m_sessions;
    std::unique_ptr<NativeSupabaseClient> m_client;
    int m_users = 0;
};
