/*
 * Builds names for part files that are unique to this process, and moves a finished one over its
 * target in one system call.
 */
#include "process_id.h"

#include <atomic>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace host {

unsigned long ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

std::string PartNameBeside(const std::string& path) {
  static std::atomic<unsigned> parts{0};
  return path + ".simhost-" + std::to_string(ProcessId()) + "-" + std::to_string(++parts) + ".part";
}

bool ReplaceWithPart(const char* part, const char* target) {
#if defined(_WIN32)
  // Without the flag the move fails if the target exists; rename replaces it by itself.
  return MoveFileExA(part, target, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(part, target) == 0;
#endif
}

}  // namespace host
