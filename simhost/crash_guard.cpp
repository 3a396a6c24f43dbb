#include "crash_guard.h"

#include <cstdarg>
#include <cstdio>

#include "crash_guard_detail.h"

namespace crash_guard {
namespace {
char doing[256] = "starting";
}  // namespace

void Doing(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(doing, sizeof doing, format, args);
  va_end(args);
  for (char* c = doing; *c; ++c)
    if (*c == '\t' || *c == '\n' || *c == '\r') *c = ' ';
}

namespace detail {

void LastWords(const char* what) {
  WriteRaw("\nCRASH\t");
  WriteRaw(doing);
  WriteRaw("\t");
  WriteRaw(what);
  WriteRaw("\n");
}

}  // namespace detail
}  // namespace crash_guard
