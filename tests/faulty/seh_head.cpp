// Fault (Win32): the UpdateCallback links an exception record of its own
// into the SEH chain, fs:[0], and returns without unlinking it, so the head
// points into a stack frame that no longer exists: the next exception in
// the host walks into garbage and the process dies without a word. The
// "contract" check must fail it. Natively a plain, harmless callback: there
// is no SEH chain.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "seh_head"); }

#if defined(_WIN32)
// The record is two words on the stack: the previous head, then the handler.
FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  pushl $_FixtureUpdate
  pushl %fs:0
  movl %esp, %fs:0
  addl $8, %esp
  ret
)");
#else
void PLUGIN_CDECL FixtureUpdate() {}
#endif
