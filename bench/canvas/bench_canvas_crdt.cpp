// The canvas document's two hot paths: loading and saving a whole large canvas, and a run of
// sequential edits through the public operations. yjs_bench.mjs measures the reference
// implementation on the same data and runs this binary for the ratio.
#include "Canvas/CanvasYDoc.h"
#include "Canvas/YUpdateCodec.h"

#include <QFile>
#include <benchmark/benchmark.h>

namespace {
constexpr int kBlocks = 10000;
constexpr int kEdits = 10000;
const char *const kKeys[] = {"prop:xywh", "prop:index", "prop:color", "prop:rotate", "prop:scale",
                             "prop:lockedBySelf", "prop:hasMaxWidth", "prop:edgeless", "prop:background", "sys:version"};

// A canvas of blocks with text, like the one yjs_bench.mjs writes. When CANVAS_BENCH_UPDATE names
// a file (the update the reference implementation wrote), that update is measured instead.
QByteArray canvasUpdate()
{
    const QString path = qEnvironmentVariable("CANVAS_BENCH_UPDATE");
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) return file.readAll();
    }
    CanvasYDoc doc(1);
    YType *blocks = doc.rootMap(QStringLiteral("blocks"));
    for (int i = 0; i < kBlocks; ++i) {
        const QString id = QStringLiteral("block%1").arg(i);
        doc.mapSetType(blocks, id, YType::Kind::Map, [&](YType *block) {
            doc.mapSet(block, QStringLiteral("sys:id"), YAny::fromString(id));
            doc.mapSet(block, QStringLiteral("sys:flavour"), YAny::fromString(QStringLiteral("affine:note")));
            doc.mapSet(block, QStringLiteral("sys:version"), YAny::fromInt(1));
            doc.mapSet(block, QStringLiteral("prop:xywh"), YAny::fromString(QStringLiteral("[%1,%2,300,120]").arg(i % 100 * 320).arg(i / 100 * 140)));
            doc.mapSet(block, QStringLiteral("prop:index"), YAny::fromString(QStringLiteral("a%1").arg(i)));
            doc.mapSetType(block, QStringLiteral("sys:children"), YType::Kind::Array);
            doc.mapSetType(block, QStringLiteral("prop:text"), YType::Kind::Text, [&](YType *text) {
                doc.textInsert(text, 0, QStringLiteral("Block %1 text with a few words in it").arg(i));
                if (i % 10 == 0) {
                    doc.textDelete(text, 0, 5);
                    doc.textInsert(text, 0, QStringLiteral("Edited"));
                }
            });
        });
    }
    return YUpdateCodec::encode(doc.store(), doc.deleteSet());
}

void BM_LoadAndSaveCanvas(benchmark::State &state)
{
    const QByteArray update = canvasUpdate();
    for (auto _ : state) {
        CanvasYDoc doc(7);
        doc.integrate(YUpdateCodec::decode(update));
        doc.advanceClock();
        QByteArray saved = YUpdateCodec::encode(doc.store(), doc.deleteSet());
        benchmark::DoNotOptimize(saved);
    }
    state.counters["bytes"] = double(update.size());
}

// One text "ab" and, from as many clients, one character each inserted concurrently between "a"
// and "b": the case where every insert conflicts with all the others. yjs_bench.mjs builds the
// same update in the reference implementation.
QByteArray manyClientsUpdate(int clients)
{
    std::map<quint64, YClientStructs> store;
    auto add = [&](quint64 client, std::optional<YID> origin, std::optional<YID> rightOrigin, std::optional<YParentRef> parent,
                   std::optional<QString> key, YContent content) {
        auto item = std::make_unique<YItem>();
        item->id = {client, store[client].nextClock()};
        item->setOrigin(origin);
        item->setRightOrigin(rightOrigin);
        item->setParent(parent);
        item->setParentSub(key);
        item->content = std::move(content);
        store[client].client = client;
        store[client].structs.push_back(YStruct::fromItem(std::move(item)));
    };
    add(1, std::nullopt, std::nullopt, YParentRef::root(QStringLiteral("blocks")), QStringLiteral("t"), YContent::type(YTypeRef::Text));
    add(1, std::nullopt, std::nullopt, YParentRef::item({1, 0}), std::nullopt, YContent::string(QStringLiteral("ab")));
    for (int c = 0; c < clients; ++c) {
        add(quint64(100 + c), YID{1, 1}, YID{1, 2}, std::nullopt, std::nullopt, YContent::string(QStringLiteral("x")));
    }
    return YUpdateCodec::encode(store, {});
}

void BM_ManyClientsInsertAtOneSpot(benchmark::State &state)
{
    const QByteArray update = manyClientsUpdate(int(state.range(0)));
    for (auto _ : state) {
        CanvasYDoc doc(7);
        doc.integrate(YUpdateCodec::decode(update));
        benchmark::DoNotOptimize(doc.store().size());
    }
}

void BM_SequentialMapWritesAndTextInserts(benchmark::State &state)
{
    QStringList keys;
    for (const char *key : kKeys) keys << QString::fromLatin1(key);
    for (auto _ : state) {
        CanvasYDoc doc(7);
        YType *block = nullptr;
        YType *text = nullptr;
        doc.mapSetType(doc.rootMap(QStringLiteral("blocks")), QStringLiteral("b"), YType::Kind::Map, [&](YType *b) {
            block = b;
            doc.mapSetType(b, QStringLiteral("prop:text"), YType::Kind::Text, [&](YType *t) { text = t; });
        });
        for (int i = 0; i < kEdits; ++i) {
            doc.mapSet(block, keys[i % 10], YAny::fromString(QStringLiteral("[%1,%1,100,50]").arg(i)));
            doc.textInsert(text, 0, QStringLiteral("a"));
        }
        benchmark::DoNotOptimize(doc.nextClock());
    }
}
}

BENCHMARK(BM_LoadAndSaveCanvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialMapWritesAndTextInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyClientsInsertAtOneSpot)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
