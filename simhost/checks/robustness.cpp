// robustness: frames of seeded random host state, through every registered
// callback; nothing may crash, and the same seed gives the same run. Next
// to values drawn anew each frame, each variable flies trajectories: held
// or walking for 1 to 1,000 frames, from the plain states' values perturbed,
// so that a rule that needs a state held for a while is reached. The heap
// ledger follows the blocks over the frames: what the plug-in keeps of
// them, per call, is a WARN here, since only these frames reach the states
// that may make it keep them.
#include <array>
#include <bit>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <cmath>
#include <algorithm>
#include <set>

#include "allocations.h"
#include "call_digest.h"
#include "support.h"

using namespace checks;

namespace {

// One call in this many has its stack measured: painting costs more than
// most calls, and the longest runs must end in a check's time.
constexpr unsigned kStackMeasuredEvery = 256;

// The single source of every random choice in a run. Each draw advances the one state, so the
// number and order of draws are part of what a seed means: adding, removing or moving one changes
// everything after it, and the run digest too.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64: the same sequence on every target
    // Unsigned arithmetic wraps, so overflow is well defined. The constant is added before mixing,
    // so seed 0 works like any other.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0, which would divide by zero.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }

  // A double's bits, not a double: on i686 a returned double passes through
  // the x87 unit, which would quieten a signalling NaN.
  std::uint64_t AnyDoubleBits() {
    const std::uint64_t bits = Next();
    const std::uint64_t sign = bits & 0x8000000000000000ull, mantissa = bits & 0x000FFFFFFFFFFFFFull;
    // The first draw supplies sign and mantissa, this second one the kind. Values 7 to 9 reach the
    // default, so three in ten are ordinary numbers.
    switch (Below(10)) {
      case 0: return sign | 0x7FF8000000000000ull | mantissa;  // NaN
      case 1: return sign | 0x7FF0000000000000ull;             // ±Inf
      case 2: return sign;                                     // ±0
      case 3: return sign | mantissa;                          // denormal
      // Huge but finite: the exponent field runs from 0x7F0 to 0x7FE, or 2^1009 to 2^1023, and
      // stops short of 0x7FF, which would mean Inf or NaN.
      case 4: return sign | (std::uint64_t{0x7F0 + Below(15)} << 52) | mantissa;
      case 5: return bits;                                     // anything, signalling NaNs too
      // Around the limits of a 32-bit integer, from 2.00 below to 1.99 above in steps of 0.01, so
      // that conversions to int meet values on both sides of the edge.
      case 6:
        return std::bit_cast<std::uint64_t>((sign ? -2147483648.0 : 2147483647.0) +
                                            (static_cast<double>(Below(400)) - 200) / 100);
      // From -10000.00 to 10000.00 in steps of 0.01.
      default: return std::bit_cast<std::uint64_t>((static_cast<double>(Below(2'000'001)) - 1'000'000.0) / 100.0);
    }
  }
  // Half the draws are values at the edges of the range, which a uniform draw would almost never
  // hit.
  std::int32_t AnyInt() {
    static constexpr std::int32_t special[] = {0, 1, -1, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()};
    return OneIn(2) ? special[Below(5)] : static_cast<std::int32_t>(static_cast<std::uint32_t>(Next()));
  }
  FourCC AnyCode() { return static_cast<FourCC>(Next()); }

  // Five kinds: 0 is "KT-27" padded with NULs, 1 is "KT-27" with junk after its NUL, 2 is "KT-27"
  // run on to the end with X, 3 is printable text and 4 is any bytes.
  void AnyName(std::array<char, 32>& name) {
    name.fill('\0');
    const std::uint32_t kind = Below(5);
    if (kind <= 2) std::memcpy(name.data(), "KT-27", 5);
    // Kinds 0 to 2 start at 6 so that the NUL at index 5 survives; kind 1 therefore still reads as
    // "KT-27".
    for (std::size_t i = kind <= 2 ? 6 : 0; i < name.size(); ++i) {
      // Drawn for every kind, even where it goes unused; skipping it would change the sequence
      // that follows.
      const char c = static_cast<char>(Next());
      if (kind == 1 || kind == 4) name[i] = c;                      // junk after the NUL / any bytes
      if (kind == 3) name[i] = static_cast<char>(' ' + Below(95));  // printable...
    }
    if (kind == 2) std::fill(name.begin() + 5, name.end(), 'X');  // "KT-27" never terminated
    // The NUL may land at index 0, which makes the name empty.
    if (kind == 3) name[Below(32)] = '\0';                         // ...and terminated
  }

 private:
  std::uint64_t state_;
};

