// Fault (natively): the UpdateCallback releases with operator delete a
// block it allocated with malloc, and with operator delete[] one from
// operator new. The "allocations" check must refuse both and FAIL. The DLL
// releases each with its own function (see frees_new_array.cpp), and must
// pass.
#include <cstdlib>

#include "fixture.h"

namespace {
void* volatile block;  // volatile: the calls cannot be elided or merged
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "deletes_malloc_block"); }

void PLUGIN_CDECL FixtureUpdate() {
  block = std::malloc(32);
#if defined(_WIN32)
  std::free(block);
#else
  ::operator delete(block);
#endif
  block = ::operator new(16);
#if defined(_WIN32)
  ::operator delete(block);
#else
  ::operator delete[](block);
#endif
}
