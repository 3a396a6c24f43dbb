// Fault: the UpdateCallback returns with the frame pointer ebp (natively
// rbp) set to 0, as code that uses it as one more register and forgets to
// restore it does. The host's frame is lost. The "contract" check must fail
// it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "clobbers_ebp"); }

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  xorl %ebp, %ebp
  ret
)");
