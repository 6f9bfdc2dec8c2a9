// A store reload of 5,000 library items (one of them edited elsewhere: the one the
// record viewer shows, its title and text; the storage figures changed) while the record viewer, the settings and the digest are open:
// each screen's work on the UI thread for that reload, from the publication until
// the event queue is empty (its layouts, deletions and repaints included), set
// against one frame (16.7 ms). The time is the UI thread's processor time, the
// best of 30 reloads. A screen's share is the reload with that screen open
// less the reload with no screen open; the view model's own work is in both.

#include "Detail/Record/DetailRecordViewer.h"
#include "Digest/DigestView.h"
#include "Platform/UserSettings.h"
#include "Settings/SettingsView.h"
#include "StoreTestAccess.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <algorithm>
#include <QMessageBox>
#include "BenchTiming.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr int kItems = 5000;
constexpr int kEdited = 17;
constexpr double kFrameMs = 1000.0 / 60;

QUuid idFor(int i)
{
    return QUuid(uint(i * 2654435761u + 1), ushort(i), ushort(0x4001), 0x80, uchar(i >> 8), 1, 2, 3, 4, 5, 6);
}

// The UI thread's own processor time in milliseconds: work done, not time waited
// while other programs on a busy machine run.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Scene {
    MemoryUserSettings settings;
    std::unique_ptr<NativeAppState> store;
    std::unique_ptr<WorkspaceVM> vm;
    QWidget window;
    QList<NativeLibraryItem> before, after;
    StorageUsage usageBefore, usageAfter;
    bool edited = false;
    QPointer<DetailRecordViewer> viewer;

    Scene()
    {
        UserSettings::setShared(&settings);
        store = std::make_unique<NativeAppState>();
        vm = std::make_unique<WorkspaceVM>(*store);
        const QDateTime base(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
        for (int i = 0; i < kItems; ++i) {
            NativeLibraryItem item;
            item.id = idFor(i);
            item.kind = QStringLiteral("link");
            item.title = QStringLiteral("Notes on a subject, number %1").arg(i);
            item.url = QUrl(QStringLiteral("https://site%1.example.com/articles/%2").arg(i % 97).arg(i));
            item.source = QStringLiteral("site%1").arg(i % 97);
            item.bodyText = QStringLiteral("A longer body of text about the subject of item %1.").arg(i);
            item.createdAt = base.addSecs(i * 37 % 100000);
            before.append(item);
        }
        after = before;
        after[kEdited].title = QStringLiteral("Edited on another device");
        after[kEdited].bodyText = QStringLiteral("The body as the other device left it.");
        usageBefore.storageLimitBytes = 5'000'000'000;
        usageBefore.storageUsedBytes = 1'200'000'000;
        usageAfter = usageBefore;
        usageAfter.storageUsedBytes += 4'000'000;
        NativeAppStateTestAccess access(*store);
        access.setIsAuthenticated(true);
        access.setLibraryItems(before);
        access.setStorageUsage(usageBefore);
        window.resize(1400, 900);
        window.show();
        drain();
    }
    ~Scene()
    {
        vm.reset();
        store.reset();
        UserSettings::setShared(nullptr);
    }

    static void drain()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // One reload: the store publishes the items and the figures, the detail panel
    // hands its viewer the record as it now reads, and the events run out.
    void reload()
    {
        edited = !edited;
        NativeAppStateTestAccess access(*store);
        access.setLibraryItems(edited ? after : before);
        access.setStorageUsage(edited ? usageAfter : usageBefore);
        if (viewer)
            viewer->setRecord(WorkspaceRecord::ofLibrary((edited ? after : before).at(kEdited)));
        drain();
    }

    // The reload's best time with `open` making one screen in the window (none without).
    double reloadWith(const std::function<QWidget *(Scene &)> &open)
    {
        std::unique_ptr<QWidget> screen(open ? open(*this) : nullptr);
        if (screen) {
            screen->setGeometry(0, 0, 900, 900);
            screen->show();
        }
        for (int i = 0; i < 20; ++i) // the screen's first loads settle
            drain();
        for (int i = 0; i < 3; ++i)
            reload();
        double best = 1e300;
        for (int i = 0; i < 30; ++i) {
            const double start = threadMs();
            reload();
            best = std::min(best, threadMs() - start);
        }
        return best;
    }
};

// Made and dropped by main, while the application lives.
std::unique_ptr<Scene> g_scene;

Scene &scene()
{
    return *g_scene;
}

QWidget *openViewer(Scene &s)
{
    auto *viewer = new DetailRecordViewer(*s.vm, WorkspaceRecord::ofLibrary(s.before.at(kEdited)), &s.window);
    s.viewer = viewer;
    return viewer;
}
QWidget *openSettings(Scene &s) { return new SettingsView(*s.vm, false, &s.window); }
QWidget *openDigest(Scene &s) { return new DigestView(*s.vm, &s.window); }

void BM_ReloadAllThreeOpen(benchmark::State &state)
{
    Scene &s = scene();
    std::unique_ptr<QWidget> screens[] = {std::unique_ptr<QWidget>(openViewer(s)),
                                          std::unique_ptr<QWidget>(openSettings(s)),
                                          std::unique_ptr<QWidget>(openDigest(s))};
    for (auto &screen : screens)
        screen->show();
    Scene::drain();
    for (auto _ : state)
        s.reload();
}
BENCHMARK(BM_ReloadAllThreeOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_scene = std::make_unique<Scene>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Scene &s = scene();
    const double none = s.reloadWith({});
    const double viewer = s.reloadWith(openViewer) - none;
    const double settings = s.reloadWith(openSettings) - none;
    const double digest = s.reloadWith(openDigest) - none;
    std::printf("\nreload of %d library items (one edited, storage figures changed), no screen open: %.2f ms\n"
                "record viewer %.3f ms (%.2f of a frame), settings %.3f ms (%.2f), digest %.3f ms (%.2f); "
                "a frame is %.1f ms, the goal at most one frame each\n",
                kItems, none, viewer, viewer / kFrameMs, settings, settings / kFrameMs, digest, digest / kFrameMs,
                kFrameMs);
    benchRow("store reload with the record viewer open, frames", viewer / kFrameMs, "<=", 1);
    benchRow("store reload with the settings open, frames", settings / kFrameMs, "<=", 1);
    benchRow("store reload with the digest open, frames", digest / kFrameMs, "<=", 1);
    g_scene.reset();
    return 0;
}
