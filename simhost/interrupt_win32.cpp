#include <windows.h>

#include <atomic>

#include "exit_codes.h"
#include "interrupt.h"

namespace interrupt {
namespace {

// The console's events as the signals a POSIX shell would name.
std::atomic<int> requested{0};

BOOL WINAPI Handler(DWORD event) {
  int signal = 0;
  if (event == CTRL_C_EVENT) signal = 2;                                            // SIGINT
  if (event == CTRL_BREAK_EVENT) signal = 15;                                       // as SIGTERM
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) signal = 1;  // as SIGHUP
  if (!signal) return FALSE;
  int none = 0;
  requested.compare_exchange_strong(none, signal);
  // Closing the console ends the process once this returns: give the
  // command the moments it needs to finish its frame and its page.
  if (signal == 1) Sleep(2000);
  return TRUE;
}

}  // namespace

void Watch() { SetConsoleCtrlHandler(Handler, TRUE); }

const char* Requested() {
  switch (requested.load()) {
    case 0: return nullptr;
    case 2: return "Ctrl+C";
    case 15: return "Ctrl+Break";
    default: return "the console closing";
  }
}

int ExitCode() { return exit_code::kStoppedBySignalBase + requested.load(); }

}  // namespace interrupt
