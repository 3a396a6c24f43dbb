// simhost run: flies a scenario through the plug-ins and reports what
// reached the host, readable or as JSON Lines.
#include <cstdio>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "flight.h"
#include "host.h"
#include "report.h"
#include "scenario.h"
#include "text.h"

namespace {

constexpr long long kMaxTicks = 10'000'000;
constexpr double kMaxRate = 1000.0;  // ticks per second; the report shows milliseconds

// Messages go to stderr once the report so far is out.
void Error(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "simhost: %s\n", message.c_str());
}

}  // namespace

int RunCommand(const RunOptions& options) {
  if (!(options.rate > 0.0 && options.rate <= kMaxRate)) {
    Error("--rate must be above 0 and at most " + std::to_string(static_cast<int>(kMaxRate)));
    return exit_code::kBadInput;
  }
  host::Scenario scenario;
  try {
    scenario = host::ReadScenario(options.scenario);
  } catch (const host::ScenarioError& e) {
    Error(e.what());
    return exit_code::kBadInput;
  }
  const long long ticks = host::TickCount(scenario, options.rate);
  if (ticks > kMaxTicks) {
    Error(scenario.file + ": " + std::to_string(ticks) + " frames at " + host::SignificantText(options.rate, 6) +
          " Hz, more than the " + std::to_string(kMaxTicks) + " a run may have");
    return exit_code::kBadInput;
  }

  host::Host host;
  try {
    for (const std::string& path : options.plugins) host.LoadAndStart(path);
  } catch (const host::HostError& e) {
    Error(e.what());
    return exit_code::kPluginFailed;
  }

  TextReport text(host, scenario, options.rate);
  JsonReport json(host, scenario, options.rate);
  Report& report = options.json ? static_cast<Report&>(json) : text;
  report.Begin(ticks);
  const host::FlightSummary summary = host::Fly(host, scenario, {options.rate, options.trace},
                                                [&](const host::FlightEvent& e) { report.Event(e); });
  report.End(summary);

  int status = exit_code::kOk;
  for (const auto& t : summary.traps) {
    const std::string name = t.plugin >= 0 ? host.Plugin(t.plugin).name : "(none)";
    Error("plug-in " + name + " called service slot " + std::to_string(t.slot) +
          ", which the host does not provide" + (t.count > 1 ? " (" + std::to_string(t.count) + " times)" : ""));
    status = exit_code::kPluginFailed;
  }
  for (const auto& fault : summary.stackFaults) {
    Error("stack check after a call into a plug-in: " + fault);
    status = exit_code::kPluginFailed;
  }
  std::fflush(stdout);
  return status;
}
