// Runs the simhost program itself, for its output and exit codes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

struct Outcome {
  int status;
  std::string output;  // stdout and stderr
};

inline std::string Quote(const std::string& path) { return "\"" + path + "\""; }

// Runs simhost with these arguments and redirections through the system's
// shell. `before` is shell text put in front of the command (POSIX: a cd,
// an environment variable).
inline Outcome SimhostCommand(const std::string& args, const std::string& redirect, const std::string& before) {
  std::string program = KT27_SIMHOST;
#if defined(_WIN32)
  for (char& c : program)
    if (c == '/') c = '\\';
  const std::string command = "\"" + before + "\"" + program + "\" " + args + " " + redirect + "\"";
  FILE* pipe = _popen(command.c_str(), "r");
#else
  const std::string command = before + "'" + program + "' " + args + " " + redirect;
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

// Standard error into standard output.
inline Outcome Simhost(const std::string& args, const std::string& before = "") {
  return SimhostCommand(args, "2>&1", before);
}

// A whole file, byte for byte; empty if it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Streams {
  int status;
  std::string out, err;  // as written, byte for byte
};

// Standard output and standard error kept apart, through files.
inline Streams SimhostStreams(const std::string& args, const std::string& before = "") {
  namespace fs = std::filesystem;
  // Test processes run side by side: a name of this run's own.
  const fs::path dir = fs::temp_directory_path() / ("simhost-streams-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  const Outcome o = SimhostCommand(args, ">" + Quote(out) + " 2>" + Quote(err), before);
  Streams s{o.status, ReadBytes(out), ReadBytes(err)};
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return s;
}
