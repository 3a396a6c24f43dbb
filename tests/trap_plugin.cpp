// A plug-in that calls service slots the stand-in does not model: 400 in
// DLLInit, 12 on every update. The run must say so, name them and count the
// calls, and fail under --strict; info lists slot 400.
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
  services.reserved230[170]();
  return 1;
}
PLUGIN_EXPORT void PLUGIN_CDECL DLLKill() {}
}
