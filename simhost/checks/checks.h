// The checks of `simhost check`, each run by itself in a child process, and
// the one table that says which there are, in which order, and what each
// asks (`simhost check --list` prints it; the README's table follows it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fpu.h"

// Crashed: the plug-in ended the check's process (a FAIL, told as one);
// Skipped: a check not run, since one before it stopped the series.
enum class CheckStatus { Pass, Warn, Fail, Crashed, Skipped };

struct CheckResult {
  CheckStatus status = CheckStatus::Pass;
  std::string message;                 // why, for WARN and FAIL; what was seen, for PASS
  std::optional<std::uint64_t> digest;  // of a run that a seed repeats
  double seconds = 0.0;                 // the check's time, its process's start and end included
  std::string details{};                // what was seen, typed: a JSON object's text, or empty
};

// What `simhost check` was asked; each child gets the same, with the seed chosen.
struct CheckOptions {
  std::string plugin;
  bool json = false;                  // one JSON object per check
  std::optional<std::uint64_t> seed;  // a fresh one each run when unset
  long long frames = 10'000;          // robustness frames
  long long timeout = 300;            // seconds each check may take
  std::uint16_t x87ControlWord = host::fpu::kFreshThread;  // every call into the plug-in starts with it
  std::vector<std::string> only;      // these checks only; all when empty
  bool strict = false;                // a call to a slot not modelled here FAILs services
};

using CheckFunction = CheckResult (*)(const CheckOptions&);

struct CheckEntry {
  const char* name;         // "robustness"
  const char* description;  // what it asks, in a sentence or a few
  CheckFunction run;        // in the child process
  bool win32Only;           // a question only a Win32 DLL can be asked
  // Set when a FAIL stops the series, since nothing more can be asked: what
  // the later checks need, "a library that loads".
  const char* laterChecksNeed;
  bool StopsTheSeries() const { return laterChecksNeed != nullptr; }
};

// Every check, Win32-only ones included, in the order they run.
const std::vector<CheckEntry>& AllChecks();
// The checks this build runs, in order.
const std::vector<CheckEntry>& Checks();
// The entry of that name among Checks(); null if there is none.
const CheckEntry* FindCheck(std::string_view name);

// Runs one check in this process; an exception becomes its FAIL. A plug-in
// that crashes takes the process with it; the crash guard reports what was
// being done.
CheckResult RunCheck(const CheckEntry& check, const CheckOptions& options);

const char* StatusText(CheckStatus status);

// Each check, in a file of its own.
CheckResult LoadCheck(const CheckOptions& o);         // load.cpp
CheckResult ExportsCheck(const CheckOptions& o);      // exports.cpp
CheckResult ImportsCheck(const CheckOptions& o);      // imports.cpp
CheckResult InitCheck(const CheckOptions& o);         // init.cpp
CheckResult ServicesCheck(const CheckOptions& o);     // services.cpp
CheckResult ContractCheck(const CheckOptions& o);     // contract.cpp
CheckResult StackAlignmentCheck(const CheckOptions& o);  // stack.cpp
CheckResult FpuCheck(const CheckOptions& o);         // fpu.cpp
CheckResult ThreadsCheck(const CheckOptions& o);      // threads.cpp
CheckResult RobustnessCheck(const CheckOptions& o);   // robustness.cpp
CheckResult CostCheck(const CheckOptions& o);         // cost.cpp
CheckResult AllocationsCheck(const CheckOptions& o);  // allocations.cpp
CheckResult SideEffectsCheck(const CheckOptions& o);  // side_effects.cpp
CheckResult ProcessCheck(const CheckOptions& o);      // process.cpp
