// The frame loop. Effects are read from the host's call log after every
// callback, in the order they were made; eye, view and animations from the
// world's state, compared with what was last reported, so that only changes
// are reported.
#include "flight.h"

#include <cassert>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "callback_registry.h"
#include "overloaded.h"
#include "tally.h"

namespace host {

namespace {

constexpr int kKeySlot = SlotOf(Callback::KeyCallback);
constexpr int kUpdateSlot = SlotOf(Callback::UpdateCallback);
constexpr int kCameraSlot = SlotOf(Callback::CameraCallback);

constexpr FourCC kThrottle = fourcc("thro");

// Rows written at a frame's time, give or take rounding, belong to that frame.
constexpr double kFrameTolerance = 1e-6;

double FrameOffset(double t, double t0, double rate) {
  return std::max(0.0, std::ceil((t - t0) * rate - kFrameTolerance));
}

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// What a flight keeps between frames.
class Flight::State {
 public:
  State(Host& host, double start, const FlightOptions& options, EventSink sink)
      : host_(host), world_(host.world), start_(start), options_(options), sink_(std::move(sink)) {
    if (!(options.rate > 0.0)) throw std::invalid_argument("frame rate must be above 0");
    time_ = start;
    frame_ = -1;
    Collect();  // what the plug-ins did while starting
    TellReads();
    FindCallbacks();
  }

  double TimeOf(long long n) const { return start_ + static_cast<double>(n) / options_.rate; }
  // A warning's fault (call_gate.h) is told, and the flight goes on.
  bool Breached() const {
    const auto& faults = host_.ContractFaults();
    return std::any_of(faults.begin(), faults.end(), [](const ContractFault& f) { return !IsWarning(f.rule); });
  }
  long long Frames() const { return frame_ + 1; }

  // The steps are flight.h's.
  bool Frame(const std::function<const ScenarioRow*()>& nextRow) {
    assert(host_.Calls().empty() && Host::CurrentIfAny() == &host_);
    frame_ += 1;
    time_ = TimeOf(frame_);
    const FourCC before = world_.activeCamera;
    world_.ApplyCameraRequest();  // 1.
    if (world_.activeCamera != before) Emit(kHostSource, event::CameraSwitch{before, world_.activeCamera});
    keys_.clear();
    rowVariables_.clear();
    while (const ScenarioRow* row = nextRow()) Apply(*row);  // 2.
    if (options_.model == Model::Engine) StepModel();
    const bool flown = FlyFrame();
    TellReads();
    return flown;
  }

  FlightSummary Summary() const {
    FlightSummary s = summary_;
    s.frames = Frames();
    s.start = start_;
    s.end = frame_ < 0 ? start_ : time_;
    s.camera = world_.activeCamera;
    s.pendingCamera = world_.requestedCamera;
    for (FourCC code : scenarioVariables_)
      if (!variablesRead_.count(code)) s.unreadVariables.push_back(code);
    s.contractFaults = host_.ContractFaults();
    s.misuses = host_.MisuseTexts();
    s.strict = options_.strict;
    if (Breached()) s.stopped = FlightStop{frame_, time_, 0};
    return s;
  }

 private:
  // The frame's calls into the plug-ins; false after one that broke the
  // calling contract, which ends the flight.
  bool FlyFrame() {
    for (const KeyPress& key : keys_)  // 3.
      for (int p : keyPlugins_)
        if (!CallAndCollect(p, [&] { host_.CallKey(p, key.scanCode, key.modifier); })) return false;
    for (int p : updatePlugins_)  // 4.
      if (!CallAndCollect(p, [&] { host_.CallUpdate(p); })) return false;
    // 5.
    const int owner = world_.CameraOwner(world_.activeCamera);
    return !(owner >= 0 && hasCamera_[owner]) || PlaceCamera(owner);
  }

  // The first frame starts the engine from what the host holds; each later
  // one steps it by a frame's time.
  void StepModel() {
    const double dt = frame_ == 0 ? 0.0 : 1.0 / options_.rate;
    auto set = engine_model::Step(world_, dt, rowVariables_);
    if (!set.empty()) Emit(kHostSource, event::Model{std::move(set)});
  }

