// Sine, cosine and tangent of doubles that give the same bits on every
// target, whatever floating-point state the host leaves.
//
// The C runtimes' versions differ from one another, and on Win32 they run on
// the x87 unit, whose results depend on the precision the host sets. These
// use only SSE2 double arithmetic (no FMA, no long double) and integer code,
// and call no runtime function, so a result is a function of its argument
// alone. They assume round-to-nearest and no flush-to-zero in MXCSR, the
// state every thread starts with; under another rounding mode results
// differ, but every table read stays in its table.
//
// The same bits however this header is compiled: no product is ever fused
// with an addition into an FMA (Mul, below), the options that let a
// compiler reorder or reround arithmetic are refused with an #error, and so
// is x87 arithmetic.
//
// Accuracy: within 1 ulp of the exact value for every double; measured over
// 10^8 arguments that include the hard cases, within 0.5022 ulp, and
// correctly rounded 99.985% of the time for sin and cos, 99.997% for tan
// (README, "Sine, cosine and tangent").
// Edge cases: NaN in gives NaN out (a quiet NaN keeps its payload), ±Inf
// gives the default NaN, sin and tan of ±0 and of subnormals return the
// argument, sign kept; cos(±0) is 1.
//
// How: below 1/8, the camera's usual pitch, tan x = x + x^3 P(x^2) with no
// division: P a minimax polynomial, its leading 21/64 x^3 exact and added
// to x with the rounding error kept (TanSmall). Up to 22.5/16 tan x comes
// straight from a table: x = k/16 + d with |d| <= 1/32, tan x = (T + t) /
// (1 - T t) for T = tan(k/16) and t = tan d from a short polynomial,
// divided once with the remainder kept exact.
// Beyond, x = n pi/2 + y, |y| <= pi/4, y a double-double exact to about
// 2^-66 of itself even for the doubles closest to a multiple of pi/2 (one
// step below 3pi/4, Cody-Waite below 2^20, Payne-Hanek with 1184 bits of
// 2/pi up to DBL_MAX); then tan y, or -cot y = -(1 - T t) / (T + t), the same
// way, and sin y, cos y from sin(k/16), cos(k/16) and polynomials in d.
// Every step keeps its rounding error until the one final rounding.
//
// The constants come from tools/trig_constants.cpp (MPFR): the tables are
// rounded from 256+ bit values, and the polynomials are minimax fits of
// relative error found by its Remez exchange.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || \
    __FINITE_MATH_ONLY__ || defined(__NO_SIGNED_ZEROS__)
#error "trig.h needs exact IEEE arithmetic: -ffast-math, -Ofast, -fassociative-math, -freciprocal-math, -ffinite-math-only and -fno-signed-zeros let the compiler reorder and reround its exact steps"
#endif
#if !defined(__SSE2_MATH__) || __FLT_EVAL_METHOD__ != 0
#error "trig.h needs double arithmetic in SSE2 registers (on i686: -msse2 -mfpmath=sse): x87 arithmetic rounds to whatever precision the host leaves"
#endif

// Clang's options that reassociate without saying so in a macro are turned
// off here for this header alone.
#if defined(__clang__)
#pragma float_control(precise, on, push)
#endif

