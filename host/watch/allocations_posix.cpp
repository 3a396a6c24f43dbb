// Natively the process's allocator is interposed (under AddressSanitizer,
// hooked), so every allocation in the process counts while counting is on.
#include <cstddef>
#include <new>

#include "allocation_count.h"
#include "allocations.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOST_HOOKED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_HOOKED_ALLOCATOR 1
#endif
#endif

#if defined(HOST_HOOKED_ALLOCATOR)
// The sanitizer runtime's own hook; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace host {

void StartCountingAllocations(bool refusing) {
#if defined(HOST_HOOKED_ALLOCATOR)
  static const bool hooked = [] {
    // The runtime takes the pair or neither.
    // A hook cannot refuse a free: the sanitizer reports a bad one itself.
    __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void* p, std::size_t n) {
          allocation_count::Note();
          // The hook does not know which function allocated: the sanitizer
          // judges mismatched families itself.
          allocation_count::Hold(const_cast<const void*>(p), n, "malloc", allocation_count::Family::kMalloc);
        },
        [](const volatile void* p) {
          allocation_count::Release(const_cast<const void*>(p), "free", allocation_count::Family::kMalloc);
        });
    return true;
  }();
  (void)hooked;
#endif
  allocation_count::Start(refusing);
}

WatchedLoading::WatchedLoading() = default;
WatchedLoading::~WatchedLoading() = default;

std::uint64_t StopCountingAllocations() { return allocation_count::Stop(); }

HeapLedger HeapSeen() {
  namespace a = allocation_count;
  HeapLedger seen{a::bytesHeld, a::notAllocated, a::doubleFrees, a::notAllocatedBy, a::doubleFreeBy, {}, a::ledgerFull};
  for (std::size_t m = 0; m < a::mismatchesUsed; ++m)
    seen.mismatches.push_back({a::mismatches[m].releasedBy, a::mismatches[m].allocatedBy, a::mismatches[m].count});
  return seen;
}

int WatchAllocations(void*) { return -1; }

}  // namespace host

#if !defined(HOST_HOOKED_ALLOCATOR)
// The process's allocator, counted, entered in the ledger and forwarded to
// the C library's own. operator new and delete are the process's too, so
// that the ledger knows each block's family; all of them end in the C
// library's malloc, whose blocks any of them could free.
namespace {
using host::allocation_count::Family;

void* Held(void* p, std::size_t n, const char* function, Family family) {
  host::allocation_count::Hold(p, n, function, family);
  return p;
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) noexcept {
  host::allocation_count::Note();
  return Held(__libc_malloc(n), n, "malloc", Family::kMalloc);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
  host::allocation_count::Note();
  return Held(__libc_calloc(n, size), n * size, "calloc", Family::kMalloc);
}
void* realloc(void* p, std::size_t n) noexcept {
  host::allocation_count::Note();
  if (!host::allocation_count::Release(p, "realloc", Family::kMalloc)) return nullptr;  // as if out of memory
  return Held(__libc_realloc(p, n), n, "realloc", Family::kMalloc);
}
void free(void* p) noexcept {
  if (host::allocation_count::Release(p, "free", Family::kMalloc)) __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
  host::allocation_count::Note();
  return Held(__libc_memalign(alignment, n), n, "memalign", Family::kMalloc);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
  host::allocation_count::Note();
  return Held(__libc_memalign(alignment, n), n, "aligned_alloc", Family::kMalloc);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t n) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  host::allocation_count::Note();
  void* p = Held(__libc_memalign(alignment, n), n, "posix_memalign", Family::kMalloc);
  if (!p) return 12;  // ENOMEM
  *result = p;
  return 0;
}
}

namespace {
void* New(std::size_t n, const char* function, Family family) {
  host::allocation_count::Note();
  for (;;) {
    if (void* p = __libc_malloc(n ? n : 1)) return Held(p, n, function, family);
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void* NewOrNull(std::size_t n, const char* function, Family family) noexcept {
  try {
    return New(n, function, family);
  } catch (...) {
    return nullptr;
  }
}
void Delete(void* p, const char* function, Family family) noexcept {
  if (host::allocation_count::Release(p, function, family)) __libc_free(p);
}
}  // namespace

void* operator new(std::size_t n) { return New(n, "operator new", Family::kNew); }
void* operator new[](std::size_t n) { return New(n, "operator new[]", Family::kNewArray); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return NewOrNull(n, "operator new", Family::kNew);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return NewOrNull(n, "operator new[]", Family::kNewArray);
}
void operator delete(void* p) noexcept { Delete(p, "operator delete", Family::kNew); }
void operator delete[](void* p) noexcept { Delete(p, "operator delete[]", Family::kNewArray); }
void operator delete(void* p, std::size_t) noexcept { Delete(p, "operator delete", Family::kNew); }
void operator delete[](void* p, std::size_t) noexcept { Delete(p, "operator delete[]", Family::kNewArray); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p, "operator delete", Family::kNew); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p, "operator delete[]", Family::kNewArray); }
#endif
