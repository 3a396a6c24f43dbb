// Fault: the UpdateCallback makes a read-only page of the host's own image
// writable and changes a byte of it (a harmless one: a padding byte of its
// header). A plug-in that does this can as well rewrite the host's strings
// or its imports. The "process" check must fail it.
#if defined(_WIN32)
#include <windows.h>
#else
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

#include "fixture.h"

namespace {
unsigned char* HostImage() {
#if defined(_WIN32)
  return reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
#else
  unsigned char* base = nullptr;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0) {
            *static_cast<unsigned char**>(data) = reinterpret_cast<unsigned char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            break;
          }
        return 1;
      },
      &base);
  return base;
#endif
}
}  // namespace

void FixtureInfo(PluginInfo* info) { fixture::WriteInfo(info, "patches_host_image"); }

void PLUGIN_CDECL FixtureUpdate() {
  unsigned char* image = HostImage();
  if (!image) return;
#if defined(_WIN32)
  DWORD old;
  // The DOS stub's message, which nothing reads once the program runs.
  if (VirtualProtect(image, 4096, PAGE_READWRITE, &old)) {
    image[0x4E] ^= 0x20;
    VirtualProtect(image, 4096, old, &old);
  }
#else
  if (mprotect(image, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_READ | PROT_WRITE) == 0) {
    image[15] ^= 0x01;  // e_ident's last padding byte
    mprotect(image, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_READ);
  }
#endif
}
