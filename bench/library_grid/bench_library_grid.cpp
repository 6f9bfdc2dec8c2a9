// Scrolling the library grid: 5,000 cards of every kind, most with a picture, in a
// 1200 x 900 view, moved 120 px a frame for 400 frames from the top. Each frame is set against
// the same frame of a plain QListView over 5,000 text rows; the memory figure is what
// the process grows by per card once every card was laid out and shown.
// Pictures come from a memory source that answers at once, as the thumbnail loader's
// memory cache does, so the figures are the view's own cost, not the network's.
// BENCH_NO_PICTURES=1 leaves every picture out, to tell the pictures' share of a frame.

#include "BenchTiming.h"
#include "DesignSystem/RemoteImageSource.h"
#include "Library/LibraryImages.h"
#include "Library/LibraryMasonryView.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int kCards = 5000;
constexpr int kStep = 120;
// 48,000 px: far more cards than the pictures kept, so most come back from the source.
constexpr int kFrames = 400;

class MemoryImages : public RemoteImageSource {
public:
    MemoryImages()
    {
        for (int i = 0; i < 32; ++i) {
            QImage image(640, 360 + (i * 53) % 600, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 11 % 360, 120, 200));
            m_pool.append(image);
        }
    }
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        done(m_pool.at(int(qHash(url.path()) % m_pool.size())));
    }

private:
    QList<QImage> m_pool;
};

QList<WorkspaceRecord> makeRecords()
{
    static const char *kinds[] = {"link", "image", "link", "sticker", "image", "doc", "link", "table", "document", "canvas"};
    QList<WorkspaceRecord> records;
    for (int i = 0; i < kCards; ++i) {
        NativeLibraryItem item;
        item.id = QUuid(uint(i * 2654435761u + 7), ushort(i), 0x4000, 0x80, uchar(i >> 8), 1, 2, 3, 4, 5, 6);
        item.kind = QString::fromLatin1(kinds[i % 10]);
        item.title = QStringLiteral("Card %1 about something worth keeping %2").arg(i).arg(QString(i % 5 * 9, QLatin1Char('x')));
        item.url = QUrl(QStringLiteral("https://site%1.example.com/a/%2").arg(i % 97).arg(i));
        if ((item.kind == u"link" || item.kind == u"image") && qEnvironmentVariableIsEmpty("BENCH_NO_PICTURES"))
            item.imageURL = QUrl(QStringLiteral("https://img.example.com/%1.jpg").arg(i));
        if (item.kind == u"sticker")
            item.bodyText = QStringLiteral("first line\nsecond line\nthird line");
        item.updatedAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(i * 60);
        records.append(WorkspaceRecord::ofLibrary(item));
    }
    return records;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Pass {
    double wallMs = 0; // per frame
    double cpuMs = 0;  // per frame, all threads (pictures are scaled on Qt's pool)
};

// One pass of `maxFrames` frames from the top (0: down to the bottom).
Pass scrollPass(QAbstractScrollArea &view, int maxFrames = kFrames)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    int frames = 0;
    const double cpuStart = processCpuMs();
    const double wall = bestOf(1, [&] {
        for (int y = 0; y <= bar->maximum() && (maxFrames == 0 || frames < maxFrames); y += kStep, ++frames) {
            bar->setValue(y);
            view.viewport()->repaint();
            QApplication::processEvents(); // late pictures and the relayouts they cause
        }
    });
    const int n = qMax(1, frames);
    return {wall / n, (processCpuMs() - cpuStart) / n};
}

struct Scene {
    NativeAppState store;
    WorkspaceVM vm{store};
    MemoryImages images;
    LibraryRecordsModel records;
    std::unique_ptr<LibraryMasonryView> grid;
    QStringListModel texts;
    QListView list;
    qint64 gridBytes = 0;

    Scene()
    {
        RemoteImageSource::setThumbnails(&images);
        RemoteImageSource::setSiteIcons(&images);
        const QList<WorkspaceRecord> all = makeRecords();
        QStringList titles;
        for (const WorkspaceRecord &r : all)
            titles << r.title().value_or(QString());
        records.apply(all);
        texts.setStringList(titles);
        list.setModel(&texts);
        list.setUniformItemSizes(true);
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel); // the same 120 px a frame
        list.resize(1200, 900);
        list.show();

        const qint64 before = residentBytes();
        grid = std::make_unique<LibraryMasonryView>(vm, &records);
        grid->resize(1200, 900);
        grid->show();
        grid->layoutNow();
        scrollPass(*grid, 0); // every card measured, shown, and its picture asked for once
        gridBytes = residentBytes() - before;
    }
};

Scene &scene()
{
    // Left to the end of the process: its views must not outlive the application object.
    static Scene *s = new Scene;
    return *s;
}

void BM_GridScrollFrame(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(scrollPass(*s.grid).wallMs);
}

void BM_ListScrollFrame(benchmark::State &state)
{
    Scene &s = scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(scrollPass(s.list).wallMs);
}

BENCHMARK(BM_GridScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ListScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Scene &s = scene();
    Pass grid{1e300, 1e300}, list{1e300, 1e300};
    for (int i = 0; i < 3; ++i) {
        const Pass g = scrollPass(*s.grid);
        const Pass l = scrollPass(s.list);
        grid = {std::min(grid.wallMs, g.wallMs), std::min(grid.cpuMs, g.cpuMs)};
        list = {std::min(list.wallMs, l.wallMs), std::min(list.cpuMs, l.cpuMs)};
    }
    const double pictures = double(s.grid->thumbnails()->heldBytes());
    std::printf("\n%d cards, %d columns, %.0f px of content, %d px a frame, %d frames\n"
                "grid frame %.3f ms (cpu %.3f), plain list frame %.3f ms (cpu %.3f): x%.2f wall, x%.2f cpu "
                "(goal at most x2)\n"
                "memory: %.1f KiB per card grown by the process over laying out and showing every card once;\n"
                "of it pictures %.1f MiB (a fixed budget, not per card), the rest %.2f KiB per card\n",
                kCards, s.grid->columnCount(), s.grid->contentHeight(), kStep, kFrames, grid.wallMs, grid.cpuMs,
                list.wallMs, list.cpuMs, grid.wallMs / list.wallMs, grid.cpuMs / list.cpuMs,
                double(s.gridBytes) / kCards / 1024, pictures / (1024 * 1024),
                (double(s.gridBytes) - pictures) / kCards / 1024);
    benchRow("library grid scroll frame / plain list (wall)", grid.wallMs / list.wallMs, "<=", 2);
    std::fflush(stdout);
    std::_Exit(0);
}
