// Fault: the UpdateCallback reads the engine speed ("rpm1") and writes
// through a null pointer when the value read is NaN: a real access violation
// (SIGSEGV natively). Finite, infinite and unset values are harmless. The
// "robustness" check must catch it.
#include <cmath>

#include "fixture.h"

namespace {
VarRequest rpm;  // the request record, as the plug-ins keep theirs
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "nan_crash"); }

void PLUGIN_CDECL FixtureUpdate() {
  // The engine speed read as Enginewatch makes it: "getd", "real", index 1, format 6.
  rpm.operation = kGetd;
  rpm.variable = fourcc("rpm1");
  rpm.valueType = kReal;
  rpm.index = 1;
  rpm.format = kFormatDouble;
  rpm.value.real = 0.0;  // what an unset variable leaves
  fixture::services.SendRequest(&rpm);
  if (std::isnan(rpm.value.real)) fixture::Crash();
}
