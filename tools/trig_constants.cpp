// Derives every constant of trig/trig.h with MPFR and prints them as C++.
//
//   build/native/bin/trig_constants > constants.txt
//
// - 2/pi in 32-bit words, for Payne-Hanek reduction up to DBL_MAX.
// - pi/2 in parts: 33 + 53 + 53 bits for Cody-Waite (the 53-bit part also
//   split 26 + 27 bits for an exact product), and 53 + 53 + 53 bits for one
//   step off x and for scaling the Payne-Hanek fraction.
// - sin(k/16), cos(k/16) for k = 0..31 as double-doubles; tan(k/16) for
//   k = 0..32 as a 26-bit high part and the rest, and as a double. Round to
//   nearest needs k up to 13 and 22; the rest keep every index that another
//   rounding mode makes inside the tables.
// - The polynomials of sin, cos and tan on |d| <= 1/32 (plus a margin), and
//   of tan on |x| < 1/8, each a minimax fit of relative error found by a
//   Remez exchange at 256 bits.
//
// Every value is computed at high precision and rounded to nearest once.
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr mpfr_prec_t kPrec = 256;

// An MPFR number with value semantics, enough for the exchange below.
class Real {
 public:
  Real(double v = 0.0) {
    mpfr_init2(x_, kPrec);
    mpfr_set_d(x_, v, MPFR_RNDN);
  }
  Real(const Real& o) {
    mpfr_init2(x_, kPrec);
    mpfr_set(x_, o.x_, MPFR_RNDN);
  }
  Real& operator=(const Real& o) {
    mpfr_set(x_, o.x_, MPFR_RNDN);
    return *this;
  }
  ~Real() { mpfr_clear(x_); }
  mpfr_ptr get() { return x_; }
  mpfr_srcptr get() const { return x_; }
  double ToDouble() const { return mpfr_get_d(x_, MPFR_RNDN); }

  friend Real operator+(const Real& a, const Real& b) { return Op(mpfr_add, a, b); }
  friend Real operator-(const Real& a, const Real& b) { return Op(mpfr_sub, a, b); }
  friend Real operator*(const Real& a, const Real& b) { return Op(mpfr_mul, a, b); }
  friend Real operator/(const Real& a, const Real& b) { return Op(mpfr_div, a, b); }
  friend bool operator<(const Real& a, const Real& b) { return mpfr_less_p(a.x_, b.x_); }
  friend Real Abs(const Real& a) {
    Real r;
    mpfr_abs(r.x_, a.x_, MPFR_RNDN);
    return r;
  }

 private:
  template <class F>
  static Real Op(F f, const Real& a, const Real& b) {
    Real r;
    f(r.x_, a.x_, b.x_, MPFR_RNDN);
    return r;
  }
  mpfr_t x_;
};

// sum over j of sign * z^j / (2j + first)!, sign alternating from `sign`:
// (sin d - d) / d^3 with first = 3, (cos d - 1) / d^2 with first = 2, as
// series in z = d^2, exact to the working precision for z <= 1/1000.
Real Series(const Real& z, int first, int sign) {
  Real sum = 0.0, term = 1.0;
  for (int k = 2; k <= first; ++k) term = term / Real(k);
  for (int j = 0; j < 40; ++j) {
    sum = sum + (sign > 0 ? term : Real(0.0) - term);
    sign = -sign;
    term = term * z / Real((2 * j + first + 1) * (2 * j + first + 2));
  }
  return sum;
}

Real Horner(const std::vector<Real>& c, const Real& z) {
  Real p = c.back();
  for (std::size_t i = c.size() - 1; i-- > 0;) p = p * z + c[i];
  return p;
}

// Solves a dense system by Gaussian elimination with partial pivoting.
std::vector<Real> Solve(std::vector<std::vector<Real>> a, std::vector<Real> b) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (Abs(a[pivot][col]) < Abs(a[r][col])) pivot = r;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = col + 1; r < n; ++r) {
      const Real f = a[r][col] / a[col][col];
      for (std::size_t c = col; c < n; ++c) a[r][c] = a[r][c] - f * a[col][c];
      b[r] = b[r] - f * b[col];
    }
  }
  std::vector<Real> x(n);
  for (std::size_t r = n; r-- > 0;) {
    Real s = b[r];
    for (std::size_t c = r + 1; c < n; ++c) s = s - a[r][c] * x[c];
    x[r] = s / a[r][r];
  }
  return x;
}

