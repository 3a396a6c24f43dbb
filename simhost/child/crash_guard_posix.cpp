// Natively a crash is a signal: handled on a stack of its own, then the
// process ends as the signal would have ended it.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstring>

#include "crash_guard_detail.h"

namespace crash_guard {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
char alternateStack[64 * 1024];  // a stack overflow leaves none of its own
stack_t previousStack{};         // the installing thread's, before

// The names of the signals handled, without a call into the C library:
// the handler may run while the dynamic loader's state is half made.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "a signal";
  }
}

void Handler(int signal) {
  detail::lastWords(SignalName(signal));
  // SA_RESETHAND restored the default action: end as the signal would.
  raise(signal);
}

}  // namespace

void Install(LastWords lastWords) {
  detail::lastWords = lastWords;
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, &previousStack);
  struct sigaction action {};
  action.sa_handler = Handler;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

void Leave() { sigaltstack(&previousStack, nullptr); }

void EndProcess(int code) { _exit(code); }

}  // namespace crash_guard
