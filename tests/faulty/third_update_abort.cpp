// Fault: each UpdateCallback shows a text; the third calls abort() instead.
#include <cstdlib>

#include "fixture.h"

namespace {
int updates = 0;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "third_update_abort"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (++updates == 3) std::abort();
  fixture::services.ShowText("still flying", 30);
}
