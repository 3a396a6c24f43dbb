// Win32: the plug-in's own imports of the allocation functions are
// redirected to counting wrappers, so only the plug-in's allocations count.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "allocation_count.h"
#include "allocations.h"

namespace host {

using allocation_count::Note;

// Start zeroes the count as it switches counting on, so a new measurement carries nothing over
// from the last. The wrappers below call Note at every allocation, and Note ignores them until
// counting is on.
void StartCountingAllocations() {
  allocation_count::Start();
}

std::uint64_t StopCountingAllocations() { return allocation_count::Stop(); }

namespace {

// The functions the wrappers forward to. Each is null until RedirectEntry fills it, just before
// the wrapper that uses it goes into an import entry.
void*(__cdecl* realMalloc)(std::size_t);
void*(__cdecl* realCalloc)(std::size_t, std::size_t);
void*(__cdecl* realRealloc)(void*, std::size_t);
char*(__cdecl* realStrdup)(const char*);
void*(__cdecl* realAlignedMalloc)(std::size_t, std::size_t);
LPVOID(WINAPI* realHeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI* realHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
HLOCAL(WINAPI* realLocalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI* realGlobalAlloc)(UINT, SIZE_T);

// A wrapper takes the place of the import itself, so its parameters and its calling convention
// must match the real function's exactly. It notes the request before forwarding it, so a failed
// allocation counts as well.
void* __cdecl CountedMalloc(std::size_t n) { Note(); return realMalloc(n); }
void* __cdecl CountedCalloc(std::size_t n, std::size_t size) { Note(); return realCalloc(n, size); }
void* __cdecl CountedRealloc(void* p, std::size_t n) { Note(); return realRealloc(p, n); }
char* __cdecl CountedStrdup(const char* s) { Note(); return realStrdup(s); }
void* __cdecl CountedAlignedMalloc(std::size_t n, std::size_t a) { Note(); return realAlignedMalloc(n, a); }
LPVOID WINAPI CountedHeapAlloc(HANDLE h, DWORD f, SIZE_T n) { Note(); return realHeapAlloc(h, f, n); }
LPVOID WINAPI CountedHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
  Note();
  return realHeapReAlloc(h, f, p, n);
}
HLOCAL WINAPI CountedLocalAlloc(UINT f, SIZE_T n) { Note(); return realLocalAlloc(f, n); }
HGLOBAL WINAPI CountedGlobalAlloc(UINT f, SIZE_T n) { Note(); return realGlobalAlloc(f, n); }

struct Redirect {
  const char* name;
  void* counted;
  void** real;
};

// Both spellings of strdup share realStrdup: the spelling met first sets it, and the other is
// redirected only if its entry holds the same address.
const Redirect redirects[] = {
    {"malloc", reinterpret_cast<void*>(CountedMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"calloc", reinterpret_cast<void*>(CountedCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(CountedRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"_strdup", reinterpret_cast<void*>(CountedStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"strdup", reinterpret_cast<void*>(CountedStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"_aligned_malloc", reinterpret_cast<void*>(CountedAlignedMalloc),
     reinterpret_cast<void**>(&realAlignedMalloc)},
    {"HeapAlloc", reinterpret_cast<void*>(CountedHeapAlloc), reinterpret_cast<void**>(&realHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(CountedHeapReAlloc),
     reinterpret_cast<void**>(&realHeapReAlloc)},
    {"LocalAlloc", reinterpret_cast<void*>(CountedLocalAlloc), reinterpret_cast<void**>(&realLocalAlloc)},
    {"GlobalAlloc", reinterpret_cast<void*>(CountedGlobalAlloc),
     reinterpret_cast<void**>(&realGlobalAlloc)},
};

// Points one import address table entry at its counting wrapper. The first
// library's function is the one forwarded to; an import of a different
// function by the same name (another runtime) is left uncounted.
bool RedirectEntry(void** entry, const Redirect& r) {
  // An entry that already holds its wrapper fails this test as well, since the real pointer then
  // differs from it. A second pass over a library therefore cannot make a wrapper forward to
  // itself.
  if (*r.real && *r.real != *entry) return false;
  DWORD old = 0;
  // The page of an import entry may be read-only. On failure neither the entry nor the real
  // pointer has been touched.
  if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return false;
  *r.real = *entry;
  *entry = r.counted;
  // VirtualProtect fails without somewhere to store the previous protection, so old serves for
  // both.
  VirtualProtect(entry, sizeof *entry, old, &old);
  return true;
}

}  // namespace

// Takes the address the library is loaded at and follows its headers to the import directory;
// offsets there are relative to that address. Returns how many entries were redirected.
int WatchAllocations(void* library) {
  auto* base = static_cast<std::uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int redirected = 0;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
       ++d) {
    // The loader replaces the entries behind FirstThunk with function addresses, while
    // OriginalFirstThunk still leads to the names. The two arrays run in step, so name i belongs
    // to entry i.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto** entries = reinterpret_cast<void**>(base + d->FirstThunk);
    for (std::size_t i = 0; names[i].u1.AddressOfData; ++i) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      // The names in the table are all different, so an entry matches one redirect at most.
      for (const Redirect& r : redirects)
        if (std::strcmp(name, r.name) == 0 && RedirectEntry(&entries[i], r)) ++redirected;
    }
  }
  return redirected;
}

}  // namespace host
