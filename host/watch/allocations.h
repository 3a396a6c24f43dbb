// Counts the heap allocations a plug-in makes inside its calls, and keeps
// the ledger of the blocks it holds: a free or realloc of a block it did not
// allocate while counting, or of one it freed already, is refused (the real
// allocator never sees it) and counted.
//
// Natively the process's allocator is interposed (under AddressSanitizer,
// hooked), so every allocation in the process counts while counting is on:
// drive the plug-in through quiet services, which allocate nothing. On Win32
// the plug-in's own imports of the allocation functions are redirected, so
// only the plug-in's allocations count.
#pragma once

#include <cstdint>

namespace host {

// Prepares counting for a loaded library (its handle as in LoadedPlugin).
// Returns how many of its imports now count (Win32), or -1 where the whole
// process's allocator counts (native).
int WatchAllocations(void* library);

void StartCountingAllocations();
// Allocations since the last start.
std::uint64_t StopCountingAllocations();

// What the ledger saw since the library was watched, counting or not.
struct HeapLedger {
  std::uint64_t bytesHeld = 0;     // in blocks allocated while counting and not freed
  std::uint64_t notAllocated = 0;  // frees and reallocs refused: a block it did not allocate
  std::uint64_t doubleFrees = 0;   // refused: a block it freed already
  const char* notAllocatedBy = nullptr;  // the latest function refused, "free"
  const char* doubleFreeBy = nullptr;
  bool full = false;  // too many blocks held to judge: nothing more is refused
};
HeapLedger HeapSeen();

}  // namespace host
