#include <windows.h>

#include <filesystem>

#include "loader.h"
#include "win32_error.h"

namespace host {

void* OpenLibrary(const std::string& path, std::string& error) {
  // No "cannot find DLL" dialog for a missing import: the caller reports it.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A plug-in's own folder is searched for the DLLs it imports, as for a
  // program's; the imports check says whether it should need any.
  std::error_code ec;
  std::string file = std::filesystem::absolute(path, ec).string();
  if (ec) file = path;
  for (char& c : file)
    if (c == '/') c = '\\';
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = GetLastError();
  SetErrorMode(mode);
  if (!module) error = "LoadLibrary failed with error " + std::to_string(code) + " (" + Win32ErrorText(code) + ")";
  return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace host
