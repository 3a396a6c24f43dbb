// Exact instruction counts of one call, by single-stepping it with the
// processor's trap flag: each instruction the call executes raises a debug
// trap, and the trap's handler files it under the image it lies in. The
// count is the processor's own, instruction for instruction, so it does not
// move from run to run as time does. Linux x86-64 (SIGTRAP) and Win32 i686
// (a vectored exception handler, also under Wine).
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// A loaded image's addresses, [begin, end).
struct Image {
  std::uintptr_t begin = 0, end = 0;
  bool Holds(std::uintptr_t address) const { return address >= begin && address < end; }
};

// The image (the executable or a loaded library) holding an address; empty
// if none does.
Image ImageOf(const void* address);

struct StepCount {
  std::uint64_t own = 0;        // instructions in the image given
  std::uint64_t elsewhere = 0;  // every other instruction of the call
};

// Calls fn(args[0], ..., args[3]) as a C function of up to four integer or
// pointer arguments (extra ones are ignored by the callee) returning
// nothing, single-stepping it from its first instruction to its return.
StepCount CountCall(const Image& own, const void* fn, const std::uintptr_t (&args)[4]);

// Empty if the counter counts a function of known length exactly; else
// what it counted.
std::string CheckCounter();

// Each platform's part: the stub bench_step_call (stepping fn from its first
// instruction to its return, in assembly), a function of known length
// (bench_step_probe), and the trap handler, which hands each instruction
// pointer it traps at to FileStep while it is installed.
namespace detail {
void InstallTrapHandler();
void RemoveTrapHandler();
// Files the instruction at ip, the next to run; false once ip is back in the
// stub, which ends the call's count.
bool FileStep(std::uintptr_t ip);
}  // namespace detail

}  // namespace bench
