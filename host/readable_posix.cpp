#include "readable.h"

#include <sys/uio.h>
#include <unistd.h>

namespace host {

// The kernel copies the block to our own buffer, failing with EFAULT where
// it is not readable: the process never touches it itself.
bool Readable(const void* p, std::size_t size) {
  char copy[256];
  if (!p || size > sizeof copy) return false;
  iovec local{copy, size}, remote{const_cast<void*>(p), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace host
