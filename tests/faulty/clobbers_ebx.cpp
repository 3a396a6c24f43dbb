// Fault: the UpdateCallback returns with ebx (natively rbx), a register the
// callee must keep, set to 0. The "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "clobbers_ebx"); }

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  xorl %ebx, %ebx
  ret
)");
