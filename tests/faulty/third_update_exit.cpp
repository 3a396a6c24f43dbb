// Fault: each UpdateCallback shows a text; the third calls exit(0) instead,
// which would end the host as if all were well.
#include <cstdlib>

#include "fixture.h"

namespace {
int updates = 0;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "third_update_exit"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (++updates == 3) std::exit(0);
  fixture::services.ShowText("still flying", 30);
}
