// The plug-ins' own cost per callback pass (native only).
//
// Every pass runs against the quiet host, whose services only answer. Beside
// each plug-in pass runs its baseline: a stand-in callback that makes the same
// service calls through the same quiet table, in the same order, with the same
// arguments and records, and nothing else. Plug-in time over baseline time is
// what the plug-in's logic and the frame's forwarding add to the calls the
// host pays for anyway.
//
// Before timing, each case checks its baseline twice: through the recording
// host, call for call (service, arguments and every byte of each record sent)
// against the plug-in's first pass; and through the quiet host, calls per
// service slot in one steady-state pass. A case that differs is skipped with
// the difference as its error, and the run fails.
//
// Plug-in and baseline are timed in alternating blocks within one benchmark,
// so that both meet the same machine; the counters plugin_ns, baseline_ns and
// ratio are per pass (the Time column is per pair of blocks). The table at the
// end gives the medians over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_common.h"
#include "aircraft.h"
#include "host.h"
#include "plugin_callbacks.h"
#include "quiet.h"
#include "text.h"

namespace {

using host::Host;
using host::Quiet;
using host::QuietWorld;
using host::World;

std::string PluginPath(const char* name) {
  return std::string(KT27_PLUGIN_DIR) + "/" + name + ".so";
}

// What the world holds in one case, alike for the quiet and the recording host.
struct Conditions {
  const char* aircraft = "KT-27";
  std::int32_t stateFlag = 0;
  std::int32_t soundStatus = 0;  // 0: every warning loads and starts the sound
  std::vector<std::pair<FourCC, double>> reals = {};
  std::vector<std::pair<FourCC, std::int32_t>> integers = {};
};

template <class W>
void Apply(const Conditions& c, W& world) {
  world.SetAircraftName(c.aircraft);
  world.activeCamera = fourcc("intr");
  world.stateFlag = c.stateFlag;
  world.soundStatus = c.soundStatus;
  for (const auto& [code, value] : c.reals) world.SetReal(code, value);
  for (const auto& [code, value] : c.integers) world.SetInteger(code, value);
}

void ResetQuiet() {
  QuietWorld& q = Quiet();
  q.variables = {};
  q.variableCount = 0;
}

// The baselines call through this: the quiet table when timed, the recording
// one when compared with the plug-in.
const HostServices* services = nullptr;

// The baselines' records and arguments, set before each case. The records
// hold the fields each request writes, as the plug-ins' do after their first pass.
struct BaselineData {
  ObjectHandle aircraft;
  char aircraftName[kAircraftNameSize];
  std::int32_t stateFlag;
  SoundHandle sound;
  VarRequest rpm, speed, altitude, climb, throttle, throttleWrite, oil, cht, carbHeat, mfss;
  double triple[3];
  float pitch, heading;
  std::int32_t rpmValue, speedValue, altitudeValue, climbValue, throttleValue;
} b;

VarRequest Record(FourCC operation, FourCC variable, FourCC valueType, std::int32_t index,
                  std::int32_t format, FourCC variable2) {
  VarRequest r{};
  r.operation = operation;
  r.variable = variable;
  r.valueType = valueType;
  r.index = index;
  r.format = format;
  r.variable2 = variable2;
  return r;
}

constexpr double kAngles[2] = {0.05, 1.2};
constexpr double kPosition[3] = {10, 20, 30};

void ResetBaseline() {
  b = {};
  const FourCC none = 0;
  b.rpm = Record(kGetd, fourcc("rpm1"), kReal, 1, kFormatDouble, none);
  b.speed = Record(kGetd, fourcc("sped"), none, 0, kFormatDouble, fourcc("sped"));
  b.altitude = Record(kGetd, fourcc("alti"), none, 0, kFormatDouble, fourcc("alti"));
  b.climb = Record(kGetd, fourcc("vsi_"), none, 0, kFormatDouble, fourcc("vsi_"));
  b.throttle = Record(kGetd, fourcc("thro"), none, 0, 0, fourcc("thro"));
  b.throttleWrite = Record(kSetd, fourcc("thro"), none, 0, 0, fourcc("thro"));
  b.oil = Record(kGetd, fourcc("oilT"), kReal, 1, kFormatDouble, none);
  b.cht = Record(kGetd, fourcc("eCHT"), kReal, 1, kFormatDouble, none);
  b.carbHeat = Record(kGetd, fourcc("chSw"), kInt, 0, kFormatInt, none);
  b.mfss = Record(kSetd, fourcc("mfSS"), none, 0, 0, none);
  // (0, pi + heading, d), with the eye distance at its initial 0.
  b.triple[0] = 0.0;
  b.triple[1] = 3.1415926 + kAngles[1];
  b.triple[2] = 0.0;
}

template <bool kOtherAircraft>
[[gnu::noinline]] void PLUGIN_CDECL CameraBaseline(std::int32_t, const double* position,
                                                   const double*, double* result) {
  ObjectHandle aircraft;
  services->GetUserAircraft(&aircraft);
  services->GetObjectName(&aircraft, b.aircraftName, kAircraftNameSize);
  double scratch;
  services->ObjectValue(&aircraft, &scratch);
  services->NamedPart(&aircraft, "head");
  if constexpr (kOtherAircraft) services->SelectCamera(fourcc("cock"));
  const Position3 placed =
      services->OffsetPosition(reinterpret_cast<const double(*)[3]>(position), &b.triple);
  result[0] = placed.v[0];
  result[1] = placed.v[1];
  result[2] = placed.v[2];
  services->SetViewDirection(b.pitch, b.heading, 0);
  services->SendRequest(&b.rpm);
  services->SendRequest(&b.speed);
  services->SendRequest(&b.altitude);
  services->SendRequest(&b.climb);
  services->SendRequest(&b.throttle);
  services->SetPartAnimation(&aircraft, "rpm_aig", b.rpmValue);
  services->SetPartAnimation(&aircraft, "sped_aig01", b.speedValue);
  services->SetPartAnimation(&aircraft, "alti_aig", b.altitudeValue);
  services->SetPartAnimation(&aircraft, "vsi_aig02", b.climbValue);
  services->SetPartAnimation(&aircraft, "thro_aig", b.throttleValue);
  services->SetPartAnimation(&aircraft, "arm_left", b.throttleValue);
}

[[gnu::noinline]] void PLUGIN_CDECL KeyBaseline(std::int32_t, std::int32_t) {
  services->CurrentCamera();
}

enum class Engine { kOtherAircraft, kQuiet, kWarning, kColdOil };

void SoundStep() {
  services->SoundStatus(b.sound);
  b.sound = services->LoadSound("test.wav");
  services->StartSound(b.sound, 0.75f);
}

template <Engine kEngine>
[[gnu::noinline]] void PLUGIN_CDECL UpdateBaseline() {
  services->GetUserAircraft(&b.aircraft);
  services->GetObjectName(&b.aircraft, b.aircraftName, kAircraftNameSize);
  services->ObjectState(&b.aircraft, &b.stateFlag);
  if constexpr (kEngine != Engine::kOtherAircraft) {
    services->SendRequest(&b.rpm);
    services->SendRequest(&b.oil);
    services->SendRequest(&b.carbHeat);
    services->SendRequest(&b.cht);
  }
  if constexpr (kEngine == Engine::kWarning) {
    SoundStep();
    b.mfss.value.integer = 0;
    services->SendRequest(&b.mfss);
    b.mfss.value.integer = 3;
    services->SendRequest(&b.mfss);
    services->ShowText("Light touch on the throttle, please!", 30);
  }
  if constexpr (kEngine == Engine::kColdOil) {
    services->SendRequest(&b.throttle);
    SoundStep();
    services->SendRequest(&b.throttleWrite);
    services->ShowText("Oil T too low!", 30);
  }
}

// One kind of pass: exactly one member is set.
struct Pass {
  CameraCallbackFn camera = nullptr;
  KeyCallbackFn key = nullptr;
  UpdateCallbackFn update = nullptr;
};

struct Case {
  const char* name;
  const char* plugin;
  Conditions conditions;
  Pass baseline;
  double throttle = 0.0;  // put back before every pass: the cold-oil rule cuts it
};

// A pass with the same arguments the timed loops use (left arrow for a key).
void RunPass(const Pass& p) {
  double result[3];
  if (p.camera) p.camera(0, kPosition, kAngles, result);
  if (p.key) p.key(75, 0);
  if (p.update) p.update();
}

Pass Callbacks(host::LoadedPlugin& plugin, const Pass& like) {
  const PluginCallbacks& c = plugin.Callbacks();
  Pass p;
  if (like.camera) p.camera = c.CameraCallback;
  if (like.key) p.key = c.KeyCallback;
  if (like.update) p.update = c.UpdateCallback;
  return p;
}

struct Sent {
  std::string text;
  std::optional<VarRequest> record;
};

std::vector<Sent> TakeCalls(Host& host) {
  std::vector<Sent> sent;
  for (const auto& call : host.Calls()) {
    const auto* request = call.As<host::SendRequestCall>();
    sent.push_back({host::CallText(call), request ? std::optional(request->sent) : std::nullopt});
  }
  host.ClearCalls();
  return sent;
}

std::string Mismatch(const std::vector<Sent>& plugin, const std::vector<Sent>& baseline) {
  const std::size_t n = std::max(plugin.size(), baseline.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string p = i < plugin.size() ? plugin[i].text : "nothing";
    const std::string q = i < baseline.size() ? baseline[i].text : "nothing";
    if (p != q) return "call " + std::to_string(i + 1) + ": plug-in " + p + ", baseline " + q;
    const auto& r = plugin[i].record;
    const auto& s = baseline[i].record;
    if (r && s && std::memcmp(&*r, &*s, sizeof *r) != 0)
      return "call " + std::to_string(i + 1) + ": " + p + " sends a different record";
  }
  return {};
}

using SlotCounts = std::array<std::uint32_t, kHostServiceSlots>;

SlotCounts QuietCallsOf(const Pass& p) {
  const SlotCounts before = Quiet().calls;
  RunPass(p);
  SlotCounts counts = Quiet().calls;
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] -= before[i];
  return counts;
}

