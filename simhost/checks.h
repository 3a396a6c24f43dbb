// The checks of `simhost check`, each run by itself in a child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class CheckStatus { Pass, Warn, Fail };

struct CheckResult {
  CheckStatus status = CheckStatus::Pass;
  std::string message;  // why, for WARN and FAIL; what was seen, for PASS
};

struct CheckOptions {
  std::string plugin;
  std::uint64_t seed = 0;
  long long frames = 10'000;  // robustness frames
};

// The checks this build runs, in order: imports and stack only on Win32.
const std::vector<std::string>& CheckNames();

// Runs one check in this process. A plug-in that crashes takes the
// process with it; the crash guard reports what was being done.
CheckResult RunCheck(const std::string& name, const CheckOptions& options);

const char* StatusText(CheckStatus status);
