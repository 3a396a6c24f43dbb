// trig.h gives the same bits however it is compiled: trig_flags.cpp is
// built for a processor with FMA and with contraction allowed (and, for
// clang, with reassociation and reciprocals allowed too, which it reports in
// no macro), and must give exactly what the normal build gives.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "trig.h"
#include "trig_cases.h"

namespace trig_flags {
double Sin(double x);
double Cos(double x);
double Tan(double x);
}  // namespace trig_flags

namespace {

std::vector<double> Arguments() {
  std::vector<double> xs;
  for (const TrigBits& c : kTrigBits) xs.push_back(std::bit_cast<double>(c.x));
  // Every path: camera angles, the tangent's polynomial and table, Cody-Waite
  // and Payne-Hanek, random bit patterns.
  std::mt19937_64 g(2027);
  for (double limit : {0.125, 1.6, 1e5})
    for (int i = 0; i < 20000; ++i) xs.push_back(std::uniform_real_distribution<double>(-limit, limit)(g));
  for (int i = 0; i < 20000; ++i) xs.push_back(std::bit_cast<double>(g()));
  return xs;
}

TEST(TrigFlags, SameBitsWithContractionAllowed) {
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA on this processor";
  int differences = 0;
  for (double x : Arguments()) {
    const auto same = [&](const char* name, double ours, double built) {
      if (std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(built)) return;
      if (++differences <= 10) ADD_FAILURE() << name << "(" << x << "): " << ours << " here, " << built << " so built";
    };
    same("Sin", trig::Sin(x), trig_flags::Sin(x));
    same("Cos", trig::Cos(x), trig_flags::Cos(x));
    same("Tan", trig::Tan(x), trig_flags::Tan(x));
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
