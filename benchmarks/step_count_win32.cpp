// Single-stepping on Win32 i686: the trap flag raises EXCEPTION_SINGLE_STEP
// after every instruction; a vectored exception handler counts it and sets
// the flag again, as Windows clears it for the handler.
#include <windows.h>

#include "step_count.h"

// Pushes the arguments (cdecl: extra ones are the caller's), sets the trap
// flag, calls, clears it. The first trap comes after the call instruction,
// at fn's first instruction; the traps in the stub itself are not counted
// and end the stepping.
asm(R"(
  .text
  .globl _bench_step_call
_bench_step_call:
  pushl %ebp
  movl %esp, %ebp
  pushl 24(%ebp)
  pushl 20(%ebp)
  pushl 16(%ebp)
  pushl 12(%ebp)
  movl 8(%ebp), %eax
  pushfl
  orl $0x100, (%esp)
  popfl
  call *%eax
  pushfl
  andl $-0x101, (%esp)
  popfl
  movl %ebp, %esp
  popl %ebp
  ret
  .globl _bench_step_call_end
_bench_step_call_end:

  .globl _bench_step_probe
_bench_step_probe:
  nop
  nop
  nop
  ret
)");

namespace bench {
namespace {

constexpr DWORD kTrapFlag = 0x100;
void* handler = nullptr;

LONG CALLBACK OnStep(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP) return EXCEPTION_CONTINUE_SEARCH;
  // Back in the stub the call is over: the flag is not set again.
  if (detail::FileStep(e->ContextRecord->Eip)) e->ContextRecord->EFlags |= kTrapFlag;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void detail::InstallTrapHandler() { handler = AddVectoredExceptionHandler(1, OnStep); }

void detail::RemoveTrapHandler() { RemoveVectoredExceptionHandler(handler); }

Image ImageOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return {};
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return {base, base + nt->OptionalHeader.SizeOfImage};
}

}  // namespace bench
