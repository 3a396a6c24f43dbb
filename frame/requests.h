// Variable requests: one function per request, each with its own static
// VarRequest record (zero at load, reused on every call). A request writes
// exactly its own fields, every time, sends the record, and the read value
// is taken from the record when SendRequest returns; a value the host did
// not fill is whatever the record held before (0 at first).
#pragma once

#include <cstdint>

namespace request {
double ReadEngineSpeed();             // "rpm1": getd, "real", index 1, format 6
double ReadAirspeed();                // "sped": getd, format 6, variable2
double ReadAltitude();                // "alti": getd, format 6, variable2
double ReadVerticalSpeed();           // "vsi_": getd, format 6, variable2
double ReadThrottle();                // "thro": getd, variable2
void WriteThrottle(double current);   // "thro": setd 0.8 x current, variable2
double ReadOilTemperature();          // "oilT": getd, "real", index 1, format 6
double ReadCylinderHeadTemperature(); // "eCHT": getd, "real", index 1, format 6
std::int32_t ReadCarbHeatSwitch();    // "chSw": getd, "int ", format 2; int32 value
void WriteMfSS(std::int32_t warningCode);  // "mfSS": setd int32 0, then 3 unless code is 0
}  // namespace request
