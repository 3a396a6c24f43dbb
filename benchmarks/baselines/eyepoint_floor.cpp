// The floor of Eyepoint's camera and key passes: the plug-in's service calls
// and only the work the behaviour needs for them, written plainly. Unlike
// a baseline it is handed nothing: each pass writes its requests' fields,
// compares the name, computes the offset triple, the view direction and the
// six animation values from what it reads, and converts them. The benchmarks
// check it call for call against the plug-in before they count it.
//
// FLOOR_EYE_DISTANCE: the case's eye distance, which the plug-in reaches by
// its keys. At 0, d and t * d are signed zeros that only the tangent's sign
// decides, and at the case's pitch (|x| < 1.5) that is the sign of x: the
// tangent is not computed.
#include <cstdint>

#include "aircraft.h"
#include "entry_points.h"
#include "frame.h"
#include "trig.h"
#include "trunc_int32.h"

#ifndef FLOOR_EYE_DISTANCE
#error "define FLOOR_EYE_DISTANCE, the case's eye distance"
#endif

namespace {

constexpr double kPi = 3.1415926;
constexpr double kAngleStep = kPi / 180.0;
constexpr FourCC kCameraCode = fourcc("intr");

double headingOffset = -0.28;
double pitchOffset = 0.42;
double eyeDistance = FLOOR_EYE_DISTANCE;
double eyeHeight = 0.3;

char aircraftName[kAircraftNameSize];
VarRequest rpm, speed, altitude, climb, throttle;

void PLUGIN_CDECL CameraCallback(std::int32_t, const double* position, const double* angles, double* result) {
  ObjectHandle aircraft;
  services::GetUserAircraft(&aircraft);
  services::GetObjectName(&aircraft, aircraftName, kAircraftNameSize);
  double scratch;
  services::ObjectValue(&aircraft, &scratch);
  services::NamedPart(&aircraft, "head");
  if (!IsKt27(aircraftName)) services::SelectCamera(fourcc("cock"));

  const double t = FLOOR_EYE_DISTANCE == 0 ? angles[0] : trig::Tan(angles[0]);
  const double d = eyeDistance - t * eyeDistance;
  const double offset[3] = {0.0, kPi + angles[1], d};
  const Position3 placed = services::OffsetPosition(reinterpret_cast<const double(*)[3]>(position), &offset);
  result[0] = placed.v[0];
  result[1] = placed.v[1];
  result[2] = placed.v[2];
  result[2] = t * d + position[2] + eyeHeight;  // position may be result
  services::SetViewDirection(static_cast<float>(pitchOffset + angles[0]),
                             static_cast<float>(headingOffset + angles[1]), 0);

  rpm.operation = kGetd;
  rpm.variable = fourcc("rpm1");
  rpm.valueType = kReal;
  rpm.index = 1;
  rpm.format = kFormatDouble;
  services::SendRequest(&rpm);
  speed.operation = kGetd;
  speed.variable = fourcc("sped");
  speed.format = kFormatDouble;
  speed.variable2 = fourcc("sped");
  services::SendRequest(&speed);
  altitude.operation = kGetd;
  altitude.variable = fourcc("alti");
  altitude.format = kFormatDouble;
  altitude.variable2 = fourcc("alti");
  services::SendRequest(&altitude);
  climb.operation = kGetd;
  climb.variable = fourcc("vsi_");
  climb.format = kFormatDouble;
  climb.variable2 = fourcc("vsi_");
  services::SendRequest(&climb);
  throttle.operation = kGetd;
  throttle.variable = fourcc("thro");
  throttle.variable2 = fourcc("thro");
  services::SendRequest(&throttle);

  services::SetPartAnimation(&aircraft, "rpm_aig", TruncToInt32(rpm.value.real * 0.0089));
  services::SetPartAnimation(&aircraft, "sped_aig01", TruncToInt32(speed.value.real * 0.166));
  const double thousands = altitude.value.real / 1000;
  services::SetPartAnimation(&aircraft, "alti_aig", TruncToInt32(30 * (thousands - TruncToInt32(thousands))));
  const double vs = climb.value.real;
  services::SetPartAnimation(&aircraft, "vsi_aig02",
                             vs >= 0 ? TruncToInt32(vs * 0.00727273)
                                     : TruncToInt32((vs + 2000) * 0.01533333 - vs * 0.00727273));
  const std::int32_t thr = TruncToInt32(throttle.value.real * 30);
  services::SetPartAnimation(&aircraft, "thro_aig", thr);
  services::SetPartAnimation(&aircraft, "arm_left", thr);
}

// The held left arrow of the key case: the camera's compare, that row's
// test and its step.
void PLUGIN_CDECL KeyCallback(std::int32_t key, std::int32_t modifier) {
  if (services::CurrentCamera() == kCameraCode && key == 75 && modifier == 0) headingOffset -= kAngleStep;
}

}  // namespace

extern "C" std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, std::int32_t) {
  WritePluginInfo(info, {"Eyepoint floor", "benchmarks", "benchmarks", "0", "none"});
  callbacks->CameraCallback = CameraCallback;
  callbacks->KeyCallback = KeyCallback;
  return 1;
}
