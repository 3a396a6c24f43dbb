// The frame loop. Effects are read back from the host: the call log gives
// their order and plug-in, the world's logs their content (each of those
// services adds exactly one entry per call), and the world's state, compared
// with what was last reported, the changes of eye, view and animations.
#include "flight.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace simhost {

namespace {

constexpr int SlotOf(std::size_t offset) { return static_cast<int>(offset / sizeof(void*)); }
constexpr int kRegisterCodeSlot = SlotOf(offsetof(HostServices, RegisterCode));
constexpr int kSendRequestSlot = SlotOf(offsetof(HostServices, SendRequest));
constexpr int kLoadSoundSlot = SlotOf(offsetof(HostServices, LoadSound));
constexpr int kStartSoundSlot = SlotOf(offsetof(HostServices, StartSound));
constexpr int kShowTextSlot = SlotOf(offsetof(HostServices, ShowText));

constexpr int kKeySlot = SlotOf(offsetof(PluginCallbacks, KeyCallback));
constexpr int kUpdateSlot = SlotOf(offsetof(PluginCallbacks, UpdateCallback));
constexpr int kCameraSlot = SlotOf(offsetof(PluginCallbacks, CameraCallback));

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

class Flight {
 public:
  Flight(Host& host, const Scenario& scenario, const FlightOptions& options, const EventSink& sink)
      : host_(host), world_(host.world), scenario_(scenario), options_(options), sink_(sink) {}

  FlightSummary Run() {
    const double t0 = scenario_.rows.front().t;
    const long long frames = FrameCount(scenario_, options_.rate);
    time_ = t0;
    StartUp();
    FindCallbacks();
    std::size_t next = 0;
    for (long long n = 0; n < frames; ++n) {
      frame_ = n;
      time_ = t0 + static_cast<double>(n) / options_.rate;
      const FourCC before = world_.activeCamera;
      world_.ApplyCameraRequest();
      if (world_.activeCamera != before)
        Emit(kHostSource, event::CameraSwitch{before, world_.activeCamera});
      keys_.clear();
      while (next < scenario_.rows.size() &&
             FrameOffset(scenario_.rows[next].t, t0, options_.rate) <= static_cast<double>(n))
        Apply(scenario_.rows[next++]);
      for (const KeyPress& key : keys_)
        for (int p : keyPlugins_) Drive(p, [&] { host_.CallKey(p, key.scanCode, key.modifier); });
      for (int p : updatePlugins_) Drive(p, [&] { host_.CallUpdate(p); });
      const int owner = host_.CameraOwner(world_.activeCamera);
      if (owner >= 0 && hasCamera_[owner]) PlaceCamera(owner);
      host_.ClearCalls();
      callsSeen_ = 0;
    }
    return Summary(frames);
  }

 private:
  template <class E>
  void Emit(int plugin, E&& what) {
    if (!sink_) return;
    sink_(FlightEvent{frame_, time_, plugin, EventData(std::forward<E>(what))});
  }

  // What start-up left in the call log is reported first; the world's logs
  // already hold the entries those calls made.
  void StartUp() {
    const auto& calls = host_.Calls();
    auto count = [&](int slot, bool writesOnly = false) {
      return static_cast<std::size_t>(
          std::count_if(calls.begin(), calls.end(), [&](const ServiceCall& c) {
            return c.slot == slot && (!writesOnly || c.sent.operation == kSetd);
          }));
    };
    auto seen = [](std::size_t size, std::size_t pending) {
      return size - std::min(size, pending);
    };
    registrationsSeen_ = seen(world_.registrations.size(), count(kRegisterCodeSlot));
    textsSeen_ = seen(world_.texts.size(), count(kShowTextSlot));
    soundsLoadedSeen_ = seen(world_.soundsLoaded.size(), count(kLoadSoundSlot));
    soundsStartedSeen_ = seen(world_.soundsStarted.size(), count(kStartSoundSlot));
    writesSeen_ = seen(world_.writes.size(), count(kSendRequestSlot, true));
    frame_ = -1;
    Collect();
    host_.ClearCalls();
    callsSeen_ = 0;
    frame_ = 0;
  }

