/*
 * Reroutes calls between modules by editing the address tables of PE images already mapped in
 * memory. Patching exports around a load makes the loader bind newcomers to the replacements;
 * patching imports does the same for a library already loaded, and unbinding reverses it. The
 * `real` slot of each redirect ties these together: the first function found fills it, and later
 * entries are compared with it. The list of patched exports is shared by the whole file, so one
 * restore undoes all the export patches still outstanding. Nothing here takes a lock.
 */
#include "import_redirect.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iterator>

namespace host {
namespace {

// True means the entry now holds the replacement, whoever put it there; false means it was left as
// it was.
bool RedirectEntry(void** entry, const ImportRedirect& r) {
  if (*entry == r.replacement) return true;  // bound to it while loading
  // Two runtimes may both export a malloc. Taking the second one too would send its blocks to the
  // first one's heap, since a replacement has a single function to forward to.
  if (*r.real && *r.real != *entry) return false;
  DWORD old = 0;
  // Import tables are commonly read-only once loaded, so the page is opened for the write. The
  // real function is stored before the entry changes, because another thread may call through the
  // entry at once.
  if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return false;
  *r.real = *entry;
  *entry = r.replacement;
  // VirtualProtect needs somewhere to store the previous protection, so `old` is reused.
  VirtualProtect(entry, sizeof *entry, old, &old);
  return true;
}

// The export entries pointed elsewhere, to be put back.
struct PatchedExport {
  DWORD* entry;
  DWORD original;
};
// When the table is full, RedirectExports stops looking at further names, so an entry is not
// changed without its original being kept.
PatchedExport patched[64];
std::size_t patchedCount = 0;

void WriteEntry(DWORD* entry, DWORD value) {
  DWORD old = 0;
  if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return;
  *entry = value;
  VirtualProtect(entry, sizeof *entry, old, &old);
}

}  // namespace

void RedirectExports(void* module, const ImportRedirect* redirects, std::size_t count) {
  auto* base = static_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0) return;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
  // Names and ordinals run in parallel, and the ordinal is the index into the functions: if
  // ordinals[3] is 7, the third name after the first belongs to functions[7].
  for (DWORD n = 0; n < exports->NumberOfNames && patchedCount < std::size(patched); ++n) {
    const char* name = reinterpret_cast<const char*>(base + names[n]);
    for (std::size_t r = 0; r < count; ++r) {
      if (std::strcmp(name, redirects[r].name) != 0) continue;
      // The function itself, past a forwarder, before the entry changes.
      void* real = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
      if (!real || (*redirects[r].real && *redirects[r].real != real)) continue;
      *redirects[r].real = real;
      DWORD* entry = &functions[ordinals[n]];
      // The original is saved before the write, or RestoreExports would have nothing to put back.
      patched[patchedCount++] = {entry, *entry};
      // An export is an offset from the module's base, modulo 2^32 on i686.
      WriteEntry(entry, static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(redirects[r].replacement) -
                                           reinterpret_cast<std::uintptr_t>(base)));
    }
  }
}

// Undoes the newest first, so an entry patched twice, from A to B to C, goes back to B and then to
// A.
void RestoreExports() {
  while (patchedCount > 0) {
    const PatchedExport& p = patched[--patchedCount];
    WriteEntry(p.entry, p.original);
  }
}

// Matches by address and not by name: the loader has already written the replacement's address
// into the entry.
void UnbindImports(void* library, const ImportRedirect* redirects, std::size_t count) {
  auto* base = static_cast<std::uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d)
    for (auto** entry = reinterpret_cast<void**>(base + d->FirstThunk); *entry; ++entry)
      for (std::size_t r = 0; r < count; ++r)
        if (*entry == redirects[r].replacement && *redirects[r].real) {
          DWORD old = 0;
          if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) continue;
          *entry = *redirects[r].real;
          VirtualProtect(entry, sizeof *entry, old, &old);
        }
}

int RedirectImports(void* library, const ImportRedirect* redirects, std::size_t count) {
  auto* base = static_cast<std::uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int redirected = 0;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    // The loader overwrites FirstThunk with the resolved addresses, so the names are read from the
    // parallel OriginalFirstThunk where there is one. Index i means the same import in both.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto** entries = reinterpret_cast<void**>(base + d->FirstThunk);
    for (std::size_t i = 0; names[i].u1.AddressOfData; ++i) {
      // An import by ordinal carries no name to compare.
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
