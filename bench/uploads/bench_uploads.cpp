// An image upload decodes the photo once and writes two smaller JPEGs; the goal
// is at most twice the cost of one plain decode + full-size encode, which would
// be exceeded by a needless second decode or copy of the full bitmap.

#include "Backend/NativeUploadPreparation.h"
#include "BenchTiming.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// A 4096 x 3072 JPEG with smooth areas and fine grain, like a phone photo.
const QByteArray &photo()
{
    // Built on the first call and kept until the process ends, so both paths decode the very same
    // bytes and later calls cost nothing.
    static const QByteArray bytes = [] {
        QImage image(4096, 3072, QImage::Format_RGB32);
        // The fixed seed gives the same pixels, and so the same work for the codec, on every run.
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // One draw of 0 to 23 is shared by the three channels, so the grain shifts
                // brightness more than hue. The mask wraps sums past 255: at x = 4095 red is 255 +
                // 23 = 278 at most, stored as 22.
                const int grain = int(random.bounded(24u));
                line[x] = qRgb((x / 16 + grain) & 255, (y / 12 + grain) & 255, ((x + y) / 28 + grain) & 255);
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        return out;
    }();
    return bytes;
}

void prepareVariants()
{
    // Both derivatives below start from this one decoded image, not from the JPEG bytes.
    const NativeImageOriginal original = NativeUploadPreparation::prepareOriginal(photo(), QStringLiteral("image/jpeg"));
    benchmark::DoNotOptimize(NativeUploadPreparation::makeDerivative(original.image, 1600, 0.84));
    benchmark::DoNotOptimize(NativeUploadPreparation::makeDerivative(original.image, 640, 0.78));
}

void plainDecodeEncode()
{
    QBuffer in;
    // The data must be set before the buffer is opened: QBuffer ignores setData() while open.
    in.setData(photo());
    in.open(QIODevice::ReadOnly);
    const QImage image = QImageReader(&in).read();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The same quality as photo() uses, at the full 4096 x 3072.
    writer.setQuality(90);
    writer.write(image);
    benchmark::DoNotOptimize(out);
}

void BM_PrepareThreeVariants(benchmark::State &state)
{
    for (auto _ : state)
        prepareVariants();
}

void BM_PlainDecodeEncode(benchmark::State &state)
{
    for (auto _ : state)
        plainDecodeEncode();
}

BENCHMARK(BM_PrepareThreeVariants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDecodeEncode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin when constructed.
    // This replaces any value already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The ratio comes from these separate timings, not from the registered benchmarks above.
    const double variants = bestOf(5, prepareVariants);
    const double plain = bestOf(5, plainDecodeEncode);
    std::printf("\n4096 x 3072 JPEG (%.1f MB): three variants %.1f ms, plain decode + encode %.1f ms\n",
                photo().size() / 1e6, variants, plain);
    // For example, 300 ms against 200 ms prints 1.50, within the goal. The exit code is 0 whatever
    // the ratio.
    std::printf("three variants / plain = %.2f (goal <= 2.00)\n", variants / plain);
    benchRow("image upload, three variants / plain decode and encode", variants / plain, "<=", 2);
    return 0;
}
