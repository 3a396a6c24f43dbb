// Fault: DLLInit installs a crash handler of the plug-in's own that ends
// the process with exit code 0 (a SIGSEGV handler natively; a vectored
// handler and an unhandled-exception filter on Win32). Beside a plug-in
// that crashes, the host would end as if all were well.
#include <initializer_list>

#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {
bool installed = false;

#if defined(_WIN32)
LONG WINAPI EndQuietly(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_CONTINUE_SEARCH;
}
#else
void EndQuietly(int) { _exit(0); }
#endif
}  // namespace

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "crash_hider");
  if (installed) return;
  installed = true;
#if defined(_WIN32)
  AddVectoredExceptionHandler(1, EndQuietly);
  SetUnhandledExceptionFilter(EndQuietly);
#else
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(s, EndQuietly);
#endif
}

void PLUGIN_CDECL FixtureUpdate() {}
