// simhost run: flies a scenario through the plug-ins and reports what
// reached the host, readable or as JSON Lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "interrupt.h"
#include "exit_codes.h"
#include "flight.h"
#include "flight_text.h"
#include "host.h"
#include "input_checks.h"
#include "output.h"
#include "plugin_guard.h"
#include "report.h"
#include "scenario.h"
#include "text.h"

namespace {

constexpr long long kMaxFrames = 10'000'000;

// Frames flown, of how many, and how fast, a few times a second.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown), start_(Clock::now()), last_(start_) {}
  void Frame(long long frame, long long frames) {
    if (!shown_ || (frame & 1023) != 0) return;
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\rsimhost: frame %lld of %lld, %.0f frames/s ", frame, frames,
                 seconds > 0 ? static_cast<double>(frame) / seconds : 0.0);
    drawn_ = true;
  }
  ~ProgressLine() {
    if (drawn_) std::fprintf(stderr, "\r%60s\r", "");
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  Clock::time_point start_, last_;
  bool drawn_ = false;
};

// Each plug-in once; the page goes to none of the run's inputs.
std::string InputsProblem(const RunOptions& o) {
  if (std::string problem = PluginsProblem(o.plugins); !problem.empty()) return problem;
  return o.html ? OutputProblem("--html", *o.html, o.scenario, o.plugins) : std::string();
}

}  // namespace

int RunCommand(const RunOptions& options) {
  std::string problem = RateProblem(options.rate);
  if (problem.empty()) problem = ArgumentOrderProblem(options.scenario, options.plugins);
  if (problem.empty()) problem = InputsProblem(options);
  if (!problem.empty()) return UsageError("run", problem, options.json);
  // Read as it is flown: checked whole here, its rows read again one by one.
  std::optional<host::ScenarioFile> scenario;
  try {
    scenario.emplace(options.scenario);
  } catch (const host::ScenarioError& e) {
    output::Error(e.what());
    return exit_code::kBadInput;
  }
  const long long frames = host::FrameCount(scenario->FirstTime(), scenario->LastTime(), options.rate);
  if (frames > kMaxFrames) {
    const double span = scenario->LastTime() - scenario->FirstTime();
    output::Error(host::EscapedText(scenario->Path()) + ": " + host::SignificantText(span, 6) + " s at " +
                  host::SignificantText(options.rate, 6) + " Hz is more than the " + std::to_string(kMaxFrames) +
                  " frames a run may have");
    return exit_code::kBadInput;
  }

  host::Host host;
  host.SetX87ControlWord(options.x87ControlWord);
  plugin_guard::Scope guard(host, std::chrono::seconds(options.timeout));
  interrupt::Watch();
  try {
    for (const std::string& path : options.plugins) {
      plugin_guard::Loading(path);
      host.LoadAndStart(path);
    }
  } catch (const host::HostError& e) {
    output::Error(e.what());
    return exit_code::kPluginFailed;
  }
  // As a simulator's sound or loader thread would, once its plug-ins are in.
  host.RunHostThread();

  // The page is opened before the flight, so that a file that cannot be
  // written costs no flight.
  ReportPage page;
  if (options.html && !page.Open(*options.html, options.force)) {
    output::Error(page.Error());
    return page.ExitCode();
  }
  plugin_guard::SetPage(&page);
  TextReport text(host, *scenario, options.rate, options.model, options.trace);
  JsonReport json(host, *scenario, options.rate, options.model, !options.quiet && options.json,
                  page.IsOpen() ? &page : nullptr);
  std::vector<Report*> reports;
  if (!options.quiet && !options.json) reports.push_back(&text);
  if (json.Writes()) reports.push_back(&json);
  for (Report* r : reports) r->Begin(frames);
  ProgressLine progress(!options.quiet && output::ErrorIsTerminal());
  // A signal or a reader that went away stops the flight between frames.
  const auto goOn = [&](long long frame, double time, long long all) {
    plugin_guard::SetFrame(frame, time);
    progress.Frame(frame, all);
    return !interrupt::Requested() && !output::Failed();
  };
  host::FlightSummary summary;
  try {
    const host::FlightOptions flight{.rate = options.rate,
                                     .trace = options.trace,
                                     .strict = options.strict,
                                     .model = options.model,
                                     .onFrame = goOn};
    summary = host::Fly(host, *scenario, flight, [&](const host::FlightEvent& e) {
      for (Report* r : reports) r->Event(e);
    });
  } catch (const host::ScenarioError& e) {
    output::Error(std::string(e.what()) + " (the file changed during the run)");
    return exit_code::kBadInput;
  }
  int cutShort = exit_code::kOk;
  if (summary.cutShort) {
    const bool signalled = interrupt::Requested() != nullptr;
    summary.cutShort->why = signalled ? interrupt::Requested() : "the output could not be written: " + output::Failure();
    cutShort = signalled ? interrupt::ExitCode() : exit_code::kToolFailed;
    if (!signalled) output::FailureTold();
  }
  for (Report* r : reports) r->End(summary);

  // A fault of the summary fails the run, each of its lines an error line.
  int status = exit_code::kOk;
  for (const host::Fact& fact : host::SummaryFacts(summary, host::Sources(host), options.rate)) {
    if (!fact.fault) continue;
    for (const host::FactLine& line : fact.lines) output::Error(line.text);
    status = exit_code::kPluginFailed;
  }
  if (page.IsOpen() && !page.Close()) {
    output::Error(page.Error());
    if (status == exit_code::kOk) status = exit_code::kToolFailed;
  }
  const std::size_t told = host.MisuseTexts().size();
  // As the host ends: DLLKill, newest first, then the libraries unloaded.
  for (int p = host.PluginCount() - 1; p >= 0; --p) host.CallKill(p);
  host.Unload();  // a crash as a plug-in unloads is its fault like any other
  // What the plug-ins did as they unloaded, after the summary.
  const std::vector<std::string> misuses = host.MisuseTexts();
  for (std::size_t i = told; i < misuses.size(); ++i) {
    output::Error(misuses[i] + (options.strict ? ", a fault under --strict" : ""));
    if (options.strict && status == exit_code::kOk) status = exit_code::kPluginFailed;
  }
  return cutShort != exit_code::kOk ? cutShort : status;
}
