// allocations: heap allocations inside callbacks after the first frame.
#include <map>

#include "allocations.h"
#include "quiet.h"
#include "support.h"

using namespace checks;

namespace {
constexpr int kAllocationFrames = 100;
}  // namespace

CheckResult AllocationsCheck(const CheckOptions& o) {
  host::Host host;
  const int p = LoadPlugin(host, o, {.quiet = true});
  // The watch needs the loaded library's handle, so it comes after LoadPlugin, and it is in place
  // before StartLoaded makes the first calls.
  const int watched = host::WatchAllocations(host.Plugin(p).library.Handle());
  StartLoaded(host, p);
  Exercise(host, p, host::Quiet(), Named());  // the first frame may set things up
  std::map<host::Callback, std::pair<std::uint64_t, std::uint64_t>> made;  // allocations, calls
  for (int frame = 0; frame < kAllocationFrames; ++frame)
    Exercise(host, p, host::Quiet(), [&](host::Callback c, auto&& call) {
      crash_guard::Doing("%s, frame %d", host::NameOf(c), frame + 1);
      // Counting brackets the call alone, so what the map and the crash guard's text allocate
      // stays out of the figure.
      host::StartCountingAllocations();
      call();
      const std::uint64_t allocations = host::StopCountingAllocations();
      // The first use of a callback creates a zero pair, so one that never allocates still adds to
      // the total of calls.
      made[c].first += allocations;
      ++made[c].second;
    });
  Findings f;
  std::uint64_t calls = 0;
  for (const auto& [c, entry] : made) {
    calls += entry.second;
    if (entry.first)
      f.Warn(std::string(host::NameOf(c)) + " made " + std::to_string(entry.first) + " heap allocations in " +
             std::to_string(entry.second) + " calls after the first frame");
  }
  // A negative count adds no remark, which keeps it apart from zero, where the text says there was
  // nothing to watch.
  std::string how = watched < 0    ? ""
                    : watched == 0 ? " (it imports no allocation function)"
                                   : " (" + std::to_string(watched) + " allocation imports watched)";
  return f.Result("none in " + std::to_string(calls) + " callback calls after the first frame" + how);
}
