// Counts the heap allocations a plug-in makes inside its calls, and keeps
// the ledger of the blocks it holds: a free or realloc of a block it did not
// allocate while counting, of one it freed already, or of one a function of
// another family allocated (free of an operator new[] block), is refused
// (the real allocator never sees it) and counted.
//
// Natively the process's allocator is interposed (under AddressSanitizer,
// hooked), so every allocation in the process counts while counting is on:
// drive the plug-in through quiet services, which allocate nothing. On Win32
// the plug-in's own imports of the allocation functions are redirected, so
// only the plug-in's allocations count.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// While one lives, a library being loaded is watched from its first
// instruction: on Win32 the allocation functions' exports point at the
// counting ones, so that the library's imports are bound to them before
// DllMain and its constructors run; natively the allocator counts anyway.
class WatchedLoading {
 public:
  WatchedLoading();
  ~WatchedLoading();
  WatchedLoading(const WatchedLoading&) = delete;
  WatchedLoading& operator=(const WatchedLoading&) = delete;
};

// Prepares counting for a loaded library (its handle as in LoadedPlugin).
// Returns how many of its imports now count (Win32), or -1 where the whole
// process's allocator counts (native).
int WatchAllocations(void* library);

// Refusing: the ledger judges every release; otherwise it only follows the
// blocks (what is allocated and freed, for the bytes held) and lets every
// release through, for the plug-in's start and for runs judged by others.
void StartCountingAllocations(bool refusing = true);
// Allocations since the last start.
std::uint64_t StopCountingAllocations();

// What the ledger saw since the library was watched, counting or not.
struct HeapLedger {
  std::uint64_t bytesHeld = 0;     // in blocks allocated while counting and not freed
  std::uint64_t notAllocated = 0;  // frees and reallocs refused: a block it did not allocate
  std::uint64_t doubleFrees = 0;   // refused: a block it freed already
  const char* notAllocatedBy = nullptr;  // the latest function refused, "free"
  const char* doubleFreeBy = nullptr;
  // Refused: a block of another family, by pair of functions.
  struct Mismatch {
    const char* releasedBy;   // "free"
    const char* allocatedBy;  // "operator new[]"
    std::uint64_t count;
  };
  std::vector<Mismatch> mismatches;
  bool full = false;  // too many blocks held to judge: nothing more is refused
};
HeapLedger HeapSeen();

}  // namespace host
