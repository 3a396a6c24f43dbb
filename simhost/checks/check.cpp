// simhost check: asks any plug-in, one check per child process, whether it
// honours what the host relies on.
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "check_protocol.h"
#include "checks/checks.h"
#include "child.h"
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

// What the child said on its channel.
struct Said {
  // Stays empty when the CheckAnswer payload does not parse, which Outcome treats like no answer
  // at all.
  std::optional<CheckResult> answer;
  // Both are set by the same message, so crashDoing holds a value whenever crash does; Outcome
  // dereferences it on that ground.
  std::optional<std::string> crash, crashDoing;  // from the crash guard
  bool final = false;
};

// What a child process answered, or how it ended. Only the channel
// answers: a child that ended without Final FAILs, whatever else it wrote.
CheckResult Outcome(const ChildEnd& child, const Said& said, std::uint64_t seed, std::chrono::seconds timeout) {
  const std::string seedText = "(seed " + std::to_string(seed) + ")";
  // The order of the tests below decides the verdict. A child that did not start comes first,
  // since nothing else in its record can mean anything then.
  if (!child.startError.empty()) return {CheckStatus::Fail, "could not run the check: " + child.startError, {}};
  // Tested before the answer: a child that answered and then hung until the deadline still FAILs.
  if (child.timedOut) return {CheckStatus::Fail, "no answer within " + std::to_string(timeout.count()) + " s " + seedText, {}};
  // A crash, typed for --json: what, and where the child was.
  const auto crashed = [&](const std::string& where, const std::string& what, const std::string& doing) {
    CheckResult r{CheckStatus::Crashed, "crashed " + seedText + where + ": " + what, {}};
    // The message is for people; details carries the same facts as a JSON object's text, with
    // "doing" left out when it is not known.
    Json details{{"crashed", what}};
    if (!doing.empty()) details["doing"] = doing;
    r.details = details.dump();
    return r;
  };
  // The guard's message wins over an answer already received, so a plug-in that crashes after its
  // check has answered, say while it is unloaded, counts as Crashed. The crash text was escaped on
  // receipt and crashDoing was not, hence the one escape here.
  if (said.crash) return crashed(" in " + host::EscapedText(*said.crashDoing), *said.crash, host::EscapedText(*said.crashDoing));
  // An answer without Final means the child ended early, so it falls through to the two cases
  // below.
  if (said.answer && said.final) return *said.answer;
  const std::string doing = " in " + host::EscapedText(child.doing);
  // Reached when the guard sent no message but the child's end was still seen as a crash; what it
  // was doing then comes from the ChildEnd record.
  if (child.crashed) return crashed(doing, host::EscapedText(child.crash), host::EscapedText(child.doing));
  return {CheckStatus::Fail, "the process ended without an answer (" + child.HowText(timeout) + ") " + seedText + doing, {}};
}

// The checks asked for, in the table's order.
std::vector<const CheckEntry*> Chosen(const CheckOptions& o) {
  // Pointers into the table that Checks() returns by reference, not copies. A name in o.only that
  // matches no entry is dropped silently here; UnknownChecks is what reports such names.
  std::vector<const CheckEntry*> chosen;
  for (const CheckEntry& check : Checks())
    if (o.only.empty() || std::find(o.only.begin(), o.only.end(), check.name) != o.only.end())
      chosen.push_back(&check);
  return chosen;
}

}  // namespace

