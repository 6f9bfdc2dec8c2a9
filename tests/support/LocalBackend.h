#pragma once

// The local backend started inside the test process, and the client's view of a
// user signed in there. The including test links quorrel_devbackend.

#include "Backend/NativeConfig.h"
#include "Backend/NativeSessionStore.h"
#include "DevBackend.h"
#include "Support/TlsTrust.h"

#include <QDateTime>
#include <QJsonObject>
#include <memory>

// An empty backend in memory, trusted, and configured as the one the client calls.
inline std::unique_ptr<DevBackend> startLocalBackend(const QString &dataDir, QString *error)
{
    DevBackendOptions options;
    options.dataDir = dataDir;
    options.memory = true;
    options.seed = false;
    auto backend = std::make_unique<DevBackend>(options);
    if (!backend->start(error))
        return nullptr;
    TlsTrust::trustAdditionalCa(backend->caPath());
    NativeConfig::setInformationDictionary(
        QJsonObject{{"SUPABASE_URL", backend->baseUrl()}, {"SUPABASE_ANON_KEY", backend->anonKey()}});
    return backend;
}

// The session the sign-in service hands out for a user the backend made.
inline NativeAuthSession sessionFrom(const DevSession &dev, const QString &email)
{
    NativeAuthSession session;
    session.accessToken = dev.accessToken;
    session.refreshToken = dev.refreshToken;
    session.expiresIn = dev.expiresIn;
    session.expiresAt = QDateTime::fromSecsSinceEpoch(dev.expiresAt, Qt::UTC);
    session.user.id = QUuid::fromString(dev.userId);
    session.user.email = email;
    session.provider = QStringLiteral("email");
    return session;
}

// A new user ("<name><n>@example.com"), made by the backend and stored as the
// session; returns it.
inline NativeAuthSession signInNewUser(DevBackend &backend, NativeSessionStore &sessions, const QString &name, int n)
{
    const QString email = QStringLiteral("%1%2@example.com").arg(name).arg(n);
    const NativeAuthSession session = sessionFrom(backend.createUser(email, {}), email);
    sessions.save(session);
    return session;
}
