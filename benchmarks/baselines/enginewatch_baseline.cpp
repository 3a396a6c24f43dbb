// The baseline of Enginewatch's update pass in one of the benchmarks'
// conditions (benchmarks/passes.cpp): the service calls the plug-in makes
// there, in its order, with its arguments and records, and nothing else.
// Built and loaded as a plug-in is, it reaches the services through the
// frame's copy of the table as the plug-in does; what the plug-in computes
// it is handed (baseline_arguments.h). The benchmarks check it call for
// call against the plug-in before they time or count it.
//
// BASELINE_ENGINE, the condition: 0 another aircraft (the plug-in stops
// after the name), 1 a quiet engine (the four reads), 2 the throttle-care
// warning, 3 cold oil at speed.
#include <cstdint>

#include "aircraft.h"
#include "baseline_arguments.h"
#include "entry_points.h"
#include "frame.h"
#include "record.h"

#ifndef BASELINE_ENGINE
#error "define BASELINE_ENGINE 0 to 3"
#endif

namespace {

constexpr int kOtherAircraft = 0, kWarning = 2, kColdOil = 3;

ObjectHandle aircraft;
char aircraftName[kAircraftNameSize];
std::int32_t stateFlag;
SoundHandle sound;

// The records as the plug-in's hold them after its first pass: every field
// its request writes.
constinit VarRequest rpm = Record(kGetd, fourcc("rpm1"), kReal, 1, kFormatDouble, kNone);
constinit VarRequest oil = Record(kGetd, fourcc("oilT"), kReal, 1, kFormatDouble, kNone);
constinit VarRequest carbHeat = Record(kGetd, fourcc("chSw"), kInt, 0, kFormatInt, kNone);
constinit VarRequest cht = Record(kGetd, fourcc("eCHT"), kReal, 1, kFormatDouble, kNone);
constinit VarRequest throttle = Record(kGetd, fourcc("thro"), kNone, 0, 0, fourcc("thro"));
constinit VarRequest throttleWrite = Record(kSetd, fourcc("thro"), kNone, 0, 0, fourcc("thro"));
constinit VarRequest mfss = Record(kSetd, fourcc("mfSS"), kNone, 0, 0, kNone);

// The benchmark hands over the plug-in's arguments: the throttle it writes.
void PLUGIN_CDECL MessageCallback(std::int32_t, std::int32_t, std::int32_t** answer) {
  throttleWrite.value.real = reinterpret_cast<const BaselineArguments*>(*answer)->throttleCut;
}

void SoundStep() {
  services::SoundStatus(sound);
  sound = services::LoadSound("test.wav");
  services::StartSound(sound, 0.75f);
}

void PLUGIN_CDECL UpdateCallback() {
  services::GetUserAircraft(&aircraft);
  services::GetObjectName(&aircraft, aircraftName, kAircraftNameSize);
  services::ObjectState(&aircraft, &stateFlag);
  if constexpr (BASELINE_ENGINE == kOtherAircraft) return;
  services::SendRequest(&rpm);
  services::SendRequest(&oil);
  services::SendRequest(&carbHeat);
  services::SendRequest(&cht);
  if constexpr (BASELINE_ENGINE == kWarning) {
    SoundStep();
    mfss.value.integer = 0;
    services::SendRequest(&mfss);
    mfss.value.integer = 3;
    services::SendRequest(&mfss);
    services::ShowText("Light touch on the throttle, please!", 30);
  }
  if constexpr (BASELINE_ENGINE == kColdOil) {
    services::SendRequest(&throttle);
    SoundStep();
    services::SendRequest(&throttleWrite);
    services::ShowText("Oil T too low!", 30);
  }
}

}  // namespace

extern "C" std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, std::int32_t) {
  WritePluginInfo(info, {"Enginewatch baseline", "benchmarks", "benchmarks", "0", "none"});
  callbacks->MessageCallback = MessageCallback;
  callbacks->UpdateCallback = UpdateCallback;
  return 1;
}
