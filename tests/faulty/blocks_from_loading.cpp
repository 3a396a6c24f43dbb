// No fault: blocks allocated while the library loads (a static
// constructor; on Win32 DllMain too) and in DLLInit, freed in a later
// UpdateCallback. They are the plug-in's own: the "allocations" check must
// PASS.
#include <cstdlib>

#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
void* fromConstructor = nullptr;
char* fromInit = nullptr;
int updates = 0;

struct AllocatesWhenLoaded {
  AllocatesWhenLoaded() { fromConstructor = std::malloc(48); }
} allocatesWhenLoaded;

#if defined(_WIN32)
void* fromDllMain = nullptr;
#endif
}  // namespace

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) fromDllMain = HeapAlloc(GetProcessHeap(), 0, 40);
  return TRUE;
}
#endif

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "blocks_from_loading");
  fromInit = new char[24];
}

void PLUGIN_CDECL FixtureUpdate() {
  if (++updates != 3) return;
  std::free(fromConstructor);
  delete[] fromInit;
#if defined(_WIN32)
  HeapFree(GetProcessHeap(), 0, fromDllMain);
#endif
}
