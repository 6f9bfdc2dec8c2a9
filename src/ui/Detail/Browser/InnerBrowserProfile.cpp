#include "InnerBrowserProfile.h"

#include "Support/Clock.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

using namespace std::chrono_literals;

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

// The engine may still flush a profile's files for a moment after the profile
// is gone, so the removal is repeated a few times.
QCoro::Task<void> removeStorage(QStringList paths)
{
    for (const auto delay : {0ms, 500ms, 2000ms, 5000ms}) {
        if (delay.count() > 0)
            co_await Clock::shared().sleep(delay);
        for (const QString &path : paths)
            if (!path.isEmpty())
                QDir(path).removeRecursively();
    }
}

// Profiles of users who signed out while their files were still being written:
// only one user is signed in, so every other user's folder is left over.
void removeOtherUsers(const QString &ownPath)
{
    const QFileInfo own(ownPath);
    QDir root = own.dir();
    for (const QString &name : root.entryList({QStringLiteral("browser-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (name != own.fileName())
            QDir(root.filePath(name)).removeRecursively();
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
    if (userID) {
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        removeOtherUsers(profile->persistentStoragePath());
    }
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