// One call of a callback with random arguments; what it hands back goes
// into the digest.
void CallWithRandomArguments(host::Host& host, int p, host::Callback callback, Random& random,
                             host::Digest& digest) {
  using host::Callback;
  switch (callback) {
    case Callback::MessageCallback: {
      // Half the messages carry a pair the plain run also sends, so that the plug-in's own
      // handling is reached; the rest carry arbitrary codes.
      const bool ours = random.OneIn(2);
      const FourCC classCode = ours ? fourcc("came") : random.AnyCode();
      const FourCC item = ours ? fourcc("intr") : random.AnyCode();
      std::int32_t* answer = nullptr;
      // The answer is left out of the digest: it is a pointer, and addresses can differ between
      // runs.
      host.CallMessage(p, classCode, item, &answer);
      break;
    }
    case Callback::KeyCallback: {
      static const std::int32_t keys[] = {72, 75, 77, 79, 80};
      const std::int32_t key = random.OneIn(2) ? keys[random.Below(5)] : random.AnyInt();
      const std::int32_t modifier =
          random.OneIn(3) ? random.AnyInt() : static_cast<std::int32_t>(random.Below(2));
      host.CallKey(p, key, modifier);
      break;
    }
    case Callback::CameraCallback: {
      // `result` starts at zero, so the digest reads defined values even if the callback writes
      // nothing.
      double position[3], angles[2], result[3] = {};
      for (double& v : position) v = std::bit_cast<double>(random.AnyDoubleBits());
      for (double& v : angles) v = std::bit_cast<double>(random.AnyDoubleBits());
      double* out = random.OneIn(3) ? position : result;  // the same array, as hosts do
      host.CallCamera(p, position, angles, out);
      digest.Add(out, 3 * sizeof(double));
      break;
    }
    case Callback::QueryCallback: digest.AddValue(host.CallQuery(p)); break;
    case Callback::UpdateCallback: host.CallUpdate(p); break;
  }
}

// A plausible value of a variable: a plain state's, perturbed by up to 10%,
// or anything in its range.
double PlausibleValue(FourCC code, Random& random) {
  struct Range {
    FourCC code;
    double low, high;
  };
  static const Range ranges[] = {{fourcc("rpm1"), 0, 3000}, {fourcc("oilT"), -30, 150}, {fourcc("eCHT"), -30, 300},
                                 {fourcc("thro"), 0, 1},    {fourcc("sped"), 0, 250},   {fourcc("alti"), -100, 10000},
                                 {fourcc("vsi_"), -30, 30}};
  double low = 0, high = 1000;
  for (const Range& r : ranges)
    if (r.code == code) low = r.low, high = r.high;
  const double perturbed = 1.0 + (static_cast<double>(random.Below(201)) - 100.0) / 1000.0;
  if (random.OneIn(2)) {
    const HostState& s = kStates[random.Below(std::size(kStates))];
    if (code == fourcc("rpm1")) return s.rpm * perturbed;
    if (code == fourcc("oilT")) return s.oilTemperature * perturbed;
    if (code == fourcc("eCHT")) return s.cylinderHead * perturbed;
  }
  return low + (high - low) * static_cast<double>(random.Below(1'000'001)) / 1e6;
}

// What one variable does for a while: drawn anew each frame, held, or
// walking by a step each frame.
struct Trajectory {
  enum Kind { kDrawn, kHeld, kWalking } kind = kDrawn;
  long long framesLeft = 0;
  double value = 0, step = 0;
  std::uint64_t bits = 0;  // a held value of any bits, NaN included
  bool anyBits = false;
};

// Segments of 1 to 1,000 frames, short ones more often than long ones.
void NextTrajectory(Trajectory& t, FourCC code, Random& random) {
  t.kind = static_cast<Trajectory::Kind>(random.Below(3));
  t.framesLeft = std::min<long long>(1000, 1 + random.Below(1u << random.Below(11)));
  t.anyBits = random.OneIn(8);
  t.bits = random.AnyDoubleBits();
  t.value = PlausibleValue(code, random);
  t.step = (static_cast<double>(random.Below(201)) - 100.0) / 1000.0 * std::max(1.0, std::abs(t.value)) / 10.0;
}

}  // namespace

