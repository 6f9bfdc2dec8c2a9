// Filtering and sorting, the formula run and the CSV import at the table's limits.
#include "BenchTiming.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableFormula.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Builds one large table document as JSON from a fixed seed and times the table code on it:
// filtered and sorted records, formulas, and CSV in and out. The formula benchmarks swap the last
// five fields for formulas and are set against a plain script loop run by the same engine. After
// the registered benchmarks, main times the CSV import against the bare parse by turns and prints
// the ratio as a table row.
constexpr int kRecords = 2000;
constexpr int kFields = 50;

// Ten fields of each of: text, number, select, checkbox, formula-free date.
QJsonObject limitDocument()
{
    // With a fixed seed every call returns the same document, so benchmarks that each build their
    // own still work on equal data.
    QRandomGenerator random(7);
    QJsonArray fields, order, records;
    static const char *const types[] = {"text", "number", "select", "checkbox", "date"};
    QJsonArray choices;
    for (int c = 0; c < 8; ++c)
        choices.append(QJsonObject{{"id", QStringLiteral("c%1").arg(c)}, {"name", QStringLiteral("Choice %1").arg(c)}});
    for (int f = 0; f < kFields; ++f) {
        // The type follows from f % 5, and the switch that fills the cells below relies on the
        // same order: f0, f5 and f10 are text, f1, f6 and f11 numbers. A change to `types` must be
        // made in both places.
        QJsonObject field{{"id", QStringLiteral("f%1").arg(f)}, {"name", QStringLiteral("Field %1").arg(f)},
                          {"type", types[f % 5]}};
        if (f % 5 == 2)
            field.insert(QStringLiteral("options"), QJsonObject{{"choices", choices}});
        fields.append(field);
        order.append(field.value(u"id"));
    }
    for (int r = 0; r < kRecords; ++r) {
        QJsonObject cells;
        for (int f = 0; f < kFields; ++f) {
            const QString id = QStringLiteral("f%1").arg(f);
            switch (f % 5) {
            case 0: cells.insert(id, QStringLiteral("item %1 note %2").arg(random.bounded(5000)).arg(f)); break;
            // Numbers run from 0 to 999.99 in steps of a hundredth.
            case 1: cells.insert(id, random.bounded(100000) / 100.0); break;
            // A select cell holds the id of a choice, such as c3, not its name.
            case 2: cells.insert(id, QStringLiteral("c%1").arg(random.bounded(8))); break;
            case 3: cells.insert(id, random.bounded(2) == 1); break;
            // Days stop at 28, so each date exists in any month; both parts are padded to two
            // digits, as in 2024-03-07.
            default: cells.insert(id, QStringLiteral("2024-%1-%2").arg(1 + random.bounded(12), 2, 10, QChar(u'0')).arg(1 + random.bounded(28), 2, 10, QChar(u'0')));
            }
        }
        records.append(QJsonObject{{"id", QStringLiteral("r%1").arg(r)}, {"cells", cells}});
    }
    // The single view shows every field and neither filters, sorts nor searches; the benchmarks
    // add those themselves.
    QJsonObject view{{"fieldOrder", order}, {"hiddenFieldIds", QJsonArray{}}, {"query", QString()}};
    return QJsonObject{{"v", 1}, {"fields", fields}, {"records", records}, {"views", QJsonArray{view}}};
}

void BM_FilteredRecordsSortedByText(benchmark::State &state)
{
    QJsonObject doc = limitDocument();
    // With values spread evenly from 0 to 999.99, about nine records in ten are above 100, so the
    // sort still has some 1,800 of the 2,000 to order.
    QuorTableDoc::setFilter(doc, QStringLiteral("f1"), QJsonObject{{"op", "gt"}, {"value", 100}});
    QuorTableDoc::setSort(doc, QStringLiteral("f0"), QStringLiteral("asc"));
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorTableDoc::filteredRecords(doc));
}
BENCHMARK(BM_FilteredRecordsSortedByText)->Unit(benchmark::kMillisecond);

