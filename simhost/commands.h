// simhost's commands; each returns the process exit code (exit_codes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fpu.h"

int InfoCommand(const std::string& pluginPath);

struct RunOptions {
  std::string scenario;
  std::vector<std::string> plugins;
  double rate = 20.0;
  bool trace = false;
  bool json = false;
  std::uint16_t x87ControlWord = host::fpu::kFreshThread;  // every call into a plug-in starts with it
  std::string html;    // also write the run's page here
  bool quiet = false;  // no report and no progress: errors and the exit code only
};

int RunCommand(const RunOptions& options);

struct CheckCommandOptions {
  std::string plugin;
  bool json = false;
  std::optional<std::uint64_t> seed;  // a fresh one each run when unset
  long long frames = 10'000;
  long long timeout = 300;  // seconds each check may take
  std::uint16_t x87ControlWord = host::fpu::kFreshThread;
};

int CheckCommand(const CheckCommandOptions& options);

struct CheckEntry;
struct CheckOptions;
// One check, in the child process CheckCommand starts; always exit code 0,
// the answer is on standard output.
int CheckOneCommand(const CheckEntry& check, const CheckOptions& options);
