// simhost's exit codes, the same for every subcommand.
#pragma once

#include <string_view>

namespace exit_code {

constexpr int kOk = 0;
// check: a check failed.
constexpr int kCheckFailed = 1;
// A usage error or bad input: a scenario, an option, a file that is no library.
constexpr int kBadInput = 2;
// A plug-in cannot be loaded or started, crashed or hung, broke the calling
// contract, or under --strict called a service slot not modelled here.
constexpr int kPluginFailed = 3;
// simhost itself could not do its work: its output could not be written, or
// it ran out of memory or met an error of its own.
constexpr int kToolFailed = 4;
// run stopped from outside: 128 and the signal's number (interrupt.h).
constexpr int kStoppedBySignalBase = 128;

// The exit codes as each subcommand's --help lists them.
inline const char* HelpText(std::string_view subcommand) {
  if (subcommand == "check")
    return "Exit codes: 0 nothing failed; 1 a check failed (a missing or broken plug-in fails load);\n"
           "2 a usage error; 4 simhost could not write its output or ran out of memory.";
  if (subcommand == "run")
    return "Exit codes: 0 done; 2 a usage error or bad input (an option, the scenario, a page that cannot\n"
           "be opened); 3 a plug-in is missing or no library, crashed, hung, broke the calling contract, or\n"
           "under --strict called a slot not modelled here; 4 simhost could not write its output or page;\n"
           "129, 130, 143 stopped by SIGHUP, SIGINT or SIGTERM after the frame under way.";
  if (subcommand == "live")
    return "Exit codes: 0 ended by Ctrl+C or from the page; 2 a usage error (an option, a port that cannot\n"
           "be had); 3 a plug-in is missing, crashed, hung or broke the calling contract; 4 the recording\n"
           "could not be written.";
  return "Exit codes: 0 done; 2 a usage error; 3 a plug-in is missing or no library, crashed, hung or\n"
         "broke the calling contract while starting; 4 simhost could not write its output.";
}

}  // namespace exit_code
