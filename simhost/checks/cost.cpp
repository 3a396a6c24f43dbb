// cost: time per call of each callback against services that do nothing.
#include <chrono>
#include <cmath>
#include <map>

#include "quiet.h"
#include "support.h"
#include "text.h"

using namespace checks;

namespace {
constexpr double kCostLimitMicroseconds = 50.0;
}  // namespace

CheckResult CostCheck(const CheckOptions& o) {
  using Clock = std::chrono::steady_clock;
  host::Host host;
  const int p = StartPlugin(host, o, {.quiet = true});
  host::QuietWorld& world = host::Quiet();
  std::map<host::Callback, double> worst;  // microseconds per call, the slower host state
  for (const HostState& state : {kStates[1], kStates[4]}) {
    Apply(world, state);
    std::map<host::Callback, std::pair<Clock::duration, long long>> spent;
    // Each call repeated, so that reading the clock costs next to nothing.
    constexpr int kRepeat = 16;
    auto timed = [&](host::Callback c, auto&& call) {
      crash_guard::Doing("%s, timed", host::NameOf(c));
      const auto start = Clock::now();
      for (int i = 0; i < kRepeat; ++i) call();
      auto& [time, count] = spent[c];
      time += Clock::now() - start;
      count += kRepeat;
    };
    // Whole passes, until each callback has had its time measured well.
    const auto begin = Clock::now();
    for (int pass = 0; pass < 4 || (Clock::now() - begin < std::chrono::milliseconds(50) && pass < 5000); ++pass)
      Exercise(host, p, world, timed);
    for (const auto& [c, entry] : spent) {
      const double us = std::chrono::duration<double, std::micro>(entry.first).count() / entry.second;
      worst[c] = std::max(worst[c], us);
    }
  }
  Findings f;
  std::vector<std::string> costs;
  for (const auto& [c, us] : worst) {
    costs.push_back(std::string(host::NameOf(c)) + " " + host::DecimalsText(us, 2));
    // A time that is no positive number says nothing of the callback.
    if (!(std::isfinite(us) && us > 0))
      f.Fail(std::string(host::NameOf(c)) + " could not be timed: " + host::DecimalsText(us, 2) + " us per call");
    else if (us > kCostLimitMicroseconds)
      f.Warn(std::string(host::NameOf(c)) + " takes " + host::DecimalsText(us, 1) + " us per call, over " +
             host::DecimalsText(kCostLimitMicroseconds, 0) + " us");
  }
  if (costs.empty()) return Pass("no callback to time");
  return f.Result("us per call, on services that do nothing: " + Join(costs));
}
