// What the simulated world holds: the simulation's state, which tests and
// scenarios set directly and the services read and change. What happened
// is not kept here; that is the call log (call_log.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "fourcc.h"
#include "host_services.h"
#include "object_handle.h"

namespace host {

// A plug-in's index in its Host, or none.
constexpr int kNoPlugin = -1;

// A host variable. Integer variables carry an int32 in the first 4 bytes
// of a request's value; the others a double.
struct Variable {
  bool isInteger = false;
  double real = 0.0;
  std::int32_t integer = 0;
};

// Variables the host treats as int32 whatever a request says: "chSw" and "mfSS".
bool IsIntegerVariable(FourCC code);
// A request whose value is an int32 in its first 4 bytes: one of those
// variables, or any code asked for with valueType "int " or format 2.
bool IsIntegerRequest(const VarRequest& request);
// The variable's value as an int32 request asks for it: a double truncated
// toward zero into the int32 range, NaN as 0.
std::int32_t AsInteger(const Variable& v);

struct World {
  ObjectHandle userAircraft{{0x55, 0x41, 0x43, 0x31, 1, 2, 3, 4, 5, 6, 7, 8}};
  std::array<char, 32> aircraftName{};  // copied by GetObjectName, up to its capacity
  std::int32_t stateFlag = 0;           // what ObjectState hands the plug-in
  FourCC activeCamera = fourcc("cock");
  std::optional<FourCC> requestedCamera;  // last SelectCamera; ApplyCameraRequest makes it active
  std::map<FourCC, Variable> variables;
  std::int32_t soundStatus = 0;                       // SoundStatus's answer for any handle...
  std::map<SoundHandle, std::int32_t> soundStatusOf;  // ...unless set for that handle
  SoundHandle lastSound = 0;                          // LoadSound hands out 1, 2, 3, ...
  std::map<std::string, std::int32_t> animations;     // by part animation name
  std::optional<std::array<float, 2>> viewDirection;  // last SetViewDirection: pitch, heading
  // Codes registered by RegisterCode (class, item): the plug-in that did first.
  std::map<std::pair<FourCC, FourCC>, int> registeredCodes;

  // A terminated name; longer names are cut to 31 bytes.
  void SetAircraftName(const std::string& name);
  void SetReal(FourCC code, double value);
  void SetInteger(FourCC code, std::int32_t value);
  std::optional<double> Real(FourCC code) const;
  std::optional<std::int32_t> Integer(FourCC code) const;
  // Makes the last SelectCamera the active camera, as a host does between frames.
  void ApplyCameraRequest();
  // The plug-in whose callback places this camera: the one that registered
  // class "came" with its code; kNoPlugin if none.
  int CameraOwner(FourCC camera) const;
};

}  // namespace host
