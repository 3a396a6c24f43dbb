// Fault: the warning text it shows holds a newline and a terminal escape
// sequence. A report must keep one line per event and print them escaped.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "control_text"); }

void PLUGIN_CDECL FixtureUpdate() { fixture::services.ShowText("line one\nline two \x1b[31mred\x1b[0m", 30); }
