#include "crash_guard.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <string.h>
#include <unistd.h>
#endif

namespace crash_guard {
namespace {

char doing[256] = "starting";

// Writes without the C library's buffers, which a crash may have left
// half-used.
void WriteRaw(const char* text) {
  const std::size_t n = std::strlen(text);
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
#else
  if (write(STDOUT_FILENO, text, n) < 0) return;
#endif
}

void LastWords(const char* what) {
  WriteRaw("\nCRASH\t");
  WriteRaw(doing);
  WriteRaw("\t");
  WriteRaw(what);
  WriteRaw("\n");
}

#if defined(_WIN32)

LONG WINAPI Filter(EXCEPTION_POINTERS* e) {
  char what[64];
  // Only simple formatting here: the process is broken.
  std::snprintf(what, sizeof what, "exception 0x%08lx",
                static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
  LastWords(what);
  return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception's code
}

#else

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
char alternateStack[64 * 1024];  // a stack overflow leaves none of its own

void Handler(int signal) {
  char what[32] = "SIG";
  const char* abbrev = sigabbrev_np(signal);
  std::strncat(what, abbrev ? abbrev : "?", sizeof what - 4);
  LastWords(what);
  // SA_RESETHAND restored the default action: end as the signal would.
  raise(signal);
}

#endif

}  // namespace

void Install() {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(Filter);
#else
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = Handler;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
#endif
}

void Doing(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(doing, sizeof doing, format, args);
  va_end(args);
  for (char* c = doing; *c; ++c)
    if (*c == '\t' || *c == '\n' || *c == '\r') *c = ' ';
}

}  // namespace crash_guard
