#pragma once

// The end of the inner browser in a test that opened web pages: the pages go,
// then the profile, while the application still runs (as on sign-out). The
// including test links quorrel_ui.

#include "Detail/BrowserModule.h"
#include "Detail/InnerBrowserPagePool.h"

#include <QTest>

// Drops every pooled page and waits until they are gone; false after ten seconds.
// qWaitFor also runs the deferred deletions asked for outside any event loop, as
// the pool's are.
inline bool dropInnerBrowserPages()
{
    bool gone = false;
    InnerBrowserPagePool::shared().discardAll([&] { gone = true; });
    return QTest::qWaitFor([&] { return gone; }, 10000);
}

// The pages, then the browser module's profile, if the module was loaded.
inline bool releaseInnerBrowser()
{
    if (!dropInnerBrowserPages())
        return false;
    if (BrowserPaneFactory *browser = BrowserModule::loadedFactory())
        browser->releaseProfile();
    return true;
}
