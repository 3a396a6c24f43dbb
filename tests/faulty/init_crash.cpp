// Fault: DLLInit writes through a null pointer while filling the
// information block.
#include "fixture.h"

void FixtureInfo(PluginInfo*) { fixture::Crash(); }
void PLUGIN_CDECL FixtureUpdate() {}
