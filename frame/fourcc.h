// Four-character codes: four ASCII characters, the first in the most
// significant byte ("getd" is 0x67657464). Requests, variables, value types
// and cameras are named by them.
#pragma once

#include <cstdint>

using FourCC = std::int32_t;

// fourcc("intr"): the code as the host spells it; exactly four characters,
// trailing blanks and underscores included ("int ", "vsi_").
constexpr FourCC fourcc(const char (&text)[5]) {
  return static_cast<FourCC>((static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
                             (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
                             (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
                             static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])));
}

static_assert(fourcc("getd") == 0x67657464);
static_assert(fourcc("intr") == 0x696E7472);
static_assert(fourcc("int ") == 0x696E7420);
