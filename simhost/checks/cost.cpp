// cost: time per call of each callback against services that do nothing:
// the mean, the 99.9th percentile and the slowest call, each call timed by
// itself, so that a rare slow call shows as a host's lost frame would.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include "quiet.h"
#include "support.h"
#include "text.h"
#include "threads.h"

using namespace checks;

namespace {

constexpr double kCostLimitMicroseconds = 50.0;
// One call may take this share of a 60 Hz frame (16.7 ms): a host running
// a dozen plug-ins and its own work in a frame has little more to give.
constexpr double kFrameShare = 0.10;
constexpr double kSlowCallMicroseconds = kFrameShare * 1e6 / 60.0;
// Calls of each callback timed, at the least: a call slow once in 2000
// shows twice.
constexpr std::size_t kCallsTimed = 4000;
// A slow call counts when it comes back, and when the thread spent at least
// half of the bound on the processor: a loaded system may hold any thread
// for milliseconds between two instructions.
constexpr int kSlowCallsThatCount = 2;

struct Times {
  std::vector<double> us;  // each call
  double total = 0;
  long slow = 0;  // calls over kSlowCallMicroseconds, on the processor
};

}  // namespace

CheckResult CostCheck(const CheckOptions& o) {
  using Clock = std::chrono::steady_clock;
  host::Host host;
  const int p = StartPlugin(host, o, {.quiet = true});
  host::QuietWorld& world = host::Quiet();
  std::map<host::Callback, Times> timed;
  for (const HostState& state : {kStates[1], kStates[4]}) {
    Apply(world, state);
    std::map<host::Callback, std::size_t> calls;
    auto time = [&](host::Callback c, auto&& call) {
      crash_guard::Doing("%s, timed", host::NameOf(c));
      const double cpu = host::ThreadCpuMicroseconds();
      const auto start = Clock::now();
      call();
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      Times& t = timed[c];
      t.us.push_back(us);
      t.total += us;
      if (us > kSlowCallMicroseconds && host::ThreadCpuMicroseconds() - cpu >= kSlowCallMicroseconds / 2) ++t.slow;
      ++calls[c];
    };
    // Whole passes, until each callback has had its share of calls timed,
    // or the time is up.
    const auto enough = [&] {
      return !calls.empty() && std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c.second >= kCallsTimed / 2; });
    };
    const auto begin = Clock::now();
    for (int pass = 0; pass < 4 || (!enough() && Clock::now() - begin < std::chrono::seconds(5)); ++pass)
      Exercise(host, p, world, time);
  }
  Findings f;
  std::vector<std::string> costs;
  for (auto& [c, t] : timed) {
    const std::string name = host::NameOf(c);
    const double mean = t.total / static_cast<double>(t.us.size());
    std::sort(t.us.begin(), t.us.end());
    const double slowest = t.us.back();
    const double p999 = t.us[std::min(t.us.size() - 1, static_cast<std::size_t>(std::ceil(0.999 * t.us.size())) - 1)];
    const long slow = t.slow;
    costs.push_back(name + " mean " + host::DecimalsText(mean, 2) + ", 99.9% " + host::DecimalsText(p999, 2) +
                    ", max " + host::DecimalsText(slowest, 1));
    // A time that is no positive number says nothing of the callback.
    if (!(std::isfinite(mean) && mean > 0))
      f.Fail(name + " could not be timed: " + host::DecimalsText(mean, 2) + " us per call");
    else if (mean > kCostLimitMicroseconds)
      f.Warn(name + " takes " + host::DecimalsText(mean, 1) + " us per call, over " +
             host::DecimalsText(kCostLimitMicroseconds, 0) + " us");
    if (slow >= kSlowCallsThatCount)
      f.Warn(name + ": " + std::to_string(slow) + " of " + std::to_string(t.us.size()) + " calls took over " +
             host::DecimalsText(kSlowCallMicroseconds / 1000, 2) + " ms (" + host::DecimalsText(kFrameShare * 100, 0) +
             "% of a 60 Hz frame), the slowest " + host::DecimalsText(slowest / 1000, 1) +
             " ms: the host would drop a frame each time");
  }
  if (costs.empty()) return Pass("no callback to time");
  return f.Result("us per call, each call timed, on services that do nothing: " + Join(costs));
}
