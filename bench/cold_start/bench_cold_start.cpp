// Cold start of the signed-in window: a new process shows the workspace from the
// offline snapshot of a 5,000-item library (QUORREL_BENCH_ITEMS sets another count), measured from process start to the
// first painted frame of the library grid, as a ratio to a new process that shows
// an empty widgets window. Two references: the empty window shown by this same
// binary (it loads every library the application links; the inner browser is a
// module loaded on first use, so not the web engine) and bench_cold_start_plain,
// which links Qt Widgets only. The runs alternate; medians are compared. Each child
// also reports its peak resident memory at that first frame.
//
//   bench_cold_start            the driver (writes the snapshot, runs the rounds)
//   bench_cold_start empty|workspace <dir>   one child run
//   bench_cold_start <dir>                     only the snapshot, for profiling a child run
// A child run given QUORREL_BENCH_SMAPS=<file> copies its /proc/self/smaps there at
// the first frame: what each mapping holds resident at the moment the figure is read.

#include "Backend/NativeConfig.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "Platform/NativeNotifications.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Store/NativeAppState.h"
#include "Window/WorkspaceContent.h"
#include "Window/WorkspaceRoot.h"
#include "Window/WorkspaceShell.h"
#include "Window/MainColumn.h"
#include "DesignSystem/WindowSystem.h"
#include "BenchTiming.h"
#include "FirstPaint.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

const QUuid benchUser = QUuid::fromString(QStringLiteral("6a1f7c3e-2b9d-4e55-9a51-0c7d3e2f8b10"));

NativeAuthSession benchSession()
{
    NativeAuthSession session;
    session.accessToken = QStringLiteral("bench");
    session.refreshToken = QStringLiteral("bench");
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    session.user.id = benchUser;
    session.user.email = QStringLiteral("bench@example.com");
    session.provider = QStringLiteral("email");
    return session;
}

void writeSnapshot(const QString &dir)
{
    FileSnapshotStore store(dir);
    QList<FavoriteFolder> folders;
    FavoriteFolder inbox;
    inbox.id = QUuid::createUuid();
    inbox.name = QStringLiteral("Inbox");
    inbox.isDefault = true;
    folders.append(inbox);
    QList<NativeLibraryItem> items;
    QList<NativeFolderItem> links;
    const QDateTime base = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < benchItems(5000); ++i) {
        NativeLibraryItem item;
        item.id = QUuid::createUuid();
        item.kind = i % 3 == 0 ? QStringLiteral("sticker") : QStringLiteral("link");
        item.processingStatus = QStringLiteral("ready");
        item.title = QStringLiteral("Item %1 of the bench library").arg(i);
        if (i % 3 != 0)
            item.url = QUrl(QStringLiteral("https://example.com/%1").arg(i));
        item.createdAt = base.addSecs(-i * 60);
        items.append(item);
        NativeFolderItem link;
        link.folderID = inbox.id;
        link.favoriteID = item.id;
        link.sortOrder = i;
        links.append(link);
    }
    NativeLibraryCache::write(benchUser, folders, items, links, store);
    if (!NativeLibraryCache::read(benchUser, store))
        qFatal("the snapshot was not written (too large?)");
}

int child(const QString &mode, const QString &dir, int argc, char **argv)
{
    if (mode == QLatin1String("empty")) {
        QApplication app(argc, argv);
        return FirstPaint::showEmptyWindow();
    }
    // As the application starts.
    FontConfigurationReadAhead fonts;
    QApplication app(argc, argv);
    fonts.wait();
    // Offline: the backend address answers nothing, so the snapshot is what shows.
    NativeConfig::setInformationDictionary(QJsonObject{{"SUPABASE_URL", "https://127.0.0.1:9"}, {"SUPABASE_ANON_KEY", "bench"}});
    FileSnapshotStore snapshots(dir);
    SnapshotStore::setShared(&snapshots);
    MemoryUserSettings settings;
    UserSettings::setShared(&settings);
    MemorySecureStore secure;
    NativeSessionStore sessions(&secure);
    sessions.save(benchSession());
    QNetworkAccessManager network;
    NativeNotificationManager notifications{QDBusConnection(QStringLiteral("none"))};
    NativeAppState store(NativeAppState::Services{&sessions, &network, &notifications});
    QWidget window;
    window.resize(1320, 840);
    auto *root = new WorkspaceRoot(store, &window);
    root->setGeometry(window.rect());
    WorkspaceContent *content = root->shell()->mainColumn()->content();
    // The first frame that paints the grid's cards counts.
    FirstPaint::Filter painted;
    painted.counts = [content](QObject *watched) {
        return content->page() == WorkspaceContent::Page::library &&
               watched->objectName() == QLatin1String("qt_scrollarea_viewport");
    };
    app.installEventFilter(&painted);
    window.show();
    return app.exec();
}

