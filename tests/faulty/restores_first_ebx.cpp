// Fault: the UpdateCallback keeps the ebx (natively rbx) it met at its
// first call and hands that back at every later one: right only if the host
// calls it with the same ebx every time. The "contract" check must fail it.
#include "fixture.h"

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "restores_first_ebx"); }

#if defined(_WIN32)
FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  cmpl $0, first_seen
  jne 1f
  movl $1, first_seen
  movl %ebx, first_ebx
  ret
1:
  movl first_ebx, %ebx
  ret
  .lcomm first_seen, 4, 4
  .lcomm first_ebx, 4, 4
)");
#else
FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  cmpl $0, first_seen(%rip)
  jne 1f
  movl $1, first_seen(%rip)
  movq %rbx, first_rbx(%rip)
  ret
1:
  movq first_rbx(%rip), %rbx
  ret
  .local first_seen
  .comm first_seen, 4, 4
  .local first_rbx
  .comm first_rbx, 8, 8
)");
#endif
