// Counts the heap allocations a plug-in makes inside its calls.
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

}  // namespace host
