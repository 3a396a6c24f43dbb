// The counter both platforms' allocation watchers feed. Only the thread that
// started counting counts: it is the one that calls the plug-in, and a thread
// the plug-in or the tool runs beside it (its own poller, the watchdog, the
// sanitizer's) allocates at moments no call explains.
#pragma once

#include <algorithm>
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

// The heap ledger: the blocks allocated while counting, their sizes and
// the function that allocated each, and the frees and reallocs of blocks it
// does not hold or that another family of functions allocated. It lives in
// fixed arrays, since it runs inside the allocator.
//
// A family is the functions that allocate and release one kind of block:
// malloc's (with free and realloc), operator new's, operator new[]'s, and
// on Win32 _aligned_malloc's, HeapAlloc's, LocalAlloc's, GlobalAlloc's.
enum class Family : std::uint8_t { kMalloc, kNew, kNewArray, kAligned, kHeap, kLocal, kGlobal };

inline constexpr std::size_t kLedgerSlots = std::size_t{1} << 17;
inline constexpr std::size_t kFreedSlots = 1024;
inline const void* ledgerBlock[kLedgerSlots];  // null: empty; kGone: removed
inline std::size_t ledgerSize[kLedgerSlots];
inline const char* ledgerBy[kLedgerSlots];     // the function that allocated it, "malloc"
inline Family ledgerFamily[kLedgerSlots];
inline std::size_t ledgerUsed = 0;              // slots not empty
inline const void* freedBlock[kFreedSlots];     // the latest frees, a ring
inline std::size_t freedNext = 0;
inline std::uint64_t bytesHeld = 0;
inline std::uint64_t notAllocated = 0, doubleFrees = 0;  // refused
inline const char* notAllocatedBy = nullptr;    // the function, "free"
inline const char* doubleFreeBy = nullptr;
// Releases refused for their family, by pair of functions; past the last
// slot, counted in it.
struct Mismatch {
  const char* releasedBy;   // "free"
  const char* allocatedBy;  // "operator new[]"
  std::uint64_t count;
};
inline constexpr std::size_t kMismatchSlots = 16;
inline Mismatch mismatches[kMismatchSlots];
inline std::size_t mismatchesUsed = 0;
inline bool ledgerFull = false;                 // then nothing is refused
// Off while the ledger only follows the blocks (loading, starting natively,
// the robustness frames): a release it would refuse goes through, uncounted.
inline bool refusing = true;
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

// A block the plug-in was handed by `function` of `family`.
inline void Hold(const void* block, std::size_t size, const char* function, Family family) {
  if (!block || !Judging()) return;
  // Held already: freed by someone while the ledger did not look, and the
  // allocator handed it out again.
  if (const std::size_t i = Find(block); i < kLedgerSlots) {
    bytesHeld += size - ledgerSize[i];
    ledgerSize[i] = size;
    ledgerBy[i] = function;
    ledgerFamily[i] = family;
    return;
  }
  if (ledgerUsed >= kLedgerSlots / 2) {
    ledgerFull = true;
    return;
  }
  std::size_t i = SlotOf(block);
  while (ledgerBlock[i] && ledgerBlock[i] != kGone) i = (i + 1) & (kLedgerSlots - 1);
  if (!ledgerBlock[i]) ++ledgerUsed;
  ledgerBlock[i] = block;
  ledgerSize[i] = size;
  ledgerBy[i] = function;
  ledgerFamily[i] = family;
  bytesHeld += size;
}

// A block the plug-in hands back to `function` of `family`: true if the
// allocator may have it. A block the ledger does not hold, or holds from
// another family, is refused, since the real allocator would corrupt its
// heap with it.
inline bool Release(const void* block, const char* function, Family family) {
  if (!block || !Judging()) return true;
  const std::size_t i = Find(block);
  if (i < kLedgerSlots) {
    if (ledgerFamily[i] != family && refusing) {
      std::size_t m = 0;
      while (m < mismatchesUsed && (mismatches[m].releasedBy != function || mismatches[m].allocatedBy != ledgerBy[i]))
        ++m;
      if (m == mismatchesUsed && m < kMismatchSlots) mismatches[mismatchesUsed++] = {function, ledgerBy[i], 0};
      ++mismatches[std::min(m, kMismatchSlots - 1)].count;
      return false;  // still the plug-in's, and still held
    }
    bytesHeld -= ledgerSize[i];
    ledgerBlock[i] = kGone;
    freedBlock[freedNext] = block;
    freedNext = (freedNext + 1) % kFreedSlots;
    return true;
  }
  if (ledgerFull || !refusing) return true;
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

inline void Start(bool refuse) {
  count = 0;
  refusing = refuse;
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
