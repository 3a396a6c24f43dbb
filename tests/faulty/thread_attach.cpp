// Fault (Win32): DllMain starts the plug-in over at every DLL_THREAD_ATTACH,
// as code that keeps per-thread state in globals does: once the host starts
// a thread of its own (for sound, for loading), the next UpdateCallback
// shows the start-up text again. The "threads" check must catch it.
// Natively a plain, harmless plug-in: there is no thread attach code.
#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
bool started = false;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "thread_attach"); }

void PLUGIN_CDECL FixtureUpdate() {
  if (started) return;
  started = true;
  fixture::services.ShowText("thread_attach started", 30);
}

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_THREAD_ATTACH) started = false;
  return TRUE;
}
#endif
