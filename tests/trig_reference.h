// trig::Sin, Cos and Tan against MPFR, for the accuracy test and the long
// run (native only): the error of a result in ulps of the exact value, and
// the arguments that matter: random bit patterns, random exponents, the
// camera's range, tan's polynomial path and its bound, reduced arguments at
// the edges of the table's cells and in their last cells, doubles near
// multiples of pi/2, and the doubles closest to a multiple of pi/2 in each
// binade.
#pragma once

#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "trig.h"

namespace trig_reference {

enum class Function { kSin, kCos, kTan };
inline constexpr Function kFunctions[] = {Function::kSin, Function::kCos, Function::kTan};

inline const char* Name(Function f) {
  return f == Function::kSin ? "Sin" : f == Function::kCos ? "Cos" : "Tan";
}

inline double Ours(Function f, double x) {
  return f == Function::kSin ? trig::Sin(x) : f == Function::kCos ? trig::Cos(x) : trig::Tan(x);
}

// Scratch MPFR numbers, one set per thread.
class Mpfr {
 public:
  Mpfr() {
    mpfr_inits2(kPrecision, x_, exact_, diff_, static_cast<mpfr_ptr>(nullptr));
  }
  ~Mpfr() { mpfr_clears(x_, exact_, diff_, static_cast<mpfr_ptr>(nullptr)); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  // The error of `result` for f(x) in ulps of the exact value (the spacing
  // of doubles in its binade, 2^-1074 at least), and whether it is the
  // exact value rounded to nearest. x finite, f(x) not zero.
  double UlpError(Function f, double x, double result, bool* correctlyRounded) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    if (f == Function::kSin) mpfr_sin(exact_, x_, MPFR_RNDN);
    if (f == Function::kCos) mpfr_cos(exact_, x_, MPFR_RNDN);
    if (f == Function::kTan) mpfr_tan(exact_, x_, MPFR_RNDN);
    *correctlyRounded = std::bit_cast<std::uint64_t>(mpfr_get_d(exact_, MPFR_RNDN)) ==
                        std::bit_cast<std::uint64_t>(result);
    if (!std::isfinite(result)) return INFINITY;
    const long ulpExponent = std::max<long>(mpfr_get_exp(exact_) - 53, -1074);
    mpfr_set_d(diff_, result, MPFR_RNDN);
    mpfr_sub(diff_, diff_, exact_, MPFR_RNDN);
    mpfr_abs(diff_, diff_, MPFR_RNDN);
    mpfr_div_2si(diff_, diff_, ulpExponent, MPFR_RNDN);
    return mpfr_get_d(diff_, MPFR_RNDN);
  }

 private:
  static constexpr mpfr_prec_t kPrecision = 160;
  mpfr_t x_, exact_, diff_;
};

// Largest error and share correctly rounded over a set of arguments.
struct Stats {
  std::uint64_t count = 0, correctlyRounded = 0;
  double maxError = 0.0, worstArgument = 0.0;

