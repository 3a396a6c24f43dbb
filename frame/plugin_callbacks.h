// PluginCallbacks (plugin_interface.h): the host's table of callback
// pointers, slot n at byte n x pointer size. Owned by the host; DLLInit writes
// only the slots its plug-in uses and leaves every other slot as the host set
// it. The host calls a callback only after DLLInit, from one thread at a time.
#pragma once

#include <cstddef>

#include "plugin_abi.h"

constexpr std::size_t kPluginCallbackSlots = PLUGIN_CALLBACK_SLOTS;

static_assert(offsetof(PluginCallbacks, MessageCallback) == 4 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, UpdateCallback) == 6 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, KeyCallback) == 17 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, CameraCallback) == 24 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, QueryCallback) == 25 * sizeof(void*));
static_assert(sizeof(PluginCallbacks) / sizeof(void*) == 26);
static_assert(!kHostPointerSize || offsetof(PluginCallbacks, CameraCallback) == 96);
static_assert(!kHostPointerSize || offsetof(PluginCallbacks, QueryCallback) == 100);