struct Run {
    double ms = 0;
    double peakMB = 0; // peak resident memory at the first frame
};

Run runOnce(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        qFatal("child did not start");
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            qFatal("%s did not paint: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    const QByteArray line = process.readLine().trimmed();
    process.waitForFinished(10000);
    return {ms, line.mid(line.indexOf(' ') + 1).toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3)
        return child(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), argc, argv);
    QCoreApplication app(argc, argv);
    // Writes the snapshot into a given folder and stops (to profile one child run).
    if (argc == 2) {
        writeSnapshot(QString::fromLocal8Bit(argv[1]));
        return 0;
    }
    // Without a session bus every workspace start has libdbus launch one (dbus-launch forks a
    // daemon), which no desktop session does: that would be measured as start-up time.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        std::fprintf(stderr, "no session bus: each workspace start would launch one; run under dbus-run-session\n");
    QTemporaryDir dir;
    writeSnapshot(dir.path());
    const QString self = QCoreApplication::applicationFilePath();
    const QString plain = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_cold_start_plain");
    const QStringList emptyArgs{QStringLiteral("empty"), dir.path()};
    const QStringList workspaceArgs{QStringLiteral("workspace"), dir.path()};
    QList<double> empty, bare, workspace;
    QList<double> emptyMB, bareMB, workspaceMB;
    // Warms the file cache.
    runOnce(plain, {});
    runOnce(self, emptyArgs);
    runOnce(self, workspaceArgs);
    // Fifteen rounds: one start takes about a tenth of a second, as long as one of this
    // machine's slow spells, so a spell can slow a few starts of one kind; the median
    // of fifteen is not moved by them.
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        const Run b = runOnce(plain, {}), e = runOnce(self, emptyArgs), w = runOnce(self, workspaceArgs);
        bare.append(b.ms);
        empty.append(e.ms);
        workspace.append(w.ms);
        bareMB.append(b.peakMB);
        emptyMB.append(e.peakMB);
        workspaceMB.append(w.peakMB);
    }
    const double b = median(bare);
    const double e = median(empty);
    const double w = median(workspace);
    std::printf("cold start to first painted frame (medians of %d): workspace with %d items %.1f ms (best %.1f)\n"
                "  against an empty window of this binary %.1f ms (best %.1f): ratio %.2f\n"
                "  against an empty window of a Qt Widgets-only process %.1f ms (best %.1f): ratio %.2f (goal <= 2)\n"
                "peak memory at the first frame: workspace %.1f MB, empty window of this binary %.1f MB, "
                "Qt Widgets-only %.1f MB (x%.2f)\n",
                kRounds, benchItems(5000), w, *std::min_element(workspace.cbegin(), workspace.cend()), e,
                *std::min_element(empty.cbegin(), empty.cend()), w / e, b,
                *std::min_element(bare.cbegin(), bare.cend()), w / b, median(workspaceMB), median(emptyMB),
                median(bareMB), median(workspaceMB) / median(bareMB));
    // The goals against the plain window are for a 5,000-item library; at other sizes the
    // ratios above are for reading, and the library's own goals below are the rows.
    if (benchItems(5000) == 5000) {
        benchRow("cold start to first frame / Qt Widgets-only window (median)", w / b, "<=", 2);
        benchRow("cold start peak memory / Qt Widgets-only window (median)", median(workspaceMB) / median(bareMB), "<=", 2);
    }
    // What a large library may take: the first frame within a second, at most 250 MB.
    std::printf("  memory beyond the empty window of this binary: %.2f KB per item\n",
                (median(workspaceMB) - median(emptyMB)) * 1024 / benchItems(5000));
    benchRow("cold start to first frame with the library, ms (median)", w, "<=", 1000);
    benchRow("cold start peak memory at the first frame, MB (median)", median(workspaceMB), "<=", 250);
    return 0;
}
