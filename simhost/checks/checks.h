// The checks of `simhost check`, each run by itself in a child process, and
// the one table that says which there are, in which order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fpu.h"

enum class CheckStatus { Pass, Warn, Fail };

struct CheckResult {
  CheckStatus status = CheckStatus::Pass;
  std::string message;  // why, for WARN and FAIL; what was seen, for PASS
};

struct CheckOptions {
  std::string plugin;
  std::uint64_t seed = 0;
  long long frames = 10'000;  // robustness frames
  std::uint16_t x87ControlWord = host::fpu::kFreshThread;  // every call into the plug-in starts with it
};

using CheckFunction = CheckResult (*)(const CheckOptions&);

struct CheckEntry {
  const char* name;   // "robustness"
  CheckFunction run;  // in the child process
  bool win32Only;     // a question only a Win32 DLL can be asked
  // Set when a FAIL stops the series, since nothing more can be asked: what
  // the later checks need, "a library that loads".
  const char* laterChecksNeed;
  bool StopsTheSeries() const { return laterChecksNeed != nullptr; }
};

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
CheckResult StackAlignmentCheck(const CheckOptions& o);  // stack.cpp
CheckResult FpuCheck(const CheckOptions& o);         // fpu.cpp
CheckResult RobustnessCheck(const CheckOptions& o);   // robustness.cpp
CheckResult CostCheck(const CheckOptions& o);         // cost.cpp
CheckResult AllocationsCheck(const CheckOptions& o);  // allocations.cpp
