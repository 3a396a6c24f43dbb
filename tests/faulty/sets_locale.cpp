// Fault: the UpdateCallback switches the C runtime's locale, which the host
// shares: from then on the host prints 1,50 for 1.50 and reads its own
// files wrongly. The "process" check must warn of it.
#include <clocale>

#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "sets_locale"); }

void PLUGIN_CDECL FixtureUpdate() {
#if defined(_WIN32)
  std::setlocale(LC_ALL, "German_Germany.1252");
#else
  std::setlocale(LC_ALL, "C.UTF-8");
#endif
}
