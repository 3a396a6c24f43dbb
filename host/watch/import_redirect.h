// Win32: a loaded library's imports, by name, pointed at functions of the
// stand-in's own, so that the library's calls to them go through the
// stand-in first. The allocation and side-effect watchers use it.
#pragma once

#include <cstddef>

namespace host {

struct ImportRedirect {
  const char* name;   // the imported function: "malloc", "CreateFileA"
  void* replacement;  // of the same type and calling convention
  void** real;        // receives the library's own, for the replacement to call
};

// Points each import entry of `library` (its handle) that names one of
// `redirects` at its replacement. The first entry's function is the one
// forwarded to; another library's function of the same name is left alone.
// Returns how many entries now point elsewhere.
int RedirectImports(void* library, const ImportRedirect* redirects, std::size_t count);

// Points the exports of `module` (a loaded system library's handle) that
// name one of `redirects` at their replacements, so that a library loaded
// meanwhile has its imports bound to them from the start, before its
// DllMain runs; `real` receives the module's own. RestoreExports puts back
// every export pointed elsewhere; the imports bound meanwhile stay.
void RedirectExports(void* module, const ImportRedirect* redirects, std::size_t count);
void RestoreExports();
// Points the import entries of `library` that RedirectExports bound to a
// replacement back at the real function: for the other libraries loaded
// meanwhile, which are not the one watched.
void UnbindImports(void* library, const ImportRedirect* redirects, std::size_t count);

}  // namespace host
