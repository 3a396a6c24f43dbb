// Fault: a static destructor crashes, as the library is unloaded or the
// process ends, after every call has returned.
#include "fixture.h"

namespace {
struct CrashesWhenUnloaded {
  ~CrashesWhenUnloaded() { fixture::Crash(); }
} crashes;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "unload_crash"); }
void PLUGIN_CDECL FixtureUpdate() {}
