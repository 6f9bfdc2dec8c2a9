/*
 * Decides which addresses may be requested as thumbnails, and under which key, and keeps the two
 * sources shared by the whole program.
 */
#include "RemoteImageSource.h"

#include "Cards.h"

namespace {
// Plain pointers that take no ownership, null until set.
RemoteImageSource *g_thumbnails = nullptr;
RemoteImageSource *g_siteIcons = nullptr;
} // namespace

// An empty key means the address is refused. The fragment is dropped, so a.png#x and a.png#y share
// one key.
QString RemoteImageSource::requestKey(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    // Site icons have their own source; they are no thumbnails.
    const QUrl favicons = BookmarkSourceLine::faviconService();
    if (url.host().compare(favicons.host(), Qt::CaseInsensitive) == 0 && url.path() == u"/s2/favicons")
        return {};
    return url.adjusted(QUrl::RemoveFragment).toString();
}

RemoteImageSource *RemoteImageSource::thumbnails() { return g_thumbnails; }
void RemoteImageSource::setThumbnails(RemoteImageSource *source) { g_thumbnails = source; }
RemoteImageSource *RemoteImageSource::siteIcons() { return g_siteIcons; }
void RemoteImageSource::setSiteIcons(RemoteImageSource *source) { g_siteIcons = source; }
