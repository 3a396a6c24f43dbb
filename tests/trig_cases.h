// Arguments and results, as bits, that every target must give exactly: the
// edge cases, the boundaries between the code paths, and the doubles closest
// to a multiple of pi/2 (their distance to it in brackets). The results were
// produced once by trig.h; trig_accuracy_test checks each against MPFR.
#pragma once

#include <cstdint>

struct TrigBits {
  std::uint64_t x, sin, cos, tan;
};

inline constexpr TrigBits kTrigBits[] = {
    {0x0000000000000000, 0x0000000000000000, 0x3ff0000000000000, 0x0000000000000000},  // +0
    {0x8000000000000000, 0x8000000000000000, 0x3ff0000000000000, 0x8000000000000000},  // -0
    {0x0000000000000001, 0x0000000000000001, 0x3ff0000000000000, 0x0000000000000001},  // smallest subnormal
    {0x8000000000000001, 0x8000000000000001, 0x3ff0000000000000, 0x8000000000000001},  // -smallest subnormal
    {0x000fffffffffffff, 0x000fffffffffffff, 0x3ff0000000000000, 0x000fffffffffffff},  // largest subnormal
    {0x0010000000000000, 0x0010000000000000, 0x3ff0000000000000, 0x0010000000000000},  // smallest normal
    {0x01a56e1fc2f8f359, 0x01a56e1fc2f8f359, 0x3ff0000000000000, 0x01a56e1fc2f8f359},  // 1e-300
    {0x3e3fffffffffffff, 0x3e3fffffffffffff, 0x3ff0000000000000, 0x3e3fffffffffffff},  // just under 2^-27
    {0x3e40000000000000, 0x3e40000000000000, 0x3ff0000000000000, 0x3e40000000000000},  // 2^-27
    {0x3e45798ee2308c3a, 0x3e45798ee2308c3a, 0x3ff0000000000000, 0x3e45798ee2308c3a},  // 1e-8
    {0xbf50624dd2f1a9fc, 0xbf50624da5218a62, 0x3feffffef390876c, 0xbf50624e2e91ebe4},  // -0.001
    {0x3fa999999999999a, 0x3fa996dea2ff643c, 0x3feff5c31b289258, 0x3fa99f1119d15c71},  // camera pitch 0.05
    {0x3fb999999999999a, 0x3fb98eaecb8bcb2c, 0x3fefd712f9a817c1, 0x3fb9af8877430b80},  // camera pitch 0.1
    {0x3fbfffffffffffff, 0x3fbfeaaeee86ee35, 0x3fefc015527d5bd3, 0x3fc01577af1511a4},  // just under 1/8: tan's polynomial, xh = 1/8
    {0xbfbfffffffffffff, 0xbfbfeaaeee86ee35, 0x3fefc015527d5bd3, 0xbfc01577af1511a4},  // -(just under 1/8)
    {0x3fc0000000000000, 0x3fbfeaaeee86ee36, 0x3fefc015527d5bd3, 0x3fc01577af1511a5},  // 1/8: tan's table
    {0x7ff8000000000000, 0x7ff8000000000000, 0x7ff8000000000000, 0x7ff8000000000000},  // quiet NaN
    {0x7ff8000000000123, 0x7ff8000000000123, 0x7ff8000000000123, 0x7ff8000000000123},  // quiet NaN, payload
    {0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000},  // negative NaN
    {0x7ff0000000000001, 0x7ff8000000000001, 0x7ff8000000000001, 0x7ff8000000000001},  // signalling NaN
    {0x7ff0000000000000, 0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000},  // +Inf
    {0xfff0000000000000, 0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000},  // -Inf
    {0x3fdae147ae147ae1, 0x3fda18bf4c9f8d43, 0x3fed38064c1f6191, 0x3fdc94a504655cb0},  // camera pitch 0.42
    {0xbfd3333333333333, 0xbfd2e9cd95baba33, 0x3fee921dd42f09ba, 0xbfd3cc2a44e29998},  // camera pitch -0.3
    {0x3ff0000000000000, 0x3feaed548f090cee, 0x3fe14a280fb5068c, 0x3ff8eb245cbee3a6},  // 1
    {0xbff0000000000000, 0xbfeaed548f090cee, 0x3fe14a280fb5068c, 0xbff8eb245cbee3a6},  // -1
    {0x3fe921fb54442d17, 0x3fe6a09e667f3bcc, 0x3fe6a09e667f3bcd, 0x3feffffffffffffd},  // pi/4, 1 ulp under
    {0x3fe921fb54442d18, 0x3fe6a09e667f3bcc, 0x3fe6a09e667f3bcd, 0x3fefffffffffffff},  // pi/4 rounded
    {0x3fe921fb54442d19, 0x3fe6a09e667f3bcd, 0x3fe6a09e667f3bcc, 0x3ff0000000000001},  // pi/4, 1 ulp over
    {0x3ff6800000000000, 0x3fef9159497e853f, 0x3fc4f78e46e35a46, 0x401816e796abbeea},  // 22.5/16
    {0x3ff67fffffffffff, 0x3fef9159497e853f, 0x3fc4f78e46e35a4e, 0x401816e796abbee1},  // just under 22.5/16
    {0x3ff921fb54442d17, 0x3ff0000000000000, 0x3cb469898cc51702, 0x4329153d9443ed0b},  // pi/2, 1 ulp under
    {0x3ff921fb54442d18, 0x3ff0000000000000, 0x3c91a62633145c07, 0x434d02967c31cdb5},  // pi/2 rounded
    {0x3ff921fb54442d19, 0x3ff0000000000000, 0xbca72cece675d1fd, 0xc33617a15494767a},  // pi/2, 1 ulp over
    {0xbff999999999999a, 0xbfeffc81c7e042c5, 0xbf9de67ac55f1633, 0x40411dc3a1f73bea},  // -1.6
    {0x4002d97c7f3321d2, 0x3fe6a09e667f3bcd, 0xbfe6a09e667f3bcc, 0xbff0000000000001},  // 3pi/4 rounded
    {0x400921fb54442d18, 0x3ca1a62633145c07, 0xbff0000000000000, 0xbca1a62633145c07},  // pi rounded
    {0x4059000000000000, 0xbfe03425b78c4db8, 0x3feb981dbf665fdf, 0xbfe2ca74d62b5d38},  // 100
    {0x412fffffffffffff, 0x3fd526ccb2de52a8, 0x3fee33ada9352c61, 0x3fd6692e575533f1},  // just under 2^20
    {0x4130000000000000, 0x3fd526ccb2fc8656, 0x3fee33ada92fe2ae, 0x3fd6692e5779206f},  // 2^20
    {0x413b774000000000, 0xbfe333f31c10c35b, 0x3fe99909a68f63d7, 0xbfe80176df2a701e},  // 1.8e6
    {0x4480f0cf064dd592, 0xbfeb453ab76bf397, 0x3fe0be2cef01c8f4, 0xbffa0f79c1b6b257},  // 1e22
    {0x54b249ad2594c37d, 0xbfd85c5e5b929359, 0x3fed9757496841f5, 0xbfda5807d6f76f7d},  // 1e100
    {0xfe37e43c8800759c, 0x3fea2c16b010e385, 0xbfe2699022adc4c1, 0xbff6be411f37ac77},  // -1e300
    {0x7fefffffffffffff, 0x3f7452fc98b34e97, 0xbfefffe62ecfab75, 0xbf74530cfe729484},  // DBL_MAX
    {0xffefffffffffffff, 0xbf7452fc98b34e97, 0xbfefffe62ecfab75, 0x3f74530cfe729484},  // -DBL_MAX
    {0x7506ac5b262ca1ff, 0x3ff0000000000000, 0xbc214ae72e6ba22f, 0xc3bd9ba9a7975636},  // 6381956970095103 * 2^797, the closest of all (2^-60.9)
    {0x4046c6cbc45dc8de, 0x3ff0000000000000, 0xbc26d61b58c99c43, 0xc3b66b9ebc4850c6},  // 6411027962775774 * 2^-47, the closest below 2^20 (2^-60.5)
    {0x7516ac5b262ca1ff, 0xbc314ae72e6ba22f, 0xbff0000000000000, 0x3c314ae72e6ba22f},  // 6381956970095103 * 2^798 (2^-59.9)
    {0x4056c6cbc45dc8de, 0xbc36d61b58c99c43, 0xbff0000000000000, 0x3c36d61b58c99c43},  // 6411027962775774 * 2^-46 (2^-59.5)
    {0x416b951f1572eba5, 0xbff0000000000000, 0xbc3f54f5227a4e84, 0x43a057584c429b3a},  // 7763785107565477 * 2^-29 (2^-59.0), just past Cody-Waite
    {0x482504cac51f1eaf, 0xbff0000000000000, 0xbc40cb604d34f341, 0x439e7c7d0f43f81e},  // 5916243447979695 * 2^79 (2^-58.9)
};
