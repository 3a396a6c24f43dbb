// When a plug-in crashes the process: last words before it ends. In a
// check's child process they are "CRASH<tab>what it was doing<tab>signal or
// exception" on standard output, and the child ends as the crash would have
// ended it; simhost run says more and ends with its own exit code.
#pragma once

namespace crash_guard {

// Called with "SIGSEGV", "SIGABRT", "exception 0xc0000005". It may end the
// process itself; if it returns, the process ends as the crash would end it.
using LastWords = void (*)(const char* what);

// The check child's last words: the CRASH line, with what Doing last said.
void WriteCrashLine(const char* what);

void Install(LastWords lastWords);
// What the child is about to do, printf-style: "UpdateCallback, frame 12".
void Doing(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends the process at once with this exit code: no handlers, no flushing.
[[noreturn]] void EndProcess(int code);
// Writes to standard error without the C library, which a crash may have
// left half-used.
void WriteError(const char* text);

}  // namespace crash_guard
