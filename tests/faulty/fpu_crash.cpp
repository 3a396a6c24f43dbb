// Fault: the UpdateCallback crashes unless the x87 unit is at the 53-bit
// precision a fresh thread has, as code that relies on it may. The "fpu"
// check must fail it.
#include <cstdint>

#include "fixture.h"

namespace {
int* volatile nowhere = nullptr;  // volatile: the compiler cannot know it is null

// Not sanitised: the store itself must fault, not a sanitizer report before it.
__attribute__((no_sanitize("address", "undefined"))) void Crash() { *nowhere = 1; }
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "fpu_crash"); }

void PLUGIN_CDECL FixtureUpdate() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  if ((word & 0x0300) != 0x0200) Crash();
}
