// On Win32 a crash is an unhandled exception: a filter says what it was and
// lets it end the process with its code, so that Wine's debugger never starts.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "crash_guard.h"
#include "crash_guard_detail.h"

namespace crash_guard {
namespace {

LONG WINAPI Filter(EXCEPTION_POINTERS* e) {
  char what[64];
  // Only simple formatting here: the process is broken.
  std::snprintf(what, sizeof what, "exception 0x%08lx", static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
  detail::LastWords(what);
  return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception's code
}

}  // namespace

namespace detail {
void WriteRaw(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}
}  // namespace detail

void Install() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(Filter);
}

}  // namespace crash_guard
