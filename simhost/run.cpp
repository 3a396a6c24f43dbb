// simhost run: flies a scenario through the plug-ins and reports what
// reached the host, readable or as JSON Lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "crash_guard.h"
#include "exit_codes.h"
#include "flight.h"
#include "flight_text.h"
#include "host.h"
#include "output.h"
#include "report.h"
#include "scenario.h"
#include "text.h"

namespace {

constexpr long long kMaxFrames = 10'000'000;
constexpr double kMaxRate = 1000.0;  // frames per second; the report shows milliseconds

// Where the flight is, for a plug-in that ends the process in the middle of it.
struct Whereabouts {
  host::Host* host = nullptr;
  ReportPage* page = nullptr;
  std::vector<std::string> names;  // the plug-ins', escaped
  long long frame = -1;
  double time = 0.0;
} flying;

// The report up to here, then what the plug-in did, and exit code 3. Called
// from a crash handler or from exit() inside a plug-in: no allocation.
[[noreturn]] void PluginEnded(const char* how, const char* what) {
  output::FlushAfterCrash();
  if (flying.page) flying.page->CloseAfterCrash();
  const int p = flying.host ? flying.host->ActivePlugin() : host::kNoPlugin;
  const char* call = flying.host ? flying.host->ActiveCall() : nullptr;
  char line[640];
  const char* name = p >= 0 && p < static_cast<int>(flying.names.size()) ? flying.names[p].c_str() : "?";
  if (flying.frame < 0)
    std::snprintf(line, sizeof line, "simhost: plug-in %s %s in %s while starting%s%s\n", name, how,
                  call ? call : "a call", what ? ": " : "", what ? what : "");
  else
    std::snprintf(line, sizeof line, "simhost: plug-in %s %s in %s at frame %lld (t = %.3f s)%s%s\n", name, how,
                  call ? call : "a call", flying.frame, flying.time, what ? ": " : "", what ? what : "");
  crash_guard::WriteError(line);
  crash_guard::EndProcess(exit_code::kPluginFailed);
}

void Crashed(const char* what) { PluginEnded("crashed", what); }

// A plug-in that calls exit() ends the run as surely as a crash; only then.
void AtExit() {
  if (flying.host && flying.host->ActivePlugin() >= 0) PluginEnded("called exit()", nullptr);
}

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

// Each plug-in once: the same file twice would be one library instance,
// driven twice over.
std::string SameFileTwice(const std::vector<std::string>& plugins) {
  namespace fs = std::filesystem;
  for (std::size_t i = 0; i < plugins.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      std::error_code ec;
      if (plugins[i] == plugins[j] || fs::equivalent(plugins[i], plugins[j], ec))
        return host::EscapedText(plugins[i]) + " is given twice" +
               (plugins[i] == plugins[j] ? "" : " (as " + host::EscapedText(plugins[j]) + ")") +
               "; each plug-in is loaded once";
    }
  return {};
}

}  // namespace

int RunCommand(const RunOptions& options) {
  if (!(options.rate > 0.0 && options.rate <= kMaxRate)) {
    output::Error("--rate must be above 0 and at most " + std::to_string(static_cast<int>(kMaxRate)));
    return exit_code::kBadInput;
  }
  if (const std::string twice = SameFileTwice(options.plugins); !twice.empty()) {
    output::Error(twice);
    return exit_code::kBadInput;
  }
  host::Scenario scenario;
  try {
    scenario = host::ReadScenario(options.scenario);
  } catch (const host::ScenarioError& e) {
    output::Error(e.what());
    return exit_code::kBadInput;
  }
  const long long frames = host::FrameCount(scenario, options.rate);
  if (frames > kMaxFrames) {
    output::Error(host::EscapedText(scenario.file) + ": " + std::to_string(frames) + " frames at " +
          host::SignificantText(options.rate, 6) + " Hz, more than the " + std::to_string(kMaxFrames) +
          " a run may have");
    return exit_code::kBadInput;
  }

  host::Host host;
  host.SetX87ControlWord(options.x87ControlWord);
  // Whereabouts of this host only while it lives, whichever way the command returns.
  struct Watch {
    explicit Watch(host::Host& h) { flying.host = &h; }
    ~Watch() { flying = {}; }
  } watch(host);
  crash_guard::Install(Crashed);
  std::atexit(AtExit);
  try {
    for (const std::string& path : options.plugins) {
      flying.names.push_back(host::EscapedText(host::LibraryName(path)));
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
  if (!options.html.empty() && !page.Open(options.html)) {
    output::Error(page.Error());
    return exit_code::kBadInput;
  }
  flying.page = &page;
  TextReport text(host, scenario, options.rate);
  JsonReport json(host, scenario, options.rate, !options.quiet && options.json, page.IsOpen() ? &page : nullptr);
  std::vector<Report*> reports;
  if (!options.quiet && !options.json) reports.push_back(&text);
  if (json.Writes()) reports.push_back(&json);
  for (Report* r : reports) r->Begin(frames);
  ProgressLine progress(!options.quiet && output::ErrorIsTerminal());
  host::FlightOptions flight{options.rate, options.trace, [&](long long frame, double time, long long all) {
                               flying.frame = frame;
                               flying.time = time;
                               progress.Frame(frame, all);
                             }};
  const host::FlightSummary summary = host::Fly(host, scenario, flight, [&](const host::FlightEvent& e) {
    for (Report* r : reports) r->Event(e);
  });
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
  return status;
}
