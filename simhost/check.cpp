// simhost check: asks any plug-in, one check per child process, whether it
// honours what the host relies on.
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "check_protocol.h"
#include "checks/checks.h"
#include "child_process.h"
#include "commands.h"
#include "crash_guard.h"
#include "exit_codes.h"
#include "json_line.h"
#include "output.h"
#include "platform.h"
#include "text.h"

namespace {

using Json = nlohmann::ordered_json;

// What a child process answered, or how it ended.
CheckResult Outcome(const ChildResult& child, std::uint64_t seed, std::chrono::seconds timeout) {
  // The order of the tests below decides the verdict: a child that never started or ran out of
  // time is judged before its output is read, and a crash outweighs any answer it gave earlier.
  // The seed goes into the failure texts built here, apart from a failed start, where no check
  // ran.
  const std::string seedText = "(seed " + std::to_string(seed) + ")";
  if (!child.startError.empty()) return {CheckStatus::Fail, "could not run the check: " + child.startError, {}, {}};
  if (child.timedOut)
    return {CheckStatus::Fail, "no answer within " + std::to_string(timeout.count()) + " s " + seedText, {}, {}};
  const std::optional<CheckAnswer> answer = FindAnswer(child.output);
  // A crash shows in either of two ways: the parent saw the process die of it, or the child's
  // crash handler wrote a CRASH line. One is enough.
  if (child.crashed || (answer && answer->status == "CRASH")) {
    const bool said = answer && answer->status == "CRASH";
    // The parent's account of the crash is preferred; what the child was doing is known only from
    // its own line.
    const std::string what = child.crashed ? child.crash : answer->message;
    Json details{{"crashed", host::EscapedText(what)}};
    if (said) details["doing"] = answer->doing;
    return {CheckStatus::Fail, "crashed " + seedText + (said ? " in " + answer->doing : "") + ": " + what, {},
            details.dump()};
  }
  // A non-zero exit code discards even a PASS, since something went wrong after the answer was
  // written.
  if (!answer || child.exitCode != 0)
    return {CheckStatus::Fail,
            "the process ended without an answer (exit code " + std::to_string(child.exitCode) + ") " + seedText, {},
            {}};
  // Any word other than PASS or WARN counts as a failure.
  const CheckStatus status = answer->status == "PASS"   ? CheckStatus::Pass
                             : answer->status == "WARN" ? CheckStatus::Warn
                                                        : CheckStatus::Fail;
  return {status, answer->message, answer->digest, answer->details};
}

// The checks asked for, in the table's order.
std::vector<const CheckEntry*> Chosen(const CheckOptions& o) {
  std::vector<const CheckEntry*> chosen;
  // Walking the table rather than `only` gives the table's order, and runs a check once even if it
  // was named twice. A name that is not in the table selects nothing here; UnknownChecks is what
  // reports it.
  for (const CheckEntry& check : Checks())
    if (o.only.empty() || std::find(o.only.begin(), o.only.end(), check.name) != o.only.end())
      chosen.push_back(&check);
  return chosen;
}

}  // namespace

std::string UnknownChecks(const std::vector<std::string>& names) {
  // Stops at the first name that cannot be run here and returns the reason; an empty result means
  // that all of them can.
  for (const std::string& name : names) {
    if (FindCheck(name)) continue;
    // FindCheck did not know the name, so a match in the full table means the check exists but not
    // in this build.
    for (const CheckEntry& check : AllChecks())
      if (name == check.name) return name + " is a check of the Win32 simhost.exe only";
    return "no such check: " + host::EscapedText(name) + "; simhost check --list names them";
  }
  return {};
}

int ListChecks(bool json) {
  if (!json) output::Print("{:<12}  {:<5}  {}\n", "check", "runs", "what it asks");
  for (const CheckEntry& check : AllChecks()) {
    if (json)
      output::Write(JsonLine(Json{{"check", check.name}, {"win32Only", check.win32Only},
                                  {"description", check.description}}) +
                    "\n");
    else
      output::Print("{:<12}  {:<5}  {}\n", check.name, check.win32Only ? "Win32" : "both", check.description);
  }
  return exit_code::kOk;
}

