/*
 * Counts allocation calls between a start and a stop, using one flag and one counter that three
 * routes share. On Win32, WatchAllocations rewrites a loaded library's import table so that its
 * calls pass through counting wrappers; under AddressSanitizer a runtime hook reports them;
 * otherwise the allocator functions themselves are defined here. Each route ends in Note, and the
 * wrappers and replacements then forward to the real allocator. On Win32 a library must go through
 * WatchAllocations before its calls can be counted.
 */
#include "allocations.h"

#include <cstddef>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__SANITIZE_ADDRESS__)
#define SIMHOST_HOOKED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, tested in a nested #if because a preprocessor without it
// could not parse the call.
#define SIMHOST_HOOKED_ALLOCATOR 1
#endif
#endif

#if defined(SIMHOST_HOOKED_ALLOCATOR)
// The sanitizer runtime's own hook; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace simhost {
namespace {

// One thread drives the plug-ins; plain variables are enough.
bool counting = false;
std::uint64_t count = 0;

// Runs inside the allocator itself, so it must not allocate: in the interposed build that would
// recurse.
inline void Note() {
  if (counting) ++count;
}

}  // namespace

void StartCountingAllocations() {
#if defined(SIMHOST_HOOKED_ALLOCATOR)
  // A static initialiser runs once, so later starts do not install the hook again and count each
  // allocation twice.
  static const bool hooked = [] {
    // The runtime takes the pair or neither.
    __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t) { Note(); },
                                              [](const volatile void*) {});
    return true;
  }();
  (void)hooked;
#endif
  count = 0;
  counting = true;
}

std::uint64_t StopCountingAllocations() {
  counting = false;
  return count;
}

#if defined(_WIN32)
namespace {

// Null until RedirectEntry stores the original here. The wrappers call through these without a
// null test, so a pointer must be filled before its wrapper becomes reachable.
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
// Counts one per call, even when the block is resized in place.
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

// Both strdup spellings share one wrapper and one saved pointer, so the second is counted only if
// it resolves to the same function as the first.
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
  // This also refuses an entry that already holds the wrapper. Saving that as the original would
  // make the wrapper call itself forever.
  if (*r.real && *r.real != *entry) return false;
  DWORD old = 0;
  // The page may be read-only. If it cannot be opened, nothing has been changed yet. The original
  // is saved before the entry is replaced, so the wrapper can forward from its first call.
  if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return false;
  *r.real = *entry;
  *entry = r.counted;
  VirtualProtect(entry, sizeof *entry, old, &old);
  return true;
}

}  // namespace

// A module handle is the address the image is mapped at, and the offsets in its headers are
// relative to it. Functions looked up at run time bypass this table and are not counted.
int WatchAllocations(void* library) {
  auto* base = static_cast<std::uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int redirected = 0;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
       ++d) {
    // Loading overwrites the FirstThunk array with function addresses, while OriginalFirstThunk
    // keeps the names. The two run in parallel, so names[i] describes entries[i].
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto** entries = reinterpret_cast<void**>(base + d->FirstThunk);
    for (std::size_t i = 0; names[i].u1.AddressOfData; ++i) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      for (const Redirect& r : redirects)
        if (std::strcmp(name, r.name) == 0 && RedirectEntry(&entries[i], r)) ++redirected;
    }
  }
  return redirected;
}

#else

int WatchAllocations(void*) { return -1; }

#endif

}  // namespace simhost

#if !defined(_WIN32) && !defined(SIMHOST_HOOKED_ALLOCATOR)
// The process's allocator, counted and forwarded to the C library's own.
extern "C" {
// Forwarding needs these names, because calling malloc from the malloc below would only re-enter
// it.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) noexcept {
  simhost::Note();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
  simhost::Note();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) noexcept {
  simhost::Note();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
  simhost::Note();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
  simhost::Note();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t n) noexcept {
  // With 8-byte pointers, 4 fails the first test and 24 the second (24 & 23 is 16), while 16
  // passes both. A refused request is not counted.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  simhost::Note();
  void* p = __libc_memalign(alignment, n);
  // The request has been counted even though it failed, and *result keeps its old value.
  if (!p) return 12;  // ENOMEM
  *result = p;
  return 0;
}
}
#endif
