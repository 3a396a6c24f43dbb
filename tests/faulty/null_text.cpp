// Fault: the UpdateCallback shows a null text, which the host would read.
// The "services" check must warn of it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "null_text"); }

void PLUGIN_CDECL FixtureUpdate() { fixture::services.ShowText(nullptr, 10); }
