// A request from outside to stop: SIGINT, SIGTERM or SIGHUP natively,
// Ctrl+C, Ctrl+Break or closing the console on Win32. A command that
// watches for it finishes the frame under way and ends its report and page
// with a line saying where it stopped. SIGPIPE is ignored, so that a closed
// standard output is a write error the command sees, as on Win32.
#pragma once

namespace interrupt {

void Watch();
// What asked to stop, "SIGINT"; null while nothing has.
const char* Requested();
// The exit code of a command so stopped: 128 and the signal's number, as
// shells give it (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int ExitCode();

}  // namespace interrupt
