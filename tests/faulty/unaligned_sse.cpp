// Fault (Win32 i386): the UpdateCallback stores an SSE register with movaps
// to a stack slot that is 16-byte aligned only when the caller's esp was 0
// mod 16 at the call: it works on an aligned stack and raises a
// general-protection fault at 4, 8 or 12 mod 16, where the host calls. The
// "stack" check must catch it. Written in assembly, so the compiler cannot
// realign the stack.
//
// Natively (x86-64) a plain, harmless callback: that ABI keeps the stack
// 16-byte aligned at every call, so there is no such fault to carry.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "unaligned_sse"); }

#if defined(_WIN32) && defined(__i386__)
// At the call esp is S; at entry S - 4, the return address. 28 more give
// S - 32, aligned only if S was; the 16 bytes stored there end below the
// return address.
asm(R"(
  .text
  .globl _FixtureUpdate
_FixtureUpdate:
  subl $28, %esp
  movaps %xmm0, (%esp)
  addl $28, %esp
  ret
)");
#else
void PLUGIN_CDECL FixtureUpdate() {}
#endif
