// The 17 services the stand-in models, listed once. Everything that needs
// a service's slot, name or function type takes it from here: the recording
// and the quiet services, the call log and its text, simhost info and check,
// and the flight loop. Slots come from the ABI header's own layout. What
// every other slot answers, and why: unmodelled_slots.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "host_services.h"
#include "unmodelled_slots.h"

// X(field) for each modelled service, in slot order; field is its member of
// HostServices, and also the name the host gives it.
#define HOST_MODELLED_SERVICES(X) \
  X(GetPluginBlock)               \
  X(RegisterCode)                 \
  X(SendRequest)                  \
  X(LoadSound)                    \
  X(SoundStatus)                  \
  X(StartSound)                   \
  X(GetUserAircraft)              \
  X(NamedPart)                    \
  X(GetObjectName)                \
  X(ObjectValue)                  \
  X(ObjectState)                  \
  X(OffsetPosition)               \
  X(SelectCamera)                 \
  X(CurrentCamera)                \
  X(SetViewDirection)             \
  X(ShowText)                     \
  X(SetPartAnimation)

namespace host {

// Slot n lies at byte n x pointer size of a pointer table.
constexpr int SlotAt(std::size_t offset) { return static_cast<int>(offset / sizeof(void*)); }

enum class Service {
#define HOST_SERVICE_ENUM(field) field,
  HOST_MODELLED_SERVICES(HOST_SERVICE_ENUM)
#undef HOST_SERVICE_ENUM
};

struct ServiceEntry {
  Service service;
  const char* name;  // "SendRequest"
  int slot;          // in HostServices
};

inline constexpr ServiceEntry kServices[] = {
#define HOST_SERVICE_ENTRY(field) {Service::field, #field, SlotAt(offsetof(HostServices, field))},
    HOST_MODELLED_SERVICES(HOST_SERVICE_ENTRY)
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
static_assert(SlotOf(Service::GetPluginBlock) == 0 && SlotOf(Service::SetPartAnimation) == 526);

// One function per modelled service, each of the type its slot has.
struct ModelledServices {
#define HOST_SERVICE_MEMBER(field) decltype(HostServices::field) field;
  HOST_MODELLED_SERVICES(HOST_SERVICE_MEMBER)
#undef HOST_SERVICE_MEMBER
};

// The modelled services as functions of these names in the scope where it
// is used, one per slot: ModelledServices{GetPluginBlock, RegisterCode, ...}.
#define HOST_SERVICE_FUNCTION_NAME(field) field,
#define HOST_MODELLED_SERVICE_FUNCTIONS \
  ::host::ModelledServices { HOST_MODELLED_SERVICES(HOST_SERVICE_FUNCTION_NAME) }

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
#define HOST_SERVICE_ASSIGN(field) table.field = modelled.field;
  HOST_MODELLED_SERVICES(HOST_SERVICE_ASSIGN)
#undef HOST_SERVICE_ASSIGN
  return table;
}

}  // namespace host
