// The canvas view model on a canvas of 2,000 items loaded from the local backend: what a pointer
// event of a drag costs, what one command costs until its model is published, and what the full
// projection costs that loading and undo still pay; the memory of 60 undo steps; and how much a
// note's snapshot grows when its text is committed again and again. Times are set against the
// 16.7 ms of a frame.

#include "BenchTiming.h"
#include "CanvasEditor/CanvasEditorVM.h"
#include "Canvas/YUpdateCodec.h"
#include "LocalBackendStore.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
constexpr double kFrameMs = 16.7;

QByteArray encodedCanvas(int items)
{
    CanvasYDoc doc(99);
    CanvasDocModel model(doc);
    model.seedEmptyDoc();
    QStringList notes;
    for (int i = 0; i < items; ++i) {
        const double x = (i % 50) * 260.0, y = (i / 50) * 200.0;
        switch (i % 5) {
        case 0:
        case 1: {
            const QString id = model.createNote({x, y, 220, 140}, QStringLiteral("#FFF5AB"), QString(), QString());
            model.setNoteParagraphs(id, {QStringLiteral("Note %1").arg(i), QStringLiteral("a second line of text")});
            notes.append(id);
            break;
        }
        case 2: model.insertItemCard(QUuid::createUuid().toString(QUuid::WithoutBraces), {x + 100, y + 40}); break;
        case 3: model.createBrushStroke({{x, y}, {x + 40, y + 30}, {x + 80, y + 10}}, 4); break;
        default:
            model.createConnector(CanvasEndpoint::attached(notes.value(notes.size() - 1)),
                                  CanvasEndpoint::attached(notes.value(notes.size() - 2)));
        }
    }
    doc.deleteSet().normalize();
    return YUpdateCodec::encode(doc.store(), doc.deleteSet());
}

struct Env {
    LocalBackendStore backend;
    std::unique_ptr<CanvasEditorVM> vm;
    QString note;

    Env()
    {
        QString error;
        if (!backend.start(&error)) qFatal("local backend: %s", qPrintable(error));
        backend.signIn();
        const QUuid canvas = (**run(backend.store().createCanvas(std::nullopt)).value).id;
        const QByteArray bytes = encodedCanvas(2000);
        run(backend.store().saveCanvasSnapshot(canvas, QString::fromLatin1(bytes.toBase64()), QString(), 0));
        vm = std::make_unique<CanvasEditorVM>(canvas, backend.store());
        run(vm->load());
        if (vm->model().items.size() != 2000) qFatal("loaded %d items", int(vm->model().items.size()));
        for (const CanvasItem &item : vm->model().items)
            if (item.as<CanvasNote>()) note = item.id();
    }
};

// As bestOf, with the event loop's turn between two commands outside the timing, as the user's
// commands come one event apart (the history packs the previous step in that turn).
template <class F>
double bestCommandOf(int runs, F &&command)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QCoreApplication::processEvents();
        best = std::min(best, bestOf(1, command));
    }
    return best;
}

Env *g_env = nullptr;

Env &env()
{
    if (!g_env) g_env = new Env;
    return *g_env;
}

