// A program hands its relocation table back as it starts: the pages it drops must be that table's and no page the
// program still reads from memory, above all none of the data the dynamic linker filled in.
#include "LoadTimeRelocations.h"

#include <QFile>
#include <QTest>
#include <array>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Addresses the dynamic linker fills in at load: one relocation each, a table of many pages.
constexpr char kText[2048] = {};
template <std::size_t... I>
constexpr std::array<const char *, sizeof...(I)> addressesOf(std::index_sequence<I...>)
{
    return {&kText[I]...};
}
constexpr std::array<const char *, 2048> kAddresses = addressesOf(std::make_index_sequence<2048>());

struct Shape {
    virtual ~Shape() = default;
    virtual int sides() const { return 0; }
};
struct Square : Shape {
    int sides() const override { return 4; }
};

struct Range {
    std::uintptr_t begin = 0, end = 0;
};

// The relocation section and the segments, as the file on disk lays them out (load addresses relative to 0).
struct Layout {
    Range table;
    QList<std::pair<Range, quint32>> segments; // loaded range, flags
};

Layout layoutOnDisk()
{
    QFile file(QStringLiteral("/proc/self/exe"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const char *bytes = reinterpret_cast<const char *>(file.map(0, file.size()));
    if (!bytes || file.size() < qint64(sizeof(Elf64_Ehdr)))
        return {};
    Elf64_Ehdr header;
    std::memcpy(&header, bytes, sizeof header);
    Layout layout;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes + header.e_phoff + i * header.e_phentsize, sizeof segment);
        if (segment.p_type == PT_LOAD)
            layout.segments.append({{segment.p_vaddr, segment.p_vaddr + segment.p_memsz}, segment.p_flags});
    }
    auto sectionAt = [&](int i) {
        Elf64_Shdr section;
        std::memcpy(&section, bytes + header.e_shoff + i * header.e_shentsize, sizeof section);
        return section;
    };
    const Elf64_Shdr names = sectionAt(header.e_shstrndx);
    for (int i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr section = sectionAt(i);
        if (qstrcmp(bytes + names.sh_offset + section.sh_name, ".rela.dyn") == 0)
            layout.table = {section.sh_addr, section.sh_addr + section.sh_size};
    }
    return layout;
}

std::uintptr_t loadBase()
{
    // The program's first segment is mapped at its base: the address of a byte of the file's header.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toUtf8();
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.endsWith(self) && line.split(' ').value(2) == "00000000")
            return line.left(line.indexOf('-')).toULongLong(nullptr, 16);
    }
    return 0;
}

} // namespace

class TestLoadTimeRelocations : public QObject {
    Q_OBJECT

private slots:
    void pagesAreTheTablesAndOnlyRead()
    {
        const Layout disk = layoutOnDisk();
        const std::uintptr_t base = loadBase();
        QVERIFY(disk.table.end > disk.table.begin);
        QVERIFY(base);
        const auto pages = LoadTimeRelocations::pages();
        QVERIFY(pages);
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        QCOMPARE(pages->begin % page, 0u);
        QCOMPARE(pages->end % page, 0u);
        // Whole pages of the table: the first at or after its start, the last ending at or before its end.
        QVERIFY(pages->begin >= base + disk.table.begin && pages->begin - (base + disk.table.begin) < page);
        QVERIFY(pages->end <= base + disk.table.end && base + disk.table.end - pages->end < page);
        for (const auto &[range, flags] : disk.segments) {
            const bool overlaps = pages->begin < base + range.end && base + range.begin < pages->end;
            if (overlaps)
                QCOMPARE(flags, quint32(PF_R));
        }
    }

    void droppedPagesLeaveTheFilledInDataAsItWas()
    {
        const auto pages = LoadTimeRelocations::pages();
        QVERIFY(pages);
        const int pagemap = open("/proc/self/pagemap", O_RDONLY);
        QVERIFY(pagemap >= 0);
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        auto present = [&](std::uintptr_t address) {
            quint64 entry = 0;
            pread(pagemap, &entry, sizeof entry, off_t(address / page * sizeof entry));
            return (entry >> 63) != 0;
        };
        // Read before the drop (which also maps the page), and nothing between the drop and the look below may
        // map the table's pages again.
        QByteArray before(reinterpret_cast<const char *>(pages->begin), 256);
        QVERIFY(present(pages->begin));
        QVERIFY(LoadTimeRelocations::release());
        int stillMapped = 0;
        for (std::uintptr_t at = pages->begin; at < pages->end; at += page)
            stillMapped += present(at);
        close(pagemap);
        QCOMPARE(stillMapped, 0);

        for (std::size_t i = 0; i < kAddresses.size(); ++i)
            QCOMPARE(static_cast<const void *>(kAddresses[i]), static_cast<const void *>(&kText[i]));
        const std::unique_ptr<Shape> shape = std::make_unique<Square>();
        QCOMPARE(shape->sides(), 4);
        // A page read again comes back from the file as it was.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(pages->begin), 256), before);
    }
};

QTEST_GUILESS_MAIN(TestLoadTimeRelocations)
#include "tst_load_time_relocations.moc"
