// simhost's commands; each returns the process exit code.
#pragma once

#include <string>
#include <vector>

int InfoCommand(const std::string& pluginPath);

struct RunOptions {
  std::string scenario;
  std::vector<std::string> plugins;
  double rate = 20.0;
  bool trace = false;
  bool json = false;
};

// Exit code 0, 2 for bad input (scenario, rate), 3 when a plug-in fails to
// load or calls a service the host does not provide.
int RunCommand(const RunOptions& options);
