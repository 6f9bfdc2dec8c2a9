// Opening a document of 5,000 blocks and typing into it, each set against the
// same on an empty document: the time to the first painted frame, and the cost
// of one keystroke (the key, the block's new runs, the history step, the save
// scheduling and the layout pass that follows).

#include "BenchTiming.h"
#include "DocEditor/Blocks/DocBlockEditorHost.h"
#include "DocEditor/DocBlockListView.h"
#include "DocEditor/DocBlockRowFactory.h"
#include "DocEditor/DocEditorView.h"
#include "DocEditor/DocSaveCenter.h"
#include "QuietDocBackend.h"

#include <QApplication>
#include <QTest>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QList<NativeDocBlock> document(int count)
{
    QList<DocBlockModel> blocks;
    static const char *words[] = {"market", "report", "design", "travel", "recipe", "garden", "python", "music"};
    for (int i = 0; i < count; ++i) {
        using T = DocBlockModel::BlockType;
        const T type = i % 17 == 0 ? T::heading : i % 5 == 0 ? T::bulletListItem : T::paragraph;
        QString text;
        for (int w = 0; w < 12 + i % 9; ++w) text += QString::fromLatin1(words[(i + w) % 8]) + u' ';
        blocks.append(DocBlockModel(type, {DocInline::plain(text)}));
    }
    return DocBlockModel::toStored(blocks);
}

struct Opened {
    std::shared_ptr<QuietDocBackend> backend = std::make_shared<QuietDocBackend>();
    DocSaveCenter center{backend};
    std::unique_ptr<DocEditorView> view;

    explicit Opened(int count) { backend->blocks = document(count); }

    void open()
    {
        view = std::make_unique<DocEditorView>(center, DocEditorDocument{QUuid::createUuid(), u"Bench"_qs, {}});
        view->resize(900, 800);
        view->show();
        QCoreApplication::processEvents();
        const QImage frame = view->grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
    }

    QTextEdit *firstText() const
    {
        for (DocBlockRowView *row : view->blockList()->rows())
            if (auto *text = row->findChild<QTextEdit *>()) return text;
        return nullptr;
    }
};

double openCost(int count)
{
    Opened opened(count);
    return bestOf(5, [&] {
        opened.open();
        opened.view.reset();
    });
}

double keystrokeCost(int count)
{
    Opened opened(count);
    opened.open();
    QTextEdit *text = opened.firstText();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // The first keys pay one-time costs (the first history step, the save owner).
    for (int i = 0; i < 20; ++i) QTest::keyClick(text, Qt::Key_A);
    QCoreApplication::processEvents();
    return bestOf(200, [&] {
        QTest::keyClick(text, Qt::Key_A);
        QCoreApplication::processEvents();
    });
}

void BM_OpenLarge(benchmark::State &state)
{
    Opened opened(5000);
    for (auto _ : state) {
        opened.open();
        opened.view.reset();
    }
}
BENCHMARK(BM_OpenLarge)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installDocBlockRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double openEmpty = openCost(1);
    const double openLarge = openCost(5000);
    const double keyEmpty = keystrokeCost(1);
    const double keyLarge = keystrokeCost(5000);
    // A screenful of blocks paints as much as the large document does, so the
    // ratio to it shows what the document's length itself costs.
    const double keyScreen = keystrokeCost(40);
    std::printf("\nopen to first frame: empty %.2f ms, 5,000 blocks %.2f ms (x%.1f, goal <= 10)\n"
                "keystroke: empty %.3f ms, 5,000 blocks %.3f ms (x%.2f, goal <= 2); "
                "a screenful (40 blocks) %.3f ms, 5,000 blocks x%.2f of it\n",
                openEmpty, openLarge, openLarge / openEmpty, keyEmpty, keyLarge, keyLarge / keyEmpty, keyScreen,
                keyLarge / keyScreen);
    benchRow("document open, 5,000 blocks / empty", openLarge / openEmpty, "<=", 10);
    benchRow("document keystroke, 5,000 blocks / empty", keyLarge / keyEmpty, "<=", 2);
    return 0;
}
