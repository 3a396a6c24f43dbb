// The counter both platforms' allocation watchers feed. One thread drives
// the plug-ins, so plain variables are enough.
#pragma once

#include <cstdint>

namespace host::allocation_count {

inline bool counting = false;
inline std::uint64_t count = 0;

inline void Note() {
  if (counting) ++count;
}

inline void Start() {
  count = 0;
  counting = true;
}

inline std::uint64_t Stop() {
  counting = false;
  return count;
}

}  // namespace host::allocation_count
