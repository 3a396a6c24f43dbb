// The operating system's loader, nothing more: no export is looked up and no
// entry point called. One implementation per platform.
#pragma once

#include <string>

namespace host {

// Null on failure, with the system's reason in error; if the library's own
// code crashed as it was loaded (Win32's loader catches that), error says
// what the crash was and crashed is set. A relative path is taken from the
// current directory, never looked up in the system's folders.
void* OpenLibrary(const std::string& path, std::string& error, bool& crashed);
void* FindSymbol(void* library, const char* name);
// Unloads it; empty, or what a crash of the library's own code as it was
// unloaded was (Win32's loader catches that too).
std::string CloseLibrary(void* library);

}  // namespace host
