// VarRequest: the 72-byte record of one host variable read ("getd") or
// write ("setd"), passed by address to SendRequest. Each request owns one
// static record for the whole load; a request writes only its own fields,
// every time, and leaves the rest as the host left them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fourcc.h"

struct VarRequest {
  FourCC operation;           // "getd" reads the variable, "setd" writes it
  FourCC variable;            // code of the variable, e.g. "rpm1"
  FourCC valueType;           // "real" or "int ", on the requests that set it
  std::uint8_t reserved12[12];
  // A read's result, filled by the host before SendRequest returns, or a
  // write's value: a double, or an int32 in the first 4 bytes for "int "
  // variables and "mfSS" (the other 4 bytes then are not ours).
  union {
    double real;
    std::int32_t integer;
    std::uint8_t bytes[8];
  } value;
  std::int32_t index;         // 1 on the requests that set it
  std::int32_t format;        // 6 for a double value, 2 for an int32 value
  std::uint8_t reserved40[16];
  FourCC variable2;           // the variable code again, on the requests that set it
  std::uint8_t reserved60[12];
};

static_assert(sizeof(VarRequest) == 72);
static_assert(offsetof(VarRequest, operation) == 0);
static_assert(offsetof(VarRequest, variable) == 4);
static_assert(offsetof(VarRequest, valueType) == 8);
static_assert(offsetof(VarRequest, value) == 24);
static_assert(offsetof(VarRequest, index) == 32);
static_assert(offsetof(VarRequest, format) == 36);
static_assert(offsetof(VarRequest, variable2) == 56);

constexpr FourCC kGetd = fourcc("getd");
constexpr FourCC kSetd = fourcc("setd");
constexpr FourCC kReal = fourcc("real");
constexpr FourCC kInt = fourcc("int ");
constexpr std::int32_t kFormatDouble = 6;
constexpr std::int32_t kFormatInt = 2;
