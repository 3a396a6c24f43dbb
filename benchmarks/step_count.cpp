/*
 * Runs one call under the trap handler, which files each instruction pointer into counters shared
 * by the whole file, so counts cannot overlap or nest.
 */
#include "step_count.h"

extern "C" void bench_step_call(const void* fn, std::uintptr_t a0, std::uintptr_t a1, std::uintptr_t a2,
                                std::uintptr_t a3);
extern "C" const char bench_step_call_end[];
// Three nops and a return.
extern "C" void bench_step_probe();

namespace bench {
namespace {

Image counted;
StepCount count;

}  // namespace

bool detail::FileStep(std::uintptr_t ip) {
  // The stub's own instructions trap too while the flag is set; they go into neither tally.
  if (ip >= reinterpret_cast<std::uintptr_t>(&bench_step_call) &&
      ip < reinterpret_cast<std::uintptr_t>(bench_step_call_end))
    return false;
  ++(counted.Holds(ip) ? count.own : count.elsewhere);
  return true;
}

StepCount CountCall(const Image& own, const void* fn, const std::uintptr_t (&args)[4]) {
  // Set before the handler goes in, because every trap reads both.
  counted = own;
  count = {};
  detail::InstallTrapHandler();
  bench_step_call(fn, args[0], args[1], args[2], args[3]);
  detail::RemoveTrapHandler();
  return count;
}

std::string CheckCounter() {
  const void* probe = reinterpret_cast<const void*>(&bench_step_probe);
  const StepCount c = CountCall(ImageOf(probe), probe, {});
  // Three nops and the return, each filed before it runs, make 4.
  if (c.own == 4 && c.elsewhere == 0) return {};
  return "the instruction counter counts " + std::to_string(c.own) + " + " + std::to_string(c.elsewhere) +
         " instructions in a function of 4";
}

}  // namespace bench