  void FindCallbacks() {
    hasCamera_.assign(host_.PluginCount(), false);
    for (int p = 0; p < host_.PluginCount(); ++p) {
      for (int slot : host_.Plugin(p).CallbackSlotsSet()) {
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
      if (std::find(scenarioVariables_.begin(), scenarioVariables_.end(), code) ==
          scenarioVariables_.end())
        scenarioVariables_.push_back(code);
    }
    if (row.key) keys_.push_back(*row.key);
  }

  // One callback, and what it did, in the order a camera pass does it. A
  // pending camera request stands aside meanwhile, so that the one this
  // callback makes is seen and attributed to it.
  template <class F>
  void Drive(int plugin, F call, const std::array<double, 3>* eye = nullptr) {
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
  }

  void PlaceCamera(int plugin) {
    constexpr double kUnwritten = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 3> result{kUnwritten, kUnwritten, kUnwritten};
    Drive(
        plugin, [&] { host_.CallCamera(plugin, position_, angles_, result.data()); }, &result);
  }

  // The calls made since the last look, in order.
  void Collect() {
    const auto& calls = host_.Calls();
    for (; callsSeen_ < calls.size(); ++callsSeen_) {
      const ServiceCall& c = calls[callsSeen_];
      if (options_.trace) Emit(c.plugin, event::Call{c.slot, c.Text()});
      if (c.service == "trap") {
        Emit(c.plugin, event::Trap{c.slot});
        CountTrap(c.plugin, c.slot);
        continue;
      }
      if (c.slot == kRegisterCodeSlot && registrationsSeen_ < world_.registrations.size()) {
        const CodeRegistration& r = world_.registrations[registrationsSeen_++];
        Emit(c.plugin, event::Registration{r.registration, r.classCode, r.itemCode});
      } else if (c.slot == kShowTextSlot && textsSeen_ < world_.texts.size()) {
        const TextShown& t = world_.texts[textsSeen_++];
        CountWarning(c.plugin, t.text);
        Emit(c.plugin, event::Text{t.text, t.duration});
      } else if (c.slot == kLoadSoundSlot && soundsLoadedSeen_ < world_.soundsLoaded.size()) {
        const auto handle = static_cast<SoundHandle>(++soundsLoadedSeen_);
        ++summary_.soundsLoaded;
        Emit(c.plugin, event::SoundLoad{world_.soundsLoaded[handle - 1], handle});
      } else if (c.slot == kStartSoundSlot && soundsStartedSeen_ < world_.soundsStarted.size()) {
        const SoundStarted& s = world_.soundsStarted[soundsStartedSeen_++];
        ++summary_.soundsStarted;
        Emit(c.plugin, event::SoundStart{s.sound, s.level});
      } else if (c.slot == kSendRequestSlot) {
        if (c.sent.operation == kGetd) variablesRead_.insert(c.sent.variable);
        if (c.sent.operation == kSetd && writesSeen_ < world_.writes.size()) {
          const VariableWrite& w = world_.writes[writesSeen_++];
          if (w.code == kThrottle && !w.after.isInteger &&
              !(summary_.lowestThrottle && summary_.lowestThrottle->value <= w.after.real))
            summary_.lowestThrottle = LowestThrottle{c.plugin, w.after.real, time_};
          Emit(c.plugin, event::Write{w.code, w.before, w.after});
        }
      }
    }
  }

  void CountWarning(int plugin, const std::string& text) {
    for (auto& w : summary_.warnings)
      if (w.plugin == plugin && w.text == text) {
        ++w.count;
        return;
      }
    summary_.warnings.push_back({plugin, text, 1});
  }

  void CountTrap(int plugin, int slot) {
    for (auto& t : summary_.traps)
      if (t.plugin == plugin && t.slot == slot) {
        ++t.count;
        return;
      }
    summary_.traps.push_back({plugin, slot, 1});
  }

  FlightSummary Summary(long long frames) {
    summary_.frames = frames;
    summary_.start = scenario_.rows.front().t;
    summary_.end = time_;
    summary_.finalThrottle = world_.Real(kThrottle);
    summary_.camera = world_.activeCamera;
    summary_.pendingCamera = world_.requestedCamera;
    for (FourCC code : scenarioVariables_)
      if (!variablesRead_.count(code)) summary_.unreadVariables.push_back(code);
    summary_.stackFaults = host_.StackFaults();
    return summary_;
  }

  Host& host_;
  World& world_;
  const Scenario& scenario_;
  const FlightOptions& options_;
  const EventSink& sink_;

  long long frame_ = -1;
  double time_ = 0.0;
  double position_[3] = {0.0, 0.0, 0.0};
  double angles_[2] = {0.0, 0.0};
  std::vector<KeyPress> keys_;  // of the frame's rows
  std::vector<int> keyPlugins_, updatePlugins_;
  std::vector<bool> hasCamera_;

  // How far the call log and the world's logs have been reported.
  std::size_t callsSeen_ = 0, registrationsSeen_ = 0, textsSeen_ = 0, soundsLoadedSeen_ = 0,
              soundsStartedSeen_ = 0, writesSeen_ = 0;
  // What was last reported, to report changes only.
  std::optional<std::array<double, 3>> eye_;
  std::optional<std::array<float, 2>> view_;
  std::map<std::string, std::int32_t> animations_;

  std::vector<FourCC> scenarioVariables_;
  std::set<FourCC> variablesRead_;
  FlightSummary summary_;
};

}  // namespace

long long FrameCount(const Scenario& scenario, double rate) {
  if (scenario.rows.empty()) return 0;
  const double last = FrameOffset(scenario.rows.back().t, scenario.rows.front().t, rate);
  constexpr double kMax = 1e15;  // far beyond any run, and exact in a double
  return static_cast<long long>(std::min(last, kMax)) + 1;
}

FlightSummary Fly(Host& host, const Scenario& scenario, const FlightOptions& options,
                  const EventSink& sink) {
  if (!(options.rate > 0.0)) throw std::invalid_argument("frame rate must be above 0");
  if (scenario.rows.empty()) return {};
  return Flight(host, scenario, options, sink).Run();
}

}  // namespace simhost
