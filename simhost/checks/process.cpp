// process: the process's own state (process_state.h) before loading, after
// every call from loading to unloading; each change named with the call
// that made it, from what to what.
#include <fmt/format.h>

#include "process_state.h"
#include "support.h"

using namespace checks;

namespace {

// A count that grew after this many calls is taken at every call.
constexpr int kCallsThatExhaust = 3;

// What became of one piece of state, from the snapshot before loading on.
struct Change {
  host::ProcessFact before;
  std::string firstCall;  // the call after which it first differed
  std::string after;      // what it was then
  long long most = 0;     // a count's highest
  long long last = 0;     // a count at the end
  int grewIn = 0;         // calls after which a count had grown
  bool changed = false;
  long long biggestStep = 0;  // a count's largest growth in one call, and that call
  std::string biggestCall;
};

class Watch {
 public:
  Watch() : previous_(host::SnapshotProcess()) {
    for (const auto& [name, fact] : previous_) changes_[name] = Unchanged(fact);
  }

  void After(const char* call) {
    const host::ProcessState now = host::SnapshotProcess();
    for (const auto& [name, fact] : now) {
      auto [it, added] = changes_.try_emplace(name, Unchanged({"(unset)", fact.harm, false, fact.number}));
      Change& c = it->second;
      if (!fact.counted) {
        if (!c.changed && !(fact == c.before)) Changed(c, call, fact.value);
        continue;
      }
      c.before.counted = true;
      c.before.bound = fact.bound;
      const auto previous = previous_.find(name);
      if (previous != previous_.end() && fact.number > previous->second.number) {
        ++c.grewIn;
        if (fact.number - previous->second.number > c.biggestStep)
          c.biggestStep = fact.number - previous->second.number, c.biggestCall = call;
      }
      if (c.firstCall.empty() && fact.number > c.before.number) c.firstCall = call;
      if (fact.number > c.most) c.most = fact.number, c.after = fact.value;
      c.last = fact.number;
    }
    for (auto& [name, c] : changes_)
      if (!now.count(name) && !c.changed && c.before.value != "(unset)")
        Changed(c, call, "(unset)");
    previous_ = now;
  }

  std::size_t Watched() const { return changes_.size(); }

  static Change Unchanged(const host::ProcessFact& fact) {
    Change c;
    c.before = fact;
    c.most = c.last = fact.number;
    return c;
  }
  static void Changed(Change& c, const char* call, const std::string& to) {
    c.firstCall = call;
    c.after = to;
    c.changed = true;
  }

  void Judge(Findings& f, bool strict) const {
    for (const auto& [name, c] : changes_) {
      if (c.before.counted) {
        // Bytes of address space come and go with the host's own heap: only
        // their bound is judged. Slots are judged by their bound too, and by
        // a plug-in taking them call after call, which exhausts them.
        const bool bytes = name.find("address") != std::string::npos;
        const auto amount = [&](long long n) { return bytes ? fmt::format("{} MB", n >> 20) : std::to_string(n); };
        const long long grew = c.most - c.before.number;
        if (grew <= 0) continue;
        const std::string text =
            fmt::format("{} grew by {} (from {} to {}), {} after {}", name, amount(grew), c.before.value, c.after,
                        bytes ? "most" : "first", bytes ? c.biggestCall : c.firstCall);
        if (grew > c.before.bound)
          f.Fail(text + ": more than " + amount(c.before.bound) + " harms every host");
        else if (!bytes && c.grewIn >= kCallsThatExhaust)
          f.Fail(text + fmt::format(", and grew after {} calls: taken call after call, they run out", c.grewIn));
        else if (!bytes && c.last > c.before.number && strict)
          f.Fail(text + ", and " + amount(c.last - c.before.number) + " still taken after unloading, which "
                 "--strict fails");
        else if (!bytes && c.last > c.before.number)
          f.Warn(text + ", and " + amount(c.last - c.before.number) + " still taken after unloading");
        continue;
      }
      if (!c.changed) continue;
      const std::string change = c.firstCall + " changed " + name, fromTo = ": from " + c.before.value + " to " + c.after;
      if (c.before.harm == host::ProcessHarm::EveryHost)
        f.Fail(change + ", which harms every host" + fromTo);
      else if (strict)
        f.Fail(change + ", which a host may depend on, and --strict fails" + fromTo);
      else
        f.Warn(change + ", which a host may depend on" + fromTo);
    }
  }

 private:
  host::ProcessState previous_;
  std::map<std::string, Change> changes_;
};

}  // namespace

CheckResult ProcessCheck(const CheckOptions& o) {
  Watch watch;
  long calls = 0;
  int watched = -1;
  {
    host::Host host;
    host.AfterEachCall([&](const char* call) {
      watch.After(call);
      ++calls;
    });
    const int p = LoadPlugin(host, o);
    watched = host::WatchProcess(host.Plugin(p).library.Handle());
    StartLoaded(host, p);
    crash_guard::Doing("DLLGetReferenceNumber");
    host.CallGetReferenceNumber(p);
    Exercise(host, p, host.world, Named());
    crash_guard::Doing("DLLKill");
    host.CallKill(p);
    crash_guard::Doing("unloading the library");
    host.Unload();
  }
  Findings f;
  watch.Judge(f, o.strict);
  return f.Result(fmt::format("{} calls, loading and unloading among them, changed none of the {} pieces of the "
                              "process's state watched{}",
                              calls, watch.Watched(),
                              watched < 0 ? "" : fmt::format(" ({} of its imports through the ledger)", watched)));
}
