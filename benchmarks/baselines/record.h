// A baseline's request record as the plug-in's is after its first pass:
// every field its request writes, set at load.
#pragma once

#include <cstdint>

#include "var_request.h"

constexpr VarRequest Record(FourCC operation, FourCC variable, FourCC valueType, std::int32_t index,
                            std::int32_t format, FourCC variable2) {
  VarRequest r{};
  r.operation = operation;
  r.variable = variable;
  r.valueType = valueType;
  r.index = index;
  r.format = format;
  r.variable2 = variable2;
  return r;
}

constexpr FourCC kNone = 0;  // a field the request does not write
