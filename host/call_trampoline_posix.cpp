// The native call, x86-64 System V: up to six arguments in registers, the
// stack 16-byte aligned as that ABI always has it. The frame's address is
// kept in a variable of the trampoline's own, since after the call neither
// rsp nor rbp can be trusted.
#include "call_trampoline.h"

#if !defined(__x86_64__)
#error "the native stand-in calls plug-ins on x86-64"
#endif

extern "C" void host_trampoline_call(host::TrampolineFrame* frame);

// Word offsets of TrampolineFrame (call_trampoline.h) times 8.
asm(R"(
  .text
  .globl host_trampoline_call
  .hidden host_trampoline_call
  .type host_trampoline_call, @function
host_trampoline_call:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  pushq host_trampoline_frame(%rip)
  movq %rdi, host_trampoline_frame(%rip)
  movq %rsp, 40(%rdi)
  fnstcw 48(%rdi)
  stmxcsr 56(%rdi)
  # Guard words above the return address: the caller's frame.
  movq 216(%rdi), %rax
  subq $64, %rsp
  movq %rax, 0(%rsp)
  movq %rax, 8(%rsp)
  movq %rax, 16(%rsp)
  movq %rax, 24(%rsp)
  movq %rax, 32(%rsp)
  movq %rax, 40(%rsp)
  movq %rax, 48(%rsp)
  movq %rax, 56(%rsp)
  movq %rsp, 72(%rdi)
  # The painted region below the return address, page by page downwards.
  movq %rdi, %r11
  movq 224(%r11), %rcx
  shrq $3, %rcx
  jz 1f
  leaq -16(%rsp), %rdi
  std
  rep stosq
  cld
1:
  movq %r11, %rax
  fnclex
  fldcw 32(%rax)
  movq 8(%rax), %r11
  movq 0(%r11), %rdi
  movq 8(%r11), %rsi
  movq 16(%r11), %rdx
  movq 24(%r11), %rcx
  movq 32(%r11), %r8
  movq 40(%r11), %r9
  movq 0(%rax), %r11
  movq 168(%rax), %rbx
  movq 176(%rax), %rbp
  movq 184(%rax), %r12
  movq 192(%rax), %r13
  movq 200(%rax), %r14
  movq 208(%rax), %r15
  xorl %eax, %eax
  call *%r11
  # What the callee left, before anything else touches it.
  movq host_trampoline_frame(%rip), %r11
  movq %rax, 88(%r11)
  movq %rsp, 80(%r11)
  movq %rbx, 120(%r11)
  movq %rbp, 128(%r11)
  movq %r12, 136(%r11)
  movq %r13, 144(%r11)
  movq %r14, 152(%r11)
  movq %r15, 160(%r11)
  # The guard words, read before anything is pushed over them.
  movq 72(%r11), %rcx
  movq 216(%r11), %rdx
  xorl %eax, %eax
  xorl %esi, %esi
2:
  cmpq %rdx, (%rcx,%rsi,8)
  je 3f
  btsl %esi, %eax
3:
  incl %esi
  cmpl $8, %esi
  jb 2b
  movq %rax, 232(%r11)
  # The stand-in's own state back: its stack, its flags.
  movq 40(%r11), %rsp
  pushfq
  popq 96(%r11)
  pushq 96(%r11)
  andq $~0x40400, (%rsp)
  popfq
  # How deep the painted region was written: the first changed word from
  # its bottom up.
  xorl %eax, %eax
  movq 224(%r11), %rcx
  shrq $3, %rcx
  jz 5f
  movq 72(%r11), %rdi
  subq $8, %rdi
  subq 224(%r11), %rdi
  movq %rdx, %rax
  repe scasq
  movl $0, %eax
  je 5f
  leaq 8(,%rcx,8), %rax
5:
  movq %rax, 240(%r11)
  # The x87 unit stored whole, then reset: its full tag word says whether
  # a register was left in use, whatever st(0) holds.
  fnstenv 248(%r11)
  fninit
  fldcw 48(%r11)
  stmxcsr 104(%r11)
  ldmxcsr 56(%r11)
  popq host_trampoline_frame(%rip)
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size host_trampoline_call, .-host_trampoline_call
  .local host_trampoline_frame
  .comm host_trampoline_frame, 8, 8
)");

namespace host {

void CallThroughTrampoline(TrampolineFrame& frame) { host_trampoline_call(&frame); }

}  // namespace host
