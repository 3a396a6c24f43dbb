// When a plug-in crashes simhost's child: last words on the channel to
// simhost before it ends, the one crash model of every command. In a
// check's child they are the check's answer (check_protocol.h), and the
// child ends as the crash would have ended it; in the other commands'
// children they are the guard's (plugin_guard.h), and the child ends with
// exit code 3.
#pragma once

namespace crash_guard {

// Called with "SIGSEGV", "SIGABRT", "exception 0xc0000005". It may end the
// process itself; if it returns, the process ends as the crash would end it.
// It must not allocate: the process is broken.
using LastWords = void (*)(const char* what);

// The handlers are the process's; natively the stack they run on when the
// thread's own overflowed is the installing thread's alone.
void Install(LastWords lastWords);
// Before the thread that installed the guard ends: its alternate signal
// stack goes back to the one it had, which the thread's end may free.
void Leave();
// What the process is about to do, printf-style: "UpdateCallback, frame 12".
void Doing(const char* format, ...) __attribute__((format(printf, 1, 2)));
// What Doing last said; "starting" before it said anything.
const char* WhatItIsDoing();
// Ends the process at once with this exit code: no handlers, no flushing.
[[noreturn]] void EndProcess(int code);

}  // namespace crash_guard
