// Fault: the UpdateCallback calls service slot 12, which the host does not
// provide. The "services" check must catch it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "unknown_slot"); }

void PLUGIN_CDECL FixtureUpdate() { fixture::services.reserved7[5](); }
