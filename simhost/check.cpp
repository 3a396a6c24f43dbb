// simhost check: asks any plug-in, one check per child process, whether it
// honours what the host relies on.
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "checks/checks.h"
#include "child_process.h"
#include "commands.h"
#include "crash_guard.h"
#include "exit_codes.h"
#include "json_line.h"
#include "output.h"

namespace {

using Json = nlohmann::ordered_json;

// What a child process said, or how it ended.
CheckResult Outcome(const ChildResult& child, std::uint64_t seed, std::chrono::seconds timeout) {
  const std::string seedText = "(seed " + std::to_string(seed) + ")";
  if (!child.startError.empty()) return {CheckStatus::Fail, "could not run the check: " + child.startError};
  if (child.timedOut)
    return {CheckStatus::Fail, "no answer within " + std::to_string(timeout.count()) + " s " + seedText};
  CheckResult result;
  bool answered = false;
  std::string crashDoing, crashWhat;
  std::size_t at = 0;
  while (at < child.output.size()) {
    std::size_t end = child.output.find('\n', at);
    if (end == std::string::npos) end = child.output.size();
    std::string line = child.output.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
    if (tab == std::string::npos || tab2 == std::string::npos) continue;
    const std::string kind = line.substr(0, tab), first = line.substr(tab + 1, tab2 - tab - 1),
                      rest = line.substr(tab2 + 1);
    if (kind == "RESULT") {
      answered = true;
      result.status = first == "PASS" ? CheckStatus::Pass : first == "WARN" ? CheckStatus::Warn : CheckStatus::Fail;
      result.message = rest;
    } else if (kind == "CRASH") {
      crashDoing = first;
      crashWhat = rest;
    }
  }
  if (child.crashed || !crashDoing.empty()) {
    const std::string what = child.crashed ? child.crash : crashWhat;
    return {CheckStatus::Fail,
            "crashed " + seedText + (crashDoing.empty() ? "" : " in " + crashDoing) + ": " + what};
  }
  if (!answered || child.exitCode != 0)
    return {CheckStatus::Fail, "the process ended without an answer (exit code " +
                                   std::to_string(child.exitCode) + ") " + seedText};
  return result;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

}  // namespace

int CheckCommand(const CheckCommandOptions& options) {
  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  const std::chrono::seconds timeout(options.timeout);
  int passed = 0, warned = 0, failed = 0;
  std::string stopped, laterNeed;  // the check that stopped the series, and why
  for (const CheckEntry& check : Checks()) {
    const std::string name = check.name;
    const ChildResult child = RunSelf({"check-one", name, "--seed", std::to_string(seed), "--frames",
                                       std::to_string(options.frames), "--x87", std::to_string(options.x87ControlWord),
                                       options.plugin},
                                      timeout);
    const CheckResult result = Outcome(child, seed, timeout);
    (result.status == CheckStatus::Pass ? passed : result.status == CheckStatus::Warn ? warned : failed)++;
    if (options.json) {
      const Json line{{"check", name}, {"result", StatusText(result.status)}, {"message", result.message}};
      output::Write(JsonLine(line) + "\n");
    } else {
      output::Print("{} {}{}{}\n", StatusText(result.status), name, result.message.empty() ? "" : ": ", result.message);
    }
    output::Flush();
    // Nothing further can be asked of a library that does not load or lacks
    // an entry point, nor of one that hangs.
    if (result.status == CheckStatus::Fail && (check.StopsTheSeries() || child.timedOut)) {
      stopped = name;
      laterNeed = child.timedOut ? "a plug-in that answers within " + std::to_string(options.timeout) + " s" : check.laterChecksNeed;
      break;
    }
  }
  const int run = passed + warned + failed;
  if (options.json) {
    Json summary{{"checks", run}, {"passed", passed}, {"warned", warned}, {"failed", failed}, {"seed", seed}};
    if (!stopped.empty()) summary["stopped after"] = stopped;
    output::Write(Json{{"summary", summary}}.dump() + "\n");
  } else {
    output::Print("{} checks: {} passed, {} warned, {} failed (seed {}){}\n", run, passed, warned, failed, seed,
                  stopped.empty() ? "" : "; the others need " + laterNeed);
  }
  return failed ? exit_code::kCheckFailed : exit_code::kOk;
}

int CheckOneCommand(const CheckEntry& check, const CheckOptions& options) {
  crash_guard::Install(crash_guard::WriteCrashLine);
  const CheckResult result = RunCheck(check, options);
  output::Print("RESULT\t{}\t{}\n", StatusText(result.status), OneLine(result.message));
  output::Flush();
  return exit_code::kOk;
}
