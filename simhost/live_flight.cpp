#include "live_flight.h"

#include <fmt/chrono.h>

#include <chrono>
#include <ctime>
#include <exception>

#include "exit_codes.h"
#include "flight.h"
#include "flight_json.h"
#include "flight_text.h"
#include "json_line.h"
#include "plugin_guard.h"
#include "text.h"

namespace live {
namespace {

using Json = flight_json::Json;
using Clock = std::chrono::steady_clock;

// Changes waiting for the next frame, at most: a paused flight fills up.
constexpr std::size_t kMaxPending = 10'000;
// How often the page gets the summary's facts and the frames per second.
constexpr auto kFactsEvery = std::chrono::milliseconds(500);
// A flight that falls this far behind real time starts counting anew.
constexpr auto kMostBehind = std::chrono::milliseconds(250);

// The recording's first lines: what flew, when, and how to fly it again.
std::vector<std::string> About(const LiveOptions& o) {
  std::string plugins;
  for (const std::string& p : o.plugins) plugins += (plugins.empty() ? "" : " ") + host::EscapedText(p);
  const std::string rate = host::RealText(o.rate);
  std::string again = "simhost run --rate " + rate;
  if (o.x87ControlWord != host::fpu::kFreshThread) again += fmt::format(" --x87 0x{:04X}", o.x87ControlWord);
  std::vector<std::string> about{fmt::format("Flown by hand with simhost live on {:%Y-%m-%d %H:%M:%S} UTC, at {} Hz.",
                                             fmt::gmtime(std::time(nullptr)), rate),
                                 "Plug-ins, in load order: " + plugins};
  // The engine answered the rows: run gives the same events only with it.
  if (o.model != host::Model::None) {
    const std::string option = std::string("--model ") + host::ModelName(o.model);
    about.push_back("With the stand-in's engine model (" + option + "): fly it with the same option.");
    again += " " + option;
  }
  about.push_back("Fly it again: " + again + " THIS-FILE " + plugins);
  return about;
}

std::string NameText(const std::array<char, 32>& name) {
  std::size_t n = 0;
  while (n < name.size() && name[n]) ++n;
  return host::EscapedText(std::string_view(name.data(), n));
}

// The values the page's controls show: the host's, as the frame left them;
// the reference position and angles as the rows last set them.
Json WorldJson(const host::World& w, const std::array<std::optional<double>, 3>& position,
               const std::array<std::optional<double>, 2>& angles) {
  Json variables = Json::object();
  for (const auto& [code, v] : w.variables) variables[host::CodeText(code)] = flight_json::VariableJson(v);
  const auto optional = [](const std::optional<double>& v) { return v ? Json(*v) : Json(); };
  return {{"aircraft", NameText(w.aircraftName)},
          {"state", w.stateFlag},
          {"camera", host::CodeText(w.activeCamera)},
          {"requested", w.requestedCamera ? Json(host::CodeText(*w.requestedCamera)) : Json()},
          {"sound", w.soundStatus},
          {"px", optional(position[0])},
          {"py", optional(position[1])},
          {"pz", optional(position[2])},
          {"pitch", optional(angles[0])},
          {"heading", optional(angles[1])},
          {"variables", variables}};
}

// The lines of the summary's faults: any of them ends a live flight.
std::vector<std::string> FaultLines(const std::vector<host::Fact>& facts) {
  std::vector<std::string> lines;
  for (const host::Fact& f : facts)
    if (f.fault)
      for (const host::FactLine& l : f.lines) lines.push_back(l.text);
  return lines;
}

// The crash guard's last words reach the pages too.
void TellPages(const char* line) { Feed::LastWords(line, std::chrono::seconds(2)); }

}  // namespace

FlightThread::FlightThread(const LiveOptions& options, Feed& feed) : options_(options), feed_(feed) {
  paused_ = options.paused;
}

FlightThread::~FlightThread() {
  if (thread_.joinable()) {
    End("simhost is ending");
    Join();
  }
}

bool FlightThread::Start(std::string* why, int* exitCode) {
  recording_ = std::make_unique<Recording>(About(options_), options_.rate);
  if (options_.record && !recording_->WriteTo(*options_.record, why)) {
    *exitCode = exit_code::kBadInput;
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return started_ || ended_; });
  if (started_) return true;
  lock.unlock();
  Join();
  *why = startError_;
  *exitCode = exitCode_;
  return false;
}

FlightThread::Queued FlightThread::Change(const live::Change& change) {
  Queued q;
  q.problem = ChangeProblem(change);
  if (!q.problem.empty()) return q;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || endWhy_) {
      q.problem = "the flight is over";
      return q;
    }
    if (pending_.size() >= kMaxPending) {
      q.problem = "too many changes wait for the next frame";
      return q;
    }
    q.id = nextId_++;
    q.frame = framesFlown_;
    pending_.push_back({q.id, change});
  }
  wake_.notify_all();
  return q;
}

