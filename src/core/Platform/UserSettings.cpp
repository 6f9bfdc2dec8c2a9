#include "UserSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
UserSettings *g_userSettingsOverride = nullptr;
}

struct FileUserSettings::Impl {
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
    return d->settings->value(key, fallback);
}

void FileUserSettings::setValue(const QString &key, const QVariant &value)
{
    d->settings->setValue(key, value);
}

void FileUserSettings::remove(const QString &key)
{
    d->settings->remove(key);
}

bool FileUserSettings::contains(const QString &key) const
{
    return d->settings->contains(key);
}

UserSettings &UserSettings::shared()
{
    if (g_userSettingsOverride)
        return *g_userSettingsOverride;
    static FileUserSettings settings;
    return settings;
}

void UserSettings::setShared(UserSettings *settings)
{
    g_userSettingsOverride = settings;
}
