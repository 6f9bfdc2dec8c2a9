/*
 * Supplies the version text and the web addresses the application is configured with, letting an
 * address through only after one shared https filter.
 */
#include "AppInfo.h"

#include "Platform/UserSettings.h"

#include <QCoreApplication>

namespace AppInfo {

QString shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

std::optional<QUrl> httpsAddress(const QString &text)
{
    // Strict parsing leaves a malformed address invalid instead of repairing it, and an address
    // carrying user info (name@host) is refused too.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

static std::optional<QUrl> configured(const char *environment, const QString &settingKey)
{
    // A non-blank environment value decides alone: if the filter refuses it, the setting is not
    // consulted.
    const QString fromEnv = qEnvironmentVariable(environment);
    if (!fromEnv.trimmed().isEmpty())
        return httpsAddress(fromEnv);
    return httpsAddress(UserSettings::shared().value(settingKey).toString());
}

std::optional<QUrl> webSiteURL()
{
    return configured("QUORREL_WEB_URL", QStringLiteral("quorrel.webSiteURL"));
}

std::optional<QUrl> updateFeedURL()
{
    return configured("QUORREL_UPDATE_FEED_URL", QStringLiteral("quorrel.updateFeedURL"));
}

} // namespace AppInfo
