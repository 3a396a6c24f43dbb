// A library that looks like a plug-in but lacks DLLKill: the host must refuse it.
#include <cstdint>

#include "plugin_abi.h"

extern "C" {
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLGetSDKVersion() { return 200; }
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLInitPrivate(const void*, std::int32_t r) { return r; }
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLGetReferenceNumber() { return 0; }
PLUGIN_EXPORT std::int32_t PLUGIN_CDECL DLLInit(void*, void*, std::int32_t) { return 1; }
}
