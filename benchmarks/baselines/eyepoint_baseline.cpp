// The baseline of Eyepoint's camera and key passes in the benchmarks'
// conditions (benchmarks/passes.cpp): the service calls the plug-in makes
// there, in its order, with its arguments and records, and nothing else.
// Built and loaded as a plug-in is, it reaches the services through the
// frame's copy of the table as the plug-in does; what the plug-in computes
// it is handed (baseline_arguments.h). The benchmarks check it call for
// call against the plug-in before they time or count it.
//
// BASELINE_OTHER_AIRCRAFT 1: the pass for an aircraft other than the KT-27,
// which also asks for the cockpit camera.
#include <cstdint>

#include "aircraft.h"
#include "baseline_arguments.h"
#include "entry_points.h"
#include "frame.h"
#include "record.h"

#ifndef BASELINE_OTHER_AIRCRAFT
#error "define BASELINE_OTHER_AIRCRAFT 0 or 1"
#endif

namespace {

char aircraftName[kAircraftNameSize];

// The records as the plug-in's hold them after its first pass: every field
// its request writes.
constinit VarRequest rpm = Record(kGetd, fourcc("rpm1"), kReal, 1, kFormatDouble, kNone);
constinit VarRequest speed = Record(kGetd, fourcc("sped"), kNone, 0, kFormatDouble, fourcc("sped"));
constinit VarRequest altitude = Record(kGetd, fourcc("alti"), kNone, 0, kFormatDouble, fourcc("alti"));
constinit VarRequest climb = Record(kGetd, fourcc("vsi_"), kNone, 0, kFormatDouble, fourcc("vsi_"));
constinit VarRequest throttle = Record(kGetd, fourcc("thro"), kNone, 0, 0, fourcc("thro"));

BaselineArguments arguments;

// The benchmark hands over the plug-in's arguments.
void PLUGIN_CDECL MessageCallback(std::int32_t, std::int32_t, std::int32_t** answer) {
  arguments = *reinterpret_cast<const BaselineArguments*>(*answer);
}

void PLUGIN_CDECL CameraCallback(std::int32_t, const double* position, const double*, double* result) {
  ObjectHandle aircraft;
  services::GetUserAircraft(&aircraft);
  services::GetObjectName(&aircraft, aircraftName, kAircraftNameSize);
  double scratch;
  services::ObjectValue(&aircraft, &scratch);
  services::NamedPart(&aircraft, "head");
  if constexpr (BASELINE_OTHER_AIRCRAFT) services::SelectCamera(fourcc("cock"));
  const Position3 placed = services::OffsetPosition(reinterpret_cast<const double(*)[3]>(position), &arguments.offset);
  result[0] = placed.v[0];
  result[1] = placed.v[1];
  result[2] = placed.v[2];
  services::SetViewDirection(arguments.pitch, arguments.heading, 0);
  services::SendRequest(&rpm);
  services::SendRequest(&speed);
  services::SendRequest(&altitude);
  services::SendRequest(&climb);
  services::SendRequest(&throttle);
  services::SetPartAnimation(&aircraft, "rpm_aig", arguments.animations[0]);
  services::SetPartAnimation(&aircraft, "sped_aig01", arguments.animations[1]);
  services::SetPartAnimation(&aircraft, "alti_aig", arguments.animations[2]);
  services::SetPartAnimation(&aircraft, "vsi_aig02", arguments.animations[3]);
  services::SetPartAnimation(&aircraft, "thro_aig", arguments.animations[4]);
  services::SetPartAnimation(&aircraft, "arm_left", arguments.animations[5]);
}

// A held arrow key with the camera active: the plug-in's one call.
void PLUGIN_CDECL KeyCallback(std::int32_t, std::int32_t) { services::CurrentCamera(); }

}  // namespace

extern "C" std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, std::int32_t) {
  WritePluginInfo(info, {"Eyepoint baseline", "benchmarks", "benchmarks", "0", "none"});
  callbacks->MessageCallback = MessageCallback;
  callbacks->CameraCallback = CameraCallback;
  callbacks->KeyCallback = KeyCallback;
  return 1;
}
