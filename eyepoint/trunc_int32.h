// Truncation of a double to int32 that is defined for every input.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Toward zero inside the int32 range; NaN gives 0; beyond the range the
// result saturates, where a plain cast would be undefined.
constexpr std::int32_t TruncToInt32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}
