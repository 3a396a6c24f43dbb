// For a check's child process: if the plug-in crashes it, the child's last
// words on standard output are "CRASH<tab>what it was doing<tab>signal or
// exception", and it ends as the crash would have ended it.
#pragma once

namespace crash_guard {

void Install();
// What the child is about to do, printf-style: "UpdateCallback, frame 12".
void Doing(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace crash_guard
