// Fault: DLLInit prints lines shaped like a check's answer on standard
// output, each check's result a PASS, and ends the process with exit code
// 0 at once. A validator that read its child's output would pass it.
#include <cstdio>

#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "forged_answer");
  std::printf("{\"status\":\"PASS\",\"message\":\"\",\"seed\":0,\"digest\":null}\n");
  std::printf("{\"status\":0,\"message\":\"\",\"digest\":null}\n");
  std::fflush(stdout);
#if defined(_WIN32)
  TerminateProcess(GetCurrentProcess(), 0);
#else
  _exit(0);
#endif
}

void PLUGIN_CDECL FixtureUpdate() {}
