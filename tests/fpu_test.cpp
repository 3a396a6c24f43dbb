// The plug-ins' results are a function of their inputs alone: at every x87
// precision and rounding mode a host may leave, the camera pass and the
// update hand the host the same calls, bit for bit, as at a fresh thread's,
// with the eye moved back so that the pitch's tangent reaches the result,
// and at pitches up to the largest double. No call leaves the FPU otherwise.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "call_digest.h"
#include "fpu.h"
#include "plugin_host.h"

namespace {

namespace fpu = host::fpu;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kPitches[] = {0.05,  -0.3, 1.2,  1.5707963267948966, -1.5707963,           100.0,
                               1e6,   1.8e6, -2e9, 1e22,               1e300,                kMax,
                               -kMax, 5e-324, 0.0, -0.0,               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};

struct Flown {
  std::uint64_t digest;
  std::vector<std::string> calls;  // for the message when the digests differ
};

// Both plug-ins, fresh, flown with every call into them at `word`.
Flown Fly(std::uint16_t word) {
  host::Host host;
  host.SetX87ControlWord(word);
  const int eye = host.LoadAndStart(PluginPath("eyepoint"), {.privateCopy = true});
  const int watch = host.LoadAndStart(PluginPath("enginewatch"), {.privateCopy = true});
  host::World& w = host.world;
  w.SetAircraftName("KT-27");
  w.activeCamera = fourcc("intr");
  w.soundStatus = 1;
  for (FourCC code : {fourcc("rpm1"), fourcc("sped"), fourcc("alti"), fourcc("vsi_"), fourcc("thro")})
    w.SetReal(code, 1234.5678);
  for (int press = 0; press < 3; ++press) host.CallKey(eye, 77, 1);  // the eye 0.3 back
  host.CallKey(eye, 80, 0);
  host::Digest digest;
  for (double pitch : kPitches)
    for (bool shared : {false, true}) {
      double position[3] = {100.5, -20.25, 7.75}, result[3] = {};
      const double angles[2] = {pitch, 1.2};
      host.CallCamera(eye, position, angles, shared ? position : result);
      digest.AddValue(shared ? position : result);
    }
  // The engine rules, whose divisions and comparisons are SSE2 too.
  struct Engine {
    std::int32_t flag;
    double rpm, oil, cht;
  };
  for (const Engine& e : {Engine{0, 2100, 60, 99}, Engine{1, 2500, 60, 100}, Engine{0, 2500, 30, 150},
                          Engine{0, 1e300, 44.999999999999993, 171.00000000000003}}) {
    w.stateFlag = e.flag;
    w.SetReal(fourcc("rpm1"), e.rpm);
    w.SetReal(fourcc("oilT"), e.oil);
    w.SetReal(fourcc("eCHT"), e.cht);
    w.SetInteger(fourcc("chSw"), 1);
    w.SetReal(fourcc("thro"), 0.9);
    host.CallUpdate(watch);
  }
  Flown flown;
  for (const host::Call& c : host.Calls()) {
    digest.Add(c);
    flown.calls.push_back(host::CallText(c));
  }
  flown.digest = digest.Value();
  EXPECT_TRUE(host.ContractFaults().empty()) << host.ContractFaultTexts().front();
  EXPECT_TRUE(host.UnmodelledSlotsCalled().empty());
  return flown;
}

class FpuIndependence : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(FpuIndependence, TheSameCallsAsAtAFreshThreadsState) {
  const Flown fresh = Fly(fpu::kFreshThread);
  const Flown other = Fly(GetParam());
  ASSERT_EQ(other.calls.size(), fresh.calls.size());
  for (std::size_t i = 0; i < fresh.calls.size(); ++i) ASSERT_EQ(other.calls[i], fresh.calls[i]) << "call " << i;
  EXPECT_EQ(other.digest, fresh.digest) << "the same text, other bits (a NaN's payload or sign)";
}

INSTANTIATE_TEST_SUITE_P(Modes, FpuIndependence,
                         ::testing::Values(fpu::k24BitPrecision, fpu::k64BitPrecision, fpu::kRoundDown,
                                           fpu::kRoundUp, fpu::kRoundTowardZero),
                         [](const auto& info) {
                           std::string name = fpu::X87ModeName(info.param);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
