// Win32: the plug-in's own imports of the allocation functions are
// redirected to counting wrappers, so only the plug-in's allocations count.
#include <windows.h>

#include <cstddef>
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

namespace {

void*(__cdecl* realMalloc)(std::size_t);
void*(__cdecl* realCalloc)(std::size_t, std::size_t);
void*(__cdecl* realRealloc)(void*, std::size_t);
char*(__cdecl* realStrdup)(const char*);
void*(__cdecl* realAlignedMalloc)(std::size_t, std::size_t);
LPVOID(WINAPI* realHeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI* realHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
HLOCAL(WINAPI* realLocalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI* realGlobalAlloc)(UINT, SIZE_T);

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

const ImportRedirect redirects[] = {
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

}  // namespace

int WatchAllocations(void* library) { return RedirectImports(library, redirects, std::size(redirects)); }

}  // namespace host
