// The unmodelled slots' stubs natively, x86-64 System V
// (unmodelled_slots.h). Each stub is 16 bytes: the slot into eax, a jump
// to its set's common part, which records and answers.
#include "unmodelled_slots.h"

#if !defined(__x86_64__)
#error "the native stand-in runs on x86-64"
#endif

static_assert(kHostServiceSlots == 537, "the assembly makes 537 stubs per set");

// In the common part, on entry rsp is 8 mod 16 (the return address); the
// flags and the six argument registers saved below it make it 0 mod 16 for
// the call.
asm(R"(
  .macro HOST_UNMODELLED_STUBS stubs, sink
  .text
  .balign 16
  .globl \stubs
  .hidden \stubs
  .type \stubs, @function
\stubs:
  .set host_unmodelled_slot, 0
  .rept 537
  movl $host_unmodelled_slot, %eax
  jmp \stubs\()_common
  .balign 16, 0xcc
  .set host_unmodelled_slot, host_unmodelled_slot + 1
  .endr
\stubs\()_common:
  pushfq
  cld
  subq $48, %rsp
  movq %rdi, 0(%rsp)
  movq %rsi, 8(%rsp)
  movq %rdx, 16(%rsp)
  movq %rcx, 24(%rsp)
  movq %r8, 32(%rsp)
  movq %r9, 40(%rsp)
  movl %eax, %edi
  movq %rsp, %rsi
  call \sink@PLT
  addq $48, %rsp
  popfq
  xorl %eax, %eax
  xorl %edx, %edx
  xorps %xmm0, %xmm0
  xorps %xmm1, %xmm1
  ret
  .size \stubs, .-\stubs
  .endm
  HOST_UNMODELLED_STUBS host_recording_stubs, host_record_unmodelled
  HOST_UNMODELLED_STUBS host_quiet_stubs, host_count_unmodelled
)");
