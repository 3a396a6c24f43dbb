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

// The state itself, defined in entry_points.cpp; only the entry points write it.
namespace frame_detail {
extern FrameState state;
}

// Read-only view for the plug-ins.
inline const FrameState& Frame() { return frame_detail::state; }

// One forwarder per service slot the plug-ins use: same arguments, same
// result, through the copy. Pointers are the callers' and are only passed on.
// Inline, so that a service call is a load from the copy and an indirect
// call, with no call of the frame's own around it.
namespace services {
inline const HostServices& Table() { return Frame().services; }

// Passes the stored reference number itself.
inline std::int32_t* GetPluginBlock() { return Table().GetPluginBlock(Frame().referenceNumber); }
inline void RegisterCode(std::int32_t registration, FourCC classCode, FourCC itemCode) {
  Table().RegisterCode(registration, classCode, itemCode);
}
inline std::int32_t SendRequest(VarRequest* request) { return Table().SendRequest(request); }
inline SoundHandle LoadSound(const char* fileName) { return Table().LoadSound(fileName); }
inline std::int32_t SoundStatus(SoundHandle sound) { return Table().SoundStatus(sound); }
inline void StartSound(SoundHandle sound, float level) { Table().StartSound(sound, level); }
inline void GetUserAircraft(ObjectHandle* handle) { Table().GetUserAircraft(handle); }
inline void NamedPart(const ObjectHandle* handle, const char* partName) {
  Table().NamedPart(handle, partName);
}
inline void GetObjectName(const ObjectHandle* handle, char* buffer, std::int32_t capacity) {
  Table().GetObjectName(handle, buffer, capacity);
}
inline void ObjectValue(const ObjectHandle* handle, void* value) {
  Table().ObjectValue(handle, value);
}
inline void ObjectState(const ObjectHandle* handle, std::int32_t* state) {
  Table().ObjectState(handle, state);
}
inline Position3 OffsetPosition(const double (*position)[3], const double (*offset)[3]) {
  return Table().OffsetPosition(position, offset);
}
inline void SelectCamera(FourCC camera) { Table().SelectCamera(camera); }
inline FourCC CurrentCamera() { return Table().CurrentCamera(); }
inline void SetViewDirection(float pitch, float heading, std::int32_t unused) {
  Table().SetViewDirection(pitch, heading, unused);
}
inline void ShowText(const char* text, std::int32_t duration) { Table().ShowText(text, duration); }
inline void SetPartAnimation(const ObjectHandle* handle, const char* name, std::int32_t value) {
  Table().SetPartAnimation(handle, name, value);
}
}  // namespace services
