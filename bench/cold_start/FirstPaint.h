#pragma once
// What both cold-start children share: "painted" and the peak memory on standard
// output once the first frame that counts has been delivered, then quit. Widgets only, so the
// Widgets-only reference process can include it too.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace FirstPaint {

// The process's peak resident memory so far, in MB (VmHWM), or -1 where unknown.
inline double peakMemoryMB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb < 0 ? -1 : kb / 1024;
}

// The line the driver reads: "painted" and the peak memory at the first frame.
inline void report()
{
    // Read before the copy below, whose buffer would count.
    const double peak = peakMemoryMB();
    // For profiling one child run: where the memory is at the first frame, mapping by mapping.
    if (const QByteArray path = qgetenv("QUORREL_BENCH_SMAPS"); !path.isEmpty()) {
        QFile in(QStringLiteral("/proc/self/smaps")), out(QString::fromLocal8Bit(path));
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(in.readAll());
    }
    std::printf("painted %.1f\n", peak);
    std::fflush(stdout);
    // For a heap profiler: leaving here, without tearing anything down, makes every
    // allocation still alive at the first frame show as a leak.
    if (qEnvironmentVariableIsSet("QUORREL_BENCH_EXIT_AT_PAINT"))
        std::_Exit(0);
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
