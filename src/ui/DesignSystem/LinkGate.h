#pragma once

#include <QUrl>
#include <functional>

// The one place that decides which links leave the app: the desktop browser and
// the inner browser open http and https addresses with a host, nothing else.
// Stored links come from imports, the agent and other clients, so they are
// checked when opened, never trusted because they were stored.
namespace LinkGate {

// http or https (any letter case) with a host.
bool isWebAddress(const QUrl &url);
// A typed or stored text as a web address, or an invalid URL when it is none.
QUrl webAddress(const QString &text);

// Opens a web address in the desktop browser; false (and nothing opened) for any
// other address or when the desktop refused.
bool openInBrowser(const QUrl &url);

// Tests replace the desktop hand-off; an empty function restores it.
using Opener = std::function<bool(const QUrl &)>;
void setOpener(Opener opener);

} // namespace LinkGate
