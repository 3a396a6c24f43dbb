// The counter both platforms' allocation watchers feed. Only the thread that
// started counting counts: it is the one that calls the plug-in, and a thread
// the plug-in or the tool runs beside it (its own poller, the watchdog, the
// sanitizer's) allocates at moments no call explains.
#pragma once

#include <atomic>
#include <cstdint>

#include "threads.h"

namespace host::allocation_count {

inline std::atomic<bool> counting{false};
inline ThreadId countingThread = 0;  // written before counting is set
inline std::uint64_t count = 0;      // by countingThread only

inline void Note() {
  if (counting.load(std::memory_order_acquire) && ThisThread() == countingThread) ++count;
}

inline void Start() {
  count = 0;
  countingThread = ThisThread();
  counting.store(true, std::memory_order_release);
}

inline std::uint64_t Stop() {
  counting.store(false, std::memory_order_release);
  return count;
}

// The stand-in's own bookkeeping inside a counted call, a contract fault
// noted as the call returns, is not the plug-in's allocation.
class NotCounted {
 public:
  NotCounted() : was_(counting.exchange(false, std::memory_order_acq_rel)) {}
  ~NotCounted() { counting.store(was_, std::memory_order_release); }
  NotCounted(const NotCounted&) = delete;
  NotCounted& operator=(const NotCounted&) = delete;

 private:
  bool was_;
};

}  // namespace host::allocation_count
