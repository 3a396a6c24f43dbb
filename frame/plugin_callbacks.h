// PluginCallbacks: the host's table of callback pointers, slot n at byte
// n x pointer size. Owned by the host; DLLInit writes only the slots its
// plug-in uses and leaves every other slot as the host set it. The host calls
// a callback only after DLLInit, from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin_abi.h"

// Class "came", item "intr": the host asks for a camera's block. *answer
// receives a host block (from GetPluginBlock) the plug-in has filled.
using MessageCallbackFn = void(PLUGIN_CDECL*)(std::int32_t classCode, std::int32_t itemCode,
                                              std::int32_t** answer);
// Called by the host again and again while it simulates.
using UpdateCallbackFn = void(PLUGIN_CDECL*)();
// key: PC scan code (set 1); modifier: 0 plain, 1 with the modifier.
using KeyCallbackFn = void(PLUGIN_CDECL*)(std::int32_t key, std::int32_t modifier);
// Places the camera. position: 3 doubles (reference position); angles: at
// least 2 doubles, pitch and heading in radians; result: 3 doubles to write,
// which may be the same array as position. The first argument is unused.
using CameraCallbackFn = void(PLUGIN_CDECL*)(std::int32_t ignored, const double* position,
                                             const double* angles, double* result);
// Host query; the plug-ins answer 0.
using QueryCallbackFn = std::int32_t(PLUGIN_CDECL*)();

struct PluginCallbacks {
  void* reserved0[4];                // slots 0-3: not used by the plug-ins
  MessageCallbackFn MessageCallback; // slot 4: set by Eyepoint
  void* reserved5;                   // slot 5
  UpdateCallbackFn UpdateCallback;   // slot 6: set by Enginewatch
  void* reserved7[10];               // slots 7-16
  KeyCallbackFn KeyCallback;         // slot 17: set by Eyepoint
  void* reserved18[6];               // slots 18-23
  CameraCallbackFn CameraCallback;   // slot 24: set by Eyepoint
  QueryCallbackFn QueryCallback;     // slot 25: set by Eyepoint
  // The host's table may continue; the plug-ins never touch it.
};

constexpr std::size_t kPluginCallbackSlots = sizeof(PluginCallbacks) / sizeof(void*);

static_assert(offsetof(PluginCallbacks, MessageCallback) == 4 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, UpdateCallback) == 6 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, KeyCallback) == 17 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, CameraCallback) == 24 * sizeof(void*));
static_assert(offsetof(PluginCallbacks, QueryCallback) == 25 * sizeof(void*));
static_assert(kPluginCallbackSlots == 26);
static_assert(!kHostPointerSize || offsetof(PluginCallbacks, CameraCallback) == 96);
static_assert(!kHostPointerSize || offsetof(PluginCallbacks, QueryCallback) == 100);
