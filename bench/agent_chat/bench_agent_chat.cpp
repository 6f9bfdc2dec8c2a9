// The chat's stream reader on a 5 MB event stream cut into random chunks, set
// against the npm eventsource-parser under node on the same bytes and chunks.

#include "AgentChat/ChatEventStreamReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QByteArray makeStream(qsizetype target)
{
    QByteArray out;
    QRandomGenerator rng(7);
    const QByteArray ids = R"("thread_id":"11111111-2222-4333-8444-555555555555","run_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")";
    for (int i = 0; out.size() < target; ++i) {
        const char *eol = (i / 50) % 3 == 0 ? "\r\n" : "\n";
        switch (i % 10) {
        case 0:
            out += QByteArray("event: progress") + eol + "data: {" + ids + R"(,"label":"Searching your library","stage":"searching"})" + eol + eol;
            break;
        case 5: {
            // A card spread over several data lines.
            out += QByteArray("event: card") + eol;
            out += QByteArray("data: {\"block\": {\"type\": \"library_card\",") + eol;
            out += QByteArray("data:   \"item_id\": \"") + QByteArray::number(i) + "\", \"title\": \"Notes on item " + QByteArray::number(i) + "\"},";
            out += eol + QByteArray("data: ") + ids + "}" + eol + eol;
            break;
        }
        default: {
            QByteArray piece;
            const int words = 3 + int(rng.bounded(12));
            for (int w = 0; w < words; ++w)
                piece += w % 4 == 0 ? "garden " : (w % 4 == 1 ? "\\u82b1\\u56ed " : "notes ");
            out += QByteArray("event: message.delta") + eol + "data: {" + ids + ",\"delta\":\"" + piece + "\"}" + eol + eol;
        }
        }
    }
    return out;
}

QList<int> chunkSizes()
{
    QList<int> sizes;
    QRandomGenerator rng(11);
    for (int i = 0; i < 4096; ++i)
        sizes.append(1 + int(rng.bounded(i % 8 == 0 ? 16384 : 1500)));
    return sizes;
}

const QByteArray &stream()
{
    static const QByteArray s = makeStream(5 * 1024 * 1024);
    return s;
}

int readOnce(const QByteArray &bytes, const QList<int> &sizes)
{
    int events = 0;
    ChatEventStreamReader reader([&](const QString &, const JsonValueRef &payload) {
        // What the chat room keeps of each event, decoded as it does.
        benchmark::DoNotOptimize(ChatStreamPayload::fromJson(JsonReader(payload)));
        ++events;
        return true;
    });
    qsizetype at = 0;
    for (int i = 0; at < bytes.size(); i = (i + 1) % sizes.size()) {
        const qsizetype n = qMin<qsizetype>(sizes.at(i), bytes.size() - at);
        reader.feed(QByteArrayView(bytes).sliced(at, n));
        at += n;
    }
    reader.finish();
    return events;
}

void BM_ChatStreamReader(benchmark::State &state)
{
    const QByteArray &bytes = stream();
    const QList<int> sizes = chunkSizes();
    int events = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(events = readOnce(bytes, sizes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["events"] = events;
}
BENCHMARK(BM_ChatStreamReader)->Unit(benchmark::kMillisecond);

// The same work measured once more outside Google Benchmark, for the ratio line.
double ourMsPerPass(int passes)
{
    const QList<int> sizes = chunkSizes();
    readOnce(stream(), sizes);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < passes; ++i)
        readOnce(stream(), sizes);
    return double(t.nsecsElapsed()) / 1e6 / passes;
}

void compareWithNode()
{
    const QString peer = QStringLiteral(QUORREL_SOURCE_DIR "/devbackend/peer");
    const QString script = QStringLiteral(QUORREL_SOURCE_DIR "/bench/agent_chat/eventsource_peer.mjs");
    if (!QFile::exists(peer + QStringLiteral("/node_modules/eventsource-parser/package.json"))) {
        std::printf("eventsource-parser not installed (run ./scripts/deps.sh); no ratio\n");
        return;
    }
    QTemporaryDir dir;
    QFile s(dir.filePath(QStringLiteral("stream.txt")));
    QFile c(dir.filePath(QStringLiteral("chunks.txt")));
    if (!s.open(QIODevice::WriteOnly) || !c.open(QIODevice::WriteOnly))
        return;
    s.write(stream());
    s.close();
    QByteArray sizesText;
    for (int n : chunkSizes())
        sizesText += QByteArray::number(n) + ' ';
    c.write(sizesText);
    c.close();
    const int passes = 10;
    QProcess node;
    node.start(QStringLiteral("node"), {script, peer, s.fileName(), c.fileName(), QString::number(passes)});
    if (!node.waitForFinished(300000) || node.exitCode() != 0) {
        std::printf("node run failed: %s\n", node.readAllStandardError().constData());
        return;
    }
    const QJsonObject out = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    const double theirs = out.value(u"msPerPass").toDouble();
    const double ours = ourMsPerPass(passes);
    const int ourEvents = readOnce(stream(), chunkSizes());
    std::printf("stream reader, %.1f MB in random chunks: ours %.2f ms/pass (%d events), eventsource-parser + JSON.parse %.2f ms/pass (%d events)\n",
                stream().size() / 1048576.0, ours, ourEvents, theirs, out.value(u"events").toInt());
    std::printf("ratio eventsource-parser / ours: %.2fx (above 1 means ours is faster)\n", theirs / ours);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareWithNode();
    return 0;
}
