// Fault: the UpdateCallback sets the x87 unit to 64-bit precision and leaves
// it so, as a plug-in that calls the C runtime's _fpreset or its own fninit
// does. The "fpu" check must fail it.
#include <cstdint>

#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "fpu_changer"); }

void PLUGIN_CDECL FixtureUpdate() {
  const std::uint16_t extended = 0x037F;
  asm volatile("fldcw %0" : : "m"(extended));
}
