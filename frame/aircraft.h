// The user aircraft's name, as both plug-ins receive and judge it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin_abi.h"

// Capacity passed to GetObjectName, and the size of each plug-in's buffer.
constexpr std::size_t kAircraftNameSize = PLUGIN_AIRCRAFT_NAME_SIZE;

// True when the buffer holds exactly "KT-27" (case-sensitive, NUL right
// after it). Reads at most the first six bytes, so a buffer the host left
// unterminated is simply another name and nothing past it is read.
inline bool IsKt27(const char (&name)[kAircraftNameSize]) {
  static constexpr char kTarget[] = "KT-27";
  std::uint32_t head, want;
  std::uint16_t tail, wantTail;
  std::memcpy(&head, name, 4);
  std::memcpy(&want, kTarget, 4);
  std::memcpy(&tail, name + 4, 2);
  std::memcpy(&wantTail, kTarget + 4, 2);
  return head == want && tail == wantTail;
}
