#include "InnerBrowserProfile.h"

#include <QDir>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace InnerBrowserProfile {

namespace {

struct Current {
    QPointer<QWebEngineProfile> profile;
    std::optional<QUuid> user;
};

Current &current()
{
    static Current value;
    return value;
}

void removeStorage(const QStringList &paths)
{
    for (const QString &path : paths)
        if (!path.isEmpty())
            QDir(path).removeRecursively();
}

void applySettings(QWebEngineProfile *profile)
{
    QWebEngineSettings *settings = profile->settings();
    // Pages are web pages: none of them reads the user's files.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

} // namespace

QString storageName(const QUuid &userID)
{
    return QStringLiteral("browser-") + userID.toString(QUuid::Id128);
}

QWebEngineProfile *forUser(const std::optional<QUuid> &userID)
{
    Current &now = current();
    if (now.profile && now.user == userID)
        return now.profile;
    if (now.profile)
        signOut();
    auto *profile = userID ? new QWebEngineProfile(storageName(*userID)) : new QWebEngineProfile();
    if (userID)
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    applySettings(profile);
    now.profile = profile;
    now.user = userID;
    return profile;
}

void release()
{
    Current &now = current();
    QPointer<QWebEngineProfile> profile = now.profile;
    now.profile = nullptr;
    now.user.reset();
    delete profile.data();
}

QString storagePath()
{
    const Current &now = current();
    if (!now.profile || now.profile->isOffTheRecord())
        return {};
    return now.profile->persistentStoragePath();
}

void signOut()
{
    Current &now = current();
    QPointer<QWebEngineProfile> profile = now.profile;
    now.profile = nullptr;
    now.user.reset();
    if (!profile)
        return;
    QStringList paths;
    if (!profile->isOffTheRecord())
        paths << profile->persistentStoragePath() << profile->cachePath();
    profile->clearHttpCache();
    delete profile.data();
    removeStorage(paths);
}

} // namespace InnerBrowserProfile
