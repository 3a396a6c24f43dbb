// A digest of recorded calls from their typed bits: what was passed and
// answered, never a pointer or a text, so that the same calls give the same
// digest on every target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "call_log.h"

namespace host {

// FNV-1a, 64 bits.
class Digest {
 public:
  void Add(const void* data, std::size_t size);
  template <class T>
  void AddValue(const T& value) {
    Add(&value, sizeof value);
  }
  void Add(const Call& call);
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ull;
};

}  // namespace host
