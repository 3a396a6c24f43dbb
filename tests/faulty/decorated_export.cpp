// Fault: DLLInit is exported under a decorated name only, as the compiler
// makes it without a .def file: "_DLLInit@12" for a __stdcall function on
// Win32, natively the C++ name of a DLLInit declared without extern "C".
// The host finds no DLLInit; the "exports" check must fail it, pointing at
// the name it has.
#include "entry_points.h"
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "decorated_export"); }
void PLUGIN_CDECL FixtureUpdate() {}

#if !defined(_WIN32)
namespace plugin {
// C++ linkage: exported by its mangled name (decorated_export.map).
__attribute__((visibility("default"))) std::int32_t DLLInit(PluginCallbacks* callbacks, PluginInfo* info,
                                                            std::int32_t registration) {
  return ::DLLInit(callbacks, info, registration);
}
}  // namespace plugin
#endif
