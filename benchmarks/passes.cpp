/*
 * Defines the benchmark cases, proves that plug-in, baseline and floor make the same service
 * calls, and measures their passes. Prepare first records one pass of each on a recording host and
 * compares them, then loads quiet copies whose callbacks Block times and CountInstructions
 * single-steps. All quiet copies share the one world behind Quiet(), so UseConditions has to set
 * it for a case before that case is measured, and an update pass needs its throttle put back
 * before each run. Results travel as rows, written and read as tab-separated text, and PrintTable
 * joins the rows of several targets by case name.
 */
#include "passes.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#endif

#include "baseline_arguments.h"

namespace bench {
namespace {

using host::Host;
using host::Quiet;
using host::QuietWorld;
using host::World;

std::string PluginPath(const char* name) { return std::string(KT27_PLUGIN_DIR) + "/" + name + KT27_PLUGIN_EXT; }
std::string BaselinePath(const char* name) {
  return std::string(KT27_BASELINE_DIR) + "/" + name + KT27_PLUGIN_EXT;
}

// A template so that the recording World and the QuietWorld get identical conditions. It only sets
// values and clears none, so callers empty the world first.
template <class W>
void Apply(const Conditions& c, W& world) {
  world.SetAircraftName(c.aircraft);
  world.activeCamera = fourcc("intr");
  world.stateFlag = c.stateFlag;
  world.soundStatus = c.soundStatus;
  for (const auto& [code, value] : c.reals) world.SetReal(code, value);
  for (const auto& [code, value] : c.integers) world.SetInteger(code, value);
}

// The first angle must stay within 1.5 either way: the floor built for eye distance 0 uses the
// angle in place of its tangent and relies on the two having the same sign.
constexpr double kAngles[2] = {0.05, 1.2};
constexpr double kPosition[3] = {10, 20, 30};
constexpr std::int32_t kLeftArrow = 75;

// The arguments of every pass, as words for the instruction counter.
std::array<std::uintptr_t, 4> Arguments(PassKind kind, double* result) {
  // The words follow each callback's parameter order, with zeros for those it does not take. The
  // camera's last word points at the caller's result array, which must live until the call has
  // returned.
  switch (kind) {
    case PassKind::kCamera:
      return {0, reinterpret_cast<std::uintptr_t>(kPosition), reinterpret_cast<std::uintptr_t>(kAngles),
              reinterpret_cast<std::uintptr_t>(result)};
    case PassKind::kKey: return {kLeftArrow, 0, 0, 0};
    case PassKind::kUpdate: break;
  }
  return {};
}

// The cold-oil pass sends 0.8 times the throttle it reads. Without this reset, repeated passes
// would work on 0.9, 0.72, 0.576 and so on instead of the case's value. Camera and key passes only
// read the throttle, so they are left alone.
void PutThrottleBack(const Case& c) {
  if (c.kind == PassKind::kUpdate) Quiet().Entry(fourcc("thro"))->real = c.throttle;
}

// The pass through the host's own call, as the recording check makes it.
void CallPass(Host& host, int plugin, PassKind kind) {
  double result[3];
  switch (kind) {
    case PassKind::kCamera: host.CallCamera(plugin, kPosition, kAngles, result); break;
    case PassKind::kKey: host.CallKey(plugin, kLeftArrow, 0); break;
    case PassKind::kUpdate: host.CallUpdate(plugin); break;
  }
}

// The pointer leads into the loaded library, so a Pass is usable only while that library stays
// loaded.
Pass CallbackOf(host::LoadedPlugin& plugin, PassKind kind) {
  const PluginCallbacks& c = plugin.Callbacks();
  switch (kind) {
    case PassKind::kCamera: return {kind, reinterpret_cast<const void*>(c.CameraCallback)};
    case PassKind::kKey: return {kind, reinterpret_cast<const void*>(c.KeyCallback)};
    case PassKind::kUpdate: break;
  }
  return {kind, reinterpret_cast<const void*>(c.UpdateCallback)};
}

// The text serves both the comparison and the error message; the record is present only for a
// SendRequest call, so that its bytes can be compared as well.
struct Sent {
  std::string text;
  std::optional<VarRequest> record;
};

struct Recorded {
  std::vector<Sent> calls;
  BaselineArguments arguments;  // what the pass passed that a baseline is handed
};

// The case's key presses on a freshly started plug-in, through the host's
// call or, for a quiet one, straight to its callback.
constexpr std::int32_t kRightArrow = 77, kModifier = 1;
void PressKeysFirst(Host& host, int plugin, const Case& c) {
  for (int i = 0; i < c.eyeDistanceSteps; ++i) host.CallKey(plugin, kRightArrow, kModifier);
}
void PressKeysFirst(host::LoadedPlugin& plugin, const Case& c) {
  for (int i = 0; i < c.eyeDistanceSteps; ++i) plugin.Callbacks().KeyCallback(kRightArrow, kModifier);
}

// The recording host's calls of one first pass of a freshly started library,
// after the case's key presses if it is the plug-in.
Recorded RecordedPass(Host& host, int plugin, const Case& c, bool isPlugin) {
  // A fresh world keeps what an earlier library wrote, such as a lowered throttle, out of this
  // recording.
  host.world = World{};
  Apply(c.conditions, host.world);
  if (isPlugin) PressKeysFirst(host, plugin, c);
  // Drops the calls made by starting up and by the key presses, so that only the pass itself is
  // compared.
  host.ClearCalls();
  CallPass(host, plugin, c.kind);
  Recorded r;
  std::size_t animation = 0;
  for (const host::Call& call : host.Calls()) {
    const auto* request = call.As<host::SendRequestCall>();
    r.calls.push_back({host::CallText(call), request ? std::optional(request->sent) : std::nullopt});
    if (const auto* offset = call.As<host::OffsetPositionCall>())
      std::copy(offset->offset.begin(), offset->offset.end(), r.arguments.offset);
    if (const auto* view = call.As<host::SetViewDirectionCall>()) {
      r.arguments.pitch = view->pitch;
      r.arguments.heading = view->heading;
    }
    // The values are stored in call order, which is the order the baseline plays them back in.
    // With the flight's 2400 rpm the first is 2400 * 0.0089 = 21.36, cut to 21. Calls past the
    // sixth are not stored, which keeps the index inside the array.
    if (const auto* set = call.As<host::SetPartAnimationCall>(); set && animation < 6)
      r.arguments.animations[animation++] = set->value;
    // The operation is tested too, because the pass also sends a read of the same variable.
    if (request && request->sent.operation == kSetd && request->sent.variable == fourcc("thro"))
      r.arguments.throttleCut = request->sent.value.real;
  }
  host.ClearCalls();
  return r;
}

// The plug-in's arguments, handed to a baseline (baseline_arguments.h).
void Hand(Host& host, int baseline, const BaselineArguments& arguments) {
  // The callback takes a pointer to a pointer, hence the local variable whose address is passed.
  // The baselines copy what they need during the call, so the arguments need not outlive it, and
  // they read through a const pointer, so the const_cast leads to no write.
  auto* block = reinterpret_cast<std::int32_t*>(const_cast<BaselineArguments*>(&arguments));
  host.CallMessage(baseline, 0, 0, &block);
}

std::string Mismatch(const std::vector<Sent>& plugin, const std::vector<Sent>& baseline) {
  // Running to the longer length makes a missing or extra call show up as "nothing" against a real
  // call. That difference returns before the records are indexed, so the indexing below stays
  // inside both lists.
  const std::size_t n = std::max(plugin.size(), baseline.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string p = i < plugin.size() ? plugin[i].text : "nothing";
    const std::string q = i < baseline.size() ? baseline[i].text : "nothing";
    if (p != q) return "call " + std::to_string(i + 1) + ": plug-in " + p + ", baseline " + q;
    const auto& r = plugin[i].record;
    const auto& s = baseline[i].record;
    // Compares the whole record, including fields the pass never assigned, so a difference that
    // the call's text does not show is still caught.
    if (r && s && std::memcmp(&*r, &*s, sizeof *r) != 0)
      return "call " + std::to_string(i + 1) + ": " + p + " sends a different record";
  }
  return {};
}

using SlotCounts = std::array<std::uint32_t, kHostServiceSlots>;

// The world's counters keep running across passes, so one pass's calls are the difference.
// Unsigned subtraction gives the right count even if a counter wraps around in between.
SlotCounts QuietCallsOf(const Pass& p) {
  const SlotCounts before = Quiet().calls;
  RunPass(p);
  SlotCounts counts = Quiet().calls;
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] -= before[i];
  return counts;
}

// Two calls through slot 3 and one through slot 7 read "3x2 7x1"; slots without calls are left
// out.
std::string SlotText(const SlotCounts& counts) {
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (counts[i]) text += (text.empty() ? "" : " ") + std::to_string(i) + "x" + std::to_string(counts[i]);
  return text.empty() ? "none" : text;
}

double NowNs() {
#if defined(_WIN32)
  // The counter's frequency does not change while the system runs, so it is asked for once. At 10
  // MHz, for example, a tick is 100 ns.
  static const double nsPerTick = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1e9 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * nsPerTick;
#else
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

}  // namespace

const std::vector<Case>& Cases() {
  const FourCC rpm1 = fourcc("rpm1"), oilT = fourcc("oilT"), eCHT = fourcc("eCHT"), thro = fourcc("thro");
  // The baselines' animation values come from this flight.
  const std::vector<std::pair<FourCC, double>> flight = {
      {rpm1, 2400}, {fourcc("sped"), 120}, {fourcc("alti"), 1500}, {fourcc("vsi_"), -300}, {thro, 0.8}};
  const auto engine = [&](double rpm, double oil, double cht) {
    return std::vector<std::pair<FourCC, double>>{{rpm1, rpm}, {oilT, oil}, {eCHT, cht}, {thro, 0.9}};
  };
  const std::vector<std::pair<FourCC, std::int32_t>> carbHeatOff = {{fourcc("chSw"), 0}};
  // Built on the first call and kept, so the returned reference stays good. In an update case the
  // number after the conditions must equal their "thro" value: the recording starts from the
  // conditions, while PutThrottleBack uses that number. The names are also the keys by which
  // PrintTable finds rows, so they must be unique.
  static const std::vector<Case> cases = {
      // The eye distance as loaded, 0: the tangent's value does not matter.
      {"CameraCallback, KT-27, eye distance 0", "eyepoint", "eyepoint_baseline", "eyepoint_floor",
       PassKind::kCamera, {.reals = flight}},
      // One step out, 0.1: the tangent's value matters.
      {"CameraCallback, KT-27, eye distance 0.1", "eyepoint", "eyepoint_baseline", "eyepoint_floor_eye_distance",
       PassKind::kCamera, {.reals = flight}, 0.0, 1},
      {"CameraCallback, other aircraft, eye distance 0", "eyepoint", "eyepoint_baseline_other", "eyepoint_floor",
       PassKind::kCamera, {.aircraft = "KT-28", .reals = flight}},
      {"KeyCallback, arrow key held", "eyepoint", "eyepoint_baseline", "eyepoint_floor", PassKind::kKey,
       {.reals = flight}},
      // rpm / cht = 12, oil warm: no rule fires.
      {"UpdateCallback, quiet engine", "enginewatch", "enginewatch_baseline_quiet", "enginewatch_floor",
       PassKind::kUpdate, {.reals = engine(1200, 60, 100), .integers = carbHeatOff}, 0.9},
      // rpm / cht = 25 > 21: the throttle-care warning alone.
      {"UpdateCallback, one warning", "enginewatch", "enginewatch_baseline_warning", "enginewatch_floor",
       PassKind::kUpdate, {.reals = engine(2500, 60, 100), .integers = carbHeatOff}, 0.9},
      // Cold oil at 2500 rpm; rpm / cht = 16.7 and cht under 171: the oil rule alone.
      {"UpdateCallback, cold oil", "enginewatch", "enginewatch_baseline_cold_oil", "enginewatch_floor",
       PassKind::kUpdate, {.reals = engine(2500, 30, 150), .integers = carbHeatOff}, 0.9},
      {"UpdateCallback, other aircraft", "enginewatch", "enginewatch_baseline_other", "enginewatch_floor",
       PassKind::kUpdate, {.aircraft = "KT-28", .reals = engine(2500, 30, 150), .integers = carbHeatOff}, 0.9},
  };
  return cases;
}

void RunPass(const Pass& p) {
  double result[3];
  switch (p.kind) {
    case PassKind::kCamera:
      reinterpret_cast<CameraCallbackFn>(p.callback)(0, kPosition, kAngles, result);
      break;
    case PassKind::kKey: reinterpret_cast<KeyCallbackFn>(p.callback)(kLeftArrow, 0); break;
    case PassKind::kUpdate: reinterpret_cast<UpdateCallbackFn>(p.callback)(); break;
  }
}

// Returns the nanoseconds of the whole block, not of one pass. The kind is chosen once outside the
// loops, so no pass pays for the switch. An update case needs UseConditions to have run first.
double Block(const Pass& p, const Case& c, int passes) {
  // The loops call through a pointer the compiler cannot see through.
  const void* volatile opaque = p.callback;
  const void* callback = opaque;
  const double start = NowNs();
  switch (p.kind) {
    case PassKind::kCamera: {
      const auto camera = reinterpret_cast<CameraCallbackFn>(callback);
      double result[3];
      for (int i = 0; i < passes; ++i) {
        camera(0, kPosition, kAngles, result);
        // Makes the compiler assume that result is read and memory changed here, so it cannot drop
        // or merge work between passes.
        asm volatile("" : : "r"(result) : "memory");
      }
      break;
    }
    case PassKind::kKey: {
      const auto key = reinterpret_cast<KeyCallbackFn>(callback);
      for (int i = 0; i < passes; ++i) key(kLeftArrow, 0);  // held down, as the host delivers it
      break;
    }
    case PassKind::kUpdate: {
      const auto update = reinterpret_cast<UpdateCallbackFn>(callback);
      // Looked up once, so that each pass pays only for a store. The entry must stay in place for
      // the whole block, so nothing may reset the world's variables meanwhile.
      QuietWorld::Value* throttle = Quiet().Entry(fourcc("thro"));
      for (int i = 0; i < passes; ++i) {
        throttle->real = c.throttle;
        update();
      }
      break;
    }
  }
  return NowNs() - start;
}

// On a mismatch in the recorded passes it returns early with error set and the callbacks not
// filled in, so a caller must look at error before it counts or times anything.
void Prepare(const Case& c, Prepared& out) {
  Host& host = out.host;
  const Recorded plugin =
      RecordedPass(host, host.LoadAndStart(PluginPath(c.plugin), {.privateCopy = true}), c, true);
  const int recordedBaseline = host.LoadAndStart(BaselinePath(c.baseline), {.privateCopy = true});
  // This has to come before the baseline's recorded pass, which would otherwise send its initial
  // zeros as arguments and fail the comparison.
  Hand(host, recordedBaseline, plugin.arguments);
  if (std::string m = Mismatch(plugin.calls, RecordedPass(host, recordedBaseline, c, false).calls); !m.empty()) {
    out.error = m;
    return;
  }
  const int recordedFloor = host.LoadAndStart(BaselinePath(c.floor), {.privateCopy = true});
  if (std::string m = Mismatch(plugin.calls, RecordedPass(host, recordedFloor, c, false).calls); !m.empty()) {
    out.error = "floor: " + m;
    return;
  }

  const int quietPlugin = host.LoadAndStart(PluginPath(c.plugin), {.privateCopy = true, .quiet = true});
  const int quietBaseline = host.LoadAndStart(BaselinePath(c.baseline), {.privateCopy = true, .quiet = true});
  const int quietFloor = host.LoadAndStart(BaselinePath(c.floor), {.privateCopy = true, .quiet = true});
  // The quiet baseline is a separately loaded copy with statics of its own, so it is handed the
  // arguments again.
  Hand(host, quietBaseline, plugin.arguments);
  // The conditions come before the key presses because the key callback asks for the current
  // camera, which the conditions set.
  UseConditions(c);
  PressKeysFirst(host.Plugin(quietPlugin), c);
  out.plugin = CallbackOf(host.Plugin(quietPlugin), c.kind);
  out.baseline = CallbackOf(host.Plugin(quietBaseline), c.kind);
  out.floor = CallbackOf(host.Plugin(quietFloor), c.kind);
  out.pluginImage = ImageOf(out.plugin.callback);
  out.baselineImage = ImageOf(out.baseline.callback);
  out.floorImage = ImageOf(out.floor.callback);
  // A pass of each beforehand, so that work done only on a first pass does not enter the counts
  // below.
  RunPass(out.plugin);
  RunPass(out.baseline);
  RunPass(out.floor);
  PutThrottleBack(c);
  // Only the number of calls per slot is compared here, not order or arguments. It shows whether a
  // later pass still makes the same calls in all three, which the recording of a first pass cannot
  // tell.
  const SlotCounts pluginCounts = QuietCallsOf(out.plugin);
  PutThrottleBack(c);
  const SlotCounts baselineCounts = QuietCallsOf(out.baseline);
  PutThrottleBack(c);
  const SlotCounts floorCounts = QuietCallsOf(out.floor);
  if (pluginCounts != baselineCounts)
    out.error = "calls per slot: plug-in " + SlotText(pluginCounts) + ", baseline " + SlotText(baselineCounts);
  else if (pluginCounts != floorCounts)
    out.error = "calls per slot: plug-in " + SlotText(pluginCounts) + ", floor " + SlotText(floorCounts);
}

// Needed whenever another case is taken up, since the cases share one quiet world. The call
// counters are not reset here, which is why QuietCallsOf works with differences.
void UseConditions(const Case& c) {
  QuietWorld& q = Quiet();
  q.variables = {};
  q.variableCount = 0;
  Apply(c.conditions, q);
  PutThrottleBack(c);
}

Counted CountInstructions(const Prepared& prepared, const Case& c) {
  const auto count = [&](const Pass& p, const Image& own, Instructions& into) {
    // Three passes must count alike: a steady state has nothing left to set up.
    for (int i = 0; i < 3; ++i) {
      double result[3];
      PutThrottleBack(c);
      const std::array<std::uintptr_t, 4> words = Arguments(p.kind, result);
      const StepCount s = CountCall(own, p.callback, {words[0], words[1], words[2], words[3]});
      const Instructions pass{s.own, s.elsewhere};
      // At this point into still holds the previous pass's count, so each pass is compared with
      // the one before; the first has nothing to compare with.
      if (i > 0 && (pass.own != into.own || pass.services != into.services)) return false;
      into = pass;
    }
    return true;
  };
  // After one pass of each in these conditions: the world's variables made.
  UseConditions(c);
  RunPass(prepared.plugin);
  RunPass(prepared.baseline);
  RunPass(prepared.floor);
  Counted counted;
  // Stops at the first library whose count moves, leaving the counts of those after it at their
  // defaults, so the numbers are of use only when error is empty.
  if (!count(prepared.plugin, prepared.pluginImage, counted.plugin) ||
      !count(prepared.baseline, prepared.baselineImage, counted.baseline) ||
      !count(prepared.floor, prepared.floorImage, counted.floor))
    counted.error = "the instruction count moved from one pass to the next";
  return counted;
}

// Eleven fields to a line, with the error last because it is often empty. Seventeen significant
// digits bring a double back exactly. A name or error must hold no tab or line break, since
// ReadRows splits on them.
void WriteRows(std::FILE* out, const std::vector<Row>& rows) {
  for (const Row& r : rows)
    std::fprintf(out,
                 "%s\t%.17g\t%.17g\t%.17g\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64
                 "\t%" PRIu64 "\t%s\n",
                 r.name.c_str(), r.pluginNs, r.baselineNs, r.timeRatio, r.plugin.own, r.plugin.services,
                 r.baseline.own, r.baseline.services, r.floor.own, r.floor.services, r.error.c_str());
}

std::vector<Row> ReadRows(std::FILE* in) {
  std::vector<Row> rows;
  char line[1024];
  while (std::fgets(line, sizeof line, in)) {
    std::vector<std::string> fields;
    std::string field;
    // Stopping at a carriage return as well lets rows written with Windows line endings read the
    // same.
    for (const char* p = line; *p && *p != '\n' && *p != '\r'; ++p) {
      if (*p == '\t') {
        fields.push_back(field);
        field.clear();
      } else {
        field += *p;
      }
    }
    // The last field has no tab after it, so it is added here; an empty error still counts as the
    // eleventh field.
    fields.push_back(field);
    // Lines of any other shape are skipped. In those that remain the numbers must parse, because
    // std::stod and std::stoull throw when they cannot.
    if (fields.size() != 11) continue;
    Row r;
    r.name = fields[0];
    r.pluginNs = std::stod(fields[1]);
    r.baselineNs = std::stod(fields[2]);
    r.timeRatio = std::stod(fields[3]);
    r.plugin = {std::stoull(fields[4]), std::stoull(fields[5])};
    r.baseline = {std::stoull(fields[6]), std::stoull(fields[7])};
    r.floor = {std::stoull(fields[8]), std::stoull(fields[9])};
    r.error = fields[10];
    rows.push_back(r);
  }
  return rows;
}

void PrintTable(std::FILE* out, const std::vector<std::pair<std::string, std::vector<Row>>>& targets) {
  std::fprintf(out,
               "\n| case | target | plug-in ns/pass | baseline ns/pass | time ratio "
               "| plug-in instructions (own + services) | baseline instructions (own + services) "
               "| instruction ratio | floor instructions (own + services) | instruction ratio to floor |\n"
               "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  // Going by Cases() fixes the order and puts the targets of one case under each other. A row
  // whose name is not among the cases is not printed.
  for (const Case& c : Cases())
    for (const auto& [target, rows] : targets) {
      const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == c.name; });
      if (it == rows.end()) continue;
      const Row& r = *it;
      if (!r.error.empty()) {
        std::fprintf(out, "| %s | %s | not measured: %s | | | | | | | |\n", c.name, target.c_str(),
                     r.error.c_str());
        continue;
      }
      // The default text fills three columns, as the timed text does, so the table keeps its ten
      // columns either way.
      char time[64] = "not timed | |";  // a case the run's filter left out
      // The ratio is 0 when there were no timings, which is what Median returns for an empty list.
      if (r.timeRatio > 0)
        std::snprintf(time, sizeof time, "%.1f | %.1f | %.2f", r.pluginNs, r.baselineNs, r.timeRatio);
      std::fprintf(out,
                   "| %s | %s | %s | %" PRIu64 " + %" PRIu64 " | %" PRIu64 " + %" PRIu64 " | %.3f | %" PRIu64
                   " + %" PRIu64 " | %.3f |\n",
                   c.name, target.c_str(), time, r.plugin.own, r.plugin.services, r.baseline.own,
                   r.baseline.services, static_cast<double>(r.plugin.Total()) / static_cast<double>(r.baseline.Total()),
                   r.floor.own, r.floor.services,
                   static_cast<double>(r.plugin.Total()) / static_cast<double>(r.floor.Total()));
    }
  std::fflush(out);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 4, 1, 3, 2 gives 2.5, and twelve repetitions average the sixth and seventh.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
