// simhost's commands; each returns the process exit code (exit_codes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine_model.h"
#include "fpu.h"

// How long a plug-in may take to load, or to return from a call, in info,
// run and live; check takes its own, per check.
constexpr long long kDefaultCallTimeout = 60;
// The most frames a run may have, and a check's robustness run: one that
// ends well inside a check's time-out on every target (README, "Checking
// any plug-in").
constexpr long long kMaxFrames = 10'000'000;
constexpr double kDefaultRate = 20.0;

int InfoCommand(const std::string& pluginPath, long long timeout);

struct RunOptions {
  std::string scenario;
  std::vector<std::string> plugins;
  double rate = kDefaultRate;
  bool trace = false;
  bool json = false;
  std::uint16_t x87ControlWord = host::fpu::kFreshThread;  // every call into a plug-in starts with it
  std::optional<std::string> html;  // also write the run's page here
  bool force = false;               // the page may replace an existing file
  long long timeout = kDefaultCallTimeout;  // seconds to load or to return from a call
  bool quiet = false;  // no report and no progress: errors and the exit code only
  bool strict = false;  // a call to a slot not modelled here fails the run
  host::Model model = host::Model::None;  // the flight as the scenario and the plug-ins set it
};

int RunCommand(const RunOptions& options);

struct LiveOptions {
  std::vector<std::string> plugins;
  double rate = kDefaultRate;  // simulated frames per second: the recording's times
  std::uint16_t x87ControlWord = host::fpu::kFreshThread;
  long long timeout = kDefaultCallTimeout;
  std::optional<std::string> record;  // the recording's file, written as the flight goes
  bool force = false;                 // the recording may replace an existing file
  int port = 0;                       // 0: a free one
  bool paused = false;                // the first frame waits for the page
  host::Model model = host::Model::Engine;  // a bench answers like an engine
  // The scenario whose rows at its first time start the flight; none: the
  // bundled start, on the ground at idle with the oil cold.
  std::optional<std::string> from;
};

// simhost live (live.cpp): flies the plug-ins by hand from a page in the browser.
int LiveCommand(const LiveOptions& options);

struct CheckOptions;
int CheckCommand(const CheckOptions& options);
// `check --list`: every check, what it asks and where it runs, as a table
// or as JSON Lines.
int ListChecks(bool json);
// Why these names are not checks this build runs; empty if they all are.
std::string UnknownChecks(const std::vector<std::string>& names);
