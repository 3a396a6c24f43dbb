// Fault: DLLInit moves the process to the root directory: every relative
// path of the host's (its page, its logs) then lands there. The "process"
// check must warn of it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "fixture.h"

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "changes_directory");
#if defined(_WIN32)
  SetCurrentDirectoryA("C:\\");
#else
  [[maybe_unused]] const int moved = chdir("/");
#endif
}

void PLUGIN_CDECL FixtureUpdate() {}
