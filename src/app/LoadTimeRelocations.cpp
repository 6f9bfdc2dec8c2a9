/*
 * Hands the whole pages of the program's relocation table back to the kernel at start-up. The
 * static initialiser at the end calls release(), which gets the range from pages(), which in turn
 * runs visitProgram() through dl_iterate_phdr. When a step finds nothing usable the range stays
 * empty and nothing is dropped.
 */
#include "LoadTimeRelocations.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace LoadTimeRelocations {
namespace {

struct Search {
    std::optional<Pages> found;
};

// Each path returns 1, which ends dl_iterate_phdr after the first object, so shared libraries are
// not looked at.
int visitProgram(dl_phdr_info *info, size_t, void *data)
{
    // The first object listed is the program itself.
    auto *search = static_cast<Search *>(data);
    const ElfW(Dyn) *dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dynamic)
        return 1;
    std::uintptr_t table = 0, size = 0;
    for (const ElfW(Dyn) *entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RELA)
            table = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_RELASZ)
            size = entry->d_un.d_val;
    }
    if (!table || !size)
        return 1;
    // glibc rewrites the address to the loaded one where the dynamic section is writable.
    if (table < info->dlpi_addr)
        table += info->dlpi_addr;
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Rounds inward, so that edge pages shared with other data are kept. With 4096-byte pages, a
    // table at 0x1234 of size 0x3000 ends at 0x4234 and gives 0x2000 to 0x4000, two pages.
    const Pages whole{(table + page - 1) & ~(page - 1), (table + size) & ~(page - 1)};
    if (whole.end <= whole.begin)
        return 1;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // The flags must equal PF_R exactly, and p_filesz rather than p_memsz bounds the range, so
        // the pages are backed by the file.
        if (segment.p_type == PT_LOAD && segment.p_flags == PF_R && start <= whole.begin &&
            whole.end <= start + segment.p_filesz)
            search->found = whole;
    }
    return 1;
}

} // namespace

std::optional<Pages> pages()
{
    Search search;
    dl_iterate_phdr(visitProgram, &search);
    return search.found;
}

bool release()
{
    const auto range = pages();
    return range && madvise(reinterpret_cast<void *>(range->begin), range->end - range->begin, MADV_DONTNEED) == 0;
}

} // namespace LoadTimeRelocations

// Static initialisers run once the dynamic linker has applied every relocation.
[[maybe_unused]] static const bool released = LoadTimeRelocations::release();