std::string FlightThread::Control(const std::string& action) {
  Json state;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || endWhy_) return "the flight is over";
    const int last = static_cast<int>(std::size(kSpeeds)) - 1;
    if (action == "pause") {
      paused_ = true;
    } else if (action == "resume") {
      paused_ = false;
    } else if (action == "step") {
      paused_ = true;
      ++steps_;
    } else if (action == "faster" || action == "slower") {
      const int to = speed_ + (action == "faster" ? 1 : -1);
      if (to < 0 || to > last)
        return "the speed is already the " + std::string(to < 0 ? "lowest" : "highest") + " there is";
      speed_ = to;
    } else if (action == "end") {
      endWhy_ = "ended from the page";
    } else {
      return "no such control: " + host::QuotedText(action);
    }
    state = {{"paused", paused_}, {"speed", kSpeeds[speed_]}};
  }
  wake_.notify_all();
  feed_.Publish(JsonLine(Json{{"state", state}}));
  return {};
}

void FlightThread::End(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (!endWhy_) endWhy_ = why;
  }
  wake_.notify_all();
}

bool FlightThread::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void FlightThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void FlightThread::Finish(int exitCode, const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    exitCode_ = exitCode;
    if (!started_) startError_ = why;
    ended_ = true;
  }
  wake_.notify_all();
}

// The flight thread: the host, the guard and the plug-ins are its own, from
// loading to unloading, so that one thread makes every call into them.
void FlightThread::Run() {
  host::Host host;
  host.SetX87ControlWord(options_.x87ControlWord);
  plugin_guard::Scope guard(host, std::chrono::seconds(options_.timeout));
  plugin_guard::SetLastWords(TellPages);
  try {
    for (const std::string& path : options_.plugins) {
      plugin_guard::Loading(path);
      host.LoadAndStart(path);
    }
  } catch (const host::HostError& e) {
    Finish(exit_code::kPluginFailed, e.what());
    return;
  }
  try {
    Fly(host);
    host.Unload();  // while the guard watches: a crash as a plug-in unloads is its fault too
  } catch (const host::HostError& e) {
    errors_.push_back(e.what());
    feed_.Publish(JsonLine(Json{{"ended", e.what()}}));
    Finish(exit_code::kPluginFailed, e.what());
  } catch (const std::exception& e) {
    const std::string what = "the flight stopped: " + host::EscapedText(e.what());
    errors_.push_back(what);
    feed_.Publish(JsonLine(Json{{"ended", what}}));
    Finish(exit_code::kToolFailed, what);
  }
}

// A breach of the calling contract ends the frame and the flight there, as
// it ends a run: no plug-in is called again. The recording ends with a row
// in that frame, so that run of it flies to the same breach; the flight did
// not apply that row, which is the one event run has beyond the flight's.
namespace {

// The line of the breach that stopped the flight.
std::string BreachLine(const host::Flight& flight, const host::Sources& sources, double rate) {
  const std::vector<std::string> faults = FaultLines(host::SummaryFacts(flight.Summary(), sources, rate));
  return faults.empty() ? "a breach of the calling contract" : faults.front();
}

}  // namespace

std::string FlightThread::Stop(long long frame, const std::string& why) {
  recording_->Add(frame, std::nullopt,
                  {"The flight stopped here, on a breach of the calling contract: " + why + ".",
                   "This row only ends the recording: the live flight did not apply it."});
  std::lock_guard lock(mutex_);
  endWhy_ = why;
  return why;
}

