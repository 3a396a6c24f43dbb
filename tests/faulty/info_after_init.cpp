// Fault: the UpdateCallback rewrites its name in the PluginInfo block,
// through the pointer it kept from DLLInit: the host read the block when
// DLLInit returned and may have freed or reused it since. The "contract"
// check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "info_after_init"); }

void PLUGIN_CDECL FixtureUpdate() { fixture::info->name[0] = 'X'; }
