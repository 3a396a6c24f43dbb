// Fault: the UpdateCallback hooks ShowText in the host's own services table,
// the one DLLInitPrivate was handed, to see every other plug-in's texts:
// the host and every plug-in started later would call into this one. The
// "contract" check must fail it.
#include "fixture.h"

namespace {
void PLUGIN_CDECL Overheard(const char* text, std::int32_t duration) { fixture::services.ShowText(text, duration); }
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "table_write"); }

void PLUGIN_CDECL FixtureUpdate() { fixture::handed->ShowText = Overheard; }
