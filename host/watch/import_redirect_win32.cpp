#include "import_redirect.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace host {
namespace {

bool RedirectEntry(void** entry, const ImportRedirect& r) {
  if (*r.real && *r.real != *entry) return false;
  DWORD old = 0;
  if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return false;
  *r.real = *entry;
  *entry = r.replacement;
  VirtualProtect(entry, sizeof *entry, old, &old);
  return true;
}

}  // namespace

int RedirectImports(void* library, const ImportRedirect* redirects, std::size_t count) {
  auto* base = static_cast<std::uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int redirected = 0;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto** entries = reinterpret_cast<void**>(base + d->FirstThunk);
    for (std::size_t i = 0; names[i].u1.AddressOfData; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      for (std::size_t r = 0; r < count; ++r)
        if (std::strcmp(name, redirects[r].name) == 0 && RedirectEntry(&entries[i], redirects[r])) ++redirected;
    }
  }
  return redirected;
}

}  // namespace host
