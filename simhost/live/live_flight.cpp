#include "live_flight.h"

#include <fmt/chrono.h>

#include <chrono>
#include <ctime>
#include <exception>

#include "child.h"
#include "child_channel.h"
#include "exit_codes.h"
#include "flight.h"
#include "flight_json.h"
#include "flight_text.h"
#include "json_line.h"
#include "output.h"
#include "live_start.h"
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

// The lines of the summary's facts that fail the run: any of them ends a live flight.
std::vector<std::string> FailingLines(const std::vector<host::Fact>& facts) {
  std::vector<std::string> lines;
  for (const host::Fact& f : facts)
    if (f.failsRun)
      for (const host::FactLine& l : f.lines) lines.push_back(l.text);
  return lines;
}

// A row as the child is handed it, and back: exact doubles, every field.
Json RowJson(const host::ScenarioRow& r) {
  const auto optional = [](const auto& v) { return v ? Json(*v) : Json(); };
  Json variables = Json::array();
  for (const auto& [code, v] : r.variables) variables.push_back({code, v.isInteger, v.real, v.integer});
  return {{"line", r.line},
          {"t", r.t},
          {"aircraft", optional(r.aircraft)},
          {"state", optional(r.state)},
          {"camera", optional(r.camera)},
          {"sound", optional(r.sound)},
          {"key", r.key ? Json{r.key->scanCode, r.key->modifier} : Json()},
          {"position", {optional(r.position[0]), optional(r.position[1]), optional(r.position[2])}},
          {"angles", {optional(r.angles[0]), optional(r.angles[1])}},
          {"variables", variables},
          {"comments", r.comments}};
}

host::ScenarioRow RowFromJson(const Json& j) {
  host::ScenarioRow r;
  const auto optional = [&]<class T>(const char* name, std::optional<T>& to) {
    if (!j.at(name).is_null()) to = j.at(name).get<T>();
  };
  r.line = j.at("line").get<int>();
  r.t = j.at("t").get<double>();
  optional("aircraft", r.aircraft);
  optional("state", r.state);
  optional("camera", r.camera);
  optional("sound", r.sound);
  if (const Json& k = j.at("key"); !k.is_null()) r.key = host::KeyPress{k.at(0).get<std::int32_t>(), k.at(1).get<std::int32_t>()};
  for (int i = 0; i < 3; ++i)
    if (!j.at("position").at(i).is_null()) r.position[i] = j["position"][i].get<double>();
  for (int i = 0; i < 2; ++i)
    if (!j.at("angles").at(i).is_null()) r.angles[i] = j["angles"][i].get<double>();
  for (const Json& v : j.at("variables"))
    r.variables.push_back({v.at(0).get<FourCC>(), host::Variable{v.at(1).get<bool>(), v.at(2).get<double>(), v.at(3).get<std::int32_t>()}});
  r.comments = j.at("comments").get<std::vector<std::string>>();
  return r;
}

// What changed of the recording, for the page's copy.
Json RecordingJson(const Recording::Delta& delta) {
  Json json = {{"text", delta.text}};
  if (delta.whole) json["whole"] = true;
  if (delta.header) json["header"] = *delta.header;
  return json;
}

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
  try {
    const host::Scenario s = options_.from ? host::ReadScenario(*options_.from) : host::ParseScenario(kStartScenario, kStartName);
    start_ = StartChanges(s);
    startName_ = options_.from ? host::EscapedText(*options_.from) : std::string(kStartName);
  } catch (const host::ScenarioError& e) {
    *why = e.what();
    *exitCode = exit_code::kBadInput;
    return false;
  }
  // Cells the scenario reader read can be recorded; a start that could not
  // be would make a recording that run does not fly the same way.
  for (const live::Change& c : start_)
    if (std::string problem = ChangeProblem(c); !problem.empty()) {
      *why = startName_ + ": its start cannot be recorded: " + problem;
      *exitCode = exit_code::kBadInput;
      return false;
    }
  recording_ = std::make_unique<Recording>(About(options_), options_.rate);
  if (options_.record && !recording_->WriteTo(*options_.record, options_.force, why, exitCode)) return false;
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
  feed_.Publish(Json{{"state", state}});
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

