#include "entry_points.h"

#include <cstring>

#include "frame.h"

FrameState frame_detail::state;  // zero at load

namespace {
FrameState& frame = frame_detail::state;
}  // namespace

extern "C" {

std::int32_t PLUGIN_CDECL DLLGetSDKVersion() { return PLUGIN_SDK_VERSION; }

std::int32_t PLUGIN_CDECL DLLInitPrivate(const void* services, std::int32_t reference) {
  std::memcpy(&frame.services, services, sizeof frame.services);
  frame.referenceNumber = reference;
  return reference;
}

std::int32_t PLUGIN_CDECL DLLGetReferenceNumber() { return frame.referenceNumber; }

void PLUGIN_CDECL DLLKill() {}

}  // extern "C"

void WritePluginInfo(PluginInfo* info, const PluginInfoTexts& texts) {
  // strcpy, not a padded copy: bytes after each NUL stay the host's.
  std::strcpy(info->name, texts.name);
  std::strcpy(info->maker, texts.maker);
  std::strcpy(info->author, texts.author);
  std::strcpy(info->version, texts.version);
  std::strcpy(info->contact, texts.contact);
  info->hostValue = 100;
}
