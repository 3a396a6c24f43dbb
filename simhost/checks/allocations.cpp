// allocations: heap allocations inside callbacks after the first frame, the
// blocks freed that the plug-in did not allocate or freed already, and the
// heap it keeps growing.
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
  if (!afterFirstFrame) return;
  seen.allocations += allocations;
  ++seen.calls;
  seen.grown += static_cast<long long>(after.bytesHeld) - static_cast<long long>(before.bytesHeld);
}
}  // namespace

CheckResult AllocationsCheck(const CheckOptions& o) {
  host::Host host;
  const int p = LoadPlugin(host, o, {.quiet = true});
  const int watched = host::WatchAllocations(host.Plugin(p).library.Handle());
  std::map<std::string, Seen> seen;  // by the call's name
  // On Win32 only the plug-in's own imports are judged, so its start is
  // too: what DLLInit allocates it may free later. Natively the stand-in's
  // own work there would be judged with it.
  if (watched >= 0) {
    crash_guard::Doing("starting");
    Watched(seen["starting"], false, [&] { StartLoaded(host, p); });
  } else {
    StartLoaded(host, p);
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
    if (s.allocations)
      f.Warn(name + " made " + std::to_string(s.allocations) + " heap allocations in " + std::to_string(s.calls) +
             " calls after the first frame");
    if (grew && s.grown > 0)
      f.Warn(name + " kept " + std::to_string(s.grown) + " bytes more of heap over its " + std::to_string(s.calls) +
             " calls after the first frame: " + std::to_string(s.grown / static_cast<long long>(s.calls)) +
             " bytes per call");
  }
  if (end.full) f.Warn("held too many blocks to judge every free");
  std::string how = watched < 0    ? ""
                    : watched == 0 ? " (it imports no allocation function)"
                                   : " (" + std::to_string(watched) + " allocation imports watched)";
  return f.Result("none in " + std::to_string(calls) + " callback calls after the first frame" + how);
}
