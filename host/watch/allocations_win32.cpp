// Win32: the plug-in's own imports of the allocation functions are
// redirected to counting wrappers, so only the plug-in's allocations count;
// its imports of the freeing functions go through the ledger, which refuses
// a block it does not hold.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <iterator>

#include "allocation_count.h"
#include "allocations.h"
#include "import_redirect.h"

namespace host {

using allocation_count::Note;

void StartCountingAllocations() {
  allocation_count::Start();
}

std::uint64_t StopCountingAllocations() { return allocation_count::Stop(); }

HeapLedger HeapSeen() {
  namespace a = allocation_count;
  return {a::bytesHeld, a::notAllocated, a::doubleFrees, a::notAllocatedBy, a::doubleFreeBy, a::ledgerFull};
}

namespace {

using allocation_count::Hold;
using allocation_count::Release;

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

template <class T>
T* Held(T* p, std::size_t n) {
  Hold(p, n);
  return p;
}

void* __cdecl CountedMalloc(std::size_t n) { Note(); return Held(realMalloc(n), n); }
void* __cdecl CountedCalloc(std::size_t n, std::size_t size) { Note(); return Held(realCalloc(n, size), n * size); }
void* __cdecl CountedRealloc(void* p, std::size_t n) {
  Note();
  if (!Release(p, "realloc")) return nullptr;  // as if out of memory
  return Held(realRealloc(p, n), n);
}
void __cdecl LedgerFree(void* p) {
  if (Release(p, "free")) realFree(p);
}
char* __cdecl CountedStrdup(const char* s) {
  Note();
  char* copy = realStrdup(s);
  return Held(copy, copy ? std::strlen(copy) + 1 : 0);
}
void* __cdecl CountedAlignedMalloc(std::size_t n, std::size_t a) { Note(); return Held(realAlignedMalloc(n, a), n); }
void __cdecl LedgerAlignedFree(void* p) {
  if (Release(p, "_aligned_free")) realAlignedFree(p);
}
LPVOID WINAPI CountedHeapAlloc(HANDLE h, DWORD f, SIZE_T n) { Note(); return Held(realHeapAlloc(h, f, n), n); }
LPVOID WINAPI CountedHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
  Note();
  if (!Release(p, "HeapReAlloc")) return nullptr;
  return Held(realHeapReAlloc(h, f, p, n), n);
}
BOOL WINAPI LedgerHeapFree(HANDLE h, DWORD f, LPVOID p) { return Release(p, "HeapFree") && realHeapFree(h, f, p); }
HLOCAL WINAPI CountedLocalAlloc(UINT f, SIZE_T n) { Note(); return Held(realLocalAlloc(f, n), n); }
HLOCAL WINAPI LedgerLocalFree(HLOCAL p) { return Release(p, "LocalFree") ? realLocalFree(p) : p; }  // p: failed
HGLOBAL WINAPI CountedGlobalAlloc(UINT f, SIZE_T n) { Note(); return Held(realGlobalAlloc(f, n), n); }
HGLOBAL WINAPI LedgerGlobalFree(HGLOBAL p) { return Release(p, "GlobalFree") ? realGlobalFree(p) : p; }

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

}  // namespace

int WatchAllocations(void* library) { return RedirectImports(library, redirects, std::size(redirects)); }

}  // namespace host
