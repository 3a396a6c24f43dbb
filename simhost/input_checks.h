// What run and live check of their command line before anything is loaded
// or written: the rate, each plug-in once, no output over an input.
#pragma once

#include <string>
#include <vector>

// Frames per second a flight may have: the reports show milliseconds, and a
// frame a thousand seconds apart is as slow as a flight makes sense.
constexpr double kMinRate = 0.001, kMaxRate = 1000.0;

// What every usage error ends with: " (simhost run --help)".
std::string UsageHint(const std::string& subcommand);
// Tells a usage error, `what` and the hint, on standard error; under --json
// also as the one JSON line of run's or check's output, in its schema.
// Returns the exit code.
int UsageError(const std::string& subcommand, const std::string& what, bool json);

// A scenario and a plug-in given the wrong way round, told as such: the
// scenario is a library, or a plug-in is a CSV file; else an empty text.
std::string ArgumentOrderProblem(const std::string& scenario, const std::vector<std::string>& plugins);

// Each returns why not, or an empty text.
std::string RateProblem(double rate);
// The same file twice would be one library instance, driven twice over.
std::string PluginsProblem(const std::vector<std::string>& plugins);
// An output file (`option` names it, "--html") that is empty or is one of
// the inputs, however spelled; `scenario` may be empty.
std::string OutputProblem(const std::string& option, const std::string& output, const std::string& scenario,
                          const std::vector<std::string>& plugins);
