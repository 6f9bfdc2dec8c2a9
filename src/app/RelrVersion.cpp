// Packed relative relocations (DT_RELR) are read by glibc 2.36 and later, which refuses a
// program that uses them without naming the GLIBC_ABI_DT_RELR version. lld 15's
// -z pack-relative-relocs names it by itself; with an older lld this reference to the
// version's marker symbol does (see QUORREL_PACKED_RELOCATIONS in CMakeLists.txt).
__asm__(".symver quorrel_relr_marker, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern "C" char quorrel_relr_marker[];
extern "C" void *volatile quorrel_relr_marker_use;
void *volatile quorrel_relr_marker_use = quorrel_relr_marker;
