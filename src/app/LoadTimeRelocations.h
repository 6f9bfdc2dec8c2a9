#pragma once

#include <cstdint>
#include <optional>

// The program's table of symbolic relocations is read by the dynamic linker once, before any of the program's code
// runs, and nothing reads it again; it stays resident all the same (about 460 KB for the application: the slots
// that Qt's virtual functions fill in the vtables of the interface's classes). A program linked with the start-up
// layout hands those pages back as it starts.
namespace LoadTimeRelocations {

struct Pages {
    std::uintptr_t begin = 0; // page-aligned
    std::uintptr_t end = 0;   // page-aligned, past the last whole page
};

// The whole pages of the running program's relocation table, when they lie in a segment that is only read:
// handing back such a page can lose nothing, since a read maps it again from the file.
std::optional<Pages> pages();

// Drops the pages above from the resident set; false when there are none to drop.
bool release();

} // namespace LoadTimeRelocations
