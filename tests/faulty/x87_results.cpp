// Fault: the UpdateCallback computes in x87 extended arithmetic, so what it
// writes depends on the precision the host left the x87 unit at. The "fpu"
// check must warn, naming the callback and the mode.
#include "fixture.h"

namespace {
VarRequest write;  // the request record, as the plug-ins keep theirs
volatile long double three = 3.0L;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "x87_results"); }

void PLUGIN_CDECL FixtureUpdate() {
  // One third, three times over, less one: 0 only at some precisions.
  const long double third = 1.0L / three;
  write.operation = kSetd;
  write.variable = fourcc("thro");
  write.value.real = static_cast<double>((third * three - 1.0L) * 1e20L);
  fixture::services.SendRequest(&write);
}
