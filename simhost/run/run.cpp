// simhost run: flies a scenario through the plug-ins and reports what
// reached the host, readable or as JSON Lines. The plug-ins fly in a child
// process (child.h); simhost keeps and writes every report and the page.
#ifndef SIMHOST_PAGES
#error "simhost/CMakeLists.txt sets SIMHOST_PAGES to 0 or 1"
#endif
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child.h"
#include "child_channel.h"
#include "commands.h"
#include "interrupt.h"
#include "exit_codes.h"
#include "flight.h"
#include "flight_text.h"
#include "host.h"
#include "input_checks.h"
#include "json_line.h"
#include "output.h"
#include "plugin_guard.h"
#include "report.h"
#if SIMHOST_PAGES
#include "report_page.h"
#else
// Built without pages: --html is refused before anything is flown, so no
// page is ever open.
class ReportPage {
 public:
  bool Open(const std::string&, bool) { return false; }
  bool IsOpen() const { return false; }
  void Add(const nlohmann::ordered_json&) {}
  bool Close() { return false; }
  void CloseAfterCrash() {}
  const std::string& Error() const { return error_; }
  int ExitCode() const { return exit_code::kBadInput; }

 private:
  std::string error_ = "this simhost was built without pages";
};
#endif
#include "scenario.h"
#include "text.h"

namespace {

using Json = nlohmann::ordered_json;

// Frames flown, of how many, and how fast, a few times a second: sent by
// the child, drawn by simhost.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown), start_(Clock::now()), last_(start_) {}
  void Frame(long long frame, long long frames) {
    if (!shown_ || (frame & 1023) != 0) return;
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char text[96];
    std::snprintf(text, sizeof text, "frame %lld of %lld, %.0f frames/s", frame, frames,
                  seconds > 0 ? static_cast<double>(frame) / seconds : 0.0);
    channel::Send(channel::Kind::Progress, text);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  Clock::time_point start_, last_;
};

// Each plug-in once; the page goes to none of the run's inputs.
std::string InputsProblem(const RunOptions& o) {
  if (std::string problem = PluginsProblem(o.plugins); !problem.empty()) return problem;
  return o.html ? OutputProblem("--html", *o.html, o.scenario, o.plugins) : std::string();
}

// What the child is asked: the options it flies by.
std::string Request(const RunOptions& o, bool progress) {
  return JsonLine(Json{{"command", "run"},
                       {"scenario", o.scenario},
                       {"plugins", o.plugins},
                       {"rate", o.rate},
                       {"trace", o.trace},
                       {"page", o.html.has_value()},
                       {"text", !o.quiet && !o.json},
                       {"lines", (o.json && !o.quiet) || o.html.has_value()},
                       {"x87", o.x87ControlWord},
                       {"timeout", o.timeout},
                       {"strict", o.strict},
                       {"model", host::ModelName(o.model)},
                       {"progress", progress}});
}

}  // namespace

