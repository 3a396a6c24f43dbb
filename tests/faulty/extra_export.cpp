// Fault: the library exports a sixth function besides the five entry
// points, as one built without a .def file or a version script does. The
// host looks up only the five; the "exports" check must warn, naming it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "extra_export"); }
void PLUGIN_CDECL FixtureUpdate() {}

extern "C" PLUGIN_EXPORT std::int32_t PLUGIN_CDECL FixtureDebugDump() { return 0; }
