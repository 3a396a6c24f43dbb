#include "step_count.h"

// Three nops and a return, in each platform's stub file.
extern "C" void bench_step_probe();

namespace bench {

std::string CheckCounter() {
  const void* probe = reinterpret_cast<const void*>(&bench_step_probe);
  const StepCount c = CountCall(ImageOf(probe), probe, {});
  if (c.own == 4 && c.elsewhere == 0) return {};
  return "the instruction counter counts " + std::to_string(c.own) + " + " + std::to_string(c.elsewhere) +
         " instructions in a function of 4";
}

}  // namespace bench
