// The operating system's loader, nothing more: no export is looked up and no
// entry point called. One implementation per platform.
#pragma once

#include <string>
#include <vector>

namespace host {

// Null on failure, with the system's reason in error. A relative path is
// taken from the current directory, never looked up in the system's folders.
void* OpenLibrary(const std::string& path, std::string& error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
// This process's id, for names that must not clash with another process's.
unsigned long ProcessId();
// Of the DLLs a library imports, those the loader would not find: neither in
// the library's own folder nor in the system's folders or PATH. Win32 only;
// natively the loader itself names a missing library.
std::vector<std::string> MissingImports(const std::vector<std::string>& imports, const std::string& libraryPath);

}  // namespace host
