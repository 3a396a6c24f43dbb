// Fault: DLLInit reserves 1.25 GB of address space "for later" (512 MB if
// that much is not free): a 32-bit host is left too little for its own
// scenery. The "process" check must fail it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <cstddef>

#include "fixture.h"

namespace {
void* Reserve(std::size_t size) {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
#else
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
#endif
}
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "reserves_address_space");
  if (!Reserve(std::size_t{1280} << 20)) Reserve(std::size_t{512} << 20);
}

void PLUGIN_CDECL FixtureUpdate() {}
