// The operating system's loader, nothing more: no export is looked up and no
// entry point called. One implementation per platform.
#pragma once

#include <string>

namespace host {

// Null on failure, with the system's reason in error. A relative path is
// taken from the current directory, never looked up in the system's folders.
void* OpenLibrary(const std::string& path, std::string& error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

}  // namespace host
