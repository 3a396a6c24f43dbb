// Flying a scenario: the host's frame loop over a Host whose plug-ins are
// loaded and started, turning what reached the host into events and a
// summary. Their words are made in one place, flight_text.h.
//
// Frames run at a fixed rate from the first row's time to the last; frame n
// is at t0 + n / rate, and a row belongs to the first frame at or after its
// time. Each frame, in this order:
//   1. a camera switch a plug-in asked for in an earlier frame takes effect;
//   2. the frame's rows are applied (a row's camera wins over that switch);
//   2a. with the engine model, the model steps (engine_model.h);
//   3. their keys go to every plug-in that set KeyCallback, in load order;
//   4. every UpdateCallback is called, in load order;
//   5. the CameraCallback of the plug-in that registered the active camera,
//      if any, with the reference position, the angles and a result array
//      of its own.
// What a plug-in writes stays in the world until a row sets it again.
//
// Invariants, asserted in the debug and sanitize builds:
//   - one thread calls the plug-ins: the one that made the host's first call;
//   - the call log is empty as a frame begins: each callback's calls are
//     collected as it returns;
//   - the Host flown is the current one, whose services the plug-ins call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "call_log.h"
#include "engine_model.h"
#include "host.h"
#include "scenario.h"

namespace host {

// The kinds of event, each with the name --json and the page know it by
// (kKind); EventData lists them once.
namespace event {
struct Row {  // the scenario applied a row
  static constexpr const char* kKind = "row";
  const ScenarioRow* row;
};
struct Registration {  // RegisterCode
  static constexpr const char* kKind = "register";
  std::int32_t registration;
  FourCC classCode;
  FourCC itemCode;
};
struct Text {  // ShowText
  static constexpr const char* kKind = "text";
  std::string text;
  std::int32_t duration;
};
struct SoundLoad {  // LoadSound
  static constexpr const char* kKind = "sound-load";
  std::string file;
  SoundHandle handle;
};
struct SoundStart {  // StartSound
  static constexpr const char* kKind = "sound-start";
  SoundHandle handle;
  float level;
};
struct Write {  // a "setd" request
  static constexpr const char* kKind = "write";
  FourCC variable;
  std::optional<Variable> before;  // empty when the host had no value
  Variable after;
};
struct CameraRequest {  // SelectCamera; takes effect next frame
  static constexpr const char* kKind = "camera-request";
  FourCC camera;
};
struct CameraSwitch {  // the active camera changed, by request or by a row
  static constexpr const char* kKind = "camera";
  FourCC from;
  FourCC to;
};
struct Eye {  // CameraCallback's result, when it changed
  static constexpr const char* kKind = "eye";
  std::array<double, 3> position;
};
struct View {  // SetViewDirection, when it changed
  static constexpr const char* kKind = "view";
  float pitch;
  float heading;
};
struct Animation {  // SetPartAnimation, when the value changed
  static constexpr const char* kKind = "animation";
  std::string name;
  std::optional<std::int32_t> before;
  std::int32_t value;
};
struct ServiceCall {  // any service call, with tracing on
  static constexpr const char* kKind = "call";
  host::Call call;
};
struct Model {  // what the engine model changed in the frame, after its rows
  static constexpr const char* kKind = "model";
  std::vector<std::pair<FourCC, double>> set;
};
struct Reads {  // what a plug-in read in a frame it did something in (FlightOptions::reads)
  static constexpr const char* kKind = "reads";
  // Each variable once, in the order first read, with the host's answer
  // then; empty when the host held no value.
  std::vector<std::pair<FourCC, std::optional<Variable>>> answers;
};
struct Unmodelled {  // a plug-in's first call to a slot not modelled here; the summary counts the rest
  static constexpr const char* kKind = "trap";  // the stored name of an unmodelled call (docs/simhost.md)
  int slot;
  SeenWords seen;  // what its stub saw (unmodelled_slots.h)
};
}  // namespace event

using EventData =
    std::variant<event::Row, event::Registration, event::Text, event::SoundLoad, event::SoundStart,
                 event::Write, event::CameraRequest, event::CameraSwitch, event::Eye, event::View,
                 event::Animation, event::ServiceCall, event::Unmodelled, event::Model, event::Reads>;

// "write": the event's kind.
inline const char* KindOf(const EventData& what) {
  return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kKind; }, what);
}

// Whose an event is when no plug-in's: the scenario's (rows and the camera
// switches they make) or the host's (switches it makes on request). Apart
// from kNoPlugin, a call made while no plug-in was being called.
constexpr int kScenarioSource = -2;
constexpr int kHostSource = -3;

struct FlightEvent {
  long long frame;  // -1 for what the plug-ins did while starting, before the first frame
  double time;      // seconds, the frame's time
  int plugin;       // index of the plug-in, or kScenarioSource / kHostSource
  EventData what;
};

