// Fault: the UpdateCallback frees the block DLLInit allocated, and frees it
// again on its next call. The block was the plug-in's, its second free is
// not: the "allocations" check must refuse it and FAIL.
#include <cstdlib>

#include "fixture.h"

namespace {
void* volatile fromInit = nullptr;  // volatile: the frees cannot be merged
int updates = 0;
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "frees_loading_block_twice");
  fromInit = std::malloc(24);
}

void PLUGIN_CDECL FixtureUpdate() {
  ++updates;
  if (updates == 3 || updates == 4) std::free(fromInit);
}
