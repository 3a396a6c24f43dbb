// Fault: DLLInit installs a crash handler of its own (an unhandled-exception
// filter on Win32, a SIGSEGV handler natively): the host's own crash
// reporting never runs again, whoever crashes. The "process" check must
// fail it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#endif

#include "fixture.h"

namespace {
#if defined(_WIN32)
LONG WINAPI Swallow(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }
#else
void Swallow(int) {}
#endif
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "crash_handler");
#if defined(_WIN32)
  SetUnhandledExceptionFilter(Swallow);
#else
  struct sigaction a {};
  a.sa_handler = Swallow;
  sigaction(SIGSEGV, &a, nullptr);
#endif
}

void PLUGIN_CDECL FixtureUpdate() {}
