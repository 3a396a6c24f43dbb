// The 17 services the stand-in models, listed once: each one's slot, name
// and the arguments its call records. Everything that needs a service's
// facts takes them from here: the call log's records (call_log.h), their
// text and digest, the recording and the quiet services, simhost info and
// check, and the flight loop. The slots are held to the ABI header's own
// layout below. What every other slot answers, and why: unmodelled_slots.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "host_services.h"
#include "unmodelled_slots.h"

// X(field, slot, arguments) for each modelled service, in slot order; field
// is its member of HostServices and the name the host gives it. arguments is
// A(kind, name, role) for each value its call records, in the order it is
// written as text and digested: kind says how (call_log.h), role whether it
// is written as an argument, as the host's answer ("-> 3") or not at all.
#define HOST_MODELLED_SERVICES(X, A)                                                                            \
  X(GetPluginBlock, 0, A(Integer, reference, Argument))                                                         \
  X(RegisterCode, 5,                                                                                            \
    A(Integer, registration, Argument) A(Code, classCode, Argument) A(Code, itemCode, Argument)                 \
    /* the callback slots already set at the call */ A(SlotList, callbackSlotsSetBefore, Unwritten))            \
  X(SendRequest, 6,                                                                                             \
    /* the plug-in's record: compared, never followed */ A(Address, record, Unwritten)                          \
    /* as the plug-in handed it, then as the host left it */                                                    \
    A(Request, sent, Argument) A(Request, returned, Unwritten)                                                  \
    /* the host's variable before the call, and a "setd"'s value */                                             \
    A(ValueRead, before, Argument) A(ValueWritten, written, Argument))                                          \
  X(LoadSound, 57, A(Text, file, Argument) A(Sound, handle, Answer))                                            \
  X(SoundStatus, 59, A(Sound, sound, Argument) A(Integer, status, Answer))                                      \
  X(StartSound, 60, A(Sound, sound, Argument) A(Single, level, Argument))                                       \
  X(GetUserAircraft, 115, )                                                                                     \
  X(NamedPart, 143, A(Object, object, Argument) A(Text, part, Argument))                                        \
  X(GetObjectName, 144,                                                                                         \
    /* the world's name, of which capacity bytes were copied */                                                 \
    A(Object, object, Argument) A(NameBuffer, name, Argument) A(Integer, capacity, Argument))                   \
  X(ObjectValue, 148, A(Object, object, Argument))                                                              \
  X(ObjectState, 169, /* state: written for the plug-in */                                                      \
    A(Object, object, Argument) A(Integer, state, Answer))                                                      \
  X(OffsetPosition, 215, A(Triple, position, Argument) A(Triple, offset, Argument) A(Triple, result, Answer))   \
  X(SelectCamera, 217, A(Code, camera, Argument))                                                               \
  X(CurrentCamera, 218, A(Code, camera, Answer))                                                                \
  X(SetViewDirection, 227, A(Single, pitch, Argument) A(Single, heading, Argument) A(Integer, third, Argument)) \
  X(ShowText, 229, A(Text, text, Argument) A(Integer, duration, Argument))                                      \
  X(SetPartAnimation, 526, A(Object, object, Argument) A(Text, name, Argument) A(Integer, value, Argument))

// For an X that needs no arguments.
#define HOST_NO_ARGUMENTS(kind, name, role)

