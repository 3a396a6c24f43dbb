// Runs simhost again as a child process that calls the plug-ins, so that
// whatever a plug-in does to its process (a crash, an exit, a hang, a crash
// handler or signal handling of its own) cannot reach simhost's report. No
// shell is involved: the arguments reach the child exactly as given. The
// child talks on its own channel (child_channel.h); its standard output
// goes nowhere and its standard error is simhost's.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_channel.h"

// How the child ended, and where it was.
struct ChildEnd {
  std::string startError;  // set when the child could not be started
  bool timedOut = false;   // ended by the parent: no answer within the time allowed
  bool stopped = false;    // ended by the parent after a stop it asked for was not heeded
  bool crashed = false;    // ended by a signal or an unhandled exception
  std::string crash;       // "SIGSEGV", "access violation (0xc0000005)"
  int exitCode = 0;        // when it exited by itself
  bool brokenChannel = false;  // it sent what is no message
  // Its last whereabouts, from the shared page.
  int plugin = -1;
  std::string call;  // empty between calls
  std::uint32_t inAndOut = 0;
  long long frame = -1;
  double time = 0.0;
  std::string doing;
  bool hostGone = false;  // the guard's scope was over

  // "exit code 0", "SIGKILL", "access violation (0xc0000005)", "no answer within 60 s".
  std::string HowText(std::chrono::seconds timeout) const;
};

struct ChildOptions {
  std::vector<std::string> args;  // after the program's name and the channel's handles
  // A call that has not returned for this long, or a child silent between
  // calls for this long, is a hang; unset: no such limit.
  std::optional<std::chrono::seconds> callTimeout;
  // The whole child's time; unset: no such limit.
  std::optional<std::chrono::seconds> deadline;
  // Each message as it comes, in order; those the child queued and never
  // wrote come after it ended.
  std::function<void(channel::Kind, std::string_view)> onMessage;
  // Set for a child that takes requests (live): called once the child has
  // started, with the function that sends it one, from any thread; the
  // function returns false once the child has ended.
  std::function<void(std::function<bool(std::string_view)> send)> onStart;
  // Asked a few times a second: a stop for the child, with its exit code and
  // why ("SIGINT"); 0 for none.
  std::function<int(std::string* why)> stop;
};

// This program as `simhost child HANDLES ARGS...`.
ChildEnd RunChild(const ChildOptions& options);

// One per platform (child_process_*.cpp): the child's start and end.
namespace child_process_detail {
// The grace a child has, after a stop is asked, to end its frame and report.
constexpr std::chrono::seconds kStopGrace{5};

// The parent's patience with a child, the same on every platform: a message
// or a call in or out is a sign of life; a stop asked for has its grace;
// then the deadlines.
class Patience {
 public:
  using Clock = std::chrono::steady_clock;
  Patience(const ChildOptions& o, channel::Shared& shared)
      : o_(o), shared_(shared), start_(Clock::now()), lastSign_(start_) {}

  // After each wait, `read` if a message came: the flag of `end` that the
  // child is to be killed for, or null while it may go on.
  bool* After(bool read, ChildEnd& end) {
    const auto now = Clock::now();
    const std::uint32_t marks = shared_.marks.inAndOut.load(std::memory_order_acquire);
    if (read || marks != inAndOut_) {
      inAndOut_ = marks;
      lastSign_ = now;
    }
    if (o_.stop && !stopAsked_) {
      std::string why;
      if (const int code = o_.stop(&why)) {
        why.resize(std::min(why.size(), sizeof shared_.stopWhy - 1));
        std::memcpy(shared_.stopWhy, why.c_str(), why.size() + 1);
        shared_.stopCode.store(code, std::memory_order_release);
        stopAsked_ = now;
      }
    }
    if (stopAsked_ && now - *stopAsked_ > kStopGrace) return &end.stopped;
    if ((o_.deadline && now - start_ > *o_.deadline) ||
        (o_.callTimeout && now - lastSign_ > *o_.callTimeout + kStopGrace))
      return &end.timedOut;
    return nullptr;
  }

 private:
  const ChildOptions& o_;
  channel::Shared& shared_;
  Clock::time_point start_, lastSign_;
  std::uint32_t inAndOut_ = 0;
  std::optional<Clock::time_point> stopAsked_;
};

// The child's last whereabouts, as the shared page holds them once it has ended.
inline void TakeWhereabouts(const channel::Shared& shared, ChildEnd& end) {
  end.plugin = shared.marks.plugin.load();
  end.inAndOut = shared.marks.inAndOut.load();
  end.call.assign(shared.marks.call, strnlen(shared.marks.call, sizeof shared.marks.call));
  end.frame = shared.frame.load();
  end.time = shared.time.load();
  end.hostGone = shared.hostGone.load();
  end.doing.assign(shared.doing, strnlen(shared.doing, sizeof shared.doing));
}
}  // namespace child_process_detail
