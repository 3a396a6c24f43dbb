// Fault: the UpdateCallback makes one heap allocation on every call (malloc,
// then free). The "allocations" check must catch it. On Win32 the call goes
// through the import of msvcrt.dll's malloc.
#include <cstdlib>

#include "fixture.h"

namespace {
void* volatile block;  // volatile: the malloc/free pair cannot be elided
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "allocating"); }

void PLUGIN_CDECL FixtureUpdate() {
  block = std::malloc(64);
  std::free(block);
}