  void Add(double x, double error, bool correct) {
    ++count;
    correctlyRounded += correct ? 1 : 0;
    if (error > maxError || std::isnan(error)) {
      maxError = std::isnan(error) ? INFINITY : error;
      worstArgument = x;
    }
  }
  void Add(const Stats& o) {
    count += o.count;
    correctlyRounded += o.correctlyRounded;
    if (o.maxError > maxError) {
      maxError = o.maxError;
      worstArgument = o.worstArgument;
    }
  }
  double Share() const { return count ? static_cast<double>(correctlyRounded) / count : 0.0; }
};

inline Stats Measure(Mpfr& mpfr, Function f, const std::vector<double>& arguments) {
  Stats s;
  for (double x : arguments) {
    bool correct;
    const double error = mpfr.UlpError(f, x, Ours(f, x), &correct);
    s.Add(x, error, correct);
  }
  return s;
}

// Any finite double, sign included: a random bit pattern.
inline double RandomBits(std::mt19937_64& g) {
  for (;;) {
    const double x = std::bit_cast<double>(g());
    if (std::isfinite(x)) return x;
  }
}

// A random mantissa and sign with an exponent uniform over all binades,
// subnormals included.
inline double RandomExponent(std::mt19937_64& g) {
  const std::uint64_t exponent = std::uniform_int_distribution<std::uint64_t>(0, 2046)(g);
  return std::bit_cast<double>((g() & 0x800fffffffffffff) | (exponent << 52));
}

// Uniform over a camera pitch's range.
inline double CameraAngle(std::mt19937_64& g) {
  return std::uniform_real_distribution<double>(-1.6, 1.6)(g);
}

// Uniform over tan's polynomial path, |x| < 1/8: half of them in the top
// binade, where its error is largest.
inline double BelowOneEighth(std::mt19937_64& g) {
  return std::uniform_real_distribution<double>(-0.125, 0.125)(g);
}

// Within 4096 ulps of ±1/8, either side: the polynomial's bound and the
// table's first entry beyond it.
inline double NearOneEighth(std::mt19937_64& g) {
  const std::int64_t step = std::uniform_int_distribution<std::int64_t>(-4096, 4096)(g);
  const double x = std::bit_cast<double>(static_cast<std::uint64_t>(0x3fc0000000000000 + step));
  return (g() & 1) ? -x : x;
}

// n * pi/2 + y rounded to a double: its reduced argument is y and the
// rounding, under 2^-32 for n below 2^20.
inline double QuarterTurnsPlus(std::uint64_t n, double y) {
  mpfr_t v;
  mpfr_init2(v, 256);
  mpfr_const_pi(v, MPFR_RNDN);
  mpfr_mul_ui(v, v, static_cast<unsigned long>(n), MPFR_RNDN);
  mpfr_div_2ui(v, v, 1, MPFR_RNDN);
  mpfr_add_d(v, v, y, MPFR_RNDN);
  const double x = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  return x;
}

// A random number of quarter turns below 2^20, Cody-Waite's range.
inline std::uint64_t QuarterTurns(std::mt19937_64& g) {
  return std::uniform_int_distribution<std::uint64_t>(1, (1 << 20) - 1)(g);
}

// A reduced argument at the edge of a table cell, (2k + 1)/32 within 2^-20
// of itself, where |d| is 1/32 and the polynomials in d are at their worst:
// up to 25/32 after quarter turns (the reduced range ends at pi/4), up to
// 43/32 as is (the tangent's direct range ends at 22.5/16). Either sign.
inline double NearCellEdge(std::mt19937_64& g) {
  const bool turns = g() & 1;
  const int k = std::uniform_int_distribution<int>(0, turns ? 12 : 21)(g);
  double y = (2 * k + 1) / 32.0 * (1 + std::uniform_real_distribution<double>(-0x1p-20, 0x1p-20)(g));
  if (g() & 1) y = -y;
  return turns ? QuarterTurnsPlus(QuarterTurns(g), y) : y;
}

// In the last cell of a table, either sign: the tangent's direct k = 22,
// [21.5/16, 22.5/16); or sin and cos's k = 13, a reduced argument in
// [12.5/16, pi/4], as is or after quarter turns.
inline double LastTableCell(std::mt19937_64& g) {
  const int which = std::uniform_int_distribution<int>(0, 2)(g);
  double y = which == 0 ? std::uniform_real_distribution<double>(21.5 / 16, 22.5 / 16)(g)
                        : std::uniform_real_distribution<double>(12.5 / 16, 0x1.921fb54442d18p-1)(g);
  if (g() & 1) y = -y;
  return which == 2 ? QuarterTurnsPlus(QuarterTurns(g), y) : y;
}

// Within a few ulps of k * pi/2 for a random k, its size uniform in bits
// up to 2^60.
inline double NearHalfPiMultiple(std::mt19937_64& g) {
  const int bits = std::uniform_int_distribution<int>(1, 60)(g);
  const std::uint64_t k = (g() >> (64 - bits)) | 1;
  double x = QuarterTurnsPlus(k, 0.0);
  const int steps = std::uniform_int_distribution<int>(-3, 3)(g);
  for (int i = 0; i < std::abs(steps); ++i) x = std::nextafter(x, steps < 0 ? 0.0 : INFINITY);
  return (g() & 1) ? -x : x;
}

// A double m * 2^e and its distance to the nearest multiple of pi/2.
struct HardCase {
  double x;
  double distance;  // |x - k pi/2|
};

// For each binade of doubles >= 1, the doubles closest to a multiple of
// pi/2 that a continued-fraction search finds: m * 2^e * 2/pi is nearest an
// integer for m near a multiple of a convergent's denominator of the
// fraction of 2^e * 2/pi. Sorted by distance, closest first.
inline std::vector<HardCase> ClosestToHalfPiMultiples() {
  constexpr mpfr_prec_t kPrec = 1400;  // 2^971 * 2/pi to 400 bits after the point
  mpfr_t twoOverPi, alpha, t, u;
  mpfr_inits2(kPrec, twoOverPi, alpha, t, u, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(twoOverPi, MPFR_RNDN);
  mpfr_ui_div(twoOverPi, 2, twoOverPi, MPFR_RNDN);
  std::vector<HardCase> cases;
  const auto distance = [&](std::uint64_t m) {
    // |m alpha - round(m alpha)| * 2^e * pi/2, from alpha = frac(2^e * 2/pi).
    mpfr_mul_ui(t, alpha, static_cast<unsigned long>(m), MPFR_RNDN);
    mpfr_round(u, t);
    mpfr_sub(t, t, u, MPFR_RNDN);
    mpfr_abs(t, t, MPFR_RNDN);
    mpfr_div(t, t, twoOverPi, MPFR_RNDN);
    return t;  // times 2^e, applied by the caller
  };
  for (int e = -52; e <= 971; ++e) {
    mpfr_mul_2si(alpha, twoOverPi, e, MPFR_RNDN);
    mpfr_frac(alpha, alpha, MPFR_RNDN);
    // Convergent denominators of alpha below 2^53.
    std::vector<std::uint64_t> q = {0, 1};
    mpfr_set(t, alpha, MPFR_RNDN);
    for (int i = 0; i < 80 && mpfr_sgn(t) != 0; ++i) {
      mpfr_ui_div(t, 1, t, MPFR_RNDN);
      mpfr_floor(u, t);
      mpfr_sub(t, t, u, MPFR_RNDN);
      if (mpfr_cmp_d(u, 0x1p53) >= 0) break;
      const std::uint64_t a = mpfr_get_ui(u, MPFR_RNDN);  // 64 bits on Linux
      const unsigned __int128 next = static_cast<unsigned __int128>(a) * q.back() + q[q.size() - 2];
      if (next >= (std::uint64_t{1} << 53)) break;
      q.push_back(static_cast<std::uint64_t>(next));
    }
    double best = INFINITY;
    std::uint64_t bestM = 0;
    for (std::size_t j = 2; j < q.size(); ++j) {
      for (std::uint64_t other : {std::uint64_t{0}, q[j - 1]}) {
        const std::uint64_t c = ((std::uint64_t{1} << 52) + q[j] - 1) / q[j];
        for (std::uint64_t m : {c * q[j], c * q[j] + other, c * q[j] - other}) {
          if (m < (std::uint64_t{1} << 52) || m >= (std::uint64_t{1} << 53)) continue;
          const double d = mpfr_get_d(distance(m), MPFR_RNDN);
          if (d < best) {
            best = d;
            bestM = m;
          }
        }
      }
    }
    if (bestM) cases.push_back({std::ldexp(static_cast<double>(bestM), e), best});
  }
  mpfr_clears(twoOverPi, alpha, t, u, static_cast<mpfr_ptr>(nullptr));
  std::sort(cases.begin(), cases.end(),
            [](const HardCase& a, const HardCase& b) { return a.distance < b.distance; });
  return cases;
}

}  // namespace trig_reference
