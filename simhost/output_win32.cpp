/*
 * Writes to the standard output handle directly, past the C library's buffer, and tells whether
 * standard error is a console.
 */
#include <windows.h>

#include <cstdio>
#include <io.h>

#include "output.h"
#include "win32_error.h"

namespace output {

bool WriteAll(const char* data, std::size_t size, std::string* why) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD written = 0;
    // A successful call may take only part of the data, hence the loop; no progress counts as
    // failure.
    if (!WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      if (why) *why = host::Win32ErrorText(GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace output
