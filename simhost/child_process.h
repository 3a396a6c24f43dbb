// Runs simhost again as a child process, so that a plug-in that crashes or
// hangs takes down only the child. No shell is involved: the arguments
// reach the child exactly as given.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ChildResult {
  std::string startError;  // set when the child could not be started
  bool timedOut = false;   // killed after the time allowed
  bool crashed = false;    // ended by a signal or an unhandled exception
  std::string crash;       // "SIGSEGV", "access violation (0xc0000005)"
  int exitCode = 0;        // when it exited by itself
  std::string output;      // its standard output; its standard error is ours
};

// This program, with args after its own name.
ChildResult RunSelf(const std::vector<std::string>& args, std::chrono::seconds timeout);