std::string SlotText(const SlotCounts& counts) {
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (counts[i]) text += (text.empty() ? "" : " ") + std::to_string(i) + "x" + std::to_string(counts[i]);
  return text.empty() ? "none" : text;
}

// The plug-in loaded afresh, its baseline checked against it; the error text
// if the baseline does not make the plug-in's calls.
struct Prepared {
  Host host;
  Pass plugin;
  std::string error;
};

void Prepare(const Case& c, Prepared& out) {
  Host& host = out.host;
  ResetBaseline();

  // Call for call through the recording host, both from their first pass.
  const int recording = host.LoadAndStart(PluginPath(c.plugin), {.privateCopy = true});
  host.world = World{};
  Apply(c.conditions, host.world);
  host.ClearCalls();
  RunPass(Callbacks(host.Plugin(recording), c.baseline));
  const auto pluginCalls = TakeCalls(host);
  if (host.world.viewDirection) {
    b.pitch = (*host.world.viewDirection)[0];
    b.heading = (*host.world.viewDirection)[1];
  }
  auto& animations = host.world.animations;
  b.rpmValue = animations["rpm_aig"];
  b.speedValue = animations["sped_aig01"];
  b.altitudeValue = animations["alti_aig"];
  b.climbValue = animations["vsi_aig02"];
  b.throttleValue = animations["thro_aig"];
  b.throttleWrite.value.real = c.throttle * 0.8;

  host.world = World{};
  Apply(c.conditions, host.world);
  services = &Host::ServicesTable();
  RunPass(c.baseline);
  const auto baselineCalls = TakeCalls(host);
  if (std::string m = Mismatch(pluginCalls, baselineCalls); !m.empty()) {
    out.error = m;
    return;
  }

  // Calls per slot through the quiet host, in a steady-state pass.
  const int quiet = host.LoadAndStart(PluginPath(c.plugin), {.privateCopy = true, .quiet = true});
  ResetQuiet();
  Apply(c.conditions, Quiet());
  services = &host::QuietServicesTable();
  out.plugin = Callbacks(host.Plugin(quiet), c.baseline);
  RunPass(out.plugin);
  RunPass(c.baseline);
  const SlotCounts pluginCounts = QuietCallsOf(out.plugin);
  const SlotCounts baselineCounts = QuietCallsOf(c.baseline);
  if (pluginCounts != baselineCounts)
    out.error = "calls per slot: plug-in " + SlotText(pluginCounts) + ", baseline " +
                SlotText(baselineCounts);
}