namespace trig {
namespace detail {

// --- Constants (printed by tools/trig_constants.cpp) -----------------------

// 2/pi after the binary point; 64 zero bits first, so that a window may
// start before the point. Word w holds table bits 32w (top bit) to 32w + 31;
// table bit b is bit b - 63 after the point.
inline constexpr std::uint32_t kTwoOverPiBits[39] = {
    0x00000000, 0x00000000, 0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0,
    0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0,
    0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b,
    0x1ff897ff, 0xde05980f, 0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7,
    0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea,
    0x6bfb5fb1, 0x1f8d5d08, 0x56033046,
};
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = part1 + part2 + part3 + O(2^-140). Part 1 has 33 bits, so n * part1
// is exact for |n| < 2^20; part 2 is split 26 + 27 bits for an exact n * part2.
inline constexpr double kPio2Part1 = 0x1.921fb544p+0;
inline constexpr double kPio2Part2 = 0x1.0b4611a626331p-34;
inline constexpr double kPio2Part2Hi = 0x1.0b46118p-34;
inline constexpr double kPio2Part2Lo = 0x1.3131988p-61;
inline constexpr double kPio2Part3 = 0x1.1701b839a252p-88;
// pi/2 in three 53-bit parts, for one step off x below 3pi/4; the first two
// scale the Payne-Hanek fraction.
inline constexpr double kPio2Hi = 0x1.921fb54442d18p+0;
inline constexpr double kPio2Mid = 0x1.1a62633145c07p-54;
inline constexpr double kPio2Lo = -0x1.f1976b7ed8fbcp-110;

// sin(k/16) high, low, cos(k/16) high, low, for k = 0..31. Round to
// nearest needs k up to 13 (13/16 > pi/4); the rest keep in the table every
// index another MXCSR rounding mode makes (up to 26: a reduced argument then
// stays under pi/2 and a hair).
inline constexpr std::array<std::array<double, 4>, 32> kSinCos16 = {{
    {0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},
    {0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59, 0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55},
    {0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59, 0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55},
    {0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59, 0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55},
    {0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57, 0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55},
    {0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63, 0x1.e733ea0193d4p-1, -0x1.6428b3546ce13p-55},
    {0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57, 0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58},
    {0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56, 0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55},
    {0x1.eaee8744b05fp-2, -0x1.789b43c9b027dp-58, 0x1.c1528065b7d5p-1, -0x1.892111312e828p-55},
    {0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55, 0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56},
    {0x1.2b91dea88421ep-1, -0x1.fa371db216abp-55, 0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55},
    {0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55, 0x1.8bb105a5dc9p-1, 0x1.863e03e9474c1p-55},
    {0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55, 0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57},
    {0x1.73b7680dea578p-1, -0x1.2248306dc12a2p-56, 0x1.6018526f563dfp-1, 0x1.46ca5e0e432dp-55},
    {0x1.88fb7640b8da2p-1, -0x1.49987c11efaa3p-55, 0x1.4830bd7d4ceb3p-1, 0x1.df77ff20d5448p-55},
    {0x1.9cb6a9bbce64bp-1, -0x1.4f3e7a32f8d0cp-56, 0x1.2f011326420e4p-1, 0x1.8e30efe9e96c2p-56},
    {0x1.aed548f090ceep-1, 0x1.06374f484e288p-59, 0x1.14a280fb5068cp-1, -0x1.b71edcc9344bcp-55},
    {0x1.bf4536c24bb85p-1, 0x1.97632053703fp-55, 0x1.f25ec6b852fc2p-2, 0x1.445cbca9a80a8p-56},
    {0x1.cdf604a1cadcep-1, -0x1.6b50757f2fa4p-56, 0x1.b9865639d0596p-2, -0x1.931bd06786cb9p-56},
    {0x1.dad902fa8ac87p-1, 0x1.ea5e370875907p-58, 0x1.7ef4842f0bccdp-2, 0x1.83529407722f1p-56},
    {0x1.e5e14fe11418cp-1, 0x1.f26492c1c25ap-57, 0x1.42e3dd88bd952p-2, -0x1.353a9f74bf255p-57},
    {0x1.ef03e3f3d42a2p-1, 0x1.0572b0573c404p-59, 0x1.05906dec537dap-2, 0x1.12c3f77448473p-61},
    {0x1.f6379d619369dp-1, 0x1.6b296ac1928abp-55, 0x1.8e6f075a987d6p-3, 0x1.a57e7fd1918d8p-62},
    {0x1.fb75490a83c2cp-1, 0x1.d9fbeed39ae46p-55, 0x1.102ee507ff5fp-3, -0x1.77ec7eee89a9bp-57},
    {0x1.feb7a9b2c6d8bp-1, -0x1.0c8f40129a886p-56, 0x1.21bd54fc5f9a7p-4, 0x1.0fcb936b1ce7ep-58},
    {0x1.fffb7d3f3a253p-1, -0x1.2d4934e6c1f3dp-56, 0x1.0fd9d5c093df5p-7, -0x1.50076d7383a18p-64},
    {0x1.ff3f7ff74c9a7p-1, -0x1.10dae3aca52fep-55, -0x1.bbd1afe4369efp-5, 0x1.50fbc01ce6562p-59},
    {0x1.fc846dc89c3afp-1, 0x1.75931f07e378ap-55, -0x1.dcef1441cb33cp-4, -0x1.f2bc7445c5208p-58},
    {0x1.f7cd018b18246p-1, -0x1.c06b85582fc39p-56, -0x1.6d0c449d3e98ap-3, -0x1.623c28c417034p-58},
    {0x1.f11df24662dadp-1, -0x1.09b7c1ab8f94bp-56, -0x1.ea34113fa728fp-3, 0x1.abd498353e0e9p-57},
    {0x1.e87dee7b2f393p-1, -0x1.06241f0ee831p-59, -0x1.32b8e9548fce1p-2, 0x1.3fc0930cc38b6p-56},
    {0x1.ddf595754e444p-1, -0x1.4ce8990cb150ep-56, -0x1.6f252aae8625bp-2, 0x1.ae75f52c15a19p-57},
}};

// tan(k/16): its high part rounded to 26 bits, so that high * d is exact as
// two products with d's halves; the rest, to 79 bits in all; and the
// nearest double, for products that need no more. Up to k = 22 for round to
// nearest: below 22.5/16 tan x is taken from the table without reduction.
// On to 32, so that kTan16Signed holds every k another rounding mode makes.
inline constexpr double kTan16[33][3] = {
    {0x0p+0, 0x0p+0, 0x0p+0},
    {0x1.0055778p-4, 0x1.537c020ca4efap-34, 0x1.005577854df01p-4},
    {0x1.01577bp-3, -0x1.d5dcb63f74c15p-32, 0x1.01577af1511a5p-3},
    {0x1.84906fp-3, 0x1.13256809077e7p-31, 0x1.84906f1132568p-3},
    {0x1.05785a8p-2, -0x1.e1d9d50ce35ffp-29, 0x1.05785a43c4c56p-2},
    {0x1.4ad71fp-2, -0x1.5718e3b718856p-29, 0x1.4ad71ed51ce39p-2},
    {0x1.9312d88p-2, -0x1.3203a81de9ddfp-29, 0x1.9312d859bf8bp-2},
    {0x1.def49e8p-2, 0x1.559bd0a3c918fp-29, 0x1.def49eaab37a1p-2},
    {0x1.17b4f58p-1, 0x1.f9a3a5218bcb2p-28, 0x1.17b4f5bf3474ap-1},
    {0x1.42c8bap-1, 0x1.d2a6f3b9fa0b2p-30, 0x1.42c8ba0e9537ap-1},
    {0x1.7166688p-1, 0x1.d41eef82ec00cp-29, 0x1.7166689d41efp-1},
    {0x1.a46cb28p-1, 0x1.f35058ed659b1p-28, 0x1.a46cb2be6a0b2p-1},
    {0x1.dcfa36p-1, 0x1.10eeebe0c309ap-29, 0x1.dcfa36110eeecp-1},
    {0x1.0e442a8p+0, 0x1.260f4fee06f22p-27, 0x1.0e442aa4c1eap+0},
    {0x1.328a398p+0, -0x1.7752d1204966ep-27, 0x1.328a395115a5ep+0},
    {0x1.5cb0cp+0, -0x1.f553ffc0f9d18p-27, 0x1.5cb0bfc1558p+0},
    {0x1.8eb246p+0, -0x1.a08e2d23a99c1p-27, 0x1.8eb245cbee3a6p+0},
    {0x1.cb80ac8p+0, 0x1.fe61201827b7ep-32, 0x1.cb80ac81fe612p+0},
    {0x1.0bd96p+1, 0x1.32451b242ac64p-26, 0x1.0bd9602648a36p+1},
    {0x1.3d6dc98p+1, -0x1.48a9c1623948ap-26, 0x1.3d6dc956eac7dp+1},
    {0x1.813994p+1, 0x1.f118d40a857e7p-26, 0x1.8139943e231a8p+1},
    {0x1.e47c218p+1, -0x1.c9dda296526d8p-28, 0x1.e47c2171b112fp+1},
    {0x1.42aebd8p+2, -0x1.606b0e2c26e58p-25, 0x1.42aebd53f29e4p+2},
    {0x1.dd49468p+2, -0x1.2144365f224bap-27, 0x1.dd494676f5de5p+2},
    {0x1.c33ed5p+3, 0x1.710eeeb4bac28p-26, 0x1.c33ed50b88777p+3},
    {0x1.e22149p+6, 0x1.70e81b9e1fd7ep-21, 0x1.e221492e1d037p+6},
    {-0x1.26e4d08p+4, 0x1.2f4774c94dcb3p-23, -0x1.26e4d05a17116p+4},
    {-0x1.10f3e88p+3, -0x1.743e6399ea90ep-25, -0x1.10f3e89743e64p+3},
    {-0x1.614de78p+2, -0x1.72b0babb71745p-26, -0x1.614de7972b0bbp+2},
    {-0x1.039c498p+2, -0x1.7a35d50bdec31p-25, -0x1.039c49af46baap+2},
    {-0x1.97b5e88p+1, -0x1.74d10e3fa410dp-26, -0x1.97b5e8ae9a21cp+1},
    {-0x1.4d447f8p+1, -0x1.2ce317555e5d1p-26, -0x1.4d447fa59c62fp+1},
    {-0x1.17af63p+1, 0x1.f6af07c4af66fp-27, -0x1.17af62e0950f8p+1},
};

// kTan16 for k = -32..31 at index (k + 22) mod 64: the tangent's kernel
// takes its argument with its sign, k from -22 to 22 in round to nearest,
// and the index is masked, so that no rounding mode takes a read out of the
// table. Built at compile time.
inline constexpr auto kTan16Signed = [] {
  std::array<std::array<double, 3>, 64> t{};
  for (int k = -32; k <= 31; ++k)
    for (int j = 0; j < 3; ++j) t[(k + 22) & 63][j] = k < 0 ? -kTan16[-k][j] : kTan16[k][j];
  return t;
}();

// In z = d^2 for |d| <= 1/32 (z <= 2^-10 * 1.016): (sin d - d) / d^3,
// (cos d - 1) / d^2 and (tan d - d) / d^3, relative errors 2^-70, 2^-68 and
// 2^-53 before rounding the coefficients. The tail is at most 2^-11 of the
// result, so even tan's error is 2^-64 of tan d; rounding sin's -1/6 adds
// 2^-54 of its tail.
inline constexpr double kSinPoly[4] = {-0x1.5555555555555p-3, 0x1.111111111110ep-7,
                                       -0x1.a01a019f048a8p-13, 0x1.71dc853831a05p-19};
inline constexpr double kCosPoly[4] = {-0x1p-1, 0x1.555555555554cp-5, -0x1.6c16c16a993d6p-10,
                                       0x1.a017a897d92fdp-16};
inline constexpr double kTanPoly[4] = {0x1.5555555555554p-2, 0x1.1111111124191p-3,
                                       0x1.ba1b9bdf22b65p-5, 0x1.669910f043ee7p-6};

// In z = x^2 <= 2^-6 for |x| < 1/8: P(z) - 21/64, where P is the minimax
// fit of relative error 2^-65 of (tan x - x) / x^3, degree 6; 21/64 is
// taken apart, exactly, so that no rounding of 1/3 is left. With the
// coefficients rounded, P's relative error is 2^-59.4.
inline constexpr double kThirdHigh = 0x1.5p-2;  // 21/64: 1/3 to 5 bits
inline constexpr double kTanSmallPoly[7] = {
    0x1.5555555555555p-8, 0x1.111111111110dp-3, 0x1.ba1ba1ba1f6ap-5, 0x1.664f48776a219p-6,
    0x1.226e458ca1df7p-7, 0x1.d6bc226a1ddc4p-9, 0x1.86364298b72ep-10};

inline constexpr std::uint64_t kSignBit = 0x8000000000000000;
inline constexpr std::uint64_t kExponentBits = 0x7ff0000000000000;  // ±Inf; above: NaN
inline constexpr std::uint64_t kTinyBits = 0x3e40000000000000;      // 2^-27
// TanSmall's range as bounds of x^2: 2^-27 <= |x| < 1/8 exactly when
// 2^-54 <= x^2 < 2^-6, x^2 rounded. Both bounds are squares of doubles, and
// rounding keeps order, so no x on either side of a bound crosses it.
inline constexpr double kTinySquare = 0x1p-54;
inline constexpr double kTanSmallSquare = 0x1p-6;
inline constexpr std::uint64_t kMantissaBits = 0x000fffffffffffff;
inline constexpr double kPio4 = 0x1.921fb54442d18p-1;   // just under pi/4
inline constexpr double k3Pio4 = 0x1.2d97c7f3321d2p+1;  // just under 3pi/4
inline constexpr double kTanDirect = 0x1.68p+0;         // 22.5/16: tan without reduction below
inline constexpr double kCodyWaiteLimit = 0x1p20;      // |n| < 2^20 below it
inline constexpr double kRoundShift = 0x1.8p52;        // adding it rounds to an integer
inline constexpr double kTableShift = 0x1.8p48;        // adding it rounds to a sixteenth
inline constexpr double kGrid22 = 0x1.8p30;            // ... to a multiple of 2^-22
inline constexpr double kGrid26 = 0x1.8p26;            // ... to a multiple of 2^-26
inline constexpr double kGrid31 = 0x1.8p21;            // ... to a multiple of 2^-31
inline constexpr double kGrid19 = 0x1.8p33;            // ... to a multiple of 2^-19

// --- Products that are never fused ----------------------------------------

// a * b rounded to a double on its own. A compiler allowed to contract (GCC's
// default outside ISO mode, any -ffp-contract=fast) would fuse a product
// with the addition it meets into one FMA, one rounding for two, which
// breaks the exact steps below and changes every polynomial's bits. The
// empty asm hands the product back as a value the compiler cannot look
// into, so there is nothing to fuse: no instruction, whatever the flags.
// Every product that meets an addition or subtraction goes through it.
inline double Mul(double a, double b) {
  double p = a * b;
  asm("" : "+x"(p));
  return p;
}

// --- Exact double-double steps (Knuth, Dekker) -----------------------------

struct DoubleDouble {
  double hi, lo;  // the value is hi + lo; |lo| is small, not always under an ulp of hi
};

// a + b exactly, for any a and b.
inline DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, for |a| >= |b| (or a = 0).
inline DoubleDouble FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo, each with at most 26 significant bits (Veltkamp); |a| < 2^995.
inline DoubleDouble Split(double a) {
  const double c = Mul(134217729.0, a);  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly, without FMA; no overflow or underflow for the values here.
inline DoubleDouble TwoProduct(double a, double b) {
  const double p = Mul(a, b);
  const DoubleDouble x = Split(a), y = Split(b);
  return {p, (((Mul(x.hi, y.hi) - p) + Mul(x.hi, y.lo)) + Mul(x.lo, y.hi)) + Mul(x.lo, y.lo)};
}

// (a.hi + a.lo) / (b.hi + b.lo), rounded once, for |a.lo| and |b.lo| under
// 2^-11 of their high parts. The estimate q keeps 26 bits, so that q * b.hi
// is exact as two products with b.hi's halves; then with r = a - q * b.hi
// and e = b.lo / b.hi,
//   a / b = q + (r / b.hi - q e) / (1 + e),
// so that b.lo, the last input to be ready, enters only at the end.
// 1 / (1 + e) = (1 - e)(1 + e^2) + e^4: the next term is under 2^-58 of a
// correction itself under 2^-10 of q.
inline double Divide(DoubleDouble a, DoubleDouble b) {
  const double inverse = 1.0 / b.hi;
  const double q = Split(Mul(a.hi, inverse)).hi;
  const DoubleDouble bs = Split(b.hi);
  const double r = (a.hi - Mul(q, bs.hi)) - (Mul(q, bs.lo) - a.lo);  // a.hi - q * bs.hi exact (Sterbenz)
  const double e = Mul(b.lo, inverse), e2 = Mul(e, e);
  return q + Mul(Mul(r, inverse) - Mul(q, e), Mul(1.0 - e, 1.0 + e2) + Mul(e2, e2));
}

// The tangent's N / D = tan(k/16 + d) for k != 0, N = t + d + nTail with t
// tan(k/16)'s 26-bit high part, D = d.hi + d.lo with d.hi = 1 - p' of at
// most 27 bits, |p| < 0.16, and 1/32 < |N / D| < 7; rounded once.
// The estimate q is rounded to a multiple of 2^-22, so that it has at most
// 26 bits and q * d.hi is exact. It needs only a few bits right, and comes
// sooner than a division: (t + d)(1 + p)(1 + p^2) is within p^4 + 2^-11 <
// 2^-9.5 of the quotient, and the correction, under that much of q, is
// still rounded to 2^-60 of it. Then with r = N - q d.hi, e = d.lo / d.hi,
//   N / D = q + (r / d.hi - q e) / (1 + e),
// |e| < 2^-14, and 1 / (1 + e) = (1 - e)(1 + e^2) to 2^-56.
inline double DivideTangent(double t, double d, double nTail, DoubleDouble den, double p) {
  const double q = (Mul(t + d, (1.0 + p) * (1.0 + Mul(p, p))) + kGrid22) - kGrid22;
  const double inverse = 1.0 / den.hi;
  // t - q d.hi and then + d are exact: multiples of 2^-58 under 2^-5.
  const double r = ((t - Mul(q, den.hi)) + d) + nTail;
  const double e = Mul(den.lo, inverse);
  return q + Mul(Mul(r, inverse) - Mul(q, e), (1.0 - e) * (1.0 + Mul(e, e)));
}

// --- Argument reduction ----------------------------------------------------

// |x| = n * pi/2 + y, quadrant = n mod 4, y = a + lo with its sign taken
// off: 0 <= a <= pi/4 (a hair more from Cody-Waite's rounded n), |lo| small
// beside a, sign y's. Only |x| is reduced: sin and tan are odd, cos even.
struct Reduced {
  std::uint32_t quadrant;
  double a, lo;
  std::uint64_t sign;
};

// |v| in the floating-point unit (maxsd): the kernels wait on it, and a
// trip through the integer registers costs more. v is never zero here.
inline double Abs(double v) {
  const double minus = -v;
  return v > minus ? v : minus;
}

inline double WithSign(double v, std::uint64_t sign) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ sign);
}

inline Reduced FromSigned(std::uint32_t quadrant, double hi, double lo) {
  const std::uint64_t sign = std::bit_cast<std::uint64_t>(hi) & kSignBit;
  return {quadrant, Abs(hi), WithSign(lo, sign), sign};
}

// Payne-Hanek for 2^20 <= |x| < Inf, given |x|'s bits: the fraction of
// |x| * 2/pi from a 224-bit window of 2/pi, in 32-bit limbs so that both
// targets do the same integer work.
inline Reduced ReduceHuge(std::uint64_t bits) {
  // |x| = m * 2^e with m a 53-bit integer, -32 <= e <= 971.
  const int e = static_cast<int>(bits >> 52) - 1075;
  const std::uint64_t m = (bits & kMantissaBits) | (std::uint64_t{1} << 52);

  // Bits e - 31 to e + 192 of 2/pi after the point. m times the earlier
  // bits is a multiple of 2^32, nothing mod 4; the later ones add under
  // 2^-139. So |x| * 2/pi = m * window * 2^-192 (mod 4).
  const int first = e + 32;  // its table bit
  const int word = first >> 5, shift = first & 31;
  std::uint32_t window[7];  // least significant first
  for (int j = 0; j < 7; ++j) {
    const std::uint64_t pair = (std::uint64_t{kTwoOverPiBits[word + 6 - j]} << 32) |
                               kTwoOverPiBits[word + 7 - j];
    window[j] = static_cast<std::uint32_t>((pair << shift) >> 32);
  }

  // m * window: limbs 0-5 are the fraction (192 bits), limb 6 the low
  // bits of the integer part.
  const std::uint32_t mLo = static_cast<std::uint32_t>(m), mHi = static_cast<std::uint32_t>(m >> 32);
  std::uint32_t p[8];
  std::uint64_t carry = 0;
  for (int j = 0; j < 7; ++j) {
    const std::uint64_t t = std::uint64_t{window[j]} * mLo + carry;
    p[j] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  p[7] = static_cast<std::uint32_t>(carry);
  carry = 0;
  for (int j = 0; j < 6; ++j) {  // limb 7 and up are never read
    const std::uint64_t t = std::uint64_t{window[j]} * mHi + p[j + 1] + carry;
    p[j + 1] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  std::uint32_t quadrant = p[6] & 3;
  std::uint64_t f2 = (std::uint64_t{p[5]} << 32) | p[4];
  std::uint64_t f1 = (std::uint64_t{p[3]} << 32) | p[2];
  std::uint64_t f0 = (std::uint64_t{p[1]} << 32) | p[0];

  // A fraction of 1/2 or more rounds n up and leaves y = -(1 - fraction).
  const bool negative = (f2 >> 63) != 0;
  if (negative) {
    ++quadrant;
    f0 = ~f0 + 1;
    f1 = ~f1 + (f0 == 0 ? 1 : 0);
    f2 = ~f2 + (f0 == 0 && f1 == 0 ? 1 : 0);
  }
  quadrant &= 3;

  // Normalise: no double is within 2^-62 of a multiple of pi/2, so after
  // one word's shift the top word is non-zero.
  int scale = 0;
  if (f2 == 0) {
    f2 = f1;
    f1 = f0;
    f0 = 0;
    scale = 64;
  }
  if (f2 == 0) return {quadrant, 0.0, 0.0, 0};  // unreachable; keeps the shifts defined
  const int lz = std::countl_zero(f2);
  const std::uint64_t top = (f2 << lz) | (f1 >> 1 >> (63 - lz));
  const std::uint64_t next = (f1 << lz) | (f0 >> 1 >> (63 - lz));
  scale += lz;  // fraction = (top + next * 2^-64) * 2^(-64 - scale)

  // Fraction as a double-double: the top 53 bits, then the next 52, built
  // from their bits (no integer conversion, which is x87 code on i686).
  const double fHi = std::bit_cast<double>((std::uint64_t(1022 - scale) << 52) |
                                           ((top >> 11) & kMantissaBits));
  const std::uint64_t rest = ((top & 0x7ff) << 41) | (next >> 23);  // < 2^52
  const double restValue = std::bit_cast<double>(0x4330000000000000 | rest) - 0x1p52;
  const double fLo = restValue * std::bit_cast<double>(std::uint64_t(918 - scale) << 52);

  // y = fraction * pi/2.
  const DoubleDouble product = TwoProduct(fHi, kPio2Hi);
  const DoubleDouble y =
      FastTwoSum(product.hi, product.lo + (Mul(fHi, kPio2Mid) + Mul(fLo, kPio2Hi)));
  return {quadrant, y.hi, y.lo, negative ? kSignBit : 0};
}

// |x| given as ax and its bits; finite, above pi/4.
inline Reduced ReduceBeyondPio4(double ax, std::uint64_t bits) {
  if (ax < k3Pio4) {
    // n = 1: ax - pi/2 in three parts. ax - kPio2Hi is exact (Sterbenz) and
    // a multiple of 2^-53, above kPio2Mid unless 0.
    const double r = ax - kPio2Hi;
    const double hi = r - kPio2Mid;
    return FromSigned(1, hi, ((r - hi) - kPio2Mid) - kPio2Lo);
  }
  if (ax < kCodyWaiteLimit) {
    // Cody-Waite: n = round(ax * 2/pi), read from the shifted sum's low bits.
    const double shifted = Mul(ax, kTwoOverPi) + kRoundShift;
    const double n = shifted - kRoundShift;
    const std::uint32_t quadrant = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted)) & 3;
    const double r = ax - Mul(n, kPio2Part1);  // exact: both terms within a factor 2
    const double p = Mul(n, kPio2Part2);
    const double pError = (Mul(n, kPio2Part2Hi) - p) + Mul(n, kPio2Part2Lo);  // p + pError = n * part2
    const DoubleDouble s = TwoSum(r, -p);
    const double tail = (s.lo - pError) - Mul(n, kPio2Part3);
    const DoubleDouble y = TwoSum(s.hi, tail);
    return FromSigned(quadrant, y.hi, y.lo);
  }
  return ReduceHuge(bits);
}

// |x| given as ax and its bits; finite, at least 2^-27.
inline Reduced Reduce(double ax, std::uint64_t bits) {
  if (ax <= kPio4) return {0, ax, 0.0, 0};
  return ReduceBeyondPio4(ax, bits);
}

// --- The reduced argument's functions --------------------------------------

// a = k/16 + d, |d| <= 1/32, for 0 <= a < 22.5/16 (tan) or a <= pi/4 and a
// hair (sin, cos): k from the bits of a + 1.5 * 2^48, whose last place is
// 1/16; d exact (Sterbenz).
struct Sixteenths {
  std::uint32_t k;  // round(16 a) mod 2^32, from the shifted sum's low bits
  double d;
};

inline Sixteenths SplitSixteenths(double a) {
  const double shifted = a + kTableShift;
  return {static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted)), a - (shifted - kTableShift)};
}

