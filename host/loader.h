// The operating system's loader, nothing more: no export is looked up and no
// entry point called. One implementation per platform.
#pragma once

#include <string>

namespace host {

// Null on failure, with the system's reason in error.
void* OpenLibrary(const std::string& path, std::string& error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
// This process's id, for names that must not clash with another process's.
unsigned long ProcessId();

}  // namespace host