CheckResult RobustnessCheck(const CheckOptions& o) {
  host::Host host;
  host.MeasureStack(kStackMeasuredEvery);
  const int p = StartPlugin(host, o);
  const std::vector<host::Callback> callbacks = KnownCallbacks(host.Plugin(p));
  if (callbacks.empty()) return Pass("no callback to call");
  host::World& world = host.world;
  std::set<FourCC> codes = {fourcc("rpm1"), fourcc("oilT"), fourcc("eCHT"), fourcc("chSw"), fourcc("thro"),
                            fourcc("sped"), fourcc("alti"), fourcc("vsi_"), fourcc("mfSS")};
  const std::uint64_t seed = o.seed.value_or(0);
  Random random(seed);
  host::Digest digest;
  std::uint64_t calls = 0;
  // The ledger only follows the blocks here: the allocations check judges
  // each release, and a release let through leaves the run as it was.
  host::WatchAllocations(host.Plugin(p).library.Handle());
  struct Kept {
    long long bytes = 0;  // held after its calls less before, after its first
    std::uint64_t calls = 0, called = 0;
  };
  std::map<host::Callback, Kept> kept;
  std::map<FourCC, Trajectory> trajectories;
  long long heldOrWalking = 0;  // variable-frames on a trajectory
  for (long long frame = 0; frame < o.frames; ++frame) {
    random.AnyName(world.aircraftName);
    world.stateFlag = random.AnyInt();
    world.soundStatus = random.OneIn(2) ? 0 : random.AnyInt();
    static const FourCC cameras[] = {fourcc("intr"), fourcc("cock")};
    world.activeCamera = random.OneIn(4) ? random.AnyCode() : cameras[random.Below(2)];
    for (FourCC code : codes) {
      Trajectory& t = trajectories[code];
      if (t.framesLeft-- <= 0) NextTrajectory(t, code, random);
      if (t.kind != Trajectory::kDrawn) {
        ++heldOrWalking;
        if (t.kind == Trajectory::kWalking) t.value += t.step * (static_cast<double>(random.Below(3)) - 1.0);
        if (host::IsIntegerVariable(code))
          world.SetInteger(code, t.anyBits ? static_cast<std::int32_t>(t.bits) : static_cast<std::int32_t>(t.value > 0.5));
        else
          world.SetReal(code, t.anyBits ? std::bit_cast<double>(t.bits) : t.value);
      } else if (random.OneIn(20)) {
        world.variables.erase(code);
      } else if (host::IsIntegerVariable(code)) {
        world.SetInteger(code, random.AnyInt());
      } else {
        world.SetReal(code, std::bit_cast<double>(random.AnyDoubleBits()));
      }
    }
    for (std::uint32_t n = 1 + random.Below(6); n > 0; --n, ++calls) {
      const host::Callback callback = callbacks[random.Below(static_cast<std::uint32_t>(callbacks.size()))];
      crash_guard::Doing("%s, frame %lld", host::NameOf(callback), frame);
      const std::uint64_t held = host::HeapSeen().bytesHeld;
      host::StartCountingAllocations(false);
      CallWithRandomArguments(host, p, callback, random, digest);
      host::StopCountingAllocations();
      // A callback's first call may set things up, as in the allocations
      // check's first frame.
      if (Kept& k = kept[callback]; k.called++) {
        k.bytes += static_cast<long long>(host::HeapSeen().bytesHeld) - static_cast<long long>(held);
        ++k.calls;
      }
    }
    crash_guard::Doing("the host, after frame %lld", frame);
    if (random.OneIn(2)) world.ApplyCameraRequest();
    for (const host::Call& call : host.Calls()) {
      digest.Add(call);
      if (const auto* request = call.As<host::SendRequestCall>()) codes.insert(request->sent.variable);
    }
    host.ClearCalls();
  }
  long long grown = 0;
  for (const auto& [callback, k] : kept) grown += k.bytes;
  // A breach under hostile input harms the host as one in a plain run does,
  // and it may come late, or with some values only: the contract check's
  // plain run never sees those.
  crash_guard::Doing("unloading the library");
  host.Unload();  // its destructors and DllMain are held too
  Findings f;
  const std::string inFrames = "in " + std::to_string(o.frames) + " frames (seed " + std::to_string(seed) + ")";
  AddContractFaults(f, host, " " + inFrames);
  for (const auto& [callback, k] : kept)
    if (grown > 0 && k.bytes > 0) f.Warn(KeptText(host::NameOf(callback), k.bytes, k.calls, "after its first " + inFrames));
  CheckResult result = f.Result(std::to_string(o.frames) + " frames (" +
                                std::to_string(heldOrWalking * 100 / std::max<long long>(1, o.frames * codes.size())) +
                                "% of the variables' frames held or walking), " + std::to_string(calls) +
                                " callback calls, no crash, no breach of the calling contract; run digest " +
                                fmt::format("{:016x}", digest.Value()) + " (seed " + std::to_string(seed) + ")");
  result.digest = digest.Value();
  return result;
}
