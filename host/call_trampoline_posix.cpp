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
  movq %rsp, 72(%rdi)
  fldcw 32(%rdi)
  movq %rdi, %rax
  movq 8(%rax), %r11
  movq 0(%r11), %rdi
  movq 8(%r11), %rsi
  movq 16(%r11), %rdx
  movq 24(%r11), %rcx
  movq 32(%r11), %r8
  movq 40(%r11), %r9
  movq 0(%rax), %r11
  movabsq $0x0B0B0B0B0B0B0B0B, %rbx
  movabsq $0x0E0E0E0E0E0E0E0E, %rbp
  movabsq $0x0C0C0C0C0C0C0C0C, %r12
  movabsq $0x0D0D0D0D0D0D0D0D, %r13
  movabsq $0x0404040404040404, %r14
  movabsq $0x0F0F0F0F0F0F0F0F, %r15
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
  # The stand-in's own state back.
  movq 40(%r11), %rsp
  pushfq
  popq 96(%r11)
  cld
  # An empty x87 stack has its top at 0 and st(0) empty: then the words
  # alone, else the whole environment, and the stack emptied.
  fxam
  fnstsw %ax
  movw %ax, 172(%r11)
  andw $0x7D00, %ax
  cmpw $0x4100, %ax
  jne 3f
  fnstcw 168(%r11)
  movw $0xFFFF, 176(%r11)
  fnclex
  jmp 4f
3:
  fnstenv 168(%r11)
  fninit
4:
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
