// The stand-in's one record of what the plug-ins did: every service call, in
// order, with its slot, the plug-in it was made for and a typed payload of
// what was passed and what the host answered. Reports, traces, digests and
// checks read it; its text is made on demand (CallText).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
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

// How a recorded value is written as text and digested (call_text.cpp,
// call_digest.cpp); the registry gives each argument one.
namespace kind {
struct Integer { using Type = std::int32_t; };
struct Sound { using Type = SoundHandle; };
struct Code { using Type = FourCC; };
struct Single { using Type = float; };
struct Text { using Type = TextArg; };
struct Object { using Type = ObjectArg; };
struct Triple { using Type = std::array<double, 3>; };
struct NameBuffer { using Type = std::array<char, 32>; };  // written up to its NUL, digested whole
struct SlotList { using Type = std::vector<int>; };
struct Address { using Type = const void*; };  // differs from run to run: never digested
struct Request { using Type = VarRequest; };  // written as its operation and variable
struct ValueRead { using Type = std::optional<Variable>; };  // written for a "getd" alone; empty is unset
struct ValueWritten { using Type = std::optional<Variable>; };  // written when there is one
}  // namespace kind

// Argument: written in the call's text; Answer: written as "-> answer";
// Unwritten: digested only.
enum class Role { Argument, Answer, Unwritten };

// One record per modelled service, its members the registry's arguments.
#define HOST_CALL_MEMBER(kind_, name, role) kind::kind_::Type name;
#define HOST_CALL_RECORD(field, slot, arguments)        \
  struct field##Call {                                  \
    static constexpr Service kService = Service::field; \
    arguments                                           \
  };
HOST_MODELLED_SERVICES(HOST_CALL_RECORD, HOST_CALL_MEMBER)
#undef HOST_CALL_RECORD
#undef HOST_CALL_MEMBER

template <Role R>
using RoleOf = std::integral_constant<Role, R>;

// f(kind, RoleOf<role>, value) for each argument of the call, in the
// registry's order: kind and role are types, for if constexpr.
#define HOST_CALL_ARGUMENT(kind_, name, role) f(kind::kind_{}, RoleOf<Role::role>{}, call.name);
#define HOST_CALL_ARGUMENTS(field, slot, arguments)                      \
  template <class F>                                                     \
  void ForEachArgument([[maybe_unused]] const field##Call& call, [[maybe_unused]] F&& f) { \
    arguments                                                            \
  }
HOST_MODELLED_SERVICES(HOST_CALL_ARGUMENTS, HOST_CALL_ARGUMENT)
#undef HOST_CALL_ARGUMENTS
#undef HOST_CALL_ARGUMENT

// A slot the stand-in does not model: Call::slot says which; what its stub
// saw of the arguments and answered is in unmodelled_slots.h.
struct UnmodelledCall {
  SeenWords seen;
};

// One alternative per modelled service, in the registry's order, then the
// unmodelled slots.
#define HOST_CALL_ALTERNATIVE(field, ...) field##Call,
using CallData = std::variant<HOST_MODELLED_SERVICES(HOST_CALL_ALTERNATIVE, HOST_NO_ARGUMENTS) UnmodelledCall>;
#undef HOST_CALL_ALTERNATIVE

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
