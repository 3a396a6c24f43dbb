#include <windows.h>

#include <filesystem>

#include "loader.h"
#include "win32_error.h"

namespace host {

namespace {

// A crash in DllMain while LoadLibrary or FreeLibrary runs: the loader
// catches it (LoadLibrary then fails with error 998), so it is noted as it
// happens, before the loader's own handler sees it.
DWORD crashWhileLoading = 0;

LONG WINAPI NoteCrash(EXCEPTION_POINTERS* e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (!crashWhileLoading && ExceptionName(code)) crashWhileLoading = code;
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string& error, bool& crashed) {
  // No "cannot find DLL" dialog for a missing import: the caller reports it.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A plug-in's own folder is searched for the DLLs it imports, as for a
  // program's; the imports check says whether it should need any.
  std::error_code ec;
  std::string file = std::filesystem::absolute(path, ec).string();
  if (ec) file = path;
  for (char& c : file)
    if (c == '/') c = '\\';
  crashWhileLoading = 0;
  void* const handler = AddVectoredExceptionHandler(1, NoteCrash);
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = GetLastError();
  if (handler) RemoveVectoredExceptionHandler(handler);
  SetErrorMode(mode);
  if (module) return reinterpret_cast<void*>(module);
  crashed = crashWhileLoading != 0;
  if (crashed) {
    char what[64];
    ExceptionText(crashWhileLoading, what);
    error = what;
  } else {
    error = "LoadLibrary failed with error " + std::to_string(code) + " (" + Win32ErrorText(code, path) + ")";
  }
  return nullptr;
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string CloseLibrary(void* library) {
  crashWhileLoading = 0;
  void* const handler = AddVectoredExceptionHandler(1, NoteCrash);
  FreeLibrary(static_cast<HMODULE>(library));
  if (handler) RemoveVectoredExceptionHandler(handler);
  if (!crashWhileLoading) return {};
  char what[64];
  ExceptionText(crashWhileLoading, what);
  return what;
}

}  // namespace host
