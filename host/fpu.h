// The floating-point state a call into a plug-in runs in, on both targets'
// x86 processors: the x87 control word (precision and rounding of x87
// arithmetic) and MXCSR (rounding and modes of SSE arithmetic).
#pragma once

#include <cstdint>

namespace host::fpu {

// x87 control words a host of this era may leave: a fresh Win32 thread's
// (53-bit precision, round to nearest), a Direct3D host's (24-bit), the
// C runtime start-up's (64-bit), and the other three rounding modes.
constexpr std::uint16_t kFreshThread = 0x027F;
constexpr std::uint16_t k24BitPrecision = 0x007F;
constexpr std::uint16_t k64BitPrecision = 0x037F;
constexpr std::uint16_t kRoundDown = 0x067F;
constexpr std::uint16_t kRoundUp = 0x0A7F;
constexpr std::uint16_t kRoundTowardZero = 0x0E7F;

// The control word's defined bits: exception masks, precision, rounding, infinity.
constexpr std::uint16_t kX87ControlBits = 0x1F3F;
// MXCSR's control bits: all but the six exception flags, which arithmetic sets.
constexpr std::uint32_t kMxcsrControlBits = 0xFFC0;

inline std::uint16_t X87ControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline void SetX87ControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
inline std::uint32_t Mxcsr() {
  std::uint32_t word;
  asm volatile("stmxcsr %0" : "=m"(word));
  return word;
}
inline void SetMxcsr(std::uint32_t word) { asm volatile("ldmxcsr %0" : : "m"(word)); }

// "24-bit precision", "rounding down"; what sets the word apart from kFreshThread.
const char* X87ModeName(std::uint16_t word);

}  // namespace host::fpu
