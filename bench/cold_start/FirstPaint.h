#pragma once
// What both cold-start children share: "painted" on standard output once the
// first frame that counts has been delivered, then quit. Widgets only, so the
// Widgets-only reference process can include it too.

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <utility>

namespace FirstPaint {

inline void report()
{
    std::printf("painted\n");
    std::fflush(stdout);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Calls done once, after the first paint event an object it filters receives
// and that `counts` accepts.
struct Filter : QObject {
    std::function<bool(QObject *)> counts = [](QObject *) { return true; };
    std::function<void()> done = report;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && done && counts(watched))
            QMetaObject::invokeMethod(qApp, std::exchange(done, {}), Qt::QueuedConnection);
        return false;
    }
};

// An empty 1320 × 840 window: the reference start-up.
inline int showEmptyWindow()
{
    QWidget window;
    window.resize(1320, 840);
    Filter painted;
    window.installEventFilter(&painted);
    window.show();
    return qApp->exec();
}

} // namespace FirstPaint
