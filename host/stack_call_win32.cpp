#include "stack_call.h"

namespace host {
namespace {

// What the trampoline leaves behind: esp before and after the call, the
// callee-saved registers after it (set to canaries before), and eax.
struct TrampolineRecord {
  std::uint32_t espBefore, espAfter, ebx, esi, edi, eax;
};
constexpr std::uint32_t kCanaryEbx = 0x0B0B0B0B, kCanaryEsi = 0x05050505, kCanaryEdi = 0x0D0D0D0D;

}  // namespace
}  // namespace host

extern "C" void host_misaligned_call(const void* fn, const std::uint32_t* args, std::uint32_t count,
                                     std::uint32_t offset, host::TrampolineRecord* record);
// Copies the arguments below a stack pointer at `offset` mod 16, loads the
// canaries, calls, and records what came back. cdecl: the callee leaves esp
// where the caller had it.
asm(R"(
  .text
  .globl _host_misaligned_call
_host_misaligned_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 16(%ebp), %ecx
  leal 0(,%ecx,4), %eax
  movl %esp, %edx
  subl %eax, %edx
  subl $32, %edx
  andl $-16, %edx
  addl 20(%ebp), %edx
  movl %edx, %esp
  movl 12(%ebp), %esi
  xorl %ebx, %ebx
1:
  cmpl %ecx, %ebx
  jae 2f
  movl (%esi,%ebx,4), %eax
  movl %eax, (%esp,%ebx,4)
  incl %ebx
  jmp 1b
2:
  movl 24(%ebp), %eax
  movl %esp, 0(%eax)
  movl $0x0B0B0B0B, %ebx
  movl $0x05050505, %esi
  movl $0x0D0D0D0D, %edi
  call *8(%ebp)
  movl 24(%ebp), %ecx
  movl %esp, 4(%ecx)
  movl %ebx, 8(%ecx)
  movl %esi, 12(%ecx)
  movl %edi, 16(%ecx)
  movl %eax, 20(%ecx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace host {

StackCheck CallAtStackOffset(const void* fn, const std::uint32_t* words, std::uint32_t count,
                             std::uint32_t offset, std::uint32_t& eax) {
  TrampolineRecord record{};
  StackCheck check;
  check.offset = offset;
  host_misaligned_call(fn, words, count, offset, &record);
  if (record.espAfter != record.espBefore)
    check.fault = "esp moved by " + std::to_string(static_cast<std::int32_t>(record.espAfter - record.espBefore));
  else if (record.ebx != kCanaryEbx || record.esi != kCanaryEsi || record.edi != kCanaryEdi)
    check.fault = "a callee-saved register was not restored";
  if (record.espBefore % 16 != offset) check.fault = "trampoline missed its offset";
  eax = record.eax;
  return check;
}

}  // namespace host
