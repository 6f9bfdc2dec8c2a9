// The workspace with its real views over a large library (50,000 items unless
// QUORREL_BENCH_ITEMS says otherwise; 200 folders, 1,000 read-later and 1,000 to-do
// items): how long the interface thread stops answering for a search keystroke, for
// an added and an edited item until its card is shown, and for opening the Later
// and To-do lists. A stall is the longest gap between two turns of the event loop
// (a zero-interval ping), so it holds the handler and whatever it queued, not only
// the handler.
//
// `bench_workspace_views added` (or `edited`) makes five such changes and nothing else
// after the scene is built, for callgrind to count (run with --collect-atstart=no): the
// store's setter and everything the event loop runs for it until it is idle.
// `bench_workspace_views later` (or `todo`) opens that list five times the same way.

#include "BenchTiming.h"
#include "Library/LibraryMasonryView.h"
#include "StoreTestAccess.h"
#include "Sidebar/DeferredPanel.h"
#include "Support/Clock.h"
#include "Window/WorkspaceContent.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

QUuid idFor(int i, int salt)
{
    return QUuid(uint(i * 2654435761u + salt), ushort(i), ushort(0x4000 | salt), 0x80, uchar(i >> 8), 1, 2, 3, 4, 5,
                 uchar(salt));
}

const char *const kWords[] = {"market", "report",  "design", "travel",  "recipe", "garden", "python", "music",
                              "rivers", "economy", "health", "history", "cinema", "physics", "poetry", "coffee"};
const char *const kForeign[] = {"Über die Stadt", "La cuisine de saison", "東京の朝", "Как устроены реки",
                                "El arte de viajar", "Notizie dal mondo"};
const char *const kKinds[] = {"link", "image", "link", "sticker", "doc", "link", "table", "document", "canvas", "link"};

NativeLibraryItem libraryItem(int i)
{
    NativeLibraryItem item;
    item.id = idFor(i, 1);
    item.kind = QString::fromLatin1(kKinds[i % 10]);
    // Titles of varied length, some in other scripts.
    QString title = i % 7 == 0 ? QString::fromUtf8(kForeign[i % 6])
                               : QStringLiteral("%1 notes on %2").arg(kWords[i % 16], kWords[(i / 16) % 16]);
    for (int w = 0; w < i % 4; ++w)
        title += QLatin1Char(' ') + QString::fromLatin1(kWords[(i + w * 5) % 16]);
    item.title = title + QStringLiteral(" %1").arg(i);
    item.url = QUrl(QStringLiteral("https://site%1.example.com/articles/%2").arg(i % 211).arg(i));
    item.source = QStringLiteral("site%1").arg(i % 211);
    QString body;
    for (int w = 0; w < 30 + i % 40; ++w)
        body += QString::fromLatin1(kWords[(i * 7 + w * 3) % 16]) + QLatin1Char(w % 9 == 8 ? '.' : ' ');
    item.bodyText = body;
    if (i % 5 == 0)
        item.metadata.insert(QStringLiteral("note"), QStringLiteral("remember the %1 part").arg(kWords[(i + 9) % 16]));
    item.createdAt = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 613);
    item.updatedAt = item.createdAt;
    item.processingStatus = QStringLiteral("completed");
    return item;
}

DeferredItem deferred(int i, DeferredItemType type)
{
    DeferredItem item;
    item.id = idFor(i, type == DeferredItemType::task ? 5 : 4);
    item.itemType = type;
    item.title = i % 3 == 0 ? QStringLiteral("A rather longer title about %1 and %2 and what came of it, number %3")
                                  .arg(kWords[i % 16], kWords[(i + 3) % 16])
                                  .arg(i)
                            : QStringLiteral("Read about %1 %2").arg(kWords[i % 16]).arg(i);
    if (i % 2)
        item.url = QUrl(QStringLiteral("https://later%1.example.org/%2").arg(i % 31).arg(i));
    if (type == DeferredItemType::task && i % 4 == 0)
        item.notes = QStringLiteral("ask about %1").arg(kWords[(i + 5) % 16]);
    item.status = i % 5 ? DeferredStatus::pending : DeferredStatus::completed;
    if (i % 4)
        item.remindAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC).addDays(i % 40);
    item.sortOrder = i;
    item.createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 53);
    item.updatedAt = item.createdAt;
    return item;
}

