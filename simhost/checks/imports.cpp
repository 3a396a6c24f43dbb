// imports (Win32): only Windows' own DLLs, read from the import table.
#include <set>

#include "image.h"
#include "support.h"
#include "text.h"

using namespace checks;

namespace {

// Windows' own DLLs, which every user's machine has.
bool IsSystemDll(const std::string& dll) {
  // Built once, on the first call. Entries must stay in lower case: the lookup uses the lowered
  // name, so a capital here would never match.
  static const std::set<std::string> system = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",    "advapi32.dll", "shell32.dll",  "ole32.dll",
      "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "winmm.dll",    "ws2_32.dll",   "wsock32.dll",
      "ntdll.dll",    "msvcrt.dll",   "version.dll",  "shlwapi.dll",  "winspool.drv", "imm32.dll",
      "rpcrt4.dll",   "secur32.dll",  "crypt32.dll",  "bcrypt.dll",   "setupapi.dll", "psapi.dll",
      "dbghelp.dll",  "opengl32.dll", "glu32.dll",    "ddraw.dll",    "dsound.dll",   "dinput.dll",
      "dinput8.dll",  "d3d8.dll",     "d3d9.dll",     "dxgi.dll",     "d3d11.dll",    "winhttp.dll",
      "wininet.dll",  "iphlpapi.dll", "uxtheme.dll",  "dwmapi.dll",   "ucrtbase.dll"};
  const std::string name = Lower(dll);
  // rfind at position 0 matches only at the start, so it tests a prefix:
  // "api-ms-win-crt-runtime-l1-1-0.dll" passes without an entry of its own.
  return system.count(name) || name.rfind("api-ms-win-", 0) == 0 || name.rfind("ext-ms-", 0) == 0;
}

// A runtime's prefix plus a "d" right before ".dll" marks a debug build: "MSVCP140D.dll" matches,
// while "msvcp140.dll" ends in "0.dll" and does not. The answer only adds a remark to a DLL
// already found foreign.
bool IsDebugRuntime(const std::string& dll) {
  const std::string name = Lower(dll);
  for (const char* prefix : {"msvcr", "msvcp", "vcruntime", "ucrtbase"})
    if (name.rfind(prefix, 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, "d.dll") == 0)
      return true;
  return false;
}

}  // namespace

CheckResult ImportsCheck(const CheckOptions& o) {
  const host::LibraryImage image = host::ReadLibraryImage(o.plugin);
  std::vector<std::string> foreign;
  // Names are judged as read and escaped only for the message.
  for (const auto& dll : image.imports)
    if (!IsSystemDll(dll))
      foreign.push_back(host::EscapedText(dll) + (IsDebugRuntime(dll) ? " (a debug runtime)" : ""));
  if (!foreign.empty())
    return Fail("imports " + Join(foreign) + ", not part of Windows: a user's machine may not have " +
                (foreign.size() == 1 ? "it" : "them") + "; link the runtime statically");
  // Reached only when no import was foreign, so the whole list can be given as Windows' own.
  std::vector<std::string> all;
  for (const auto& dll : image.imports) all.push_back(host::EscapedText(dll));
  return Pass(all.empty() ? "imports nothing" : "only Windows' own DLLs: " + Join(all));
}
