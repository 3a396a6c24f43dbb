// Fault: the UpdateCallback returns with the alignment-check flag (AC) set:
// natively the host's next unaligned access is SIGBUS, and a Win32 host
// that enables alignment checks traps too. The "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "alignment_flag"); }

#if defined(_WIN32)
FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  pushfl
  orl $0x40000, (%esp)
  popfl
  ret
)");
#else
FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  pushfq
  orl $0x40000, (%rsp)
  popfq
  ret
)");
#endif