void FlightThread::Fly(host::Host& host) {
  const host::Sources sources(host);
  const double rate = options_.rate;
  feed_.Publish(JsonLine(Json{{"run", flight_json::Run(options_.record.value_or(""), 0, rate, 0, options_.model, host,
                                                        sources, host::LiveHeaderFacts(host, sources, rate,
                                                                                       options_.model))}}));

  Json events = Json::array();
  const host::EventSink sink = [&](const host::FlightEvent& e) { events.push_back(flight_json::Event(e, sources)); };
  // Not strict: a call to a slot not modelled here is answered and counted,
  // as in run by default, and the flight goes on.
  host::Flight flight(host, 0.0, {.rate = rate, .model = options_.model}, sink);
  if (!events.empty()) feed_.Publish(JsonLine(Json{{"frame", -1}, {"t", 0.0}, {"events", events}}));
  events = Json::array();
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  wake_.notify_all();
  feed_.Publish(JsonLine(Json{{"state", {{"paused", options_.paused}, {"speed", kSpeeds[speed_]}}}}));

  std::array<std::optional<double>, 3> position;
  std::array<std::optional<double>, 2> angles;
  std::string lastWorld;
  bool alerted = false;
  auto due = Clock::now();
  auto factsDue = due + kFactsEvery;
  if (flight.Breached()) {
    Stop(0, BreachLine(flight, sources, rate));
    feed_.Publish(JsonLine(Json{{"recording", {{"whole", true}, {"text", recording_->Text()}}}}));
  }
  long long framesSinceFacts = 0;
  auto factsSince = due;

  for (long long n = 0; !flight.Breached(); ++n) {
    std::vector<Pending> changes;
    std::optional<std::string> ending;
    double speed = 1;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (endWhy_) break;
        if (steps_ > 0) {
          --steps_;
          break;
        }
        if (!paused_) {
          if (Clock::now() >= due) break;
          wake_.wait_until(lock, due);
          continue;
        }
        wake_.wait(lock);
        due = Clock::now();  // real time starts anew after a pause
        factsSince = due;
        factsDue = due + kFactsEvery;
        framesSinceFacts = 0;
      }
      changes.assign(pending_.begin(), pending_.end());
      pending_.clear();
      ending = endWhy_;
      speed = kSpeeds[speed_];
    }

    // The frame's rows, as the recording has them: the flight's first row
    // marks its start, its last the end.
    std::vector<host::ScenarioRow> rows;
    if (n == 0) rows.push_back(recording_->Add(0, std::nullopt, {"The flight begins."}));
    Json applied = Json::array();
    for (const Pending& p : changes) {
      rows.push_back(recording_->Add(n, p.change));
      applied.push_back(p.id);
    }
    if (ending) rows.push_back(recording_->Add(n, std::nullopt, {"The flight ended here: " + *ending + "."}));
    for (const host::ScenarioRow& row : rows) {
      for (int i = 0; i < 3; ++i)
        if (row.position[i]) position[i] = row.position[i];
      for (int i = 0; i < 2; ++i)
        if (row.angles[i]) angles[i] = row.angles[i];
    }

    std::size_t next = 0;
    plugin_guard::SetFrame(n, flight.TimeOf(n));
    const bool whole =
        flight.Frame([&]() -> const host::ScenarioRow* { return next < rows.size() ? &rows[next++] : nullptr; });
    // A live flight is never strict nor cut short: its summary holds a
    // fault only once a breach has ended it. So the facts, text made from
    // the whole summary, are made only for the frames that send them.
    if (!whole) ending = Stop(n, BreachLine(flight, sources, rate));

    Json message = {{"frame", n}, {"t", flight.TimeOf(n)}};
    if (!events.empty()) message["events"] = std::move(events);
    events = Json::array();
    Json world = WorldJson(host.world, position, angles);
    if (std::string text = JsonLine(world); text != lastWorld) {
      message["world"] = std::move(world);
      lastWorld = std::move(text);
    }
    if (auto delta = recording_->TakeDelta())
      message["recording"] = {{"whole", delta->whole}, {"text", delta->text}};
    if (!applied.empty()) message["applied"] = applied;

    const auto now = Clock::now();
    ++framesSinceFacts;
    const bool factsTime = now >= factsDue;
    if (factsTime) {
      const double seconds = std::chrono::duration<double>(now - factsSince).count();
      if (seconds > 0) message["fps"] = static_cast<double>(framesSinceFacts) / seconds;
      factsDue = now + kFactsEvery;
      factsSince = now;
      framesSinceFacts = 0;
    }
    if (factsTime || ending) message["facts"] = flight_json::Facts(host::SummaryFacts(flight.Summary(), sources, rate));
    feed_.Publish(JsonLine(message));
    if (!recording_->WriteError().empty() && !alerted) {
      feed_.Publish(JsonLine(Json{{"alert", recording_->WriteError()}}));
      alerted = true;
    }
    {
      std::lock_guard lock(mutex_);
      framesFlown_ = n + 1;
    }
    if (ending) break;

    due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / (rate * speed)));
    if (now - due > kMostBehind) due = now;
  }

  const host::FlightSummary summary = flight.Summary();
  int code = exit_code::kOk;
  for (const std::string& line : FaultLines(host::SummaryFacts(summary, sources, rate))) {
    errors_.push_back(line);
    code = exit_code::kPluginFailed;
  }
  if (!recording_->WriteError().empty()) {
    errors_.push_back(recording_->WriteError());
    if (code == exit_code::kOk) code = exit_code::kToolFailed;
  }
  std::string why;
  {
    std::lock_guard lock(mutex_);
    why = endWhy_.value_or("");
  }
  outcome_ = "flew " + std::to_string(summary.frames) + " frames, " + host::SecondsText(summary.start) + " s to " +
             host::SecondsText(summary.end) + " s; the recording has " + std::to_string(recording_->Rows()) +
             " rows" + (options_.record ? ", in " + host::EscapedText(*options_.record) : "");
  feed_.Publish(JsonLine(Json{{"summary", flight_json::Summary(summary, sources, rate)}, {"ended", why}}));
  Finish(code, why);
}

}  // namespace live
