// Fault: a static constructor crashes, as the system's loader runs it,
// before any entry point is called.
#include "fixture.h"

namespace {
struct CrashesWhenLoaded {
  CrashesWhenLoaded() { fixture::Crash(); }
} crashes;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "load_crash"); }
void PLUGIN_CDECL FixtureUpdate() {}
