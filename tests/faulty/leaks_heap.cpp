// Fault: the UpdateCallback allocates 16 KB on every call and never frees
// it. The "allocations" check must WARN with the bytes kept per call.
#include <cstdlib>

#include "fixture.h"

namespace {
void* volatile latest;  // volatile: the allocation cannot be elided
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "leaks_heap"); }

void PLUGIN_CDECL FixtureUpdate() { latest = std::malloc(16 * 1024); }
