// Inputs read whole (a library, a scenario), so each with a cap that suits
// what it is: a larger file is refused before it is read, and a device that
// never ends once the cap has come.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct WholeFile {
  std::string bytes;
  // Empty, or why the file was not read: "cannot open: No such file or
  // directory", "300000000 bytes, more than the 256 MB a plug-in library may have".
  std::string error;
};

// `what` names the kind of file in the error: "a scenario".
WholeFile ReadWholeFile(const std::string& path, std::uint64_t cap, const std::string& what);

// Why a file over its cap is refused: "300000000 bytes, more than the 256 MB
// a plug-in library may have"; `size` is empty for a device that never ends.
std::string TooLargeText(const std::string& size, std::uint64_t cap, const std::string& what);

// Why a file did not open, in the words every reader uses: "no such file",
// or "cannot open: " and the system's reason.
std::string CannotOpenText(int error);

}  // namespace host
