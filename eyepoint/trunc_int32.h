// Truncation of a double to int32 that is defined for every input.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

// NaN and beyond the int32 range, where a plain cast would be undefined:
// out of line, off the camera pass's path.
[[gnu::noinline, gnu::cold]] inline std::int32_t TruncToInt32Edge(double x) {
  if (std::isnan(x)) return 0;
  return x > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
}

// Toward zero inside the int32 range; NaN gives 0; beyond the range the
// result saturates. cvttsd2si gives INT32_MIN for NaN and out of range
// alike, so that one compare sends only those, and -2^31 itself, to the
// edge cases, which give INT32_MIN for -2^31 too.
inline std::int32_t TruncToInt32(double x) {
  const std::int32_t t = _mm_cvttsd_si32(_mm_set_sd(x));
  if (t != std::numeric_limits<std::int32_t>::min()) [[likely]] return t;
  return TruncToInt32Edge(x);
}
