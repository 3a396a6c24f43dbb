/*
 * Names what sets an x87 control word apart, trying the known modes in turn; a word that mixes two
 * of them matches none and gets the last text.
 */
#include "fpu.h"

namespace host::fpu {

const char* X87ModeName(std::uint16_t word) {
  // Bits outside the mask are ignored: 0x023F ^ 0x027F is 0x0040, which it drops, so the two
  // match.
  const auto is = [word](std::uint16_t mode) { return ((word ^ mode) & kX87ControlBits) == 0; };
  if (is(kFreshThread)) return "53-bit precision, rounding to nearest";
  if (is(k24BitPrecision)) return "24-bit precision";
  if (is(k64BitPrecision)) return "64-bit precision";
  if (is(kRoundDown)) return "rounding down";
  if (is(kRoundUp)) return "rounding up";
  if (is(kRoundTowardZero)) return "rounding toward zero";
  return "another x87 control word";
}

}  // namespace host::fpu
