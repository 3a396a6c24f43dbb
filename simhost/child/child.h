// The child process's side of info, run and check, and what the parent says
// of a child that ended without its Final message (child_process.h has how
// it is started, child_channel.h what it says).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"

// `simhost child HANDLES REQUEST`: opens the channel, then runs the request
// ({"command": "info", ...}) with every output on the channel, and ends with
// Final and the command's exit code.
int ChildCommand(const std::string& handles, const std::string& request);

// The commands' halves in the child (info.cpp, run.cpp, check.cpp;
// live_flight.h has live's); each returns its exit code.
int InfoInChild(const std::string& request);
int RunInChild(const std::string& request);
int CheckInChild(const std::string& request);

// Where the child was when it ended, as the crash guard says it: "while
// loading", "in DLLInit while starting", "in UpdateCallback at frame 2 (t =
// 0.100 s)", "between calls".
std::string StepText(const ChildEnd& end);
// The line for a child that ended on a plug-in's behalf, naming the
// plug-in being called (from `plugins`, by their paths), the step and what
// happened: the guard's last words ("plug-in x crashed in UpdateCallback at
// frame 2 (t = 0.100 s): SIGSEGV"), or, without them, how the child ended
// ("plug-in x ended the process in ..., without a word to simhost: exit code 0").
std::string EndedLine(const ChildEnd& end, const std::vector<std::string>& plugins, std::chrono::seconds timeout,
                      const std::string& lastWords);
