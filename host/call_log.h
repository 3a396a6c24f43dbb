// The stand-in's one record of what the plug-ins did: every service call, in
// order, with its slot, the plug-in it was made for and a typed payload of
// what was passed and what the host answered. Reports, traces, digests and
// checks read it; its text is made on demand (CallText).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host_services.h"
#include "service_registry.h"
#include "world.h"

namespace host {

// An object handle as a plug-in passed it: absent for a null pointer.
struct ObjectArg {
  bool present = false;
  bool isUserAircraft = false;  // the bytes are the world's user aircraft
  ObjectHandle bytes{};
};

// A string argument: absent for a null pointer. Bytes up to the NUL.
using TextArg = std::optional<std::string>;

struct GetPluginBlockCall {
  static constexpr Service kService = Service::GetPluginBlock;
  std::int32_t reference;
};
struct RegisterCodeCall {
  static constexpr Service kService = Service::RegisterCode;
  std::int32_t registration;
  FourCC classCode, itemCode;
  std::vector<int> callbackSlotsSetBefore;  // callback slots already set at the call
};
struct SendRequestCall {
  static constexpr Service kService = Service::SendRequest;
  const void* record;               // the plug-in's record: compared, never followed
  VarRequest sent;                  // as the plug-in handed it
  VarRequest returned;              // as the host left it
  std::optional<Variable> before;   // the host's variable before the call; empty when unset
  std::optional<Variable> written;  // a "setd": the value written
};
struct LoadSoundCall {
  static constexpr Service kService = Service::LoadSound;
  TextArg file;
  SoundHandle handle;  // the answer
};
struct SoundStatusCall {
  static constexpr Service kService = Service::SoundStatus;
  SoundHandle sound;
  std::int32_t status;  // the answer
};
struct StartSoundCall {
  static constexpr Service kService = Service::StartSound;
  SoundHandle sound;
  float level;
};
struct GetUserAircraftCall {
  static constexpr Service kService = Service::GetUserAircraft;
};
struct NamedPartCall {
  static constexpr Service kService = Service::NamedPart;
  ObjectArg object;
  TextArg part;
};
struct GetObjectNameCall {
  static constexpr Service kService = Service::GetObjectName;
  ObjectArg object;
  std::array<char, 32> name;  // the world's name buffer, of which capacity bytes were copied
  std::int32_t capacity;
};
struct ObjectValueCall {
  static constexpr Service kService = Service::ObjectValue;
  ObjectArg object;
};
struct ObjectStateCall {
  static constexpr Service kService = Service::ObjectState;
  ObjectArg object;
  std::int32_t state;  // written for the plug-in
};
struct OffsetPositionCall {
  static constexpr Service kService = Service::OffsetPosition;
  std::array<double, 3> position, offset, result;
};
struct SelectCameraCall {
  static constexpr Service kService = Service::SelectCamera;
  FourCC camera;
};
struct CurrentCameraCall {
  static constexpr Service kService = Service::CurrentCamera;
  FourCC camera;  // the answer
};
struct SetViewDirectionCall {
  static constexpr Service kService = Service::SetViewDirection;
  float pitch, heading;
  std::int32_t third;
};
struct ShowTextCall {
  static constexpr Service kService = Service::ShowText;
  TextArg text;
  std::int32_t duration;
};
struct SetPartAnimationCall {
  static constexpr Service kService = Service::SetPartAnimation;
  ObjectArg object;
  TextArg name;
  std::int32_t value;
};
// A slot the stand-in does not model: Call::slot says which; what its stub
// saw of the arguments and answered is in unmodelled_slots.h.
struct UnmodelledCall {
  SeenWords seen;
};

// One alternative per modelled service, in the registry's order, then the
// unmodelled slots.
using CallData =
    std::variant<GetPluginBlockCall, RegisterCodeCall, SendRequestCall, LoadSoundCall, SoundStatusCall,
                 StartSoundCall, GetUserAircraftCall, NamedPartCall, GetObjectNameCall, ObjectValueCall,
                 ObjectStateCall, OffsetPositionCall, SelectCameraCall, CurrentCameraCall,
                 SetViewDirectionCall, ShowTextCall, SetPartAnimationCall, UnmodelledCall>;

namespace detail {
template <std::size_t... I>
constexpr bool AlternativesFollowTheRegistry(std::index_sequence<I...>) {
  return ((std::variant_alternative_t<I, CallData>::kService == static_cast<Service>(I)) && ...);
}
}  // namespace detail
static_assert(std::variant_size_v<CallData> == kServiceCount + 1);
static_assert(detail::AlternativesFollowTheRegistry(std::make_index_sequence<kServiceCount>()));

struct Call {
  int plugin = kNoPlugin;  // index of the plug-in being called
  int slot = -1;           // in HostServices
  CallData what;

  bool IsUnmodelled() const { return std::holds_alternative<UnmodelledCall>(what); }
  template <class T>
  const T* As() const { return std::get_if<T>(&what); }
};

using CallLog = std::vector<Call>;

// The call as one line: "SendRequest('getd', 'rpm1', 2700)"; for a slot
// the stand-in does not model "not modelled here: stack words 0x00000001
// 0x00000002 ... -> 0", the words its stub saw.
std::string CallText(const Call& call);
// "SendRequest", or "slot 12" for a slot the stand-in does not model.
std::string ServiceName(const Call& call);
// The slots not modelled here that these calls reached, in slot order, each
// with its count: "slot 400 (1 call) is not modelled here", "slots 12 (5
// calls), 300 (5 calls) are not modelled here"; empty when there are none.
std::string UnmodelledSlotsText(const CallLog& calls);

}  // namespace host
