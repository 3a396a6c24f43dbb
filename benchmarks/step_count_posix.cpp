// Single-stepping on Linux x86-64: the trap flag raises SIGTRAP after every
// instruction; the kernel keeps the flag set across the handler.
#include <link.h>
#include <signal.h>
#include <ucontext.h>

#include "step_count.h"

// Moves the arguments into place, sets the trap flag, calls, clears it. The
// first trap comes after the call instruction, at fn's first instruction;
// the traps in the stub itself are not counted. rbx is pushed only to keep
// the stack 16-byte aligned at the call.
asm(R"(
  .text
  .globl bench_step_call
  .type bench_step_call, @function
bench_step_call:
  pushq %rbx
  movq %rdi, %rax
  movq %rsi, %rdi
  movq %rdx, %rsi
  movq %rcx, %rdx
  movq %r8, %rcx
  pushfq
  orq $0x100, (%rsp)
  popfq
  callq *%rax
  pushfq
  andq $-0x101, (%rsp)
  popfq
  popq %rbx
  ret
  .globl bench_step_call_end
bench_step_call_end:
  .size bench_step_call, .-bench_step_call

  .globl bench_step_probe
  .type bench_step_probe, @function
bench_step_probe:
  nop
  nop
  nop
  ret
  .size bench_step_probe, .-bench_step_probe
)");

namespace bench {
namespace {

struct sigaction previous;

void OnTrap(int, siginfo_t*, void* context) {
  detail::FileStep(static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]));
}

}  // namespace

void detail::InstallTrapHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, &previous);
}

void detail::RemoveTrapHandler() { sigaction(SIGTRAP, &previous, nullptr); }

Image ImageOf(const void* address) {
  struct Search {
    std::uintptr_t address;
    Image image;
  } search{reinterpret_cast<std::uintptr_t>(address), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        Image image{UINTPTR_MAX, 0};
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          if (p.p_type != PT_LOAD) continue;
          const std::uintptr_t begin = info->dlpi_addr + p.p_vaddr, end = begin + p.p_memsz;
          image = {std::min(image.begin, begin), std::max(image.end, end)};
          holds = holds || (s.address >= begin && s.address < end);
        }
        if (holds) s.image = image;
        return holds ? 1 : 0;
      },
      &search);
  return search.image;
}

}  // namespace bench