// The flight thread: the plug-ins fly in a child process (child.h), one
// frame per request, so that one thread of the child makes every call into
// them; the pace, the recording and the feed are this process's.
void FlightThread::Run() {
  ChildOptions child;
  child.args = {JsonLine(Json{{"command", "live"},
                              {"plugins", options_.plugins},
                              {"rate", options_.rate},
                              {"x87", options_.x87ControlWord},
                              {"timeout", options_.timeout},
                              {"model", host::ModelName(options_.model)},
                              {"start", startName_},
                              {"record", options_.record.value_or("")}})};
  child.callTimeout = std::chrono::seconds(options_.timeout);
  child.onStart = [this](std::function<bool(std::string_view)> send) {
    std::lock_guard lock(childMutex_);
    send_ = std::move(send);
  };
  child.onMessage = [this](channel::Kind kind, std::string_view text) {
    {
      std::lock_guard lock(childMutex_);
      if (kind == channel::Kind::ReportLine) replies_.emplace_back(text);
      if (kind == channel::Kind::Error) childErrors_.emplace_back(text);
      if (kind == channel::Kind::LastWords) lastWords_ = text;
      if (kind == channel::Kind::Final) final_ = std::atoi(std::string(text).c_str());
    }
    childWake_.notify_all();
  };
  std::thread reader([&] {
    ChildEnd end = RunChild(child);
    {
      std::lock_guard lock(childMutex_);
      childEnd_ = std::move(end);
      childGone_ = true;
    }
    childWake_.notify_all();
  });
  const bool flown = Fly();
  reader.join();
  if (!final_ || !lastWords_.empty()) return ChildEnded();
  int code = *final_;
  for (const std::string& e : childErrors_) {
    errors_.push_back(e);
    if (code == exit_code::kOk) code = exit_code::kPluginFailed;
  }
  if (!flown && !started_) return Finish(code, childErrors_.empty() ? "the flight could not start" : childErrors_.front());
  Finish(std::max(code, exitCode_), endWhy_.value_or(""));
}

bool FlightThread::Ask(const Json& request) {
  std::function<bool(std::string_view)> send;
  {
    std::unique_lock lock(childMutex_);
    childWake_.wait(lock, [&] { return send_ || childGone_; });
    send = send_;
  }
  return send && send(JsonLine(request));
}

std::optional<Json> FlightThread::Reply() {
  std::unique_lock lock(childMutex_);
  childWake_.wait(lock, [&] { return !replies_.empty() || childGone_; });
  if (replies_.empty()) return std::nullopt;
  Json j = Json::parse(replies_.front(), nullptr, false);
  replies_.pop_front();
  if (!j.is_object()) return std::nullopt;
  return j;
}

// The child ended without its Final message: the pages and simhost say whose
// call it was, and simhost ends with exit code 3.
void FlightThread::ChildEnded() {
  const std::string line = EndedLine(childEnd_, options_.plugins, std::chrono::seconds(options_.timeout), lastWords_);
  Feed::LastWords(line.c_str(), std::chrono::seconds(2));
  errors_.push_back(line);
  {
    std::lock_guard lock(mutex_);
    crashed_ = true;
  }
  Finish(exit_code::kPluginFailed, line);
}

bool FlightThread::Crashed() const {
  std::lock_guard lock(mutex_);
  return crashed_;
}

