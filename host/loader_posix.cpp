#include <dlfcn.h>

#include <filesystem>

#include "loader.h"

namespace host {

void* OpenLibrary(const std::string& path, std::string& error, bool& crashed) {
  crashed = false;  // a crash is a signal, which the crash guard hears
  // dlopen looks a name without a slash up in the system's library path.
  std::error_code ec;
  const std::string file = std::filesystem::absolute(path, ec).string();
  void* library = dlopen((ec ? path : file).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) error = dlerror();
  return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

std::string CloseLibrary(void* library) {
  dlclose(library);
  return {};  // a crash is a signal, which the crash guard hears
}

}  // namespace host
