// Fault: the UpdateCallback, which takes no argument, writes the word just
// above its return address: the caller's own frame, a local of the host's.
// The "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "writes_caller_frame"); }

#if defined(_WIN32)
FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  movl $0, 4(%esp)
  ret
)");
#else
FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  movq $0, 8(%rsp)
  ret
)");
#endif