// A breach of the calling contract ends the frame and the flight there, as
// it ends a run: no plug-in is called again. The recording ends with a row
// in that frame, so that run of it flies to the same breach; the flight did
// not apply that row, which is the one event run has beyond the flight's.
namespace {

// The line of the breach that stopped the flight.
std::string BreachLine(const host::Flight& flight, const host::Sources& sources, double rate) {
  const std::vector<std::string> faults = FailingLines(host::SummaryFacts(flight.Summary(), sources, rate));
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

bool FlightThread::Fly() {
  const double rate = options_.rate;
  // The child's run object and start-up events go to the pages as they
  // come; then it says whether starting broke the contract.
  Json breachAtStart;
  for (;;) {
    const std::optional<Json> r = Reply();
    if (!r) return false;
    if (r->contains("feed")) {
      feed_.Publish((*r)["feed"]);
      continue;
    }
    breachAtStart = r->value("breach", Json());
    break;
  }
  // The flight's first rows, on file before the first frame, paused or not:
  // from now on the file is a scenario that flies this flight. The start
  // scenario's rows at its first time come after the first, as rows of the
  // recording.
  std::vector<host::ScenarioRow> startRows{recording_->Add(0, std::nullopt, {"The flight begins."})};
  for (std::size_t i = 0; i < start_.size(); ++i)
    startRows.push_back(recording_->Add(0, start_[i], i ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"The start, from " + startName_ + "."}));
  recording_->Start();
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  wake_.notify_all();
  feed_.Publish(Json{{"state", {{"paused", options_.paused}, {"speed", kSpeeds[speed_]}}}});
  if (auto delta = recording_->TakeDelta()) feed_.Publish(Json{{"recording", RecordingJson(*delta)}});

  std::string lastWorld;
  bool alerted = false;
  auto due = Clock::now();
  auto factsDue = due + kFactsEvery;
  bool breached = breachAtStart.is_string();
  if (breached) {
    Stop(0, breachAtStart.get<std::string>());
    if (auto delta = recording_->TakeDelta()) feed_.Publish(Json{{"recording", RecordingJson(*delta)}});
  }
  long long framesSinceFacts = 0;
  auto factsSince = due;

  for (long long n = 0; !breached; ++n) {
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
    if (n == 0) rows = std::move(startRows);
    Json applied = Json::array();
    for (const Pending& p : changes) {
      rows.push_back(recording_->Add(n, p.change));
      applied.push_back(p.id);
    }
    if (ending) rows.push_back(recording_->Add(n, std::nullopt, {"The flight ended here: " + *ending + "."}));
    Json rowsJson = Json::array();
    for (const host::ScenarioRow& row : rows) rowsJson.push_back(RowJson(row));

    // A live flight is never strict nor cut short: its summary holds a
    // fault only once a breach has ended it. So the facts, text made from
    // the whole summary, are made only for the frames that send them.
    const auto now = Clock::now();
    const bool factsTime = now >= factsDue;
    std::optional<Json> reply;
    if (Ask(Json{{"frame", n}, {"rows", rowsJson}, {"facts", factsTime || ending.has_value()}})) reply = Reply();
    if (!reply) return false;
    const bool whole = reply->value("whole", false);
    if (!whole) {
      ending = Stop(n, reply->value("breach", std::string("a breach of the calling contract")));
      breached = true;
    }

    Json message = {{"frame", n}, {"t", (*reply)["t"]}};
    if (reply->contains("events") && !(*reply)["events"].empty()) message["events"] = std::move((*reply)["events"]);
    Json world = std::move((*reply)["world"]);
    if (std::string text = JsonLine(world); text != lastWorld) {
      message["world"] = std::move(world);
      lastWorld = std::move(text);
    }
    if (auto delta = recording_->TakeDelta()) message["recording"] = RecordingJson(*delta);
    if (!applied.empty()) message["applied"] = applied;

    ++framesSinceFacts;
    if (factsTime) {
      const double seconds = std::chrono::duration<double>(now - factsSince).count();
      if (seconds > 0) message["fps"] = static_cast<double>(framesSinceFacts) / seconds;
      factsDue = now + kFactsEvery;
      factsSince = now;
      framesSinceFacts = 0;
    }
    if (reply->contains("facts")) message["facts"] = std::move((*reply)["facts"]);
    feed_.Publish(message);
    if (!recording_->WriteError().empty() && !alerted) {
      feed_.Publish(Json{{"alert", recording_->WriteError()}});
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

  std::optional<Json> done;
  if (Ask(Json{{"end", true}})) done = Reply();
  if (!done) return false;
  const Json& summary = (*done)["summary"];
  int code = exit_code::kOk;
  for (const Json& line : (*done)["faults"]) {
    errors_.push_back(line.get<std::string>());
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
  outcome_ = "flew " + std::to_string(summary["frames"].get<long long>()) + " frames, " +
             host::SecondsText(summary["start"].get<double>()) + " s to " + host::SecondsText(summary["end"].get<double>()) +
             " s; the recording has " + std::to_string(recording_->Rows()) + " rows" +
             (options_.record ? ", in " + host::EscapedText(*options_.record) : "");
  feed_.Publish(Json{{"summary", summary}, {"ended", why}});
  exitCode_ = code;
  return true;
}

// The child's half: loads and starts the plug-ins, then flies one frame per
// request, each answered with what the frame did.
int LiveInChild(const std::string& requestText) {
  const Json request = Json::parse(requestText);
  const auto plugins = request.at("plugins").get<std::vector<std::string>>();
  const double rate = request.at("rate").get<double>();
  host::Host host;
  host.SetX87ControlWord(request.at("x87").get<std::uint16_t>());
  plugin_guard::Scope guard(host, std::chrono::seconds(request.at("timeout").get<long long>()));
  try {
    for (const std::string& path : plugins) {
      host.LoadAndStart(path);
    }
  } catch (const host::HostError& e) {
    output::Error(e.what());
    return exit_code::kPluginFailed;
  }
  const auto send = [](const Json& j) { channel::Send(channel::Kind::ReportLine, JsonLine(j)); };
  const host::Sources sources(host);
  const host::Model model = host::ModelNamed(request.at("model").get<std::string>()).value_or(host::Model::None);
  std::vector<host::Fact> facts = host::LiveHeaderFacts(host, sources, rate, model);
  facts.push_back({"start", {{"", request.at("start").get<std::string>() + ", its rows at its first time"}}});
  send({{"feed", {{"run", flight_json::Run(request.at("record").get<std::string>(), 0, rate, 0, model, host, sources, facts)}}}});
  Json events = Json::array();
  const host::EventSink sink = [&](const host::FlightEvent& e) { events.push_back(flight_json::Event(e, sources)); };
  // Not strict: a call to a slot not modelled here is answered and counted,
  // as in run by default, and the flight goes on.
  host::Flight flight(host, 0.0, {.rate = rate, .model = model}, sink);
  if (!events.empty()) send({{"feed", {{"frame", -1}, {"t", 0.0}, {"events", events}}}});
  events = Json::array();
  send({{"started", true}, {"breach", flight.Breached() ? Json(BreachLine(flight, sources, rate)) : Json()}});
  channel::Flush();

  std::array<std::optional<double>, 3> position;
  std::array<std::optional<double>, 2> angles;
  for (std::string text; channel::ReadRequest(&text);) {
    const Json ask = Json::parse(text);
    if (ask.contains("end")) break;
    const long long n = ask.at("frame").get<long long>();
    std::vector<host::ScenarioRow> rows;
    for (const Json& row : ask.at("rows")) rows.push_back(RowFromJson(row));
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
    Json reply = {{"frame", n}, {"t", flight.TimeOf(n)}, {"events", std::move(events)},
                  {"world", WorldJson(host.world, position, angles)}, {"whole", whole}};
    events = Json::array();
    if (!whole) reply["breach"] = BreachLine(flight, sources, rate);
    if (!whole || ask.value("facts", false))
      reply["facts"] = flight_json::Facts(host::SummaryFacts(flight.Summary(), sources, rate));
    send(reply);
    channel::Flush();
  }
  const host::FlightSummary summary = flight.Summary();
  send({{"summary", flight_json::Summary(summary, sources, rate)},
        {"faults", FailingLines(host::SummaryFacts(summary, sources, rate))}});
  channel::Flush();
  host.Unload();  // while the guard watches: a crash as a plug-in unloads is its fault too
  return exit_code::kOk;
}

}  // namespace live
