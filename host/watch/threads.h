// The process's threads, as a host sees them: which there are, what one is,
// and a thread of the host's own, started and ended as a simulator's sound
// or loader threads are, so that each DLL's thread attach and detach code
// runs as it would in the simulator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

using ThreadId = unsigned long;

// CPU time the calling thread has used, in microseconds: on Win32 counted
// at the system's tick (about 15.6 ms), natively to the nanosecond.
double ThreadCpuMicroseconds();

// The threads of this process now, in order.
std::vector<ThreadId> ProcessThreads();
// The thread that asks, as ProcessThreads names it.
ThreadId ThisThread();
// Of the threads now, those in neither `before` (as ProcessThreads gave it)
// nor `ended`.
inline std::vector<ThreadId> ThreadsSince(const std::vector<ThreadId>& before, const std::vector<ThreadId>& ended = {}) {
  std::vector<ThreadId> since;
  for (ThreadId id : ProcessThreads())
    if (!std::binary_search(before.begin(), before.end(), id) && std::find(ended.begin(), ended.end(), id) == ended.end())
      since.push_back(id);
  return since;
}
// "thread 0x2c at load_thread.dll+0x1460" (Win32: where it started);
// natively "thread 81234 (load_thread)", with the name the system has for it.
std::string ThreadText(ThreadId id);

// What the host's thread found at its start, once the system had run every
// DLL's thread attach code: its FPU words. And its id: for a moment after it
// ended the system may still list it.
struct HostThread {
  ThreadId id = 0;
  std::uint16_t x87ControlWord = 0;
  std::uint32_t mxcsr = 0;
};
// Starts a thread, waits for it to end, and says what it found.
HostThread StartAndEndAThread();

}  // namespace host
