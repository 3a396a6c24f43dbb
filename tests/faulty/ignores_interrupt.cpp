// Fault: DLLInit makes the process deaf to a request to stop: SIGINT,
// SIGTERM and SIGHUP ignored natively, Ctrl+C ignored on Win32
// (SetConsoleCtrlHandler(NULL, TRUE)). Ctrl+C would not end the host's run.
#include <initializer_list>

#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "ignores_interrupt");
#if defined(_WIN32)
  SetConsoleCtrlHandler(nullptr, TRUE);
#else
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_IGN);
#endif
}

void PLUGIN_CDECL FixtureUpdate() { fixture::services.ShowText("still flying", 30); }
