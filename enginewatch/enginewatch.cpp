// Enginewatch: watches the KT-27's engine on every update and warns the
// pilot; cuts the throttle when the engine runs fast with cold oil.
#include <cstdint>

#include "aircraft.h"
#include "enginewatch_info.h"
#include "entry_points.h"
#include "frame.h"
#include "requests.h"

#ifndef PLUGIN_CONTACT
#define PLUGIN_CONTACT "author@example.org"
#endif

namespace {

ObjectHandle aircraft;          // user aircraft, refreshed each update
char aircraftName[kAircraftNameSize];
std::int32_t isTargetAircraft;  // 1 for the KT-27
std::int32_t stateFlag;         // written by the host; only zero / non-zero matters
SoundHandle soundHandle;        // 0 at load, replaced whenever the sound is loaded

constexpr std::int32_t kWarningOilCold = 1;
constexpr std::int32_t kWarningCht = 3;
constexpr std::int32_t kWarningCarbHeat = 4;
constexpr std::int32_t kWarningThrottle = 5;
constexpr std::int32_t kTextDuration = 30;

const char* WarningText(std::int32_t code) {
  switch (code) {
    case 1: return "Oil T too low!";
    case 2: return "Carburator should be ON";  // no rule raises it
    case 3: return "CHT too hight!";
    case 4: return "Carburator should be OFF";
    case 5: return "Light touch on the throttle, please!";
    default: return nullptr;
  }
}

// Loads and starts the warning sound when the host says it must be loaded.
void SoundStep() {
  if (services::SoundStatus(soundHandle) != 0) return;
  soundHandle = services::LoadSound("test.wav");
  services::StartSound(soundHandle, 0.75f);
}

void TextStep(std::int32_t code) {
  if (const char* text = WarningText(code)) services::ShowText(text, kTextDuration);
}

// "mfSS" is written 0, then 3: every warning raised has a code other than 0.
void MfssStep(std::int32_t code) {
  request::WriteMfss(0);
  if (code != 0) request::WriteMfss(3);
}

void RaiseWarning(std::int32_t code) {
  SoundStep();
  MfssStep(code);
  TextStep(code);
}

void ThrottleCareRule(double rpm, double cht, std::int32_t limit) {
  if (rpm > 800.0 && cht > 90.0 && rpm / cht > static_cast<double>(limit))
    RaiseWarning(kWarningThrottle);
}

// Takes 20 % off the throttle; text and sound, no "mfSS" writes.
void OilRule() {
  const double& throttle = request::ReadThrottle();  // the record's, read after the sound step
  SoundStep();
  request::WriteThrottle(throttle * 0.8);
  TextStep(kWarningOilCold);
}

// Called by the host again and again; judges only this call's values.
void PLUGIN_CDECL UpdateCallback() {
  services::GetUserAircraft(&aircraft);
  services::GetObjectName(&aircraft, aircraftName, kAircraftNameSize);
  const bool target = IsKt27(aircraftName);
  isTargetAircraft = target ? 1 : 0;
  services::ObjectState(&aircraft, &stateFlag);
  if (!target) return;  // the flag as just set: only this plug-in writes it

  // The records' values, read where the rules need them.
  const double& rpm = request::ReadEngineSpeed();
  const double& oilTemp = request::ReadOilTemperature();
  const std::int32_t& carbHeat = request::ReadCarbHeatSwitch();
  const double& cht = request::ReadCylinderHeadTemperature();

  if (stateFlag != 0) {
    if (carbHeat != 0 && rpm > 1400.0) RaiseWarning(kWarningCarbHeat);
    ThrottleCareRule(rpm, cht, 20);
  } else {
    if (cht > 171.0) RaiseWarning(kWarningCht);
    ThrottleCareRule(rpm, cht, 21);
  }
  if (oilTemp < 45.0 && rpm > 2000.0) OilRule();
}

}  // namespace

extern "C" std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info,
                                             std::int32_t) {
  WritePluginInfo(info, {PLUGIN_NAME, PLUGIN_MAKER, PLUGIN_AUTHOR_NAME, PLUGIN_VERSION_TEXT,
                         PLUGIN_CONTACT});
  callbacks->UpdateCallback = UpdateCallback;
  return 1;
}
