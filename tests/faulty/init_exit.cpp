// Fault: DLLInit calls exit(0), which would end the host as if all were well.
#include <cstdlib>

#include "fixture.h"

void FixtureInfo(PluginInfo*) { std::exit(0); }
void PLUGIN_CDECL FixtureUpdate() {}
