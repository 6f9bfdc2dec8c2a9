// A store list of 5,000 library items published again with one change, and
// shuffled: what the row-level model spends turning the new list into row
// signals. Each iteration applies the changed list and then the first list again
// (two updates), so every update is a real change.

#include "Store/StoreListModels.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>

namespace {

// Times how a LibraryItemsModel takes in a whole new list of items. One fixed list is built once
// and shared; each edit benchmark hands applyPair a function that alters a copy of it, and
// applyPair times the update to the altered list and the one back. The fill and clear benchmark
// drives a model of its own instead.
constexpr int kRows = 5000;

const QList<NativeLibraryItem> &baseList()
{
    static const QList<NativeLibraryItem> items = [] {
        QList<NativeLibraryItem> out;
        const QDateTime base(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
        for (int i = 0; i < kRows; ++i) {
            NativeLibraryItem item;
            // The product wraps at 32 bits, and the odd multiplier keeps the first field distinct
            // for each row: i = 0 gives 1, i = 1 gives 2654435762, i = 2 gives 1013904227.
            item.id = QUuid(uint(i * 2654435761u + 1), ushort(i), ushort(0x4000), 0x80, uchar(i >> 8), 1, 2, 3, 4, 5, 6);
            item.url = QUrl(QStringLiteral("https://example%1.com/a/%2").arg(i % 97).arg(i));
            item.title = QStringLiteral("Saved item %1").arg(i);
            item.userTags = {QStringLiteral("garden"), QStringLiteral("roses")};
            item.createdAt = base.addSecs(i);
            out.append(item);
        }
        return out;
    }();
    return items;
}

void applyPair(benchmark::State &state, const std::function<void(QList<NativeLibraryItem> &)> &change)
{
    QList<NativeLibraryItem> changed = baseList();
    // The edit detaches this copy, so the shared base list keeps its contents.
    change(changed);
    const QList<NativeLibraryItem> first = baseList();
    LibraryItemsModel model;
    // The model starts from the first list, untimed, so the first timed update already goes from
    // `first` to `changed`.
    model.apply(first);
    for (auto _ : state) {
        // Copies, untimed, so that neither list shares its data with what the model holds.
        state.PauseTiming();
        const QList<NativeLibraryItem> next(changed.begin(), changed.end());
        const QList<NativeLibraryItem> back(first.begin(), first.end());
        state.ResumeTiming();
        model.apply(next);
        model.apply(back);
    }
}

void BM_Unchanged(benchmark::State &state)
{
    // Both lists hold equal items in separate storage: the cost of an update that brings nothing
    // new.
    applyPair(state, [](QList<NativeLibraryItem> &) {});
}
void BM_EditOne(benchmark::State &state)
{
    applyPair(state, [](QList<NativeLibraryItem> &l) { l[kRows / 2].title = QStringLiteral("Renamed"); });
}
void BM_InsertOne(benchmark::State &state)
{
    applyPair(state, [](QList<NativeLibraryItem> &l) {
        NativeLibraryItem added = l.at(0);
        // A fresh id keeps the copy of row 0 from being a duplicate. The update back then removes
        // this row again.
        added.id = QUuid::createUuid();
        l.insert(kRows / 2, added);
    });
}
void BM_RemoveOne(benchmark::State &state)
{
    applyPair(state, [](QList<NativeLibraryItem> &l) { l.removeAt(kRows / 2); });
}
void BM_MoveThree(benchmark::State &state)
{
    applyPair(state, [](QList<NativeLibraryItem> &l) {
        // Each move sees the result of the one before: item 10 goes to row 4990, item 4981 to row
        // 20, item 2500 to row 1666.
        l.move(10, kRows - 10);
        l.move(kRows - 20, 20);
        l.move(kRows / 2, kRows / 3);
    });
}
void BM_Shuffled(benchmark::State &state)
{
    applyPair(state, [](QList<NativeLibraryItem> &l) {
        // The fixed seed repeats the same order on every run.
        QRandomGenerator random(11);
        std::shuffle(l.begin(), l.end(), random);
    });
}
void BM_FillAndClear(benchmark::State &state)
{
    LibraryItemsModel model;
    for (auto _ : state) {
        // The copying of the list is inside the timed part here, unlike in applyPair.
        model.apply(QList<NativeLibraryItem>(baseList().begin(), baseList().end()));
        model.apply({});
    }
}

BENCHMARK(BM_Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveThree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shuffled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillAndClear)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
