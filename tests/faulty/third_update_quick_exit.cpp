// Fault: each UpdateCallback shows a text; the third ends the process at
// once with exit code 0 (_exit natively, TerminateProcess on Win32): no
// handler of the host's runs, and the host would end as if all were well.
#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
int updates = 0;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "third_update_quick_exit"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (++updates == 3) {
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 0);
#else
    _exit(0);
#endif
  }
  fixture::services.ShowText("still flying", 30);
}
