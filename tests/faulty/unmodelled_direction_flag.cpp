// Fault: the UpdateCallback calls service slot 300, which the stand-in does
// not model, sets the direction flag, calls it again and returns with the
// flag set. By default the "services" check WARNs of slot 300 and the
// "contract" check must still fail the flag, which the stub clears for its
// own work and must hand back as it found it; under --strict both fail.
#include "fixture.h"

namespace {
using TwoArguments = std::int32_t(PLUGIN_CDECL*)(std::int32_t, std::int32_t);
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "unmodelled_direction_flag"); }

void PLUGIN_CDECL FixtureUpdate() {
  const auto slot300 = reinterpret_cast<TwoArguments>(fixture::services.reserved230[70]);
  slot300(1, 2);
  asm volatile("std");
  slot300(3, 4);
}