using EventSink = std::function<void(const FlightEvent&)>;

struct FlightOptions {
  double rate = 20.0;  // frames per second
  bool trace = false;  // also an event::ServiceCall for every service call
  // Also, as each frame ends, an event::Reads for each plug-in that had an
  // event other than a call in it: why it did what it did, for the page.
  bool reads = false;
  bool strict = false;  // a call to a slot not modelled here is a fault of the run
  Model model = Model::None;  // Model::Engine: an event::Model in every frame it changes something
  // Called as each frame begins, with its number, its time and how many
  // frames there are; false stops the flight before that frame.
  std::function<bool(long long frame, double time, long long frames)> onFrame = nullptr;
};

struct WarningCount {
  int plugin;
  std::string text;
  long count;
};

// A plug-in's calls to a slot not modelled here.
struct UnmodelledCount {
  int plugin;
  int slot;
  long count;
};

// A flight stopped before its last frame: the first frame not flown, and why.
struct CutShort {
  long long frame;
  double time;
  std::string why;  // "SIGINT", "the output was closed": the flight's caller says
};

// The lowest throttle a plug-in wrote, and when.
struct LowestThrottle {
  int plugin;
  double value;
  double time;
};

// Where a run stopped short: at the first breach of the calling contract,
// since what follows would not be what a host computes.
struct FlightStop {
  long long frame;  // -1 while starting
  double time;
  long long planned;  // frames the run would have had
};

// A variable a plug-in read while the host held no value for it: the
// request's value stayed as the record held it. The first such read.
struct UnsetRead {
  FourCC variable;
  int plugin;
  long long frame;
  double time;
};

// A variable read with the other type than its value was set with: the
// value was handed over converted. The first such read of each plug-in.
struct TypeMismatch {
  FourCC variable;
  int plugin;
  bool readAsInteger;
  int setBy;  // the plug-in that wrote the value, or kScenarioSource
  long long frame;
  double time;
  long count;
};

struct FlightSummary {
  long long frames = 0;  // flown
  double start = 0.0, end = 0.0;       // times of the first and last frame
  std::vector<WarningCount> warnings;  // texts shown, in order of first showing
  long soundsLoaded = 0, soundsStarted = 0;
  std::optional<LowestThrottle> lowestThrottle;  // of the writes of "thro"
  std::optional<double> finalThrottle;           // what the host held at the end, if anyone set it
  FourCC camera = 0;                    // active in the last frame
  std::optional<FourCC> pendingCamera;  // asked for in the last frame
  std::vector<FourCC> unreadVariables;  // set by the scenario, read by no plug-in
  std::vector<UnsetRead> unsetReads;    // read by a plug-in while unset, each variable once
  std::vector<TypeMismatch> typeMismatches;  // each variable and reader once, in order
  std::vector<UnmodelledCount> unmodelled;  // each plug-in and slot once, in order
  std::vector<std::string> misuses;     // Host::MisuseTexts: services called at the wrong time or wrongly
  bool strict = false;                  // FlightOptions::strict: the unmodelled calls are faults
  std::vector<ContractFault> contractFaults;  // calls that broke the calling contract
  std::optional<FlightStop> stopped;         // set when a breach ended the run early
  std::optional<CutShort> cutShort;          // set when the caller stopped it; frames counts those flown
};

// The frame loop one frame at a time, for a flight whose rows come as it
// goes; Fly runs it over a scenario.
class Flight {
 public:
  // Frame 0 is at `start`. The service calls already in the host's log,
  // those of start-up, become frame -1 events here. The rate must be above 0.
  Flight(Host& host, double start, const FlightOptions& options, EventSink sink);
  ~Flight();
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;

  // Flies the next frame (steps 1 to 5 above), its rows those nextRow hands
  // out until it gives null; each is applied before the next is asked for.
  // False when a call broke the calling contract: the frame ended there, and
  // so should the flight.
  bool Frame(const std::function<const ScenarioRow*()>& nextRow);
  // Whether a call so far, starting included, broke the calling contract.
  bool Breached() const;
  double TimeOf(long long frame) const;
  // Of the frames flown so far.
  FlightSummary Summary() const;

 private:
  class State;
  std::unique_ptr<State> state_;
};

// Frames needed to fly rows from `first` to `last` at a rate; the CLI
// refuses absurd ones.
long long FrameCount(double first, double last, double rate);

// Flies the rows over the host's plug-ins (loaded and started) and its
// world as it stands, frame by frame from the first row's time to the last
// row's; onFrame may stop it short. The log is read and cleared after every
// callback, so that long runs stay small. The flight stops after the first
// call that breaks the calling contract (or before the first frame, if
// starting broke it).
FlightSummary Fly(Host& host, RowSource& rows, const FlightOptions& options, const EventSink& sink);

}  // namespace host