void BM_DragStep(benchmark::State &state)
{
    CanvasEditorVM &vm = *env().vm;
    QStringList ids;
    QHash<QString, CanvasRect> originals;
    for (int i = 0; i < 20; ++i) {
        ids.append(vm.model().items.at(i * 7).id());
        if (const auto rect = vm.model().rectOf(ids.last())) originals.insert(ids.last(), *rect);
    }
    double step = 0;
    for (auto _ : state) vm.moveLive(ids, originals, {step += 1, step});
    vm.clearLiveRects();
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

void BM_CommandToModel(benchmark::State &state)
{
    CanvasEditorVM &vm = *env().vm;
    vm.select(env().note);
    int i = 0;
    for (auto _ : state) vm.setSelectionColor(CanvasPalette::canvasColors().at(i++ % 6));
}
BENCHMARK(BM_CommandToModel)->Unit(benchmark::kMillisecond);

void BM_FullProjection(benchmark::State &state)
{
    for (auto _ : state) env().vm->reproject();
}
BENCHMARK(BM_FullProjection)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    CanvasEditorVM &vm = *env().vm;
    const QString note = env().note;

    // A drag step: 20 moved items laid over the model.
    QStringList ids;
    QHash<QString, CanvasRect> originals;
    for (int i = 0; i < 20; ++i) {
        ids.append(vm.model().items.at(i * 7).id());
        if (const auto rect = vm.model().rectOf(ids.last())) originals.insert(ids.last(), *rect);
    }
    double offset = 0;
    const double drag = bestOf(50, [&] { vm.moveLive(ids, originals, {offset += 1, offset}); });
    vm.commitLiveRects();

    // One command with its undo step, until the model is published.
    vm.select(note);
    int colour = 0;
    const double command =
        bestCommandOf(30, [&] { vm.setSelectionColor(CanvasPalette::canvasColors().at(colour++ % 6)); });
    const double nudge = bestCommandOf(30, [&] { vm.nudge(1, 0); });
    int edits = 0;
    const double text = bestCommandOf(30, [&] { vm.applyText(note, QStringLiteral("Note\nedit %1").arg(edits++)); });
    // Thirty runs, about 0.2 s in all: longer than one of this machine's slow spells
    // (about a tenth of a second), which could cover ten of them.
    const double full = bestOf(30, [&] { vm.reproject(); });

    // Sixty undo steps, each a drag of one item as the surface makes it: a step, then the moved rect.
    for (int i = 0; i < 60; ++i) {
        const QString id = vm.model().items.at(i * 31).id();
        const std::optional<CanvasRect> rect = vm.model().rectOf(id);
        if (!rect) continue;
        vm.pushUndoSnapshot();
        vm.moveLive({id}, {{id, *rect}}, {10, 5});
        vm.commitLiveRects();
        QCoreApplication::processEvents(); // the steps come one event apart
    }
    const double undoMB = double(vm.undoMemoryBytes()) / (1024.0 * 1024.0);
    const double snapshotKB = double(vm.undoStack().last().size()) / 1024.0;

    // A 2,000-character note committed 200 times with one character changed each time.
    QString body(2000, u'x');
    vm.applyText(note, body);
    const qsizetype before = YUpdateCodec::encode(vm.doc()->store(), vm.doc()->deleteSet()).size();
    for (int i = 0; i < 200; ++i) {
        body[i * 9] = u'y';
        vm.applyText(note, body);
    }
    vm.doc()->deleteSet().normalize();
    const qsizetype growth = YUpdateCodec::encode(vm.doc()->store(), vm.doc()->deleteSet()).size() - before;

    std::printf("\n2,000 items. drag step %.4f ms (%.4f of a frame; goal <= 0.1)\n"
                "command to published model: colour %.3f ms (%.3f), nudge %.3f ms (%.3f), text commit %.3f ms (%.3f);"
                " goal <= 0.25\n"
                "full projection %.2f ms (%.2f of a frame; load, undo, redo, agent reload; goal <= 0.5)\n"
                "60 undo steps: %.2f MB as encoded bytes (one snapshot %.0f KB); %.2f of the 5 MB goal\n"
                "2,000-character note recommitted 200 times: snapshot grew %lld bytes\n",
                drag, drag / kFrameMs, command, command / kFrameMs, nudge, nudge / kFrameMs, text, text / kFrameMs, full,
                full / kFrameMs, undoMB, snapshotKB, undoMB / 5, qlonglong(growth));
    benchRow("canvas drag step, frames", drag / kFrameMs, "<=", 0.1);
    benchRow("canvas command to published model (slowest of three), frames",
             std::max({command, nudge, text}) / kFrameMs, "<=", 0.25);
    benchRow("canvas full projection, frames", full / kFrameMs, "<=", 0.5);
    benchRow("canvas 60 undo steps, MB", undoMB, "<=", 5);
    // The local backend needs the application's event loop to stop.
    delete g_env;
    return 0;
}
