// trig::Sin, Cos and Tan against MPFR's correctly rounded values (native
// only): under 1 ulp of the exact value everywhere, and correctly rounded
// nearly always. Prints each set's largest error and share correctly
// rounded. The long run of 10^8 arguments is trig_accuracy (README).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <vector>

#include "trig_cases.h"
#include "trig_reference.h"

namespace {

using trig_reference::Function;
using trig_reference::kFunctions;
using trig_reference::Mpfr;
using trig_reference::Stats;

// tanBound: a tighter bound for Tan where its path has one.
void ExpectAccurate(const char* set, const std::vector<double>& arguments, double tanBound = 1.0) {
  Mpfr mpfr;
  for (Function f : kFunctions) {
    const Stats s = trig_reference::Measure(mpfr, f, arguments);
    std::printf("%-26s %s: max %.4f ulp (at %a), %.4f%% correctly rounded, %llu arguments\n", set,
                trig_reference::Name(f), s.maxError, s.worstArgument, 100.0 * s.Share(),
                static_cast<unsigned long long>(s.count));
    EXPECT_LT(s.maxError, f == Function::kTan ? tanBound : 1.0)
        << trig_reference::Name(f) << " at " << s.worstArgument;
    // What the design gives (README, "Accuracy"): losing it is a fault too.
    EXPECT_GE(s.Share(), 0.999) << trig_reference::Name(f);
  }
}

using Draw = double (*)(std::mt19937_64&);

struct RandomSet {
  const char* name;
  Draw draw;
  double tanBound = 1.0;
};

void PrintTo(const RandomSet& set, std::ostream* out) { *out << set.name; }

class TrigRandomTest : public ::testing::TestWithParam<RandomSet> {};

TEST_P(TrigRandomTest, UnderOneUlpAndCorrectlyRounded) {
  std::mt19937_64 g(2024);
  std::vector<double> arguments(30000);
  for (double& x : arguments) x = GetParam().draw(g);
  ExpectAccurate(GetParam().name, arguments, GetParam().tanBound);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, TrigRandomTest,
    ::testing::Values(RandomSet{"RandomBitPatterns", trig_reference::RandomBits},
                      RandomSet{"RandomExponents", trig_reference::RandomExponent},
                      RandomSet{"CameraAngles", trig_reference::CameraAngle},
                      // 0.5 ulp and under 0.001 from the rest (trig.h, TanSmall).
                      RandomSet{"BelowOneEighth", trig_reference::BelowOneEighth, 0.501},
                      RandomSet{"NearOneEighth", trig_reference::NearOneEighth},
                      RandomSet{"NearMultiplesOfHalfPi", trig_reference::NearHalfPiMultiple},
                      RandomSet{"TableCellEdges", trig_reference::NearCellEdge},
                      RandomSet{"LastTableCells", trig_reference::LastTableCell}),
    [](const auto& info) { return std::string(info.param.name); });

// The hardest cases of argument reduction: in each binade from 1 to DBL_MAX
// the double closest to a multiple of pi/2 that a continued-fraction search
// finds, 6381956970095103 * 2^797 (2^-60.9 from one) among them.
TEST(TrigHardCases, ClosestToMultiplesOfHalfPi) {
  const auto cases = trig_reference::ClosestToHalfPiMultiples();
  ASSERT_EQ(cases.size(), 1024u);
  EXPECT_EQ(cases.front().x, std::ldexp(6381956970095103.0, 797));
  std::vector<double> arguments;
  for (const auto& c : cases) arguments.push_back(c.x);
  ExpectAccurate("ClosestToMultiplesOfHalfPi", arguments);
}

// The table both targets must match is itself right: every finite result
// correctly rounded.
TEST(TrigBitsTable, EveryFiniteResultCorrectlyRounded) {
  Mpfr mpfr;
  for (const TrigBits& c : kTrigBits) {
    const double x = std::bit_cast<double>(c.x);
    if (!std::isfinite(x) || x == 0) continue;  // exact bits only, checked by trig_test
    const std::uint64_t results[3] = {c.sin, c.cos, c.tan};
    for (int i = 0; i < 3; ++i) {
      bool correct;
      const double error = mpfr.UlpError(kFunctions[i], x, std::bit_cast<double>(results[i]), &correct);
      EXPECT_TRUE(correct) << trig_reference::Name(kFunctions[i]) << "(" << x << "): " << error << " ulp";
    }
  }
}

}  // namespace
