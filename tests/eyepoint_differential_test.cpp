// Eyepoint against Eyepoint as it was (reference/eyepoint_previous.cpp):
// seeded random flights of keys, camera passes and messages, each flown by
// both, must give the same calls (service, arguments, every byte of each
// record sent) and the same result bits, in each of the four rounding modes
// of MXCSR, with the x87 unit's set alike. The flights hold the eye
// distance at 0 for a while after each load and then walk it by the keys,
// and the pitches crowd where the camera pass decides whether it needs the
// tangent: zeros, subnormals, the camera's range and around ±1.5.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "call_digest.h"
#include "fpu.h"
#include "plugin_host.h"

namespace {

namespace fpu = host::fpu;

struct Mode {
  const char* name;
  std::uint32_t mxcsr;
  std::uint16_t x87;
};
constexpr Mode kModes[] = {{"ToNearest", 0x1F80, fpu::kFreshThread},
                           {"Down", 0x3F80, fpu::kRoundDown},
                           {"Up", 0x5F80, fpu::kRoundUp},
                           {"TowardZero", 0x7F80, fpu::kRoundTowardZero}};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

constexpr int kFlights = 24;  // each a fresh load, eye distance 0
constexpr int kStepsPerFlight = 1000;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  // Uniform in [-limit, limit], on a grid of 2^-40.
  double Within(double limit) {
    return limit * (static_cast<double>(static_cast<std::int64_t>(Next() >> 23) - (std::int64_t{1} << 40)) /
                    static_cast<double>(std::int64_t{1} << 40));
  }

 private:
  std::uint64_t state_;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// A pitch: any bits, the edges of the camera pass's paths, the camera's
// range, within a few thousand ulps of ±1.5, below 1/8.
double Pitch(Random& r) {
  static const double kEdges[] = {0.0,     -0.0,   5e-324,  -5e-324, 0x1p-1022, 0x1p-27, -0x1p-27,
                                  0.125,   -0.125, 1.40625, 1.5,     -1.5,      2.25,    1.5707963267948966,
                                  -1.5707963267948966, kInf, -kInf, std::numeric_limits<double>::quiet_NaN()};
  switch (r.Below(8)) {
    case 0: return std::bit_cast<double>(r.Next());
    case 1: return kEdges[r.Below(std::size(kEdges))];
    case 2: return r.Within(1.6);
    case 3: {
      const double edge = r.Below(2) ? 1.5 : -1.5;
      return std::bit_cast<double>(std::bit_cast<std::uint64_t>(edge) + r.Below(8001) - 4000);
    }
    case 4: return r.Within(0.125);
    default: return r.Within(20.0);
  }
}

// A host value: mostly ordinary, sometimes any bits.
double Value(Random& r) { return r.Below(8) == 0 ? std::bit_cast<double>(r.Next()) : r.Within(5000.0); }

struct Flown {
  std::vector<std::string> calls;      // text, for the message
  std::vector<std::uint64_t> digests;  // each call's bits
  int zeroDistanceShortcuts = 0;       // passes with d = ±0 and |pitch| < 1.5
};

// The same flights, by the plug-in at path, in mode.
Flown Fly(const std::string& path, const Mode& mode) {
  Flown f;
  const std::uint32_t saved = fpu::Mxcsr();
  for (int flight = 0; flight < kFlights; ++flight) {
    host::Host host;
    host.SetX87ControlWord(mode.x87);
    const int p = host.LoadAndStart(path, {.privateCopy = true});
    host::World& w = host.world;
    Random r(static_cast<std::uint64_t>(flight) + 1);
    fpu::SetMxcsr(mode.mxcsr);
    for (int step = 0; step < kStepsPerFlight; ++step) {
      static const char* kNames[] = {"KT-27", "KT-27", "KT-27", "KT-28", "kt-27", "KT-270"};
      w.SetAircraftName(kNames[r.Below(6)]);
      w.activeCamera = r.Below(4) ? fourcc("intr") : fourcc("cock");
      for (FourCC code : {fourcc("rpm1"), fourcc("sped"), fourcc("alti"), fourcc("vsi_"), fourcc("thro")})
        w.SetReal(code, Value(r));
      const std::uint32_t what = r.Below(16);
      if (what < 3) {
        // The eye distance moves on one key in 40 or so.
        static const std::int32_t kKeys[] = {72, 75, 77, 79, 80, 0, 76};
        const std::int32_t key = kKeys[r.Below(7)];
        const std::uint32_t m = r.Below(8);
        host.CallKey(p, key, m < 2 ? 1 : m == 7 ? 2 : 0);
      } else if (what == 3) {
        std::int32_t* answer = nullptr;
        host.CallMessage(p, fourcc("came"), r.Below(2) ? fourcc("intr") : fourcc("cock"), &answer);
      } else {
        double position[3] = {Value(r), Value(r), r.Below(4) ? Value(r) : (r.Below(2) ? 0.0 : -0.0)};
        const double angles[2] = {Pitch(r), Value(r)};
        double result[3] = {};
        double* out = r.Below(3) == 0 ? position : result;
        host.CallCamera(p, position, angles, out);
        for (const host::Call& c : host.Calls())
          if (const auto* offset = c.As<host::OffsetPositionCall>();
              offset && offset->offset[2] == 0 && std::fabs(angles[0]) < 1.5)
            ++f.zeroDistanceShortcuts;
        host::Digest bits;
        bits.Add(out, 3 * sizeof(double));
        f.calls.push_back("result");
        f.digests.push_back(bits.Value());
      }
      for (const host::Call& c : host.Calls()) {
        host::Digest one;
        one.Add(c);
        f.calls.push_back(host::CallText(c));
        f.digests.push_back(one.Value());
      }
      host.ClearCalls();
    }
    fpu::SetMxcsr(saved);
    EXPECT_TRUE(host.ContractFaults().empty()) << host.ContractFaultTexts().front();
  }
  return f;
}

class EyepointDifferential : public ::testing::TestWithParam<Mode> {};

TEST_P(EyepointDifferential, TheSameCallsAndResultBitsAsThePreviousPlugin) {
  const Flown previous = Fly(KT27_PREVIOUS_EYEPOINT, GetParam());
  const Flown now = Fly(PluginPath("eyepoint"), GetParam());
  ASSERT_EQ(now.calls.size(), previous.calls.size());
  for (std::size_t i = 0; i < previous.calls.size(); ++i) {
    ASSERT_EQ(now.calls[i], previous.calls[i]) << "call " << i;
    ASSERT_EQ(now.digests[i], previous.digests[i]) << "call " << i << ", " << now.calls[i] << ": other bits";
  }
  // The flights reach the passes the eye distance 0 lets off the tangent.
  EXPECT_GT(now.zeroDistanceShortcuts, 1000);
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, EyepointDifferential, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
