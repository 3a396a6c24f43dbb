// A plug-in file as the host judges it before the system's loader sees it:
// the loader would crash on a truncated file (natively with SIGBUS), and on
// Win32 names no missing import.
#pragma once

#include <string>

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

}  // namespace host
