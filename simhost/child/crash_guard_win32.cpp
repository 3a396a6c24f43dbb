// On Win32 a crash is an unhandled exception: a filter says what it was and
// lets it end the process with its code, so that Wine's debugger never
// starts. abort() raises SIGABRT, which a handler catches first.
#include <windows.h>

#include <csignal>
#include <cstring>

#include "crash_guard_detail.h"
#include "win32_error.h"

namespace crash_guard {
namespace {

LONG WINAPI Filter(EXCEPTION_POINTERS* e) {
  char what[64];  // no allocation here: the process is broken
  host::ExceptionText(e->ExceptionRecord->ExceptionCode, what);
  detail::lastWords(what);
  return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception's code
}

void Aborted(int) {
  detail::lastWords("SIGABRT");
  // As an unhandled abort would: the C runtime's exit code 3.
  EndProcess(3);
}

}  // namespace

void Install(LastWords lastWords) {
  detail::lastWords = lastWords;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(Filter);
  std::signal(SIGABRT, Aborted);
}

void Leave() {}  // the filter is the process's; there is no stack of its own

void EndProcess(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  __builtin_unreachable();  // the current process does not come back
}

}  // namespace crash_guard