// sin and cos of a + lo from sin(k/16), cos(k/16) and polynomials in d.
struct TableStep {
  const double* entry;  // sin(k/16) hi, lo, cos(k/16) hi, lo
  double d;
  double sinLo;  // sin(d + lo) - d
  double cosM1;  // cos(d + lo) - 1
};

inline TableStep Step(double a, double lo) {
  const Sixteenths s = SplitSixteenths(a);
  const double d = s.d, z = d * d;
  const double* entry = kSinCos16[s.k & 31].data();  // in the table whatever the rounding
  const double ps = kSinPoly[0] + Mul(z, kSinPoly[1] + Mul(z, kSinPoly[2] + Mul(z, kSinPoly[3])));
  const double pc = kCosPoly[0] + Mul(z, kCosPoly[1] + Mul(z, kCosPoly[2] + Mul(z, kCosPoly[3])));
  // lo moves sin by lo * cos d ~ lo and cos by -lo * sin d ~ -lo * d.
  return {entry, d, lo + Mul(d * z, ps), Mul(z, pc) - Mul(d, lo)};
}

// sin(k/16 + d) = S + C sin d + S (cos d - 1); C * d exact, the rest small.
inline DoubleDouble SinOf(const TableStep& t) {
  const double sHi = t.entry[0], sLo = t.entry[1], cHi = t.entry[2], cLo = t.entry[3];
  const DoubleDouble p = TwoProduct(cHi, t.d);
  const DoubleDouble s = FastTwoSum(sHi, p.hi);  // sin(k/16) >= cos(k/16) / 32
  return {s.hi, s.lo + (p.lo + (sLo + (Mul(cHi, t.sinLo) + Mul(cLo, t.d) + Mul(sHi, t.cosM1))))};
}

