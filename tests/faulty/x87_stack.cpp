// Fault: the UpdateCallback pushes one value on the x87 register stack and
// leaves it there, as code that calls a function returning a double on the
// x87 stack and ignores the result does. Eight calls fill the stack, and
// from then on every x87 load of the host gives NaN. The "contract" check
// must fail it; `simhost run` must stop at it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "x87_stack"); }

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  fld1
  ret
)");
