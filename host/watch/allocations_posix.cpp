// Natively the process's allocator is interposed (under AddressSanitizer,
// hooked), so every allocation in the process counts while counting is on.
#include <cstddef>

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

void StartCountingAllocations() {
#if defined(HOST_HOOKED_ALLOCATOR)
  static const bool hooked = [] {
    // The runtime takes the pair or neither.
    // A hook cannot refuse a free: the sanitizer reports a bad one itself.
    __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void* p, std::size_t n) {
          allocation_count::Note();
          allocation_count::Hold(const_cast<const void*>(p), n);
        },
        [](const volatile void* p) { allocation_count::Release(const_cast<const void*>(p), "free"); });
    return true;
  }();
  (void)hooked;
#endif
  allocation_count::Start();
}

std::uint64_t StopCountingAllocations() { return allocation_count::Stop(); }

HeapLedger HeapSeen() {
  namespace a = allocation_count;
  return {a::bytesHeld, a::notAllocated, a::doubleFrees, a::notAllocatedBy, a::doubleFreeBy, a::ledgerFull};
}

int WatchAllocations(void*) { return -1; }

}  // namespace host

#if !defined(HOST_HOOKED_ALLOCATOR)
// The process's allocator, counted, entered in the ledger and forwarded to
// the C library's own.
namespace {
void* Held(void* p, std::size_t n) {
  host::allocation_count::Hold(p, n);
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
  return Held(__libc_malloc(n), n);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
  host::allocation_count::Note();
  return Held(__libc_calloc(n, size), n * size);
}
void* realloc(void* p, std::size_t n) noexcept {
  host::allocation_count::Note();
  if (!host::allocation_count::Release(p, "realloc")) return nullptr;  // as if out of memory
  return Held(__libc_realloc(p, n), n);
}
void free(void* p) noexcept {
  if (host::allocation_count::Release(p, "free")) __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
  host::allocation_count::Note();
  return Held(__libc_memalign(alignment, n), n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
  host::allocation_count::Note();
  return Held(__libc_memalign(alignment, n), n);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t n) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  host::allocation_count::Note();
  void* p = Held(__libc_memalign(alignment, n), n);
  if (!p) return 12;  // ENOMEM
  *result = p;
  return 0;
}
}
#endif
