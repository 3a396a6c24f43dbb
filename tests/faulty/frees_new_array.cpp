// Fault (natively): the UpdateCallback frees with free a block it
// allocated with operator new[]. The "allocations" check must refuse the
// free and FAIL, naming both. On Win32 mingw's operator new[] is the
// plug-in's own code over malloc, where the pair is one family: the DLL
// releases with delete[], and must pass.
#include <cstdlib>

#include "fixture.h"

namespace {
char* volatile block;  // volatile: the calls cannot be elided or merged
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "frees_new_array"); }

void PLUGIN_CDECL FixtureUpdate() {
  block = new char[32];
#if defined(_WIN32)
  delete[] block;
#else
  std::free(block);
#endif
}
