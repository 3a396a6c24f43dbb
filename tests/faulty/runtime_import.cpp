// Fault (Win32): linked with the compiler's runtime DLLs instead of the
// static runtime, so it imports libstdc++-6.dll, which a user's machine need
// not have. The "imports" check must catch it. The runtime DLLs are copied
// next to it, so that it still loads here. Natively a plain, well-behaved
// plug-in.
#include <exception>

#include "fixture.h"

namespace {
volatile int unwinding;
}  // namespace

void FixtureInfo(PluginInfo* info) {
  // A real call into the C++ runtime, so the import is used; 0 outside a throw.
  unwinding = std::uncaught_exceptions();
  fixture::WriteInfo(info, "runtime_import");
}

void PLUGIN_CDECL FixtureUpdate() {}
