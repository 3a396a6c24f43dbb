// Fault (Win32): the UpdateCallback releases blocks of the system's
// allocators with functions of other families: a HeapAlloc block with free,
// a malloc block with HeapFree, a LocalAlloc block with GlobalFree, an
// _aligned_malloc block with free. The "allocations" check must refuse each
// and FAIL, naming the pairs. Natively the same blocks come from malloc and
// go back to free: it must pass.
#include <cstdlib>

#include "fixture.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#endif

namespace {
void* volatile block;  // volatile: the calls cannot be elided or merged
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "frees_system_blocks"); }

void PLUGIN_CDECL FixtureUpdate() {
#if defined(_WIN32)
  block = HeapAlloc(GetProcessHeap(), 0, 32);
  std::free(block);
  block = std::malloc(32);
  HeapFree(GetProcessHeap(), 0, block);
  block = LocalAlloc(LMEM_FIXED, 32);
  GlobalFree(block);
  block = _aligned_malloc(32, 16);
  std::free(block);
#else
  for (int i = 0; i < 4; ++i) {
    block = std::malloc(32);
    std::free(block);
  }
#endif
}
