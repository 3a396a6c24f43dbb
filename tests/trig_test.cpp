// trig::Sin, Cos and Tan give exactly the bits of the table, natively and as
// Win32 code under Wine, and whatever precision the host leaves the x87 unit
// in: a Direct3D host leaves 24 bits (control word 0x007F).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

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

}  // namespace
