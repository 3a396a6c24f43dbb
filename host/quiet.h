// A host whose services only answer: they record nothing, log nothing and
// allocate nothing, so that what a measurement sees is the plug-in's own work.
// Load a plug-in with LoadOptions::quiet to hand it this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "guarded.h"
#include "host_services.h"

namespace host {

// What the quiet services answer from; one for the whole process.
struct QuietWorld {
  struct Value {
    FourCC code = 0;
    bool isInteger = false;
    double real = 0.0;
    std::int32_t integer = 0;
  };
  static constexpr std::size_t kMaxVariables = 16;

  std::array<char, 32> aircraftName{};  // copied by GetObjectName up to its capacity
  FourCC activeCamera = fourcc("intr");  // CurrentCamera's answer
  std::int32_t stateFlag = 0;            // ObjectState's answer
  std::int32_t soundStatus = 0;          // SoundStatus's answer
  std::array<Value, kMaxVariables> variables{};  // "getd" fills from here, "setd" stores here
  std::size_t variableCount = 0;
  std::array<std::uint32_t, kHostServiceSlots> calls{};  // calls per service slot

  void SetAircraftName(std::string_view name);  // terminated, cut to 31 bytes
  void SetReal(FourCC code, double value);
  void SetInteger(FourCC code, std::int32_t value);
  const Value* Find(FourCC code) const;
  // The variable's entry, made on first use; null once the table is full.
  Value* Entry(FourCC code);
  std::uint32_t TotalCalls() const;
};

QuietWorld& Quiet();
// Every slot answers: the 17 services plainly; every other slot only counts.
const HostServices& QuietServicesTable();
// The one block the quiet table's GetPluginBlock answers, whoever asks.
Guarded<std::array<std::int32_t, 16>>& QuietPluginBlock();

}  // namespace host