// Minimax polynomial of the given degree for f on [0, zmax], in relative
// error: the Remez exchange on a reference of degree + 2 points, extrema
// located on a fine grid and refined by golden-section search. Returns the
// coefficients, lowest first, and prints the levelled error.
std::vector<Real> Remez(const std::function<Real(const Real&)>& f, const Real& zmax, int degree,
                        const char* name) {
  const int n = degree + 2;
  const auto err = [&](const std::vector<Real>& c, const Real& z) {
    const Real fz = f(z);
    return (Horner(c, z) - fz) / fz;
  };
  // Chebyshev extrema as the first reference.
  std::vector<Real> ref(n);
  Real pi;
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  for (int i = 0; i < n; ++i) {
    Real t = pi * Real(i) / Real(n - 1);
    mpfr_cos(t.get(), t.get(), MPFR_RNDN);
    ref[i] = zmax * (Real(1.0) - t) / Real(2.0);
  }
  std::vector<Real> c;
  for (int iteration = 0; iteration < 30; ++iteration) {
    // p(z_i) - f(z_i) = (-1)^i E f(z_i).
    std::vector<std::vector<Real>> a(n, std::vector<Real>(n));
    std::vector<Real> b(n);
    for (int i = 0; i < n; ++i) {
      Real p = 1.0;
      for (int j = 0; j <= degree; ++j) {
        a[i][j] = p;
        p = p * ref[i];
      }
      const Real fz = f(ref[i]);
      a[i][n - 1] = (i % 2 ? Real(-1.0) : Real(1.0)) * fz;
      b[i] = fz;
    }
    std::vector<Real> x = Solve(a, b);
    const Real levelled = Abs(x[n - 1]);
    x.pop_back();
    c = x;

    // Extrema of the error: endpoints and interior turning points.
    const int grid = 4000;
    std::vector<Real> zs(grid + 1), es(grid + 1);
    for (int i = 0; i <= grid; ++i) {
      zs[i] = zmax * Real(i) / Real(grid);
      es[i] = err(c, zs[i]);
    }
    std::vector<std::pair<Real, Real>> ext;  // (z, error)
    for (int i = 0; i <= grid; ++i) {
      const bool end = i == 0 || i == grid;
      if (!end && !(Abs(es[i - 1]) < Abs(es[i]) && Abs(es[i + 1]) < Abs(es[i]))) continue;
      if (end) {
        ext.push_back({zs[i], es[i]});
        continue;
      }
      // Golden-section search for max |err| on [z_{i-1}, z_{i+1}].
      Real lo = zs[i - 1], hi = zs[i + 1];
      const Real g = Real(0.6180339887498949);
      for (int s = 0; s < 120; ++s) {
        const Real m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        if (Abs(err(c, m1)) < Abs(err(c, m2))) lo = m1; else hi = m2;
      }
      const Real z = (lo + hi) / Real(2.0);
      ext.push_back({z, err(c, z)});
    }
    // Alternating signs: of each run of one sign keep the largest.
    std::vector<std::pair<Real, Real>> alt;
    for (const auto& e : ext) {
      const bool positive = mpfr_sgn(e.second.get()) > 0;
      if (!alt.empty() && (mpfr_sgn(alt.back().second.get()) > 0) == positive) {
        if (Abs(alt.back().second) < Abs(e.second)) alt.back() = e;
      } else {
        alt.push_back(e);
      }
    }
    while (static_cast<int>(alt.size()) > n) {
      if (Abs(alt.front().second) < Abs(alt.back().second)) alt.erase(alt.begin());
      else alt.pop_back();
    }
    if (static_cast<int>(alt.size()) < n) {
      std::fprintf(stderr, "%s: only %zu alternating extrema\n", name, alt.size());
      std::exit(1);
    }
    Real largest = 0.0;
    for (int i = 0; i < n; ++i) {
      ref[i] = alt[i].first;
      if (largest < Abs(alt[i].second)) largest = Abs(alt[i].second);
    }
    const double spread = ((largest - levelled) / largest).ToDouble();
    if (spread < 1e-12 || iteration == 29) {
      std::printf("// %s: degree %d in z, levelled relative error %.3g (2^%.1f)\n", name, degree,
                  largest.ToDouble(), mpfr_get_exp(largest.get()) - 1.0);
      break;
    }
  }
  return c;
}

