/*
 * A handler stores the first stop signal in one flag, which Requested and ExitCode turn into a
 * name and an exit code when the command asks.
 */
#include <signal.h>

#include <initializer_list>

#include "exit_codes.h"
#include "interrupt.h"

namespace interrupt {
namespace {

volatile sig_atomic_t requested = 0;

void Handler(int signal) {
  if (!requested) requested = signal;
}

}  // namespace

void Watch() {
  struct sigaction action {};
  action.sa_handler = Handler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART is not set, so a blocking call may return early with EINTR.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

const char* Requested() {
  switch (requested) {
    case 0: return nullptr;
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

int ExitCode() { return exit_code::kStoppedBySignalBase + requested; }

}  // namespace interrupt
