// Variable requests: one function per request, each with its own static
// VarRequest record (zero at load, reused on every call). A request writes
// exactly its own fields, every time, sends the record, and the read value
// is the record's when SendRequest returns; a value the host did not fill is
// whatever the record held before (0 at first). A read hands back the
// record's value itself, which stays as SendRequest left it until the same
// request is made again: a caller that needs it after further calls reads it
// there instead of keeping a copy on the stack.
//
// Inline, so that a request costs its stores and the service call and no
// call of its own. Each record is a static of its inline function: one per
// plug-in library, however many of its files make the request.
#pragma once

#include <cstdint>

#include "frame.h"

namespace request {
namespace detail {

// The "real" reads with index 1 and format 6 (rpm1, oilT, eCHT).
inline const double& ReadRealIndexed(VarRequest& r, FourCC variable) {
  r.operation = kGetd;
  r.variable = variable;
  r.valueType = kReal;
  r.index = 1;
  r.format = kFormatDouble;
  services::SendRequest(&r);
  return r.value.real;
}

// The double reads named again in variable2 (sped, alti, vsi_).
inline const double& ReadRealNamed(VarRequest& r, FourCC variable) {
  r.operation = kGetd;
  r.variable = variable;
  r.format = kFormatDouble;
  r.variable2 = variable;
  services::SendRequest(&r);
  return r.value.real;
}

}  // namespace detail

// "rpm1": getd, "real", index 1, format 6
inline const double& ReadEngineSpeed() {
  static VarRequest r;
  return detail::ReadRealIndexed(r, fourcc("rpm1"));
}

// "sped": getd, format 6, variable2
inline const double& ReadAirspeed() {
  static VarRequest r;
  return detail::ReadRealNamed(r, fourcc("sped"));
}

// "alti": getd, format 6, variable2
inline const double& ReadAltitude() {
  static VarRequest r;
  return detail::ReadRealNamed(r, fourcc("alti"));
}

// "vsi_": getd, format 6, variable2
inline const double& ReadVerticalSpeed() {
  static VarRequest r;
  return detail::ReadRealNamed(r, fourcc("vsi_"));
}

// "oilT": getd, "real", index 1, format 6
inline const double& ReadOilTemperature() {
  static VarRequest r;
  return detail::ReadRealIndexed(r, fourcc("oilT"));
}

// "eCHT": getd, "real", index 1, format 6
inline const double& ReadCylinderHeadTemperature() {
  static VarRequest r;
  return detail::ReadRealIndexed(r, fourcc("eCHT"));
}

// "thro": getd, variable2
inline const double& ReadThrottle() {
  static VarRequest r;
  r.operation = kGetd;
  r.variable = fourcc("thro");
  r.variable2 = fourcc("thro");
  services::SendRequest(&r);
  return r.value.real;
}

// "thro": setd value, variable2
inline void WriteThrottle(double value) {
  static VarRequest r;
  r.operation = kSetd;
  r.variable = fourcc("thro");
  r.variable2 = fourcc("thro");
  r.value.real = value;
  services::SendRequest(&r);
}

// "chSw": getd, "int ", format 2; int32 value
inline const std::int32_t& ReadCarbHeatSwitch() {
  static VarRequest r;
  r.operation = kGetd;
  r.variable = fourcc("chSw");
  r.valueType = kInt;
  r.format = kFormatInt;
  services::SendRequest(&r);
  return r.value.integer;
}

// "mfSS": setd int32 value; one record for every write
inline void WriteMfss(std::int32_t value) {
  static VarRequest r;
  r.operation = kSetd;
  r.variable = fourcc("mfSS");
  r.value.integer = value;
  services::SendRequest(&r);
}

}  // namespace request
