// Runs the simhost program itself, for its output and exit codes.
#pragma once

#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

struct Outcome {
  int status;
  std::string output;  // stdout and stderr
};

// Runs simhost with these arguments through the system's shell.
inline Outcome Simhost(const std::string& args) {
  std::string program = KT27_SIMHOST;
#if defined(_WIN32)
  for (char& c : program)
    if (c == '/') c = '\\';
  const std::string command = "\"\"" + program + "\" " + args + " 2>&1\"";
  FILE* pipe = _popen(command.c_str(), "r");
#else
  const std::string command = "'" + program + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (!pipe) return {-1, "cannot start " + command};
  Outcome outcome{0, ""};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
#if defined(_WIN32)
  outcome.status = _pclose(pipe);
#else
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return outcome;
}

inline std::string Quote(const std::string& path) { return "\"" + path + "\""; }
