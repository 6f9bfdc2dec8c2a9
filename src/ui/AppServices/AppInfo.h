#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// What the build tells about itself and where its web pages live.
namespace AppInfo {

// The version shown on the settings page; "0" when the build carries none.
QString shortVersion();

// The service's web site, host of the sign-in page. From the environment
// (QUORREL_WEB_URL) or the setting "quorrel.webSiteURL"; only an https address
// with a host counts.
std::optional<QUrl> webSiteURL();

// The update feed, a small JSON document over https. From the environment
// (QUORREL_UPDATE_FEED_URL) or the setting "quorrel.updateFeedURL".
std::optional<QUrl> updateFeedURL();

// An https address with a host, else nothing.
std::optional<QUrl> httpsAddress(const QString &text);

} // namespace AppInfo
