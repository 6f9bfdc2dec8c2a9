/*
 * Tests whether an address is http or https with a host, and passes such addresses to the desktop
 * browser or to a replacement function kept in one process-wide slot.
 */
#include "LinkGate.h"

#include <QDesktopServices>

namespace LinkGate {

namespace {
Opener &opener()
{
    static Opener current;
    return current;
}
} // namespace

bool isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl webAddress(const QString &text)
{
    // Strict mode yields an invalid URL for malformed text, where the tolerant mode would try to
    // repair it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

bool openInBrowser(const QUrl &url)
{
    if (!isWebAddress(url))
        return false;
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setOpener(Opener value)
{
    opener() = std::move(value);
}

} // namespace LinkGate
