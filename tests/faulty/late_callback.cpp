// Fault: the UpdateCallback sets a KeyCallback in the callback table
// through the pointer it kept from DLLInit: the host read the table when
// DLLInit returned and never calls it. The "contract" check must fail it.
#include "fixture.h"

namespace {
void PLUGIN_CDECL Key(std::int32_t, std::int32_t) {}
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "late_callback"); }

void PLUGIN_CDECL FixtureUpdate() { fixture::callbacks->KeyCallback = Key; }