// The largest relative error of the polynomial with its coefficients
// rounded to doubles, over a fine grid; `exact` is a part of the constant
// term that is kept apart and not rounded.
double RoundedError(const std::function<Real(const Real&)>& f, const std::vector<Real>& c,
                    const Real& zmax, const Real& exact = 0.0) {
  std::vector<Real> rounded;
  for (const Real& v : c) rounded.push_back(Real(v.ToDouble()));
  rounded[0] = rounded[0] + exact;
  Real worst = 0.0;
  for (int i = 0; i <= 20000; ++i) {
    const Real z = zmax * Real(i) / Real(20000);
    const Real fz = f(z);
    const Real e = Abs((Horner(rounded, z) - fz) / fz);
    if (worst < e) worst = e;
  }
  return worst.ToDouble();
}

// v rounded to `bits` significant bits, as a double.
double RoundTo(const Real& v, mpfr_prec_t bits) {
  mpfr_t r;
  mpfr_init2(r, bits);
  mpfr_set(r, v.get(), MPFR_RNDN);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return d;
}

}  // namespace

int main() {
  // 2/pi's bits after the binary point, from bit 1 on, preceded by 64 zero
  // bits: word w holds table bits 32w (its top bit) to 32w + 31, and table
  // bit b is bit b - 63 after the point.
  constexpr int kWords = 39;
  constexpr int kFractionBits = kWords * 32 - 64;
  {
    mpfr_t t;
    mpfr_init2(t, kFractionBits + 200);
    mpfr_const_pi(t, MPFR_RNDN);
    mpfr_ui_div(t, 2, t, MPFR_RNDN);
    mpfr_mul_2ui(t, t, kFractionBits, MPFR_RNDN);
    mpz_t bits;
    mpz_init(bits);
    mpfr_get_z(bits, t, MPFR_RNDD);  // floor(2/pi * 2^kFractionBits)
    std::printf("// 2/pi after the binary point; 64 zero bits first.\n");
    std::printf("inline constexpr std::uint32_t kTwoOverPiBits[%d] = {", kWords);
    for (int w = 0; w < kWords; ++w) {
      mpz_t word;
      mpz_init(word);
      const int shift = kWords * 32 - 32 * (w + 1);
      mpz_tdiv_q_2exp(word, bits, shift);
      mpz_tdiv_r_2exp(word, word, 32);
      std::printf("%s0x%08lx,", w % 6 == 0 ? "\n    " : " ", mpz_get_ui(word));
      mpz_clear(word);
    }
    std::printf("\n};\n");
    mpz_clear(bits);
    mpfr_clear(t);
  }

  Real pi;
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  const Real halfPi = pi / Real(2.0);
  std::printf("inline constexpr double kTwoOverPi = %a;\n", (Real(2.0) / pi).ToDouble());
  // Cody-Waite: n * kPio2Part1 is exact for |n| < 2^20.
  const double p1 = RoundTo(halfPi, 33);
  const double p2 = (halfPi - Real(p1)).ToDouble();
  const double p3 = (halfPi - Real(p1) - Real(p2)).ToDouble();
  const double p2hi = RoundTo(Real(p2), 26);
  std::printf("inline constexpr double kPio2Part1 = %a;  // 33 bits\n", p1);
  std::printf("inline constexpr double kPio2Part2 = %a;\n", p2);
  std::printf("inline constexpr double kPio2Part2Hi = %a;  // 26 bits\n", p2hi);
  std::printf("inline constexpr double kPio2Part2Lo = %a;\n", p2 - p2hi);
  std::printf("inline constexpr double kPio2Part3 = %a;\n", p3);
  // pi/2 in three 53-bit parts: the first two for the Payne-Hanek fraction,
  // all three for one step off x when |x| < 3pi/4.
  const double h1 = halfPi.ToDouble(), h2 = (halfPi - Real(h1)).ToDouble();
  std::printf("inline constexpr double kPio2Hi = %a;\ninline constexpr double kPio2Mid = %a;\n", h1, h2);
  std::printf("inline constexpr double kPio2Lo = %a;\n", (halfPi - Real(h1) - Real(h2)).ToDouble());

  std::printf("// sin(k/16), cos(k/16): high and low parts.\n");
  std::printf("inline constexpr std::array<std::array<double, 4>, 32> kSinCos16 = {{\n");
  for (int k = 0; k <= 31; ++k) {
    Real a = Real(k) / Real(16.0), s, c;
    mpfr_sin(s.get(), a.get(), MPFR_RNDN);
    mpfr_cos(c.get(), a.get(), MPFR_RNDN);
    const double sh = s.ToDouble(), ch = c.ToDouble();
    std::printf("    {%a, %a, %a, %a},\n", sh, (s - Real(sh)).ToDouble(), ch,
                (c - Real(ch)).ToDouble());
  }
  std::printf("}};\n");
  // tan(k/16) with its high part rounded to 26 bits, so that high * d is
  // exact as two products with d's halves; the low part carries the rest to
  // 79 bits; and the nearest double, for products that need no more.
  // k up to 22: tan x is taken without reduction below 22.5/16.
  std::printf("// tan(k/16): 26-bit high part, the rest, and the nearest double.\n");
  std::printf("inline constexpr double kTan16[33][3] = {\n");
  for (int k = 0; k <= 32; ++k) {
    Real a = Real(k) / Real(16.0), t;
    mpfr_tan(t.get(), a.get(), MPFR_RNDN);
    const double hi = RoundTo(t, 26);
    std::printf("    {%a, %a, %a},\n", hi, (t - Real(hi)).ToDouble(), t.ToDouble());
  }
  std::printf("};\n");

  // |d| <= 1/32 from the table step, with a margin for the rounding of the
  // index: z = d^2 <= 2^-10 * (1 + 1/64).
  const Real zmax = Real(0x1.04p-10);
  const auto sinTail = [](const Real& z) { return Series(z, 3, -1); };
  const auto cosTail = [](const Real& z) { return Series(z, 2, -1); };
  // (tan d - d) / d^3 from MPFR's tan; 1/3 at z = 0.
  const auto tanTail = [](const Real& z) {
    if (mpfr_zero_p(z.get())) return Real(1.0) / Real(3.0);
    Real d, t;
    mpfr_sqrt(d.get(), z.get(), MPFR_RNDN);
    mpfr_tan(t.get(), d.get(), MPFR_RNDN);
    return (t - d) / (z * d);
  };
  // The tangent's small path, |x| < 1/8 (z = x^2 <= 2^-6), where x^3 P is
  // up to 2^-7.6 of tan x: degree 5 (2^-55) would still cost 0.001 ulp
  // there, degree 6 (2^-65) costs no latency in Estrin's scheme and leaves
  // only the coefficients' rounding. 21/64 of the constant term is taken
  // apart, exactly (trig.h), so what is printed is P(z) - 21/64.
  const double thirdHigh = 0x1.5p-2;
  const auto small = [&] {
    auto p = Remez(tanTail, Real(0x1p-6), 6, "tan, |x| < 1/8: (tan x - x) / x^3");
    p[0] = p[0] - Real(thirdHigh);
    return p;
  }();
  std::printf("//   rounded to doubles, 21/64 apart: %.3g\n",
              RoundedError(tanTail, small, Real(0x1p-6), Real(thirdHigh)));
  // Degree 3 for all three: the tail is at most 2^-11 of sin d or tan d and
  // of 1 - cos d, so even tan's 2^-53 is 2^-64 of the result.
  const auto t = Remez(tanTail, zmax, 3, "tan: (tan d - d) / d^3");
  std::printf("//   rounded to doubles: %.3g\n", RoundedError(tanTail, t, zmax));
  const auto s = Remez(sinTail, zmax, 3, "sin: (sin d - d) / d^3");
  std::printf("//   rounded to doubles: %.3g\n", RoundedError(sinTail, s, zmax));
  const auto c = Remez(cosTail, zmax, 3, "cos: (cos d - 1) / d^2");
  std::printf("//   rounded to doubles: %.3g\n", RoundedError(cosTail, c, zmax));
  std::printf("inline constexpr double kThirdHigh = %a;  // 21/64\n", thirdHigh);
  for (const auto& [name, poly] : {std::pair{"Sin", &s}, std::pair{"Cos", &c}, std::pair{"Tan", &t},
                                   std::pair{"TanSmall", &small}}) {
    std::printf("inline constexpr double k%sPoly[%zu] = {", name, poly->size());
    for (std::size_t i = 0; i < poly->size(); ++i) std::printf("%s%a", i ? ", " : "", (*poly)[i].ToDouble());
    std::printf("};\n");
  }
  return 0;
}
