// Fault: the UpdateCallback fills the x87 register stack, eight values, in
// one call: the stack's top is back where it was, so only the tags tell.
// The "contract" check must fail it, naming all eight.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "x87_full_stack"); }

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  fld1
  fld1
  fld1
  fld1
  fld1
  fld1
  fld1
  fld1
  ret
)");