// cos(k/16 + d) = C - S sin d + C (cos d - 1); S * d exact, the rest small.
inline DoubleDouble CosOf(const TableStep& t) {
  const double sHi = t.entry[0], sLo = t.entry[1], cHi = t.entry[2], cLo = t.entry[3];
  const DoubleDouble p = TwoProduct(sHi, t.d);
  const DoubleDouble c = FastTwoSum(cHi, -p.hi);
  return {c.hi, c.lo + ((cLo - p.lo) + (Mul(cHi, t.cosM1) - Mul(sHi, t.sinLo) - Mul(sLo, t.d)))};
}

// tan x for 2^-27 <= |x| < 1/8: x + x^3 P(x^2), no division.
// x = xh + xl with xh a multiple of 2^-19, 16 bits at most, so that A =
// 21/64 xh^3 is exact (5 + 3 * 16 bits) and x + A = s + e exactly. The
// rest, 21/64 (x^3 - xh^3) and x^3 (P - 21/64), is under 2^-13 of the
// result and rounded at 2^-66 of it; then one rounding. Error: 0.5 ulp
// from that, and below 0.001 ulp from everything else. The polynomial is
// on the critical path: Estrin's scheme, with x^3 spread over its halves.
// z is x * x, which the caller has already formed for its range test.
inline double TanSmall(double x, double z) {
  const double xh = (x + kGrid19) - kGrid19, xl = x - xh;  // round to nearest: odd in x
  const double zh = Mul(xh, xh);
  const double a = Mul(xh * kThirdHigh, zh);
  const double s = x + a, e = a - (s - x);
  // x^3 - xh^3 = xl (x^2 + x xh + xh^2); with 21/64, under 2^-23 of the result.
  const double aLo = Mul(xl * kThirdHigh, (z + zh) + Mul(x, xh));
  const double z2 = z * z, xz = x * z, xz2 = xz * z2, xz4 = xz2 * z2;
  const double* c = kTanSmallPoly;
  const double p = (Mul(xz, c[0] + Mul(z, c[1])) + Mul(xz2, c[2] + Mul(z, c[3]))) +
                   Mul(xz4, (c[4] + Mul(z, c[5])) + Mul(z2, c[6]));
  return s + ((e + aLo) + p);
}

