// Fault: the UpdateCallback divides 0 by 0 on the x87 unit and leaves the
// invalid-operation flag raised: a host that unmasks x87 exceptions traps
// in its own next x87 instruction. The "contract" check must warn of it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "x87_flags_left"); }

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  fldz
  fldz
  fdivrp
  fstp %st(0)
  ret
)");
