// Decoding the user's whole library is on the start-up path: 5,000 library_items
// rows and 2,000 deferred_items rows, from their reply bytes into records. The
// yardstick is node's bare JSON.parse of the same bytes (no records at all);
// Qt's bare parse and the decode through Qt's tree are printed beside it.
// The decode is timed up to the records, as node's parse is timed up to its
// tree; freeing the records is timed on its own (node frees its trees later, in
// garbage collections that fall into some of its runs).

#include "Backend/NativeModels.h"
#include "Backend/NativeSupabaseClient.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

QString uuidFor(int i, int salt)
{
    return QStringLiteral("%1-%2-4%3-8%4-%5")
        .arg(uint(i * 2654435761u + salt), 8, 16, QLatin1Char('0'))
        .arg(uint(i % 65536), 4, 16, QLatin1Char('0'))
        .arg(uint(salt % 4096), 3, 16, QLatin1Char('0'))
        .arg(uint((i * 7) % 4096), 3, 16, QLatin1Char('0'))
        .arg(uint(i) * 31u + uint(salt), 12, 16, QLatin1Char('0'));
}

QByteArray libraryRows(int count)
{
    static const char *kinds[] = {"link", "image", "document", "doc", "sticker", "canvas", "table"};
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        const QByteArray kind = kinds[i % 7];
        const bool hasURL = kind == "link" || kind == "image" || kind == "document";
        out += "{\"id\":\"" + uuidFor(i, 1).toLatin1() + "\",\"user_id\":\"" + uuidFor(7, 9).toLatin1() + "\",\"kind\":\"" + kind + "\"";
        out += hasURL ? QByteArray(",\"source_url\":\"https://www.example" + QByteArray::number(i % 97) + ".com/articles/" + QByteArray::number(i) + "?ref=home\"")
                      : QByteArray(",\"source_url\":null");
        out += ",\"title\":\"Saved item number " + QByteArray::number(i) + " about something worth reading\"";
        out += ",\"source\":\"example" + QByteArray::number(i % 97) + ".com\",\"source_domain\":\"example.com\"";
        out += i % 3 == 0 ? QByteArray(",\"image_url\":\"https://cdn.example.com/img/" + QByteArray::number(i) + ".jpg\"") : QByteArray(",\"image_url\":null");
        out += ",\"body_text\":\"" + QByteArray(kind == "doc" ? 400 : 120, 'x') + "\"";
        out += ",\"metadata\":{\"file_name\":\"report-" + QByteArray::number(i) + ".pdf\",\"page_count\":" + QByteArray::number(i % 40)
            + ",\"lang\":\"en\",\"reading_minutes\":" + QByteArray::number((i % 13) + 0.5) + ",\"has_video\":false,\"tags\":[\"a\",\"b\"]}";
        out += ",\"processing_status\":\"ready\",\"ai_summary\":\"" + QByteArray(160, 's') + "\"";
        out += ",\"created_at\":\"2025-0" + QByteArray::number(1 + i % 9) + "-1" + QByteArray::number(i % 10)
            + "T08:30:12.123456+00:00\",\"updated_at\":\"2025-10-01T09:00:00Z\",\"deleted_at\":null}";
    }
    return out + "]";
}

QByteArray deferredRows(int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        const bool task = i % 2;
        out += "{\"id\":\"" + uuidFor(i, 2).toLatin1() + "\",\"user_id\":\"" + uuidFor(7, 9).toLatin1() + "\"";
        out += task ? QByteArray(",\"url\":null") : QByteArray(",\"url\":\"https://news.example.org/story/" + QByteArray::number(i) + "\"");
        out += ",\"title\":\"Deferred item " + QByteArray::number(i) + "\",\"source\":\"news.example.org\"";
        out += ",\"favicon_url\":\"https://news.example.org/favicon.ico\",\"image_url\":null";
        out += QByteArray(",\"item_type\":\"") + (task ? "task" : "read_later") + "\",\"status\":\"pending\",\"priority\":\"normal\"";
        out += ",\"notes\":\"" + QByteArray(60, 'n') + "\",\"remind_at\":" + (task ? QByteArray("\"2025-11-01T09:00:00Z\"") : QByteArray("null"));
        out += ",\"sort_order\":" + QByteArray::number(i) + ",\"created_at\":\"2025-10-01T08:00:00.5+08:00\",\"updated_at\":\"2025-10-02T08:00:00Z\"";
        out += ",\"completed_at\":null,\"expires_at\":\"2025-12-01T00:00:00Z\",\"deleted_at\":null}";
    }
    return out + "]";
}

