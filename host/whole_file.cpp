/*
 * Reads a file into memory under a cap that is checked twice: against the size the file system
 * reports, before reading, and against the bytes as they arrive. Whatever the failure, `bytes`
 * ends up empty and `error` says why.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace host {

std::string TooLargeText(const std::string& size, std::uint64_t cap, const std::string& what) {
  // The shift gives whole units of 1048576 bytes, rounded down: 268435456 shows as 256.
  return (size.empty() ? "" : size + " bytes, ") + "more than the " + std::to_string(cap >> 20) + " MB " + what +
         " may have";
}

std::string CannotOpenText(int error) {
  return error == ENOENT ? "no such file" : std::string("cannot open: ") + std::strerror(error);
}

WholeFile ReadWholeFile(const std::string& path, std::uint64_t cap, const std::string& what) {
  WholeFile whole;
  const auto tooLarge = [&](const std::string& size) {
    whole.bytes.clear();
    whole.error = TooLargeText(size, cap, what);
    return whole;
  };
  // C stdio rather than streams: it reports why, and a directory fails to read.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    whole.error = CannotOpenText(errno);
    return whole;
  }
  std::error_code ec;
  // If no size can be had, as for a device, the loop below enforces the cap.
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size > cap)
    return tooLarge(std::to_string(size));
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    // The subtraction cannot wrap, since the size held never passes the cap; a file of exactly
    // `cap` bytes is accepted.
    if (n > cap - whole.bytes.size()) return tooLarge("");
    whole.bytes.append(buffer, n);
  }
  if (std::ferror(file.get())) {
    whole.bytes.clear();
    whole.error = std::string("cannot read: ") + std::strerror(errno);
  }
  return whole;
}

}  // namespace host
