// The callbacks a plug-in may set in PluginCallbacks, listed once, with the
// slots of the ABI header's own layout.
#pragma once

#include <cstddef>
#include <iterator>

#include "plugin_callbacks.h"
#include "service_registry.h"

// X(field) for each callback this host calls, in slot order.
#define HOST_KNOWN_CALLBACKS(X) \
  X(MessageCallback)            \
  X(UpdateCallback)             \
  X(KeyCallback)                \
  X(CameraCallback)             \
  X(QueryCallback)

namespace host {

enum class Callback {
#define HOST_CALLBACK_ENUM(field) field,
  HOST_KNOWN_CALLBACKS(HOST_CALLBACK_ENUM)
#undef HOST_CALLBACK_ENUM
};

struct CallbackEntry {
  Callback callback;
  const char* name;  // "CameraCallback"
  int slot;          // in PluginCallbacks
};

inline constexpr CallbackEntry kCallbacks[] = {
#define HOST_CALLBACK_ENTRY(field) {Callback::field, #field, SlotAt(offsetof(PluginCallbacks, field))},
    HOST_KNOWN_CALLBACKS(HOST_CALLBACK_ENTRY)
#undef HOST_CALLBACK_ENTRY
};

constexpr int SlotOf(Callback c) { return kCallbacks[static_cast<std::size_t>(c)].slot; }
constexpr const char* NameOf(Callback c) { return kCallbacks[static_cast<std::size_t>(c)].name; }

// "MessageCallback" for callback slot 4; null for a slot with no known callback.
constexpr const char* CallbackName(int slot) {
  for (const CallbackEntry& e : kCallbacks)
    if (e.slot == slot) return e.name;
  return nullptr;
}

static_assert(std::size(kCallbacks) == 5);
static_assert(SlotOf(Callback::MessageCallback) == 4 && SlotOf(Callback::QueryCallback) == 25);

}  // namespace host
