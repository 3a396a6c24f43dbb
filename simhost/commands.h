// simhost's commands; each returns the process exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

int InfoCommand(const std::string& pluginPath);

struct RunOptions {
  std::string scenario;
  std::vector<std::string> plugins;
  double rate = 20.0;
  bool trace = false;
  bool json = false;
  std::string html;    // also write the run's page here
  bool quiet = false;  // no report on stdout
};

// Exit code 0, 2 for bad input (scenario, rate, a page that cannot be
// written), 3 when a plug-in fails to load or calls a service the host does
// not provide.
int RunCommand(const RunOptions& options);

struct CheckCommandOptions {
  std::string plugin;
  bool json = false;
  std::optional<std::uint64_t> seed;  // a fresh one each run when unset
  long long frames = 10'000;
};

// Exit code 0 when no check failed, 1 when one did.
int CheckCommand(const CheckCommandOptions& options);

struct CheckOptions;
// One check, in the child process CheckCommand starts; always exit code 0,
// the answer is on standard output.
int CheckOneCommand(const std::string& check, const CheckOptions& options);
