// The 32-bit host's call: cdecl, the arguments copied below a stack pointer
// at `offset` mod 16, as an old host leaves it. The frame's address is kept
// in a variable of the trampoline's own, since after the call neither esp
// nor ebp can be trusted.
#include "call_trampoline.h"

extern "C" void host_trampoline_call(host::TrampolineFrame* frame);

// Word offsets of TrampolineFrame (call_trampoline.h) times 4.
asm(R"(
  .text
  .globl _host_trampoline_call
_host_trampoline_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  pushl host_trampoline_frame
  movl 8(%ebp), %eax
  movl %eax, host_trampoline_frame
  movl %esp, 20(%eax)
  fnstcw 24(%eax)
  stmxcsr 28(%eax)
  movl %fs:0, %ecx
  movl %ecx, 32(%eax)
  # The arguments, below a stack pointer at `offset` mod 16.
  movl 8(%eax), %ecx
  leal 0(,%ecx,4), %edx
  movl %esp, %ebx
  subl %edx, %ebx
  subl $32, %ebx
  andl $-16, %ebx
  addl 12(%eax), %ebx
  movl %ebx, %esp
  movl 4(%eax), %esi
  xorl %edx, %edx
1:
  cmpl %ecx, %edx
  jae 2f
  movl (%esi,%edx,4), %ebx
  movl %ebx, (%esp,%edx,4)
  incl %edx
  jmp 1b
2:
  movl %esp, 36(%eax)
  fldcw 16(%eax)
  movl 0(%eax), %edx
  movl $0x0B0B0B0B, %ebx
  movl $0x05050505, %esi
  movl $0x0D0D0D0D, %edi
  movl $0x0E0E0E0E, %ebp
  call *%edx
  # What the callee left, before anything else touches it.
  movl host_trampoline_frame, %ecx
  movl %eax, 44(%ecx)
  movl %esp, 40(%ecx)
  movl %ebx, 60(%ecx)
  movl %esi, 64(%ecx)
  movl %edi, 68(%ecx)
  movl %ebp, 72(%ecx)
  # The stand-in's own state back.
  movl 20(%ecx), %esp
  pushfl
  popl 48(%ecx)
  cld
  # An empty x87 stack has its top at 0 and st(0) empty: then the words
  # alone, else the whole environment, and the stack emptied.
  fxam
  fnstsw %ax
  movw %ax, 88(%ecx)
  andw $0x7D00, %ax
  cmpw $0x4100, %ax
  jne 3f
  fnstcw 84(%ecx)
  movw $0xFFFF, 92(%ecx)
  fnclex
  jmp 4f
3:
  fnstenv 84(%ecx)
  fninit
4:
  fldcw 24(%ecx)
  stmxcsr 52(%ecx)
  ldmxcsr 28(%ecx)
  movl %fs:0, %eax
  movl %eax, 56(%ecx)
  movl 32(%ecx), %eax
  movl %eax, %fs:0
  popl host_trampoline_frame
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
  .lcomm host_trampoline_frame, 4, 4
)");

namespace host {

void CallThroughTrampoline(TrampolineFrame& frame) { host_trampoline_call(&frame); }

}  // namespace host
