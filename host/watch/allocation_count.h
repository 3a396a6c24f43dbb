// The counter both platforms' allocation watchers feed. Only the thread that
// started counting counts: it is the one that calls the plug-in, and a thread
// the plug-in or the tool runs beside it (its own poller, the watchdog, the
// sanitizer's) allocates at moments no call explains.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "threads.h"

namespace host::allocation_count {

inline std::atomic<bool> counting{false};
inline ThreadId countingThread = 0;  // written before counting is set
inline std::uint64_t count = 0;      // by countingThread only

inline void Note() {
  if (counting.load(std::memory_order_acquire) && ThisThread() == countingThread) ++count;
}

// The heap ledger: the blocks allocated while counting, their sizes, and
// the frees and reallocs of blocks it does not hold. It lives in fixed
// arrays, since it runs inside the allocator.
inline constexpr std::size_t kLedgerSlots = std::size_t{1} << 17;
inline constexpr std::size_t kFreedSlots = 1024;
inline const void* ledgerBlock[kLedgerSlots];  // null: empty; kGone: removed
inline std::size_t ledgerSize[kLedgerSlots];
inline std::size_t ledgerUsed = 0;              // slots not empty
inline const void* freedBlock[kFreedSlots];     // the latest frees, a ring
inline std::size_t freedNext = 0;
inline std::uint64_t bytesHeld = 0;
inline std::uint64_t notAllocated = 0, doubleFrees = 0;  // refused
inline const char* notAllocatedBy = nullptr;    // the function, "free"
inline const char* doubleFreeBy = nullptr;
inline bool ledgerFull = false;                 // then nothing is refused
inline const void* const kGone = &ledgerUsed;

inline bool Judging() {
  return counting.load(std::memory_order_acquire) && ThisThread() == countingThread;
}

inline std::size_t SlotOf(const void* block) {
  auto h = reinterpret_cast<std::uintptr_t>(block);
  h ^= h >> 17;
  h *= 0x9E3779B1u;
  return (h ^ (h >> 15)) & (kLedgerSlots - 1);
}

// The block's slot, or kLedgerSlots if the ledger does not hold it.
inline std::size_t Find(const void* block) {
  for (std::size_t i = SlotOf(block), n = 0; n < kLedgerSlots; i = (i + 1) & (kLedgerSlots - 1), ++n) {
    if (ledgerBlock[i] == block) return i;
    if (!ledgerBlock[i]) break;
  }
  return kLedgerSlots;
}

// A block the plug-in was handed by the allocator.
inline void Hold(const void* block, std::size_t size) {
  if (!block || !Judging()) return;
  if (ledgerUsed >= kLedgerSlots / 2) {
    ledgerFull = true;
    return;
  }
  std::size_t i = SlotOf(block);
  while (ledgerBlock[i] && ledgerBlock[i] != kGone) i = (i + 1) & (kLedgerSlots - 1);
  if (!ledgerBlock[i]) ++ledgerUsed;
  ledgerBlock[i] = block;
  ledgerSize[i] = size;
  bytesHeld += size;
}

// A block the plug-in hands back to `function`: true if the allocator may
// have it. A block the ledger does not hold is refused, since the real
// allocator would corrupt its heap with it.
inline bool Release(const void* block, const char* function) {
  if (!block || !Judging()) return true;
  const std::size_t i = Find(block);
  if (i < kLedgerSlots) {
    bytesHeld -= ledgerSize[i];
    ledgerBlock[i] = kGone;
    freedBlock[freedNext] = block;
    freedNext = (freedNext + 1) % kFreedSlots;
    return true;
  }
  if (ledgerFull) return true;
  for (const void* freed : freedBlock)
    if (freed == block) {
      ++doubleFrees;
      doubleFreeBy = function;
      return false;
    }
  ++notAllocated;
  notAllocatedBy = function;
  return false;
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
