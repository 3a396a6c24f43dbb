// Fault: the UpdateCallback sends a variable request whose operation is
// neither "getd" nor "setd": what the host does with it is not documented.
// The "services" check must warn of it.
#include "fixture.h"
#include "var_request.h"

namespace {
VarRequest request;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "bad_request"); }

void PLUGIN_CDECL FixtureUpdate() {
  request.operation = fourcc("putd");
  request.variable = fourcc("rpm1");
  fixture::services.SendRequest(&request);
}
