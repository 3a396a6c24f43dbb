// The frame's state and the forwarding functions to the host services.
// Every call a plug-in makes to the host goes through the copy of the table
// taken at DLLInitPrivate, never through the table the host passed.
#pragma once

#include <cstdint>

#include "host_services.h"

// Static, one per plug-in; zero until DLLInitPrivate.
struct FrameState {
  HostServices services;         // copy of the host's table
  std::int32_t referenceNumber;  // as passed to DLLInitPrivate
};
static_assert(offsetof(FrameState, referenceNumber) == sizeof(HostServices),
              "the reference number lies directly after the services copy");

// Read-only view for the plug-ins; only the entry points change it.
const FrameState& Frame();

// One forwarder per service slot the plug-ins use: same arguments, same
// result, through the copy. Pointers are the callers' and are only passed on.
namespace host {
std::int32_t* GetPluginBlock();  // passes the stored reference number itself
void RegisterCode(std::int32_t registration, FourCC classCode, FourCC itemCode);
std::int32_t SendRequest(VarRequest* request);
SoundHandle LoadSound(const char* fileName);
std::int32_t SoundStatus(SoundHandle sound);
void StartSound(SoundHandle sound, float level);
void GetUserAircraft(ObjectHandle* handle);
void NamedPart(const ObjectHandle* handle, const char* partName);
void GetObjectName(const ObjectHandle* handle, char* buffer, std::int32_t capacity);
void ObjectValue(const ObjectHandle* handle, void* value);
void ObjectState(const ObjectHandle* handle, std::int32_t* state);
Position3 OffsetPosition(const double (*position)[3], const double (*offset)[3]);
void SelectCamera(FourCC camera);
FourCC CurrentCamera();
void SetViewDirection(float pitch, float heading, std::int32_t unused);
void ShowText(const char* text, std::int32_t duration);
void SetPartAnimation(const ObjectHandle* handle, const char* name, std::int32_t value);
}  // namespace host