// The longest gap between two turns of the event loop while `ms` pass, in
// milliseconds, with `action` run at the first turn.
double longestStall(int ms, const std::function<void()> &action)
{
    QEventLoop loop;
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer ping;
    ping.setInterval(0);
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        last = 0;
        ping.start();
        action();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    ping.stop();
    return longest;
}

void settle(int ms = 150)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Scene {
    NativeAppState store;
    std::unique_ptr<WorkspaceVM> vm;
    std::unique_ptr<QWidget> window;
    WorkspaceContent *content = nullptr;
    QList<NativeLibraryItem> items;
    int next = 0;

    explicit Scene(int count)
    {
        NativeAppStateTestAccess access(store);
        QList<FavoriteFolder> folders;
        for (int f = 0; f < 200; ++f) {
            FavoriteFolder folder;
            folder.id = idFor(f, 3);
            folder.name = QStringLiteral("Folder %1").arg(f);
            folder.sortOrder = f;
            if (f >= 40)
                folder.parentID = idFor(f % 40, 3);
            folders.append(folder);
        }
        for (int i = 0; i < count; ++i)
            items.append(libraryItem(i));
        next = count;
        QList<NativeFolderItem> links;
        for (int i = 0; i < count; i += 3) {
            NativeFolderItem link;
            link.folderID = idFor(i % 200, 3);
            link.favoriteID = items[i].id;
            links.append(link);
        }
        QList<DeferredItem> later;
        for (int i = 0; i < 1000; ++i) {
            later.append(deferred(i, DeferredItemType::readLater));
            later.append(deferred(i, DeferredItemType::task));
        }
        access.setIsAuthenticated(true);
        access.setFolders(folders);
        access.setFolderItems(links);
        access.setLibraryItems(items);
        access.setItems(later);
        access.setLibraryLoadState(NativeDataLoadState::loaded);
        access.setDeferredItemsLoadState(NativeDataLoadState::loaded);
        access.setHasLoadedInitialData(true);
        vm = std::make_unique<WorkspaceVM>(store);
        vm->setFrontSurfaceTest([] { return false; });
        vm->setFilter(WorkspaceSection::later, QStringLiteral("all"));
        vm->setFilter(WorkspaceSection::todo, QStringLiteral("all"));
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        content = new WorkspaceContent(*vm, window.get());
        content->setGeometry(0, 0, 1400, 900);
        window->show();
        settle(400);
    }

    // Typing "gard" a letter at a time, as a user does (a letter every 120 ms),
    // then clearing the field.
    double typing()
    {
        const QString word = QStringLiteral("gard");
        double worst = 0;
        for (qsizetype n = 1; n <= word.size(); ++n)
            worst = std::max(worst, longestStall(120, [&] { vm->setSearchQuery(word.left(n)); }));
        // The last keystroke's results once the search ends.
        worst = std::max(worst, longestStall(800, [] {}));
        vm->setSearchQuery(QString());
        settle();
        return worst;
    }

    double addOne()
    {
        NativeLibraryItem added = libraryItem(next++);
        added.createdAt = QDateTime::currentDateTimeUtc();
        added.updatedAt = added.createdAt;
        items.prepend(added);
        const double stall =
            longestStall(300, [&] { NativeAppStateTestAccess(store).setLibraryItems(items); });
        return stall;
    }

    double editOne()
    {
        NativeLibraryItem &item = items[items.size() / 2];
        item.title = item.title.value_or(QString()) + QStringLiteral(" (edited)");
        item.updatedAt = QDateTime::currentDateTimeUtc();
        return longestStall(300, [&] { NativeAppStateTestAccess(store).setLibraryItems(items); });
    }

    // One change, counted by callgrind from the setter until the event loop has had
    // 300 ms to run what it queued (no ping: an idle loop costs nothing).
    void profiledChange(bool add)
    {
        if (add) {
            NativeLibraryItem added = libraryItem(next++);
            added.createdAt = QDateTime::currentDateTimeUtc();
            added.updatedAt = added.createdAt;
            items.prepend(added);
        } else {
            NativeLibraryItem &item = items[items.size() / 2];
            item.title = item.title.value_or(QString()) + QStringLiteral(" (edited)");
            item.updatedAt = QDateTime::currentDateTimeUtc();
        }
        const QList<NativeLibraryItem> copy = items; // the list handed over, as a caller builds one
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        CALLGRIND_TOGGLE_COLLECT;
        NativeAppStateTestAccess(store).setLibraryItems(copy);
        loop.exec();
        CALLGRIND_TOGGLE_COLLECT;
    }

    // One opening of a list, counted by callgrind as a change is.
    void profiledOpen(WorkspaceSection kind)
    {
        settle(1000);
        std::unique_ptr<DeferredPanelView> panel;
        QEventLoop loop;
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        CALLGRIND_TOGGLE_COLLECT;
        vm->toggleDeferredPanel(kind);
        panel = std::make_unique<DeferredPanelView>(*vm, kind, 700, window.get());
        panel->move(240, 40);
        panel->show();
        loop.exec();
        CALLGRIND_TOGGLE_COLLECT;
        panel.reset();
        vm->toggleDeferredPanel(kind);
        settle();
    }

    double openList(WorkspaceSection kind)
    {
        settle(1000); // what an earlier change left queued is not this stall
        std::unique_ptr<DeferredPanelView> panel;
        const double stall = longestStall(400, [&] {
            vm->toggleDeferredPanel(kind);
            panel = std::make_unique<DeferredPanelView>(*vm, kind, 700, window.get());
            panel->move(240, 40);
            panel->show();
        });
        panel.reset();
        vm->toggleDeferredPanel(kind);
        settle();
        return stall;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv); // no timing loops of its own: the figures are the printed stalls
    const int count = benchItems(50000);
    Scene scene(count);
    if (argc == 2 && (qstrcmp(argv[1], "added") == 0 || qstrcmp(argv[1], "edited") == 0)) {
        const bool add = qstrcmp(argv[1], "added") == 0;
        // Every card measured first, as the slices behind the first screens would by now.
        if (auto *grid = scene.window->findChild<LibraryMasonryView *>())
            grid->layoutNow();
        settle(500);
        for (int k = 0; k < 5; ++k)
            scene.profiledChange(add);
        std::printf("%d library items: five %s items counted\n", count, argv[1]);
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (argc == 2 && (qstrcmp(argv[1], "later") == 0 || qstrcmp(argv[1], "todo") == 0)) {
        const WorkspaceSection kind = qstrcmp(argv[1], "later") == 0 ? WorkspaceSection::later : WorkspaceSection::todo;
        for (int k = 0; k < 5; ++k)
            scene.profiledOpen(kind);
        std::printf("%d library items: the %s list opened five times\n", count, argv[1]);
        std::fflush(stdout);
        std::_Exit(0);
    }
    double keystroke = 1e300, added = 1e300, edited = 1e300, later = 1e300, todo = 1e300;
    // The best of three rounds: the figures a busy machine disturbs least.
    for (int round = 0; round < 3; ++round) {
        keystroke = std::min(keystroke, scene.typing());
        added = std::min(added, scene.addOne());
        edited = std::min(edited, scene.editOne());
        later = std::min(later, scene.openList(WorkspaceSection::later));
        todo = std::min(todo, scene.openList(WorkspaceSection::todo));
    }
    std::printf("\n%d library items, 200 folders, 1,000 read-later and 1,000 to-do items; longest stall of the "
                "interface thread:\nsearch keystroke %.1f ms, added item %.1f ms, edited item %.1f ms, "
                "opening Later %.1f ms, opening To-do %.1f ms; a frame is 16.7 ms\n",
                count, keystroke, added, edited, later, todo);
    constexpr double frame = 16.7;
    const QByteArray at = QByteArray::number(count);
    const auto row = [&](const char *what, double ms) {
        benchRow(QByteArray("workspace views at " + at + ": " + what + ", frames").constData(), ms / frame, "<=", 1);
    };
    row("stall per search keystroke", keystroke);
    row("stall for an added item", added);
    row("stall for an edited item", edited);
    row("stall opening the Later list", later);
    row("stall opening the To-do list", todo);
    std::fflush(stdout);
    std::_Exit(0);
}
