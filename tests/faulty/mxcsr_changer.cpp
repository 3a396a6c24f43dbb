// Fault: the UpdateCallback turns on MXCSR's flush-to-zero and
// denormals-are-zero modes and leaves them on, as code built for speed
// does: the host's SSE arithmetic then loses every denormal. The "contract"
// check must fail it.
#include <cstdint>

#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "mxcsr_changer"); }

void PLUGIN_CDECL FixtureUpdate() {
  const std::uint32_t flushToZero = 0x9FC0;
  asm volatile("ldmxcsr %0" : : "m"(flushToZero));
}
