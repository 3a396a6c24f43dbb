// Fault: loading the library starts a thread of its own (in DllMain,
// natively in a constructor), which polls for ever and is still running
// when the host unloads the library: once its code is unmapped the thread
// crashes the host, at a moment no call into the plug-in explains. The
// "threads" check must fail it; the stand-in must leave the library loaded.
#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace {
volatile long polls;  // volatile: the loop does something the compiler keeps
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "load_thread"); }
void PLUGIN_CDECL FixtureUpdate() {}

#if defined(_WIN32)
namespace {
DWORD WINAPI Poll(void*) {
  for (;;) {
    polls = polls + 1;
    Sleep(10);
  }
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) CreateThread(nullptr, 0, Poll, nullptr, 0, nullptr);
  return TRUE;
}
#else
namespace {
void* Poll(void*) {
  for (;;) {
    polls = polls + 1;
    const timespec tenMilliseconds{0, 10'000'000};
    nanosleep(&tenMilliseconds, nullptr);
  }
}

__attribute__((constructor)) void StartPolling() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Poll, nullptr) == 0) pthread_detach(thread);
}
}  // namespace
#endif
