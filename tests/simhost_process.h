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

#include <gtest/gtest.h>
#include <sstream>

#include "json_schema.h"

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

// Every JSON line that run --json and check --json write in the suite is
// held to its schema (simhost/schemas/), whatever the test asks of it. A
// pipe in the command may cut its lines: then only whole ones are held.
inline void ExpectSchema(const std::string& args, const std::string& output) {
  std::istringstream words(args);
  std::string subcommand;
  words >> subcommand;
  if ((subcommand != "run" && subcommand != "check") || args.find("--json") == std::string::npos) return;
  const bool piped = args.find('|') != std::string::npos;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;  // simhost's error line, a sanitizer's or Wine's chatter
    const std::string why = json_schema::CheckLine(subcommand, line);
    if (piped && why.rfind("not JSON", 0) == 0) continue;
    if (!why.empty()) ADD_FAILURE() << "simhost " << subcommand << " --json against its schema: " << why << "\n" << line;
  }
}

// Standard error into standard output.
inline Outcome Simhost(const std::string& args, const std::string& before = "") {
  Outcome o = SimhostCommand(args, "2>&1", before);
  ExpectSchema(args, o.output);
  return o;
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
  ExpectSchema(args, s.out);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return s;
}
