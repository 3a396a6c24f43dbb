// simhost's exit codes, the same for every subcommand.
#pragma once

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

}  // namespace exit_code
