// Four-character codes (FourCC and PLUGIN_FOURCC in plugin_interface.h),
// spelled as strings in C++.
#pragma once

#include "plugin_abi.h"

// fourcc("intr"): the code as the host spells it; exactly four characters,
// trailing blanks and underscores included ("int ", "vsi_").
constexpr FourCC fourcc(const char (&text)[5]) { return PLUGIN_FOURCC(text[0], text[1], text[2], text[3]); }

static_assert(fourcc("getd") == 0x67657464);
static_assert(fourcc("intr") == 0x696E7472);
static_assert(fourcc("int ") == 0x696E7420);
static_assert(fourcc("getd") == PLUGIN_GETD && fourcc("int ") == PLUGIN_INT);
