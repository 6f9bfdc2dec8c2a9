// Markdown import and export of a 1 MB document, and the stored-tree
// conversions of a 10,000-block document.
//
//   bench_doc_model --write-corpus=FILE   writes the Markdown corpus and exits
//   compare_marked.sh                     times the npm "marked" parser on it too

#include "Documents/DocDocEditorModel.h"
#include "Documents/DocDocMarkdown.h"
#include "Documents/DocDocToMarkdown.h"

#include <QFile>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

QString word(QRandomGenerator &rng)
{
    // The last entry is not ASCII: it takes two QString units but six UTF-8 bytes, so the corpus
    // has more bytes than characters and the list must be read as UTF-8.
    static const char *words[] = {"alpha", "beta", "gamma", "delta", "note", "library", "quorrel", "table",
                                  "idea", "draft", "review", "link", "list", "code", "value", "文档"};
    return QString::fromUtf8(words[rng.bounded(int(std::size(words)))]);
}

QString sentence(QRandomGenerator &rng, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i) {
        QString w = word(rng);
        // Five of the twelve draws add inline markup; the other seven leave the word plain.
        switch (rng.bounded(12)) {
        case 0: w = QStringLiteral("**") + w + QStringLiteral("**"); break;
        case 1: w = u'*' + w + u'*'; break;
        case 2: w = u'`' + w + u'`'; break;
        case 3: w = u'[' + w + QStringLiteral("](https://example.test/") + w + u')'; break;
        case 4: w = QStringLiteral("~~") + w + QStringLiteral("~~"); break;
        default: break;
        }
        out.append(w);
    }
    return out.join(u' ');
}

// The fixed seed gives repeated runs of one build the same text. Size is counted in UTF-8 bytes
// and tested only between batches of 50 sections, so the result ends on a whole section and may
// run past targetBytes.
QString corpus(qsizetype targetBytes)
{
    QRandomGenerator rng(42);
    QString md;
    while (md.toUtf8().size() < targetBytes) {
        for (int section = 0; section < 50; ++section) {
            md += QStringLiteral("## ") + sentence(rng, 4) + QStringLiteral("\n\n");
            md += sentence(rng, 40) + u'\n' + sentence(rng, 30) + QStringLiteral("\n\n");
            // Items are indented by 0, 2 or 4 spaces, but the first never is, as (i > 0) makes its
            // indent zero. Odd items are numbered: i = 3 with a draw of 2 gives four spaces and
            // "1. ".
            for (int i = 0; i < 6; ++i)
                md += QString(2 * int(rng.bounded(3)) * (i > 0), u' ') + (i % 2 ? QStringLiteral("1. ") : QStringLiteral("- "))
                    + sentence(rng, 8) + u'\n';
            md += QStringLiteral("\n| name | value | note |\n| --- | :---: | --- |\n");
            for (int r = 0; r < 5; ++r)
                md += QStringLiteral("| ") + word(rng) + QStringLiteral(" | ") + QString::number(r) + QStringLiteral(" | ")
                    + sentence(rng, 3) + QStringLiteral(" |\n");
            md += QStringLiteral("\n```js\nconst x = 1;\nfunction f(a) {\n  return a * 2;\n}\n```\n\n");
            md += QStringLiteral("> ") + sentence(rng, 12) + QStringLiteral("\n\n- [ ] ") + sentence(rng, 5)
                + QStringLiteral("\n- [x] ") + sentence(rng, 5) + QStringLiteral("\n\n---\n\n");
        }
    }
    return md;
}

const QString &megabyte()
{
    // Built on the first call and shared afterwards. The benchmarks call this before their timed
    // loops, so generating the text is not measured.
    static const QString text = corpus(1024 * 1024);
    return text;
}

// Repeats the imported corpus until there are exactly 10,000 blocks, cutting the last copy short:
// 4,000 imported blocks would be added as 4,000, 4,000 and 2,000. The import must yield at least
// one block, or the loop would not advance.
QList<DocBlockModel> tenThousandBlocks()
{
    QList<DocBlockModel> blocks;
    const auto stored = DocDocMarkdown::blocksFromMarkdown(megabyte());
    const auto flat = DocBlockModel::fromStored(stored);
    while (blocks.size() < 10000) blocks.append(flat.mid(0, 10000 - blocks.size()));
    return blocks;
}

void BM_MarkdownImport1MB(benchmark::State &state)
{
    const QString &text = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(DocDocMarkdown::blocksFromMarkdown(text));
    // Throughput counts the UTF-8 size, not the QString length, and the conversion here runs after
    // timing has ended.
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_MarkdownImport1MB)->Unit(benchmark::kMillisecond);

void BM_MarkdownExport1MB(benchmark::State &state)
{
    const auto blocks = DocDocMarkdown::blocksFromMarkdown(megabyte());
    // Every title lookup answers with an empty string, so the export figure includes no real
    // lookup cost.
    const auto title = [](const QString &) { return QString(); };
    for (auto _ : state) benchmark::DoNotOptimize(DocDocToMarkdown::convert(blocks, title));
}
BENCHMARK(BM_MarkdownExport1MB)->Unit(benchmark::kMillisecond);

void BM_ToStored10k(benchmark::State &state)
{
    const auto blocks = tenThousandBlocks();
    for (auto _ : state) benchmark::DoNotOptimize(DocBlockModel::toStored(blocks));
}
BENCHMARK(BM_ToStored10k)->Unit(benchmark::kMillisecond);

void BM_FromStored10k(benchmark::State &state)
{
    // The input is prepared by the opposite conversion before the loop, so only fromStored is
    // timed.
    const auto stored = DocBlockModel::toStored(tenThousandBlocks());
    for (auto _ : state) benchmark::DoNotOptimize(DocBlockModel::fromStored(stored));
}
BENCHMARK(BM_FromStored10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // This runs before the benchmark library parses the arguments. The first match writes the
    // corpus and exits without benchmarking, with status 1 if the file cannot be opened;
    // "--write-corpus=out.md" leaves "out.md" as the path.
    for (int i = 1; i < argc; ++i) {
        const char *prefix = "--write-corpus=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            QFile f(QString::fromLocal8Bit(argv[i] + std::strlen(prefix)));
            if (!f.open(QIODevice::WriteOnly)) return 1;
            f.write(megabyte().toUtf8());
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
