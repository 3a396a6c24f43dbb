// Win32: the plug-in's own imports of the allocation functions are
// redirected to counting wrappers, so only the plug-in's allocations count;
// its imports of the freeing functions go through the ledger, which refuses
// a block it does not hold.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "allocation_count.h"
#include "allocations.h"
#include "import_redirect.h"

namespace host {

using allocation_count::Note;

void StartCountingAllocations(bool refusing) { allocation_count::Start(refusing); }

std::uint64_t StopCountingAllocations() { return allocation_count::Stop(); }

// Copies the ledger's counters as they stand and resets nothing, so it can be called while
// counting is on or off. The vector grows through the host's own imports, which this file does not
// redirect, so taking the copy adds nothing to the plug-in's count.
HeapLedger HeapSeen() {
  namespace a = allocation_count;
  HeapLedger seen{a::bytesHeld, a::notAllocated, a::doubleFrees, a::notAllocatedBy, a::doubleFreeBy, {}, a::ledgerFull};
  // Only the first mismatchesUsed entries of the table hold a pair.
  for (std::size_t m = 0; m < a::mismatchesUsed; ++m)
    seen.mismatches.push_back({a::mismatches[m].releasedBy, a::mismatches[m].allocatedBy, a::mismatches[m].count});
  return seen;
}

namespace {

using allocation_count::Family;
using allocation_count::Hold;
using allocation_count::Release;

// These stay null until RedirectExports or RedirectEntry fills them through the table below. Both
// do so before they point anything at a wrapper, so a wrapper reached through a redirected entry
// finds its target set.
void*(__cdecl* realMalloc)(std::size_t);
void*(__cdecl* realCalloc)(std::size_t, std::size_t);
void*(__cdecl* realRealloc)(void*, std::size_t);
void(__cdecl* realFree)(void*);
char*(__cdecl* realStrdup)(const char*);
void*(__cdecl* realAlignedMalloc)(std::size_t, std::size_t);
void(__cdecl* realAlignedFree)(void*);
LPVOID(WINAPI* realHeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI* realHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
BOOL(WINAPI* realHeapFree)(HANDLE, DWORD, LPVOID);
HLOCAL(WINAPI* realLocalAlloc)(UINT, SIZE_T);
HLOCAL(WINAPI* realLocalFree)(HLOCAL);
HGLOBAL(WINAPI* realGlobalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI* realGlobalFree)(HGLOBAL);

// Enters a block in the ledger and hands the same pointer back, so that a wrapper can return the
// result in one expression with its type kept, char* for _strdup.
template <class T>
T* Held(T* p, std::size_t n, const char* function, Family family) {
  Hold(p, n, function, family);
  return p;
}

// mingw's operator new and delete live inside the plug-in and end in its
// imports of malloc and free: on Win32 they are of malloc's family.
void* __cdecl CountedMalloc(std::size_t n) { Note(); return Held(realMalloc(n), n, "malloc", Family::kMalloc); }
// The ledger takes the whole size: 10 elements of 24 bytes are entered as 240.
void* __cdecl CountedCalloc(std::size_t n, std::size_t size) {
  Note();
  return Held(realCalloc(n, size), n * size, "calloc", Family::kMalloc);
}
// The old block leaves the ledger before the real call and the result enters as a new one, whether
// or not it moved: growing 100 bytes to 300 while counting takes off 100 and adds 300. A refused
// call has still been counted, because Note comes first, and the block stays as it was.
void* __cdecl CountedRealloc(void* p, std::size_t n) {
  Note();
  if (!Release(p, "realloc", Family::kMalloc)) return nullptr;  // as if out of memory
  return Held(realRealloc(p, n), n, "realloc", Family::kMalloc);
}
void __cdecl LedgerFree(void* p) {
  if (Release(p, "free", Family::kMalloc)) realFree(p);
}
// The length is measured on the copy, so a failed call enters 0 bytes and strlen never sees null.
// "gain" is entered as 5 bytes, its terminator included. The family is malloc's because the caller
// releases the copy with free.
char* __cdecl CountedStrdup(const char* s) {
  Note();
  char* copy = realStrdup(s);
  return Held(copy, copy ? std::strlen(copy) + 1 : 0, "_strdup", Family::kMalloc);
}
// The size comes first and the alignment second, the reverse of aligned_alloc. The blocks have a
// family of their own because the aligned address need not be the one the C runtime's heap handed
// out, so plain free cannot take it.
void* __cdecl CountedAlignedMalloc(std::size_t n, std::size_t a) {
  Note();
  return Held(realAlignedMalloc(n, a), n, "_aligned_malloc", Family::kAligned);
}
void __cdecl LedgerAlignedFree(void* p) {
  if (Release(p, "_aligned_free", Family::kAligned)) realAlignedFree(p);
}
LPVOID WINAPI CountedHeapAlloc(HANDLE h, DWORD f, SIZE_T n) {
  Note();
  return Held(realHeapAlloc(h, f, n), n, "HeapAlloc", Family::kHeap);
}
LPVOID WINAPI CountedHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
  Note();
  if (!Release(p, "HeapReAlloc", Family::kHeap)) return nullptr;
  return Held(realHeapReAlloc(h, f, p, n), n, "HeapReAlloc", Family::kHeap);
}
// A refused block gives FALSE without reaching the heap, which is how HeapFree itself reports
// failure. The ledger is asked about the pointer only, not about which heap it came from.
BOOL WINAPI LedgerHeapFree(HANDLE h, DWORD f, LPVOID p) {
  return Release(p, "HeapFree", Family::kHeap) && realHeapFree(h, f, p);
}
// With the moveable flag the result is a handle and not an address. LocalFree is given the same
// value back, so it still identifies the block in the ledger.
HLOCAL WINAPI CountedLocalAlloc(UINT f, SIZE_T n) {
  Note();
  return Held(realLocalAlloc(f, n), n, "LocalAlloc", Family::kLocal);
}
HLOCAL WINAPI LedgerLocalFree(HLOCAL p) {
  return Release(p, "LocalFree", Family::kLocal) ? realLocalFree(p) : p;  // p: failed
}
HGLOBAL WINAPI CountedGlobalAlloc(UINT f, SIZE_T n) {
  Note();
  return Held(realGlobalAlloc(f, n), n, "GlobalAlloc", Family::kGlobal);
}
// GlobalFree returns null on success, so handing p back tells the plug-in that the block is still
// allocated.
HGLOBAL WINAPI LedgerGlobalFree(HGLOBAL p) {
  return Release(p, "GlobalFree", Family::kGlobal) ? realGlobalFree(p) : p;
}

// One table serves the exports, the imports and the unbinding, so the three agree on what is
// replaced. The casts erase the types: a wrapper with another signature or calling convention
// would compile and corrupt the stack when called. A new allocating function needs its releasing
// function here too, and the reverse, or the ledger would see only half of a block's life.
const ImportRedirect redirects[] = {
    {"malloc", reinterpret_cast<void*>(CountedMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"calloc", reinterpret_cast<void*>(CountedCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(CountedRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"free", reinterpret_cast<void*>(LedgerFree), reinterpret_cast<void**>(&realFree)},
    {"_strdup", reinterpret_cast<void*>(CountedStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"strdup", reinterpret_cast<void*>(CountedStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"_aligned_malloc", reinterpret_cast<void*>(CountedAlignedMalloc),
     reinterpret_cast<void**>(&realAlignedMalloc)},
    {"_aligned_free", reinterpret_cast<void*>(LedgerAlignedFree), reinterpret_cast<void**>(&realAlignedFree)},
    {"HeapAlloc", reinterpret_cast<void*>(CountedHeapAlloc), reinterpret_cast<void**>(&realHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(CountedHeapReAlloc),
     reinterpret_cast<void**>(&realHeapReAlloc)},
    {"HeapFree", reinterpret_cast<void*>(LedgerHeapFree), reinterpret_cast<void**>(&realHeapFree)},
    {"LocalFree", reinterpret_cast<void*>(LedgerLocalFree), reinterpret_cast<void**>(&realLocalFree)},
    {"GlobalFree", reinterpret_cast<void*>(LedgerGlobalFree), reinterpret_cast<void**>(&realGlobalFree)},
    {"LocalAlloc", reinterpret_cast<void*>(CountedLocalAlloc), reinterpret_cast<void**>(&realLocalAlloc)},
    {"GlobalAlloc", reinterpret_cast<void*>(CountedGlobalAlloc),
     reinterpret_cast<void**>(&realGlobalAlloc)},
};

// The modules whose exports a plug-in built with mingw-w64 imports them from.
const char* const exporters[] = {"msvcrt.dll", "kernel32.dll"};

// The process's modules; at most `most` of them in `into`, the count returned.
std::size_t LoadedModules(HMODULE* into, std::size_t most) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  MODULEENTRY32 entry{};
  // Module32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  std::size_t n = 0;
  for (BOOL more = Module32First(snapshot, &entry); more && n < most; more = Module32Next(snapshot, &entry))
    into[n++] = entry.hModule;
  CloseHandle(snapshot);
  return n;
}

constexpr std::size_t kMostModules = 1024;
HMODULE modulesBeforeLoading[kMostModules];
std::size_t modulesBeforeLoadingCount = 0;
// Set by WatchedLoading and cleared by WatchAllocations, so the comparison of modules is made once
// for a watched load.
bool loadingWatched = false;

}  // namespace

// The list must be taken before the library loads: whatever is missing from it later counts as
// having come with the library. An exporter that is not loaded is passed over.
WatchedLoading::WatchedLoading() {
  modulesBeforeLoadingCount = LoadedModules(modulesBeforeLoading, kMostModules);
  loadingWatched = true;
  for (const char* module : exporters)
    if (HMODULE m = GetModuleHandleA(module)) RedirectExports(m, redirects, std::size(redirects));
}

// From here on, later loads and GetProcAddress get the real functions again.
WatchedLoading::~WatchedLoading() { RestoreExports(); }

// Works with or without a WatchedLoading before it. The imports bound while loading are included
// in the count returned, since RedirectEntry accepts an entry that already holds its replacement.
int WatchAllocations(void* library) {
  // The libraries loaded with it (its runtime, system libraries) were bound
  // to the counting functions too; only its own imports are judged.
  if (loadingWatched) {
    static HMODULE now[kMostModules];
    const std::size_t n = LoadedModules(now, kMostModules);
    // A search that ends at the end of the old list marks a newcomer. With 40 modules before and
    // 43 now, the library among them, the other two are unbound.
    for (std::size_t i = 0; i < n; ++i)
      if (now[i] != library &&
          std::find(modulesBeforeLoading, modulesBeforeLoading + modulesBeforeLoadingCount, now[i]) ==
              modulesBeforeLoading + modulesBeforeLoadingCount)
        UnbindImports(now[i], redirects, std::size(redirects));
    loadingWatched = false;
  }
  return RedirectImports(library, redirects, std::size(redirects));
}

}  // namespace host