namespace host {

// Slot n lies at byte n x pointer size of a pointer table.
constexpr int SlotAt(std::size_t offset) { return static_cast<int>(offset / sizeof(void*)); }

enum class Service {
#define HOST_SERVICE_ENUM(field, ...) field,
  HOST_MODELLED_SERVICES(HOST_SERVICE_ENUM, HOST_NO_ARGUMENTS)
#undef HOST_SERVICE_ENUM
};

struct ServiceEntry {
  Service service;
  const char* name;  // "SendRequest"
  int slot;          // in HostServices
};

inline constexpr ServiceEntry kServices[] = {
#define HOST_SERVICE_ENTRY(field, slot, ...) {Service::field, #field, slot},
    HOST_MODELLED_SERVICES(HOST_SERVICE_ENTRY, HOST_NO_ARGUMENTS)
#undef HOST_SERVICE_ENTRY
};
inline constexpr std::size_t kServiceCount = std::size(kServices);

constexpr const ServiceEntry& Entry(Service s) { return kServices[static_cast<std::size_t>(s)]; }
constexpr int SlotOf(Service s) { return Entry(s).slot; }
constexpr const char* NameOf(Service s) { return Entry(s).name; }

constexpr bool InSlotOrder() {
  for (std::size_t i = 1; i < kServiceCount; ++i)
    if (kServices[i - 1].slot >= kServices[i].slot) return false;
  return kServices[kServiceCount - 1].slot < static_cast<int>(kHostServiceSlots);
}
static_assert(kServiceCount == 17, "the plug-ins use 17 service slots");
static_assert(InSlotOrder(), "one entry per slot, in slot order, inside the table");
// The ABI header is the slots' source of truth: each slot here is its field's.
#define HOST_SERVICE_SLOT_CHECK(field, slot, ...) \
  static_assert(SlotAt(offsetof(HostServices, field)) == (slot), #field " is slot " #slot " in the ABI header");
HOST_MODELLED_SERVICES(HOST_SERVICE_SLOT_CHECK, HOST_NO_ARGUMENTS)
#undef HOST_SERVICE_SLOT_CHECK

// One function per modelled service, each of the type its slot has.
struct ModelledServices {
#define HOST_SERVICE_MEMBER(field, ...) decltype(HostServices::field) field;
  HOST_MODELLED_SERVICES(HOST_SERVICE_MEMBER, HOST_NO_ARGUMENTS)
#undef HOST_SERVICE_MEMBER
};

// The modelled services as functions of these names in the scope where it
// is used, one per slot: ModelledServices{GetPluginBlock, RegisterCode, ...}.
#define HOST_SERVICE_FUNCTION_NAME(field, ...) field,
#define HOST_MODELLED_SERVICE_FUNCTIONS \
  ::host::ModelledServices { HOST_MODELLED_SERVICES(HOST_SERVICE_FUNCTION_NAME, HOST_NO_ARGUMENTS) }

constexpr bool IsModelled(std::size_t slot) {
  for (const ServiceEntry& s : kServices)
    if (static_cast<std::size_t>(s.slot) == slot) return true;
  return false;
}

namespace detail {
// Converts to the type of a typed slot, or to ReservedServiceFn alone: the
// table can be initialised with Slot<IsModelled(n)> for every slot n only if
// the slots the ABI header types are exactly the modelled ones.
template <bool Typed>
struct Slot {
  template <class Fn>
    requires(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>> &&
             std::is_same_v<Fn, ReservedServiceFn> != Typed)
  operator Fn() const {
    return nullptr;
  }
};
template <std::size_t... Slots>
constexpr bool OnlyModelledSlotsAreTyped(std::index_sequence<Slots...>) {
  return requires { HostServices{Slot<IsModelled(Slots)>{}...}; };
}
}  // namespace detail
// What unmodelled_slots.h answers rests on this: of the other slots the
// table says nothing, not even what they return.
static_assert(detail::OnlyModelledSlotsAreTyped(std::make_index_sequence<kHostServiceSlots>()),
              "every slot the ABI header gives a type is modelled here");

// A whole 537-slot table: the stubs (unmodelled_slots.h) in every slot, then
// the modelled services in theirs.
inline HostServices AssembleTable(const ModelledServices& modelled, UnmodelledStubs stubs) {
  HostServices table;
  auto* slots = reinterpret_cast<ReservedServiceFn*>(&table);
  for (std::size_t slot = 0; slot < kHostServiceSlots; ++slot) slots[slot] = UnmodelledStub(stubs, slot);
#define HOST_SERVICE_ASSIGN(field, ...) table.field = modelled.field;
  HOST_MODELLED_SERVICES(HOST_SERVICE_ASSIGN, HOST_NO_ARGUMENTS)
#undef HOST_SERVICE_ASSIGN
  return table;
}

}  // namespace host
