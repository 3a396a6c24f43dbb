// Fault: every UpdateCallback writes the word before the start of the host's
// services table it was handed (an index off by one downwards), into
// whatever the host keeps in front of it. The "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "table_before_start"); }

void PLUGIN_CDECL FixtureUpdate() { reinterpret_cast<void**>(fixture::handed)[-1] = nullptr; }
