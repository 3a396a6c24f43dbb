// The floor of Enginewatch's update pass: the plug-in's service calls and
// only the work the behaviour needs for them, written plainly. Unlike a
// baseline it is handed nothing: each pass writes its requests' fields,
// compares the name and judges the rules on what it reads. The benchmarks
// check it call for call against the plug-in before they count it.
#include <cstdint>

#include "aircraft.h"
#include "entry_points.h"
#include "frame.h"

namespace {

// These statics outlive a pass, so the sound handle loaded in one pass is the one whose status the
// next pass asks for.
ObjectHandle aircraft;
char aircraftName[kAircraftNameSize];
std::int32_t stateFlag;
SoundHandle sound;
VarRequest rpmRead, oilRead, carbHeatRead, chtRead, throttleRead, throttleWrite, mfss;

void SoundStep() {
  if (services::SoundStatus(sound) != 0) return;
  sound = services::LoadSound("test.wav");
  services::StartSound(sound, 0.75f);
}

// The one record is sent twice, with 0 and then 3. It still holds 3 from an earlier warning, so
// the 0 has to be written each time.
void RaiseWarning(const char* text) {
  SoundStep();
  mfss.operation = kSetd;
  mfss.variable = fourcc("mfSS");
  mfss.value.integer = 0;
  services::SendRequest(&mfss);
  mfss.operation = kSetd;
  mfss.variable = fourcc("mfSS");
  mfss.value.integer = 3;
  services::SendRequest(&mfss);
  services::ShowText(text, 30);
}

void PLUGIN_CDECL UpdateCallback() {
  services::GetUserAircraft(&aircraft);
  services::GetObjectName(&aircraft, aircraftName, kAircraftNameSize);
  // The name is judged here, but the return waits until after ObjectState, because another
  // aircraft's pass makes that call too.
  const bool target = IsKt27(aircraftName);
  services::ObjectState(&aircraft, &stateFlag);
  if (!target) return;

  rpmRead.operation = kGetd;
  rpmRead.variable = fourcc("rpm1");
  rpmRead.valueType = kReal;
  rpmRead.index = 1;
  rpmRead.format = kFormatDouble;
  services::SendRequest(&rpmRead);
  oilRead.operation = kGetd;
  oilRead.variable = fourcc("oilT");
  oilRead.valueType = kReal;
  oilRead.index = 1;
  oilRead.format = kFormatDouble;
  services::SendRequest(&oilRead);
  carbHeatRead.operation = kGetd;
  carbHeatRead.variable = fourcc("chSw");
  carbHeatRead.valueType = kInt;
  carbHeatRead.format = kFormatInt;
  services::SendRequest(&carbHeatRead);
  chtRead.operation = kGetd;
  chtRead.variable = fourcc("eCHT");
  chtRead.valueType = kReal;
  chtRead.index = 1;
  chtRead.format = kFormatDouble;
  services::SendRequest(&chtRead);

  // These refer to the records' own values, which the requests above have filled in.
  const double &rpm = rpmRead.value.real, &oil = oilRead.value.real, &cht = chtRead.value.real;
  if (stateFlag != 0) {
    if (carbHeatRead.value.integer != 0 && rpm > 1400.0) RaiseWarning("Carburator should be OFF");
    if (rpm > 800.0 && cht > 90.0 && rpm / cht > 20.0) RaiseWarning("Light touch on the throttle, please!");
  } else {
    if (cht > 171.0) RaiseWarning("CHT too hight!");
    // At 2500 rpm and a cht of 100 the ratio is 25, over 21, so it warns. Testing cht > 90 first
    // keeps the divisor well away from zero.
    if (rpm > 800.0 && cht > 90.0 && rpm / cht > 21.0) RaiseWarning("Light touch on the throttle, please!");
  }
  // This rule ignores stateFlag and can follow a warning in the same pass. A throttle read as 0.9
  // is written back as 0.72; the read comes before the sound and the write after it, since the
  // calls are compared in order.
  if (oil < 45.0 && rpm > 2000.0) {
    throttleRead.operation = kGetd;
    throttleRead.variable = fourcc("thro");
    throttleRead.variable2 = fourcc("thro");
    services::SendRequest(&throttleRead);
    SoundStep();
    throttleWrite.operation = kSetd;
    throttleWrite.variable = fourcc("thro");
    throttleWrite.variable2 = fourcc("thro");
    throttleWrite.value.real = throttleRead.value.real * 0.8;
    services::SendRequest(&throttleWrite);
    services::ShowText("Oil T too low!", 30);
  }
}

}  // namespace

extern "C" std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, std::int32_t) {
  WritePluginInfo(info, {"Enginewatch floor", "benchmarks", "benchmarks", "0", "none"});
  callbacks->UpdateCallback = UpdateCallback;
  return 1;
}
