/*
 * Stores variables by code, each as either a real or an integer, and converts only when AsInteger
 * is asked to. A camera request waits until ApplyCameraRequest moves it to the active camera.
 */
#include "world.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace host {

bool IsIntegerVariable(FourCC code) { return code == fourcc("chSw") || code == fourcc("mfSS"); }

bool IsIntegerRequest(const VarRequest& request) {
  return IsIntegerVariable(request.variable) || request.valueType == kInt || request.format == kFormatInt;
}

std::int32_t AsInteger(const Variable& v) {
  if (v.isInteger) return v.integer;
  // Only NaN differs from itself. This and the two range tests come before the cast, which is
  // undefined for values an int32 cannot hold; what is left truncates, so -1.9 becomes -1.
  if (!(v.real == v.real)) return 0;
  if (v.real <= -2147483648.0) return INT32_MIN;
  if (v.real >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(v.real);
}

void World::SetAircraftName(const std::string& name) {
  aircraftName.fill('\0');
  // One byte less than the array, so the last zero from the fill remains as terminator.
  std::memcpy(aircraftName.data(), name.data(), std::min(name.size(), aircraftName.size() - 1));
}

void World::SetReal(FourCC code, double value) {
  Variable v;
  v.real = value;
  // Replaces the whole entry, so a code set as an integer before becomes a real one.
  variables[code] = v;
}

void World::SetInteger(FourCC code, std::int32_t value) {
  Variable v;
  v.isInteger = true;
  v.integer = value;
  variables[code] = v;
}

std::optional<double> World::Real(FourCC code) const {
  const auto it = variables.find(code);
  if (it == variables.end() || it->second.isInteger) return std::nullopt;
  return it->second.real;
}

std::optional<std::int32_t> World::Integer(FourCC code) const {
  const auto it = variables.find(code);
  if (it == variables.end() || !it->second.isInteger) return std::nullopt;
  return it->second.integer;
}

void World::ApplyCameraRequest() {
  if (requestedCamera) activeCamera = *requestedCamera;
  // Cleared so that one request takes effect once.
  requestedCamera.reset();
}

int World::CameraOwner(FourCC camera) const {
  const auto it = registeredCodes.find({fourcc("came"), camera});
  return it == registeredCodes.end() ? kNoPlugin : it->second;
}

}  // namespace host
