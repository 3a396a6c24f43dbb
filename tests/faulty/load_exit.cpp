// Fault: a static constructor calls exit(7) as the library is loaded, which
// would end the host with the plug-in's own exit code.
#include <cstdlib>

#include "fixture.h"

namespace {
struct ExitsWhenLoaded {
  ExitsWhenLoaded() { std::exit(7); }
} exits;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "load_exit"); }
void PLUGIN_CDECL FixtureUpdate() {}