// tan(y + lo) = N / D with N = T + t, D = 1 - T t, T = tan(k/16) and
// t = tan(d + lo): one polynomial, one exact product, one division; and
// -cot = -D / N. y keeps its sign, |y| < 22.5/16 (|y| <= pi/4 for the
// cotangent). kReduced: lo may be non-zero; not so for x taken directly,
// which is at least 1/8, so that k is never 0.
template <bool kReduced>
inline double TanKernel(bool cotangent, double y, double lo) {
  const Sixteenths s = SplitSixteenths(y);
  // k + 22 for |k| <= 22; in the table whatever the rounding.
  const std::uint32_t index = (s.k + 22) & 63;
  const double d = s.d, z = d * d;
  const std::array<double, 3>& t = kTan16Signed[index];  // 26-bit high part, the rest, the double
  // Estrin's scheme: the polynomial is on the critical path.
  const double pt = (kTanPoly[0] + Mul(z, kTanPoly[1])) + Mul(z * z, kTanPoly[2] + Mul(z, kTanPoly[3]));
  // tan(d + lo) - d; lo moves tan by lo * (1 + tan^2 d).
  double tail = Mul(d * z, pt);
  if constexpr (kReduced) tail += lo + Mul(lo, z);
  const double nTail = t[1] + tail;  // N = t[0] + d + nTail
  // t[0] * d = p + p2: d's high part a multiple of 2^-31, 26 bits at most,
  // makes p exact; p2 < 2^-32 t[0] needs no more than rounding. 1 - p is
  // taken to a multiple of 2^-26, so that D's high part 1 - p' is exact with
  // at most 27 bits.
  const double dHi = (d + kGrid31) - kGrid31;
  const double p = Mul(t[0], dHi), p2 = Mul(t[0], d - dHi);
  const double pRounded = (p + kGrid26) - kGrid26;
  const DoubleDouble den = {1.0 - pRounded, ((pRounded - p) - p2) - (Mul(t[2], tail) + Mul(t[1], d))};
  if (cotangent) {
    const DoubleDouble n = FastTwoSum(t[0], d);  // |tan(k/16)| > 1/16 > |d| unless k = 0
    return Divide({-den.hi, -den.lo}, {n.hi, n.lo + nTail});
  }
  if (kReduced && index == 22) return d + nTail;  // k = 0: D = 1, N = d + tail
  return DivideTangent(t[0], d, nTail, den, p);
}

}  // namespace detail

