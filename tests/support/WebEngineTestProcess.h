#pragma once

#include <QtGlobal>
#include <unistd.h>

// What a test process sets before the web engine starts: Chromium's sandbox
// refuses to start as root, which is how CI runs (the application itself always
// keeps it on), and no GPU process is started for pages that need none.
inline void prepareWebEngineTestProcess()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-software-rasterizer");
}
