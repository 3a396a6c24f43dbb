#include <dlfcn.h>
#include <unistd.h>

#include "loader.h"

namespace host {

void* OpenLibrary(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) error = dlerror();
  return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace host