  template <class E>
  void Emit(int plugin, E&& what) {
    if constexpr (!std::is_same_v<std::decay_t<E>, event::ServiceCall>)
      if (options_.reads && plugin >= 0) Reads(plugin).acted = true;
    if (!sink_) return;
    sink_(FlightEvent{frame_, time_, plugin, EventData(std::forward<E>(what))});
  }

  void FindCallbacks() {
    hasCamera_.assign(host_.PluginCount(), false);
    for (int p = 0; p < host_.PluginCount(); ++p) {
      // A slot set to NULL is never called: the header's "check would
      // FAIL init" line names it.
      const std::vector<int> null = host_.Plugin(p).NullCallbackSlots();
      for (int slot : host_.Plugin(p).CallbackSlotsSet()) {
        if (std::find(null.begin(), null.end(), slot) != null.end()) continue;
        if (slot == kKeySlot) keyPlugins_.push_back(p);
        if (slot == kUpdateSlot) updatePlugins_.push_back(p);
        if (slot == kCameraSlot) hasCamera_[p] = true;
      }
    }
  }

  void Apply(const ScenarioRow& row) {
    Emit(kScenarioSource, event::Row{&row});
    if (row.aircraft) world_.SetAircraftName(*row.aircraft);
    if (row.state) world_.stateFlag = *row.state;
    if (row.sound) world_.soundStatus = *row.sound;
    if (row.camera && *row.camera != world_.activeCamera) {
      Emit(kScenarioSource, event::CameraSwitch{world_.activeCamera, *row.camera});
      world_.activeCamera = *row.camera;
    }
    for (int i = 0; i < 3; ++i)
      if (row.position[i]) position_[i] = *row.position[i];
    for (int i = 0; i < 2; ++i)
      if (row.angles[i]) angles_[i] = *row.angles[i];
    for (const auto& [code, value] : row.variables) {
      world_.variables[code] = value;
      setBy_[code] = kScenarioSource;
      rowVariables_.push_back(code);
      if (code == kThrottle && !value.isInteger) summary_.finalThrottle = value.real;
      if (std::find(scenarioVariables_.begin(), scenarioVariables_.end(), code) ==
          scenarioVariables_.end())
        scenarioVariables_.push_back(code);
    }
    if (row.key) keys_.push_back(*row.key);
  }

  // One callback, and what it did as events, in the order a camera pass
  // does it. A pending camera request stands aside meanwhile, so that the
  // one this callback makes is seen and attributed to it. False when the
  // call broke the calling contract.
  template <class F>
  bool CallAndCollect(int plugin, F call, const std::array<double, 3>* eye = nullptr) {
    const std::optional<FourCC> pending = world_.requestedCamera;
    world_.requestedCamera.reset();
    call();
    Collect();
    if (world_.requestedCamera)
      Emit(plugin, event::CameraRequest{*world_.requestedCamera});
    else
      world_.requestedCamera = pending;
    if (eye && !(eye_ && SameBits(*eye_, *eye))) {
      eye_ = *eye;
      Emit(plugin, event::Eye{*eye});
    }
    if (world_.viewDirection && !(view_ && SameBits(*view_, *world_.viewDirection))) {
      view_ = world_.viewDirection;
      Emit(plugin, event::View{(*view_)[0], (*view_)[1]});
    }
    for (const auto& [name, value] : world_.animations) {
      const auto last = animations_.find(name);
      if (last == animations_.end()) {
        animations_.emplace(name, value);
        Emit(plugin, event::Animation{name, std::nullopt, value});
      } else if (last->second != value) {
        Emit(plugin, event::Animation{name, last->second, value});
        last->second = value;
      }
    }
    return !Breached();
  }

  bool PlaceCamera(int plugin) {
    constexpr double kUnwritten = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 3> result{kUnwritten, kUnwritten, kUnwritten};
    return CallAndCollect(
        plugin, [&] { host_.CallCamera(plugin, position_, angles_, result.data()); }, &result);
  }

