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
  # The arguments, below a stack pointer at `offset` mod 16, with room for
  # the guard words above them.
  movl 8(%eax), %ecx
  leal 0(,%ecx,4), %edx
  movl %esp, %ebx
  subl %edx, %ebx
  subl $48, %ebx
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
  # Guard words above the arguments: the caller's frame.
  movl 108(%eax), %ebx
  leal (%esp,%ecx,4), %edi
  movl %ebx, 0(%edi)
  movl %ebx, 4(%edi)
  movl %ebx, 8(%edi)
  movl %ebx, 12(%edi)
  movl %ebx, 16(%edi)
  movl %ebx, 20(%edi)
  movl %ebx, 24(%edi)
  movl %ebx, 28(%edi)
  movl %esp, 36(%eax)
  # The painted region below the return address, downwards, so that each
  # page of the stack is met in turn, as its guard page wants.
  movl 112(%eax), %ecx
  shrl $2, %ecx
  jz 3f
  movl %eax, %edx
  leal -8(%esp), %edi
  movl %ebx, %eax
  std
  rep stosl
  cld
  movl %edx, %eax
3:
  fnclex
  fldcw 16(%eax)
  movl 0(%eax), %edx
  movl 84(%eax), %ebx
  movl 88(%eax), %esi
  movl 92(%eax), %edi
  movl 96(%eax), %ebp
  call *%edx
  # What the callee left, before anything else touches it.
  movl host_trampoline_frame, %ecx
  movl %eax, 44(%ecx)
  movl %esp, 40(%ecx)
  movl %ebx, 60(%ecx)
  movl %esi, 64(%ecx)
  movl %edi, 68(%ecx)
  movl %ebp, 72(%ecx)
  # The guard words, read before anything is pushed over them.
  movl 36(%ecx), %edx
  movl 8(%ecx), %eax
  leal (%edx,%eax,4), %edx
  movl 108(%ecx), %esi
  xorl %eax, %eax
  xorl %edi, %edi
4:
  cmpl %esi, (%edx,%edi,4)
  je 5f
  btsl %edi, %eax
5:
  incl %edi
  cmpl $8, %edi
  jb 4b
  movl %eax, 116(%ecx)
  # The stand-in's own state back: its stack, its flags.
  movl 20(%ecx), %esp
  pushfl
  popl 48(%ecx)
  pushl 48(%ecx)
  andl $~0x40400, (%esp)
  popfl
  # How deep the painted region was written: the first changed word from
  # its bottom up.
  xorl %eax, %eax
  movl 112(%ecx), %edx
  shrl $2, %edx
  jz 6f
  movl 36(%ecx), %edi
  subl $4, %edi
  subl 112(%ecx), %edi
  movl %esi, %eax
  movl %edx, %esi
  movl %ecx, %edx
  movl %esi, %ecx
  repe scasl
  movl $0, %eax
  je 7f
  leal 4(,%ecx,4), %eax
7:
  movl %edx, %ecx
6:
  movl %eax, 120(%ecx)
  # The x87 unit stored whole, then reset: its full tag word says whether
  # a register was left in use, whatever st(0) holds.
  fnstenv 124(%ecx)
  fninit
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
