/*
 * Each function fills a static VarRequest, passes its address to the host and, for a read, returns
 * a copy of the record's value. The records last for the whole load and are reused, so a field
 * that a function does not set keeps its earlier content. What SendRequest returns is ignored
 * here, so a failed read is not reported to the caller.
 */
#include "requests.h"

#include "frame.h"

namespace request {
namespace {

// The "real" reads with index 1 and format 6 (rpm1, oilT, eCHT).
double ReadRealIndexed(VarRequest& r, FourCC variable) {
  r.operation = kGetd;
  r.variable = variable;
  r.valueType = kReal;
  r.index = 1;
  r.format = kFormatDouble;
  host::SendRequest(&r);
  return r.value.real;
}

// The double reads named again in variable2 (sped, alti, vsi_).
double ReadRealNamed(VarRequest& r, FourCC variable) {
  r.operation = kGetd;
  r.variable = variable;
  r.format = kFormatDouble;
  r.variable2 = variable;
  host::SendRequest(&r);
  return r.value.real;
}

VarRequest rpmRead, sped, alti, vsi, throttleRead, throttleWrite, oilRead, chtRead, carbHeatRead,
    mfssWrite;

}  // namespace

double ReadEngineSpeed() { return ReadRealIndexed(rpmRead, fourcc("rpm1")); }
double ReadAirspeed() { return ReadRealNamed(sped, fourcc("sped")); }
double ReadAltitude() { return ReadRealNamed(alti, fourcc("alti")); }
double ReadVerticalSpeed() { return ReadRealNamed(vsi, fourcc("vsi_")); }
double ReadOilTemperature() { return ReadRealIndexed(oilRead, fourcc("oilT")); }
double ReadCylinderHeadTemperature() { return ReadRealIndexed(chtRead, fourcc("eCHT")); }

// Leaves valueType, index and format unset, so they stay zero unless the host changes them.
double ReadThrottle() {
  throttleRead.operation = kGetd;
  throttleRead.variable = fourcc("thro");
  throttleRead.variable2 = fourcc("thro");
  host::SendRequest(&throttleRead);
  return throttleRead.value.real;
}

void WriteThrottle(double current) {
  throttleWrite.operation = kSetd;
  throttleWrite.variable = fourcc("thro");
  throttleWrite.variable2 = fourcc("thro");
  // Scales what the caller passes: 0.5 goes out as 0.4, and passing 0.4 next time would send 0.32.
  throttleWrite.value.real = current * 0.8;
  host::SendRequest(&throttleWrite);
}

std::int32_t ReadCarbHeatSwitch() {
  carbHeatRead.operation = kGetd;
  carbHeatRead.variable = fourcc("chSw");
  carbHeatRead.valueType = kInt;
  carbHeatRead.format = kFormatInt;
  host::SendRequest(&carbHeatRead);
  // The int32 lies in the first four bytes of the union; reading real instead would mix in the
  // other four.
  return carbHeatRead.value.integer;
}

// Sends 0 on every call; a nonzero code, 1 or -7 alike, then sends 3 as a second write, so the
// order decides which value comes last.
void WriteMfSS(std::int32_t warningCode) {
  mfssWrite.operation = kSetd;
  mfssWrite.variable = fourcc("mfSS");
  mfssWrite.value.integer = 0;
  host::SendRequest(&mfssWrite);
  if (warningCode != 0) {
    mfssWrite.operation = kSetd;
    mfssWrite.variable = fourcc("mfSS");
    mfssWrite.value.integer = 3;
    host::SendRequest(&mfssWrite);
  }
}

}  // namespace request