int RunCommand(const RunOptions& options) {
  std::string problem = RateProblem(options.rate);
  if (problem.empty()) problem = ArgumentOrderProblem(options.scenario, options.plugins);
  if (problem.empty()) problem = InputsProblem(options);
  if (!problem.empty()) return UsageError("run", problem, options.json);
  if (options.html && !SIMHOST_PAGES) {
    output::Error("run: --html: this simhost was built without pages");
    return exit_code::kBadInput;
  }
  // The page is opened before the flight, so that a file that cannot be
  // written costs no flight.
  ReportPage page;
  if (options.html && !page.Open(*options.html, options.force)) {
    output::Error(page.Error());
    return page.ExitCode();
  }
  interrupt::Watch();
  const bool toOutput = !options.quiet && options.json;
  std::optional<int> final;
  std::string lastWords;
  bool drawn = false;
  const auto undraw = [&] {
    if (drawn) std::fprintf(stderr, "\r%60s\r", "");
    drawn = false;
  };
  ChildOptions child;
  child.args = {Request(options, !options.quiet && output::ErrorIsTerminal())};
  child.callTimeout = std::chrono::seconds(options.timeout);
  child.onMessage = [&](channel::Kind kind, std::string_view text) {
    switch (kind) {
      case channel::Kind::Output: output::Write(text); break;
      case channel::Kind::Error:
        undraw();
        output::Error(std::string(text));
        break;
      case channel::Kind::ReportLine:
        if (toOutput) {
          output::Write(text);
          output::Write("\n");
        }
        if (page.IsOpen()) page.Add(Json::parse(text));  // the very object the child made
        break;
      case channel::Kind::PageLine:
        if (page.IsOpen()) page.Add(Json::parse(text));
        break;
      case channel::Kind::Progress:
        std::fprintf(stderr, "\rsimhost: %.*s ", static_cast<int>(text.size()), text.data());
        drawn = true;
        break;
      case channel::Kind::LastWords: lastWords = text; break;
      case channel::Kind::Final: final = std::atoi(std::string(text).c_str()); break;
      default: break;  // not a run's
    }
  };
  // A signal, or a reader that went away, stops the flight between frames.
  child.stop = [&](std::string* why) {
    if (const char* signal = interrupt::Requested()) {
      *why = signal;
      return interrupt::ExitCode();
    }
    if (output::Failed()) {
      *why = "the output could not be written: " + output::Failure();
      output::FailureTold();
      return exit_code::kToolFailed;
    }
    return 0;
  };
  const ChildEnd end = RunChild(child);
  undraw();
  if (!end.startError.empty()) {
    output::Error(end.startError);
    return exit_code::kToolFailed;
  }
  if (!final || !lastWords.empty()) {
    // The report so far, whole, then whose call it was and what happened.
    const std::string line = EndedLine(end, options.plugins, std::chrono::seconds(options.timeout), lastWords);
    if (page.IsOpen()) page.CloseAfterCrash();
    output::Error(line);
    return end.stopped && interrupt::Requested() ? interrupt::ExitCode() : exit_code::kPluginFailed;
  }
  int code = *final;
  if (page.IsOpen() && !page.Close()) {
    output::Error(page.Error());
    if (code == exit_code::kOk) code = exit_code::kToolFailed;
  }
  return code;
}

int RunInChild(const std::string& request) {
  const Json r = Json::parse(request);
  RunOptions options;
  options.scenario = r.at("scenario").get<std::string>();
  options.plugins = r.at("plugins").get<std::vector<std::string>>();
  options.rate = r.at("rate").get<double>();
  options.trace = r.at("trace").get<bool>();
  const bool pageReads = r.at("page").get<bool>() && !options.trace;  // with --trace the page has the calls
  const bool textReport = r.at("text").get<bool>(), jsonReport = r.at("lines").get<bool>();
  options.x87ControlWord = r.at("x87").get<std::uint16_t>();
  options.timeout = r.at("timeout").get<long long>();
  options.strict = r.at("strict").get<bool>();
  options.model = host::ModelNamed(r.at("model").get<std::string>()).value_or(host::Model::None);
  const bool progressShown = r.at("progress").get<bool>();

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
  try {
    for (const std::string& path : options.plugins) {
      host.LoadAndStart(path);
    }
  } catch (const host::HostError& e) {
    output::Error(e.what());
    return exit_code::kPluginFailed;
  }
  // As a simulator's sound or loader thread would, once its plug-ins are in.
  host.RunHostThread();

  TextReport text(host, *scenario, options.rate, options.model, options.trace);
  JsonReport json(host, *scenario, options.rate, options.model);
  std::vector<Report*> reports;
  if (textReport) reports.push_back(&text);
  if (jsonReport) reports.push_back(&json);
  for (Report* r : reports) r->Begin(frames);
  ProgressLine progress(progressShown);
  // simhost asks for a stop between frames (child_channel.h).
  channel::Shared& shared = channel::Page();
  const auto goOn = [&](long long frame, double time, long long all) {
    plugin_guard::SetFrame(frame, time);
    progress.Frame(frame, all);
    return shared.stopCode.load(std::memory_order_acquire) == 0;
  };
  host::FlightSummary summary;
  try {
    const host::FlightOptions flight{.rate = options.rate,
                                     .trace = options.trace,
                                     .reads = pageReads,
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
    summary.cutShort->why.assign(shared.stopWhy, strnlen(shared.stopWhy, sizeof shared.stopWhy));
    cutShort = shared.stopCode.load();
  }
  for (Report* r : reports) r->End(summary);

  // A fact that fails the run: each of its lines an error line.
  int status = exit_code::kOk;
  for (const host::Fact& fact : host::SummaryFacts(summary, host::Sources(host), options.rate)) {
    if (!fact.failsRun) continue;
    for (const host::FactLine& line : fact.lines) output::Error(line.text);
    status = exit_code::kPluginFailed;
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
