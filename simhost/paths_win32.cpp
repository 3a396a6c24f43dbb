/*
 * Turns Unix paths into Windows names with Wine's own function, looked up at run time because
 * Windows lacks it. Whenever that cannot be done, the name stays as given.
 */
#include <windows.h>

#include "paths.h"

namespace {

// Wine's own conversion, present only when running under Wine.
using DosFileName = WCHAR*(CDECL*)(const char* unixName);

std::string Narrow(const WCHAR* wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The length includes the terminating null, so the string is made one shorter.
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace

std::string CommandLinePath(const std::string& path) {
  // Two leading slashes can start a network name, which is left alone.
  if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0) return path;
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const auto convert = reinterpret_cast<DosFileName>(
      reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr));
  if (!convert) return path;  // Windows itself: a path from the current drive's root
  WCHAR* dos = convert(path.c_str());
  if (!dos) return path;
  std::string converted = Narrow(dos);
  // Wine allocates the name on the process heap and leaves freeing it to the caller.
  HeapFree(GetProcessHeap(), 0, dos);
  return converted.empty() ? path : converted;
}
