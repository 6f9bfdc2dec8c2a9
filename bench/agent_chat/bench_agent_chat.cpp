// The chat's stream reader on a 5 MB event stream cut into random chunks, set
// against the npm eventsource-parser under node on the same bytes and chunks.

#include "AgentChat/ChatEventStreamReader.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>

namespace {

// Builds a repeatable event stream and a repeatable list of chunk sizes, feeds one through the
// reader in pieces of the other, and times it. The same bytes and sizes reach a node process as
// two files, so both sides do equal work. Fixed random seeds hold this together: separate calls
// for the sizes have to give equal lists. main runs the registered benchmark first, then the
// comparison, which trades one line on stdin for one line of JSON per turn.
QByteArray makeStream(qsizetype target)
{
    QByteArray out;
    QRandomGenerator rng(7);
    // Kept without braces so that it can be spliced into the middle of an object; each place that
    // uses it supplies the braces and commas around it.
    const QByteArray ids = R"("thread_id":"11111111-2222-4333-8444-555555555555","run_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")";
    // The size is tested between events, so the stream ends on a whole event and runs slightly
    // past the target.
    for (int i = 0; out.size() < target; ++i) {
        // Line ends change in blocks of 50 events: 0 to 49 use CRLF, 50 to 149 use LF, 150 to 199
        // use CRLF again. The reader meets both within one stream.
        const char *eol = (i / 50) % 3 == 0 ? "\r\n" : "\n";
        switch (i % 10) {
        case 0:
            out += QByteArray("event: progress") + eol + "data: {" + ids + R"(,"label":"Searching your library","stage":"searching"})" + eol + eol;
            break;
        case 5: {
            // A card spread over several data lines.
            out += QByteArray("event: card") + eol;
            out += QByteArray("data: {\"block\": {\"type\": \"library_card\",") + eol;
            // The break falls between JSON tokens, where a newline is plain whitespace, so the
            // data lines joined by newlines still parse as one object.
            out += QByteArray("data:   \"item_id\": \"") + QByteArray::number(i) + "\", \"title\": \"Notes on item " + QByteArray::number(i) + "\"},";
            out += eol + QByteArray("data: ") + ids + "}" + eol + eol;
            break;
        }
        default: {
            QByteArray piece;
            // Gives 3 to 14 words, as bounded(12) yields 0 to 11.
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
    // Every eighth size is 1 to 16384 bytes and the others 1 to 1500, so chunks cut through lines,
    // escapes and CRLF pairs.
    QList<int> sizes;
    QRandomGenerator rng(11);
    for (int i = 0; i < 4096; ++i)
        sizes.append(1 + int(rng.bounded(i % 8 == 0 ? 16384 : 1500)));
    return sizes;
}

const QByteArray &stream()
{
    // Built on the first call and shared from then on. Callers fetch it before they start a clock,
    // or the building would be timed too.
    static const QByteArray s = makeStream(5 * 1024 * 1024);
    return s;
}

int readOnce(const QByteArray &bytes, const QList<int> &sizes)
{
    int events = 0;
    ChatEventStreamReader reader([&](const QString &, const ChatStreamPayload &payload) {
        // What the chat room keeps of each event, read as it reads it.
        benchmark::DoNotOptimize(payload);
        ++events;
        return true;
    });
    qsizetype at = 0;
    // The sizes start over when the list runs out, so the list must not be empty: the modulo would
    // divide by zero.
    for (int i = 0; at < bytes.size(); i = (i + 1) % sizes.size()) {
        // The last chunk is cut to what is left, which keeps sliced() within its bounds.
        const qsizetype n = qMin<qsizetype>(sizes.at(i), bytes.size() - at);
        reader.feed(QByteArrayView(bytes).sliced(at, n));
        at += n;
    }
    // Comes after the last chunk, so that the reader learns the stream has ended before the count
    // is returned.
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

// The sides take turns pass by pass, each in one process that stays up, so that a
// busy spell of the machine (this one's pace changes from one tenth of a second to
// the next) falls on both, and ours run on the processor node's did; the best and
// the median pass of each are set side by side. Both first run the same untimed
// warm-up passes, so that both are compared at their steady pace.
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
    // Closed before node starts, so that the buffered bytes are on disk when the script opens the
    // file.
    s.close();
    QByteArray sizesText;
    for (int n : chunkSizes())
        sizesText += QByteArray::number(n) + ' ';
    c.write(sizesText);
    c.close();
    constexpr int kWarmUp = 10, kTurns = 30;
    QProcess node;
    node.start(QStringLiteral("node"), {script, peer, s.fileName(), c.fileName(), QString::number(kWarmUp)});
    if (!node.waitForStarted(10000)) {
        std::printf("node did not start; no ratio\n");
        return;
    }
    const QList<int> sizes = chunkSizes();
    // The stream and sizes already exist here, so these passes warm up the reader alone.
    for (int i = 0; i < kWarmUp; ++i)
        readOnce(stream(), sizes);
    QList<double> theirs, ours;
    int theirEvents = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        node.write("1\n");
        // No event loop runs here, so the waitFor calls are what move bytes between the processes.
        // The two-minute limit applies to each wait, not to the whole run.
        while (!node.canReadLine()) {
            if (!node.waitForReadyRead(120000)) {
                std::printf("node run failed: %s\n", node.readAllStandardError().constData());
                return;
            }
        }
        // A line that isn't a JSON object gives an empty one, which adds no times for that turn.
        const QJsonObject out = QJsonDocument::fromJson(node.readLine()).object();
        for (const QJsonValue t : out.value(u"times").toArray())
            theirs.append(t.toDouble());
        theirEvents = out.value(u"events").toInt();
        onProcessor(lastProcessorOf(node.processId()), [&] {
            // The clock starts inside the callback, so the move to the other processor stays out
            // of the measured time.
            QElapsedTimer t;
            t.start();
            readOnce(stream(), sizes);
            ours.append(double(t.nsecsElapsed()) / 1e6);
        });
    }
    // Ends the peer's standard input, the signal that no more turns follow; it then has ten
    // seconds to exit before it is killed.
    node.closeWriteChannel();
    if (!node.waitForFinished(10000))
        node.kill();
    // min_element on an empty list returns end(), which must not be dereferenced.
    if (theirs.isEmpty()) {
        std::printf("node gave no times; no ratio\n");
        return;
    }
    // One more untimed pass, to print our event count beside node's; differing counts would mean
    // the two sides did not read the same events.
    const int ourEvents = readOnce(stream(), chunkSizes());
    const double ourBest = *std::min_element(ours.begin(), ours.end());
    const double theirBest = *std::min_element(theirs.begin(), theirs.end());
    std::printf("stream reader, %.1f MB in random chunks, %d alternating passes a side:\n", stream().size() / 1048576.0,
                kTurns);
    std::printf("  ours best %.2f ms, median %.2f ms (%d events); eventsource-parser + JSON.parse best %.2f ms, median %.2f ms (%d events)\n",
                ourBest, median(ours), ourEvents, theirBest, median(theirs), theirEvents);
    std::printf("  ours / theirs: best %.2f, median %.2f (goal at most 0.5)\n", ourBest / theirBest,
                median(ours) / median(theirs));
    // The recorded row uses the medians, so one lucky pass on either side doesn't decide it.
    benchRow("chat stream reader / eventsource-parser + JSON.parse (median)", median(ours) / median(theirs), "<=", 0.5);
}

} // namespace

// The comparison runs whatever benchmark filter was given, and a skipped one still exits with 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareWithNode();
    return 0;
}
