// Counting distinct things: each once, in the order first seen, with how
// often. A repeat only counts, so that noting one more of a known fault
// allocates nothing.
#pragma once

#include <string>
#include <vector>

namespace host {

// One more of the entry in `list` that `same` picks, or a new entry made by
// `make`; entries have a `count` member. Returns the entry.
template <class T, class Same, class Make>
T& CountDistinct(std::vector<T>& list, Same same, Make make) {
  for (T& entry : list)
    if (same(entry)) {
      ++entry.count;
      return entry;
    }
  list.push_back(make());
  list.back().count = 1;
  return list.back();
}

// How often a counted entry came, as its text ends: "" once, " (5 calls)".
inline std::string CallsText(long long count) {
  return count == 1 ? "" : " (" + std::to_string(count) + " calls)";
}

}  // namespace host