void BM_FilteredRecordsSearchAndNumberSort(benchmark::State &state)
{
    QJsonObject doc = limitDocument();
    QJsonObject view = QuorTableDoc::view(doc);
    view.insert(QStringLiteral("query"), QStringLiteral("choice 3"));
    // `view` is a copy, so the query reaches the document only once it is put back.
    QuorTableDoc::replaceView(view, doc);
    QuorTableDoc::setSort(doc, QStringLiteral("f1"), QStringLiteral("desc"));
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorTableDoc::filteredRecords(doc));
}
BENCHMARK(BM_FilteredRecordsSearchAndNumberSort)->Unit(benchmark::kMillisecond);

// Five formula fields over the number, select and text fields of every record.
QJsonObject formulaDocument()
{
    QJsonObject doc = limitDocument();
    QJsonArray fields = doc.value(u"fields").toArray();
    // These read only f0, f1, f2, f3, f6, f8 and f11, all below f45, so no formula depends on
    // another. The baseline loop computes the same five results by hand: a formula changed here
    // has to change there too.
    const char *const formulas[] = {
        "{#f1} * {#f6} + 1",
        "IF({#f11} > 500, \"high\", \"low\")",
        "ROUND(SUM({#f1}, {#f6}, {#f11}) / 3, 2)",
        "UPPER(LEFT({#f0}, 4)) & {#f2}",
        "AND({#f3}, {#f8})",
    };
    for (int i = 0; i < 5; ++i) {
        // Replaces the definitions of f45 to f49 only; the records keep the plain values they were
        // given for those ids.
        fields[45 + i] = QJsonObject{{"id", QStringLiteral("f%1").arg(45 + i)}, {"name", QStringLiteral("Formula %1").arg(i)},
                                     {"type", "formula"}, {"formula", QString::fromUtf8(formulas[i])}};
    }
    // toArray gave a copy, so the changed fields have to be written back.
    doc.insert(QStringLiteral("fields"), fields);
    return doc;
}

// What a hand-written loop over the same cells costs in the same engine: the
// same five results per record, no parsing, no value rules.
const char *const kBaseline = R"JS(
function baselineLoop(fields, records) {
    var out = new Array(records.length);
    for (var i = 0; i < records.length; i++) {
        var c = records[i].cells;
        var cells = {};
        for (var k in c) cells[k] = c[k];
        cells.f45 = c.f1 * c.f6 + 1;
        cells.f46 = c.f11 > 500 ? "high" : "low";
        cells.f47 = Math.round((c.f1 + c.f6 + c.f11) / 3 * 100) / 100;
        cells.f48 = String(c.f0).substring(0, 4).toUpperCase() + c.f2;
        cells.f49 = !!(c.f3 && c.f8);
        out[i] = { id: records[i].id, cells: cells };
    }
    return out;
}
)JS";

QuorTableFormulaEngine &benchEngine()
{
    // Built on first use and shared by both formula benchmarks, so the formula script and the
    // baseline loop live in the same engine.
    static QuorTableFormulaEngine engine(QStringLiteral(":/scripts/formula.js"), QString::fromUtf8(kBaseline));
    return engine;
}

