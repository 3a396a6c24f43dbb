// Fault: the UpdateCallback crashes unless the x87 unit is at the 53-bit
// precision a fresh thread has, as code that relies on it may. The "fpu"
// check must fail it.
#include <cstdint>

#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "fpu_crash"); }

void PLUGIN_CDECL FixtureUpdate() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  if ((word & 0x0300) != 0x0200) fixture::Crash();
}
