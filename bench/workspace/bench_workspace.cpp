// What the workspace does on every keystroke and sidebar redraw, over 5,000 library
// records (QUORREL_BENCH_ITEMS sets another count), 1,000 read-later and to-do items and 500 folders: a section filtered and
// sorted, the local half of the search scored and ranked (a one-letter query read
// from the letter indexes, a longer one from the pair indexes), the folder counts. Each is set against a plain pass that
// reads one title from every record.

#include "BenchTiming.h"
#include "Workspace/SmartSearch.h"
#include "Workspace/WorkspaceRules.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QUuid idFor(int i, int salt)
{
    return QUuid(uint(i * 2654435761u + salt), ushort(i), ushort(0x4000 | salt), 0x80, uchar(i >> 8), 1, 2, 3, 4, 5,
                 uchar(salt));
}

struct Fixture {
    QList<WorkspaceRecord> library;
    QList<WorkspaceRecord> later;
    QList<FavoriteFolder> folders;
    QList<NativeLibraryItem> items;
    WorkspaceRules::FolderIdsByItem folderIdsByItem;
    QList<NativeFolderItem> links;

    Fixture()
    {
        const QDateTime base(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
        static const char *words[] = {"market", "report", "design", "travel", "recipe", "garden", "python", "music"};
        for (int f = 0; f < 500; ++f) {
            FavoriteFolder folder;
            folder.id = idFor(f, 3);
            folder.name = QStringLiteral("Folder %1").arg(f);
            if (f >= 50)
                folder.parentID = idFor(f % 50, 3);
            folders.append(folder);
        }
        for (int i = 0; i < benchItems(5000); ++i) {
            NativeLibraryItem item;
            item.id = idFor(i, 1);
            item.title = QStringLiteral("%1 notes on %2 number %3").arg(words[i % 8], words[(i / 8) % 8]).arg(i);
            item.url = QUrl(QStringLiteral("https://site%1.example.com/articles/%2").arg(i % 97).arg(i));
            item.source = QStringLiteral("site%1").arg(i % 97);
            item.bodyText = QStringLiteral("A longer body of text about %1 and %2, item %3.").arg(words[(i + 3) % 8], words[(i + 5) % 8]).arg(i);
            item.createdAt = base.addSecs(i * 37 % 100000);
            items.append(item);
            const QSet<QUuid> in{idFor(i % 500, 3)};
            folderIdsByItem.insert(item.id, in);
            links.append(NativeFolderItem{idFor(i % 500, 3), item.id});
            library.append(WorkspaceRecord::ofLibrary(item, in));
        }
        for (int i = 0; i < 1000; ++i) {
            DeferredItem item;
            item.id = idFor(i, 2);
            item.title = QStringLiteral("Read about %1 %2").arg(words[i % 8]).arg(i);
            item.url = QUrl(QStringLiteral("https://later%1.example.org/%2").arg(i % 31).arg(i));
            item.status = i % 3 ? DeferredStatus::pending : DeferredStatus::completed;
            if (i % 4)
                item.remindAt = base.addDays(i % 40);
            item.createdAt = base.addSecs(i * 53 % 100000);
            later.append(WorkspaceRecord::ofDeferred(item));
        }
        texts = normalize();
        plainLater = texts.later.toList();
        plainLibrary = texts.library.toList();
    }

    qsizetype plainPass() const
    {
        qsizetype n = 0;
        for (const WorkspaceRecord &r : library)
            n += r.library->title->size();
        return n;
    }
    QList<WorkspaceRecord> librarySorted() const
    {
        return WorkspaceRules::sectionRecords(WorkspaceSection::library, "all", "newest", library, std::nullopt,
                                              QDateTime::currentDateTimeUtc());
    }
    QList<WorkspaceRecord> laterDue() const
    {
        return WorkspaceRules::sectionRecords(WorkspaceSection::later, "unread", "due", later, std::nullopt,
                                              QDateTime::currentDateTimeUtc());
    }
    // Once per change of a list, as the view model keeps them: the normalized texts
    // with their letter and pair indexes.
    struct Prepared {
        SmartSearch::SearchTexts later, library;
    };
    Prepared normalize() const
    {
        QList<SmartSearch::Texts> laterTexts, libraryTexts;
        for (const WorkspaceRecord &r : later)
            laterTexts.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
        for (const WorkspaceRecord &r : library)
            libraryTexts.append(SmartSearch::normalized(SmartSearch::textsOf(r)));
        return Prepared{SmartSearch::SearchTexts(laterTexts), SmartSearch::SearchTexts(libraryTexts)};
    }
    Prepared texts; // filled once the records are
    // The same texts as plain lists, for the pass that scores every text.
    QList<SmartSearch::Texts> plainLater, plainLibrary;

    // One edit among the library's records, as the view model sees it: a new list
    // of items with one title changed and the records built anew over it.
    static qsizetype editedAt(qsizetype count) { return count / 2; }
    QList<WorkspaceRecord> libraryAfterAnEdit() const
    {
        const auto edited = std::make_shared<QList<NativeLibraryItem>>(items);
        NativeLibraryItem &item = (*edited)[editedAt(edited->size())];
        item.title = item.title.value_or(QString()) + QStringLiteral(" (edited)");
        QList<WorkspaceRecord> out;
        out.reserve(edited->size());
        for (const NativeLibraryItem &i : std::as_const(*edited))
            out.append(WorkspaceRecord::ofLibrary(std::shared_ptr<const NativeLibraryItem>(edited, &i),
                                                  folderIdsByItem.value(i.id)));
        return out;
    }
    // The texts after that edit, as the view model makes them when it follows the
    // store's change span: the library's kept texts (a copy here, to edit them again
    // on the next run) with the changed record's normalized anew and its chunk's
    // indexes made again; the read-later texts are not touched by a library change.
    SmartSearch::SearchTexts textsAfterAnEdit(const QList<WorkspaceRecord> &editedLibrary) const
    {
        SmartSearch::SearchTexts out = texts.library;
        const qsizetype at = editedAt(editedLibrary.size());
        out.replace(at, 1, {SmartSearch::normalized(SmartSearch::textsOf(editedLibrary[at]))});
        return out;
    }

    // One keystroke, as the view model runs it: the local hits (read from the letter
    // indexes for a one-letter query, else the pair indexes' candidates scored), the
    // survivors ranked; or, set against it, every text scored.
    QList<SmartSearchResult> search(const QString &query, bool useIndex = true) const
    {
        const QList<SmartSearch::LocalList> lists =
            useIndex ? QList<SmartSearch::LocalList>{{QStringLiteral("later"), &later, nullptr, nullptr, &texts.later},
                                                     {QStringLiteral("library"), &library, nullptr, nullptr, &texts.library}}
                     : QList<SmartSearch::LocalList>{{QStringLiteral("later"), &later, &plainLater},
                                                     {QStringLiteral("library"), &library, &plainLibrary}};
        return SmartSearch::search(lists, {}, {}, [](const WorkspaceRecord &) { return false; }, query);
    }
    QList<FavoriteFolder> counts() const
    {
        return WorkspaceRules::foldersWithDescendantCounts(folders, items, links);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_PlainPass(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().plainPass());
}
void BM_LibraryNewest(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().librarySorted());
}
void BM_LaterUnreadDue(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().laterDue());
}
void BM_SearchKeystroke(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().search(QStringLiteral("garden")));
}
void BM_SearchOneLetter(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().search(QStringLiteral("a")));
}
void BM_SearchTextsAfterAChange(benchmark::State &state)
{
    const QList<WorkspaceRecord> edited = fixture().libraryAfterAnEdit();
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().textsAfterAnEdit(edited));
}
void BM_AllSearchTextsAnew(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().normalize());
}
void BM_FolderCounts(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().counts());
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryNewest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterUnreadDue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneLetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTextsAfterAChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllSearchTextsAnew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderCounts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Fixture &f = fixture();
    const double plain = bestOf(15, [&] { benchmark::DoNotOptimize(f.plainPass()); });
    const double sorted = bestOf(15, [&] { benchmark::DoNotOptimize(f.librarySorted()); });
    const double due = bestOf(15, [&] { benchmark::DoNotOptimize(f.laterDue()); });
    const double search = bestOf(15, [&] { benchmark::DoNotOptimize(f.search(QStringLiteral("garden"))); });
    const double letter = bestOf(15, [&] { benchmark::DoNotOptimize(f.search(QStringLiteral("a"))); });
    const double letterScan = bestOf(15, [&] { benchmark::DoNotOptimize(f.search(QStringLiteral("a"), false)); });
    const double searchScan = bestOf(15, [&] { benchmark::DoNotOptimize(f.search(QStringLiteral("garden"), false)); });
    const QList<WorkspaceRecord> edited = f.libraryAfterAnEdit();
    const double texts = bestOf(15, [&] { benchmark::DoNotOptimize(f.textsAfterAnEdit(edited)); });
    const double allTexts = bestOf(15, [&] { benchmark::DoNotOptimize(f.normalize()); });
    const double counts = bestOf(15, [&] { benchmark::DoNotOptimize(f.counts()); });
    std::printf("\n%lld library records, 1,000 read-later items, 500 folders; plain pass %.3f ms\n"
                "library newest %.2f ms (x%.0f), read-later unread by due %.2f ms (x%.0f),\n"
                "search keystroke %.2f ms (x%.0f; scoring every text %.2f ms), one-letter keystroke %.2f ms (x%.0f; scoring every text %.2f ms), "
                "search texts after a change %.2f ms (x%.0f; all texts and indexes anew %.2f ms), "
                "folder counts %.2f ms (x%.0f); a frame is 16.7 ms\n",
                qlonglong(f.library.size()), plain, sorted, sorted / plain, due, due / plain, search, search / plain, searchScan,
                letter, letter / plain, letterScan, texts, texts / plain, allTexts, counts, counts / plain);
    constexpr double frame = 16.7;
    benchRow("workspace: search keystroke, frames", search / frame, "<=", 0.25);
    benchRow("workspace: one-letter keystroke, frames", letter / frame, "<=", 0.25);
    benchRow("workspace: search texts after a change, frames", texts / frame, "<=", 0.25);
    return 0;
}
