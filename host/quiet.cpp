/*
 * Answers a plug-in's service calls from one process-wide QuietWorld, with no lock and no log.
 * QuietServicesTable wraps each modelled service in Counted, which raises that slot's counter and
 * then runs the plain function; host_count_unmodelled raises the same counters by slot number.
 * Whoever measures fills the world through Quiet() beforehand and reads the counts there
 * afterwards. Variables set by a plug-in stay in the world, so later requests see them.
 */
#include "quiet.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "host.h"
#include "service_registry.h"

namespace host {

namespace {

QuietWorld quietWorld;
Guarded<std::array<std::int32_t, kPluginBlockWords>> pluginBlock;

void Count(int slot) { ++quietWorld.calls[static_cast<std::size_t>(slot)]; }

std::int32_t* PLUGIN_CDECL GetPluginBlock(std::int32_t) {
  return pluginBlock.block.data();
}
void PLUGIN_CDECL RegisterCode(std::int32_t, FourCC, FourCC) {}
std::int32_t PLUGIN_CDECL SendRequest(VarRequest* request) {
  if (request->operation == kGetd) {
    // A variable with no entry leaves the request's value as the plug-in sent it, and the call
    // still returns 1.
    if (const QuietWorld::Value* v = quietWorld.Find(request->variable)) {
      if (v->isInteger)
        request->value.integer = v->integer;
      else
        request->value.real = v->real;
    }
  } else if (request->operation == kSetd) {
    // With all 16 entries taken, a new code gets null here and its value is dropped, though the
    // plug-in is still answered 1.
    if (QuietWorld::Value* v = quietWorld.Entry(request->variable)) {
      v->isInteger = IsIntegerVariable(request->variable);
      if (v->isInteger)
        v->integer = request->value.integer;
      else
        v->real = request->value.real;
    }
  }
  return 1;
}
SoundHandle PLUGIN_CDECL LoadSound(const char*) {
  return 1;
}
std::int32_t PLUGIN_CDECL SoundStatus(SoundHandle) {
  return quietWorld.soundStatus;
}
void PLUGIN_CDECL StartSound(SoundHandle, float) {}
// The recording host's handle, taken once: building a World on every call
// would be most of this service's cost.
const ObjectHandle userAircraft = World{}.userAircraft;

void PLUGIN_CDECL GetUserAircraft(ObjectHandle* handle) {
  *handle = userAircraft;
}
void PLUGIN_CDECL NamedPart(const ObjectHandle*, const char*) {}
void PLUGIN_CDECL GetObjectName(const ObjectHandle*, char* buffer, std::int32_t capacity) {
  // The sign is tested before the conversion to size_t: -1 would become a huge number, and min
  // would then pick the whole 32-byte array.
  const std::size_t n = capacity < 0 ? 0 : std::min<std::size_t>(capacity, quietWorld.aircraftName.size());
  std::memcpy(buffer, quietWorld.aircraftName.data(), n);
}
void PLUGIN_CDECL ObjectValue(const ObjectHandle*, void* value) {
  const double scratch = 1.0;
  std::memcpy(value, &scratch, sizeof scratch);
}
void PLUGIN_CDECL ObjectState(const ObjectHandle*, std::int32_t* state) {
  *state = quietWorld.stateFlag;
}
// The position itself: placing the camera is the host's work, not the plug-in's.
Position3 PLUGIN_CDECL OffsetPosition(const double (*position)[3], const double (*)[3]) {
  return {{(*position)[0], (*position)[1], (*position)[2]}};
}
void PLUGIN_CDECL SelectCamera(FourCC) {}
FourCC PLUGIN_CDECL CurrentCamera() {
  return quietWorld.activeCamera;
}
void PLUGIN_CDECL SetViewDirection(float, float, std::int32_t) {}
void PLUGIN_CDECL ShowText(const char*, std::int32_t) {}
void PLUGIN_CDECL SetPartAnimation(const ObjectHandle*, const char*, std::int32_t) {}

template <class Fn>
struct Counted;
template <class R, class... A>
struct Counted<R(PLUGIN_CDECL*)(A...)> {
  // Slot and service are template arguments because a table entry is a bare function pointer that
  // can carry no state: each pair yields its own function with the slot's exact signature.
  template <int Slot, R(PLUGIN_CDECL* Served)(A...)>
  static R PLUGIN_CDECL Call(A... a) {
    Count(Slot);
    return Served(a...);
  }
};

}  // namespace

QuietWorld& Quiet() { return quietWorld; }

const HostServices& QuietServicesTable() {
  static const HostServices table = [] {
    // Each slot counts its call, then answers.
#define HOST_QUIET_COUNTED(field, ...) \
  &Counted<decltype(HostServices::field)>::Call<SlotOf(Service::field), field>,
    // The macro's bare field names resolve to this file's functions, so a service whose signature
    // differs from its slot's does not compile.
    return AssembleTable(ModelledServices{HOST_MODELLED_SERVICES(HOST_QUIET_COUNTED, HOST_NO_ARGUMENTS)},
                         UnmodelledStubs::Quiet);
#undef HOST_QUIET_COUNTED
  }();
  return table;
}

void QuietWorld::SetAircraftName(std::string_view name) {
  aircraftName.fill('\0');
  // At most 31 bytes are copied over the zeroed array: a 40-character name keeps its first 31, and
  // byte 31 stays the terminator.
  std::memcpy(aircraftName.data(), name.data(), std::min(name.size(), aircraftName.size() - 1));
}

void QuietWorld::SetReal(FourCC code, double value) {
  if (Value* v = Entry(code)) *v = {code, false, value, 0};
}

void QuietWorld::SetInteger(FourCC code, std::int32_t value) {
  if (Value* v = Entry(code)) *v = {code, true, 0.0, value};
}

const QuietWorld::Value* QuietWorld::Find(FourCC code) const {
  for (std::size_t i = 0; i < variableCount; ++i)
    if (variables[i].code == code) return &variables[i];
  return nullptr;
}

QuietWorld::Value* QuietWorld::Entry(FourCC code) {
  for (std::size_t i = 0; i < variableCount; ++i)
    if (variables[i].code == code) return &variables[i];
  // Tested only after the search, so a code already present can still be updated in a full table.
  if (variableCount == kMaxVariables) return nullptr;
  Value& v = variables[variableCount++];
  v = {};
  v.code = code;
  return &v;
}

std::uint32_t QuietWorld::TotalCalls() const {
  // The uint32_t start value makes the sum 32-bit, so it wraps past 4294967295.
  return std::accumulate(calls.begin(), calls.end(), std::uint32_t{0});
}

Guarded<std::array<std::int32_t, kPluginBlockWords>>& QuietPluginBlock() { return pluginBlock; }

}  // namespace host

// A slot the stand-in does not model: only counted.
void PLUGIN_CDECL host_count_unmodelled(std::int32_t slot, const std::uintptr_t*) { host::Count(slot); }
