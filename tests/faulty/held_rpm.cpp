// Fault: the UpdateCallback crashes once the engine speed has stayed between
// 2100 and 2400 for 40 calls in a row, as a rule with a timer and an index
// that overruns does. Values drawn anew each frame never hold a value; the
// "robustness" check must reach it by its held and walking trajectories.
#include "fixture.h"
#include "var_request.h"

namespace {
VarRequest request;
int held = 0;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "held_rpm"); }

void PLUGIN_CDECL FixtureUpdate() {
  request.operation = kGetd;
  request.variable = fourcc("rpm1");
  request.value.real = 0;
  fixture::services.SendRequest(&request);
  const double rpm = request.value.real;
  held = rpm >= 2100 && rpm <= 2400 ? held + 1 : 0;
  if (held >= 40) fixture::Crash();
}
