// The unmodelled slots' stubs on the 32-bit host (unmodelled_slots.h). Each
// stub is 16 bytes: the slot into eax, a jump to its set's common part,
// which records and answers.
#include "unmodelled_slots.h"

static_assert(kHostServiceSlots == 537, "the assembly makes 537 stubs per set");

// In the common part, on entry: the return address at 0(%esp), the caller's
// words above it. The flags saved below them move the words to 8(%esp).
asm(R"(
  .macro HOST_UNMODELLED_STUBS stubs, sink
  .text
  .balign 16
  .globl _\stubs
_\stubs:
  .set host_unmodelled_slot, 0
  .rept 537
  movl $host_unmodelled_slot, %eax
  jmp _\stubs\()_common
  .balign 16, 0xcc
  .set host_unmodelled_slot, host_unmodelled_slot + 1
  .endr
_\stubs\()_common:
  pushfl
  cld
  leal 8(%esp), %ecx
  pushl %ecx
  pushl %eax
  call _\sink
  addl $8, %esp
  popfl
  xorl %eax, %eax
  xorl %edx, %edx
  ret
  .endm
  HOST_UNMODELLED_STUBS host_recording_stubs, host_record_unmodelled
  HOST_UNMODELLED_STUBS host_quiet_stubs, host_count_unmodelled
)");
