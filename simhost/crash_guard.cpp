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

void WriteCrashLine(const char* what) {
  detail::WriteRaw(1, "\nCRASH\t");
  detail::WriteRaw(1, doing);
  detail::WriteRaw(1, "\t");
  detail::WriteRaw(1, what);
  detail::WriteRaw(1, "\n");
}

void WriteError(const char* text) { detail::WriteRaw(2, text); }

}  // namespace crash_guard
