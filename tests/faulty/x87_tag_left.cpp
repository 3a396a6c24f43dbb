// Fault: the UpdateCallback leaves one x87 register in use with the stack's
// top moved back to 0, so that st(0) looks empty; the host's eighth load
// later finds the stack full and reads NaN. The "contract" check must fail
// it by the full tag word.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "x87_tag_left"); }

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  fld1
  fincstp
  ret
)");
