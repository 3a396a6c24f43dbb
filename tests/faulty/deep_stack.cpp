// Fault: the UpdateCallback puts a 96 KB array on the stack, a page at a
// time: a host thread with a small stack, or deep in its own frames, would
// overflow. The "contract" check must warn of it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "deep_stack"); }

void PLUGIN_CDECL FixtureUpdate() {
  volatile char big[96 * 1024];
  for (unsigned i = 0; i < sizeof big; i += 1024) big[i] = 1;
}
