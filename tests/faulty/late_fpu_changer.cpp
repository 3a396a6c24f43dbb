// Fault: from its 26th call on, the UpdateCallback sets the x87 unit to
// 64-bit precision and leaves it so. `simhost run` flies 1.25 s of the
// scenario and stops there: the page of a run stopped by a contract fault.
#include <cstdint>

#include "fixture.h"

namespace {
int updates = 0;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "late_fpu_changer"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (++updates <= 25) return;
  const std::uint16_t extended = 0x037F;
  asm volatile("fldcw %0" : : "m"(extended));
}
