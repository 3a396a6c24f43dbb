#include "fpu.h"

namespace host::fpu {

const char* X87ModeName(std::uint16_t word) {
  switch (word & kX87ControlBits) {
    case kFreshThread: return "53-bit precision, rounding to nearest";
    case k24BitPrecision: return "24-bit precision";
    case k64BitPrecision: return "64-bit precision";
    case kRoundDown: return "rounding down";
    case kRoundUp: return "rounding up";
    case kRoundTowardZero: return "rounding toward zero";
    default: return "another x87 control word";
  }
}

}  // namespace host::fpu
