// Fault: DLLInit never returns. simhost check must stop at the check that
// hung instead of waiting out every later one.
#include "fixture.h"

namespace {
volatile bool forever = true;  // volatile: a loop the compiler must keep
}  // namespace

void FixtureInfo(PluginInfo*) {
  while (forever) {
  }
}

void PLUGIN_CDECL FixtureUpdate() {}
