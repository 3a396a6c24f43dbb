// Fault: a static constructor (run by DllMain on Win32) sets the x87 unit
// to 24-bit precision as the library loads, outside every entry point:
// the host's own x87 arithmetic loses precision from then on. The
// "contract" check must fail it.
#include "fixture.h"

namespace {
__attribute__((constructor)) void LowPrecision() {
  const std::uint16_t word = 0x007F;
  asm volatile("fldcw %0" : : "m"(word));
}
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "load_fpu_changer"); }

void PLUGIN_CDECL FixtureUpdate() {}
