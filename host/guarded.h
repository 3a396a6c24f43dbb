// A block the host owns and hands a plug-in for as long as it is loaded,
// between two guard words: a write past either end of it shows, and never
// lands on another of the host's blocks. The gate holds the words after
// every call (CallGate::WatchGuards).
#pragma once

#include <cstdint>

namespace host {

template <class T>
struct Guarded {
  std::uint8_t before[8] = {};  // bytes, so that nothing pads between them and the block
  T block{};
  std::uint8_t after[8] = {};
};

}  // namespace host