// Sine of x radians.
inline double Sin(double x) {
  using namespace detail;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~kSignBit;
  if (bits < kTinyBits) return x;  // sin x rounds to x, ±0 and subnormals too
  if (bits >= kExponentBits) return x - x;
  const Reduced r = Reduce(Abs(x), bits);
  const TableStep t = Step(r.a, r.lo);
  // Quadrants 0-3: sin y, cos y, -sin y, -cos y; sin(-x) = -sin x.
  const std::uint64_t negate = ((r.quadrant & 2) ? kSignBit : 0) ^ (std::bit_cast<std::uint64_t>(x) & kSignBit);
  if (r.quadrant & 1) {
    const DoubleDouble c = CosOf(t);
    return WithSign(c.hi + c.lo, negate);
  }
  const DoubleDouble s = SinOf(t);
  return WithSign(s.hi + s.lo, negate ^ r.sign);
}

// Cosine of x radians.
inline double Cos(double x) {
  using namespace detail;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~kSignBit;
  if (bits < kTinyBits) return 1.0;  // 1 - x^2/2 rounds to 1
  if (bits >= kExponentBits) return x - x;
  const Reduced r = Reduce(Abs(x), bits);
  const TableStep t = Step(r.a, r.lo);
  // Quadrants 0-3: cos y, -sin y, -cos y, sin y.
  const std::uint64_t negate = ((r.quadrant + 1) & 2) ? kSignBit : 0;
  if (r.quadrant & 1) {
    const DoubleDouble s = SinOf(t);
    return WithSign(s.hi + s.lo, negate ^ r.sign);
  }
  const DoubleDouble c = CosOf(t);
  return WithSign(c.hi + c.lo, negate);
}

