// Fault: every UpdateCallback takes a thread-local storage slot (natively a
// thread-specific data key) and never gives it back: after about a thousand
// frames the process has none left, for the host or any other DLL. The
// "process" check must fail it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "takes_tls_slots"); }

void PLUGIN_CDECL FixtureUpdate() {
#if defined(_WIN32)
  TlsAlloc();
#else
  pthread_key_t key;
  pthread_key_create(&key, nullptr);
#endif
}