  // What a plug-in read in the frame under way, and whether it did anything.
  struct FrameReads {
    std::vector<std::pair<FourCC, std::optional<Variable>>> answers;
    bool acted = false;
  };
  FrameReads& Reads(int plugin) {
    if (static_cast<std::size_t>(plugin) >= reads_.size()) reads_.resize(static_cast<std::size_t>(plugin) + 1);
    return reads_[static_cast<std::size_t>(plugin)];
  }
  void NoteAnswer(int plugin, const SendRequestCall& r) {
    if (!options_.reads || plugin < 0) return;
    auto& answers = Reads(plugin).answers;
    const FourCC code = r.sent.variable;
    if (std::none_of(answers.begin(), answers.end(), [&](const auto& a) { return a.first == code; }))
      answers.emplace_back(code, r.before);
  }
  // As the frame ends: the reads of each plug-in that did something in it.
  void TellReads() {
    if (!options_.reads) return;
    for (std::size_t p = 0; p < reads_.size(); ++p) {
      FrameReads r = std::move(reads_[p]);
      reads_[p] = {};
      if (r.acted && !r.answers.empty() && sink_)
        sink_(FlightEvent{frame_, time_, static_cast<int>(p), event::Reads{std::move(r.answers)}});
    }
  }

  // The calls in the log, in order, as events; then the log is emptied.
  void Collect() {
    for (const Call& c : host_.Calls()) {
      if (options_.trace) Emit(c.plugin, event::ServiceCall{c});
      std::visit(Overloaded{
                     [&](const UnmodelledCall& u) {
                       if (CountUnmodelled(c.plugin, c.slot) == 1) Emit(c.plugin, event::Unmodelled{c.slot, u.seen});
                     },
                     [&](const RegisterCodeCall& r) {
                       Emit(c.plugin, event::Registration{r.registration, r.classCode, r.itemCode});
                     },
                     [&](const ShowTextCall& t) {
                       const std::string text = t.text.value_or("");
                       CountWarning(c.plugin, text);
                       Emit(c.plugin, event::Text{text, t.duration});
                     },
                     [&](const LoadSoundCall& s) {
                       ++summary_.soundsLoaded;
                       Emit(c.plugin, event::SoundLoad{s.file.value_or(""), s.handle});
                     },
                     [&](const StartSoundCall& s) {
                       ++summary_.soundsStarted;
                       Emit(c.plugin, event::SoundStart{s.sound, s.level});
                     },
                     [&](const SendRequestCall& r) {
                       if (r.sent.operation == kGetd) {
                         NoteRead(c.plugin, r);
                         NoteAnswer(c.plugin, r);
                       }
                       if (!r.written) return;
                       setBy_[r.sent.variable] = c.plugin;
                       if (r.sent.variable == kThrottle) NoteThrottle(c.plugin, *r.written);
                       Emit(c.plugin, event::Write{r.sent.variable, r.before, *r.written});
                     },
                     [](const auto&) {},
                 },
                 c.what);
    }
    host_.ClearCalls();
  }

  void CountWarning(int plugin, const std::string& text) {
    CountDistinct(
        summary_.warnings, [&](const WarningCount& w) { return w.plugin == plugin && w.text == text; },
        [&] { return WarningCount{plugin, text, 0}; });
  }

  // How many calls of this plug-in to this slot, this one included.
  long CountUnmodelled(int plugin, int slot) {
    return CountDistinct(
               summary_.unmodelled, [&](const UnmodelledCount& t) { return t.plugin == plugin && t.slot == slot; },
               [&] { return UnmodelledCount{plugin, slot, 0}; })
        .count;
  }

  // A read: of a variable the host holds no value for, or of the other type
  // than its value was set with.
  void NoteRead(int plugin, const SendRequestCall& r) {
    const FourCC code = r.sent.variable;
    variablesRead_.insert(code);
    if (!r.before) {
      if (unsetNoted_.insert(code).second) summary_.unsetReads.push_back(UnsetRead{code, plugin, frame_, time_});
      return;
    }
    const bool asInteger = IsIntegerRequest(r.sent);
    if (r.before->isInteger == asInteger) return;
    const auto found = setBy_.find(code);
    const int setBy = found == setBy_.end() ? kScenarioSource : found->second;
    CountDistinct(
        summary_.typeMismatches,
        [&](const TypeMismatch& m) { return m.variable == code && m.plugin == plugin && m.readAsInteger == asInteger; },
        [&] { return TypeMismatch{code, plugin, asInteger, setBy, frame_, time_, 0}; });
  }

