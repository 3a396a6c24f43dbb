/*
 * Walks the block region by region with VirtualQuery and stops at the first one that cannot be
 * read; a non-null block of size 0 passes.
 */
#include "readable.h"

#include <windows.h>

#include <cstdint>

namespace host {

// Every region the block spans must be committed, readable and no guard page.
bool Readable(const void* p, std::size_t size) {
  if (!p) return false;
  auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = at + size;
  if (end < at) return false;
  while (at < end) {
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &m, sizeof m) != sizeof m) return false;
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (m.State != MEM_COMMIT || !(m.Protect & kReadable) || (m.Protect & PAGE_GUARD)) return false;
    // Goes on where this region ends: 16 bytes from 0x1FF8 need a second query if a region ends at
    // 0x2000.
    at = reinterpret_cast<std::uintptr_t>(m.BaseAddress) + m.RegionSize;
  }
  return true;
}

}  // namespace host
