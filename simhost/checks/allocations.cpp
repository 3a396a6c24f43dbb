// allocations: heap allocations inside callbacks after the first frame, the
// blocks freed that the plug-in did not allocate, freed already or released
// with a function of another family, and the heap it keeps growing.
#include <map>

#include "allocations.h"
#include "quiet.h"
#include "support.h"

using namespace checks;

namespace {
constexpr int kAllocationFrames = 100;

struct Seen {
  std::uint64_t allocations = 0, calls = 0;  // after the first frame
  std::uint64_t notAllocated = 0, doubleFrees = 0;
  const char* notAllocatedBy = nullptr;
  const char* doubleFreeBy = nullptr;
  std::map<std::pair<std::string, std::string>, std::uint64_t> mismatches;  // by released with, allocated with
  long long grown = 0;  // bytes held after its calls less before, after the first frame
};

// Makes one call with the ledger judging it and adds what it saw to `seen`.
template <class Call>
void Watched(Seen& seen, bool afterFirstFrame, Call&& call) {
  const host::HeapLedger before = host::HeapSeen();
  host::StartCountingAllocations();
  call();
  const std::uint64_t allocations = host::StopCountingAllocations();
  const host::HeapLedger after = host::HeapSeen();
  if (after.notAllocated != before.notAllocated) {
    seen.notAllocated += after.notAllocated - before.notAllocated;
    seen.notAllocatedBy = after.notAllocatedBy;
  }
  if (after.doubleFrees != before.doubleFrees) {
    seen.doubleFrees += after.doubleFrees - before.doubleFrees;
    seen.doubleFreeBy = after.doubleFreeBy;
  }
  for (std::size_t m = 0; m < after.mismatches.size(); ++m)
    if (const std::uint64_t n = after.mismatches[m].count - (m < before.mismatches.size() ? before.mismatches[m].count : 0))
      seen.mismatches[{after.mismatches[m].releasedBy, after.mismatches[m].allocatedBy}] += n;
  if (!afterFirstFrame) return;
  seen.allocations += allocations;
  ++seen.calls;
  seen.grown += static_cast<long long>(after.bytesHeld) - static_cast<long long>(before.bytesHeld);
}
}  // namespace

CheckResult AllocationsCheck(const CheckOptions& o) {
  host::Host host;
  // The ledger follows the blocks from before the library is loaded, so
  // that what its constructors, DllMain and DLLInit allocate is its own to
  // free later.
  host::StartCountingAllocations(false);
  int p = -1;
  {
    const host::WatchedLoading loading;
    p = LoadPlugin(host, o, {.quiet = true});
  }
  const int watched = host::WatchAllocations(host.Plugin(p).library.Handle());
  std::map<std::string, Seen> seen;  // by the call's name
  // On Win32 only the plug-in's own imports are judged, so its start is
  // too. Natively the stand-in's own work there would be judged with it:
  // the ledger only follows it.
  if (watched >= 0) {
    host::StopCountingAllocations();
    crash_guard::Doing("starting");
    Watched(seen["starting"], false, [&] { StartLoaded(host, p); });
  } else {
    StartLoaded(host, p);
    host::StopCountingAllocations();
  }
  Exercise(host, p, host::Quiet(), [&](host::Callback c, auto&& call) {  // it may set things up
    crash_guard::Doing("%s", host::NameOf(c));
    Watched(seen[host::NameOf(c)], false, call);
  });
  const std::uint64_t heldAfterFirstFrame = host::HeapSeen().bytesHeld;
  for (int frame = 0; frame < kAllocationFrames; ++frame)
    Exercise(host, p, host::Quiet(), [&](host::Callback c, auto&& call) {
      crash_guard::Doing("%s, frame %d", host::NameOf(c), frame + 1);
      Watched(seen[host::NameOf(c)], true, call);
    });
  const host::HeapLedger end = host::HeapSeen();
  const bool grew = end.bytesHeld > heldAfterFirstFrame;
  Findings f;
  std::uint64_t calls = 0;
  for (const auto& [name, s] : seen) {
    calls += s.calls;
    if (s.notAllocated)
      f.Fail(name + " handed " + s.notAllocatedBy + " a block it did not allocate (" +
             std::to_string(s.notAllocated) + " times, each refused)");
    if (s.doubleFrees)
      f.Fail(name + " freed a block twice (" + s.doubleFreeBy + ", " + std::to_string(s.doubleFrees) +
             " times, the second refused)");
    for (const auto& [pair, n] : s.mismatches)
      f.Fail(name + " released with " + pair.first + " a block it allocated with " + pair.second + " (" +
             std::to_string(n) + " times, each refused)");
    if (s.allocations)
      f.Warn(name + " made " + std::to_string(s.allocations) + " heap allocations in " + std::to_string(s.calls) +
             " calls after the first frame");
    if (grew && s.grown > 0) f.Warn(KeptText(name, s.grown, s.calls, "after the first frame"));
  }
  if (end.full) f.Warn("held too many blocks to judge every free");
  std::string how = watched < 0    ? ""
                    : watched == 0 ? " (it imports no allocation function)"
                                   : " (" + std::to_string(watched) + " allocation imports watched)";
  return f.Result("none in " + std::to_string(calls) + " callback calls after the first frame" + how);
}
