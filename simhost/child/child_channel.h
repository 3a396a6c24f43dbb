// The private channel from the child process that calls the plug-ins to
// simhost, its parent: typed messages, framed, on a pipe of its own (an
// inherited file descriptor natively, an inherited handle on Win32), never
// the child's standard output or error. Beside the pipe the two share one
// page of memory: where the child is (the plug-in, the call, the frame), the
// parent's request to stop, and the messages not yet sent, so that however
// the child ends the parent has the report up to there and knows whose call
// it was.
//
// Threat model: a plug-in runs inside the child and can do whatever the
// child can, this channel included. The parent trusts only the channel, and
// a flight only with its Final message, which the child sends after its
// last call into a plug-in. A plug-in that goes out of its way to forge the
// channel is beyond what a validator can judge (docs/child-process.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "call_gate.h"

namespace channel {

enum class Kind : std::uint8_t {
  Output = 1,  // text for standard output
  Error,       // one error line, without "simhost: " and the newline
  ReportLine,  // one object of the run as --json prints it, for the output and the page
  PageLine,    // one object for the page alone (what a plain run's plug-ins read), never the output
  Progress,    // the progress line: "frame 1024 of 72000, 51234 frames/s"
  LastWords,   // what the plug-in did, NUL, what it was ("crashed", "SIGSEGV"); the child ends after it
  CheckAnswer,  // a check's result (check_protocol.h)
  CheckCrash,   // what crashed a check's child: the signal or exception, NUL, what it was doing
  Final,        // the exit code, in decimal: the child calls no plug-in after it
};

// The page both processes map.
struct Shared {
  host::CallMarks marks;              // the call gate's, mirrored
  std::atomic<long long> frame{-1};   // the frame under way; -1 while starting
  std::atomic<double> time{0.0};      // its time
  char doing[256] = "starting";       // what a check's child is doing (crash_guard::Doing)
  std::atomic<bool> hostGone{false};  // the guard's scope is over: the process is ending
  // Set by the parent: stop before the next frame, with this exit code and why.
  std::atomic<int> stopCode{0};
  char stopWhy[200] = "";
  // Messages not yet written to the pipe: buffer[0, used) is the stream
  // from byte `base` on. Written by the child only.
  std::atomic<std::uint64_t> base{0};
  std::atomic<std::uint32_t> used{0};
  char buffer[1 << 16];
};

// A message's frame: its payload's size, then its kind.
constexpr std::size_t kHeaderSize = 5;
// The largest payload the parent reads; more is a broken channel.
constexpr std::uint32_t kMaxPayload = 64u << 20;

// The child's end. Open maps the page and takes the pipes named by the text
// the parent handed it ("3,4,5": the pipe to the parent, the page, and the
// pipe of the parent's requests, for the commands that have them).
bool Open(const std::string& handles);
bool IsOpen();
Shared& Page();
// Queues a message; a full buffer goes to the pipe.
void Send(Kind kind, std::string_view payload);
// Writes what is queued. The child ends at once when its parent is gone.
void Flush();
// For the crash guard and the watchdog: queues and writes at once,
// allocating nothing, even if another thread was half-way through a send.
void SendNow(Kind kind, const char* payload, std::size_t size);

// The parent's next request (live: a frame to fly); false once the parent
// has closed its end or sent what is no request.
bool ReadRequest(std::string* payload);

// One per platform: maps the page and keeps the pipes; writes to the pipe
// to the parent, reads from the one of requests.
namespace detail {
Shared* Map(const std::string& handles);
bool WriteAll(const char* data, std::size_t size);
bool ReadAll(char* data, std::size_t size);
}  // namespace detail

// The parent's end: turns the bytes read from the pipe into messages.
class Reader {
 public:
  void Add(const char* data, std::size_t size) { pending_.append(data, size); received_ += size; }
  // The next whole message; false when there is none yet. A frame that
  // claims more than kMaxPayload breaks the channel: Broken() says so.
  bool Next(Kind* kind, std::string* payload);
  bool Broken() const { return broken_; }
  std::uint64_t Received() const { return received_; }

 private:
  std::string pending_;
  std::size_t at_ = 0;
  std::uint64_t received_ = 0;
  bool broken_ = false;
};

// After the child has ended: the messages it queued and never wrote.
void ReadUnsent(const Shared& page, Reader& reader);

}  // namespace channel
