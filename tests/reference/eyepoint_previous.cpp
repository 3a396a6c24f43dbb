// Eyepoint as it was before its passes were brought down to their floors
// (benchmarks/baselines/): the reference that eyepoint_differential_test
// holds the plug-in to, call for call and bit for bit. Kept as it was; only
// this comment is new.
// Eyepoint: the interior camera "intr" of the KT-27, its eye-point keys and
// the instrument animation feed.
#include <cstdint>

#include "aircraft.h"
#include "entry_points.h"
#include "eyepoint_info.h"
#include "frame.h"
#include "requests.h"
#include "trig.h"
#include "trunc_int32.h"

#ifndef PLUGIN_AUTHOR
#define PLUGIN_AUTHOR "Plug-in author"
#endif
#ifndef PLUGIN_CONTACT
#define PLUGIN_CONTACT "author@example.org"
#endif

namespace {

constexpr double kPi = 3.1415926;  // this value, not a more precise one
constexpr double kAngleStep = kPi / 180.0;
constexpr FourCC kCameraClass = fourcc("came");
constexpr FourCC kCameraCode = fourcc("intr");
constexpr FourCC kCockpitCamera = fourcc("cock");

// Eye-point offsets: live for the whole load, changed only by the keys.
double headingOffset = -0.28;  // radians, added to the host's heading
double pitchOffset = 0.42;     // radians, added to the host's pitch
double eyeDistance = 0.0;      // host position units
double eyeHeight = 0.3;        // host position units

char aircraftName[kAircraftNameSize];

// The offset triple (0.0, pi + heading, d) handed to OffsetPosition, which
// only reads it; its first member is 0.0 from load on and never written.
double offsetTriple[3];

// Last animation values, overwritten on every pass.
std::int32_t rpmValue, speedValue, altitudeValue, climbValue, throttleValue;

// At the end of every camera pass, for whatever aircraft is flown. Each
// value is taken from its request's record and converted one request
// later, so that its conversion overlaps the next call and no double waits
// on the stack; the division's chain is the longest. The last three values
// are handed on from registers, the first two, which wait longest, from
// their statics: the pass then needs no more callee-saved registers
// (fewest instructions, counted).
void FeedAnimations(const ObjectHandle& aircraft) {
  const double& rpm = request::ReadEngineSpeed();
  const double& speed = request::ReadAirspeed();
  rpmValue = TruncToInt32(rpm * 0.0089);
  const double& alt = request::ReadAltitude();
  speedValue = TruncToInt32(speed * 0.166);
  const double& vs = request::ReadVerticalSpeed();
  const double thousands = alt / 1000;
  const double fraction = thousands - TruncToInt32(thousands);  // sign of alt
  const std::int32_t altitude = TruncToInt32(30 * fraction);
  const double& thr = request::ReadThrottle();
  const std::int32_t climb = vs >= 0 ? TruncToInt32(vs * 0.00727273)
                                     : TruncToInt32((vs + 2000) * 0.01533333 - vs * 0.00727273);
  const std::int32_t throttle = TruncToInt32(thr * 30);
  altitudeValue = altitude;
  climbValue = climb;
  throttleValue = throttle;

  services::SetPartAnimation(&aircraft, "rpm_aig", rpmValue);
  services::SetPartAnimation(&aircraft, "sped_aig01", speedValue);
  services::SetPartAnimation(&aircraft, "alti_aig", altitude);
  services::SetPartAnimation(&aircraft, "vsi_aig02", climb);
  services::SetPartAnimation(&aircraft, "thro_aig", throttle);
  services::SetPartAnimation(&aircraft, "arm_left", throttle);
}

// The host asks for a camera's block; ours is class "came", item "intr".
void PLUGIN_CDECL MessageCallback(std::int32_t classCode, std::int32_t itemCode,
                                  std::int32_t** answer) {
  if (classCode != kCameraClass || itemCode != kCameraCode) return;
  std::int32_t* block = services::GetPluginBlock();
  *answer = block;
  block[0] = kCameraCode;
}

// A key press; only while our camera is active. Offsets are never limited.
void PLUGIN_CDECL KeyCallback(std::int32_t key, std::int32_t modifier) {
  if (services::CurrentCamera() != kCameraCode) return;
  constexpr std::int32_t kLeft = 75, kRight = 77, kUp = 72, kDown = 80, kEnd = 79;
  if (modifier == 0) {
    switch (key) {
      case kLeft: headingOffset -= kAngleStep; break;
      case kRight: headingOffset += kAngleStep; break;
      case kUp: pitchOffset -= kAngleStep; break;
      case kDown: pitchOffset += kAngleStep; break;
      case kEnd: headingOffset = 0.0; pitchOffset = 0.0; break;
      default: break;
    }
  } else if (modifier == 1) {
    switch (key) {
      case kLeft: eyeDistance -= 0.1; break;
      case kRight: eyeDistance += 0.1; break;
      case kUp: eyeHeight -= 0.1; break;
      case kDown: eyeHeight += 0.1; break;
      default: break;
    }
  }
}

// The host has us place the camera. result may be the same array as position.
void PLUGIN_CDECL CameraCallback(std::int32_t, const double* position, const double* angles,
                                 double* result) {
  ObjectHandle aircraft;  // filled by the host
  services::GetUserAircraft(&aircraft);
  services::GetObjectName(&aircraft, aircraftName, kAircraftNameSize);
  double scratch;  // the host may write it; never read
  services::ObjectValue(&aircraft, &scratch);
  services::NamedPart(&aircraft, "head");
  if (!IsKt27(aircraftName)) services::SelectCamera(kCockpitCamera);  // and carry on

  const double t = trig::Tan(angles[0]);  // the same bits on every target
  const double d = eyeDistance - t * eyeDistance;
  const double td = t * d;  // now, so that one value waits for the call, not two
  offsetTriple[1] = kPi + angles[1];
  offsetTriple[2] = d;
  const Position3 placed =
      services::OffsetPosition(reinterpret_cast<const double(*)[3]>(position), &offsetTriple);
  result[0] = placed.v[0];
  result[1] = placed.v[1];
  result[2] = placed.v[2];
  // position[2] is read only now: it may just have been overwritten.
  result[2] = td + position[2] + eyeHeight;

  const double pitch = pitchOffset + angles[0];
  const double heading = headingOffset + angles[1];
  services::SetViewDirection(static_cast<float>(pitch), static_cast<float>(heading), 0);

  FeedAnimations(aircraft);
}

std::int32_t PLUGIN_CDECL QueryCallback() { return 0; }

}  // namespace

extern "C" std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info,
                                             std::int32_t registration) {
  WritePluginInfo(info, {PLUGIN_NAME, PLUGIN_MAKER, PLUGIN_AUTHOR, PLUGIN_VERSION_TEXT,
                         PLUGIN_CONTACT});
  callbacks->MessageCallback = MessageCallback;
  callbacks->CameraCallback = CameraCallback;
  callbacks->QueryCallback = QueryCallback;
  callbacks->KeyCallback = KeyCallback;
  services::RegisterCode(registration, kCameraClass, kCameraCode);
  return 1;
}
