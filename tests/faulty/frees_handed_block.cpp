// Fault: the UpdateCallback frees a block the host handed in, the PluginInfo
// DLLInit was given. The "allocations" check must refuse the free and FAIL.
#include <cstdlib>

#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "frees_handed_block"); }

void PLUGIN_CDECL FixtureUpdate() { std::free(fixture::info); }