// Returns the complaint about the first bad name, or an empty string when this build can run them
// all. FindCheck searches this build's checks and AllChecks() holds the Win32-only ones too, so a
// name found just in the second gets its own message.
std::string UnknownChecks(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (FindCheck(name)) continue;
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
  // A copy, so that the seed can be settled once and every child of the series gets the same one.
  CheckOptions options = asked;
  // std::random_device yields an unsigned int, so on the usual platforms a drawn seed lies below
  // 2^32, while one given by the caller may use all 64 bits.
  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  options.seed = seed;
  const std::chrono::seconds timeout(options.timeout);
  int passed = 0, warned = 0, failed = 0;
  if (options.json)
    output::Write(JsonLine(Json{{"schema", kCheckSchema}, {"plugin", host::EscapedText(options.plugin)}, {"seed", seed}}) +
                  "\n");
  // An empty stopped means the series goes on. Both strings are set together, at the end of the
  // loop below.
  std::string stopped, laterNeed;  // the check that stopped the series, and why
  // Prints one result as soon as it is known and flushes, since the next child may run until its
  // deadline before anything more is written.
  const auto print = [&](const std::string& name, const CheckResult& result) {
    if (options.json) {
      Json line{{"check", name}, {"result", StatusText(result.status)}, {"message", result.message}};
      // details is already JSON text; parsing it nests it as an object instead of quoting it as a
      // string. Text that is not JSON would throw here.
      if (!result.details.empty()) line["details"] = Json::parse(result.details);
      // Sixteen hex digits in a string, 255 as 00000000000000ff: many JSON readers hold numbers as
      // doubles, which are exact only up to 2^53.
      if (result.digest) line["digest"] = fmt::format("{:016x}", *result.digest);
      if (result.status != CheckStatus::Skipped) line["seconds"] = result.seconds;
      output::Write(JsonLine(line) + "\n");
    } else {
      output::Print("{} {}{}{}\n", StatusText(result.status), name, result.message.empty() ? "" : ": ", result.message);
    }
    output::Flush();
  };
  for (const CheckEntry* check : Chosen(options)) {
    const std::string name = check->name;
    // Nothing further can be asked of a library that does not load or lacks
    // an entry point, nor of one that hangs.
    if (!stopped.empty()) {
      // Skipped checks are printed but not counted, so they show up neither in the summary's total
      // nor among the failures.
      print(name, {CheckStatus::Skipped, "needs " + laterNeed, {}});
      continue;
    }
    // Declared inside the loop, so nothing the previous child said can pass for this one's answer.
    // The callback below holds it by reference, and it outlives the RunChild call.
    Said said;
    ChildOptions child;
    child.args = {RequestText({name, options})};
    // The parent alone enforces the time limit; RequestText does not pass it on.
    child.deadline = timeout;
    child.onMessage = [&](channel::Kind kind, std::string_view text) {
      // A later answer replaces an earlier one, and one that does not parse clears it.
      if (kind == channel::Kind::CheckAnswer) said.answer = ParseAnswer(std::string(text));
      if (kind == channel::Kind::Final) said.final = true;
      if (kind == channel::Kind::CheckCrash) {
        // The payload is what happened, a NUL, then what was being done. For "SIGSEGV", NUL,
        // "DLLInit" nul is 7 and the two parts are split there; without a NUL, min turns npos into
        // the text's size, so all of it is the crash and crashDoing is empty.
        const std::size_t nul = std::min(text.find('\0'), text.size());
        said.crash = host::EscapedText(std::string(text.substr(0, nul)));
        said.crashDoing = std::string(nul < text.size() ? text.substr(nul + 1) : std::string_view());
      }
    };
    const auto began = std::chrono::steady_clock::now();
    const ChildEnd end = RunChild(child);
    CheckResult result = Outcome(end, said, seed, timeout);
    // Measured here because the answer carries no time, and so that failed starts, timeouts and
    // crashes get one too.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    (result.status == CheckStatus::Pass ? passed : result.status == CheckStatus::Warn ? warned : failed)++;
    const bool hung = end.timedOut;
    print(name, result);
    const bool failedHere = result.status == CheckStatus::Fail || result.status == CheckStatus::Crashed;
    // A hang stops the series whichever check it happens in; any other failure does so only if the
    // table says what later checks need. For a hang the reason given is the time limit, even if
    // the entry has a text of its own.
    if (failedHere && (check->StopsTheSeries() || hung)) {
      stopped = name;
      laterNeed = hung ? "a plug-in that answers within " + std::to_string(options.timeout) + " s"
                                 : check->laterChecksNeed;
    }
  }
  // Checks that ran: with ten chosen and the second stopping the series, this is 2, not 10.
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
  // Warnings leave the exit code at kOk; a crash counts as failed.
  return failed ? exit_code::kCheckFailed : exit_code::kOk;
}

// The child's side of CheckCommand. The exit code is kOk even when the check FAILs, because the
// verdict travels in the CheckAnswer message and not in the exit code.
int CheckInChild(const std::string& requestText) {
  const CheckRequest request = ParseRequest(requestText);
  const CheckEntry* check = FindCheck(request.check);
  if (!check) throw std::invalid_argument("no such check: " + host::EscapedText(request.check));
  // Installed before RunCheck, so that a crash inside the plug-in is reported through
  // SendCrashAnswer.
  crash_guard::Install(SendCrashAnswer);
  const CheckResult result = RunCheck(*check, request.options);
  channel::Send(channel::Kind::CheckAnswer, AnswerText(result));
  return exit_code::kOk;
}
