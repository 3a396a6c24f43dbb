#include <algorithm>
#include <exception>

#include "support.h"
#include "text.h"

namespace {

using checks::kWin32;

// Every check, in the order they run; the README's table follows it.
constexpr CheckEntry kAllChecks[] = {
    {"load", LoadCheck, false, "a library that loads"},
    {"exports", ExportsCheck, false, "a library that exports the five entry points"},
    {"imports", ImportsCheck, true, nullptr},
    {"init", InitCheck, false, nullptr},
    {"services", ServicesCheck, false, nullptr},
    {"stack", StackAlignmentCheck, true, nullptr},
    {"fpu", FpuCheck, true, nullptr},
    {"robustness", RobustnessCheck, false, nullptr},
    {"cost", CostCheck, false, nullptr},
    {"allocations", AllocationsCheck, false, nullptr},
};

}  // namespace

const std::vector<CheckEntry>& Checks() {
  static const std::vector<CheckEntry> checks = [] {
    std::vector<CheckEntry> these;
    for (const CheckEntry& c : kAllChecks)
      if (kWin32 || !c.win32Only) these.push_back(c);
    return these;
  }();
  return checks;
}

const CheckEntry* FindCheck(std::string_view name) {
  const auto& checks = Checks();
  const auto it = std::find_if(checks.begin(), checks.end(), [&](const CheckEntry& c) { return c.name == name; });
  return it == checks.end() ? nullptr : &*it;
}

CheckResult RunCheck(const CheckEntry& check, const CheckOptions& options) {
  try {
    return check.run(options);
  } catch (const std::exception& e) {
    return {CheckStatus::Fail, host::EscapedText(e.what())};
  }
}

const char* StatusText(CheckStatus status) {
  switch (status) {
    case CheckStatus::Pass: return "PASS";
    case CheckStatus::Warn: return "WARN";
    default: return "FAIL";
  }
}
