// A plug-in that calls a service slot the host does not provide (12) on
// every update: the host must say so and name it.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "host_services.h"
#include "plugin_abi.h"
#include "plugin_callbacks.h"
#include "plugin_info.h"

namespace {
HostServices services;
std::int32_t reference;
void PLUGIN_CDECL UpdateCallback() { services.reserved7[5](); }
}  // namespace

extern "C" {
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLGetSDKVersion() { return 200; }
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLInitPrivate(const void* table, std::int32_t r) {
  std::memcpy(&services, table, sizeof services);
  reference = r;
  return r;
}
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLGetReferenceNumber() { return reference; }
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLInit(PluginCallbacks* callbacks, PluginInfo* info,
                                                std::int32_t) {
  for (char* field : {info->name, info->maker, info->author, info->version, info->contact})
    std::strcpy(field, "trap");
  info->hostValue = 100;
  callbacks->UpdateCallback = UpdateCallback;
  return 1;
}
PLUGIN_EXPORT void PLUGIN_CDECL DLLKill() {}
}
