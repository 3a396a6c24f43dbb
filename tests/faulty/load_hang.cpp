// Fault: a static constructor never returns, so the system's loader never
// does either.
#include "fixture.h"

namespace {
volatile bool forever = true;  // volatile: a loop the compiler must keep
struct HangsWhenLoaded {
  HangsWhenLoaded() {
    while (forever) {
    }
  }
} hangs;
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "load_hang"); }
void PLUGIN_CDECL FixtureUpdate() {}
