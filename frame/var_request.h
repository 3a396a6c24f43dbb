// VarRequest (plugin_interface.h): the 72-byte record of one host variable read ("getd") or
// write ("setd"), passed by address to SendRequest. Each request owns one
// static record for the whole load; a request writes only its own fields,
// every time, and leaves the rest as the host left them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fourcc.h"

static_assert(sizeof(VarRequest) == 72);
static_assert(offsetof(VarRequest, operation) == 0);
static_assert(offsetof(VarRequest, variable) == 4);
static_assert(offsetof(VarRequest, valueType) == 8);
static_assert(offsetof(VarRequest, value) == 24);
static_assert(offsetof(VarRequest, index) == 32);
static_assert(offsetof(VarRequest, format) == 36);
static_assert(offsetof(VarRequest, variable2) == 56);

constexpr FourCC kGetd = PLUGIN_GETD;
constexpr FourCC kSetd = PLUGIN_SETD;
constexpr FourCC kReal = PLUGIN_REAL;
constexpr FourCC kInt = PLUGIN_INT;
constexpr std::int32_t kFormatDouble = PLUGIN_FORMAT_DOUBLE;
constexpr std::int32_t kFormatInt = PLUGIN_FORMAT_INT;
