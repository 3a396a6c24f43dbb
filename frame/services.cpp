// Forwarders: each calls its slot in the copy with the same arguments.
#include "frame.h"

namespace host {

namespace {
// Fetched anew on each call, so a table stored by a repeated DLLInitPrivate is used from the next
// call on. Until the first DLLInitPrivate the slots are zero, so no forwarder may be called before
// it.
const HostServices& services() { return Frame().services; }
}  // namespace

// Takes the reference number from the same state as the table, so callers need not carry it.
std::int32_t* GetPluginBlock() { return services().GetPluginBlock(Frame().referenceNumber); }
void RegisterCode(std::int32_t registration, FourCC classCode, FourCC itemCode) {
  services().RegisterCode(registration, classCode, itemCode);
}
// Hands on the caller's own record, because the host puts a read's value into it; a copy made here
// would lose that value.
std::int32_t SendRequest(VarRequest* request) { return services().SendRequest(request); }
SoundHandle LoadSound(const char* fileName) { return services().LoadSound(fileName); }
std::int32_t SoundStatus(SoundHandle sound) { return services().SoundStatus(sound); }
void StartSound(SoundHandle sound, float level) { services().StartSound(sound, level); }
void GetUserAircraft(ObjectHandle* handle) { services().GetUserAircraft(handle); }
void NamedPart(const ObjectHandle* handle, const char* partName) {
  services().NamedPart(handle, partName);
}
// capacity goes on as given, so it must not exceed the bytes available at buffer.
void GetObjectName(const ObjectHandle* handle, char* buffer, std::int32_t capacity) {
  services().GetObjectName(handle, buffer, capacity);
}
void ObjectValue(const ObjectHandle* handle, void* value) { services().ObjectValue(handle, value); }
void ObjectState(const ObjectHandle* handle, std::int32_t* state) {
  services().ObjectState(handle, state);
}
// Both pointers are to whole arrays of three doubles, so a caller passes the address of its array.
Position3 OffsetPosition(const double (*position)[3], const double (*offset)[3]) {
  return services().OffsetPosition(position, offset);
}
void SelectCamera(FourCC camera) { services().SelectCamera(camera); }
FourCC CurrentCamera() { return services().CurrentCamera(); }
void SetViewDirection(float pitch, float heading, std::int32_t unused) {
  services().SetViewDirection(pitch, heading, unused);
}
void ShowText(const char* text, std::int32_t duration) { services().ShowText(text, duration); }
void SetPartAnimation(const ObjectHandle* handle, const char* name, std::int32_t value) {
  services().SetPartAnimation(handle, name, value);
}

}  // namespace host
