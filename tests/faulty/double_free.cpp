// Fault: the UpdateCallback frees the block it allocated twice. The
// "allocations" check must refuse the second free and FAIL.
#include <cstdlib>

#include "fixture.h"

namespace {
void* volatile block;  // volatile: the calls cannot be elided or merged
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "double_free"); }

void PLUGIN_CDECL FixtureUpdate() {
  block = std::malloc(32);
  std::free(block);
  std::free(block);
}
