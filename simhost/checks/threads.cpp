// threads: a thread of the host's own changes nothing the plug-in shows,
// and the plug-in leaves no thread of its own behind.
#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <thread>

#include "call_digest.h"
#include "fpu.h"
#include "support.h"
#include "threads.h"

using namespace checks;

namespace {

// How long threads a plug-in started may take to end once DLLKill returned.
constexpr auto kEndingTime = std::chrono::milliseconds(1000);

using Digests = std::map<host::Callback, std::uint64_t>;

// A fresh instance of the plug-in, every callback in every plain state
// twice over: the digests are the second pass's, the calls and results of a
// plug-in that has settled. With `thread`, the host's thread starts and
// ends between the passes; what it found lands there. The threads that run
// once it is started, but the host's, go into `started`; then DLLKill, and
// the library goes.
Digests Flown(const CheckOptions& o, std::vector<host::ThreadId>& started, std::optional<host::HostThread>* thread,
              std::vector<std::string>* callsOnIt) {
  host::Host host;
  const int p = StartPlugin(host, o);
  for (host::ThreadId id : host.PluginThreads())
    if (std::find(started.begin(), started.end(), id) == started.end()) started.push_back(id);
  Exercise(host, p, host.world, Named());
  if (thread) {
    host.ClearCalls();
    crash_guard::Doing("a thread of the host's, started and ended (DLL_THREAD_ATTACH, DLL_THREAD_DETACH)");
    *thread = host.RunHostThread();
    for (const host::Call& c : host.Calls()) callsOnIt->push_back(host::ServiceName(c));
  }
  std::map<host::Callback, host::Digest> digests;
  for (host::Callback c : KnownCallbacks(host.Plugin(p))) digests[c];  // a callback that calls nothing too
  Exercise(
      host, p, host.world,
      [&](host::Callback c, auto&& call) {
        crash_guard::Doing("%s, after the host's thread", host::NameOf(c));
        host.ClearCalls();
        call();
        for (const host::Call& made : host.Calls()) digests[c].Add(made);
      },
      &digests);
  crash_guard::Doing("DLLKill");
  host.CallKill(p);
  Digests values;
  for (const auto& [c, d] : digests) values[c] = d.Value();
  return values;
}

}  // namespace

CheckResult ThreadsCheck(const CheckOptions& o) {
  const std::vector<host::ThreadId> before = host::ProcessThreads();
  crash_guard::Doing("a thread of the host's, before loading");
  const host::HostThread fresh = host::StartAndEndAThread();
  std::vector<host::ThreadId> ours = {fresh.id};  // ended, but perhaps listed a moment longer

  // One instance after the other: the second's thread would reach the
  // first's thread attach code too.
  std::vector<host::ThreadId> started;
  const Digests without = Flown(o, started, nullptr, nullptr);
  std::optional<host::HostThread> found;
  std::vector<std::string> callsOnIt;
  const Digests with = Flown(o, started, &found, &callsOnIt);
  ours.push_back(found->id);

  Findings f;
  if ((found->x87ControlWord ^ fresh.x87ControlWord) & host::fpu::kX87ControlBits ||
      (found->mxcsr ^ fresh.mxcsr) & host::fpu::kMxcsrControlBits)
    f.Fail(fmt::format("the host's thread started with the x87 control word at {:#06x} and MXCSR at {:#06x}, where "
                       "a thread before loading had {:#06x} and {:#06x}",
                       found->x87ControlWord, found->mxcsr, fresh.x87ControlWord, fresh.mxcsr));
  if (!callsOnIt.empty()) f.Fail("called " + Join(callsOnIt, 8) + " on the host's thread, outside any call into it");
  for (const auto& [c, digest] : without)
    if (with.at(c) != digest)
      f.Fail(std::string(host::NameOf(c)) +
             ": the service calls or results differ once a thread of the host's has started and ended");

  const auto deadline = std::chrono::steady_clock::now() + kEndingTime;
  std::vector<host::ThreadId> running = host::ThreadsSince(before, ours);
  while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running = host::ThreadsSince(before, ours);
  }
  std::vector<std::string> names;
  for (host::ThreadId id : running) names.push_back(host::ThreadText(id));
  if (!names.empty())
    f.Fail("started " + Join(names) + (names.size() == 1 ? ", which still runs" : ", which still run") +
           " after DLLKill: unloading the library would pull the code from under " +
           (names.size() == 1 ? "it" : "them") + ", so it stays loaded");
  else if (!started.empty())
    f.Warn("started " + std::to_string(started.size()) + (started.size() == 1 ? " thread" : " threads") +
           " while loading or starting, ended by unload; the plug-ins of this host start none");
  return f.Result(fmt::format("a thread of the host's, started and ended after DLLInit, found the FPU as a thread "
                              "before loading did ({:#06x}, {:#06x}), no call was made on it, and the callbacks "
                              "made the same calls with the same results after it; no thread of the plug-in's own",
                              fresh.x87ControlWord, fresh.mxcsr));
}
