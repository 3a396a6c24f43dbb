#include <windows.h>

#include <filesystem>

#include "loader.h"

namespace host {

void* OpenLibrary(const std::string& path, std::string& error) {
  // No "cannot find DLL" dialog for a missing import: the caller reports it.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A plug-in's own folder is searched for the DLLs it imports, as for a
  // program's; the imports check says whether it should need any.
  std::string file = path;
  for (char& c : file)
    if (c == '/') c = '\\';
  const bool absolute = std::filesystem::path(file).is_absolute();
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD code = GetLastError();
  SetErrorMode(mode);
  if (!module) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
    error = "LoadLibrary failed with error " + std::to_string(code) +
            (message.empty() ? "" : " (" + message + ")");
  }
  return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

unsigned long ProcessId() { return GetCurrentProcessId(); }

}  // namespace host