int CheckCommand(const CheckOptions& asked) {
  CheckOptions options = asked;
  // Chosen once for the whole series, so every child gets the same seed, and printed so that a run
  // with a random seed can be repeated.
  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  options.seed = seed;
  const std::chrono::seconds timeout(options.timeout);
  int passed = 0, warned = 0, failed = 0;
  if (options.json)
    output::Write(JsonLine(Json{{"schema", kCheckSchema}, {"plugin", host::EscapedText(options.plugin)}, {"seed", seed}}) +
                  "\n");
  std::string stopped, laterNeed;  // the check that stopped the series, and why
  for (const CheckEntry* check : Chosen(options)) {
    const std::string name = check->name;
    // The timeout applies to each child separately, not to the series: with 60 s, three slow
    // checks may take nearly three minutes.
    const ChildResult child = RunSelf({"check-one", RequestText({name, options})}, timeout);
    const CheckResult result = Outcome(child, seed, timeout);
    (result.status == CheckStatus::Pass ? passed : result.status == CheckStatus::Warn ? warned : failed)++;
    if (options.json) {
      Json line{{"check", name}, {"result", StatusText(result.status)}, {"message", result.message}};
      // The details are JSON text already; parsing them nests an object in the line instead of a
      // quoted string.
      if (!result.details.empty()) line["details"] = Json::parse(result.details);
      if (result.digest) line["digest"] = fmt::format("{:016x}", *result.digest);
      output::Write(JsonLine(line) + "\n");
    } else {
      output::Print("{} {}{}{}\n", StatusText(result.status), name, result.message.empty() ? "" : ": ", result.message);
    }
    // Each result is out before the next child starts, which may take up to the whole timeout.
    output::Flush();
    // Nothing further can be asked of a library that does not load or lacks
    // an entry point, nor of one that hangs.
    if (result.status == CheckStatus::Fail && (check->StopsTheSeries() || child.timedOut)) {
      // The failed check itself is already counted, so a series that stops at its second check
      // reports 2 checks, not the number chosen.
      stopped = name;
      laterNeed = child.timedOut ? "a plug-in that answers within " + std::to_string(options.timeout) + " s"
                                 : check->laterChecksNeed;
      break;
    }
  }
  const int run = passed + warned + failed;
  if (options.json) {
    Json summary{{"checks", run}, {"passed", passed}, {"warned", warned}, {"failed", failed}, {"seed", seed}};
    if (!stopped.empty()) {
      summary["stoppedAfter"] = stopped;
      summary["stopped after"] = stopped;  // the old key, kept for one version of the schema
    }
    output::Write(Json{{"summary", summary}}.dump() + "\n");
  } else {
    output::Print("{} checks: {} passed, {} warned, {} failed (seed {}){}\n", run, passed, warned, failed, seed,
                  stopped.empty() ? "" : "; the others need " + laterNeed);
  }
  // Warnings alone leave the exit code at success.
  return failed ? exit_code::kCheckFailed : exit_code::kOk;
}

int CheckOneCommand(const std::string& requestText) {
  const CheckRequest request = ParseRequest(requestText);
  const CheckEntry* check = FindCheck(request.check);
  if (!check) throw std::invalid_argument("no such check: " + host::EscapedText(request.check));
  // Must come before the handler is installed, so that a crash answer carries the real seed. The
  // dereference is fine because ParseRequest sets the seed or throws.
  PrepareCrashAnswer(*request.options.seed);
  crash_guard::Install(WriteCrashAnswer);
  const CheckResult result = RunCheck(*check, request.options);
  // The empty field is what the child was doing, which only a crash answer tells; AnswerLine
  // leaves it out.
  output::Write(AnswerLine({StatusText(result.status), result.message, *request.options.seed, result.digest, "",
                            result.details}) +
                "\n");
  output::Flush();
  // Success even when the check failed: the verdict is in the line, and Outcome would throw the
  // answer away on a non-zero exit code.
  return exit_code::kOk;
}
