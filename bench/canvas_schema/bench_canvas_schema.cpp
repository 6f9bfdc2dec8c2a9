// Projection runs after every edit, so on a large canvas it must cost no more than loading the
// canvas does. A 5,000-item canvas built through the schema operations: notes with paragraphs,
// cards, text boxes, frames, strokes and connectors.
#include "Canvas/CanvasDocModel.h"
#include "Canvas/YUpdateCodec.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
// Builds one canvas through the schema operations, keeps it as an encoded update, and measures two
// things on it: turning the update back into a document, and projecting a document into a render
// model. The update is built once and shared, so each decode starts from equal bytes. The
// registered benchmarks give separate figures, and main then takes medians of both in alternation
// for the ratio.
constexpr int kItems = 5000;

const QByteArray &canvasUpdate()
{
    // The lambda runs on the first call alone; later calls return the same bytes.
    static const QByteArray update = [] {
        CanvasYDoc doc(1);
        CanvasDocModel model(doc);
        model.seedEmptyDoc();
        QStringList cards;
        for (int i = 0; i < kItems; ++i) {
            // A grid 70 columns wide with integer division for the row: item 75 sits at x 1500, y
            // 200. The 300 by 200 steps leave gaps between the 220 by 140 boxes.
            const CanvasRect rect{double(i % 70) * 300, double(i / 70) * 200, 220, 140};
            switch (i % 6) {
            case 0: {
                const QString note = model.createNote(rect, "#FFF5AB", {}, QStringLiteral("Note %1").arg(i));
                model.insertParagraph(note, QStringLiteral("First line of note %1").arg(i));
                model.insertParagraph(note, QStringLiteral("Second line with a few more words"));
                break;
            }
            case 1:
                // The number fills the last group of the id, padded with zeros to 12 digits, so
                // item 7 ends in 000000000007.
                cards.append(model.insertItemCard(QStringLiteral("6F1C2D3E-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')),
                                                  {rect.x, rect.y}));
                break;
            case 2: model.createTextElement(rect, QStringLiteral("Text box %1").arg(i)); break;
            case 3: model.createFrame(rect, QStringLiteral("Frame %1").arg(i)); break;
            case 4: {
                QList<CanvasPoint> points;
                // Twenty points that move right by 3.5 while the height repeats 0 to 9 in steps of
                // 2.25, which makes a zigzag and not a straight line.
                for (int p = 0; p < 20; ++p) points.append({rect.x + p * 3.5, rect.y + (p % 5) * 2.25});
                model.createBrushStroke(points, 3);
                break;
            }
            default:
                // Connectors join the two newest cards. At item 5 there is one card, so that
                // connector gets free ends; from item 11 on, with the cards of items 1 and 7, they
                // are attached.
                if (cards.size() >= 2)
                    model.createConnector(CanvasEndpoint::attached(cards.at(cards.size() - 2)),
                                          CanvasEndpoint::attached(cards.last(), QStringLiteral("left")));
                else
                    model.createConnector(CanvasEndpoint::free({0, 0}), CanvasEndpoint::free({10, 10}));
            }
        }
        doc.deleteSet().normalize();
        return YUpdateCodec::encode(doc.store(), doc.deleteSet());
    }();
    return update;
}

// Returns a new document that the caller owns. It is numbered 2, apart from the 1 that wrote the
// update, and its clock is advanced after the update is in.
std::unique_ptr<CanvasYDoc> decode()
{
    auto doc = std::make_unique<CanvasYDoc>(2);
    doc->integrate(YUpdateCodec::decode(canvasUpdate()));
    doc->advanceClock();
    return doc;
}

CanvasRenderModel project(CanvasYDoc &doc)
{
    // The callback answers 246 for any string, so no text measuring enters the projection's time.
    return CanvasDocModel(doc).project({}, [](const QString &) { return std::optional<double>(246); });
}

void BM_DecodeUpdate(benchmark::State &state)
{
    for (auto _ : state) benchmark::DoNotOptimize(decode());
}

void BM_ProjectCanvas(benchmark::State &state)
{
    // Decoded outside the loop; each iteration projects the same unchanged document.
    auto doc = decode();
    std::size_t items = 0;
    for (auto _ : state) {
        const CanvasRenderModel model = project(*doc);
        items = std::size_t(model.items.size());
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
}

// Decode and projection alternate, so that load from other work on the machine weighs on both.
std::pair<double, double> medianMs(CanvasYDoc &doc, int runs = 21)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> decodes, projections;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        // The decoded document is a temporary that dies at the end of this statement, so its
        // destruction is part of the measured time, as the render model's is below.
        benchmark::DoNotOptimize(decode());
        decodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Restarted so that the bookkeeping of the decode isn't charged to the projection.
        start = Clock::now();
        benchmark::DoNotOptimize(project(doc));
        projections.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(decodes.begin(), decodes.end());
    std::sort(projections.begin(), projections.end());
    // With 21 runs this is index 10, the true middle; an even count would take the upper of the
    // two middle values. runs must be at least 1.
    return {decodes[decodes.size() / 2], projections[projections.size() / 2]};
}
} // namespace

BENCHMARK(BM_DecodeUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectCanvas)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Asking for the size here builds the canvas before any benchmark runs, which keeps the
    // building out of the first decode.
    std::printf("canvas update: %d items, %lld bytes\n", kItems, static_cast<long long>(canvasUpdate().size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto doc = decode();
    const auto [decodeMs, projectMs] = medianMs(*doc);
    // A ratio of at most 1 means a projection costs no more than a load.
    std::printf("median decode %.2f ms, projection %.2f ms, projection / decode = %.2f\n", decodeMs, projectMs,
                projectMs / decodeMs);
    return 0;
}
