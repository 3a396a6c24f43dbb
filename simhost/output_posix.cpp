/*
 * Writes to the standard output descriptor directly, repeating until every byte is taken or an
 * error ends it.
 */
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "output.h"

namespace output {

bool WriteAll(const char* data, std::size_t size, std::string* why) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    // A signal arrived before anything was written; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (why) *why = n < 0 ? std::strerror(errno) : "nothing was written";
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace output