// Each body as the network layer hands a reply to the decode (see Json::padForParse).
QByteArray asReply(QByteArray bytes)
{
    bytes.squeeze();
    Json::padForParse(bytes);
    return bytes;
}

const QByteArray &libraryBytes()
{
    static const QByteArray bytes = asReply(libraryRows(benchItems(5000)));
    return bytes;
}

const QByteArray &deferredBytes()
{
    static const QByteArray bytes = asReply(deferredRows(2000));
    return bytes;
}

void BM_ParseLibrary(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(libraryBytes()));
    state.SetBytesProcessed(state.iterations() * libraryBytes().size());
}

void BM_DecodeLibrary(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<NativeLibraryItem>>(libraryBytes()));
    state.SetBytesProcessed(state.iterations() * libraryBytes().size());
}

void BM_DecodeLibraryKept(benchmark::State &state)
{
    for (auto _ : state) {
        auto items = NativeSupabaseClient::decodeReply<QList<NativeLibraryItem>>(libraryBytes());
        benchmark::DoNotOptimize(items);
        state.PauseTiming();
        items = {};
        state.ResumeTiming();
    }
}

void BM_DecodeLibraryThroughQt(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::decodeWithQt<QList<NativeLibraryItem>>(libraryBytes(), JsonDateStyle::Iso8601));
    state.SetBytesProcessed(state.iterations() * libraryBytes().size());
}

void BM_ParseDeferred(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(deferredBytes()));
}

void BM_DecodeDeferred(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<DeferredItem>>(deferredBytes()));
}

BENCHMARK(BM_ParseLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibraryKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibraryThroughQt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDeferred)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDeferred)->Unit(benchmark::kMillisecond);

