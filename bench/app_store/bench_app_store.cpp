// What the user sees first at start-up: the cached library (5,000 items, 500
// folders, 5,000 folder links) and read-later list (1,000 items) applied to
// the store from their snapshots: read, decode, decorate the folders, publish.
// Set against the bare QJsonDocument::fromJson of the same bytes.

#include "Backend/NativeDeferredCache.h"
#include "Backend/NativeLibraryCache.h"
#include "Backend/NativeSessionStore.h"
#include "BenchTiming.h"
#include "Platform/NativeNotifications.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Store/NativeAppState.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Fills an in-memory snapshot store through the real cache writers, then times how long the app's
// store takes to apply those snapshots and how long a plain JSON parse of the same bytes takes.
// One Fixture, built on first use, serves the registered benchmarks and the closing measurement in
// main. The snapshots are keyed by this user id, so the saved session has to carry the same one.
const QUuid kUser = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

// The product wraps modulo 2^32, and as the multiplier is odd, different i give different first
// fields. The salt, 1 for items, 2 for read-later and 3 for folders, keeps the groups apart;
// idFor(1, 1) starts with 2654435762.
QUuid idFor(int i, int salt)
{
    return QUuid(uint(i * 2654435761u + salt), ushort(i), ushort(0x4000 | salt), 0x80, uchar(i >> 8), 1, 2, 3, 4, 5, uchar(salt));
}

// Member order matters: the store holds pointers to the sessions, network and notifications
// declared above it, and members are destroyed in reverse order, so it goes before them.
struct Fixture {
    MemorySecureStore secure;
    NativeSessionStore sessions{&secure};
    MemorySnapshotStore snapshots;
    QNetworkAccessManager network;
    NativeNotificationManager notifications{QDBusConnection(QStringLiteral("none"))};
    std::unique_ptr<NativeAppState> store;
    QByteArray libraryBytes;
    QByteArray deferredBytes;

    Fixture()
    {
        // Must come before the cache writes, which take no store argument and go to the shared
        // one; the bytes are read back from this object below.
        SnapshotStore::setShared(&snapshots);
        const QDateTime base(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
        QList<FavoriteFolder> folders;
        for (int f = 0; f < 500; ++f) {
            FavoriteFolder folder;
            folder.id = idFor(f, 3);
            folder.name = QStringLiteral("Folder %1").arg(f);
            folder.emoji = QStringLiteral("📚");
            folder.sortOrder = f;
            folders.append(folder);
        }
        QList<NativeLibraryItem> items;
        QList<NativeFolderItem> links;
        for (int i = 0; i < 5000; ++i) {
            NativeLibraryItem item;
            item.id = idFor(i, 1);
            item.url = QUrl(QStringLiteral("https://example%1.com/a/%2").arg(i % 97).arg(i));
            item.title = QStringLiteral("Saved item %1").arg(i);
            // Odd items get an image address, so half of the records carry the optional field.
            if (i % 2)
                item.imageURL = QUrl(QStringLiteral("https://img.example.com/%1.jpg").arg(i));
            item.createdAt = base.addSecs(i);
            items.append(item);
            // Each folder gets ten items: item 1234 goes to folder 234 at position 2.
            links.append(NativeFolderItem{folders[i % 500].id, item.id, i / 500, std::nullopt});
        }
        QList<DeferredItem> deferred;
        for (int i = 0; i < 1000; ++i) {
            DeferredItem d;
            d.id = idFor(i, 2);
            d.url = QUrl(QStringLiteral("https://news.example.com/%1").arg(i));
            d.title = QStringLiteral("Read later %1").arg(i);
            d.createdAt = d.updatedAt = base.addSecs(i);
            deferred.append(d);
        }
        NativeLibraryCache::write(kUser, folders, items, links);
        NativeDeferredCache::write(kUser, deferred);
        // A snapshot that was not stored reads back as empty bytes, which the check below turns
        // into a stop rather than a timing of nothing.
        libraryBytes = snapshots.read(NativeLibraryCache::key(kUser)).value_or(QByteArray());
        deferredBytes = snapshots.read(NativeDeferredCache::key(kUser)).value_or(QByteArray());
        if (libraryBytes.isEmpty() || deferredBytes.isEmpty())
            qFatal("snapshot over the size limit: the benchmark data must fit");

        // Signed out at construction, so no start-up load runs; then the session
        // the snapshots belong to.
        NativeAppState::Services services{&sessions, &network, &notifications};
        store = std::make_unique<NativeAppState>(services);
        NativeAuthSession session;
        session.accessToken = session.refreshToken = QStringLiteral("t");
        session.user.id = kUser;
        sessions.save(session);
    }

    // One pass is both calls in this order: the first starts from the stored snapshots, the second
    // settles them into the store.
    void apply()
    {
        store->readCachedSnapshotsAhead();
        store->settleCachedSnapshots();
    }
    // The baseline decodes both snapshots to JSON and stops there, so the gap between parse() and
    // apply() is the cost of everything past the parser.
    void parse() const
    {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(libraryBytes));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(deferredBytes));
    }
};

Fixture &fixture()
{
    // A local static, not a global, so that the network manager and the store are created after
    // main has made the QCoreApplication.
    static Fixture f;
    return f;
}

void BM_ParseSnapshots(benchmark::State &state)
{
    for (auto _ : state)
        fixture().parse();
    // Both snapshot benchmarks count the same bytes, so their throughput figures compare directly.
    state.SetBytesProcessed(state.iterations() * (fixture().libraryBytes.size() + fixture().deferredBytes.size()));
}

void BM_ApplySnapshots(benchmark::State &state)
{
    for (auto _ : state)
        fixture().apply();
    state.SetBytesProcessed(state.iterations() * (fixture().libraryBytes.size() + fixture().deferredBytes.size()));
}

void BM_DecorateFolders(benchmark::State &state)
{
    // Works on the lists an earlier apply() left in the store; it loads nothing itself.
    const auto &s = *fixture().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeAppState::decorateFolders(s.folders(), s.folderItems(), s.libraryItems()));
}

// Benchmarks run in the order they are registered, so the apply pass has filled the store before
// the folder decoration is measured.
BENCHMARK(BM_ParseSnapshots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplySnapshots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecorateFolders)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Fixture &f = fixture();
    // Timed again outside the benchmark library, as the ratio needs both numbers in one place.
    const double parse = bestOf(15, [&] { f.parse(); });
    const double apply = bestOf(15, [&] { f.apply(); });
    std::printf("\nsnapshots of 5,000 items, 500 folders, 5,000 links, 1,000 read-later items (%.2f MB): "
                "parse %.2f ms, apply %.2f ms, ratio %.2f\n",
                (f.libraryBytes.size() + f.deferredBytes.size()) / 1e6, parse, apply, apply / parse);
    // The fixture is static and outlives main, so the store is destroyed here, while the
    // QCoreApplication still exists.
    f.store.reset();
    // Clears the shared pointer before the snapshot store it points to goes away with the static
    // fixture.
    SnapshotStore::setShared(nullptr);
    return 0;
}
