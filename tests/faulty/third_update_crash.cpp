// Fault: each UpdateCallback shows a text; the third writes through a null
// pointer instead. simhost run must keep the report of the first two and say
// where the plug-in crashed.
#include "fixture.h"

namespace {
int updates = 0;
int* volatile nowhere = nullptr;  // volatile: the compiler cannot know it is null

// Not sanitised: the store itself must fault, not a sanitizer report before it.
__attribute__((no_sanitize("address", "undefined"))) void Crash() { *nowhere = 1; }
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "third_update_crash"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (++updates == 3) Crash();
  fixture::services.ShowText("still flying", 30);
}