void BM_FormulaRecords(benchmark::State &state)
{
    const QJsonObject doc = formulaDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(benchEngine().records(doc));
}
BENCHMARK(BM_FormulaRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FormulaPlainLoopBaseline(benchmark::State &state)
{
    // The same referenced cells the bridge passes, through the same call path.
    const QJsonObject doc = formulaDocument();
    // The five formula fields, then the seven fields the formulas read. A formula that reads
    // another field needs its id here as well, or the loop finds that cell undefined.
    const QStringList passed{"f45", "f46", "f47", "f48", "f49", "f0", "f1", "f2", "f3", "f6", "f8", "f11"};
    QJsonArray slim;
    // The trimming is done before the timed loop, so it does not count towards the baseline.
    for (const QJsonObject &r : QuorTableDoc::records(doc)) {
        const QJsonObject all = r.value(u"cells").toObject();
        QJsonObject cells;
        for (const QString &id : passed) {
            if (all.contains(id))
                cells.insert(id, all.value(id));
        }
        slim.append(QJsonObject{{"id", r.value(u"id")}, {"cells", cells}});
    }
    const QJsonArray fields = doc.value(u"fields").toArray();
    for (auto _ : state) {
        auto result = benchEngine().call(QStringLiteral("baselineLoop"), QJsonArray{fields, slim},
                                         QuorTableFormulaEngine::Shape::ObjectList);
        // Without this an empty result would be reported as a very quick baseline.
        if (!result)
            state.SkipWithError("baseline gave no result");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FormulaPlainLoopBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

QString limitCsv()
{
    // Builds the whole document anew on each call, which is why callers keep the text outside what
    // they time.
    return QuorTableDoc::csv(limitDocument());
}

void BM_CsvImport(benchmark::State &state)
{
    const QString text = limitCsv();
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorTableDoc::document(QuorTableDoc::CsvCells::read(text)));
    // Throughput counts the text's size as UTF-8, the encoding main writes to the file, though the
    // import reads a QString. The conversion runs after the timed loop.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond);

void BM_CsvParseOnly(benchmark::State &state)
{
    const QString text = limitCsv();
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorTableDoc::parseCSV(text));
}
BENCHMARK(BM_CsvParseOnly)->Unit(benchmark::kMillisecond);

void BM_CsvExport(benchmark::State &state)
{
    const QJsonObject doc = limitDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorTableDoc::csv(doc));
}
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // `bench_table_model import`: only five parses and five imports of the CSV, for
    // profiling them (callgrind counts are comparable between builds).
    if (argc == 2 && qstrcmp(argv[1], "import") == 0) {
        const QString text = limitCsv();
        for (int i = 0; i < 5; ++i) {
            benchmark::DoNotOptimize(QuorTableDoc::parseCSV(text));
            benchmark::DoNotOptimize(QuorTableDoc::document(QuorTableDoc::CsvCells::read(text)));
        }
        return 0;
    }
    const QString path = QDir::temp().filePath(QStringLiteral("quorrel-table-2000x50.csv"));
    QFile file(path);
    // Truncate drops the text of an earlier run. The file is left in place, as the command printed
    // at the end reads it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(limitCsv().toUtf8());
    // Goes to stderr to stay out of the benchmark report on stdout.
    fprintf(stderr, "CSV of the import benchmarks: %s\n", qPrintable(path));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The yardstick of the import: the whole import against our own parse of the
    // same text into rows of strings (parseCSV). The import itself reads the cells
    // into one text instead; that read and the ratio to it are printed as well.
    const QString text = limitCsv();
    // By turns, as a ratio of the two is wanted (see bestOfEach).
    const auto [parse, import] = bestOfEach(
        15, [&] { benchmark::DoNotOptimize(QuorTableDoc::parseCSV(text)); },
        [&] { benchmark::DoNotOptimize(QuorTableDoc::document(QuorTableDoc::CsvCells::read(text))); });
    std::printf("\nimport of 2,000 x 50 CSV cells, best of 15: parse %.2f ms, whole import %.2f ms; import / parse %.2f (goal at most 2)\n",
                parse, import, import / parse);
    benchRow("CSV import / its parse", import / parse, "<=", 2);
    // The import reads the file's cells into one text, not a string per cell.
    const double read = bestOf(15, [&] { benchmark::DoNotOptimize(QuorTableDoc::CsvCells::read(text)); });
    // Parse and build are timed together here, so the ratio to the parse shows what building the
    // document from rows adds.
    const double fromRows = bestOf(15, [&] { benchmark::DoNotOptimize(QuorTableDoc::document(QuorTableDoc::parseCSV(text))); });
    std::printf("the import's own read of the cells %.2f ms (import / that read %.2f); the import from parsed rows %.2f ms (/ parse %.2f)\n",
                read, import / read, fromRows, fromRows / parse);
    // The same import with its records written through QJsonObject's interface.
    const double viaQt = bestOf(15, [&] {
        benchmark::DoNotOptimize(QuorTableDoc::document(QuorTableDoc::CsvCells::read(text), QuorTableJsonBuild::Storage::QtInterface,
                                                        QuorTableDoc::newId));
    });
    std::printf("the same import through QJsonObject's interface %.2f ms; / parse %.2f (records written in place: %s)\n",
                viaQt, viaQt / parse, QuorTableJsonBuild::available() ? "yes" : "no, built without QtCore's internal headers");
    // Only prints the command; the comparison with papaparse on the same file is run by hand.
    std::printf("papaparse's best and median: node bench/table_model/papaparse_baseline.js %s\n", qPrintable(path));
    return 0;
}
