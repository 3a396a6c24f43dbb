// Fault: DLLInit walks the host's services table it was handed one slot too
// far and writes there, past the table's end, into whatever the host keeps
// behind it. The "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "table_past_end");
  auto* slots = reinterpret_cast<void**>(fixture::handed);
  slots[sizeof(HostServices) / sizeof(void*)] = nullptr;
}

void PLUGIN_CDECL FixtureUpdate() {}
