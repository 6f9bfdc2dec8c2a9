/*
 * Keeps settings in an INI file through one QSettings object, with each access made under the same
 * mutex. Callers get their store from shared(), which returns the object given to setShared()
 * while one is set and otherwise a file-backed store built on first need.
 */
#include "UserSettings.h"

#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

namespace {
// Not owned: the object must outlive its use here, until another one or nullptr is set.
UserSettings *g_userSettingsOverride = nullptr;
}

// One QSettings object is not meant for several threads at once; the lock makes it so.
struct FileUserSettings::Impl {
    QMutex mutex;
    std::unique_ptr<QSettings> settings;
};

FileUserSettings::FileUserSettings(const QString &path) : d(std::make_unique<Impl>())
{
    // Keys such as "quorrel.theme" hold dots and slashes-free names; IniFormat keeps them readable.
    const QString file = path.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quorrel/Quorrel.conf")
        : path;
    d->settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}

FileUserSettings::~FileUserSettings() = default;

QVariant FileUserSettings::value(const QString &key, const QVariant &fallback) const
{
    QMutexLocker lock(&d->mutex);
    return d->settings->value(key, fallback);
}

void FileUserSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&d->mutex);
    d->settings->setValue(key, value);
}

void FileUserSettings::remove(const QString &key)
{
    QMutexLocker lock(&d->mutex);
    d->settings->remove(key);
}

bool FileUserSettings::contains(const QString &key) const
{
    QMutexLocker lock(&d->mutex);
    return d->settings->contains(key);
}

UserSettings &UserSettings::shared()
{
    if (g_userSettingsOverride)
        return *g_userSettingsOverride;
    // Built when control first gets here, so a program that sets an override before its first
    // shared() call leaves the file unopened.
    static FileUserSettings settings;
    return settings;
}

void UserSettings::setShared(UserSettings *settings)
{
    g_userSettingsOverride = settings;
}
