#include <windows.h>

#include <algorithm>
#include <cstdlib>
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
  if (!module) error = "LoadLibrary failed with error " + std::to_string(code) + " (" + Win32ErrorText(code, path) + ")";
  return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

std::vector<std::string> MissingImports(const std::vector<std::string>& imports, const std::string& libraryPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> folders = {fs::absolute(libraryPath, ec).parent_path()};
  char system[MAX_PATH];
  if (UINT n = GetSystemDirectoryA(system, MAX_PATH); n > 0 && n < MAX_PATH) folders.emplace_back(system);
  if (UINT n = GetWindowsDirectoryA(system, MAX_PATH); n > 0 && n < MAX_PATH) folders.emplace_back(system);
  if (const char* path = std::getenv("PATH"))
    for (std::string rest = path; !rest.empty();) {
      const std::size_t semicolon = rest.find(';');
      if (std::string folder = rest.substr(0, semicolon); !folder.empty()) folders.emplace_back(folder);
      rest = semicolon == std::string::npos ? "" : rest.substr(semicolon + 1);
    }
  std::vector<std::string> missing;
  for (const std::string& dll : imports)
    if (std::none_of(folders.begin(), folders.end(),
                     [&](const fs::path& folder) { return fs::is_regular_file(folder / dll, ec); }))
      missing.push_back(dll);
  return missing;
}

}  // namespace host
