// Fault: the UpdateCallback sets the direction flag and returns with it
// set, so that the host's next string copy runs backwards through memory.
// The "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "direction_flag"); }

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  std
  ret
)");
