// The 17 services the stand-in provides, listed once. Everything that needs
// a service's slot, name or function type takes it from here: the recording
// and the quiet services, the call log and its text, simhost info and check,
// and the flight loop. Slots come from the ABI header's own layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "host_services.h"

// X(field) for each provided service, in slot order; field is its member of
// HostServices, and also the name the host gives it.
#define HOST_PROVIDED_SERVICES(X) \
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
  HOST_PROVIDED_SERVICES(HOST_SERVICE_ENUM)
#undef HOST_SERVICE_ENUM
};

struct ServiceEntry {
  Service service;
  const char* name;  // "SendRequest"
  int slot;          // in HostServices
};

inline constexpr ServiceEntry kServices[] = {
#define HOST_SERVICE_ENTRY(field) {Service::field, #field, SlotAt(offsetof(HostServices, field))},
    HOST_PROVIDED_SERVICES(HOST_SERVICE_ENTRY)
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

// One function per provided service, each of the type its slot has.
struct ProvidedServices {
#define HOST_SERVICE_MEMBER(field) decltype(HostServices::field) field;
  HOST_PROVIDED_SERVICES(HOST_SERVICE_MEMBER)
#undef HOST_SERVICE_MEMBER
};

// The provided services as functions of these names in the scope where it
// is used, one per slot: ProvidedServices{GetPluginBlock, RegisterCode, ...}.
#define HOST_SERVICE_FUNCTION_NAME(field) field,
#define HOST_PROVIDED_SERVICE_FUNCTIONS \
  ::host::ProvidedServices { HOST_PROVIDED_SERVICES(HOST_SERVICE_FUNCTION_NAME) }

// A function of its own for every slot, calling Unprovided(slot): the slot
// number travels in the function, as the plug-in passes none. cdecl: the
// caller removes whatever arguments it passed, so one body serves any call.
template <void (*Unprovided)(int)>
struct UnprovidedSlots {
  template <std::size_t Slot>
  static void PLUGIN_CDECL Call() {
    Unprovided(static_cast<int>(Slot));
  }
  template <std::size_t... Slot>
  static void Fill(HostServices& table, std::index_sequence<Slot...>) {
    const ReservedServiceFn slots[] = {&Call<Slot>...};
    static_assert(sizeof slots == sizeof table);
    std::memcpy(&table, slots, sizeof table);
  }
};

// A whole 537-slot table: Unprovided's function in every slot, then the
// provided services in theirs.
template <void (*Unprovided)(int)>
HostServices AssembleTable(const ProvidedServices& provided) {
  HostServices table;
  UnprovidedSlots<Unprovided>::Fill(table, std::make_index_sequence<kHostServiceSlots>());
#define HOST_SERVICE_ASSIGN(field) table.field = provided.field;
  HOST_PROVIDED_SERVICES(HOST_SERVICE_ASSIGN)
#undef HOST_SERVICE_ASSIGN
  return table;
}

}  // namespace host