namespace detail {

// Tan from 1/8 up, NaN and Inf too: out of line, so that Tan itself, the
// small path and its checks, is small enough to inline into the camera pass.
[[gnu::noinline]] inline double TanBeyondSmall(double x, std::uint64_t bits) {
  if (bits >= kExponentBits) return x - x;
  const double ax = std::bit_cast<double>(bits);
  // Below 22.5/16, the camera's angles nearly all, straight from the table:
  // no reduction, no cotangent, no low part, the sign kept.
  if (ax < kTanDirect) return TanKernel<false>(false, x, 0.0);
  // tan(-x) = -tan x: y for x is -y for |x|, in a quadrant of the same parity.
  const Reduced r = ReduceBeyondPio4(ax, bits);
  const std::uint64_t sign = (std::bit_cast<std::uint64_t>(x) & kSignBit) ^ r.sign;
  return TanKernel<true>((r.quadrant & 1) != 0, WithSign(r.a, sign), WithSign(r.lo, sign));
}

}  // namespace detail

// Tangent of x radians.
inline double Tan(double x) {
  using namespace detail;
  // 2^-27 <= |x| < 1/8, a level camera's pitch: a polynomial and no
  // division. The test is on x^2, which the polynomial needs anyway (NaN
  // fails it), and stays in the SSE unit: on i686 x need not go through
  // memory to the integer registers.
  const double z = Mul(x, x);
  if (z >= kTanSmallSquare || !(z >= kTinySquare)) [[unlikely]] {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~kSignBit;
    if (bits < kTinyBits) return x;  // tan x rounds to x, ±0 and subnormals too
    return TanBeyondSmall(x, bits);
  }
  return TanSmall(x, z);
}

}  // namespace trig

#if defined(__clang__)
#pragma float_control(pop)
#endif
