// Calls two service slots the stand-in does not model in every
// UpdateCallback, and otherwise behaves: slot 12 with no argument, slot 300
// with three, each trusted to answer 0 as the stand-in says it does. By
// default the "services" check WARNs naming both, under --strict it FAILs;
// every other check must pass, so a stub that broke the calling contract or
// answered anything but 0 shows.
#include "fixture.h"

namespace {
using NoArgument = std::int32_t(PLUGIN_CDECL*)();
using ThreeArguments = std::int32_t(PLUGIN_CDECL*)(std::int32_t, const char*, std::int32_t);
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "unmodelled_slots"); }

void PLUGIN_CDECL FixtureUpdate() {
  const auto slot12 = reinterpret_cast<NoArgument>(fixture::services.reserved7[5]);
  const auto slot300 = reinterpret_cast<ThreeArguments>(fixture::services.reserved230[70]);
  if (slot12() != 0 || slot300(1, "KT-27", 3) != 0) fixture::Crash();
}
