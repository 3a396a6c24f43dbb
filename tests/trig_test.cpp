// trig::Sin, Cos and Tan give exactly the bits of the table, natively and as
// Win32 code under Wine, and whatever precision the host leaves the x87 unit
// in: a Direct3D host leaves 24 bits (control word 0x007F). Under another
// MXCSR rounding mode their results may differ, but their table reads stay
// in the tables: this suite is built with _GLIBCXX_ASSERTIONS, which checks
// every index.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fpu.h"
#include "trig.h"
#include "trig_cases.h"

namespace {

std::string Hex(std::uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

namespace fpu = host::fpu;

// The x87 control word, set for the test's extent and restored after.
class X87ControlWord {
 public:
  explicit X87ControlWord(std::uint16_t word) : saved_(fpu::X87ControlWord()) { fpu::SetX87ControlWord(word); }
  ~X87ControlWord() { fpu::SetX87ControlWord(saved_); }
  X87ControlWord(const X87ControlWord&) = delete;
  X87ControlWord& operator=(const X87ControlWord&) = delete;

 private:
  std::uint16_t saved_;
};

class TrigBitsTest : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(TrigBitsTest, EveryTableEntryExactly) {
  const X87ControlWord precision(GetParam());
  for (const TrigBits& c : kTrigBits) {
    // volatile: computed here, at run time, not folded by the compiler.
    volatile std::uint64_t in = c.x;
    const double x = std::bit_cast<double>(static_cast<std::uint64_t>(in));
    EXPECT_EQ(Hex(Bits(trig::Sin(x))), Hex(c.sin)) << "Sin(" << Hex(c.x) << ")";
    EXPECT_EQ(Hex(Bits(trig::Cos(x))), Hex(c.cos)) << "Cos(" << Hex(c.x) << ")";
    EXPECT_EQ(Hex(Bits(trig::Tan(x))), Hex(c.tan)) << "Tan(" << Hex(c.x) << ")";
  }
}

// 64-bit precision, as every process starts; 53 bits, a fresh thread's;
// 24 bits, where some runtimes' tan crashes for |x| >= 1.8e6.
INSTANTIATE_TEST_SUITE_P(X87Precision, TrigBitsTest,
                         ::testing::Values(fpu::k64BitPrecision, fpu::kFreshThread, fpu::k24BitPrecision),
                         [](const auto& info) { return "ControlWord" + Hex(info.param).substr(14); });

// MXCSR's rounding control, set for the test's extent and restored after.
class MxcsrRounding {
 public:
  explicit MxcsrRounding(std::uint32_t rounding) : saved_(fpu::Mxcsr()) {
    fpu::SetMxcsr((saved_ & ~kRoundingBits) | rounding);
  }
  ~MxcsrRounding() { fpu::SetMxcsr(saved_); }
  MxcsrRounding(const MxcsrRounding&) = delete;
  MxcsrRounding& operator=(const MxcsrRounding&) = delete;

  static constexpr std::uint32_t kRoundingBits = 0x6000;

 private:
  std::uint32_t saved_;
};

constexpr std::uint32_t kRoundDown = 0x2000, kRoundUp = 0x4000, kRoundTowardZero = 0x6000;

// Where a rounding mode moves a table index furthest: the edges of the
// tangent's direct range (16|x| near 22.5), and each side of multiples of
// pi/2, where a reduction that rounds n the other way leaves nearly pi/2.
std::vector<double> RoundingHardArguments() {
  std::vector<double> xs;
  for (const TrigBits& c : kTrigBits) xs.push_back(std::bit_cast<double>(c.x));
  for (int j = 0; j <= 46; ++j)
    for (double x : {j / 32.0, std::nextafter(j / 32.0, 0.0), std::nextafter(j / 32.0, 2.0)}) xs.push_back(x);
  for (int n = 1; n <= 64; ++n)
    for (double off : {0.0, 1e-9, 1e-3, 0.1, 0.4, 0.75, 0.78}) {
      xs.push_back(n * 1.5707963267948966 + off);
      xs.push_back(n * 1.5707963267948966 - off);
    }
  for (int e = 20; e <= 1023; e += 7) xs.push_back(std::ldexp(1.3, e));
  const std::size_t positive = xs.size();
  for (std::size_t i = 0; i < positive; ++i) xs.push_back(-xs[i]);
  return xs;
}

class TrigRoundingTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TrigRoundingTest, TableReadsStayInTheTables) {
  const std::vector<double> xs = RoundingHardArguments();
  std::vector<double> results;
  {
    const MxcsrRounding rounding(GetParam());
    for (double x : xs) {
      volatile double in = x;
      results.push_back(trig::Sin(in));
      results.push_back(trig::Cos(in));
      results.push_back(trig::Tan(in));
    }
  }
  // What they give is not checked beyond this: finite for a finite argument.
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!std::isfinite(xs[i / 3])) continue;
    EXPECT_TRUE(std::isfinite(results[i])) << "function " << i % 3 << " of " << xs[i / 3];
  }
}

// Eyepoint's camera pass takes x for the tangent where only its sign and
// finiteness reach a result, for x * x < 2.25: in every rounding mode Tan
// must be finite there with the sign of x, zeros and subnormals included.
TEST_P(TrigRoundingTest, TanBelowOneAndAHalfIsFiniteWithTheSignOfX) {
  std::vector<double> xs = {0.0, 5e-324, 0x1p-1022, 0x1p-27, 0.125, 1.40625, 1.5707963267948966};
  for (double x : RoundingHardArguments()) xs.push_back(x);
  for (int i = 0; i <= 300000; ++i) xs.push_back(1.5 * i / 300000);
  for (int ulps = -5000; ulps <= 5000; ++ulps)
    xs.push_back(std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.5) + ulps));
  const std::size_t positive = xs.size();
  for (std::size_t i = 0; i < positive; ++i) xs.push_back(-xs[i]);
  for (std::uint32_t mode : {0u, GetParam()}) {
    const MxcsrRounding rounding(mode);
    for (double x : xs) {
      volatile double in = x;
      if (!(in * in < 2.25)) continue;
      const double t = trig::Tan(in);
      ASSERT_TRUE(std::isfinite(t) && std::signbit(t) == std::signbit(x))
          << "Tan(" << x << ") = " << t << ", MXCSR rounding " << mode;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MxcsrRoundingMode, TrigRoundingTest,
                         ::testing::Values(kRoundDown, kRoundUp, kRoundTowardZero),
                         [](const auto& info) { return "Mxcsr" + Hex(info.param).substr(14); });

}  // namespace