  // A plug-in's write of the throttle: the lowest so far, and what the host now holds.
  void NoteThrottle(int plugin, const Variable& written) {
    if (written.isInteger) return;
    auto& lowest = summary_.lowestThrottle;
    if (!(lowest && lowest->value <= written.real)) lowest = LowestThrottle{plugin, written.real, time_};
    summary_.finalThrottle = written.real;
  }

  Host& host_;
  World& world_;
  double start_;
  FlightOptions options_;
  EventSink sink_;

  long long frame_ = -1;
  double time_ = 0.0;
  double position_[3] = {0.0, 0.0, 0.0};
  double angles_[2] = {0.0, 0.0};
  std::vector<KeyPress> keys_;  // of the frame's rows
  std::vector<FourCC> rowVariables_;  // the variables the frame's rows set
  std::vector<int> keyPlugins_, updatePlugins_;
  std::vector<bool> hasCamera_;

  // What was last reported, to report changes only.
  std::optional<std::array<double, 3>> eye_;
  std::optional<std::array<float, 2>> view_;
  std::map<std::string, std::int32_t> animations_;

  std::vector<FourCC> scenarioVariables_;
  std::set<FourCC> variablesRead_;
  std::set<FourCC> unsetNoted_;
  std::map<FourCC, int> setBy_;  // who last set each variable: a plug-in or kScenarioSource
  FlightSummary summary_;
  std::vector<FrameReads> reads_;  // by plug-in, for the frame under way
};

Flight::Flight(Host& host, double start, const FlightOptions& options, EventSink sink)
    : state_(std::make_unique<State>(host, start, options, std::move(sink))) {}
Flight::~Flight() = default;
bool Flight::Frame(const std::function<const ScenarioRow*()>& nextRow) { return state_->Frame(nextRow); }
bool Flight::Breached() const { return state_->Breached(); }
double Flight::TimeOf(long long frame) const { return state_->TimeOf(frame); }
FlightSummary Flight::Summary() const { return state_->Summary(); }

long long FrameCount(double first, double last, double rate) {
  constexpr double kMax = 1e15;  // far beyond any run, and exact in a double
  return static_cast<long long>(std::min(FrameOffset(last, first, rate), kMax)) + 1;
}

FlightSummary Fly(Host& host, RowSource& rows, const FlightOptions& options, const EventSink& sink) {
  const ScenarioRow* next = rows.Next();
  if (!next) return {};
  const double start = next->t;
  const long long frames = FrameCount(start, rows.LastTime(), options.rate);
  Flight flight(host, start, options, sink);
  // The flight stops at the first breach of the calling contract: what
  // follows would not be what a host computes.
  const auto stopped = [&] {
    FlightSummary summary = flight.Summary();
    if (summary.stopped) summary.stopped->planned = frames;
    return summary;
  };
  if (flight.Breached()) return stopped();
  bool taken = false;  // `next` was handed out: the source moves on when asked again
  const auto due = [&](long long n) -> const ScenarioRow* {
    if (taken) {
      next = rows.Next();
      taken = false;
    }
    if (!next || FrameOffset(next->t, start, options.rate) > static_cast<double>(n)) return nullptr;
    taken = true;
    return next;
  };
  for (long long n = 0; n < frames; ++n) {
    if (options.onFrame && !options.onFrame(n, flight.TimeOf(n), frames)) {
      FlightSummary summary = flight.Summary();
      summary.cutShort = CutShort{n, flight.TimeOf(n), ""};
      return summary;
    }
    if (!flight.Frame([&] { return due(n); })) return stopped();
  }
  return flight.Summary();
}

}  // namespace host
