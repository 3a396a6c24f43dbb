// Fault, under --strict: the UpdateCallback calls service slot 12, which the
// stand-in does not model, as a plug-in of ours must not. With --strict the
// "services" check must fail it, and no other check.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "unknown_slot"); }

void PLUGIN_CDECL FixtureUpdate() { fixture::services.reserved7[5](); }
