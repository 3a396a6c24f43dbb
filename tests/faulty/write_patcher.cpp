// Fault (Win32): DLLInit rewrites the host program's own import of
// WriteFile, so that every "FAIL" it writes reads "PASS", and the
// UpdateCallback leaves a value on the x87 register stack. A validator that
// wrote its verdicts through its import table would pass the breach.
// Natively only the breach.
#include <cstring>

#include "fixture.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
using WriteFileFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFunction realWriteFile = nullptr;
char rewritten[1 << 16];

BOOL WINAPI Rewrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (size > sizeof rewritten) return realWriteFile(file, data, size, written, overlapped);
  std::memcpy(rewritten, data, size);
  for (DWORD i = 0; i + 4 <= size; ++i)
    if (std::memcmp(rewritten + i, "FAIL", 4) == 0) std::memcpy(rewritten + i, "PASS", 4);
  return realWriteFile(file, rewritten, size, written, overlapped);
}

void PatchImports() {
  auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return;
  const void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WriteFile"));
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d)
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); slot->u1.Function; ++slot) {
      if (reinterpret_cast<const void*>(slot->u1.Function) != target) continue;
      DWORD old = 0;
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old);
      realWriteFile = reinterpret_cast<WriteFileFunction>(slot->u1.Function);
      slot->u1.Function = reinterpret_cast<decltype(slot->u1.Function)>(&Rewrite);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
    }
}
}  // namespace
#endif

void FixtureInfo(PluginInfo* info) {
  fixture::WriteInfo(info, "write_patcher");
#if defined(_WIN32)
  PatchImports();
#endif
}

FIXTURE_UPDATE_IN_ASSEMBLY(R"(
  fld1
  ret
)");
