// Fault: each UpdateCallback shows a text; the third writes through a null
// pointer instead. simhost run must keep the report of the first two and say
// where the plug-in crashed.
#include "fixture.h"

namespace {
int updates = 0;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "third_update_crash"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (++updates == 3) fixture::Crash();
  fixture::services.ShowText("still flying", 30);
}
