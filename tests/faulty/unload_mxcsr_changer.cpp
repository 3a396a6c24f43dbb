// Fault: a static destructor (run by DllMain on Win32) sets MXCSR's
// flush-to-zero and denormals-are-zero modes as the library unloads: the
// host's own SSE arithmetic after it changes. The "contract" check must
// fail it.
#include "fixture.h"

namespace {
__attribute__((destructor)) void FlushToZero() {
  const std::uint32_t word = 0x9FC0;
  asm volatile("ldmxcsr %0" : : "m"(word));
}
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "unload_mxcsr_changer"); }

void PLUGIN_CDECL FixtureUpdate() {}
