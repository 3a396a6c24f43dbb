// Fault: the UpdateCallback returns with `ret 4` (natively `ret 8`), popping
// a word it was never handed, as a callback declared __stdcall does: the
// caller's stack pointer is off by one word after every call. The
// "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "pops_arguments"); }

#if defined(_WIN32)
FIXTURE_UPDATE_IN_ASSEMBLY("  ret $4\n");
#else
FIXTURE_UPDATE_IN_ASSEMBLY("  ret $8\n");
#endif