// Passes per timed block. Large enough that reading the clock twice a block
// is lost in it, even for the shortest pass.
constexpr int kBlock = 2048;

// Nanoseconds for kBlock passes of p, with the arguments RunPass uses.
double Block(const Pass& p, QuietWorld::Value* throttle, double throttleValue) {
  const auto start = std::chrono::steady_clock::now();
  if (p.camera) {
    double result[3];
    for (int i = 0; i < kBlock; ++i) {
      p.camera(0, kPosition, kAngles, result);
      benchmark::DoNotOptimize(result);
    }
  } else if (p.key) {
    // The left arrow held down, as the host delivers a held key.
    for (int i = 0; i < kBlock; ++i) p.key(75, 0);
  } else {
    for (int i = 0; i < kBlock; ++i) {
      throttle->real = throttleValue;
      p.update();
    }
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Plug-in and baseline in turn, one block of each per iteration
// (TimeInTurn); the counters are per pass.
void Time(benchmark::State& state, const Case& c) {
  Prepared prepared;
  Prepare(c, prepared);
  if (!prepared.error.empty()) {
    state.SkipWithError(prepared.error.c_str());
    return;
  }
  Pass plugin = prepared.plugin, baseline = c.baseline;
  benchmark::DoNotOptimize(plugin);
  benchmark::DoNotOptimize(baseline);
  QuietWorld::Value* throttle = Quiet().Entry(fourcc("thro"));
  TimeInTurn(
      state, kBlock, "plugin_ns", [&] { return Block(plugin, throttle, c.throttle); }, "baseline_ns",
      [&] { return Block(baseline, throttle, c.throttle); });
}

const FourCC rpm1 = fourcc("rpm1"), oilT = fourcc("oilT"), eCHT = fourcc("eCHT"),
             chSw = fourcc("chSw"), thro = fourcc("thro");

const std::vector<Case>& Cases() {
  const std::vector<std::pair<FourCC, double>> flight = {
      {rpm1, 2400}, {fourcc("sped"), 120}, {fourcc("alti"), 1500}, {fourcc("vsi_"), -300}, {thro, 0.8}};
  const auto engine = [](double rpm, double oil, double cht) {
    return std::vector<std::pair<FourCC, double>>{{rpm1, rpm}, {oilT, oil}, {eCHT, cht}, {thro, 0.9}};
  };
  const std::vector<std::pair<FourCC, std::int32_t>> carbHeatOff = {{chSw, 0}};
  static const std::vector<Case> cases = {
      {"CameraCallback, KT-27", "eyepoint", {.reals = flight}, {.camera = CameraBaseline<false>}},
      {"CameraCallback, other aircraft", "eyepoint", {.aircraft = "KT-28", .reals = flight},
       {.camera = CameraBaseline<true>}},
      {"KeyCallback, arrow key held", "eyepoint", {.reals = flight}, {.key = KeyBaseline}},
      // rpm / cht = 12, oil warm: no rule fires.
      {"UpdateCallback, quiet engine", "enginewatch",
       {.reals = engine(1200, 60, 100), .integers = carbHeatOff},
       {.update = UpdateBaseline<Engine::kQuiet>}, 0.9},
      // rpm / cht = 25 > 21: the throttle-care warning alone.
      {"UpdateCallback, one warning", "enginewatch",
       {.reals = engine(2500, 60, 100), .integers = carbHeatOff},
       {.update = UpdateBaseline<Engine::kWarning>}, 0.9},
      // Cold oil at 2500 rpm; rpm / cht = 16.7 and cht under 171: the oil rule alone.
      {"UpdateCallback, cold oil", "enginewatch",
       {.reals = engine(2500, 30, 150), .integers = carbHeatOff},
       {.update = UpdateBaseline<Engine::kColdOil>}, 0.9},
      {"UpdateCallback, other aircraft", "enginewatch",
       {.aircraft = "KT-28", .reals = engine(2500, 30, 150), .integers = carbHeatOff},
       {.update = UpdateBaseline<Engine::kOtherAircraft>}, 0.9},
  };
  return cases;
}

// The console report, then one table: per pass, plug-in and baseline, and
// their ratio; each the median over the repetitions when there are some.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      Row& row = rows_[run.run_name.function_name];
      if (run.error_occurred) {
        row.error = run.error_message;
        failed_ = true;
        continue;
      }
      if (!ForTheTable(run)) continue;
      const auto counter = [&run](const char* name) { return run.counters.at(name).value; };
      row.values = {counter("plugin_ns"), counter("baseline_ns"), counter("ratio")};
    }
  }

  void Finalize() override {
    std::FILE* out = stdout;
    std::fflush(out);
    std::fprintf(out, "\n| case | plug-in ns/pass | baseline ns/pass | ratio |\n|---|---:|---:|---:|\n");
    for (const Case& c : Cases()) {
      const auto it = rows_.find(c.name);
      if (it == rows_.end()) continue;
      const Row& r = it->second;
      if (!r.error.empty())
        std::fprintf(out, "| %s | skipped: %s | | |\n", c.name, r.error.c_str());
      else if (r.values)
        std::fprintf(out, "| %s | %.1f | %.1f | %.2f |\n", c.name, (*r.values)[0], (*r.values)[1],
                     (*r.values)[2]);
    }
  }

  bool Failed() const { return failed_; }

 private:
  struct Row {
    std::optional<std::array<double, 3>> values;  // plug-in ns, baseline ns, ratio
    std::string error;
  };
  std::map<std::string, Row> rows_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  bool console = true;
  if (!InitializeWithDefaults(argc, argv, console)) return 1;

  for (const Case& c : Cases())
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) { Time(state, c); })
        ->Unit(benchmark::kMicrosecond);
  TableReporter reporter;
  RunBenchmarks(console, reporter);
  return reporter.Failed() ? 1 : 0;
}
