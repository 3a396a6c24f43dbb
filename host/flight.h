// Flying a scenario: the host's tick loop over a Host whose plug-ins are
// loaded and started, turning what reached the host into events.
//
// Ticks (the simulator's frames) run at a fixed rate from the first row's
// time to the last; tick n is at t0 + n / rate, and a row belongs to the
// first tick at or after its time. Each tick, in this order:
//   1. a camera switch a plug-in asked for in an earlier tick takes effect;
//   2. the tick's rows are applied (a row's camera wins over that switch);
//   3. their keys go to every plug-in that set KeyCallback, in load order;
//   4. every UpdateCallback is called, in load order;
//   5. the CameraCallback of the plug-in that registered the active camera,
//      if any, with the reference position, the angles and a result array
//      of its own.
// What a plug-in writes stays in the world until a row sets it again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "call_log.h"
#include "host.h"
#include "scenario.h"

namespace host {

namespace event {
struct Row {  // the scenario applied a row
  const ScenarioRow* row;
};
struct Registration {  // RegisterCode
  std::int32_t registration;
  FourCC classCode;
  FourCC itemCode;
};
struct Text {  // ShowText
  std::string text;
  std::int32_t duration;
};
struct SoundLoad {  // LoadSound
  std::string file;
  SoundHandle handle;
};
struct SoundStart {  // StartSound
  SoundHandle handle;
  float level;
};
struct Write {  // a "setd" request
  FourCC variable;
  std::optional<Variable> before;  // empty when the host had no value
  Variable after;
};
struct CameraRequest {  // SelectCamera; takes effect next tick
  FourCC camera;
};
struct CameraSwitch {  // the active camera changed, by request or by a row
  FourCC from;
  FourCC to;
};
struct Eye {  // CameraCallback's result, when it changed
  std::array<double, 3> position;
};
struct View {  // SetViewDirection, when it changed
  float pitch;
  float heading;
};
struct Animation {  // SetPartAnimation, when the value changed
  std::string name;
  std::optional<std::int32_t> before;
  std::int32_t value;
};
struct ServiceCall {  // any service call, with tracing on
  host::Call call;
};
struct Trap {  // a slot the host does not provide
  int slot;
};
}  // namespace event

using EventData =
    std::variant<event::Row, event::Registration, event::Text, event::SoundLoad, event::SoundStart,
                 event::Write, event::CameraRequest, event::CameraSwitch, event::Eye, event::View,
                 event::Animation, event::ServiceCall, event::Trap>;

constexpr int kScenarioSource = -1;  // FlightEvent::plugin of rows and row-made switches
constexpr int kHostSource = -2;      // ...and of switches the host makes on request

struct FlightEvent {
  long long tick;  // -1 for what the plug-ins did while starting, before the first tick
  double time;     // seconds, the tick's time
  int plugin;      // index of the plug-in, or kScenarioSource / kHostSource
  EventData what;
};

using EventSink = std::function<void(const FlightEvent&)>;

struct FlightOptions {
  double rate = 20.0;  // ticks per second
  bool trace = false;  // also an event::ServiceCall for every service call
  // Called as each tick begins, with its number, its time and how many ticks there are.
  std::function<void(long long tick, double time, long long ticks)> onTick = nullptr;
};

struct WarningCount {
  int plugin;
  std::string text;
  long count;
};

struct TrapHit {
  int plugin;
  int slot;
  long count;
};

struct FlightSummary {
  long long ticks = 0;
  double start = 0.0, end = 0.0;       // times of the first and last tick
  std::vector<WarningCount> warnings;  // texts shown, in order of first showing
  long soundsLoaded = 0, soundsStarted = 0;
  FourCC camera = 0;                    // active in the last tick
  std::optional<FourCC> pendingCamera;  // asked for in the last tick
  std::vector<FourCC> unreadVariables;  // set by the scenario, read by no plug-in
  std::vector<TrapHit> traps;           // each plug-in and slot once, in order
  std::vector<std::string> stackFaults;  // Win32: calls that broke the stack contract
  std::vector<std::string> fpuFaults;    // calls that left the FPU other than they found it
};

// Ticks needed to fly a scenario at a rate; the CLI refuses absurd ones.
long long TickCount(const Scenario& scenario, double rate);

// Flies the scenario over the host's plug-ins (loaded and started) and its
// world as it stands; the rate must be above 0. Service calls already in
// the log, those of start-up, become tick -1 events. The log is read and
// cleared after every callback, so that long runs stay small.
FlightSummary Fly(Host& host, const Scenario& scenario, const FlightOptions& options,
                  const EventSink& sink);

}  // namespace host
