// HostServices: the host's table of 537 service pointers, slot n at byte
// n x pointer size (2148 bytes on the host). DLLInitPrivate copies it; every
// later call goes through the copy. The plug-ins use the 17 named slots; the
// rest are the host's and never called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fourcc.h"
#include "object_handle.h"
#include "plugin_abi.h"
#include "var_request.h"

// Three doubles returned by value: on the host the callee writes them through
// a hidden result pointer passed first, returns that pointer, and the caller
// removes all arguments, the hidden pointer included.
struct Position3 {
  double v[3];
};
static_assert(sizeof(Position3) == 24);

using SoundHandle = std::int32_t;

// clang-format off
// Slot 0: a host block of 32-bit words the plug-in may write; owned by the host.
using GetPluginBlockFn   = std::int32_t*(PLUGIN_CDECL*)(std::int32_t referenceNumber);
// Slot 5: registers a code (camera "came"/"intr") with the registration value of DLLInit.
using RegisterCodeFn     = void(PLUGIN_CDECL*)(std::int32_t registration, FourCC classCode, FourCC itemCode);
// Slot 6: performs a variable read or write; a read has filled request->value on return.
using SendRequestFn      = std::int32_t(PLUGIN_CDECL*)(VarRequest* request);
// Slot 57: loads a sound file by name (host looks it up); returns its handle.
using LoadSoundFn        = SoundHandle(PLUGIN_CDECL*)(const char* fileName);
// Slot 59: status of a sound; 0 means it must be loaded anew.
using SoundStatusFn      = std::int32_t(PLUGIN_CDECL*)(SoundHandle sound);
// Slot 60: starts a sound at a level (32-bit float; meaning is the host's).
using StartSoundFn       = void(PLUGIN_CDECL*)(SoundHandle sound, float level);
// Slot 115: fills *handle with the user aircraft's handle.
using GetUserAircraftFn  = void(PLUGIN_CDECL*)(ObjectHandle* handle);
// Slot 143: names a part of the object's model (Eyepoint passes "head").
using NamedPartFn        = void(PLUGIN_CDECL*)(const ObjectHandle* handle, const char* partName);
// Slot 144: writes the object's NUL-terminated name into buffer, at most capacity bytes.
using GetObjectNameFn    = void(PLUGIN_CDECL*)(const ObjectHandle* handle, char* buffer, std::int32_t capacity);
// Slot 148: the host may write 8 bytes at value; the plug-ins never read them.
using ObjectValueFn      = void(PLUGIN_CDECL*)(const ObjectHandle* handle, void* value);
// Slot 169: writes the object's 32-bit state flag into *state.
using ObjectStateFn      = void(PLUGIN_CDECL*)(const ObjectHandle* handle, std::int32_t* state);
// Slot 215: a position offset by a triple, in the host's own way; returned by value.
using OffsetPositionFn   = Position3(PLUGIN_CDECL*)(const double (*position)[3], const double (*offset)[3]);
// Slot 217: asks the host to switch to the camera with this code.
using SelectCameraFn     = void(PLUGIN_CDECL*)(FourCC camera);
// Slot 218: code of the active camera.
using CurrentCameraFn    = FourCC(PLUGIN_CDECL*)();
// Slot 227: view direction as pitch and heading (radians, 32-bit floats); third argument 0.
using SetViewDirectionFn = void(PLUGIN_CDECL*)(float pitch, float heading, std::int32_t unused);
// Slot 229: shows a text to the pilot; duration in the host's units (the plug-ins pass 30).
using ShowTextFn         = void(PLUGIN_CDECL*)(const char* text, std::int32_t duration);
// Slot 526: sets a named animation of the object's model to an integer value.
using SetPartAnimationFn = void(PLUGIN_CDECL*)(const ObjectHandle* handle, const char* name, std::int32_t value);
// clang-format on

using ReservedServiceFn = void(PLUGIN_CDECL*)();

struct HostServices {
  GetPluginBlockFn GetPluginBlock;      // 0
  ReservedServiceFn reserved1[4];       // 1-4
  RegisterCodeFn RegisterCode;          // 5
  SendRequestFn SendRequest;            // 6
  ReservedServiceFn reserved7[50];      // 7-56
  LoadSoundFn LoadSound;                // 57
  ReservedServiceFn reserved58;         // 58
  SoundStatusFn SoundStatus;            // 59
  StartSoundFn StartSound;              // 60
  ReservedServiceFn reserved61[54];     // 61-114
  GetUserAircraftFn GetUserAircraft;    // 115
  ReservedServiceFn reserved116[27];    // 116-142
  NamedPartFn NamedPart;                // 143
  GetObjectNameFn GetObjectName;        // 144
  ReservedServiceFn reserved145[3];     // 145-147
  ObjectValueFn ObjectValue;            // 148
  ReservedServiceFn reserved149[20];    // 149-168
  ObjectStateFn ObjectState;            // 169
  ReservedServiceFn reserved170[45];    // 170-214
  OffsetPositionFn OffsetPosition;      // 215
  ReservedServiceFn reserved216;        // 216
  SelectCameraFn SelectCamera;          // 217
  CurrentCameraFn CurrentCamera;        // 218
  ReservedServiceFn reserved219[8];     // 219-226
  SetViewDirectionFn SetViewDirection;  // 227
  ReservedServiceFn reserved228;        // 228
  ShowTextFn ShowText;                  // 229
  ReservedServiceFn reserved230[296];   // 230-525
  SetPartAnimationFn SetPartAnimation;  // 526
  ReservedServiceFn reserved527[10];    // 527-536
};

constexpr std::size_t kHostServiceSlots = 537;

#define HOST_SERVICE_SLOT(field, slot) \
  static_assert(offsetof(HostServices, field) == (slot) * sizeof(void*), #field " is slot " #slot)
HOST_SERVICE_SLOT(GetPluginBlock, 0);
HOST_SERVICE_SLOT(RegisterCode, 5);
HOST_SERVICE_SLOT(SendRequest, 6);
HOST_SERVICE_SLOT(LoadSound, 57);
HOST_SERVICE_SLOT(SoundStatus, 59);
HOST_SERVICE_SLOT(StartSound, 60);
HOST_SERVICE_SLOT(GetUserAircraft, 115);
HOST_SERVICE_SLOT(NamedPart, 143);
HOST_SERVICE_SLOT(GetObjectName, 144);
HOST_SERVICE_SLOT(ObjectValue, 148);
HOST_SERVICE_SLOT(ObjectState, 169);
HOST_SERVICE_SLOT(OffsetPosition, 215);
HOST_SERVICE_SLOT(SelectCamera, 217);
HOST_SERVICE_SLOT(CurrentCamera, 218);
HOST_SERVICE_SLOT(SetViewDirection, 227);
HOST_SERVICE_SLOT(ShowText, 229);
HOST_SERVICE_SLOT(SetPartAnimation, 526);
HOST_SERVICE_SLOT(reserved527[9], 536);
#undef HOST_SERVICE_SLOT

static_assert(sizeof(HostServices) == kHostServiceSlots * sizeof(void*));
static_assert(!kHostPointerSize || sizeof(HostServices) == 2148);