// node's bare JSON.parse of both bodies, in one node process that stays up
// between rounds, as our decode does; times() is empty when node cannot run.
class NodeParse {
public:
    explicit NodeParse(int warmUp)
    {
        QFile library(m_dir.filePath(QStringLiteral("library.json"))), deferred(m_dir.filePath(QStringLiteral("deferred.json")));
        if (!library.open(QIODevice::WriteOnly) || !deferred.open(QIODevice::WriteOnly))
            return;
        library.write(libraryBytes());
        deferred.write(deferredBytes());
        library.close();
        deferred.close();
        m_node.start(QStringLiteral("node"), {QStringLiteral(QUORREL_SOURCE_DIR "/bench/client_core/json_parse_peer.mjs"),
                                              library.fileName(), deferred.fileName(), QString::number(warmUp)});
        m_running = m_node.waitForStarted(10000);
    }
    ~NodeParse()
    {
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(10000))
            m_node.kill();
    }
    qint64 pid() const { return m_node.processId(); }
    // Each of `runs` runs in ms; empty when node cannot run.
    QList<double> times(int runs)
    {
        if (!m_running)
            return {};
        m_node.write(QByteArray::number(runs) + '\n');
        while (!m_node.canReadLine()) {
            if (!m_node.waitForReadyRead(120000)) {
                m_running = false;
                return {};
            }
        }
        QList<double> out;
        for (const QJsonValue t : QJsonDocument::fromJson(m_node.readLine()).object().value(u"times").toArray())
            out.append(t.toDouble());
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_node;
    bool m_running = false;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // `bench_client_core decode`: only ten decodes of both bodies, nothing else, for
    // profiling them (callgrind counts are comparable between builds).
    if (argc == 2 && qstrcmp(argv[1], "decode") == 0) {
        libraryBytes();
        deferredBytes();
        for (int i = 0; i < 10; ++i) {
            benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<NativeLibraryItem>>(libraryBytes()));
            benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<DeferredItem>>(deferredBytes()));
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Rounds alternate between node and our decode, so that a busy spell of the
    // machine falls on both, and ours run on the processor node's did; the best
    // and the median run of each are compared.
    // They run first, before Qt's trees have been built and freed in this process.
    // Both sides first run the same untimed warm-up, long enough for node's heap
    // to stop growing (a dozen parses of these bodies) and for our first runs'
    // page faults to pass: the median compares the two at their steady pace.
    constexpr int kWarmUp = 20;
    NodeParse node(kWarmUp);
    for (int i = 0; i < kWarmUp; ++i) {
        benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<NativeLibraryItem>>(libraryBytes()));
        benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<DeferredItem>>(deferredBytes()));
    }
    QList<double> nodeRuns, decodeRuns, freeRuns, withFreeRuns;
    // The sides take turns run by run. This machine's pace changes in spells about as
    // long as a few runs (a plain loop of fixed work takes from 10 to 17 ms from one
    // tenth of a second to the next): with longer turns a spell could fall on one side
    // only and decide the ratio. Fifty turns a side.
    constexpr int kRounds = 50, kRunsPerRound = 1;
    for (int round = 0; round < kRounds; ++round) {
        nodeRuns += node.times(kRunsPerRound);
        // Ours run on the processor node's parse ran on (see lastProcessorOf).
        const int cpu = lastProcessorOf(node.pid());
        onProcessor(cpu, [&] {
            for (int run = 0; run < kRunsPerRound; ++run) {
                QList<NativeLibraryItem> items;
                QList<DeferredItem> deferred;
                decodeRuns.append(bestOf(1, [&] {
                    items = NativeSupabaseClient::decodeReply<QList<NativeLibraryItem>>(libraryBytes());
                    deferred = NativeSupabaseClient::decodeReply<QList<DeferredItem>>(deferredBytes());
                    benchmark::DoNotOptimize(items);
                    benchmark::DoNotOptimize(deferred);
                }));
                freeRuns.append(bestOf(1, [&] {
                    items = {};
                    deferred = {};
                }));
                withFreeRuns.append(decodeRuns.last() + freeRuns.last());
            }
        });
    }
    const double parse = bestOf(15, [] {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(libraryBytes()));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(deferredBytes()));
    });
    const double decode = bestOf(15, [] {
        benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<NativeLibraryItem>>(libraryBytes()));
        benchmark::DoNotOptimize(NativeSupabaseClient::decodeReply<QList<DeferredItem>>(deferredBytes()));
    });
    const double viaQt = bestOf(15, [] {
        benchmark::DoNotOptimize(Json::decodeWithQt<QList<NativeLibraryItem>>(libraryBytes(), JsonDateStyle::Iso8601));
        benchmark::DoNotOptimize(Json::decodeWithQt<QList<DeferredItem>>(deferredBytes(), JsonDateStyle::Iso8601));
    });
    std::printf("\n%d library_items + 2,000 deferred_items (%.2f MB), best of 15:\n", benchItems(5000),
                (libraryBytes().size() + deferredBytes().size()) / 1e6);
    std::printf("  whole decode into records %.2f ms; through Qt's tree %.2f ms; Qt's bare parse %.2f ms\n", decode,
                viaQt, parse);
    std::printf("  decode / Qt's bare parse: %.2f\n", decode / parse);
    if (!nodeRuns.isEmpty()) {
        const double nodeBest = *std::min_element(nodeRuns.begin(), nodeRuns.end());
        const double decodeBest = *std::min_element(decodeRuns.begin(), decodeRuns.end());
        std::printf("  %d alternating rounds of %d run: decode into records best %.2f ms, median %.2f ms; node's bare "
                    "JSON.parse best %.2f ms, median %.2f ms\n",
                    kRounds, kRunsPerRound, decodeBest, median(decodeRuns), nodeBest, median(nodeRuns));
        std::printf("  freeing the records afterwards: best %.2f ms, median %.2f ms\n",
                    *std::min_element(freeRuns.begin(), freeRuns.end()), median(freeRuns));
        std::printf("  decode / node's parse: best %.2f, median %.2f (goal at most 1); decode and freeing / node's parse: "
                    "best %.2f, median %.2f\n",
                    decodeBest / nodeBest, median(decodeRuns) / median(nodeRuns),
                    *std::min_element(withFreeRuns.begin(), withFreeRuns.end()) / nodeBest,
                    median(withFreeRuns) / median(nodeRuns));
        benchRow("library decode / node's JSON.parse (median)", median(decodeRuns) / median(nodeRuns), "<=", 1);
    } else {
        std::printf("  node did not run: no ratio to its parse\n");
    }
    return 0;
}
