// Fault: DLLKill shows a text: the host is unloading the plug-in and may
// have torn down what serves the call. The "services" check must warn of it.
#include "fixture.h"

namespace {
void Goodbye() { fixture::services.ShowText("goodbye", 10); }
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "kill_shows_text");
  fixture::onKill = Goodbye;
}

void PLUGIN_CDECL FixtureUpdate() {}
