// A plug-in file as the host judges it before the system's loader sees it:
// the loader would crash on a truncated file (natively with SIGBUS), and on
// Win32 names no missing import.
#pragma once

#include <string>
#include <vector>

#include "image.h"

namespace host {

struct LibraryInspection {
  LibraryImage image;
  // Empty when the file may be handed to the loader; else "PATH: why": it is
  // missing, unreadable, truncated, not a library this build loads, or (Win32)
  // imports DLLs that are neither beside it nor among the system's.
  std::string problem;
};

LibraryInspection InspectLibrary(const std::string& path);

// Of the DLLs a library imports, those the loader would not find: neither in
// the library's own folder nor in the system's folders or PATH. Win32 only;
// natively the loader itself names a missing library, and this finds none.
std::vector<std::string> MissingImports(const std::vector<std::string>& imports, const std::string& libraryPath);
// Of the functions a library imports from DLLs this process has or the
// system holds, those the DLL does not export ("KERNEL32.dll: GetTickCount64"):
// Windows' loader refuses such a library, Wine's binds a stub that ends the
// process when called. Win32 only; natively none.
std::vector<std::string> MissingFunctions(const LibraryImage& image);

}  // namespace host
